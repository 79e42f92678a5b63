#pragma once
// One mail folder with its folder file: a drawer of a flat, the shared wall newspaper or the
// document's system folder. The file is an 8-byte head and appended records; a deleted record
// is only marked, and dead bytes are squeezed out when the folder is destroyed.
#include <functional>
#include <memory>
#include <string>

#include "core/CParaFile.h"
#include "core/MailRecord.h"

class UserSlot;
class CFileMapping;

constexpr DWORD kFolderMagic = 0x010FAB1E;
constexpr int kFolderHeadSize = 8;
constexpr int kRecordHeadSize = 12;
constexpr int kIdleLoadStep = 50; // records per idle step
constexpr int kSystemFolderNumber = 10;
constexpr const char* kSystemFolderFileName = "hux_sysb.dat";

// The file name of folder n of flat f (1..5), before CHuxApp::MakePath.
CString FolderFileName(int flat, int folder);

// What the folder search looks at, from the flat's search settings.
struct FolderSearchOptions {
    BOOL bodies = FALSE;
    BOOL encrypted = FALSE;
    BOOL matchCase = FALSE;
    BOOL wholeWords = FALSE;
};

class CHuxFolder {
public:
    CHuxFolder();
    ~CHuxFolder();
    CHuxFolder(const CHuxFolder&) = delete;
    CHuxFolder& operator=(const CHuxFolder&) = delete;

    // 1 while an idle load has begun and needs further steps, 0 when the folder is complete.
    int LoadMBox(int idle);
    // One idle step of at most kIdleLoadStep records: 0 when more remain, 1 when done.
    int ReadNextRecord();
    void CloseLoadFile();
    int AddMail(MailRecord* mail);
    // Takes mail i out of the array without deleting it (later mails move down).
    MailRecord* RemoveMailAt(int i);
    BOOL WriteMail(MailRecord* mail);
    // Appends the mails as one batch with a single flush; offsets are set only once all of it
    // is on the disk. A mail that cannot become a record is left out; a failed write cuts the
    // file back to where the batch began and stores none. stored[i] tells which mails are in
    // the file; returns how many are.
    int WriteMails(MailRecord* const* mails, int count, BOOL* stored);
    BOOL WriteRecordFlags(MailRecord* mail);
    // A folder file that has reached its size limit is reported once per call of WriteMails;
    // between these two, once for all calls, as a transfer or a command over many mails wants.
    static void BeginFullNotice();
    static void EndFullNotice();
    // Begins a period when none runs and ends the one it began: for commands that may run
    // inside a transfer's period too.
    class FullNoticeScope {
    public:
        FullNoticeScope() : m_own(!s_fullNotice.period) {
            if (m_own)
                BeginFullNotice();
        }
        ~FullNoticeScope() {
            if (m_own)
                EndFullNotice();
        }
        FullNoticeScope(const FullNoticeScope&) = delete;
        FullNoticeScope& operator=(const FullNoticeScope&) = delete;

    private:
        BOOL m_own;
    };
    // The record head and, where the stored header part holds them, channel, icon and colour.
    BOOL WriteRecordHead(MailRecord* mail);
    BOOL DeleteRecord(MailRecord* mail);
    BOOL LoadBody(MailRecord* mail);
    void SelectMail(int index);
    void ShiftDrawerNumbers(int row, int insert);
    // key 0 partner, 1 subject, 2 date, 10 arrival; -1 and -2 the current key.
    void Sort(int key);
    // Marks the matching mails and counts them in the selection counters.
    void Search(const CString& text, const FolderSearchOptions& options, UserSlot* flat);

    void SetKey(DWORD key) { m_key = key; }
    MailRecord* GetMail(int i) const { return i >= 0 && i < m_mailCount ? m_mails[i] : nullptr; }
    int GetCount() const { return m_mailCount; }
    BOOL IsLoaded() const { return m_loaded; }

    // Lets the security code open an encrypted mail in clear for the search (quiet mode).
    using SecureSearchHook = void (*)(UserSlot* flat, MailRecord* mail);
    static SecureSearchHook s_processSecureMessage;

    int m_mailCapacity = 0;
    BYTE* m_readBuffer = nullptr; // during a load: read-ahead of the file
    int m_readBufferSize = 0;
    DWORD m_damaged = 0;
    DWORD m_loading = 0;
    LONGLONG m_readPos = kFolderHeadSize;
    LONGLONG m_fileLength = 0;
    int m_listScroll = 0;
    DWORD m_key = 0;
    int m_sortKey = -1;
    BYTE m_opened = 0;
    // The file was missing or held only its head when the flat was opened.
    BYTE m_empty = 0;
    int m_folderNumber = 0;
    LONGLONG m_dataEnd = kFolderHeadSize;
    LONGLONG m_deletedBytes = 0;
    CParaFile m_file;
    CString m_path;
    int m_mailCount = 0;
    int m_selectedCount = 0;
    int m_selectedReadable = 0;
    int m_selectedOutbox = 0;
    int m_currentMail = -1;
    MailRecord** m_mails = nullptr;
    MailRecord* m_listCursor = nullptr;

private:
    BOOL RewriteRecord(MailRecord* mail, const char* what, const std::function<BOOL(CParaFile&)>& rewrite);
    void EndLoad();
    BOOL BuildRecord(MailRecord* mail, std::string& rec, DWORD& flags);
    BOOL CreateEmptyFile();
    BOOL SetDamagedFileAside();
    BOOL EnsureLoaded();
    BOOL ParseRecord(const BYTE* header, int h, const BYTE* head12, LONGLONG offset);
    const BYTE* Fetch(LONGLONG offset, int n);
    void MapFile(BOOL everyPage = FALSE);
    BOOL SkipDamage();
    BOOL RecordChecksOut(LONGLONG at);
    BOOL ReadPlainAt(LONGLONG offset, BYTE* out, int n);
    void KeepDamagedCopy();
    BOOL VerifyHead(CParaFile& file, const MailRecord* mail, BOOL forDelete);
    void Compact();

    struct FullNotice {
        BOOL period = FALSE;
        BOOL told = FALSE;
    };
    static FullNotice s_fullNotice;

    BOOL m_copyKept = FALSE;    // this load has kept a copy of the damaged file
    BOOL m_loaded = FALSE;      // a load ran to its end: data end and the array are the file's
    BOOL m_loadFailed = FALSE;  // the file could not be opened; nothing may be written blindly
    LONGLONG m_bufferStart = 0; // file offset of the read buffer's first byte
    int m_bufferLength = 0;
    LONGLONG m_plainEnd = 0; // bytes of the buffer below this offset have been unscrambled
    int m_readAhead = 128 * 1024;
    std::unique_ptr<CFileMapping> m_map; // during a load or a search, when the file maps
};
