/*
 * Builds and takes apart the MIME text of mail, including its S/MIME forms. A CMimeText is itself
 * the text: the builders append headers and base64 lines to it, and the readers walk it by offset,
 * where -1 means that no further line exists. Reading goes from ClassifySmimeMessage, which looks
 * at the Content-Type header, through SkipHeaders to Base64Decode and OpenSSL's DER parser.
 * SmimeSplitSigned undoes the wrapping done by BuildMultipartSigned, and both depend on the signed
 * bytes staying exactly as they were.
 */
#include "mailsec/MimeText.h"
#include "platform/base/Resource.h"

#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "core/MailRecord.h"
#include "mailsec/MimeCharset.h"
#include "mailsec/Pop3Client.h"

// Optional hook that supplies the address put into part descriptions and footers; while it is
// null, CaInfoAddress gives an empty string.
CString (*g_caInfoAddress)() = nullptr;
// Optional hook that replaces the random boundary, for instance when the output has to be
// repeatable; its result is used unchanged.
CString (*CMimeText::s_boundarySource)() = nullptr;

namespace {

// The index of a character is its six-bit value, so the encoder reads this table directly and the
// decoder builds its reverse table from it.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Searched in this order.
const char* const kSmimeTypes[] = {
    "application/pkcs7-mime",   "application/pkcs7-signature",   "multipart/signed",    "application/pkcs10",
    "application/x-pkcs7-mime", "application/x-pkcs7-signature", "application/x-pkcs10"};

// Folds ASCII letters only, so the result does not depend on the locale and bytes from 0x80 up
// pass unchanged.
inline char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}

bool StartsNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (Lower(s[i]) != Lower(prefix[i]))
            return false;
    return true;
}

inline bool IsBlankOrTab(char c) {
    return c == ' ' || c == '\t';
}

