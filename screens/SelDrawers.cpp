/*
 * Moves mails between the folders of a flat and edits its rows of drawers, keeping files, folder
 * objects and the numbers that refer to them in step. Folder indexes run four to a row and decide
 * the file name, so inserting or deleting a row renames the files of the later drawers, moves
 * their folders and labels, and then corrects references held elsewhere. A file in the way of a
 * rename is moved aside, not replaced. Mails are written to the target before they leave the
 * source.
 */
#include "screens/SelDrawers.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "core/CParaFile.h"
#include "core/HuxApp.h"
#include "core/HuxFolder.h"
#include "core/MailFilter.h"
#include "core/MailRecord.h"
#include "platform/base/FileSystem.h"

namespace {

void Log(const CString& text) {
    if (CHuxApp* app = HuxApp())
        app->Log(text);
}

CString PathOf(const CString& name) {
    CHuxApp* app = HuxApp();
    return app ? app->MakePath(name) : name;
}

// A rename that fails with EEXIST instead of replacing the target.
int RenameNoReplace(const char* from, const char* to) {
#ifdef SYS_renameat2
    if (::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 1 /* RENAME_NOREPLACE */) == 0)
        return 0;
    // A kernel without the call (ENOSYS) or a file system without the flag (EINVAL) goes on to the
    // link below. Other errors, EEXIST above all, are final, and errno is left for the callers to
    // test.
    if (errno != ENOSYS && errno != EINVAL)
        return -1;
#endif
    // Without the call: a hard link refuses an existing target, then the old name goes.
    if (::link(from, to) == 0) {
        ::unlink(from);
        return 0;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EXDEV)
        return -1;
    // A file system without hard links: look first, then rename.
    struct stat st;
    // lstat, so that a symbolic link counts as a target even if it points nowhere. Setting EEXIST
    // makes this way report like the other two, which MoveFileAside and RenameFolderFile depend
    // on.
    if (::lstat(to, &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from, to);
}

// Puts the stored head back for the source's delete and restores the new one after it.
struct StoredHead {
    int offset, recordLength, headerLength;
    DWORD flags;
    explicit StoredHead(const MailRecord* m)
        : offset(m->m_fileOffset), recordLength(m->m_recordLength), headerLength(m->m_headerLength),
          flags(m->m_flags) {}
    void PutBack(MailRecord* m) const {
        m->m_fileOffset = offset;
        m->m_recordLength = recordLength;
        m->m_headerLength = headerLength;
        m->m_flags = flags;
    }
};

// A mail has one set of position fields, which after WriteMails describes the target's file. With
// offset 5000 in the source and 900 in the target, DeleteRecord sees 5000 and the mail ends with
// 900 again, whether or not the delete worked.
BOOL DeleteFromSource(CHuxFolder& source, MailRecord* mail, const StoredHead& old) {
    StoredHead now(mail);
    old.PutBack(mail);
    mail->m_deleteOffset = old.offset;
    BOOL done = source.DeleteRecord(mail);
    now.PutBack(mail);
    mail->m_deleteOffset = -1;
    return done;
}

// Moves rather than swaps: the pointer in slot to is overwritten without a delete, so that slot
// must have been emptied before. The folder's number and path follow the file the caller has just
// renamed.
void SwapFolders(UserSlot& flat, int from, int to) {
    CHuxFolder* f = flat.m_folders[from];
    flat.m_folders[from] = nullptr;
    flat.m_folders[to] = f;
    if (f) {
        f->m_folderNumber = to;
        f->m_path = PathOf(FolderFileName((int)flat.m_flatNumber, to));
    }
    if (flat.m_currentFolderIndex == from)
        flat.m_currentFolderIndex = to;
}

void MoveLabel(UserSlot& flat, int from, int to) {
    flat.m_drawerNames[to - kFirstDrawer] = flat.m_drawerNames[from - kFirstDrawer];
    flat.m_drawerLetters[to - kFirstDrawer] = flat.m_drawerLetters[from - kFirstDrawer];
}

// An insert opens the row after row, a delete removes row itself. For the default drawer and row
// 2, an insert turns 12 into 16 and leaves 11; a delete turns 13 into 9, leaves 7, and sends 9, a
// drawer of the deleted row, to 0.
void RenumberReferences(UserSlot& flat, int row, BOOL insert) {
    if (CHuxFolder* outbox = EnsureFolderLoaded(flat, kFolderMailbox))
        outbox->ShiftDrawerNumbers(row, insert);
    if (flat.m_filters)
        flat.m_filters->ShiftDrawers(row, insert);
    flat.ShiftFolderCounters(row, insert);
    DWORD& d = flat.m_defaultDrawer;
    if (insert) {
        if (d >= (DWORD)row * 4 + 4)
            d += 4;
    } else if (d >= (DWORD)row * 4) {
        d = d >= (DWORD)row * 4 + 4 ? d - 4 : 0;
    }
}

} // namespace

