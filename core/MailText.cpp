/*
 * Makes the text side of outgoing letters and of exported mails. A new letter, reply or forward
 * gets the shared fields first; replies and forwards then build a body from an attribution line
 * and the source text, which re-wrapping breaks and quotes. The signature marker written under a
 * letter is the same line that re-wrapping looks for when a reply leaves out the old signature.
 * Export parses a mail's address fields, writes the separator line and hands the rest to a
 * callback, with the line file quoting lines that look like separators. Encoding as
 * quoted-printable and reading lines stand by themselves.
 */
#include "core/MailText.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr UINT kReplyHead = 57863;
constexpr UINT kForwardHead = 57881;
constexpr int kQuoteWidth = 76;
// Quoting adds two bytes to each line and extra line breaks, so the source is cut at 49000 before
// it; a reply is cut once more at 50000 afterwards.
constexpr int kQuoteInput = 49000;
constexpr int kReplyLimit = 50000;
constexpr int kForwardLimit = 50000;
constexpr int kForwardCut = 49999;

bool IsBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The string's "%1!s!" and "%2!s!" inserts; the values are never read as a format.
CString FormatInserts(UINT id, const CString& first, const CString& second) {
    CString format;
    format.LoadString(id);
    const std::string& f = format.str();
    std::string out;
    for (size_t i = 0; i < f.size(); ++i) {
        // An insert is five bytes long, so i + 4 must still lie inside the string; adding 4 here
        // and 1 in the loop steps over it. Inserted text goes straight to the output and is not
        // searched, so a '%2!s!' inside a sender's name stays as it is.
        if (f[i] == '%' && i + 4 < f.size() && (f[i + 1] == '1' || f[i + 1] == '2') &&
            f.compare(i + 2, 3, "!s!") == 0) {
            out += (f[i + 1] == '1' ? first : second).str();
            i += 4;
        } else {
            out += f[i];
        }
    }
    return CString(std::move(out));
}

CString SignatureBlock(const LetterAuthor& author) {
    return "-- \r\n" + author.signature;
}

// Steps shared by every letter the user starts.
void StartLetter(MailRecord& letter, const LetterAuthor& author) {
    // 0x42 is kNoSign plus kind 1, kMailUnfinished, shifted left by one. The bits are added, not
    // replaced, so the record should come with its kind bits still 0.
    letter.m_flags |= 0x42;
    letter.m_state |= MailState::kBodyLoaded;
    letter.m_displayAddress = &letter.m_to;
    letter.m_from = FormatNameAddress(author.userName, author.address);
    letter.m_copyDrawer = author.copyDrawer;
}

// Received header values reach the letter's fields and its first lines without their line
// breaks, so that no header value can smuggle in recipients or lines of its own.
CString Attribution(UINT id, const MailRecord& mail) {
    return FormatInserts(id, OneLine(mail.m_from), mail.m_date.Format());
}

BOOL StartsWith(const std::string& s, size_t at, const char* prefix) {
    // at may equal the length but not pass it, or compare throws; the loop in MakeReply keeps to
    // that.
    return s.compare(at, strlen(prefix), prefix) == 0;
}

} // namespace

// --- CLineFile

BOOL CLineFile::Open(const char* name, UINT flags, CFileException* error) {
    m_failed = FALSE;
    return CFile::Open(name, flags, error);
}

void CLineFile::WriteLine(const CString& text) {
    std::string line = text.str();
    if (m_quoteFromLines) {
        // 'From me' becomes '>From me' and '>From me' becomes '>>From me', so taking one '>' off
        // such a line gives back the text as it was.
        size_t i = line.find_first_not_of('>');
        if (i != std::string::npos && line.compare(i, 5, "From ") == 0)
            line.insert(0, 1, '>');
    }
    line += m_lineEnd.str();
    try {
        Write(line.data(), (UINT)line.size());
    } catch (const CFileException&) {
        // The mark outlives the exception: ExportMail still reports the failure if its writer
        // caught it and returned TRUE.
        m_failed = TRUE;
        throw;
    }
}

