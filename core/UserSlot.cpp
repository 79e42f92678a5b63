/*
 * Keeps one flat's settings in step with the profile store and its mail in step with the folder
 * files. Profile keys come from the flat number and folder keys mostly from the user id, so
 * SetFlatNumber and then LoadSettings must run before folders are opened. Open makes the folder
 * objects and loads them at once or leaves that to repeated IdleLoadStep calls; FinishLoading then
 * files the sent letters. m_folders owns its entries, while the working and send folders either
 * borrow one of them or are separate objects freed on closing. Mail moves write the new record
 * before deleting the old one.
 */
#include "core/UserSlot.h"

#include "core/CMemStream.h"
#include "core/CProfileStore.h"
#include "core/DocText.h"
#include "core/HuxApp.h"
#include "core/HuxFolder.h"
#include "core/MailFilter.h"
#include "core/MailRecord.h"
#include "core/Notesz.h"
#include "core/ProfileKey.h"
#include "platform/base/FileSystem.h"

UserSlot::SecProfileHooks UserSlot::s_secProfileHooks;

namespace {

// Folder numbers are written with three digits in file names.
constexpr DWORD kMaxDrawerRows = 249;
constexpr DWORD kSendAllowance = 2000000;
// A sent letter is filed with these flag bits cleared: deleted, and 0x100 to 0x800.
constexpr DWORD kFiledClearMask = MailFlags::kDeleted | 0xF00;

// Before the application object exists the bare name is used, so the path is then relative.
CString MakePath(const CString& name) {
    CHuxApp* app = HuxApp();
    return app ? app->MakePath(name) : name;
}

int CountUnread(const CHuxFolder* folder) {
    int n = 0;
    for (int i = 0; i < folder->GetCount(); ++i)
        n += folder->GetMail(i)->GetKind() == kMailNew;
    return n;
}

int CountKind(const CHuxFolder* folder, MailKind kind) {
    int n = 0;
    for (int i = 0; i < folder->GetCount(); ++i)
        n += folder->GetMail(i)->GetKind() == kind;
    return n;
}

// The record of a mail that was appended elsewhere is deleted from its old folder under the
// head it had there.
struct StoredHead {
    int offset, recordLength, headerLength;
    DWORD flags;
    explicit StoredHead(const MailRecord* m)
        : offset(m->m_fileOffset), recordLength(m->m_recordLength), headerLength(m->m_headerLength),
          flags(m->m_flags) {}
};

// Undoes what a failed WriteMail and the flag changes before it did to the head, so the mail in
// memory again describes the record still in its old file.
void RestoreHead(MailRecord* m, const StoredHead& old) {
    m->m_fileOffset = old.offset;
    m->m_recordLength = old.recordLength;
    m->m_headerLength = old.headerLength;
    m->m_flags = old.flags;
}

// The caller chooses the answer for a missing file. As in MFC, CFileFind gives a file's details
// only after FindNextFile, so that call is needed even for a single file.
ULONGLONG FileSize(const CString& path, ULONGLONG missing) {
    CFileFind find;
    if (!find.FindFile(path))
        return missing;
    find.FindNextFile();
    return find.GetLength();
}

// Puts the old head into the mail just for the DeleteRecord call, then puts the new one back,
// because by now the mail already describes its newly written record. Only the record in the file
// goes; taking the mail out of the folder's list is left to the caller.
BOOL DeleteOldRecord(CHuxFolder* folder, MailRecord* mail, const StoredHead& old) {
    StoredHead now(mail);
    mail->m_fileOffset = old.offset;
    mail->m_recordLength = old.recordLength;
    mail->m_headerLength = old.headerLength;
    mail->m_flags = old.flags;
    mail->m_deleteOffset = old.offset;
    BOOL done = folder->DeleteRecord(mail);
    mail->m_fileOffset = now.offset;
    mail->m_recordLength = now.recordLength;
    mail->m_headerLength = now.headerLength;
    mail->m_flags = now.flags;
    mail->m_deleteOffset = -1;
    return done;
}

} // namespace

// The four names and letters match the initial single drawer row; the counts get eight entries,
// four fixed folders and four drawers.
UserSlot::UserSlot() : m_filters(std::make_unique<CMailFilterList>()) {
    m_drawerNames.SetSize(4);
    m_drawerLetters.SetSize(4);
    ResizeCounts();
}

// The security profile is an incomplete type here, so it can only be freed through the installed
// hook.
UserSlot::~UserSlot() {
    DeleteFolderObjects();
    DeleteNotesz();
    if (m_secProfile && s_secProfileHooks.destroy)
        s_secProfileHooks.destroy(m_secProfile);
}

// Must come before any load or save, since GetKey builds each profile key from this number.
void UserSlot::SetFlatNumber(int flat) {
    m_flatNumber = (DWORD)flat;
    m_adverts.SetOwner(flat);
}

DWORD UserSlot::GetKey(DWORD field) const {
    return ProfileKey::Flat((int)m_flatNumber, (WORD)field);
}

