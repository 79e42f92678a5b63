/*
 * Brings mail text from a named charset to Windows-1250, and picks the charset label for outgoing
 * text. Classify turns the name into a kind of conversion: none, UTF-8, a 128-entry byte map, or a
 * detour through UTF-8 for the other names. The paths that convert rest on one reverse table from
 * code points to Windows-1250 bytes, built once under call_once. Conversion happens in the
 * caller's buffer, so a result may shrink but must not grow. ToIso8859_2 and LabelText go the
 * other way, for text that fits ISO-8859-2.
 */
#include "mailsec/MimeCharset.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "platform/base/Charsets.h"
#include "platform/base/Cp1250.h"

namespace mimecharset {

extern const uint16_t kIso8859_2[128];
extern const uint16_t kWindows1252[128];
extern const uint16_t kIso8859_15[128];

namespace {

enum class Kind { Unknown, Same, Utf8, Table, Other };

// Only a is folded to lower case, so b must be given in lower case. Both must end together:
// "utf-8x" does not match "utf-8".
bool EqualsNoCase(std::string_view a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = (char)(x - 'A' + 'a');
        if (x != y)
            return false;
    }
    return i == a.size() && !b[i];
}

// The Windows-1250 byte of a code point, '?' where it has none; U+FEFF (a byte order mark or
// a zero-width blank) gives 0, which the converters drop.
const uint8_t* ReverseTable() {
    static uint8_t rev[0x2200];
    static std::once_flag once;
    std::call_once(once, [] {
        memset(rev, '?', sizeof rev);
        for (int u = 0; u < 0x80; ++u)
            rev[u] = (uint8_t)u;
        // Code points at or above the table's size are skipped here, which keeps the store within
        // the array.
        for (int b = 0x80; b < 256; ++b)
            if (cp1250::kToUnicode[b] < sizeof rev)
                rev[cp1250::kToUnicode[b]] = (uint8_t)b;
    });
    return rev;
}

// Gives -1 for U+FEFF, which Utf8InPlace drops; MapOf has to fill a slot and uses '?' instead.
// Other code points past the table become '?'.
inline int FromCode(uint32_t u, const uint8_t* rev) {
    if (u < 0x2200)
        return rev[u];
    return u == 0xFEFF ? -1 : '?';
}

// The upper half of a single-byte charset straight to Windows-1250 bytes.
struct ByteMap {
    uint8_t map[128];
};

// A null table means ISO-8859-1 and selects the first map. The four maps are built together on the
// first call.
const ByteMap& MapOf(const uint16_t* table) {
    static ByteMap maps[4];
    static std::once_flag once;
    std::call_once(once, [] {
        const uint8_t* rev = ReverseTable();
        const uint16_t* tables[] = {nullptr, kIso8859_2, kWindows1252, kIso8859_15};
        for (int t = 0; t < 4; ++t)
            for (int i = 0; i < 128; ++i) {
                // In ISO-8859-1 the byte is the code point itself, so no table is needed.
                uint32_t u = tables[t] ? tables[t][i] : (uint32_t)(0x80 + i);
                int b = FromCode(u, rev);
                maps[t].map[i] = (uint8_t)(b < 0 ? '?' : b);
            }
    });
    if (table == kIso8859_2)
        return maps[1];
    if (table == kWindows1252)
        return maps[2];
    if (table == kIso8859_15)
        return maps[3];
    return maps[0];
}

// Sets table for Kind::Table, where null stands for ISO-8859-1. "utf-8*hu" is cut to "utf-8"
// first, then blanks and quotes are trimmed from both ends.
Kind Classify(std::string_view name, const uint16_t*& table) {
    table = nullptr;
    // RFC 2231 lets a language follow the charset: "utf-8*hu".
    size_t star = name.find('*');
    if (star != std::string_view::npos)
        name = name.substr(0, star);
    while (!name.empty() && (name.front() == ' ' || name.front() == '"'))
        name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '"'))
        name.remove_suffix(1);
    // ASCII is a subset of Windows-1250. Text labelled ASCII that has high bytes anyway passes
    // unchanged, as Windows-1250.
    static const char* const same[] = {"windows-1250", "cp1250", "x-cp1250", "win-1250", "us-ascii", "ascii"};
    for (const char* s : same)
        if (EqualsNoCase(name, s))
            return Kind::Same;
    if (EqualsNoCase(name, "utf-8") || EqualsNoCase(name, "utf8"))
        return Kind::Utf8;
    static const char* const latin1[] = {"iso-8859-1", "iso8859-1", "iso_8859-1", "latin1", "latin-1", "l1"};
    for (const char* s : latin1)
        if (EqualsNoCase(name, s))
            return Kind::Table;
    static const char* const latin2[] = {"iso-8859-2", "iso8859-2", "iso_8859-2", "latin2", "latin-2", "l2"};
    for (const char* s : latin2)
        if (EqualsNoCase(name, s)) {
            table = kIso8859_2;
            return Kind::Table;
        }
    if (EqualsNoCase(name, "windows-1252") || EqualsNoCase(name, "cp1252")) {
        table = kWindows1252;
        return Kind::Table;
    }
    if (EqualsNoCase(name, "iso-8859-15") || EqualsNoCase(name, "iso8859-15") ||
        EqualsNoCase(name, "latin-9")) {
        table = kIso8859_15;
        return Kind::Table;
    }
    return name.empty() ? Kind::Unknown : Kind::Other;
}

