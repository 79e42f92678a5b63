#pragma once
// The POP3 client together with the MIME parser that turns every downloaded or imported mail into
// a mail record. The parser methods live in mailsec/MimeParser.cpp, the POP3 methods with the
// session.
#include "platform/base/Collections.h"
#include "platform/base/CString.h"
#include "platform/base/PageMemory.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

class MailRecord;
class AttachmentRecord;
class CHuxDoc;

// The lines of one mail, in order. Each line keeps its own line end (CR LF, LF, or CR in a
// mail that uses CR alone), so that a part sent as binary keeps its bytes exactly; the views
// handed out leave it off. The text lives in blocks of about 1 MB, and a parse frees the blocks
// behind it as it goes, so that a big mail is not held twice.
class CMailLines {
public:
    // Takes the line and frees it.
    void AddTail(CString* line) {
        Add(line->view());
        delete line;
    }
    // A line as it came off the wire, which ends lines in CR LF.
    void Add(std::string_view line) {
        Add(line, m_crOnly ? std::string_view("\r") : std::string_view("\r\n"));
    }
    void Add(std::string_view line, std::string_view end) {
        size_t n = line.size() + end.size();
        char* p = Room(n);
        memcpy(p, line.data(), line.size());
        memcpy(p + line.size(), end.data(), end.size());
        Block& b = m_blocks.back();
        b.size += n;
        m_ends.push_back((uint32_t)b.size);
    }
    // A text whose lines end in LF or CR LF, or in CR alone when it holds no LF at all.
    void AddText(const char* text, size_t length);
    // The same without a copy: the lines are the text's own, which must stay where it is,
    // unchanged, until the lines are removed.
    void AddTextInPlace(const char* text, size_t length);
    // Room for a text of about this size to come, in lines of about this number.
    void Reserve(size_t bytes, size_t lines) {
        m_reserve = bytes;
        m_reserveExact = false;
        m_ends.reserve(m_ends.size() + lines);
    }
    int GetCount() const { return (int)m_ends.size(); }
    BOOL IsEmpty() const { return m_ends.empty(); }
    // The line without its line end.
    std::string_view operator[](int i) const {
        std::string_view r = Raw(i);
        if (m_crOnly) {
            if (!r.empty() && r.back() == '\r')
                r.remove_suffix(1);
        } else if (!r.empty() && r.back() == '\n') {
            r.remove_suffix(1);
            if (!r.empty() && r.back() == '\r')
                r.remove_suffix(1);
        }
        return r;
    }
    // The line with its line end.
    std::string_view Raw(int i) const {
        const Block& b = m_blocks[BlockOf(i)];
        uint32_t begin = i == b.firstLine ? 0 : m_ends[(size_t)i - 1];
        return std::string_view(b.data + begin, m_ends[(size_t)i] - begin);
    }
    // The lines from first on that lie in first's block, up to end and as far as the first line
    // that reaches most bytes, as one text with their line ends; stop is the line after them.
    std::string_view Run(int first, int end, int& stop, size_t most = SIZE_MAX) const {
        size_t k = BlockOf(first);
        stop = k + 1 < m_blocks.size() ? std::min(end, m_blocks[k + 1].firstLine) : end;
        uint32_t begin = first == m_blocks[k].firstLine ? 0 : m_ends[(size_t)first - 1];
        if (most < m_ends[(size_t)stop - 1] - begin) {
            auto reach = std::lower_bound(m_ends.begin() + first, m_ends.begin() + stop, begin + most);
            stop = std::min(stop, (int)(reach - m_ends.begin()) + 1);
        }
        return std::string_view(m_blocks[k].data + begin, m_ends[(size_t)stop - 1] - begin);
    }
    // The first line from first on, before end, that begins with c; end when there is none.
    int NextLineStarting(char c, int first, int end) const {
        for (int i = first; i < end;) {
            size_t k = BlockOf(i);
            const Block& b = m_blocks[k];
            int stop = k + 1 < m_blocks.size() ? std::min(end, m_blocks[k + 1].firstLine) : end;
            // Each c in the lines' text, kept when a line begins there: long runs of lines
            // without it (base64) go by at memchr's pace.
            const uint32_t* ends = m_ends.data();
            uint32_t at = i == b.firstLine ? 0 : ends[i - 1];
            const uint32_t last = ends[stop - 1];
            while (at < last) {
                const char* hit = (const char*)memchr(b.data + at, c, last - at);
                if (!hit)
                    break;
                uint32_t pos = (uint32_t)(hit - b.data);
                // The line that holds pos: the first whose end lies beyond it.
                int line = (int)(std::upper_bound(ends + i, ends + stop, pos) - ends);
                uint32_t begin = line == b.firstLine ? 0 : ends[line - 1];
                if (begin == pos)
                    return line;
                i = line;
                at = pos + 1;
            }
            i = stop;
        }
        return end;
    }
    // The bytes of the lines from first up to end, with their line ends.
    size_t Bytes(int first, int end) const {
        size_t n = 0;
        for (int i = first; i < end;) {
            size_t k = BlockOf(i);
            int stop = k + 1 < m_blocks.size() ? std::min(end, m_blocks[k + 1].firstLine) : end;
            uint32_t begin = i == m_blocks[k].firstLine ? 0 : m_ends[(size_t)i - 1];
            n += m_ends[(size_t)stop - 1] - begin;
            i = stop;
        }
        return n;
    }
    // Frees the text of every block whose lines all lie before end, and of a big block the whole
    // pages before end's line, in steps; those lines are gone.
    void Release(int end) {
        for (size_t k = m_released; k < m_blocks.size(); ++k) {
            int next = k + 1 < m_blocks.size() ? m_blocks[k + 1].firstLine : GetCount();
            if (next > end || k + 1 == m_blocks.size()) {
                Block& b = m_blocks[k];
                if (b.paged && end > b.firstLine && end <= GetCount()) {
                    size_t at = m_ends[(size_t)end - 1] & ~(kPage - 1);
                    if (at >= b.released + b.step || (next <= end && at > b.released))
                        b.GiveBack(at);
                }
                break;
            }
            m_blocks[k].Reset();
            m_released = k + 1;
        }
    }
    void RemoveAll() {
        m_blocks.clear();
        m_ends.clear();
        m_crOnly = false;
        m_cursor = 0;
        m_released = 0;
        m_reserve = 0;
        m_reserveExact = false;
        m_held = 0;
    }

private:
    // A big text comes in one block of whole pages, which goes back to the system in steps as a
    // parse passes it, so that a big mail is never held beside what the parse makes of it; a
    // small one's block is the allocator's, which hands it to the next mail. Lines added one by
    // one without a reservation go in blocks that double up to the usual size, whole pages once
    // the mail is big.
    struct Block {
        Block() = default;
        Block(Block&& o) noexcept
            : data(o.data), size(o.size), cap(o.cap), released(o.released), step(o.step),
              firstLine(o.firstLine), paged(o.paged), borrowed(o.borrowed) {
            o.data = nullptr;
        }
        Block& operator=(Block&&) = delete;
        ~Block() { Reset(); }
        void Allocate(size_t n, bool page, bool populate) {
            paged = page;
            cap = paged ? (n + kPage - 1) & ~(kPage - 1) : n;
            data = paged ? (char*)pagememory::Allocate(cap, populate) : new char[cap];
            if (!data)
                throw std::bad_alloc();
            // An eighth of the block at a time, in whole pages, and at most the usual block size.
            step = std::clamp((cap / 8) & ~(kPage - 1), kPage, kBlock);
        }
        // The pages before at go back; the text there is gone.
        void GiveBack(size_t at) {
            pagememory::Free(data + released, at - released);
            released = at;
        }
        void Reset() {
            if (borrowed) {
                // The caller's text.
            } else if (paged) {
                if (data)
                    pagememory::Free(data + released, cap - released);
            } else {
                delete[] data;
            }
            data = nullptr;
        }
        char* data = nullptr;
        size_t size = 0, cap = 0;
        size_t released = 0, step = 0; // paged: the bytes given back, and how many go at once
        int firstLine = 0;
        bool paged = false;
        bool borrowed = false; // a text lent by the caller
    };
    static constexpr size_t kPage = 4096;
    // A text reserved at this size or more goes in pages.
    static constexpr size_t kPagedFrom = 16 << 10;
    static constexpr size_t kPagedAfter = 512 << 10;
    static constexpr size_t kBlock = 1 << 20;
    // A reservation beyond this gets more blocks as the text comes.
    static constexpr size_t kLargestBlock = 64 << 20;
    char* Room(size_t n) {
        if (m_blocks.empty() || m_blocks.back().cap - m_blocks.back().size < n) {
            Block b;
            // A reserved text gets one block of its size, written whole when the size is exact
            // (not an announced one, which may be wrong); a line longer than the room left gets
            // a block of its own.
            size_t cap;
            bool paged, populate = true;
            if (m_reserve) {
                cap = std::max(n, std::min(m_reserve, kLargestBlock));
                paged = cap >= kPagedFrom || m_held >= kPagedAfter;
                populate = m_reserveExact;
                m_reserve -= std::min(m_reserve, cap);
            } else {
                cap =
                    std::min(kBlock, std::max(m_blocks.empty() ? 0 : m_blocks.back().cap * 2, (size_t)4096));
                paged = m_held >= kPagedAfter;
                if (!paged)
                    cap = std::min(cap, kPagedAfter - m_held);
                cap = std::max(n, cap);
            }
            b.Allocate(cap, paged, populate);
            m_held += b.cap;
            b.firstLine = GetCount();
            m_blocks.push_back(std::move(b));
        }
        return m_blocks.back().data + m_blocks.back().size;
    }
    // The line end of a text, and whether the list ends its lines in CR alone.
    char Separator(const char* text, size_t length);
    size_t BlockOf(int i) const {
        size_t k = m_cursor;
        if (k >= m_blocks.size() || i < m_blocks[k].firstLine ||
            (k + 1 < m_blocks.size() && i >= m_blocks[k + 1].firstLine)) {
            size_t lo = 0, hi = m_blocks.size();
            while (hi - lo > 1) {
                size_t mid = (lo + hi) / 2;
                if (m_blocks[mid].firstLine <= i)
                    lo = mid;
                else
                    hi = mid;
            }
            k = m_cursor = lo;
        }
        return k;
    }
    std::vector<Block> m_blocks;
    std::vector<uint32_t> m_ends; // within the line's block, after its line end
    bool m_crOnly = false;
    mutable size_t m_cursor = 0;
    size_t m_released = 0;
    size_t m_reserve = 0;
    bool m_reserveExact = false; // the reservation is a text's own length
    size_t m_held = 0;           // the capacity of every block taken for this mail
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
    // Parses a text where it lies, without copying it: the lines already in the list and then
    // the text's, as ParseMail does. The text only needs to last for the call.
    MailRecord* ParseText(const char* text, size_t length, BOOL wholeMail, MailRecord* into);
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
    // The current entity's type and subtype in small letters, the charset of a text type, the
    // boundary of a multipart part (nested parts are taken apart too), and whether its text is
    // one of the alternatives that a plain text stands for (it then counts as an attachment).
    CString m_partType;
    CString m_partCharset;
    CString m_partBoundary;
    BOOL m_partDemoted = FALSE;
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
    size_t DecodeBody(int first, int end, ByteSink& out, BOOL& sawNul);
    void ParseMultipart(int first, int end, const CString& boundary, BOOL alternative, BOOL demote,
                        int depth);
    void ConvertText(ByteSink& data);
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
