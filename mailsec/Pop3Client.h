#pragma once
// The POP3 client together with the MIME parser that turns every downloaded or imported mail into
// a mail record. The parser methods live in mailsec/MimeParser.cpp, the POP3 methods with the
// session.
#include "platform/base/Collections.h"
#include "platform/base/CString.h"

#include <cstdint>
#include <string_view>
#include <vector>

class MailRecord;
class AttachmentRecord;
class CHuxDoc;

// The lines of one mail, in order, each without its line end. Lines are kept in one block, so
// that a mail of many short lines costs little more than its own size.
class CMailLines {
public:
    // Takes the line and frees it.
    void AddTail(CString* line) {
        Add(line->view());
        delete line;
    }
    void Add(std::string_view line) {
        m_text.insert(m_text.end(), line.begin(), line.end());
        m_ends.push_back((uint32_t)m_text.size());
    }
    void Reserve(size_t bytes, size_t lines) {
        m_text.reserve(m_text.size() + bytes);
        m_ends.reserve(m_ends.size() + lines);
    }
    int GetCount() const { return (int)m_ends.size(); }
    BOOL IsEmpty() const { return m_ends.empty(); }
    std::string_view operator[](int i) const {
        uint32_t begin = i ? m_ends[(size_t)i - 1] : 0;
        return std::string_view(m_text.data() + begin, m_ends[(size_t)i] - begin);
    }
    // The bytes of the lines from first up to end, without their line ends.
    size_t Bytes(int first, int end) const {
        if (first >= end)
            return 0;
        return m_ends[(size_t)end - 1] - (first ? m_ends[(size_t)first - 1] : 0);
    }
    void RemoveAll() {
        m_text.clear();
        m_ends.clear();
    }

private:
    std::vector<char> m_text;
    std::vector<uint32_t> m_ends;
};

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
    void AddLine(const char* line, size_t length) { m_lines.Add(std::string_view(line, length)); }

    // One unfolded header line; 0 when it ends the header.
    int ParseHeader(const CString& line);
    // RFC 2047 words decoded into the program's code page.
    CString DecodeHeaderWords(const CString& text);
    // One line with the given transfer encoding (0 none, 1 base64, 2 quoted-printable) into the
    // decode buffer, which stays valid until the next call.
    void DecodeLine(const CString& line, int encoding, BYTE*& out, int& outLength, BOOL underscoreIsBlank);
    // The part made of the lines from first up to, not including, end.
    AttachmentRecord* BuildPart(int first, int end);
    void ResetPart(BOOL mailLevel);

    // The POP3 half (session/Pop3Session.cpp).
    void CountMailboxes();
    void Reset();
    void Start();
    void NextAccount(BOOL first);
    void FinishMailbox();
    int Connect(const CString& host);
    int ConnectAddress(DWORD address, BOOL lookupFailed);
    int OnReply(const CString& line, int kind, int code, int session);
    void SendCommand(const CString& text);
    void SetBuffering(BOOL on);
    void GetNextLetter();
    void DelNextLetter();
    int GetProgressHint() const;
    // The own connection's end, whichever way; a late one of an older connection is ignored.
    void OnConnectionClosed(class CPop3Connection* connection);
    // The own connection given up: the server fell silent or sent a line without end (the
    // mailbox is reported and the pass goes on), or the user stopped the transfer (it ends).
    enum class ConnectionLoss { silent, lineWithoutEnd, stopped };
    void OnConnectionLost(class CPop3Connection* connection, ConnectionLoss cause);
    // The end of the external pass: the transfer is over.
    void EndExternalPass();

    // In declaration order; the POP3 fields are the session's.
    int m_firstRequested = 0;
    int m_lastRequested = 0;
    int m_deleReplies = 0;
    CListT<MailRecord*> m_pendingMails;
    DWORD m_mailboxStartTime = 0;
    // Sizes and byte sums are 64-bit: a mailbox may hold more than 2 GiB.
    LONGLONG m_bytesRequested = 0;
    LONGLONG m_currentMessageBytes = 0;
    LONGLONG* m_messageSizes = nullptr;
    int m_sizesCapacity = 0;
    DWORD m_lastCommandTime = 0;
    BYTE m_entityMode = 0;
    int m_pop3State = 0;
    int m_redispatch = 0;
    CString m_host;
    int m_port = 0;
    CMailLines m_lines;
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
    LONGLONG m_listedBytes = 0;
    LONGLONG m_receivedBytes = 0;
    LONGLONG m_bytesSinceProgress = 0;
    int m_externalPass = 0;
    int m_externalAccounts = 0;
    int m_ownLinesSincePing = 0;
    CHuxDoc* m_pDoc = nullptr;
    // The own connection of the external pass, and the message numbers of the current batch
    // whose mails are safely stored or dropped by a rule: only those are deleted at the server.
    class CPop3Connection* m_connection = nullptr;
    CListT<int> m_pendingNumbers;
    CDWordArray m_deletable;
    int m_lookupRequest = 0;

private:
    class ByteSink;
    int ParseEntityHeader(int first, int end, BOOL remember, CString* contentLines);
    BOOL DecodeBody(int first, int end, ByteSink& out, BOOL& sawNul);
    void FillPart(AttachmentRecord* part, ByteSink& data);
    void AddPart(AttachmentRecord* part);
    void FreeLines();
};

// A decoded header value made fit for line-structured output: CR, LF and the other control
// characters become blanks.
CString SanitizeHeaderValue(const CString& value);
// An attachment name reduced to a safe base name for the file system: no directories, no
// control characters, no "." or ".." and no leading dot; empty stays empty.
CString SafeAttachmentFileName(const CString& name);