BOOL ReadFileLine(CFile& file, CString& text) {
    text.Empty();
    std::string& out = text.str();
    char buf[4096];
    for (;;) {
        UINT n = file.Read(buf, sizeof buf);
        if (n == 0)
            return FALSE;
        const char* lf = (const char*)memchr(buf, '\n', n);
        UINT used = lf ? (UINT)(lf - buf) : n;
        for (UINT i = 0; i < used; ++i)
            if (buf[i] != '\r')
                out += buf[i];
        if (lf) {
            // Whatever was read past the line goes back for the next call.
            UINT after = used + 1;
            // With 100 bytes read and the LF at index 29, after is 30 and the position goes back
            // by 70, to the byte behind the LF. The file must therefore allow seeking.
            if (after < n)
                file.Seek(-(LONGLONG)(n - after), CFile::current);
            return TRUE;
        }
    }
}

// --- Re-wrapping

CString RewrapText(const CString& text, int width, const char* prefix, BOOL stopAtSignature) {
    const std::string& t = text.str();
    const std::string pre = prefix ? prefix : "";
    struct Line {
        size_t start, end; // end before the LF
        bool hasLf;
    };
    std::vector<Line> lines;
    for (size_t start = 0;;) {
        size_t lf = t.find('\n', start);
        if (lf == std::string::npos) {
            lines.push_back({start, t.size(), false});
            break;
        }
        lines.push_back({start, lf, true});
        start = lf + 1;
    }
    auto isEmpty = [&](const Line& l) {
        return l.end == l.start || (l.end == l.start + 1 && t[l.start] == '\r');
    };
    int lastFull = 0; // 1-based
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].hasLf && !isEmpty(lines[i]))
            lastFull = (int)i + 1;

    std::string out;
    size_t keep = 0; // the output up to the end of its last non-empty line
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& l = lines[i];
        std::string_view c(t.data() + l.start, l.end - l.start);
        if (stopAtSignature && (int)i >= lastFull - 5 && c.size() <= 4 && c.substr(0, 3) == "-- ")
            break;
        bool nonEmpty = !isEmpty(l);
        // A last line without LF is quoted like the others when it holds text.
        if (!pre.empty() && (l.hasLf || nonEmpty))
            out += pre;
        size_t m = c.size();
        if (m > 0 && c[m - 1] == '\r')
            --m;
        if ((int)m <= width) {
            out += c;
            if (l.hasLf)
                out += '\n';
        } else {
            // With width 10, 'hello big world' reaches the limit at j = 10; the last blank is at
            // 9, so 'hello big' goes out and the next piece starts at 10. A piece without a blank
            // is cut at exactly width bytes. The prefix is not counted in the width.
            size_t pieceStart = 0;
            long lastBlank = -1;
            bool done = false;
            for (size_t j = 0; j < m; ++j) {
                if (IsBlank(c[j]))
                    lastBlank = (long)j;
                if ((int)(j - pieceStart) < width)
                    continue;
                size_t cut = lastBlank > (long)pieceStart ? (size_t)lastBlank : j;
                size_t next = cut;
                while (next < m && IsBlank(c[next]))
                    ++next;
                out += c.substr(pieceStart, cut - pieceStart);
                out += "\r\n";
                // Only blanks were left: they are dropped, and no line holding just a prefix
                // follows.
                if (next >= m) {
                    done = true;
                    break;
                }
                out += pre;
                pieceStart = next;
                lastBlank = -1;
                if (next > j)
                    j = next - 1;
            }
            if (!done) {
                out += c.substr(pieceStart, m - pieceStart);
                out += "\r\n";
            }
        }
        if (nonEmpty)
            keep = out.size();
    }
    // Drops the empty lines at the end together with their prefixes; text with no filled line
    // gives an empty string.
    out.resize(keep);
    return CString(std::move(out));
}

// --- Quoted-printable

