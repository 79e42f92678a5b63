#pragma once
// Standard mail files: folders written out as one text file of mails, each after a "From "
// separator line, and such a file read into a folder.
#include <functional>
#include <string_view>
#include <vector>

#include "core/FolderArchive.h"
#include "core/MailText.h"
#include "platform/base/CFile.h"

class CPop3Client;
class MailRecord;
class UserSlot;

// Lines of a file as ReadFileLine gives them (LF ends a line, CR bytes are dropped), read
// through a buffer of its own so that a large file costs few system calls.
class CMailFileReader {
public:
    explicit CMailFileReader(CFile& file) : m_file(file) {}
    // TRUE when the line ended at LF; FALSE at the end of the file, with the text that had no LF.
    BOOL ReadLine(CString& text);

private:
    CFile& m_file;
    char m_buf[64 * 1024];
    UINT m_pos = 0, m_len = 0;
};

// A line of at least five bytes that begins with "From ".
inline BOOL IsMailFileSeparator(std::string_view line) {
    return line.size() >= 5 && line.compare(0, 5, "From ") == 0;
}

// Splits the file into mails and hands each one, parsed, to the sink, which takes it. A body
// line that was quoted on the way out (">From ", ">>From " ...) loses one '>', and the empty
// line that stands before a separator belongs to the separator. Lines before the first
// separator form a mail of their own. Stops when the sink answers FALSE; answers the number of
// mails handed over.
int SplitMailFile(CFile& file, CPop3Client& parser, const std::function<BOOL(MailRecord*)>& sink);

// Results of the two commands.
enum MailFileError : int { kMailFileOk = 0, kMailFileOpen = 1, kMailFileWrite = 3 };

// Writes the chosen folders (ascending) into the file through a temporary file beside it that
// takes its name only when complete: a letter sent in the current transfer (kind 5) is passed
// over, secure mails are opened first (with the flat's security profile, when it has one).
// count is the number of mails written.
int ExportMailFile(const char* path, const ArchiveFlat& flat, UserSlot* slot, const std::vector<int>& folders,
                   const MailFileWriter& writer, int& count);

// Reads the file into the folder: the mails go to the folder file in batches; the first batch
// that cannot be written ends the import (the folder store has told the user once), and only
// the mails in the file are counted. slot, when given, gets the folder's new counts.
int ImportMailFile(const char* path, const ArchiveFlat& flat, UserSlot* slot, int folder, int& count);