// Sets each count to -1, unknown, so earlier counts are lost. SaveFolderCounts resizes without
// that loss.
void UserSlot::ResizeCounts() {
    int n = GetFolderCount();
    m_folderTotals.SetSize(n);
    m_folderUnread.SetSize(n);
    for (int i = 0; i < n; ++i)
        m_folderTotals[i] = m_folderUnread[i] = -1;
}

// Reads the settings in an order that matters: the drawer row count sizes the drawer arrays and
// the folder counts, so it is read and limited before them. The signature is not read here but in
// LoadRegistration.
void UserSlot::LoadSettings() {
    CProfileStore& p = HuxProfile();
    m_userName = ProfileKey::ReadString(p, GetKey(FlatField::UserName));
    m_namePlate = ProfileKey::ReadString(p, GetKey(FlatField::NamePlate));
    m_flatKey.m_text = ProfileKey::ReadString(p, GetKey(FlatField::FlatKey));
    m_mailAddress = ProfileKey::ReadString(p, GetKey(FlatField::MailAddress));
    m_userId = ProfileKey::ReadInt(p, GetKey(FlatField::UserId));
    m_lamp = ProfileKey::ReadInt(p, GetKey(FlatField::Lamp));
    m_inboxCount = ProfileKey::ReadInt(p, GetKey(FlatField::InboxCount));
    m_postedCount = ProfileKey::ReadInt(p, GetKey(FlatField::PostedCount));
    m_mailSort = ProfileKey::ReadInt(p, GetKey(FlatField::MailSort));
    m_addressSort = ProfileKey::ReadInt(p, GetKey(FlatField::AddressSort));
    m_spellLanguage = (LONG)ProfileKey::ReadInt(p, GetKey(FlatField::SpellLanguage));
    m_signatureOn = ProfileKey::ReadInt(p, GetKey(FlatField::SignatureOn));
    m_largeFonts = ProfileKey::ReadInt(p, GetKey(FlatField::LargeFonts));
    m_defaultDrawer = ProfileKey::ReadInt(p, GetKey(FlatField::DefaultDrawer));
    m_replyTo = ProfileKey::ReadString(p, GetKey(FlatField::ReplyTo));
    m_drawerRows = ProfileKey::ReadInt(p, GetKey(FlatField::DrawerRows));
    // The signed test also catches stored values with the top bit set, which become 1 and not the
    // maximum.
    if ((LONG)m_drawerRows < 1)
        m_drawerRows = 1;
    // At 249 rows there are 249 * 4 + 4 = 1000 folders, numbered 0 to 999, which still fit three
    // digits.
    if (m_drawerRows > kMaxDrawerRows)
        m_drawerRows = kMaxDrawerRows;
    int drawers = (int)m_drawerRows * 4;
    m_drawerNames.SetSize(drawers);
    m_drawerLetters.SetSize(drawers);
    m_forwardAttachments = ProfileKey::ReadInt(p, GetKey(FlatField::ForwardAttachments));

    for (int i = 0; i < drawers; ++i)
        m_drawerNames[i] = ProfileKey::ReadString(p, GetKey(FlatField::DrawerName(i)));
    // Cleared first because the stored blob may be shorter than the row count asks for: with 8
    // drawers and 4 stored bytes, drawers 4 to 7 keep 0. Surplus bytes are not read.
    for (int i = 0; i < drawers; ++i)
        m_drawerLetters[i] = 0;
    if (std::unique_ptr<CMemStream> blob = p.GetBlob(GetKey(FlatField::DrawerLetters))) {
        UINT n = blob->GetLength() < (UINT)drawers ? blob->GetLength() : (UINT)drawers;
        blob->Read(m_drawerLetters.GetData(), n);
    }

    // Created once and kept, so a second LoadSettings refills the same profile object.
    if (!m_secProfile && s_secProfileHooks.create)
        m_secProfile = s_secProfileHooks.create();
    if (m_secProfile && s_secProfileHooks.load)
        s_secProfileHooks.load(m_secProfile, (int)m_flatNumber);

    m_search.Reset();
    if (std::unique_ptr<CMemStream> blob = p.GetBlob(GetKey(FlatField::SearchSettings)))
        m_search.Load(*blob);

    LoadAccounts();

    // Dropped first so that the test after the load can tell whether a usable list was read.
    m_filters.reset();
    if (std::unique_ptr<CMemStream> blob = p.GetBlob(GetKey(FlatField::FilterList))) {
        DWORD version = 0;
        blob->ReadLong(version);
        if (version == kFilterBlobVersion) {
            m_filters = std::make_unique<CMailFilterList>();
            // A damaged list keeps the rules read whole before the damage.
            if (!m_filters->Load(*blob) && m_filters->GetCount() == 0)
                m_filters.reset();
        }
    }
    // Reached with no list when the blob is absent, has another version, or was damaged before its
    // first whole rule. A list that was saved empty and reads back well stays empty, so deleted
    // builtin rules do not return.
    if (!m_filters)
        m_filters = CMailFilterList::AddBuiltinRules();

    // The defaults go in first and are replaced only by a complete blob of exactly three widths,
    // so a short or foreign one cannot leave a mix of both.
    std::span<const LONG> importantDefaults = ProfileKey::MissingWords(GetKey(FlatField::ImportantColumns));
    std::copy_n(importantDefaults.begin(), std::min<size_t>(importantDefaults.size(), 3), m_importantColumns);
    if (std::unique_ptr<CMemStream> blob = p.GetBlob(GetKey(FlatField::ImportantColumns))) {
        DWORD count = 0, w[3] = {};
        blob->ReadLong(count);
        if (count == 3) {
            blob->ReadLong(w[0]).ReadLong(w[1]).ReadLong(w[2]);
            if (!blob->IsOverrun())
                for (int i = 0; i < 3; ++i)
                    m_importantColumns[i] = (LONG)w[i];
        }
    }

    LoadFolderCounts();

    std::span<const LONG> mailDefaults = ProfileKey::MissingWords(GetKey(FlatField::MailColumns));
    std::span<const LONG> addressDefaults = ProfileKey::MissingWords(GetKey(FlatField::AddressColumns));
    std::copy_n(mailDefaults.begin(), std::min<size_t>(mailDefaults.size(), 4), m_mailColumns);
    std::copy_n(addressDefaults.begin(), std::min<size_t>(addressDefaults.size(), 4), m_addressColumns);
    // Both column sets share one format, a count of 4 and then four widths; pass 0 is the mail
    // list, pass 1 the address list.
    for (int which = 0; which < 2; ++which) {
        std::unique_ptr<CMemStream> blob =
            p.GetBlob(GetKey(which == 0 ? FlatField::MailColumns : FlatField::AddressColumns));
        if (!blob)
            continue;
        DWORD count = 0, w[4] = {};
        blob->ReadLong(count);
        for (DWORD& v : w)
            blob->ReadLong(v);
        // Mail widths are also refused unless the first is 60, the same as the field's initial
        // value; the defaults copied above then stand.
        if (count != 4 || blob->IsOverrun() || (which == 0 && w[0] != 60))
            continue;
        LONG* target = which == 0 ? m_mailColumns : m_addressColumns;
        for (int i = 0; i < 4; ++i)
            target[i] = (LONG)w[i];
    }

    // Occupation has no key of its own: user id 0 means an empty flat.
    m_occupied = m_userId != 0;
}

