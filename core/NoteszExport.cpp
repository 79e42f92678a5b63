/*
 * Writes an address book out as LDIF, HTML, CSV or plain text and reads LDIF and CSV back. The
 * book keeps its text in the code page, so LDIF values pass through UTF-8 on the way out, and both
 * readers bring UTF-8 back to the code page. Reading only fills a list of candidates, each holding
 * an entry and, from LDIF, a certificate kept apart from it. AttachImportedCertificates then
 * decides which certificates their entries receive, and AddChosenEntries moves the picked entries
 * into the book and empties the list, so they have to run in that order.
 */
#include "core/NoteszExport.h"

#include <cstdlib>
#include <cstring>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include "core/MailText.h"
#include "platform/base/Cp1250.h"

NoteszImport::~NoteszImport() {
    // Frees a certificate that was never handed on. AttachImportedCertificates sets the pointer to
    // null when it takes one, and X509_free ignores null.
    X509_free(certificate);
}

// --- Code page and UTF-8

std::string CodePageToUtf8(const CString& text) {
    std::string out;
    out.reserve(text.view().size() + text.view().size() / 4);
    // The few bytes the code page leaves unassigned go out as the control code of their value,
    // so that they come back as they were.
    for (unsigned char c : text.view())
        cp1250::AppendUtf8(cp1250::kToUnicode[c] == 0xFFFD ? c : cp1250::kToUnicode[c], out);
    return out;
}

namespace {

// The code point of one UTF-8 sequence at s[i], or -1 when it is not one; len gets its length.
long DecodeUtf8(const std::string& s, size_t i, size_t& len) {
    unsigned char c = (unsigned char)s[i];
    // n is the number of bytes that follow the lead byte. A stray continuation byte (0x80 to
    // 0xBF), 0xC0, 0xC1 and everything from 0xF5 up cannot start a sequence and give -1.
    int n = c >= 0xF0 && c < 0xF5 ? 3 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : -1;
    if (n < 0 || i + (size_t)n >= s.size())
        return -1;
    // The mask keeps the payload of the lead byte: five bits for n = 1, four for 2, three for 3.
    // With C5 91 the lead leaves 5 and the next byte adds 0x11, so the code is 5 * 64 + 17 =
    // 0x151.
    long code = c & (0x3F >> n);
    for (int k = 1; k <= n; ++k) {
        unsigned char d = (unsigned char)s[i + (size_t)k];
        if ((d & 0xC0) != 0x80)
            return -1;
        code = (code << 6) | (d & 0x3F);
    }
    // Smallest code that needs n following bytes. A longer spelling than necessary, such as E0 80
    // 80 for zero, is refused, as are surrogates and codes above 0x10FFFF.
    static const long kMin[] = {0, 0x80, 0x800, 0x10000};
    if (code < kMin[n] || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000))
        return -1;
    // Written on success only, so a caller's own value of len survives a failed decode.
    len = (size_t)n + 1;
    return code;
}

// Finds the code page's byte for a code point by searching the upper half of the table, or gives
// -1. ASCII is not in the table; Utf8ToCodePage copies it before it gets here.
int CodePageByte(long code) {
    static const auto table = [] {
        std::vector<std::pair<uint16_t, uint8_t>> t;
        for (int b = 0x80; b < 256; ++b)
            if (cp1250::kToUnicode[b] != 0xFFFD && cp1250::kToUnicode[b] != 0)
                t.push_back({cp1250::kToUnicode[b], (uint8_t)b});
        return t;
    }();
    for (const auto& [u, b] : table)
        if (u == code)
            return b;
    return -1;
}

} // namespace