std::string_view TrimView(std::string_view s) {
    while (!s.empty() && (IsBlankOrTab(s.front()) || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (IsBlankOrTab(s.back()) || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// The value of a "Content-Type:" line, or false for another line.
bool ContentTypeValue(std::string_view line, std::string_view& value) {
    if (!StartsNoCase(line, "Content-Type:"))
        return false;
    // 13 is the length of "Content-Type:", which the test above has just matched.
    line.remove_prefix(13);
    while (!line.empty() && IsBlankOrTab(line.front()))
        line.remove_prefix(1);
    value = line;
    return true;
}

// Returns the index in kSmimeTypes, and ClassifySmimeMessage switches on these numbers, so
// reordering the table means changing its cases too. The match is by prefix, which lets parameters
// follow the type.
int FindSmimeType(std::string_view value) {
    for (int i = 0; i < 7; ++i)
        if (StartsNoCase(value, kSmimeTypes[i]))
            return i;
    return -1;
}

CString CaInfoAddress() {
    return g_caInfoAddress ? g_caInfoAddress() : CString();
}

// The charset label of a text, converting its bytes to ISO-8859-2 when every one of them is
// there; a text with letters only Windows-1250 has keeps its bytes under that label.
CString TextCharset(std::string& text) {
    return mimecharset::LabelText(text);
}

// A header parameter or field text fit for one header line: no control characters, no quotes,
// and non-ASCII text as an RFC 2047 word.
CString HeaderText(const CString& value, bool quoted) {
    std::string s = SanitizeHeaderValue(value).str();
    // A double quote would end the quoted parameter early and a backslash would escape the next
    // character, so both become apostrophes.
    if (quoted)
        for (char& c : s)
            if (c == '"' || c == '\\')
                c = '\'';
    bool ascii = true;
    for (char c : s)
        if ((BYTE)c >= 0x80)
            ascii = false;
    if (ascii)
        return CString(std::move(s));
    // This has to run before the encoding loop, because it may convert the bytes of s, and the
    // label must describe the bytes that are written out.
    std::string charset = TextCharset(s).str();
    std::string out = "=?" + charset + "?Q?";
    static const char hex[] = "0123456789ABCDEF";
    // For example, the bytes AF 61 6B 20 31 become "=AFak_1": the high byte as hex, the space as
    // an underscore, the rest as they are. A literal "_", "=" or "?" is not in the list of plain
    // characters and so is written as hex, which keeps it apart from the syntax of the encoded
    // word.
    for (char c : s) {
        BYTE b = (BYTE)c;
        if (b == ' ') {
            out += '_';
        } else if (b < 0x80 && (isalnum(b) || strchr(".-!*+/", b))) {
            out += c;
        } else {
            out += '=';
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    out += "?=";
    return CString(std::move(out));
}

// The micalg name of the signature's digest (RFC 5751); SHA-256 unless a signer says otherwise.
const char* Micalg(PKCS7* signature) {
    STACK_OF(PKCS7_SIGNER_INFO)* infos = signature ? PKCS7_get_signer_info(signature) : nullptr;
    // A null stack counts as -1, so a missing signature or one without signers falls through to
    // the default. Only the first signer is consulted.
    if (sk_PKCS7_SIGNER_INFO_num(infos) > 0) {
        X509_ALGOR* digest = nullptr;
        // The algorithm pointer is borrowed from the signer info and must not be freed here.
        PKCS7_SIGNER_INFO_get0_algs(sk_PKCS7_SIGNER_INFO_value(infos, 0), nullptr, &digest, nullptr);
        switch (digest ? OBJ_obj2nid(digest->algorithm) : NID_undef) {
        case NID_sha1:
            return "sha1";
        case NID_md5:
            return "md5";
        case NID_sha384:
            return "sha-384";
        case NID_sha512:
            return "sha-512";
        default:
            break;
        }
    }
    return "sha-256";
}

} // namespace

// Looks at one header line and nothing more: multipart/signed counts whatever its protocol is, so
// PGP-signed mail passes as well. ClassifySmimeMessage makes the finer distinction.
BOOL IsSmimeContentType(const CString& headerLine) {
    std::string_view value;
    return ContentTypeValue(headerLine.view(), value) && FindSmimeType(value) >= 0;
}

CString CMimeText::MakeBoundary() {
    if (s_boundarySource)
        return s_boundarySource();
    CString b;
    long r1 = rand(), r2 = rand(), r3 = rand();
    // Only digits and hyphens come out of this, so the boundary needs no escaping inside the
    // quoted parameter.
    b.Format("%ld-%ld-%ld-%ld", r1, r2, r3, (long)time(nullptr));
    return b;
}

// Takes a C string and so stops at the first zero byte; content that may hold such bytes is added
// through str() instead.
void CMimeText::AppendLine(const char* line) {
    str().append(line).append("\r\n");
}

// Lines end at CRLF only; a lone LF stays inside the line. next receives the offset after the
// CRLF, or -1 when the line ran to the end of the text. pos is passed by value, so callers may
// give the same variable for both arguments.
CString CMimeText::ReadLine(int pos, int& next) const {
    const std::string& s = str();
    // An offset equal to the size is allowed: text ending in CRLF yields one last empty line, and
    // then next is -1.
    if (pos < 0 || (size_t)pos > s.size()) {
        next = -1;
        return CString();
    }
    size_t e = s.find("\r\n", (size_t)pos);
    if (e == std::string::npos) {
        next = -1;
        return CString(s.substr((size_t)pos));
    }
    next = (int)(e + 2);
    return CString(s.substr((size_t)pos, e - (size_t)pos));
}

CString CMimeText::ReadHeaderLine(int pos, int& next) const {
    CString line = ReadLine(pos, next);
    // A following line that starts with a space or tab continues the header. The length check must
    // come before GetAt, since next equals the length when the text ends in CRLF.
    while (next >= 0 && next < GetLength() && IsBlankOrTab(GetAt(next))) {
        int after;
        CString more = ReadLine(next, after);
        // Drops the CRLF and the first blank only, so "signed;" followed by a line "  protocol=x"
        // joins into "signed; protocol=x".
        line += more.Mid(1);
        next = after;
    }
    return line;
}

// Moves pos to the first byte after the blank line and returns it. The result is -1 when there is
// no blank line or when it lacks its CRLF, so callers must check before reading a body.
int CMimeText::SkipHeaders(int& pos) const {
    while (pos >= 0) {
        int next;
        CString line = ReadLine(pos, next);
        if (line.view().find_first_not_of(" \t") == std::string_view::npos) {
            pos = next;
            return pos;
        }
        pos = next;
    }
    return -1;
}

// Appends to the existing text and ends each line with CRLF, the last one too; with n below 1
// nothing is added.
void CMimeText::Base64Encode(const BYTE* bytes, int n) {
    if (n < 1)
        return;
    std::string& s = str();
    // A full 45-byte chunk gives 60 characters plus CRLF, hence 62; the extra 66 covers the last
    // partial line. For 100 bytes, 190 are reserved and 62 + 62 + 18 = 142 are used.
    s.reserve(s.size() + (size_t)n / 45 * 62 + 66);
    char line[64];
    // 45 is a multiple of 3, so padding can occur only in the last line.
    for (int i = 0; i < n; i += 45) {
        int chunk = n - i < 45 ? n - i : 45;
        int o = 0;
        for (int k = 0; k < chunk; k += 3) {
            unsigned v = (unsigned)bytes[i + k] << 16;
            if (k + 1 < chunk)
                v |= (unsigned)bytes[i + k + 1] << 8;
            if (k + 2 < chunk)
                v |= bytes[i + k + 2];
            line[o++] = kAlphabet[(v >> 18) & 63];
            line[o++] = kAlphabet[(v >> 12) & 63];
            line[o++] = k + 1 < chunk ? kAlphabet[(v >> 6) & 63] : '=';
            line[o++] = k + 2 < chunk ? kAlphabet[v & 63] : '=';
        }
        line[o++] = '\r';
        line[o++] = '\n';
        s.append(line, (size_t)o);
    }
}

// Decodes from pos and returns a buffer the caller must release with delete[]; it is non-null even
// when length is 0. A negative pos counts as the end of the text.
BYTE* CMimeText::Base64Decode(int& pos, int& length) const {
    // Every byte outside the alphabet counts 127, "=" too.
    static const std::array<BYTE, 256> table = [] {
        std::array<BYTE, 256> t;
        t.fill(127);
        for (int i = 0; kAlphabet[i]; ++i)
            t[(BYTE)kAlphabet[i]] = (BYTE)i;
        return t;
    }();
    const std::string& s = str();
    size_t cap = 1000, len = 0;
    BYTE* out = new BYTE[cap];
    size_t i = pos < 0 ? s.size() : (size_t)pos;
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (i < s.size()) {
        char group[4];
        int g = 0;
        while (g < 4 && i < s.size() && s[i] != 0) {
            if (!isSpace(s[i]))
                group[g++] = s[i];
            ++i;
        }
        // The text or a zero byte ended the data within a group; the incomplete group is dropped.
        if (g < 4)
            break;
        // The 127 counted for "=" affects only bytes that are then cut off. "TQ==" gives 19, 16,
        // 127, 127, so v is 0x4D203F; two pads leave one byte, 0x4D, which is "M".
        unsigned v = 0;
        for (char c : group)
            v = v * 64 + table[(BYTE)c];
        int bytes = 3 - (group[2] == '=') - (group[3] == '=');
        // Keeps room for the next three bytes before they are copied.
        if (len + 4 > cap) {
            // Doubling keeps big parts linear.
            BYTE* bigger = new BYTE[cap * 2];
            memcpy(bigger, out, len);
            delete[] out;
            out = bigger;
            cap *= 2;
        }
        BYTE three[3] = {(BYTE)(v >> 16), (BYTE)(v >> 8), (BYTE)v};
        memcpy(out + len, three, (size_t)(bytes > 0 ? bytes : 0));
        len += (size_t)(bytes > 0 ? bytes : 0);
        // Padding marks the final group, so whatever follows is left for the caller.
        if (group[3] == '=')
            break;
        if (i >= s.size())
            break;
        // A line end ends the data when what follows cannot be base64.
        size_t j = i;
        if (s[j] == '\r' || s[j] == '\n') {
            if (s[j] == '\r')
                ++j;
            if (j < s.size() && s[j] == '\n')
                ++j;
            // A blank line, an indented line or the "-" that starts a boundary delimiter ends the
            // data. i has not moved past the line end, so pos will point at it.
            if (j >= s.size() || s[j] == '\r' || s[j] == '\n' || IsBlankOrTab(s[j]) || s[j] == '-')
                break;
        }
    }
    pos = (int)i;
    length = (int)len;
    return out;
}

// Writes the whole header block with its closing blank line, so the base64 body must be appended
// right after it. An unknown kind adds nothing.
void CMimeText::AppendSmimePartHeaders(int kind) {
    const char* type;
    const char* ext;
    switch (kind) {
    case kPartCertsOnly:
        type = "pkcs7-mime; smime-type=certs-only", ext = "p7c";
        break;
    case kPartEnveloped:
        type = "x-pkcs7-mime; smime-type=enveloped-data", ext = "p7m";
        break;
    case kPartSignature:
        type = "x-pkcs7-signature", ext = "p7s";
        break;
    case kPartRequest:
        type = "pkcs10", ext = "p10";
        break;
    default:
        return;
    }
    CString description;
    description.Format(LoadResourceString(57805), CaInfoAddress().c_str());
    AppendLine(CString("Content-Type: application/") + type + "; name=smime." + ext);
    AppendLine("Content-Transfer-Encoding: base64");
    // Cleaning is applied to the finished text, which covers the resource string and the inserted
    // address together.
    AppendLine("Content-Description: " + SanitizeHeaderValue(description));
    AppendLine(CString("Content-Disposition: attachment; filename=smime.") + ext);
    AppendLine("");
}

void CMimeText::AppendPkcs7(PKCS7* p7) {
    unsigned char* der = nullptr;
    // With a null pointer passed in, OpenSSL allocates the buffer itself, which is why
    // OPENSSL_free releases it. On an encoding error n is not positive and no text is added.
    int n = i2d_PKCS7(p7, &der);
    if (n > 0)
        Base64Encode(der, n);
    OPENSSL_free(der);
}

void CMimeText::AppendRequestPart(X509_REQ* request) {
    // Unlike the other Append methods, this one discards the current text first and leaves a
    // complete entity.
    Empty();
    AppendSmimePartHeaders(kPartRequest);
    unsigned char* der = nullptr;
    int n = i2d_X509_REQ(request, &der);
    if (n > 0)
        Base64Encode(der, n);
    OPENSSL_free(der);
}

SmimeKind CMimeText::ClassifySmimeMessage(int pos) const {
    // The entity's Content-Type line, also when other header lines (MIME-Version) come first.
    CString line;
    // Needed because line still holds the last header read when the loop ends without a match.
    bool found = false;
    for (int p = pos; p >= 0 && p < GetLength();) {
        int next;
        line = ReadHeaderLine(p, next);
        if (line.view().find_first_not_of(" \t") == std::string_view::npos)
            break;
        if (StartsNoCase(line.view(), "Content-Type:")) {
            found = true;
            break;
        }
        p = next;
    }
    std::string_view value;
    if (!found || !ContentTypeValue(line.view(), value))
        return kSmimeNone;
    int type = FindSmimeType(value);
    // Finds the parameter name in all lower or all upper case; a mixed spelling counts as absent.
    auto find = [&](const char* lower, const char* upper) {
        size_t at = value.find(lower);
        if (at == std::string_view::npos)
            at = value.find(upper);
        return at;
    };
    switch (type) {
    case 0:
    case 4: {
        size_t at = find("smime-type=", "SMIME-TYPE=");
        if (at == std::string_view::npos)
            return kSmimeUnknownPkcs7;
        // 11 is the length of "smime-type="; the 9 used further down is that of "protocol=". An
        // opening quote is skipped, and the prefix comparison makes the closing one irrelevant.
        std::string_view rest = value.substr(at + 11);
        if (!rest.empty() && rest[0] == '"')
            rest.remove_prefix(1);
        if (StartsNoCase(rest, "enveloped-data"))
            return kSmimeEnveloped;
        if (StartsNoCase(rest, "signed-data"))
            return kSmimeSignedData;
        if (StartsNoCase(rest, "certs-only"))
            return kSmimeCertsOnly;
        return kSmimeUnknownPkcs7;
    }
    case 1:
    case 5:
        return kSmimeDetachedSignature;
    case 3:
    case 6:
        return kSmimeRequest;
    case 2: {
        size_t at = find("protocol=", "PROTOCOL=");
        if (at == std::string_view::npos)
            return kSmimeOtherSigned;
        std::string_view rest = value.substr(at + 9);
        if (!rest.empty() && rest[0] == '"')
            rest.remove_prefix(1);
        if (StartsNoCase(rest, "application/pkcs7-signature") ||
            StartsNoCase(rest, "application/x-pkcs7-signature"))
            return kSmimeMultipartSigned;
        if (StartsNoCase(rest, "application/pgp-signature"))
            return kSmimePgpSigned;
        return kSmimeOtherSigned;
    }
    default:
        return kSmimeNone;
    }
}

// The caller owns the returned PKCS7. On null, kind tells why: kSmimeNone when there is no S/MIME
// type, no body or no parsable DER, otherwise the kind that this method does not decode, such as a
// request or a multipart message.
PKCS7* CMimeText::DecodeSmimePart(SmimeKind& kind) const {
    kind = ClassifySmimeMessage(0);
    if (kind != kSmimeCertsOnly && kind != kSmimeSignedData && kind != kSmimeEnveloped &&
        kind != kSmimeDetachedSignature && kind != kSmimeUnknownPkcs7)
        return nullptr;
    int pos = 0;
    if (SkipHeaders(pos) < 0) {
        kind = kSmimeNone;
        return nullptr;
    }
    int length;
    BYTE* der = Base64Decode(pos, length);
    // d2i_PKCS7 advances the pointer it is given, so der keeps the start of the buffer for
    // delete[].
    const unsigned char* p = der;
    PKCS7* p7 = d2i_PKCS7(nullptr, &p, length);
    delete[] der;
    if (!p7) {
        kind = kSmimeNone;
        return nullptr;
    }
    // Only a missing or unrecognized smime-type is settled from the structure; a declared one is
    // kept without comparing it to the content.
    if (kind == kSmimeUnknownPkcs7) {
        // A detached signature has no content of its own; signed data with content has.
        if (PKCS7_type_is_signed(p7))
            kind = PKCS7_get_detached(p7) ? kSmimeDetachedSignature : kSmimeSignedData;
        else if (PKCS7_type_is_enveloped(p7))
            kind = kSmimeEnveloped;
    }
    return p7;
}

// On success the text is replaced by the signed content alone, and the caller owns the returned
// PKCS7. With noDecode the result is null on success as well, so only the changed text shows it.
// Each failure returns before the text is touched.
PKCS7* CMimeText::SmimeSplitSigned(BOOL noDecode) {
    SmimeKind kind = ClassifySmimeMessage(0);
    // The protocol parameter does not decide here, so a message without it is still split; the
    // type of the second part is what must be a PKCS #7 signature.
    if (kind != kSmimeMultipartSigned && kind != kSmimePgpSigned && kind != kSmimeOtherSigned)
        return nullptr;
    // The boundary parameter of the Content-Type line, quoted or not.
    CString typeLine;
    for (int p = 0; p >= 0 && p < GetLength();) {
        int next;
        typeLine = ReadHeaderLine(p, next);
        if (StartsNoCase(typeLine.view(), "Content-Type:"))
            break;
        p = next;
    }
    std::string boundary;
    std::string_view rest = typeLine.view();
    while (!rest.empty()) {
        size_t semi = rest.find(';');
        std::string_view token = TrimView(rest.substr(0, semi));
        rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
        if (!StartsNoCase(token, "BOUNDARY="))
            continue;
        token.remove_prefix(9);
        if (token.size() >= 2 && token.front() == '"' && token.back() == '"')
            token = token.substr(1, token.size() - 2);
        if (!token.empty()) {
            boundary = "--" + std::string(token);
            break;
        }
    }
    if (boundary.empty())
        return nullptr;
    // Trailing blanks after a delimiter are ignored. The closing form with "--" at its end does
    // not match.
    auto isBoundary = [&](const CString& line) {
        std::string_view v = line.view();
        while (!v.empty() && IsBlankOrTab(v.back()))
            v.remove_suffix(1);
        return v == boundary;
    };
    int pos = 0;
    if (SkipHeaders(pos) < 0)
        return nullptr;
    int next = pos;
    // Skips any preamble text up to the first delimiter.
    while (true) {
        if (next < 0)
            return nullptr;
        CString line = ReadLine(next, next);
        if (isBoundary(line))
            break;
    }
    int signedStart = next, signedEnd = -1;
    while (next >= 0) {
        int lineStart = next;
        CString line = ReadLine(next, next);
        if (isBoundary(line) && next >= 0) {
            // The CRLF before a delimiter belongs to the delimiter, and including it would break
            // the signature. If "Hi" starts at 200, the next delimiter starts at 204, signedEnd is
            // 202 and the length is 2.
            signedEnd = lineStart - 2;
            break;
        }
    }
    // Covers a missing second delimiter, where signedEnd is still -1, and two delimiters in a row
    // with nothing between them.
    if (signedEnd < signedStart)
        return nullptr;
    CMimeText signature(Mid(next));
    if (signature.ClassifySmimeMessage(0) != kSmimeDetachedSignature)
        return nullptr;
    int sigPos = 0;
    if (signature.SkipHeaders(sigPos) < 0)
        return nullptr;
    PKCS7* p7 = nullptr;
    if (!noDecode) {
        int length;
        BYTE* der = signature.Base64Decode(sigPos, length);
        const unsigned char* p = der;
        p7 = d2i_PKCS7(nullptr, &p, length);
        delete[] der;
        if (!p7)
            return nullptr;
    }
    *static_cast<CString*>(this) = Mid(signedStart, signedEnd - signedStart);
    return p7;
}

// Expects the text to be the exact entity that was signed, its own headers included, and wraps it
// without altering a byte. The signature is only read and stays with the caller.
void CMimeText::BuildMultipartSigned(PKCS7* signature) {
    CString content = *this;
    CString b = MakeBoundary();
    Empty();
    AppendLine("Content-Type: multipart/signed;");
    AppendLine("  protocol=\"application/x-pkcs7-signature\";");
    AppendLine(CString("  micalg=") + Micalg(signature) + "; boundary=\"" + b + "\"");
    AppendLine("");
    AppendLine("This is a cryptographically signed message in MIME format.");
    AppendLine("");
    AppendLine("--" + b);
    str() += content.str();
    // This CRLF belongs to the delimiter that follows, and SmimeSplitSigned takes it off again.
    str() += "\r\n";
    AppendLine("--" + b);
    AppendSmimePartHeaders(kPartSignature);
    AppendPkcs7(signature);
    AppendLine("--" + b + "--");
}

void CMimeText::ComposeMimeMessage(MailRecord* mail, BOOL base64Body, BOOL addFooter) {
    Empty();
    // The body is already a finished entity with its own headers, so it is copied whole; neither
    // the footer nor base64Body applies, since changing it could spoil a signature.
    if (mail->m_flags & MailFlags::kSmime) {
        *static_cast<CString*>(this) = mail->m_body;
        return;
    }
    CString footer;
    if (addFooter)
        footer.Format(LoadResourceString(57808), CaInfoAddress().c_str());
    if ((mail->m_flags & MailFlags::kParts) && mail->m_parts) {
        CString b = MakeBoundary();
        AppendLine("Content-Type: MULTIPART/MIXED; BOUNDARY=\"" + b + "\"");
        AppendLine("");
        AppendLine("This is a multi-part message in MIME format.");
        AppendLine(LoadResourceString(1101));
        AppendLine("");
        bool first = true;
        for (POSITION pos = mail->m_parts->GetHeadPosition(); pos;) {
            AttachmentRecord* part = mail->m_parts->GetNext(pos);
            // A part without data becomes an empty string, whatever size it records.
            std::string data(part->m_data ? (const char*)part->m_data : "", part->m_data ? part->m_size : 0);
            // The footer has to join before TextCharset runs, as the label is chosen from the
            // complete data and its bytes may be converted there.
            if (first)
                data += footer.str();
            CString type;
            if (part->m_partFlags & AttachmentRecord::kTextPart)
                type = "text/plain; charset=" + TextCharset(data);
            else if (part->m_partFlags & 4)
                type = "AUDIO/WAV";
            else
                type = "APPLICATION/OCTET-STREAM";
            AppendLine("--" + b);
            CString line = "Content-Type: " + type;
            if (!part->m_fileName.IsEmpty())
                line += "; name=\"" + HeaderText(part->m_fileName, true) + "\"";
            AppendLine(line);
            AppendLine("Content-Transfer-Encoding: base64");
            AppendLine("Content-Description: " + HeaderText(part->m_description, false));
            AppendLine("");
            Base64Encode((const BYTE*)data.data(), (int)data.size());
            first = false;
        }
        AppendLine("--" + b + "--");
        return;
    }
    std::string text = mail->m_body.str() + footer.str();
    CString charset = TextCharset(text);
    AppendLine("Content-Type: text/plain; charset=" + charset);
    // This choice affects single-text mail only; parts are written as base64 in either case.
    if (base64Body) {
        AppendLine("Content-Transfer-Encoding: base64");
        AppendLine("");
        Base64Encode((const BYTE*)text.data(), (int)text.size());
    } else {
        // Only the us-ascii label permits 7bit; under another label bytes above 127 may occur.
        AppendLine(charset == "us-ascii" ? "Content-Transfer-Encoding: 7bit"
                                         : "Content-Transfer-Encoding: 8bit");
        AppendLine("");
        str() += text;
    }
}

// text is held by reference and must not be mail->m_body itself, which is emptied before the
// parser reads it. Clearing first keeps old parts from mixing with the newly parsed ones.
void CMimeText::ReparseMail(const CString& text, MailRecord* mail) {
    mail->DeleteParts();
    mail->m_body.Empty();
    CPop3Client parser;
    parser.ParseText(text.c_str(), (size_t)text.GetLength(), FALSE, mail);
}