// Replaces the list in memory. A missing blob or an impossible count leaves it empty.
void UserSlot::LoadAccounts() {
    m_accounts.clear();
    std::unique_ptr<CMemStream> blob = HuxProfile().GetBlob(GetKey(FlatField::ExternalAccounts));
    if (!blob)
        return;
    DWORD count = 0;
    // Bounds the count by the bytes left before looping: with 40 bytes remaining, at most 40 / 9 =
    // 4 accounts are believed.
    blob->ReadLong(count);
    // An account takes at least 9 bytes.
    if (blob->IsOverrun() || count > blob->GetRemaining() / 9)
        return;
    for (DWORD i = 0; i < count; ++i) {
        ExternalAccount account;
        account.Load(*blob);
        // Tested after the load, so an account cut off by the end of the blob is dropped while the
        // whole ones before it stay.
        if (blob->IsOverrun())
            break;
        m_accounts.push_back(account);
    }
}

void UserSlot::SaveAccounts() {
    CMemStream blob;
    blob.WriteLong((DWORD)m_accounts.size());
    for (const ExternalAccount& account : m_accounts)
        account.Save(blob);
    HuxProfile().SetBlob(GetKey(FlatField::ExternalAccounts), blob);
}

// Starts from all unknown and takes the stored counts only if they fit the present number of
// folders, so m_drawerRows must be set already.
void UserSlot::LoadFolderCounts() {
    ResizeCounts();
    std::unique_ptr<CMemStream> blob = HuxProfile().GetBlob(GetKey(FlatField::FolderCounts));
    if (!blob)
        return;
    DWORD n = 0;
    blob->ReadLong(n);
    // Counts saved for another number of rows would land on the wrong folders. With two rows n
    // must be 12, followed by 12 * 8 = 96 bytes.
    if (n != (DWORD)GetFolderCount() || blob->GetRemaining() < n * 8)
        return;
    for (DWORD i = 0; i < n; ++i) {
        DWORD total = 0, unread = 0;
        blob->ReadLong(total).ReadLong(unread);
        m_folderTotals[(int)i] = (LONG)total;
        m_folderUnread[(int)i] = (LONG)unread;
    }
}

// Fits both arrays to the current folder count before writing, because LoadFolderCounts refuses a
// blob whose count differs.
void UserSlot::SaveFolderCounts() {
    int n = GetFolderCount();
    // New entries are added as -1 one by one, so a folder not yet counted is saved as unknown and
    // not as empty.
    for (int i = m_folderTotals.GetSize(); i < n; ++i) {
        m_folderTotals.Add(-1);
        m_folderUnread.Add(-1);
    }
    m_folderTotals.SetSize(n);
    m_folderUnread.SetSize(n);
    CMemStream blob;
    blob.WriteLong((DWORD)n);
    for (int i = 0; i < n; ++i)
        blob.WriteLong((DWORD)m_folderTotals[i]).WriteLong((DWORD)m_folderUnread[i]);
    HuxProfile().SetBlob(GetKey(FlatField::FolderCounts), blob);
}