// Converts sequence by sequence and never fails: a byte that does not decode is kept as it is, and
// a character the code page lacks becomes a question mark.
CString Utf8ToCodePage(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = (unsigned char)utf8[i];
        if (c < 0x80) {
            out += (char)c;
            ++i;
            continue;
        }
        size_t len = 0;
        long code = DecodeUtf8(utf8, i, len);
        if (code < 0) {
            out += (char)c; // not UTF-8: a code-page byte already
            ++i;
            continue;
        }
        i += len;
        int b = CodePageByte(code);
        // This runs only after the table search, so real code page characters win. U+00F5 has no
        // place in the code page and becomes byte 0xF5, which the code page reads as U+0151. It
        // also brings back the unassigned bytes that CodePageToUtf8 wrote as control codes.
        if (b < 0 && code < 0x100)
            b = (int)code; // how older exports wrote the code page's bytes
        out += b < 0 ? '?' : (char)b;
    }
    return CString(std::move(out));
}

// --- LDIF

CString LdifBase64Encode(const std::string& bytes) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    int column = 0;
    // Breaks the line before the 61st character and not after the 60th, so the output never ends
    // in an empty continuation. The blank after the line end marks the continuation for ReadLdif,
    // which removes it again.
    auto put = [&](char ch) {
        if (column == 60) {
            out += "\r\n ";
            column = 0;
        }
        out += ch;
        ++column;
    };
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t v = (uint32_t)(unsigned char)bytes[i] << 16;
        // n counts the bytes left, this group included. A single last byte 0x4D gives v =
        // 0x4D0000, whose first two six-bit groups are 19 and 16, so the output is TQ==.
        size_t n = bytes.size() - i;
        if (n > 1)
            v |= (uint32_t)(unsigned char)bytes[i + 1] << 8;
        if (n > 2)
            v |= (unsigned char)bytes[i + 2];
        put(kAlphabet[(v >> 18) & 63]);
        put(kAlphabet[(v >> 12) & 63]);
        put(n > 1 ? kAlphabet[(v >> 6) & 63] : '=');
        put(n > 2 ? kAlphabet[v & 63] : '=');
    }
    return CString(std::move(out));
}

std::string LdifBase64Decode(const CString& text) {
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (char ch : text.view()) {
        int v;
        if (ch >= 'A' && ch <= 'Z')
            v = ch - 'A';
        else if (ch >= 'a' && ch <= 'z')
            v = ch - 'a' + 26;
        else if (ch >= '0' && ch <= '9')
            v = ch - '0' + 52;
        else if (ch == '+')
            v = 62;
        else if (ch == '/')
            v = 63;
        else if (ch == '=')
            break;
        else
            continue; // blanks and line ends inside the value
        // Old bits that run off the top of acc do no harm, because only the lowest 12 are ever
        // needed. TQ brings in 12 bits: the upper eight give 0x4D and the four left over are
        // dropped at the end.
        acc = (acc << 6) | (uint32_t)v;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += (char)((acc >> bits) & 0xFF);
        }
    }
    return out;
}

CString WriteLdifLine(const char* key, const CString& value) {
    const std::string& v = value.str();
    // Any byte outside printable ASCII forces base64. That includes CR and LF, which written
    // plainly would break the value into separate lines.
    bool plain = true;
    for (unsigned char c : v)
        if (c < 0x20 || c > 0x7E)
            plain = false;
    // A value may not start with a blank, ':' or '<' nor end with a blank when written plain.
    if (!v.empty() && (v[0] == ' ' || v[0] == ':' || v[0] == '<' || v.back() == ' '))
        plain = false;
    if (plain)
        return CString(key) + ": " + value;
    // The double colon tells the reader that the value is base64. The text is turned into UTF-8
    // first, so binary data such as a certificate must not be passed through here.
    return CString(key) + ":: " + LdifBase64Encode(CodePageToUtf8(value));
}

CString EscapeDnValue(const CString& value) {
    const std::string& v = value.str();
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        char c = v[i];
        // strchr also finds the terminating zero of its list, so a zero byte has to be excluded
        // separately.
        bool special = strchr(",+\"\\<>;=", c) != nullptr && c != 0;
        // A blank or # counts as special only at the start, and a blank also at the end; elsewhere
        // they stay bare. "Kis, Anna" gets a backslash before the comma only.
        if ((i == 0 && (c == ' ' || c == '#')) || (i + 1 == v.size() && c == ' '))
            special = true;
        if (special)
            out += '\\';
        out += c;
    }
    return CString(std::move(out));
}