// Opens the folder if needed, then reads on until ReadNextRecord stops giving 0, so a folder still
// loading is finished first. Null for an index out of range or when opening gives no folder.
CHuxFolder* EnsureFolderLoaded(UserSlot& flat, int index) {
    if (index < 0 || index >= flat.GetFolderCount())
        return nullptr;
    if (flat.GetFolder(index) == nullptr || !flat.GetFolder(index)->IsLoaded())
        flat.Open(FALSE, index, index);
    CHuxFolder* f = flat.GetFolder(index);
    if (f && f->m_loading) {
        while (f->ReadNextRecord() == 0) {
        }
    }
    return f;
}

void RecountSelection(CHuxFolder& folder) {
    folder.m_selectedCount = folder.m_selectedReadable = folder.m_selectedOutbox = 0;
    for (int i = 0; i < folder.GetCount(); ++i) {
        MailRecord* m = folder.GetMail(i);
        if (!m->m_selected)
            continue;
        ++folder.m_selectedCount;
        if (IsReadableKind(m->GetKind()))
            ++folder.m_selectedReadable;
        else
            ++folder.m_selectedOutbox;
    }
}

void ClearSelection(CHuxFolder& folder) {
    for (int i = 0; i < folder.GetCount(); ++i)
        folder.GetMail(i)->m_selected = 0;
    folder.m_selectedCount = folder.m_selectedReadable = folder.m_selectedOutbox = 0;
}