// Writes the settings but not the name, address, user id, name plate or flat key, which only
// SaveIdentity stores. It replaces the stored signature with m_signature, so LoadRegistration has
// to have read that first.
void UserSlot::SaveSettings() {
    // The counts are refreshed only from folders that are fully loaded; a folder still being read
    // would give too low a number, so the last known one is kept.
    if (CHuxFolder* mailbox = GetFolder(kFolderMailbox); mailbox && mailbox->IsLoaded())
        m_postedCount = (DWORD)CountKind(mailbox, kMailPosted);
    if (CHuxFolder* cabinet = GetFolder(kFolderCabinet); cabinet && cabinet->IsLoaded())
        m_inboxCount = (DWORD)cabinet->GetCount();

    CProfileStore& p = HuxProfile();
    p.SetInt(GetKey(FlatField::Lamp), m_lamp);
    p.SetInt(GetKey(FlatField::InboxCount), m_inboxCount);
    p.SetInt(GetKey(FlatField::PostedCount), m_postedCount);
    p.SetInt(GetKey(FlatField::SignatureOn), m_signatureOn);
    p.SetString(GetKey(FlatField::Signature), m_signature);
    p.SetInt(GetKey(FlatField::LargeFonts), m_largeFonts);
    p.SetString(GetKey(FlatField::ReplyTo), m_replyTo);
    p.SetInt(GetKey(FlatField::DefaultDrawer), m_defaultDrawer);
    p.SetInt(GetKey(FlatField::DrawerRows), m_drawerRows);
    p.SetInt(GetKey(FlatField::MailSort), m_mailSort);
    p.SetInt(GetKey(FlatField::AddressSort), m_addressSort);
    p.SetInt(GetKey(FlatField::ForwardAttachments), m_forwardAttachments);
    for (int i = 0; i < m_drawerNames.GetSize(); ++i)
        p.SetString(GetKey(FlatField::DrawerName(i)), m_drawerNames[i]);
    CMemStream letters;
    letters.Write(m_drawerLetters.GetData(), (UINT)m_drawerLetters.GetSize());
    p.SetBlob(GetKey(FlatField::DrawerLetters), letters);
    p.SetInt(GetKey(FlatField::SpellLanguage), (DWORD)m_spellLanguage);
    if (m_secProfile && s_secProfileHooks.save)
        s_secProfileHooks.save(m_secProfile, (int)m_flatNumber);
    SaveAccounts();
    SaveFolderCounts();

    // The version goes first because LoadSettings checks it before reading rules. Without a list
    // an empty one is written, keeping the blob readable.
    CMemStream rules;
    rules.WriteLong(kFilterBlobVersion);
    if (m_filters)
        m_filters->Save(rules);
    else
        CMailFilterList().Save(rules);
    p.SetBlob(GetKey(FlatField::FilterList), rules);

    CMemStream important;
    important.WriteLong(3);
    for (LONG w : m_importantColumns)
        important.WriteLong((DWORD)w);
    p.SetBlob(GetKey(FlatField::ImportantColumns), important);
    for (int which = 0; which < 2; ++which) {
        CMemStream columns;
        columns.WriteLong(4);
        for (int i = 0; i < 4; ++i)
            columns.WriteLong((DWORD)(which == 0 ? m_mailColumns[i] : m_addressColumns[i]));
        p.SetBlob(GetKey(which == 0 ? FlatField::MailColumns : FlatField::AddressColumns), columns);
    }
    CMemStream search;
    m_search.Save(search);
    p.SetBlob(GetKey(FlatField::SearchSettings), search);

    if (m_registration)
        m_registration->Save((int)m_flatNumber);
}

// Used when the identity itself changes; it ends in SaveSettings, so one call stores the whole
// flat.
void UserSlot::SaveIdentity() {
    CProfileStore& p = HuxProfile();
    p.SetString(GetKey(FlatField::UserName), m_userName);
    p.SetString(GetKey(FlatField::MailAddress), m_mailAddress);
    p.SetInt(GetKey(FlatField::UserId), m_userId);
    p.SetString(GetKey(FlatField::NamePlate), m_namePlate);
    p.SetString(GetKey(FlatField::FlatKey), m_flatKey.m_text);
    SaveSettings();
}

// Needs LoadSettings first, since IsOccupied depends on the user id read there. With no stored
// record m_registration becomes null, and HasPendingRegistration answers FALSE.
void UserSlot::LoadRegistration() {
    auto record = std::make_unique<RegistrationRecord>();
    if (record->Load((int)m_flatNumber)) {
        if (IsOccupied()) {
            // The flat moved in already: the stored record has done its work.
            record->Erase((int)m_flatNumber);
            record->m_pending = 0;
        }
        m_registration = std::move(record);
    } else {
        m_registration.reset();
    }
    m_signature = HuxProfile().GetString(GetKey(FlatField::Signature), "");
}

