/*
 * Clears a flat when its user moves out, and keeps two small lists in the profile store: the ids
 * of moved-out users, and flats with a sealed password. Both lists are worked on in memory and
 * written whole as one blob by Save, which does nothing until the change flag is set and deletes
 * the record once the list is empty. Load replaces the list in memory and drops the flag, so it
 * has to run before the first change, or the next Save would overwrite the stored entries.
 */
#include "core/DocLists.h"

#include "core/CMemStream.h"
#include "core/CProfileStore.h"
#include "core/HuxApp.h"
#include "core/HuxFolder.h"
#include "core/MailFilter.h"
#include "core/Notesz.h"
#include "core/ProfileKey.h"
#include "core/ProfileSecret.h"
#include "core/UserSlot.h"
#include "platform/base/FileSystem.h"

namespace {

CString DataPath(const CString& name) {
    CHuxApp* app = HuxApp();
    return app ? app->MakePath(name) : name;
}

// "Fldr" + flat digit + three digits + ".dat", the files of sorting drawers from folder 8 on.
bool IsDrawerFileName(const CString& name, int flat) {
    if (name.GetLength() != 12 || name.Left(4) != "Fldr" || name.Right(4) != ".dat" || name[4] != '0' + flat)
        return false;
    for (int i = 5; i < 8; ++i)
        if (name[i] < '0' || name[i] > '9')
            return false;
    return true;
}

void DeleteFlatFiles(const UserSlot& flat) {
    int f = (int)flat.m_flatNumber;
    for (int n = 0; n < flat.GetFolderCount(); ++n)
        if (n != kFolderWall)
            DeleteFile(DataPath(FolderFileName(f, n)));
    // Files of drawer rows removed earlier may still be there.
    CStringArray leftovers;
    CFileFind find;
    CString pattern;
    // For flat 2 this also matches a name like Fldr2x.dat, so each hit still has to pass
    // IsDrawerFileName.
    pattern.Format("Fldr%d*.dat", f);
    BOOL more = find.FindFile(DataPath(pattern));
    while (more) {
        // Steps onto the next match and tells whether another follows, so the last file is handled
        // in the round where this turns false.
        more = find.FindNextFile();
        if (!find.IsDirectory() && IsDrawerFileName(find.GetFileName(), f))
            leftovers.Add(find.GetFilePath());
    }
    // The paths are collected first and deleted after the search is closed, so the directory does
    // not change under it.
    find.Close();
    for (const CString& path : leftovers)
        DeleteFile(path);
    DeleteFile(DataPath(CNotesz::FileName((UINT)f)));
}

} // namespace

void RemoveUserList::MoveOut(UserSlot& flat) {
    m_changed = 1;
    m_userIds.Add(flat.m_userId);
    // Recorded before anything is deleted: if the store throws here, the flat and its files are
    // still untouched.
    Save();
    // Nothing of the flat may stay open on files that are about to go.
    flat.FreeFolders();
    delete flat.m_notesz;
    flat.m_notesz = nullptr;
    DeleteFlatFiles(flat);
    if (flat.m_registration) {
        if (flat.m_registration->m_stored)
            flat.m_registration->Erase((int)flat.m_flatNumber);
        flat.m_registration.reset();
    }
    if (flat.m_secProfile && UserSlot::s_secProfileHooks.clear)
        UserSlot::s_secProfileHooks.clear(flat.m_secProfile);
    flat.m_filters = std::make_unique<CMailFilterList>();
    flat.m_replyTo.Empty();
    flat.m_userId = 0;
    flat.m_occupied = 0;
    flat.m_accounts.clear();
    // The folders are gone, so are their counts.
    flat.m_inboxCount = flat.m_postedCount = flat.m_mailboxCount = 0;
    // One index serves both arrays, so they must be equally long.
    for (int i = 0; i < flat.m_folderTotals.GetSize(); ++i)
        flat.m_folderTotals[i] = flat.m_folderUnread[i] = -1;
    // Comes last, so that it works on the emptied flat.
    flat.SaveIdentity();
}

