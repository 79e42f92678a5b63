#pragma once
// One flat of the house: a user account with its identity, settings, folders, address book,
// filter rules, security profile, external accounts and a pending registration. Everything it
// keeps lives under the flat's profile keys and in its folder and address-book files.
#include <memory>
#include <vector>

#include "core/AddressList.h"
#include "core/FlatRecords.h"
#include "platform/base/Collections.h"

class CHuxFolder;
class CNotesz;
class CMailFilterList;
class CSecProfile;
class MailRecord;
class RemoveUserList;

// Folder numbers of a flat.
enum : int { kFolderTrash = 0, kFolderWall = 1, kFolderMailbox = 2, kFolderCabinet = 3, kFirstDrawer = 4 };

class UserSlot {
public:
    UserSlot();
    ~UserSlot();
    UserSlot(const UserSlot&) = delete;
    UserSlot& operator=(const UserSlot&) = delete;

    void SetFlatNumber(int flat);
    void LoadSettings();
    void SaveSettings();
    void SaveIdentity();
    void LoadRegistration();

    // first and last -1: the whole flat; without idle loading the range is loaded at once.
    void Open(BOOL idle, int first = -1, int last = -1);
    // One idle step; FALSE once the last folder of the range is loaded.
    BOOL IdleLoadStep();
    void FinishLoading();
    void FilterNewMail();
    // TRUE when the mail stays in the mail cabinet.
    BOOL ApplyFilterRules(CHuxFolder* folder, int index);

    // Posted letters of the mailbox join the caller's lists; answers their total size.
    DWORD OpenOutbox(CPtrArray& mails, CDWordArray& flats);
    void MarkFailedMail();
    CHuxFolder* OpenWorkingFolder(int n);
    void CloseWorkingFolder();

    int GetFolderCount() const { return (int)m_drawerRows * 4 + 4; }
    CHuxFolder* GetFolder(int i) const { return i >= 0 && i < m_folders.GetSize() ? m_folders[i] : nullptr; }
    LONG GetFolderTotal(int i) const;
    LONG GetFolderUnread(int i) const;
    void UpdateFolderCounts(int i, CHuxFolder* folder);
    void ShiftFolderCounters(int row, BOOL insert);

    void Close();
    void FreeFolders();
    void CloseFiles();

    int ParseAddressList(CString& text, BOOL makeRecords, CRecipientList* list, BOOL resolve, BOOL* changed,
                         UINT kind);

    DWORD GetKey(DWORD field) const;
    BOOL IsOccupied() const { return m_occupied != 0; }
    BOOL HasPendingRegistration() const { return m_registration && m_registration->m_pending; }

    // The security profile belongs to the security code, which installs these at start-up;
    // without them a flat has no security profile.
    struct SecProfileHooks {
        CSecProfile* (*create)() = nullptr;
        void (*destroy)(CSecProfile*) = nullptr;
        void (*load)(CSecProfile*, int flat) = nullptr;
        void (*save)(CSecProfile*, int flat) = nullptr;
        void (*clear)(CSecProfile*) = nullptr;
    };
    static SecProfileHooks s_secProfileHooks;

    ReklamSet m_adverts;
    DWORD m_flatNumber = 0;
    DWORD m_userId = 0;
    // Idle loading: last folder to load, total bytes to load, bytes loaded, next folder.
    DWORD m_idleLast = 0;
    DWORD m_idleTotal = 0;
    DWORD m_idleLoaded = 0;
    DWORD m_idleNext = 0;
    DWORD m_mailSort = 2;
    DWORD m_addressSort = 2;
    DWORD m_sendAllowance = 0;
    DWORD m_signatureOn = 0;
    CString m_signature;
    CStringArray m_drawerNames;
    CByteArray m_drawerLetters;
    std::unique_ptr<RegistrationRecord> m_registration;
    SearchSettings m_search;
    std::vector<ExternalAccount> m_accounts;
    // Saved total and unread counts per folder; -1 = unknown.
    CArrayT<LONG> m_folderTotals;
    CArrayT<LONG> m_folderUnread;
    int m_currentFolderIndex = -1;
    DWORD m_defaultDrawer = 0;
    CNotesz* m_notesz = nullptr;
    CHuxFolder* m_currentFolder = nullptr;
    CHuxFolder* m_workingFolder = nullptr;
    CHuxFolder* m_sendFolder = nullptr;
    CArrayT<CHuxFolder*> m_folders; // owned
    DWORD m_drawerRows = 1;
    DWORD m_currentDrawerRow = 1;
    DWORD m_lamp = 1;
    DWORD m_forwardAttachments = 1;
    CString m_userName;
    CString m_mailAddress;
    CString m_namePlate;
    CString m_replyTo;
    FlatKey m_flatKey;
    CSecProfile* m_secProfile = nullptr;
    LONG m_spellLanguage = -1;
    std::unique_ptr<CMailFilterList> m_filters;
    CListT<MailRecord*> m_importantMails;
    LONG m_mailColumns[4] = {60, 169, 274, 127};
    LONG m_importantColumns[3] = {80, 180, -1};
    LONG m_addressColumns[4] = {104, 169, 197, 160};
    DWORD m_occupied = 0;
    DWORD m_largeFonts = 0;
    DWORD m_inboxCount = 0;
    DWORD m_mailboxCount = 0;
    DWORD m_postedCount = 0;

private:
    CHuxFolder* MakeFolder(int n);
    void LoadFolder(CHuxFolder* folder);
    void StoreCounts(int i, CHuxFolder* folder);
    void ResizeCounts();
    void LoadAccounts();
    void SaveAccounts();
    void LoadFolderCounts();
    void SaveFolderCounts();
    void DeleteFolderObjects();
    void DeleteNotesz();

    BOOL m_headWriteFailed = FALSE;
};