// Only sets up the object; nothing is read from the file until LoadFolder or the idle steps. The
// caller owns the result unless it puts it into m_folders.
CHuxFolder* UserSlot::MakeFolder(int n) {
    auto* folder = new CHuxFolder;
    folder->m_path = MakePath(FolderFileName((int)m_flatNumber, n));
    // The wall has one fixed key, the other folders use the user id, so m_userId must be right
    // before a folder is made.
    folder->SetKey(n == kFolderWall ? kWallNewspaperKey : m_userId);
    folder->m_folderNumber = n;
    return folder;
}

// Does nothing for a null folder or one opened before, so callers can use it freely ahead of any
// access to the mails.
void UserSlot::LoadFolder(CHuxFolder* folder) {
    if (!folder || folder->m_opened)
        return;
    folder->LoadMBox(0);
}

// Makes objects for the folders in the range and loads them now, or with idle set only prepares
// the counters for IdleLoadStep. Objects that exist are reused, so the call can be repeated for
// other ranges.
void UserSlot::Open(BOOL idle, int first, int last) {
    if (!m_notesz) {
        m_notesz = new CNotesz(m_flatNumber, m_userId);
        m_notesz->Load();
    }
    // A first folder given alone means just that folder: Open(FALSE, 12) has first = last = 12.
    if (first >= 0 && last < 0)
        last = first;
    if (m_folders.IsEmpty()) {
        for (int n = 0; n < GetFolderCount(); ++n)
            m_folders.Add(nullptr);
    }
    // Folders of a row inserted since the array was made.
    while (m_folders.GetSize() < GetFolderCount())
        m_folders.Add(nullptr);
    bool whole = first < 0;
    int from = whole ? 0 : first;
    int to = whole ? GetFolderCount() - 1 : last;
    if (to >= GetFolderCount())
        to = GetFolderCount() - 1;
    if (idle)
        m_idleTotal = m_idleLoaded = 0;
    for (int n = from; n <= to; ++n) {
        if (!m_folders[n])
            m_folders[n] = MakeFolder(n);
        // A missing file counts as size 0 and so as empty, as does one holding nothing beyond the
        // folder head.
        m_folders[n]->m_empty = FileSize(m_folders[n]->m_path, 0) <= (ULONGLONG)kFolderHeadSize;
        // Only folders below 8 count towards the total, the same limit that is put on the loading
        // range below.
        if (idle && n < 8) {
            m_idleTotal += (DWORD)FileSize(m_folders[n]->m_path, 8);
        }
    }
    // Idle loading and ranges stop at folder 7, the end of the first drawer row; later drawers are
    // loaded when asked for. With three rows Open(FALSE) makes folders 0 to 15 but loads 0 to 7,
    // while Open(FALSE, 12) does load 12.
    int lastLoad = to;
    if ((idle || from != to) && lastLoad > 7)
        lastLoad = 7;
    m_idleLast = (DWORD)(lastLoad < 0 ? 0 : lastLoad);
    if (!idle) {
        for (int n = from; n <= lastLoad; ++n)
            LoadFolder(m_folders[n]);
        if (whole)
            FinishLoading();
    } else {
        m_idleNext = (DWORD)from;
    }
}

// Does a small piece of work per call, at most one ReadNextRecord, so the caller must repeat it
// while it answers TRUE. Open with idle set has to come first to set m_idleNext and m_idleLast.
BOOL UserSlot::IdleLoadStep() {
    CHuxFolder* folder = GetFolder((int)m_idleNext);
    // A folder also counts as done when it was opened but is no longer loading; otherwise such a
    // folder would hold up the steps for good.
    if (folder) {
        bool done =
            folder->IsLoaded() || (folder->m_opened && !folder->m_loading) || folder->ReadNextRecord() == 1;
        if (!done)
            return TRUE;
        // Each finished folder adds at least 8, the amount Open put into the total for a missing
        // file.
        m_idleLoaded += (DWORD)(folder->m_fileLength > 8 ? folder->m_fileLength : 8);
        // Stored now that the folder is finished, so the saved counts replace the unknown or older
        // ones.
        StoreCounts((int)m_idleNext, folder);
    }
    ++m_idleNext;
    if (m_idleNext <= m_idleLast)
        return TRUE;
    FinishLoading();
    return FALSE;
}