// Loads the bodies from the source and writes the whole batch to the target, which reports on each
// mail in stored; memory and source follow for the stored ones only. The wall gets copies and the
// source keeps its mails; elsewhere the same objects change folders.
MoveResult MoveSelectedMails(UserSlot& flat, int from, int to) {
    MoveResult result;
    CHuxFolder* source = flat.GetFolder(from);
    CHuxFolder* target = EnsureFolderLoaded(flat, to);
    if (!source || !target || source == target)
        return result;
    const BOOL copy = to == kFolderWall;
    std::vector<MailRecord*> chosen;
    for (int i = 0; i < source->GetCount(); ++i)
        if (source->GetMail(i)->m_selected)
            chosen.push_back(source->GetMail(i));
    if (chosen.empty())
        return result;

    // The bodies come from the source file; the batch goes to the target with one flush.
    std::vector<MailRecord*> outgoing;
    std::vector<StoredHead> heads;
    std::vector<BOOL> hadBody;
    for (MailRecord* m : chosen) {
        hadBody.push_back(m->IsBodyLoaded());
        source->LoadBody(m);
        heads.emplace_back(m);
        MailRecord* out = m;
        if (copy) {
            out = MailRecord::Copy(m, TRUE);
            out->m_flags = m->m_flags & ~MailFlags::kDeleted;
            out->m_selected = 0;
        }
        outgoing.push_back(out);
    }
    std::vector<BOOL> stored(outgoing.size(), FALSE);
    CHuxFolder::BeginFullNotice();
    target->WriteMails(outgoing.data(), (int)outgoing.size(), stored.data());
    CHuxFolder::EndFullNotice();

    if (copy) {
        for (size_t i = 0; i < outgoing.size(); ++i) {
            if (stored[i]) {
                outgoing[i]->UnloadBody();
                target->AddMail(outgoing[i]);
                ++result.moved;
            } else {
                delete outgoing[i];
                ++result.failed;
            }
            if (!hadBody[i])
                chosen[i]->UnloadBody();
            if (stored[i])
                chosen[i]->m_selected = 0;
        }
        // What could not be copied stays selected, for another try.
        RecountSelection(*source);
        flat.UpdateFolderCounts(to, target);
        return result;
    }

    // Only what the target holds on its disk leaves the source, last first.
    for (size_t k = chosen.size(); k-- > 0;) {
        MailRecord* m = chosen[k];
        if (!stored[k]) {
            // The write may have changed the position fields of a mail it did not store, so the
            // source's values are put back. The mail stays in the source, still selected.
            heads[k].PutBack(m);
            if (!hadBody[k])
                m->UnloadBody();
            ++result.failed;
            continue;
        }
        StoredHead now(m);
        if (!DeleteFromSource(*source, m, heads[k]))
            Log("Moved mail could not be deleted from its drawer: it is in both now\r\n");
        m->UnloadBody();
        for (int i = source->GetCount() - 1; i >= 0; --i)
            if (source->GetMail(i) == m) {
                source->RemoveMailAt(i);
                break;
            }
        m->m_selected = 0;
        ++result.moved;
    }
    // A loop of its own, running forward, so the mails join the target in their source order
    // although they were removed last first.
    for (size_t k = 0; k < chosen.size(); ++k)
        if (stored[k])
            target->AddMail(chosen[k]);
    RecountSelection(*source);
    flat.UpdateFolderCounts(from, source);
    flat.UpdateFolderCounts(to, target);
    return result;
}

// Empties the file first and memory only after the file was closed without an error, so on failure
// the loaded mails stay. Then whatever referred to a deleted mail or measured the old file is
// reset.
BOOL EmptyTrash(UserSlot& flat) {
    CHuxFolder* trash = EnsureFolderLoaded(flat, kFolderTrash);
    if (!trash)
        return FALSE;
    CParaFile f(trash->m_key);
    if (!f.Open(trash->m_path, CFile::modeReadWrite))
        return FALSE;
    try {
        f.Seek(4, CFile::begin);
        f.WriteLong(0);
        f.SetLength(kFolderHeadSize);
        f.Flush();
        f.Close();
    } catch (const CFileException&) {
        f.Abort();
        return FALSE;
    }
    while (trash->GetCount() > 0)
        delete trash->RemoveMailAt(trash->GetCount() - 1);
    trash->m_currentMail = -1;
    trash->m_listCursor = nullptr;
    trash->m_listScroll = 0;
    trash->m_selectedCount = trash->m_selectedReadable = trash->m_selectedOutbox = 0;
    trash->m_dataEnd = kFolderHeadSize;
    trash->m_deletedBytes = 0;
    trash->m_fileLength = kFolderHeadSize;
    flat.UpdateFolderCounts(kFolderTrash, trash);
    return TRUE;
}

// Replaces the last four characters by a numbered ending from 01 to 98: drawer.abc becomes
// drawer.b01, or drawer.b02 if that exists. Only EEXIST leads to the next number; another error
// ends the search.
BOOL MoveFileAside(const CString& path) {
    CString stem = path.GetLength() > 4 ? path.Left(path.GetLength() - 4) : path;
    for (int n = 1; n <= 98; ++n) {
        CString backup;
        backup.Format("%s.b%02d", (const char*)stem, n);
        Log("Last rename failed, trying " + path + " to " + backup + "\r\n");
        if (RenameNoReplace(path, backup) == 0)
            return TRUE;
        if (errno != EEXIST) {
            Log("Strange, rename failed again, but not EACCES!\r\n");
            return FALSE;
        }
    }
    return FALSE;
}

