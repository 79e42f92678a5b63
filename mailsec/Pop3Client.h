#pragma once
// The POP3 client together with the MIME parser that turns every downloaded or imported mail into
// a mail record. The parser methods live in mailsec/MimeParser.cpp, the POP3 methods with the
// session.
#include "platform/base/Collections.h"
#include "platform/base/CString.h"

class MailRecord;
class AttachmentRecord;
class CHuxDoc;

class CPop3Client {
public:
    CPop3Client();
    ~CPop3Client();
    CPop3Client(const CPop3Client&) = delete;
    CPop3Client& operator=(const CPop3Client&) = delete;

    // Parses the lines of the line list, which it consumes: a whole mail into a new record, or
    // one MIME entity into the given record (whose header fields stay).
    MailRecord* ParseMail(BOOL wholeMail, MailRecord* into);
    // Appends the lines of a text to the line list; LF or CR LF end a line.
    void AddText(const char* text, size_t length);
    void AddLine(const char* line, size_t length) { m_lines.AddTail(new CString(line, (int)length)); }

    // One unfolded header line; 0 when it ends the header.
    int ParseHeader(const CString& line);
    // RFC 2047 words decoded into the program's code page.
    CString DecodeHeaderWords(const CString& text);
    // One line with the given transfer encoding (0 none, 1 base64, 2 quoted-printable) into the
    // decode buffer, which stays valid until the next call.
    void DecodeLine(const CString& line, int encoding, BYTE*& out, int& outLength, BOOL underscoreIsBlank);
    AttachmentRecord* BuildPart(POSITION first, POSITION end);
    void ResetPart(BOOL mailLevel);

    // In declaration order; the POP3 fields are the session's.
    int m_firstRequested = 0;
    int m_lastRequested = 0;
    int m_deleReplies = 0;
    CListT<MailRecord*> m_pendingMails;
    DWORD m_mailboxStartTime = 0;
    int m_bytesRequested = 0;
    int m_currentMessageBytes = 0;
    int* m_messageSizes = nullptr;
    int m_sizesCapacity = 0;
    DWORD m_lastCommandTime = 0;
    BYTE m_entityMode = 0;
    int m_pop3State = 0;
    int m_redispatch = 0;
    CString m_host;
    int m_port = 0;
    CListT<CString*> m_lines;
    int m_mode = 0;
    int m_partEncoding = 0;
    int m_partKind = 0;
    UINT m_partFlags = 0;
    CString m_ccText;
    CString m_boundary;
    CString m_partName;
    CString m_partDescription;
    int m_multipart = 0;
    int m_inMailHeader = 0;
    MailRecord* m_mail = nullptr;
    BYTE* m_decodeBuffer = nullptr;
    int m_decodeBufferSize = 0;
    // Beyond the fields above: the file name of a Content-Disposition header, which names a part
    // before the type's name does, and whether the entity declared a Content-Type at all.
    CString m_partFileName;
    BOOL m_partTyped = FALSE;
    int m_deletedByRule = 0;
    int* m_skipFlags = nullptr;
    int m_headerCheckIndex = 0;
    int m_messageCount = 0;
    int m_nextMessage = 0;
    int m_currentFlat = 0;
    int m_flatsToFetch = 0;
    int m_flatsDone = 0;
    int m_accountOrdinal = 0;
    int m_activeAccounts = 0;
    int m_accountIndex = 0;
    int m_listedBytes = 0;
    int m_receivedBytes = 0;
    int m_bytesSinceProgress = 0;
    int m_externalPass = 0;
    int m_externalAccounts = 0;
    int m_ownLinesSincePing = 0;
    CHuxDoc* m_pDoc = nullptr;

private:
    struct Base64State {
        unsigned quad = 0;
        int count = 0;
        int pads = 0;
    };
    class ByteSink;
    void ParseEntityHeader(POSITION& pos, POSITION end, BOOL remember, CString* contentLines);
    void DecodeBody(POSITION first, POSITION end, ByteSink& out, BOOL& sawNul, BOOL text);
    void AddPart(AttachmentRecord* part);
    void FreeLines();
};

// A decoded header value made fit for line-structured output: CR, LF and the other control
// characters become blanks.
CString SanitizeHeaderValue(const CString& value);
// An attachment name reduced to a safe base name for the file system: no directories, no
// control characters, no "." or ".." and no leading dot; empty stays empty.
CString SafeAttachmentFileName(const CString& name);
