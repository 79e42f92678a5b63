#pragma once
// The one document: owner of the five flats, the house-level lists and settings, the system
// folder, and the session's state (whose methods live with the session code).
#include <memory>
#include <vector>

#include "core/DocLists.h"
#include "core/MailText.h"
#include "core/UserSlot.h"
#include "platform/base/CDocument.h"
#include "platform/speller/SpellEngine.h"

class CHuxFolder;
class CNotesz;
class CReklamList;
class ReklamRecord;
class ReklamSession;
class ReklamStatList;
class CKerdoivForm;
class CMailSender;
class CPop3Client;
class CSessionFile;
class CFrameWnd;
class CSpeller;

// Values supplied with the installation that the document falls back on.
struct InstallDefaults {
    CString serverAddress;
    CString dialNumbers; // number, location, ... separated by backslashes
    CString domains[2];
};

class CHuxDoc : public CDocument {
public:
    CHuxDoc();
    ~CHuxDoc() override;

    void LoadState();
    void SaveIntroFlags();
    void LoadVexloList();
    void LoadAddressMap();
    void SelectFlat(int i);
    CString GetDomain(int i) const;
    BOOL IsKnownDomain(const CString& domain) const;
    BOOL IsMappedAddress(const ExternalAccount& account) const;
    CString MapAddress(const ExternalAccount& account) const;
    BOOL AnyTransferWork() const;
    // The questionnaire form, defined with the adverts.
    void LoadForm();
    CKerdoivForm* GetForm() const { return m_form; }
    void BuildNameText();
    void SendProfile();
    CNotesz* GetNotesz() const { return m_currentFlat ? m_currentFlat->m_notesz : nullptr; }
    // The system folder, made with the installation number as its key when first asked for.
    CHuxFolder* GetSystemFolder();
    CString GetInstallationPassword() const;
    // Seals the password the enrolment received and stores it.
    void SetInstallationPassword(const CString& plain);

    BOOL CanCloseFrame(CFrameWnd* frame) override;
    // The close question, with the count of undelivered letters in front when there are any.
    static CString CloseQuestion(int postedLetters);
    // Closes every flat's files and stores the waiting lists.
    void CloseFlatFiles();

    void DeleteContents() {}
    BOOL OnOpenDocument(const char*) { return OnNewDocument(); }
    BOOL OnSaveDocument(const char*) { return TRUE; }

    // ((year x 13) + month) x 32 + day.
    static DWORD PackDate(int year, int month, int day);
    static DWORD TodayPacked();
    // A statistics mail is due when the last one is three days old or lies in the future.
    static BOOL StatisticsMailDue(DWORD lastMail, DWORD now);
    // A dotted IPv4 address of four decimal numbers up to 255.
    static BOOL IsDottedIPv4(const CString& text);

    // The start-up sets these from the installation settings before the document is made.
    static InstallDefaults s_installDefaults;

    // Work of other parts of the program that the document's life runs at its points: the
    // session code, the adverts and the main frame install them.
    struct Hooks {
        void (*reconcileUpdate)(CHuxDoc&) = nullptr;
        void (*startUpdate)(CHuxDoc&) = nullptr;
        void (*loadAdverts)(CHuxDoc&) = nullptr;
        void (*houseAdvertShare)(CHuxDoc&) = nullptr;
        void (*flatAdvertShare)(CHuxDoc&, UserSlot&) = nullptr;
        // When a statistics mail is due: with statistics the mail is made and the statistics
        // cleared, without any only the time of the last mail becomes now.
        DWORD (*lastStatisticsMail)(CHuxDoc&) = nullptr;
        void (*makeStatisticsMail)(CHuxDoc&, DWORD now) = nullptr;
        void (*saveStatistics)(CHuxDoc&) = nullptr;
        // Seconds since 1970 for the statistics; tests set another clock.
        DWORD (*now)() = nullptr;
        // The session's parts the document owns (mail sender, POP3 client): made in the
        // constructor, freed first thing in the destructor.
        void (*createOwned)(CHuxDoc&) = nullptr;
        void (*destroyOwned)(CHuxDoc&) = nullptr;
        // Frees the questionnaire form; the form code sets it when it makes one.
        void (*deleteForm)(CKerdoivForm*) = nullptr;
        // The main frame: its current screen id, leaving that screen, the posted letters the
        // house screen counts, and the window placement (maximised, normal rectangle).
        int (*currentScreen)(CFrameWnd*) = nullptr;
        void (*leaveScreen)(CFrameWnd*) = nullptr;
        int (*postedLetters)(CFrameWnd*) = nullptr;
        BOOL (*windowPlacement)(CFrameWnd*, BOOL& maximised, RECT& normal) = nullptr;
    };
    static Hooks s_hooks;

