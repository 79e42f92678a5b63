#include "mailsec/MimeCharset.h"

#include <cstdint>

#include "platform/base/Cp1250.h"

namespace mimecharset {

extern const uint16_t kIso8859_2[128];
extern const uint16_t kWindows1252[128];
extern const uint16_t kIso8859_15[128];

namespace {

enum class Kind { Unknown, Same, Utf8, Latin1, Table };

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

Kind Classify(std::string_view name, const uint16_t*& table) {
    // RFC 2231 lets a language follow the charset: "utf-8*hu".
    size_t star = name.find('*');
    if (star != std::string_view::npos)
        name = name.substr(0, star);
    static const char* const same[] = {"windows-1250", "cp1250", "x-cp1250", "win-1250", "us-ascii", "ascii"};
    for (const char* s : same)
        if (EqualsNoCase(name, s))
            return Kind::Same;
    if (EqualsNoCase(name, "utf-8") || EqualsNoCase(name, "utf8"))
        return Kind::Utf8;
    static const char* const latin1[] = {"iso-8859-1", "iso8859-1", "iso_8859-1", "latin1", "latin-1", "l1"};
    for (const char* s : latin1)
        if (EqualsNoCase(name, s))
            return Kind::Latin1;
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
    return Kind::Unknown;
}

} // namespace

bool AppendAsCp1250(std::string_view charset, std::string_view bytes, std::string& out) {
    const uint16_t* table = nullptr;
    switch (Classify(charset, table)) {
    case Kind::Unknown:
        return false;
    case Kind::Same:
        out.append(bytes);
        return true;
    case Kind::Utf8:
        out += cp1250::FromUtf8(bytes);
        return true;
    case Kind::Latin1:
    case Kind::Table: {
        std::string utf8;
        utf8.reserve(bytes.size() * 2);
        for (unsigned char c : bytes)
            cp1250::AppendUtf8(c < 0x80 || !table ? c : table[c - 0x80], utf8);
        out += cp1250::FromUtf8(utf8);
        return true;
    }
    }
    return false;
}

} // namespace mimecharset
