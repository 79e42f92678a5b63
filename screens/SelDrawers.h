#pragma once
// What the folder screen does to a flat's drawers, without any window: moving and copying mails
// between folders, emptying the trash, rows of sorting drawers, hot keys and the drop rules.
// Every change reaches the folder files before the flat's memory says it happened.
#include "core/UserSlot.h"
#include "platform/base/CString.h"

class CHuxFolder;
class MailRecord;

constexpr int kMaxDrawerRows = 240;

// Readable mails are the received ones and filed copies; the others are letters of the outbox.
inline BOOL IsReadableKind(DWORD kind) {
    return kind == 0 || kind == 2 || kind == 6;
}

// Loads a folder of the flat when it is not loaded yet; null when there is no such folder.
CHuxFolder* EnsureFolderLoaded(UserSlot& flat, int index);

// Recounts the folder's three selection counters from the mails' marks.
void RecountSelection(CHuxFolder& folder);
void ClearSelection(CHuxFolder& folder);

struct MoveResult {
    int moved = 0;  // mails now in the target
    int failed = 0; // mails that stayed where they were because the target could not take them
};

// Moves (or copies) the selected mails of folder `from` into folder `to`. A mail leaves its
// source only once its record is on the disk in the target; into the wall newspaper mails are
// always copied.
MoveResult MoveSelectedMails(UserSlot& flat, int from, int to);

// Cuts the trash's file back to its head, then frees its mails. FALSE when the file could not be
// cut: the mails stay, in memory and on the disk.
BOOL EmptyTrash(UserSlot& flat);

// Renames a folder file without ever replacing another: a file already at `to` is moved aside
// to "<to without its last four characters>.bNN" (01..98) first.
BOOL RenameFolderFile(const CString& from, const CString& to);
// Moves a file aside to its first free backup name; FALSE when none was free.
BOOL MoveFileAside(const CString& path);

// Rows of sorting drawers: a new row of four empty drawers below the active row, or the active
// row deleted (it must be empty and not the first). Both renumber every per-drawer reference.
enum class RowEdit { Done, Full, FirstRow, NotEmpty };
RowEdit InsertDrawerRow(UserSlot& flat);
RowEdit DeleteDrawerRow(UserSlot& flat);
BOOL DrawerIsEmpty(const UserSlot& flat, int index);

// Drawer names and hot keys: "" when acceptable, else the id of the message that refuses.
UINT CheckDrawerLabel(const UserSlot& flat, int index, const CString& name, const CString& keyText,
                      BYTE* key);
// The sorting drawer (folder index) whose hot key is the letter, or -1.
int DrawerOfHotKey(const UserSlot& flat, BYTE letter);

// Which of the eight drawers of the chest accepts the working folder's selection: the drop
// answer 300 + position, 0 when none.
int DropAnswer(const UserSlot& flat, const CHuxFolder& working, int workingIndex, int position);
inline BOOL Inside(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// The folder index of chest position 0..7 in the active row.
inline int FolderOfPosition(const UserSlot& flat, int position) {
    return position < 4 ? position : (int)flat.m_currentDrawerRow * 4 + (position - 4);
}