// Moves the sent letters out of the mailbox into their chosen drawers, then makes the cabinet the
// current folder. It loads the mailbox, the cabinet and the target drawers itself, whether or not
// they were in the loaded range.
void UserSlot::FinishLoading() {
    // A full drawer says so once for all the sent letters filed here.
    CHuxFolder::FullNoticeScope oneNotice;
    CHuxFolder* mailbox = GetFolder(kFolderMailbox);
    if (mailbox) {
        LoadFolder(mailbox);
        // The index moves on only when a letter stays; after a removal the next letter has slid
        // into the same place.
        for (int i = 0; i < mailbox->GetCount();) {
            MailRecord* mail = mailbox->GetMail(i);
            // Only sent letters leave the mailbox; an unsent one whose drawer has gone stays
            // there to be sent and is filed in the mail cabinet once it is.
            if (mail->GetKind() != kMailSent) {
                ++i;
                continue;
            }
            // A drawer number beyond the present rows falls back to the cabinet: with one row
            // there are 8 folders, so drawer 9 becomes folder 3. The mailbox is refused as a
            // target too, since the letter would be added to the list being walked.
            int target =
                mail->m_copyDrawer < GetFolderCount() ? (int)mail->m_copyDrawer : (int)kFolderCabinet;
            if (target == kFolderMailbox)
                target = kFolderCabinet;
            CHuxFolder* folder = GetFolder(target);
            if (!folder)
                folder = m_folders[target] = MakeFolder(target);
            LoadFolder(folder);
            // Writing into the other file needs the body in memory; a letter whose body cannot be
            // read stays in the mailbox.
            if (!mailbox->LoadBody(mail)) {
                ++i;
                continue;
            }
            // Taken before the kind and flags change, so that both the restore and the later
            // deletion work with the head as it is in the mailbox file.
            StoredHead old(mail);
            mail->SetKind(kMailFiled);
            mail->m_flags &= ~kFiledClearMask;
            // The letter is in its drawer's file before it leaves the mailbox's, so a failure
            // in between can only leave it twice, never lose it.
            if (!folder->WriteMail(mail)) {
                RestoreHead(mail, old);
                mail->UnloadBody();
                ++i;
                continue;
            }
            mail->UnloadBody();
            DeleteOldRecord(mailbox, mail, old);
            // The same MailRecord passes from one list to the other, so it must be in only one of
            // them when the folders are deleted.
            mailbox->RemoveMailAt(i);
            folder->AddMail(mail);
        }
    }
    CHuxFolder* cabinet = GetFolder(kFolderCabinet);
    if (cabinet) {
        LoadFolder(cabinet);
        cabinet->Sort(2);
    }
    m_currentFolder = cabinet;
    m_currentFolderIndex = kFolderCabinet;
}

// Runs the rules over the whole cabinet. Mails without the unfiltered mark pass through untouched,
// so repeated calls cost little and do not apply a rule twice.
void UserSlot::FilterNewMail() {
    CHuxFolder* cabinet = GetFolder(kFolderCabinet);
    if (!cabinet)
        return;
    LoadFolder(cabinet);
    // Reset for each run, so a file that could not be written last time gets a new try.
    m_headWriteFailed = FALSE;
    // ApplyFilterRules has already handed a moved mail to its new folder when it answers FALSE;
    // here it only leaves the cabinet's list.
    for (int i = 0; i < cabinet->GetCount();) {
        if (ApplyFilterRules(cabinet, i))
            ++i;
        else
            cabinet->RemoveMailAt(i);
    }
}

// Applies the one rule FindMatch gives, then clears the unfiltered mark in memory and on disk.
// FALSE means the mail now belongs to another folder and the caller must take it out of this list.
BOOL UserSlot::ApplyFilterRules(CHuxFolder* folder, int index) {
    MailRecord* mail = folder->GetMail(index);
    if (!mail || !(mail->m_flags & MailFlags::kUnfiltered))
        return TRUE;
    // The body is loaded before the match and unloaded on each way out below, so filtering many
    // mails does not keep all their bodies in memory.
    folder->LoadBody(mail);
    CMailFilterRule* rule = m_filters ? m_filters->FindMatch(*mail, FALSE) : nullptr;
    bool kept = true;
    if (rule) {
        if (rule->m_markRead)
            mail->m_flags |= 0x4;
        if (rule->m_important)
            m_importantMails.AddTail(mail);
        if (rule->m_colourOn)
            mail->m_color = (int)rule->m_colour;
        if (rule->m_iconOn)
            mail->m_icon = (int)rule->m_icon;
        int target = (int)rule->m_targetDrawer;
        CHuxFolder* targetFolder = nullptr;
        // The cabinet is left out as a target because the mail is there already, and a drawer
        // number outside the present rows is ignored; the other effects of the rule still hold.
        if (rule->m_moveOrCopyOn && target != kFolderCabinet && target >= 0 && target < GetFolderCount()) {
            targetFolder = GetFolder(target);
            if (!targetFolder)
                targetFolder = m_folders[target] = MakeFolder(target);
            LoadFolder(targetFolder);
        }
        if (targetFolder && rule->m_copy) {
            // The copy is a separate record owned by the target once added, or deleted here if the
            // write fails. Its mark is cleared so it is not filtered again; the original stays in
            // the cabinet.
            MailRecord* copy = MailRecord::Copy(mail, FALSE);
            copy->m_flags &= ~MailFlags::kUnfiltered;
            if (targetFolder->WriteMail(copy)) {
                copy->UnloadBody();
                targetFolder->AddMail(copy);
            } else {
                delete copy;
            }
        } else if (targetFolder) {
            // The head is kept before the mark is cleared, so after a failed write the mail stays
            // in the cabinet with its old place and flags.
            StoredHead old(mail);
            mail->m_flags &= ~MailFlags::kUnfiltered;
            if (targetFolder->WriteMail(mail)) {
                mail->UnloadBody();
                targetFolder->AddMail(mail);
                DeleteOldRecord(folder, mail, old);
                kept = false;
            } else {
                RestoreHead(mail, old);
            }
        }
    }
    if (!kept)
        return FALSE;
    mail->UnloadBody();
    mail->m_flags &= ~MailFlags::kUnfiltered;
    // When the file cannot take one head it takes none: one message, not one per mail. The
    // mails keep their mark on disk and are filtered again at the next visit.
    if (!m_headWriteFailed && !folder->WriteRecordHead(mail))
        m_headWriteFailed = TRUE;
    return TRUE;
}