// An occupied target is moved aside and the rename tried once more. errno is tested right after
// the rename, before another call can change it.
BOOL RenameFolderFile(const CString& from, const CString& to) {
    if (!FileExists(from))
        return TRUE; // a drawer that never had a file
    if (RenameNoReplace(from, to) == 0)
        return TRUE;
    if (errno != EEXIST) {
        Log("Sorry.\r\n");
        return FALSE;
    }
    if (MoveFileAside(to) && RenameNoReplace(from, to) == 0)
        return TRUE;
    Log("Sorry.\r\n");
    return FALSE;
}

BOOL DrawerIsEmpty(const UserSlot& flat, int index) {
    CHuxFolder* f = flat.GetFolder(index);
    if (f && f->IsLoaded())
        return f->GetCount() == 0;
    if (f && f->m_empty)
        return TRUE;
    return flat.GetFolderTotal(index) == 0;
}

RowEdit InsertDrawerRow(UserSlot& flat) {
    if (flat.m_drawerRows >= (DWORD)kMaxDrawerRows)
        return RowEdit::Full;
    const int A = (int)flat.m_currentDrawerRow;
    const int R = (int)flat.m_drawerRows + 1;
    flat.m_drawerRows = (DWORD)R;
    while (flat.m_folders.GetSize() < 4 * R + 4)
        flat.m_folders.Add(nullptr);
    flat.m_drawerNames.SetSize(4 * R);
    flat.m_drawerLetters.SetSize(4 * R);
    const int flatNo = (int)flat.m_flatNumber;
    // From the highest drawer down, so that each target slot and name has just been vacated. With
    // three rows and the first current, R is 4: 15 goes to 19 first and 8 to 12 last, which frees
    // 8 to 11 for the new row. If the last row is current, nothing moves.
    for (int i = 4 * R + 3; i >= 4 * A + 8; --i) {
        RenameFolderFile(PathOf(FolderFileName(flatNo, i - 4)), PathOf(FolderFileName(flatNo, i)));
        SwapFolders(flat, i - 4, i);
        MoveLabel(flat, i - 4, i);
    }
    for (int k = 0; k < 4; ++k) {
        const int i = 4 * A + 4 + k;
        delete flat.m_folders[i];
        flat.m_folders[i] = nullptr;
        // A file left under the new drawer's name (an earlier occupant's, a failed delete) is
        // never shown as the new drawer's content.
        CString path = PathOf(FolderFileName(flatNo, i));
        if (FileExists(path) && !MoveFileAside(path))
            Log("Could not move " + path + " aside\r\n");
        CString pattern, name;
        if (!pattern.LoadString(1007))
            pattern = "Fi\xf3k %d.";
        name.Format(pattern, 4 * R - 3 + k);
        flat.m_drawerNames[i - kFirstDrawer] = name;
        flat.m_drawerLetters[i - kFirstDrawer] = 0;
    }
    flat.Open(FALSE, 4 * A + 4, 4 * A + 7);
    RenumberReferences(flat, A, TRUE);
    flat.m_currentDrawerRow = (DWORD)(A + 1);
    flat.SaveSettings();
    return RowEdit::Done;
}