CString EncodeQuotedPrintable(const CString& text) {
    static const char hex[] = "0123456789ABCDEF";
    const std::string& t = text.str();
    const size_t n = t.size();
    auto isTabOrBlank = [](unsigned char b) { return b == ' ' || b == '\t'; };
    auto literal = [&](size_t q) {
        unsigned char b = (unsigned char)t[q];
        // 61 is left out because '=' starts an encoded byte.
        if ((b >= 33 && b <= 60) || (b >= 62 && b <= 126))
            return true;
        // A blank or tab right before a CR is encoded, since white space at the end of a line may
        // be lost on the way.
        return isTabOrBlank(b) && !(q + 1 < n && t[q + 1] == '\r');
    };
    std::string out;
    auto put = [&](size_t from, size_t to) {
        for (size_t q = from; q < to; ++q) {
            if (literal(q)) {
                out += t[q];
            } else {
                unsigned char b = (unsigned char)t[q];
                out += '=';
                out += hex[b >> 4];
                out += hex[b & 15];
            }
        }
    };
    size_t pos = 0;
    while (pos < n) {
        size_t q = pos, cut = pos;
        int count = 0;
        while (q < n && t[q] != '\r') {
            int w = literal(q) ? 1 : 3;
            // An encoded byte is never split and never carries the line past 76.
            if (count + w > 76)
                break;
            // A break behind the blank needs room for the '='. With count 74 the blank is column
            // 75 and '=' column 76; with count 75 the break goes before the blank.
            if (isTabOrBlank((unsigned char)t[q]))
                cut = count < 75 ? q + 1 : q;
            count += w;
            ++q;
        }
        if (q >= n || t[q] == '\r') {
            put(pos, q);
            if (q >= n) {
                // A soft break ends text that has no line end of its own, so decoding does not add
                // one.
                out += "=\r\n";
                break;
            }
            out += "\r\n";
            pos = q + 1;
            if (pos < n && t[pos] == '\n')
                ++pos;
            continue;
        }
        if (cut <= pos)
            cut = q;
        put(pos, cut);
        out += "=\r\n";
        pos = cut;
    }
    return CString(std::move(out));
}

// --- New letters, replies and forwards

void MakeNewMail(MailRecord& letter, const LetterAuthor& author) {
    StartLetter(letter, author);
    letter.m_flags = 0x42;
    letter.m_subject.Empty();
    letter.m_to.Empty();
    letter.m_cc.Empty();
    letter.m_bcc.Empty();
    letter.m_body = author.useSignature ? SignatureBlock(author) : CString();
    g_initialFocusField = 1;
    g_initialCaretPos = 0;
}

void MakeReply(MailRecord& reply, MailRecord& mail, const LetterAuthor& author, const char* to,
               const char* cc) {
    StartLetter(reply, author);
    const std::string& s = mail.m_subject.str();
    size_t i = 0;
    for (;;) {
        while (i < s.size() && s[i] == ' ')
            ++i;
        // '[list] Re: x' is answered as 'Re: x': tags go too, unlike in sorting. A '[' without ']'
        // ends the prefix.
        if (i < s.size() && s[i] == '[' && s.find(']', i) != std::string::npos) {
            i = s.find(']', i) + 1;
        } else if (StartsWith(s, i, "Re:") || StartsWith(s, i, "V\xE1:")) {
            i += 3;
        } else if (StartsWith(s, i, "Ant:")) {
            i += 4;
        } else {
            break;
        }
    }
    reply.m_subject = "Re: " + CString(s.substr(i));

    if (mail.GetKind() == kMailFiled) {
        // The user's own letter: its recipients as the user wrote them.
        reply.m_to = mail.m_to;
    } else {
        reply.m_to = OneLine(to                          ? to
                             : !mail.m_replyTo.IsEmpty() ? mail.m_replyTo.c_str()
                                                         : mail.m_from.c_str());
        if (cc)
            reply.m_cc = OneLine(cc);
    }

    // The added line end makes the last line count in the search for the signature; the empty line
    // it may leave is dropped by RewrapText.
    CString quoted = RewrapText(mail.m_body.Left(kQuoteInput) + "\r\n", kQuoteWidth, "> ", TRUE);
    reply.m_body = Attribution(kReplyHead, mail) + quoted.Left(kReplyLimit) + "\r\n";
    if (author.useSignature) {
        // Two back from the end is the empty line between the quoted text and the signature.
        g_initialCaretPos = reply.m_body.GetLength() - 2;
        g_initialFocusField = 0;
        reply.m_body += SignatureBlock(author);
    }
    // This is the address of the source record, not a copy, so it holds only while that record
    // exists.
    reply.m_repliedTo = &mail;
}