// Adds one entry to each list per posted letter, so equal indexes belong together. The mails stay
// owned by the send folder and their bodies stay loaded, so the lists may be used only until
// MarkFailedMail or another call closes that folder.
DWORD UserSlot::OpenOutbox(CPtrArray& mails, CDWordArray& flats) {
    m_sendAllowance = kSendAllowance;
    if (!IsOccupied())
        return 0;
    // Shares the mailbox of an open flat, so sending and display work on the same mails. A flat
    // that is not open gets a mailbox object of its own, freed by MarkFailedMail or CloseFiles.
    if (!m_sendFolder) {
        m_sendFolder = GetFolder(kFolderMailbox);
        if (!m_sendFolder)
            m_sendFolder = MakeFolder(kFolderMailbox);
    }
    LoadFolder(m_sendFolder);
    DWORD total = 0;
    for (int i = 0; i < m_sendFolder->GetCount(); ++i) {
        MailRecord* mail = m_sendFolder->GetMail(i);
        if (mail->GetKind() != kMailPosted || !m_sendFolder->LoadBody(mail))
            continue;
        mails.Add(mail);
        // The list holds flat numbers counted from 0, so flat 1 is entered as 0.
        flats.Add(m_flatNumber - 1);
        total += mail->PartsSize();
    }
    return total;
}

// Closes what OpenOutbox began: writes the results of sending to the mailbox file, unloads the
// bodies, saves the settings and lets go of the send folder.
void UserSlot::MarkFailedMail() {
    CHuxFolder* folder = m_sendFolder;
    if (!folder)
        return;
    m_postedCount = (DWORD)CountKind(folder, kMailPosted);
    for (int i = 0; i < folder->GetCount(); ++i) {
        MailRecord* mail = folder->GetMail(i);
        if (mail->GetKind() == kMailFailed && (mail->m_state & MailState::kSendFailed)) {
            mail->m_state &= ~MailState::kSendFailed;
            if (CHuxApp* app = HuxApp())
                app->Log("Marking error-flagged mail\r\n");
            // The send error text lives in the header part: the record is written anew.
            if (!mail->IsBodyLoaded())
                folder->LoadBody(mail);
            // The record is appended to the same file and the old one deleted after it, so a
            // failed write leaves the earlier record in place.
            StoredHead old(mail);
            if (mail->IsBodyLoaded()) {
                if (folder->WriteMail(mail))
                    DeleteOldRecord(folder, mail, old);
                else
                    RestoreHead(mail, old);
            }
        } else if (mail->GetKind() == kMailSent) {
            // A sent letter changed only in its flags, so they are written in place and the record
            // is not rewritten.
            folder->WriteRecordFlags(mail);
        }
        mail->UnloadBody();
    }
    m_mailboxCount = (DWORD)folder->GetCount();
    SaveSettings();
    // Deleted only when it is not the entry of m_folders, which owns its own objects.
    if (folder != GetFolder(kFolderMailbox))
        delete folder;
    m_sendFolder = nullptr;
}

// Holds one working folder at a time: asking for the same number returns it as it is, another
// number closes the present one first. The pointer is therefore valid only until the next call
// with a different number.
CHuxFolder* UserSlot::OpenWorkingFolder(int n) {
    if (m_workingFolder && m_workingFolder->m_folderNumber == n)
        return m_workingFolder;
    CloseWorkingFolder();
    m_workingFolder = GetFolder(n);
    if (!m_workingFolder)
        m_workingFolder = MakeFolder(n);
    // Appends go behind the folder's real last record.
    LoadFolder(m_workingFolder);
    return m_workingFolder;
}

// Stores the counts before the folder can be deleted, and for the cabinet saves the settings at
// once.
void UserSlot::CloseWorkingFolder() {
    CHuxFolder* folder = m_workingFolder;
    if (!folder)
        return;
    // Cleared before the rest, so the member does not point to a folder deleted below.
    m_workingFolder = nullptr;
    int n = folder->m_folderNumber;
    StoreCounts(n, folder);
    if (n == kFolderCabinet) {
        m_inboxCount = (DWORD)folder->GetCount();
        SaveSettings();
    }
    if (folder != GetFolder(n))
        delete folder;
}

// A fully loaded folder is counted directly; otherwise the last saved count answers, or -1 when
// that is unknown or the number is out of range.
LONG UserSlot::GetFolderTotal(int i) const {
    CHuxFolder* folder = GetFolder(i);
    if (folder && folder->IsLoaded())
        return folder->GetCount();
    return i >= 0 && i < m_folderTotals.GetSize() ? m_folderTotals[i] : -1;
}

