#pragma once
// The text of outgoing mail: re-wrapping and quoting, quoted-printable, the line file through
// which text files are written, new letters, replies and forwards, and one mail as an entry of
// a standard mail file.
#include <functional>

#include "core/AddressList.h"
#include "core/MailRecord.h"
#include "platform/base/CFile.h"

// A text file whose every line is followed by the line end (CR LF for every user).
class CLineFile : public CFile {
public:
    explicit CLineFile(const char* lineEnd = "\r\n", int length = 2) : m_lineEnd(lineEnd, length) {}

    BOOL Open(const char* name, UINT flags, CFileException* error = nullptr) override;
    // Writes the text's bytes and the line end; a failure throws CFileException.
    void WriteLine(const CString& text);
    // For mail-file entries: a line that begins with "From " after any number of '>' gets one
    // '>' more, so that readers neither split the mail there nor lose a quoted line.
    void SetQuoteFromLines(BOOL on) { m_quoteFromLines = on; }
    // A write failed since the file was opened.
    BOOL HasFailed() const { return m_failed; }

private:
    CString m_lineEnd;
    BOOL m_quoteFromLines = FALSE;
    BOOL m_failed = FALSE;
};

// Reads one line: LF ends it, CR bytes are dropped. TRUE when the line ended at an LF, FALSE at
// the end of the file (the text then holds a last line without LF, or nothing).
BOOL ReadFileLine(CFile& file, CString& text);

// Breaks lines longer than width at their last blank, puts the prefix before every line, and
// with stopAtSignature leaves out a signature block ("-- ") near the end.
CString RewrapText(const CString& text, int width, const char* prefix, BOOL stopAtSignature);
CString EncodeQuotedPrintable(const CString& text);

// What a new letter takes from the flat that writes it.
struct LetterAuthor {
    CString userName;
    CString address;
    WORD copyDrawer = 0;
    BOOL useSignature = FALSE;
    CString signature;
};

// Fill a new record (made by the caller, who places it in the outbox) as a letter being
// written, and set where the writing screen starts in it. The source mail's body is loaded.
void MakeNewMail(MailRecord& letter, const LetterAuthor& author);
void MakeReply(MailRecord& reply, MailRecord& mail, const LetterAuthor& author, const char* to,
               const char* cc);
void MakeForward(MailRecord& forward, const MailRecord& mail, const LetterAuthor& author, BOOL quote,
                 BOOL withParts);

// Writes the header block and the body and part lines of a mail through the line file, as the
// mail sender does in file mode, from the parsed From (senders) and To, Cc and Bcc (recipients
// of kinds 0, 1 and 2); FALSE when the file broke on the way.
using MailFileWriter = std::function<BOOL(MailRecord& mail, CLineFile& file, CRecipientList& senders,
                                          CRecipientList& recipients)>;

// Writes one mail as an entry of a standard mail file: 0, or 3 when writing failed.
int ExportMail(MailRecord& mail, CLineFile& file, BOOL first, const MailFileWriter& writer);