void MakeForward(MailRecord& forward, const MailRecord& mail, const LetterAuthor& author, BOOL quote,
                 BOOL withParts) {
    StartLetter(forward, author);
    forward.m_subject = mail.m_subject + " (fwd)";
    CString head;
    if (author.useSignature)
        head = "\r\n" + SignatureBlock(author) + "\r\n\r\n";
    head += Attribution(kForwardHead, mail);

    const bool hasParts = (mail.m_flags & MailFlags::kParts) && mail.m_parts;
    AttachmentRecord* textPart = nullptr;
    CString text;
    if (hasParts) {
        if (!mail.m_parts->IsEmpty()) {
            AttachmentRecord* first = mail.m_parts->GetHead();
            if ((first->m_partFlags & AttachmentRecord::kTextPart) && first->m_data) {
                // Remembered so that the part loop below does not add this text a second time.
                textPart = first;
                text = CString((const char*)first->m_data, (int)first->m_size);
            }
        }
    } else {
        text = mail.m_body;
    }
    if (text.GetLength() > kForwardLimit)
        text = text.Left(kForwardCut);
    // Unlike in a reply, the sender's signature stays in the forwarded text.
    if (quote)
        text = RewrapText(text.Left(kQuoteInput), kQuoteWidth, "> ", FALSE);
    forward.m_body = head + text;

    if (withParts && hasParts) {
        forward.m_flags |= MailFlags::kParts;
        forward.DeleteParts();
        forward.m_parts = new CAttachmentList;
        auto* body = new AttachmentRecord;
        body->m_partFlags = AttachmentRecord::kTextPart;
        body->SetData(forward.m_body.c_str(), (DWORD)forward.m_body.GetLength());
        forward.m_parts->AddTail(body);
        // The text now stands in the first part, so the body field is emptied.
        forward.m_body.Empty();
        for (POSITION pos = mail.m_parts->GetHeadPosition(); pos;) {
            AttachmentRecord* part = mail.m_parts->GetNext(pos);
            if (part != textPart)
                forward.m_parts->AddTail(new AttachmentRecord(*part));
        }
    }
}

// --- Mail files

int ExportMail(MailRecord& mail, CLineFile& file, BOOL first, const MailFileWriter& writer) {
    CRecipientList senders, recipients;
    CString fields[4] = {mail.m_from, mail.m_to, mail.m_cc, mail.m_bcc};
    ParseAddressList(fields[0], TRUE, &senders, FALSE, nullptr, kindTo, nullptr);
    for (UINT kind = kindTo; kind <= kindBcc; ++kind)
        ParseAddressList(fields[kind + 1], TRUE, &recipients, FALSE, nullptr, kind, nullptr);
    // The usual separator "From address date": other readers take the word after "From " as
    // the envelope sender, so a display name with blanks would mislead them.
    CString shown('-');
    if (!senders.IsEmpty() && !senders.GetHead()->m_address.IsEmpty())
        shown = senders.GetHead()->m_address;
    try {
        if (!first)
            file.WriteLine(CString());
        file.WriteLine("From " + shown + " " + mail.m_date.FormatFromLine());
    } catch (const CFileException&) {
        DeleteRecipients(senders);
        DeleteRecipients(recipients);
        return 3;
    }
    // Switched on only after the separator is out, because that line itself begins with 'From '
    // and must stay unquoted.
    file.SetQuoteFromLines(TRUE);
    BOOL ok = FALSE;
    try {
        ok = writer && writer(mail, file, senders, recipients);
    } catch (const CFileException&) {
        ok = FALSE;
    }
    file.SetQuoteFromLines(FALSE);
    DeleteRecipients(senders);
    DeleteRecipients(recipients);
    return ok && !file.HasFailed() ? 0 : 3;
}