// Works like GetFolderTotal, but walks the mails of a loaded folder on each call.
LONG UserSlot::GetFolderUnread(int i) const {
    CHuxFolder* folder = GetFolder(i);
    if (folder && folder->IsLoaded())
        return CountUnread(folder);
    return i >= 0 && i < m_folderUnread.GetSize() ? m_folderUnread[i] : -1;
}

// Updates memory only; SaveFolderCounts writes the numbers to the profile.
void UserSlot::StoreCounts(int i, CHuxFolder* folder) {
    if (i < 0 || !folder)
        return;
    // Grows the arrays for a folder beyond them and marks the gap unknown: with 8 entries and i =
    // 10, entries 8 to 10 become -1 before 10 gets its counts.
    if (i >= m_folderTotals.GetSize()) {
        int old = m_folderTotals.GetSize();
        m_folderTotals.SetSize(i + 1);
        m_folderUnread.SetSize(i + 1);
        for (int k = old; k <= i; ++k)
            m_folderTotals[k] = m_folderUnread[k] = -1;
    }
    m_folderTotals[i] = folder->GetCount();
    m_folderUnread[i] = CountUnread(folder);
}

// Also keeps the separate mailbox and cabinet counters equal to the stored totals.
void UserSlot::UpdateFolderCounts(int i, CHuxFolder* folder) {
    StoreCounts(i, folder);
    if (i == kFolderMailbox)
        m_mailboxCount = (DWORD)folder->GetCount();
    else if (i == kFolderCabinet)
        m_inboxCount = (DWORD)folder->GetCount();
}

// Shifts the saved counts when a drawer row is added or removed; m_drawerRows and m_folders are
// not touched here. Inserting puts four zero counts behind the given row: for row 1 they go to 8
// to 11, and the old entries from 8 on move to 12.
void UserSlot::ShiftFolderCounters(int row, BOOL insert) {
    int at = row * 4 + 4;
    if (insert) {
        if (at > m_folderTotals.GetSize())
            return;
        m_folderTotals.InsertAt(at, 0, 4);
        m_folderUnread.InsertAt(at, 0, 4);
    } else {
        // Removal takes the row itself: row 2 drops entries 8 to 11. Row 0 would be the four fixed
        // folders and is refused.
        int from = row * 4;
        if (from < kFirstDrawer || from + 4 > m_folderTotals.GetSize())
            return;
        m_folderTotals.RemoveAt(from, 4);
        m_folderUnread.RemoveAt(from, 4);
    }
}

// Keeps the counts of loaded folders in memory before the objects go, so totals can still be shown
// for a closed flat. Nothing is written to the profile here.
void UserSlot::Close() {
    m_adverts.RemoveAll();
    DeleteNotesz();
    for (int i = 0; i < m_folders.GetSize(); ++i)
        if (m_folders[i] && m_folders[i]->IsLoaded())
            UpdateFolderCounts(i, m_folders[i]);
    m_currentFolderIndex = -1;
    DeleteFolderObjects();
}

// Ends idle loading that is still under way by closing the files being read, then drops the
// folders. Counts are not updated, as a partly read folder would give wrong ones.
void UserSlot::FreeFolders() {
    for (int i = 0; i < m_folders.GetSize(); ++i)
        if (m_folders[i] && m_folders[i]->m_loading)
            m_folders[i]->CloseLoadFile();
    DeleteFolderObjects();
}

// The working and send folders go first because their counts can be taken only while the objects
// exist.
void UserSlot::CloseFiles() {
    if (m_workingFolder)
        CloseWorkingFolder();
    if (m_sendFolder) {
        StoreCounts(kFolderMailbox, m_sendFolder);
        if (m_sendFolder != GetFolder(kFolderMailbox))
            delete m_sendFolder;
        m_sendFolder = nullptr;
    }
    DeleteFolderObjects();
    DeleteNotesz();
}

// Frees the folders and clears each pointer into them. The important list only borrows its mails,
// so it is emptied before they go.
void UserSlot::DeleteFolderObjects() {
    m_importantMails.RemoveAll();
    // The comparison with m_folders must come before that array is emptied; afterwards a borrowed
    // folder would look like a separate one and be deleted twice.
    if (m_workingFolder && m_workingFolder != GetFolder(m_workingFolder->m_folderNumber))
        delete m_workingFolder;
    if (m_sendFolder && m_sendFolder != GetFolder(kFolderMailbox))
        delete m_sendFolder;
    m_workingFolder = m_sendFolder = m_currentFolder = nullptr;
    for (int i = 0; i < m_folders.GetSize(); ++i)
        delete m_folders[i];
    m_folders.RemoveAll();
}

// Sets the pointer to null so that the next Open loads the address book again.
void UserSlot::DeleteNotesz() {
    delete m_notesz;
    m_notesz = nullptr;
}

int UserSlot::ParseAddressList(CString& text, BOOL makeRecords, CRecipientList* list, BOOL resolve,
                               BOOL* changed, UINT kind) {
    // Adds this flat's address book to the arguments; it is null until Open has run. The :: is
    // needed because the member hides the free function of the same name.
    return ::ParseAddressList(text, makeRecords, list, resolve, changed, kind, m_notesz);
}
