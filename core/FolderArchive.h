#pragma once
// Folder archives (".arc"): a flat's chosen folder files, each kept as its 8-byte head and a
// zlib stream of the rest, written and restored on the folder files directly while the flat is
// not opened.
#include <functional>
#include <vector>

#include "platform/base/CFile.h"
#include "platform/base/CString.h"

constexpr DWORD kArchiveMagic = 0xCC22DBED;
constexpr DWORD kArchiveMagicPlain = 0x0DEADBED; // older form, uncompressed; read only
constexpr int kArchiveMaxEntries = 1000;
constexpr int kArchiveNameLimit = 30;

// Error numbers of both commands; 5 and 6 mean one thing when creating and another restoring.
enum ArchiveError : int {
    kArchiveOk = 0,
    kArchiveDamaged = 1,
    kArchiveReadError = 2,
    kArchiveWriteError = 3,
    kArchiveNothing = 4,
    kArchiveDeflateError = 5,
    kArchiveTargetNotCreated = 5,
    kArchiveDeflateStart = 6,
    kArchiveInflateError = 6,
    kArchiveInflateStart = 7
};

// What the archive commands take from the flat and the document.
struct ArchiveFlat {
    int flatNumber = 1;
    DWORD userId = 0;
    DWORD installNumber = 0;
    CString userName;
    std::vector<CString> drawerNames; // 4 x the drawer rows; name i is folder 4 + i
    CString dataDir;                  // put before the folder file names
    CString FolderPath(int folder) const;
};

// A message for the user: a string id, and the text that follows it (a file name) or nothing.
using ArchiveNotify = std::function<void(UINT stringId, const CString& suffix)>;

// The title line: user name, " HUX archívuma, " and the date "%4ld.%02ld.%02ld.\r\n".
CString ArchiveTitle(const CString& userName, int year, int month, int day);

// Writes the archive of the chosen folders (ascending) through a temporary file in the same
// folder that replaces the named file only once it is complete, so a failure leaves no half
// archive and an older file of that name untouched. A folder whose file cannot be read gives
// message 1180 with its name and table entry -1. Answers an ArchiveError.
int CreateArchive(const char* path, const ArchiveFlat& flat, const std::vector<int>& folders,
                  const CString& title, const ArchiveNotify& notify);

// The header of an archive as read back.
struct ArchiveInfo {
    DWORD userId = 0;
    DWORD installNumber = 0;
    WORD mask = 0;
    BOOL compressed = FALSE;
    std::vector<int> table;     // folder numbers, -1 for an entry without bytes
    std::vector<CString> names; // the archive's drawer names
    ULONGLONG entriesStart = 0; // where the first entry's length word lies
};

// Reads and checks the header; FALSE for a damaged one (message 1188). Table entries other than
// -1, 0, 1, 3 and the archive's own drawers are damage: they would name files no restore may
// write.
BOOL ReadArchiveHeader(CFile& file, ArchiveInfo& info);

// One row of the restore dialog: an entry that may be restored, with its suggested target.
struct ArchiveRow {
    int entry = 0;  // index into the table
    int folder = 0; // the folder it was made from
    CString name;   // display name
    int target = -1;
};

// The rows of the entries this flat may restore. An archive of another user id offers only its
// wall newspaper: foreign becomes 1 when something else was dropped and the wall newspaper is
// there (message 1187), 2 when nothing is left (message 1222), else 0.
std::vector<ArchiveRow> ArchiveRows(const ArchiveInfo& info, const ArchiveFlat& flat, int& foreign);

// The display text of folder n of the flat (Kuka, Faliújság, Levélszekrény, or the drawer name).
CString ArchiveFolderName(const ArchiveFlat& flat, int folder);

// FALSE for a choice that would put the wall newspaper's bytes into a folder of the flat's key
// or the other way round: the result could not be read.
inline BOOL ArchiveTargetFits(int folder, int target) {
    return (folder == 1) == (target == 1);
}

struct ArchiveRestorePlan {
    std::vector<int> targets;   // per table entry: the target folder, or -1 to skip it
    int mode = 1;               // 0 overwrite, 1 extend
    BOOL overwriteWall = FALSE; // the user agreed to replace the shared wall newspaper
};

// Restores the planned entries. Every entry is first written beside its target and put in
// place only when the whole archive has been read without damage, so a damaged or truncated
// archive changes no folder file. A target that cannot be written gives message 1193 or 1189 and
// the others go on. Answers an ArchiveError: kArchiveDamaged, kArchiveReadError or
// kArchiveInflateError/Start when the archive is damaged (message 1190), else 0.
int RestoreArchive(CFile& file, const ArchiveInfo& info, const ArchiveFlat& flat,
                   const ArchiveRestorePlan& plan, const ArchiveNotify& notify);