    // Advert view slots, dial-up handle and the advert rotation interval.
    void* m_advertViews[2] = {};
    void* m_dialHandle = nullptr;
    DWORD m_advertInterval = 24000;

    // Program update.
    DWORD m_updateFinished = 0;
    DWORD m_updateState = 0;
    DWORD m_updateBegunBy = 0;
    int m_programVersion = 300;
    DWORD m_updateComplete = 0;
    DWORD m_updateRetries = 0;
    DWORD m_updateBytes = 0;
    DWORD m_updateOffered = 0;

    DWORD m_introFlags = 0xFFF;

    // The adverts (defined with the advert code, adverts/). Shared ownership, so that the
    // document frees them without knowing their types.
    std::shared_ptr<CReklamList> m_reklamList;
    std::shared_ptr<ReklamStatList> m_reklamStats;
    std::shared_ptr<ReklamSession> m_reklamSession;
    // Set when a transfer deleted or replaced adverts: none is shown until the next start.
    DWORD m_reklamListChanged = 0;
    // Set while the advert screen's large picture is being decoded.
    DWORD m_reklamDecoding = 0;
    struct ReklamSlot {
        DWORD m_seconds = 0;
        DWORD m_firstLock = 0;
        DWORD m_locks = 0;
    };
    ReklamSlot m_reklamSlots[2]; // 0 the banner screens, 1 the advert screen
    ReklamRecord* GetCurrentReklam();
    ReklamRecord* GetNextReklam(BOOL forward);
    void LockReklamSlot(int kind);
    void ReleaseReklamSlot(int kind);
    ReklamSet m_houseAdverts;
    DWORD m_advertCurrent = 0;
    DWORD m_bannerFlag = 0;

    std::vector<VexloChannel> m_vexloList;
    CKerdoivForm* m_form = nullptr;

    CStringArray m_mapFrom;
    CStringArray m_mapTo;
    CStringArray m_domains;

    DWORD m_installNumber = 0;
    DWORD m_sessionCounter = 0;
    CString m_sealedInstallPassword;

    CMailSender* m_mailSender = nullptr;
    CPop3Client* m_pop3 = nullptr;

    RemoveUserList m_removeUsers;
    ForgotKeyList m_forgotKeys;

    CString m_serverAddress;
    CString m_dialNumbers;
    CString m_dialPrefix;
    CString m_accessNumber;
    DWORD m_dialUp = 1;
    DWORD m_mapInForce = 0;
    DWORD m_serverPort = 24;

    // 0 none, 2 enrolment, 3 registration of users, 5 ordinary transfer.
    DWORD m_connectionType = 0;
    BYTE m_closeWithoutAsking = 0;
    DWORD m_pickMode = 0;
    int m_previousScreen = 0;
    int m_screenValues[3] = {0, -1, -1};
    // Where the writing and the advert screens go back to, and the reading screen's place kept
    // while they are open: the body's first visible line (-1 none) and its selection (start in
    // the low, end in the high 16 bits).
    int m_writeReturnScreen = 0;
    int m_reklamReturnScreen = 0;
    int m_readFirstLine = -1;
    DWORD m_readSelection = 0;