void RemoveUserList::Load() {
    m_userIds.RemoveAll();
    m_changed = 0;
    std::unique_ptr<CMemStream> blob = HuxProfile().GetBlob(ProfileKey::RemoveUserList);
    if (!blob)
        return;
    // The blob has no count, only ids of 4 bytes each: 14 bytes give three ids and the odd two are
    // ignored.
    for (UINT n = blob->GetLength() / 4; n > 0; --n) {
        DWORD id = 0;
        blob->ReadLong(id);
        m_userIds.Add(id);
    }
}

void RemoveUserList::Save() {
    if (!m_changed)
        return;
    if (m_userIds.IsEmpty()) {
        HuxProfile().Delete(ProfileKey::RemoveUserList);
    } else {
        CMemStream blob;
        for (DWORD id : m_userIds)
            blob.WriteLong(id);
        HuxProfile().SetBlob(ProfileKey::RemoveUserList, blob);
    }
    // Not reached when the store throws, so the flag stays set and a later Save tries again.
    m_changed = 0;
}

int ForgotKeyList::IndexOf(int flat) const {
    for (int i = 0; i < m_flats.GetSize(); ++i)
        if (m_flats[i] == (DWORD)flat)
            return i;
    return -1;
}

// A flat has at most one entry: a second password replaces the first at the same index.
void ForgotKeyList::Set(int flat, const CString& password) {
    CString sealed = SealProfileSecret(password);
    int i = IndexOf(flat);
    if (i >= 0) {
        m_sealedPasswords[i] = sealed;
    } else {
        m_flats.Add((DWORD)flat);
        m_sealedPasswords.Add(sealed);
    }
    m_changed = 1;
    Save();
}

BOOL ForgotKeyList::Contains(int flat) const {
    return IndexOf(flat) >= 0;
}

void ForgotKeyList::Remove(int flat) {
    int i = IndexOf(flat);
    if (i < 0)
        return;
    // The two arrays are matched by index and must shrink together.
    m_flats.RemoveAt(i);
    m_sealedPasswords.RemoveAt(i);
    m_changed = 1;
    Save();
}

// Takes a position in the list, not a flat number; outside the list the answer is an empty string.
CString ForgotKeyList::GetPassword(int i) const {
    return i >= 0 && i < m_sealedPasswords.GetSize() ? UnsealProfileSecret(m_sealedPasswords[i]) : CString();
}

void ForgotKeyList::Load() {
    m_flats.RemoveAll();
    m_sealedPasswords.RemoveAll();
    m_changed = 0;
    std::unique_ptr<CMemStream> blob = HuxProfile().GetBlob(ProfileKey::ForgotKeyList);
    if (!blob)
        return;
    DWORD count = 0;
    blob->ReadLong(count);
    // An entry takes at least five bytes; the entries read whole before any damage stay.
    if (count > blob->GetRemaining() / 5)
        count = blob->GetRemaining() / 5;
    // With 23 bytes left, a stored count of 1000 has been cut to 4 here.
    for (DWORD i = 0; i < count; ++i) {
        DWORD flat = 0;
        CString sealed;
        blob->ReadLong(flat);
        blob->ReadString(sealed);
        // Tested before either Add, so a half-read entry leaves no trace and the arrays stay
        // equally long.
        if (blob->IsOverrun())
            break;
        m_flats.Add(flat);
        m_sealedPasswords.Add(sealed);
    }
}

void ForgotKeyList::Save() {
    if (!m_changed)
        return;
    if (m_flats.IsEmpty()) {
        HuxProfile().Delete(ProfileKey::ForgotKeyList);
    } else {
        CMemStream blob;
        // Load reads in this same order: the count, then flat and sealed password in turn.
        blob.WriteLong((DWORD)m_flats.GetSize());
        for (int i = 0; i < m_flats.GetSize(); ++i) {
            blob.WriteLong(m_flats[i]);
            blob.WriteString(m_sealedPasswords[i]);
        }
        HuxProfile().SetBlob(ProfileKey::ForgotKeyList, blob);
    }
    m_changed = 0;
}