RowEdit DeleteDrawerRow(UserSlot& flat) {
    const int A = (int)flat.m_currentDrawerRow;
    const int R = (int)flat.m_drawerRows;
    if (A <= 1)
        return RowEdit::FirstRow;
    for (int k = 0; k < 4; ++k)
        if (!DrawerIsEmpty(flat, 4 * A + k))
            return RowEdit::NotEmpty;
    const int flatNo = (int)flat.m_flatNumber;
    for (int k = 0; k < 4; ++k) {
        const int i = 4 * A + k;
        CString path = PathOf(FolderFileName(flatNo, i));
        if (FileExists(path) && !DeleteFile(path))
            Log("Error deleting folder " + path + "\r\n");
        CHuxFolder* f = flat.GetFolder(i);
        // These pointers would otherwise still refer to the folder deleted below.
        if (f && f == flat.m_workingFolder)
            flat.m_workingFolder = nullptr;
        if (f && f == flat.m_currentFolder)
            flat.m_currentFolder = nullptr;
        delete f;
        flat.m_folders[i] = nullptr;
    }
    // Upward this time, into the slots just emptied: with R = 4 and A = 2, 12 goes to 8 first and
    // 19 to 15 last. The top row then holds no folders and can be cut off.
    for (int i = 4 * A; i <= 4 * R - 1; ++i) {
        RenameFolderFile(PathOf(FolderFileName(flatNo, i + 4)), PathOf(FolderFileName(flatNo, i)));
        SwapFolders(flat, i + 4, i);
        MoveLabel(flat, i + 4, i);
    }
    flat.m_drawerRows = (DWORD)(R - 1);
    flat.m_folders.SetSize(4 * (R - 1) + 4);
    flat.m_drawerNames.SetSize(4 * (R - 1));
    flat.m_drawerLetters.SetSize(4 * (R - 1));
    RenumberReferences(flat, A, FALSE);
    if (flat.m_currentDrawerRow > flat.m_drawerRows)
        flat.m_currentDrawerRow = flat.m_drawerRows;
    flat.SaveSettings();
    return RowEdit::Done;
}

// Gives 0 if the label can be used, 1230 for a key outside A to Z, 1229 for a name and 1231 for a
// letter that another drawer has. Only the first character of keyText counts, so k becomes K; an
// empty text gives 0, which several drawers may share. key is written only on success.
UINT CheckDrawerLabel(const UserSlot& flat, int index, const CString& name, const CString& keyText,
                      BYTE* key) {
    BYTE k = 0;
    if (!keyText.IsEmpty()) {
        BYTE c = (BYTE)keyText[0];
        if (c >= 'a' && c <= 'z')
            c = (BYTE)(c - 'a' + 'A');
        if (c < 'A' || c > 'Z')
            return 1230;
        k = c;
    }
    const int drawers = flat.m_drawerNames.GetSize();
    for (int j = 0; j < drawers; ++j)
        if (j + kFirstDrawer != index && flat.m_drawerNames[j] == name)
            return 1229;
    if (k)
        for (int j = 0; j < drawers && j < flat.m_drawerLetters.GetSize(); ++j)
            if (j + kFirstDrawer != index && flat.m_drawerLetters[j] == k)
                return 1231;
    if (key)
        *key = k;
    return 0;
}

// Expects an upper case letter. The range test also keeps 0 from finding a drawer without a hot
// key.
int DrawerOfHotKey(const UserSlot& flat, BYTE letter) {
    if (letter < 'A' || letter > 'Z')
        return -1;
    for (int j = 0; j < flat.m_drawerLetters.GetSize(); ++j)
        if (flat.m_drawerLetters[j] == letter)
            return j + kFirstDrawer;
    return -1;
}

// Gives 0 when the drop is refused. The trash and the wall take any selection, the cabinet none,
// the mailbox only outbox mails and a drawer only readable ones. Two readable mails over a drawer
// at position 6 give 306; a mixed selection gives 0 there.
int DropAnswer(const UserSlot& flat, const CHuxFolder& working, int workingIndex, int position) {
    if (position < 0 || position > 7)
        return 0;
    const int target = FolderOfPosition(flat, position);
    if (target == workingIndex || working.m_selectedCount == 0)
        return 0;
    switch (position) {
    case kFolderTrash:
    case kFolderWall:
        return 300 + position;
    case kFolderMailbox:
        return working.m_selectedOutbox > 0 && working.m_selectedReadable == 0 ? 302 : 0;
    case kFolderCabinet:
        return 0;
    default:
        return working.m_selectedReadable > 0 && working.m_selectedOutbox == 0 ? 300 + position : 0;
    }
}