// UTF-8 into Windows-1250 in place (the output never outruns the input). Each maximal part of
// a malformed sequence becomes one '?', as Unicode recommends.
size_t Utf8InPlace(char* data, size_t n) {
    const uint8_t* rev = ReverseTable();
    const uint8_t* in = (const uint8_t*)data;
    uint8_t* out = (uint8_t*)data;
    size_t i = 0, o = 0;
    while (i < n) {
        // Runs of ASCII, eight bytes at a time.
        while (i + 8 <= n) {
            uint64_t w;
            memcpy(&w, in + i, 8);
            // The mask tests the top bit of eight bytes at once; if one is set, the bytewise code
            // below takes over.
            if (w & 0x8080808080808080ull)
                break;
            // The ranges can overlap once the output lags behind: after a three-byte sequence
            // became one byte, o is two less than i.
            memmove(out + o, in + i, 8);
            i += 8;
            o += 8;
        }
        if (i >= n)
            break;
        uint8_t c = in[i];
        if (c < 0x80) {
            out[o++] = c;
            ++i;
            continue;
        }
        int need;
        uint32_t u;
        // The bounds for the next byte. The first continuation byte is narrowed after E0 and F0 to
        // refuse overlong forms, after ED to refuse surrogates, and after F4 to stay within
        // U+10FFFF.
        uint8_t lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1, u = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2, u = c & 0x0F;
            if (c == 0xE0)
                lo = 0xA0;
            else if (c == 0xED)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3, u = c & 0x07;
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F;
        } else {
            out[o++] = '?';
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < need; ++k, ++j) {
            // The offending byte is not consumed: E2 82 41 gives one '?' and then 'A', because i
            // resumes at 41.
            if (j >= n || in[j] < lo || in[j] > hi) {
                ok = false;
                break;
            }
            // Six bits join per byte. For E2 82 AC, u goes 2, 0x82, 0x20AC, the euro sign, which
            // is byte 0x80 in Windows-1250.
            u = (u << 6) | (in[j] & 0x3F);
            lo = 0x80, hi = 0xBF;
        }
        i = j;
        if (!ok) {
            out[o++] = '?';
            continue;
        }
        int b = FromCode(u, rev);
        if (b >= 0)
            out[o++] = (uint8_t)b;
    }
    return o;
}

} // namespace

// Answers false for an empty charset name, or when the detour through UTF-8 fails; data and length
// are then untouched.
bool ConvertToCp1250(std::string_view charset, char* data, size_t& length) {
    const uint16_t* table;
    switch (Classify(charset, table)) {
    case Kind::Unknown:
        return false;
    case Kind::Same:
        return true;
    case Kind::Utf8:
        length = Utf8InPlace(data, length);
        return true;
    case Kind::Table: {
        const ByteMap& m = MapOf(table);
        // Bytes below 0x80 mean the same in these charsets. One byte gives one byte, so the length
        // stays.
        for (size_t i = 0; i < length; ++i)
            if ((uint8_t)data[i] >= 0x80)
                data[i] = (char)m.map[(uint8_t)data[i] - 0x80];
        return true;
    }
    case Kind::Other: {
        // Works in a string of its own, since the UTF-8 form can be longer than the caller's
        // buffer.
        std::string utf8;
        if (!charsets::AppendUtf8(charset, std::string_view(data, length), utf8))
            return false;
        size_t n = Utf8InPlace(utf8.data(), utf8.size());
        // The result must fit the space the input took, as the caller has promised no more.
        if (n > length)
            return false;
        memcpy(data, utf8.data(), n);
        length = n;
        return true;
    }
    }
    return false;
}

// The raw bytes are appended first and converted where they lie. On failure out is cut back to its
// old length.
bool AppendAsCp1250(std::string_view charset, std::string_view bytes, std::string& out) {
    size_t at = out.size();
    out.append(bytes);
    size_t n = bytes.size();
    if (!ConvertToCp1250(charset, out.data() + at, n)) {
        out.resize(at);
        return false;
    }
    out.resize(at + n);
    return true;
}

// The ISO-8859-2 byte for a Windows-1250 one, or -1 where there is none. The letter at 0xA9 in
// ISO-8859-2 stands at 0x8A in Windows-1250, so 0x8A gives 0xA9.
int ToIso8859_2(unsigned char c) {
    static const std::array<int, 256> table = [] {
        std::array<int, 256> t;
        t.fill(-1);
        for (int j = 0; j < 0x80; ++j)
            t[j] = j;
        const uint8_t* rev = ReverseTable();
        for (int j = 0xA0; j < 0x100; ++j) {
            int b = FromCode(kIso8859_2[j - 0x80], rev);
            // Leaves out code points without a Windows-1250 byte: they come back as '?', and must
            // not overwrite its own entry.
            if (b >= 0x80)
                t[b] = j;
        }
        return t;
    }();
    return table[c];
}

// Chooses the narrowest label the text fits and, for iso-8859-2, rewrites the text to match. A
// euro sign (0x80) has no place there, so such text stays as it is under windows-1250.
const char* LabelText(std::string& text) {
    bool eight = false, latin2 = true;
    for (char c : text) {
        // A zero byte rules out us-ascii too, but does not stand in the way of iso-8859-2.
        if ((unsigned char)c >= 0x80 || c == 0) {
            eight = true;
            if ((unsigned char)c >= 0x80 && ToIso8859_2((unsigned char)c) < 0)
                latin2 = false;
        }
    }
    if (!eight)
        return "us-ascii";
    if (!latin2)
        return "windows-1250";
    // No -1 can turn up here, because the first loop has checked each high byte.
    for (char& c : text)
        if ((unsigned char)c >= 0x80)
            c = (char)ToIso8859_2((unsigned char)c);
    return "iso-8859-2";
}

} // namespace mimecharset