// --- HTML and CSV

CString HtmlEscape(const CString& text) {
    std::string out;
    for (char c : text.view()) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\n':
            out += "<BR>\n";
            break;
        default:
            out += c;
        }
    }
    return CString(std::move(out));
}

CString MailtoUrl(const CString& address) {
    // Works on the UTF-8 bytes of the address, so one accented letter can give two escapes: U+0151
    // becomes %C5%91. The characters ?, & and % are escaped too, since in a mailto link they would
    // start or separate header fields or begin an escape.
    std::string out = "mailto:";
    for (unsigned char c : CodePageToUtf8(address)) {
        if (isalnum(c) || strchr("-._~@!$'()*+,;=", c))
            out += (char)c;
        else {
            char hex[4];
            snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return CString(std::move(out));
}

CString CsvQuote(const CString& text) {
    std::string out = "\"";
    // A spreadsheet takes a cell beginning with one of these characters for a formula; the
    // apostrophe makes it text. ReadCsv removes it, so =1 goes out as '=1 and comes back as =1.
    // The test for empty text is needed because strchr would match a terminating zero.
    if (!text.IsEmpty() && strchr("=+-@", text[0]))
        out += '\'';
    for (char c : text.view()) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return CString(std::move(out));
}

namespace {

// One field from pos: 0 when a quoted field is still open at the end, 1 when a comma ended it
// (pos then stands after the comma), 2 at the end of the text.
int NextField(const std::string& r, size_t& pos, std::string& field) {
    field.clear();
    // Quotes count only when they open the field; a quote later in an unquoted field is ordinary
    // text.
    bool quoted = pos < r.size() && r[pos] == '"';
    if (quoted) {
        size_t i = pos + 1;
        for (;; ++i) {
            if (i >= r.size())
                return 0;
            if (r[i] == '"') {
                // A doubled quote stands for one quote and does not close the field. From "a
                // ""b""",c the field is a "b" and pos ends at the c.
                if (i + 1 < r.size() && r[i + 1] == '"') {
                    field += '"';
                    ++i;
                    continue;
                }
                break;
            }
            field += r[i];
        }
        pos = i + 1;
    }
    size_t comma = r.find(',', pos);
    size_t end = comma == std::string::npos ? r.size() : comma;
    // Whatever stands between a closing quote and the comma is dropped.
    if (!quoted)
        field = r.substr(pos, end - pos);
    // After a comma at the very end pos equals the size, and the next call returns an empty field
    // with 2. So "a," has two fields, the second one empty.
    pos = comma == std::string::npos ? r.size() : comma + 1;
    return comma == std::string::npos ? 2 : 1;
}

} // namespace

CString CsvNextField(CString& rest, BOOL& incomplete) {
    size_t pos = 0;
    std::string field;
    int end = NextField(rest.str(), pos, field);
    incomplete = end == 0;
    // An open quoted field leaves rest untouched, so the caller can append the next line and ask
    // again from the same start.
    if (end == 0)
        return CString(std::move(field));
    rest = CString(rest.str().substr(pos));
    return CString(std::move(field));
}

// --- Export

namespace {

CString Loaded(UINT id) {
    CString s;
    s.LoadString(id);
    return s;
}

void WriteEntry(CLineFile& f, const NoteszEntry& e, NoteszForm form) {
    switch (form) {
    case NoteszForm::Ldif: {
        // The values are escaped one by one before they are joined, so the comma between cn and
        // mail stays a separator. A single accented letter in either turns the whole line into
        // base64.
        f.WriteLine(
            WriteLdifLine("dn", "cn=" + EscapeDnValue(e.m_name) + ",mail=" + EscapeDnValue(e.m_email)));
        const std::pair<const char*, const CString*> texts[] = {{"cn", &e.m_name},
                                                                {"mail", &e.m_email},
                                                                {"xmozillanickname", &e.m_nickname},
                                                                {"description", &e.m_note}};
        for (const auto& [key, value] : texts)
            if (!value->IsEmpty())
                f.WriteLine(WriteLdifLine(key, *value));
        if (e.m_certificate) {
            // Called with null, i2d_X509 only returns the length. The second call writes through p
            // and moves it forward, which is why p is a separate pointer. A certificate that
            // cannot be encoded is left out together with its smimestrongcrypto line.
            int n = i2d_X509(e.m_certificate, nullptr);
            if (n > 0) {
                std::string der((size_t)n, '\0');
                unsigned char* p = (unsigned char*)der.data();
                i2d_X509(e.m_certificate, &p);
                // DER is binary, so it goes straight to the encoder and skips the code page
                // conversion in WriteLdifLine.
                f.WriteLine("X509certificate:: " + LdifBase64Encode(der));
                f.WriteLine(WriteLdifLine("smimestrongcrypto", e.m_strongEncryption ? "1" : "0"));
            }
        }
        if (e.m_doNotEncrypt)
            f.WriteLine(WriteLdifLine("smimedontcrypto", "1"));
        f.WriteLine("objectclass: top");
        f.WriteLine("objectclass: person");
        // The empty line ends the record; ReadLdif builds an entry when it meets one.
        f.WriteLine("");
        break;
    }
    case NoteszForm::Html: {
        CString s;
        s.Format("<TR>\n<TD>%s</TD>\n", HtmlEscape(e.m_nickname).c_str());
        f.WriteLine(s);
        s.Format("<TD>%s</TD>\n", HtmlEscape(e.m_name).c_str());
        f.WriteLine(s);
        // The link target is percent-encoded first and then escaped for the attribute, while the
        // visible text is only escaped for HTML.
        f.WriteLine("<TD><A HREF=\"" + HtmlEscape(MailtoUrl(e.m_email)) + "\">" + HtmlEscape(e.m_email) +
                    "</A></TD>\n");
        s.Format("<TD>%s</TD>\n</TR>\n\n", HtmlEscape(e.m_note).c_str());
        f.WriteLine(s);
        break;
    }
    case NoteszForm::Csv:
        // The order of these four fields has to agree with the heading line that ExportNotesz
        // loads, because ReadCsv finds its columns by their headings.
        f.WriteLine(CsvQuote(e.m_nickname) + "," + CsvQuote(e.m_name) + "," + CsvQuote(e.m_email) + "," +
                    CsvQuote(e.m_note));
        break;
    case NoteszForm::Text: {
        const std::pair<UINT, const CString*> texts[] = {
            {57483, &e.m_name}, {57484, &e.m_email}, {57482, &e.m_nickname}, {57485, &e.m_note}};
        for (const auto& [label, value] : texts)
            if (!value->IsEmpty())
                f.WriteLine(Loaded(label) + ": " + *value);
        f.WriteLine("");
        break;
    }
    }
}

} // namespace

// Returns TRUE only when nothing failed up to and including the close. written counts the entries
// handed to the file and keeps its value when a later step fails.
BOOL ExportNotesz(const CNotesz& book, const char* path, NoteszForm form, int& written) {
    written = 0;
    CLineFile f;
    if (!f.Open(path, CFile::modeCreate | CFile::modeWrite))
        return FALSE;
    // An existing file keeps its mode when it is truncated: the book is the user's alone.
    chmod(path, 0600);
    try {
        if (form == NoteszForm::Html)
            f.WriteLine(Loaded(57849));
        else if (form == NoteszForm::Csv)
            f.WriteLine(Loaded(57857));
        for (int i = 0; i < book.GetCount(); ++i) {
            WriteEntry(f, *book.GetAt(i), form);
            ++written;
        }
        if (form == NoteszForm::Html)
            f.WriteLine(Loaded(57850));
        // Closing stands inside the try, so an exception from it also leads to Abort and FALSE.
        f.Close();
    } catch (const CFileException&) {
        f.Abort();
        return FALSE;
    }
    return !f.HasFailed();
}

// --- Import

namespace {

// Lines of the file (CR dropped); a last line without LF counts too.
std::vector<std::string> ReadLines(CFile& file) {
    std::vector<std::string> lines;
    CString line;
    for (;;) {
        BOOL more = ReadFileLine(file, line);
        if (more || !line.IsEmpty())
            lines.push_back(line.str());
        if (!more)
            break;
    }
    return lines;
}

// Gives 0 for text that does not begin with a number, so a malformed flag counts as off.
long ToLong(const CString& s) {
    return strtol(s.c_str(), nullptr, 10);
}

} // namespace

void ReadLdif(CFile& file, NoteszImportList& list) {
    std::vector<std::string> lines = ReadLines(file);
    lines.emplace_back(); // the last record needs no empty line after it
    std::vector<std::string> record;
    for (const std::string& raw : lines) {
        // A line beginning with a blank continues the previous one and is joined without that
        // blank. This happens before keys are looked at, so a folded comment line is later skipped
        // as a whole. A continuation with no record open is dropped.
        if (!raw.empty() && raw[0] == ' ') {
            if (!record.empty())
                record.back() += raw.substr(1);
            continue;
        }
        if (!raw.empty()) {
            record.push_back(raw);
            continue;
        }
        if (record.empty())
            continue;
        CString name, email, nickname, note, certText;
        long strong = 0, avoid = 0;
        bool known = false, haveCert = false;
        for (const std::string& line : record) {
            if (line[0] == '#')
                continue;
            size_t colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            // Options after the key are cut off, so cn;lang-hu: is read as cn. A semicolon behind
            // the colon belongs to the value, and std::min then picks the colon.
            size_t keyEnd = std::min(colon, line.find(';'));
            CString key(line.substr(0, keyEnd));
            for (char& c : key.str())
                c = (char)tolower((unsigned char)c);
            std::string value = line.substr(colon + 1);
            bool base64 = !value.empty() && value[0] == ':';
            if (base64)
                value.erase(0, 1);
            else if (!value.empty() && value[0] == '<')
                continue; // values by reference: never read files a foreign book names
            value.erase(0, value.find_first_not_of(" \t") == std::string::npos
                               ? value.size()
                               : value.find_first_not_of(" \t"));
            // The position in this list is the case number in the switch below, with 0 for the
            // certificate. The names must be in lower case, since the key was lowered before the
            // comparison. When a key is repeated, its last value wins.
            static const char* const kKeys[] = {"x509certificate",  "cn",          "mail",
                                                "xmozillanickname", "description", "smimestrongcrypto",
                                                "smimedontcrypto"};
            int k = -1;
            for (int j = 0; j < 7; ++j)
                if (key == kKeys[j])
                    k = j;
            if (k < 0)
                continue;
            // One known key is enough to make an entry; a record with only dn and objectclass
            // lines is passed over.
            known = true;
            // The certificate stays in base64 here and is decoded after the loop, since the cut at
            // a zero byte and the code page conversion below would ruin binary data.
            if (k == 0) {
                certText = CString(value);
                haveCert = true;
                continue;
            }
            if (base64) {
                value = LdifBase64Decode(CString(value));
                value = value.substr(0, value.find('\0'));
            }
            CString text = Utf8ToCodePage(value);
            switch (k) {
            case 1:
                name = text;
                break;
            case 2:
                email = text;
                break;
            case 3:
                nickname = text;
                break;
            case 4:
                note = text;
                break;
            case 5:
                strong = ToLong(text);
                break;
            case 6:
                avoid = ToLong(text);
                break;
            }
        }
        record.clear();
        if (!known)
            continue;
        auto item = std::make_unique<NoteszImport>();
        item->entry = std::make_unique<NoteszEntry>(name, email, nickname, note);
        // A record without smimedontcrypto gets 0 here, although the class starts with 1. The
        // export writes that line only when the flag is set, so its absence has to mean 0.
        item->entry->m_doNotEncrypt = (UINT)avoid;
        if (haveCert) {
            std::string der = LdifBase64Decode(certText);
            const unsigned char* p = (const unsigned char*)der.data();
            // d2i_X509 moves p forward and returns null for data it cannot parse; the entry is
            // then kept without a certificate and strong is 0. The certificate waits in the item,
            // not in the entry, until AttachImportedCertificates has checked it.
            item->certificate = d2i_X509(nullptr, &p, (long)der.size());
            item->strong = item->certificate ? (UINT)strong : 0;
        }
        list.push_back(std::move(item));
    }
}

void ReadCsv(CFile& file, NoteszImportList& list) {
    std::vector<std::string> lines = ReadLines(file);
    if (lines.empty())
        return;
    // A UTF-8 byte order mark would otherwise stick to the first heading and keep it from being
    // recognized.
    if (lines[0].compare(0, 3, "\xEF\xBB\xBF") == 0)
        lines[0].erase(0, 3);
    // Files from other programs are mostly UTF-8; ours are in the code page.
    bool utf8 = false, valid = true;
    for (const std::string& l : lines)
        for (size_t i = 0; i < l.size() && valid;) {
            size_t len = 1;
            if ((unsigned char)l[i] >= 0x80) {
                utf8 = true;
                if (DecodeUtf8(l, i, len) < 0)
                    valid = false;
            }
            i += len;
        }
    // The decision holds for the whole file: one sequence that does not decode makes all of it
    // code page text. In a pure ASCII file utf8 stays false, which changes nothing.
    utf8 = utf8 && valid;
    auto text = [&](const CString& s) {
        CString t = utf8 ? Utf8ToCodePage(s.str()) : s;
        // The apostrophe our export puts before formula characters goes again.
        if (t.GetLength() > 1 && t[0] == '\'' && strchr("=+-@", t[1]))
            t = t.Mid(1);
        return t;
    };

    size_t next = 0;
    // One record: the fields of a line and of the lines a quoted field runs on to. FALSE at the
    // end of the file (also inside a quoted field).
    auto readRecord = [&](std::vector<CString>& fields) -> bool {
        fields.clear();
        if (next >= lines.size())
            return false;
        // An empty line still gives a record with one empty field and does not end the reading;
        // the loop below skips it for having neither name nor address.
        CString line(lines[next++]);
        line.TrimRight();
        std::string r = line.str();
        size_t pos = 0;
        for (;;) {
            size_t start = pos;
            std::string field;
            int end = NextField(r, pos, field);
            if (end == 0) {
                // A quoted field runs on to the next line.
                if (next >= lines.size())
                    return false;
                CString more(lines[next++]);
                more.TrimRight();
                // The joined text is parsed again from the start of the open field, with the line
                // break inside it restored as CR LF. Fields already finished are not read twice.
                r += "\r\n" + more.str();
                pos = start;
                continue;
            }
            fields.emplace_back(std::move(field));
            if (end == 2)
                return true;
        }
    };

    std::vector<CString> header;
    if (!readRecord(header))
        return;
    static const UINT kLists[] = {57859, 57860, 57861, 57862}; // nickname, address, name, note
    // The column in the file for each of the four lists above, in the same order, or -1 when no
    // heading matched.
    int column[4] = {-1, -1, -1, -1};
    for (int f = 0; f < (int)header.size(); ++f) {
        CString h = text(header[(size_t)f]);
        for (int k = 0; k < 4; ++k) {
            CString names = Loaded(kLists[k]);
            bool match = false;
            while (!names.IsEmpty() && !match) {
                BOOL dummy;
                CString one = CsvNextField(names, dummy);
                // A heading matches when it begins with one of the listed names, so a listed
                // "Name" would also accept "Name 2". An empty name would match everything and is
                // therefore excluded.
                match = !one.IsEmpty() && h.Left(one.GetLength()) == one;
            }
            if (match) {
                // The leftmost matching column is kept. The break below applies even when the
                // place is taken, so one heading is never used for two fields.
                if (column[k] < 0)
                    column[k] = f;
                break;
            }
        }
    }
    if (column[0] < 0 && column[1] < 0 && column[2] < 0 && column[3] < 0)
        return;
    std::vector<CString> fields;
    while (readRecord(fields)) {
        CString value[4];
        // A record may be shorter than the heading line; the fields it lacks stay empty.
        for (int k = 0; k < 4; ++k)
            if (column[k] >= 0 && (size_t)column[k] < fields.size())
                value[k] = text(fields[(size_t)column[k]]);
        if (value[2].IsEmpty() && value[1].IsEmpty())
            continue;
        auto item = std::make_unique<NoteszImport>();
        item->entry = std::make_unique<NoteszEntry>(value[2], value[1], value[0], value[3]);
        list.push_back(std::move(item));
    }
}

// Every form except Csv is read as LDIF. TRUE means only that the file could be opened: the list
// may have gained nothing, and items already in it are kept.
BOOL ImportNoteszFile(const char* path, NoteszForm form, NoteszImportList& list) {
    CFile f;
    if (!f.Open(path, CFile::modeRead))
        return FALSE;
    if (form == NoteszForm::Csv)
        ReadCsv(f, list);
    else
        ReadLdif(f, list);
    f.Close();
    return TRUE;
}

// --- Certificates and adding

namespace {
CertificateAcceptHook& AcceptHook() {
    // Made on first use, so a hook can be set even during static initialisation. Until one is set,
    // AttachImportedCertificates accepts no certificate.
    static CertificateAcceptHook hook;
    return hook;
}
} // namespace

void SetCertificateAcceptHook(CertificateAcceptHook hook) {
    AcceptHook() = std::move(hook);
}

BOOL CertificateFitsAddress(X509* certificate, const CString& address, time_t now) {
    if (!certificate || address.IsEmpty())
        return FALSE;
    // X509_cmp_time gives -1 for a time not later than now, 1 for a later one and 0 on error. The
    // start must give -1 and the end 1, so an unreadable date is refused too.
    if (X509_cmp_time(X509_get0_notBefore(certificate), &now) >= 0 ||
        X509_cmp_time(X509_get0_notAfter(certificate), &now) <= 0)
        return FALSE;
    // Only 1 means a match; 0 is a mismatch and negative values are errors, and both count as not
    // fitting.
    return X509_check_email(certificate, address.c_str(), (size_t)address.GetLength(), 0) == 1;
}

void AttachImportedCertificates(NoteszImportList& list, time_t now) {
    for (auto& item : list) {
        if (!item->certificate)
            continue;
        X509* cert = item->certificate;
        // The item gives up the pointer first, since its destructor would otherwise free the
        // certificate a second time. From here it either goes to the entry, which owns it, or is
        // freed below.
        item->certificate = nullptr;
        // The hook is asked last, only about a certificate that is in date and issued for the
        // entry's address. It sees the entry before the certificate is attached.
        if (CertificateFitsAddress(cert, item->entry->m_email, now) && AcceptHook() &&
            AcceptHook()(cert, *item->entry)) {
            item->entry->SetCertificate(cert);
            item->entry->m_strongEncryption = item->strong;
        } else
            X509_free(cert);
    }
}

int AddChosenEntries(CNotesz& book, NoteszImportList& list, const std::vector<bool>& chosen) {
    int added = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        // chosen runs parallel to list; positions beyond its end count as not chosen.
        if (i >= chosen.size() || !chosen[i])
            continue;
        // release ends the list's ownership, because the book now keeps the pointer and RemoveAt
        // deletes it. The id is set before AddEntry and WriteEntry see the entry.
        NoteszEntry* e = list[i]->entry.release();
        e->m_entryId = book.NextEntryId();
        book.AddEntry(e);
        book.WriteEntry(e);
        ++added;
    }
    // Destroys the entries that were not chosen, along with any certificate still waiting in an
    // item.
    list.clear();
    return added;
}