    // Letters the writing screen opens, made on the current flat and placed in its outbox in
    // memory; null when there is no current flat or no outbox.
    MailRecord* CreateNewMail();
    MailRecord* CreateReply(MailRecord* mail, const char* to, const char* cc);
    MailRecord* CreateForward(MailRecord* mail, BOOL quote, BOOL withParts);
    // One mail as an entry of a standard mail file: 0, or 3 when writing failed.
    int ExportMail(MailRecord& mail, CLineFile& file, BOOL first);
    // The mail sender's file mode, installed by the session code.
    static MailFileWriter s_mailFileWriter;

    MailRecord* m_letter = nullptr;
    int m_letterIndex = -1;
    BYTE m_newLetter = 0;
    CString m_initialBody;
    CString m_initialTo;
    CString m_initialCc;
    CString m_initialBcc;
    CString m_initialSubject;
    int m_initialPartCount = 0;
    // The writing screen's state while the address book or the advert screen is open: the
    // address book's return screen and pick target (0 To, 1 cc, 2 bcc), the cc and bcc fields
    // to show again, the body's first visible line (-1 none) and selection, and whether the
    // letter's recipients changed meanwhile.
    int m_noteszReturnScreen = 0;
    int m_pickTarget = 0;
    BYTE m_showCc = 0;
    BYTE m_showBcc = 0;
    int m_writeFirstLine = -1;
    DWORD m_writeSelection = 0;
    BYTE m_letterChanged = 0;

    UserSlot* m_currentFlat = nullptr;
    ReklamSet* m_currentAdverts = nullptr;

    UserSlot m_flats[5];

    CHuxFolder* m_systemFolder = nullptr;
    // Spell checking (defined with the speller, screens/): the engine of the chosen language,
    // that language (0 none), and the installed languages, listed when first asked for.
    std::shared_ptr<CSpeller> m_speller;
    LONG m_spellLanguage = -1;
    int SelectSpeller(LONG language);
    const std::vector<SpellLanguage>& GetSpellLanguages();
    std::vector<SpellLanguage> m_spellLanguages;
    BOOL m_spellLanguagesListed = FALSE;
    BOOL m_stateLoaded = FALSE;
    DWORD m_lastConnection = 0xFFFFFFFF;
    CSessionFile* m_sessionFiles[2] = {};
    BOOL m_sessionFileOpen[2] = {};
    // The service link ended with own mailboxes left: the final disconnect shows the end text.
    BOOL m_endTextDue = FALSE;

    // The session with the central server (defined with the session code, session/).
    enum { DISC_ALL = -2 };
    void OnSessionData(int bytes, int session);
    void ResetLineBuffer(int session);
    void StartSession();
    void ProcessLine(CString line, int session);
    CString GetClientInfo();
    void OnSocketClosed(int session, BOOL error);
    void Disconnet(int reason);
    void CloseSystemFolder();
    // Starts a binary item of the reception (kind, announced length); FALSE when the length is
    // beyond the bound for that kind.
    BOOL AnnounceItem(int kind, LONGLONG length);

    int m_receiveMode = 2;
    int m_itemKind = 0;
    LONG m_itemReceived = 0;
    LONG m_itemLength = 0;
    std::vector<BYTE> m_itemBuffer;
    CString m_partialLine[2];
    int m_sessionState = 0;
    LONG m_serverError = 0;
    DWORD m_newInstallNumber = 0;
    CString m_newInstallPassword;
    DWORD m_newSessionCounter = 0;
    DWORD m_enrolmentDone = 0;
    DWORD m_sessionComplete = 0;
    UserSlot* m_registrationFlat = nullptr;
    int m_certFlat = 0;
    CString m_certTag;
    CString m_dialledNumber;
    int m_transferState = 0;
    DWORD m_interrupted = 0;
    LONGLONG m_dialStart = 0;
    DWORD m_updateWritten = 0;
    int m_sessionWatchdog = 0;

private:
    void ReadServerOverride();
    void LoadDomains();
    void ApplyPendingChanges();
};
