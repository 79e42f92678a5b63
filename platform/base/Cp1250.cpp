/*
 * Compares, collates and converts Windows-1250 text through tables indexed by byte. The plain
 * comparisons fold bytes with the lower case table, while collation and sort keys widen the text
 * to UTF-16 and hand it to Hungarian ICU collators, created on first use and then shared. UTF-8
 * output looks up each byte in the forward table; UTF-8 input goes back through a reverse table
 * built once from that same table.
 */
#include "platform/base/Cp1250.h"

#include <memory>
#include <mutex>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace cp1250 {

int StrICmp(const char* a, const char* b) {
    // Read as unsigned, bytes from 0x80 up index the table instead of turning negative.
    const auto* x = (const uint8_t*)a;
    const auto* y = (const uint8_t*)b;
    for (;; ++x, ++y) {
        int cx = kLower[*x], cy = kLower[*y];
        if (cx != cy || cx == 0)
            return cx - cy;
    }
}

int StrNICmp(const char* a, const char* b, size_t n) {
    const auto* x = (const uint8_t*)a;
    const auto* y = (const uint8_t*)b;
    for (; n > 0; --n, ++x, ++y) {
        int cx = kLower[*x], cy = kLower[*y];
        // Equal bytes go on until the folded byte is zero, which ends both strings at once; the
        // sign of the difference gives the order.
        if (cx != cy || cx == 0)
            return cx - cy;
    }
    return 0;
}

static icu::UnicodeString ToUnicode(std::string_view text) {
    icu::UnicodeString u;
    // getBuffer makes room for one UTF-16 unit per byte, and releaseBuffer(0) sets the length back
    // to zero so that the appends start at the front.
    u.getBuffer((int32_t)text.size());
    u.releaseBuffer(0);
    for (unsigned char c : text)
        u.append((char16_t)kToUnicode[c]);
    return u;
}

namespace {
struct Collators {
    std::unique_ptr<icu::Collator> exact, noCase;
    Collators() {
        UErrorCode err = U_ZERO_ERROR;
        exact.reset(icu::Collator::createInstance(icu::Locale("hu"), err));
        // ICU calls do nothing when handed an error code that already holds a failure, so it is
        // cleared before the second collator.
        err = U_ZERO_ERROR;
        noCase.reset(icu::Collator::createInstance(icu::Locale("hu"), err));
        // Secondary strength ignores case but still tells accents apart.
        if (noCase)
            noCase->setStrength(icu::Collator::SECONDARY);
    }
};
// ICU collators are not thread-safe for compare on one instance across threads only when
// their attributes change; ours are set once, so sharing them is fine.
Collators& Get() {
    static Collators c;
    return c;
}
} // namespace

static int CompareWith(icu::Collator* coll, std::string_view a, std::string_view b) {
    // Without a collator the order is that of the bytes, which matches SortKey returning the text
    // itself.
    if (!coll) {
        int r = a.compare(b);
        return r < 0 ? -1 : r > 0 ? 1 : 0;
    }
    UErrorCode err = U_ZERO_ERROR;
    UCollationResult r = coll->compare(ToUnicode(a), ToUnicode(b), err);
    return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

int Collate(std::string_view a, std::string_view b) {
    return CompareWith(Get().exact.get(), a, b);
}
int CollateNoCase(std::string_view a, std::string_view b) {
    return CompareWith(Get().noCase.get(), a, b);
}

std::string SortKey(std::string_view text) {
    icu::Collator* coll = Get().exact.get();
    if (!coll)
        return std::string(text);
    icu::UnicodeString u = ToUnicode(text);
    std::string key(text.size() * 4 + 16, '\0');
    int32_t n = coll->getSortKey(u, (uint8_t*)key.data(), (int32_t)key.size());
    // getSortKey answers the length it needs, NUL included, even when the buffer is too small; a
    // text of 3 bytes gets 28 at first, and a longer key is made again in a buffer of the exact
    // size.
    if (n > (int32_t)key.size()) {
        key.resize(n);
        n = coll->getSortKey(u, (uint8_t*)key.data(), (int32_t)key.size());
    }
    // The key ends with a NUL; drop it so that std::string comparison sees only the key.
    key.resize(n > 0 ? n - 1 : 0);
    return key;
}

std::string ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (unsigned char c : text)
        AppendUtf8(kToUnicode[c], out);
    return out;
}

void AppendUtf8(uint32_t u, std::string& out) {
    if (u < 0x80) {
        out += (char)u;
    } else if (u < 0x800) {
        out += (char)(0xC0 | (u >> 6));
        out += (char)(0x80 | (u & 0x3F));
    } else {
        // U+20AC becomes E2 82 AC: the top 4 bits, then 6 and 6.
        out += (char)(0xE0 | (u >> 12));
        out += (char)(0x80 | ((u >> 6) & 0x3F));
        out += (char)(0x80 | (u & 0x3F));
    }
}

static int FromUnicodeChar(uint32_t u) {
    if (u < 0x80)
        return (int)u;
    // Indexed by code point; zero marks a character without a byte, which becomes '?'.
    static uint8_t rev[0x2200];
    static std::once_flag once;
    std::call_once(once, [] {
        for (int b = 0x80; b < 256; ++b)
            if (kToUnicode[b] < sizeof(rev) && kToUnicode[b] != 0xFFFD)
                rev[kToUnicode[b]] = (uint8_t)b;
    });
    if (u < sizeof(rev) && rev[u])
        return rev[u];
    return '?';
}

std::string FromUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = s[i];
        uint32_t u;
        size_t len;
        if (c < 0x80) {
            u = c, len = 1;
        } else if ((c & 0xE0) == 0xC0) {
            u = c & 0x1F, len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            u = c & 0x0F, len = 3;
        } else if ((c & 0xF8) == 0xF0) {
            u = c & 0x07, len = 4;
        } else {
            out += '?';
            ++i;
            continue;
        }
        // A sequence cut off by the end of the text gives one '?' and ends the loop.
        if (i + len > s.size()) {
            out += '?';
            break;
        }
        bool ok = true;
        for (size_t k = 1; k < len; ++k) {
            unsigned char d = s[i + k];
            if ((d & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            // For C5 91, u starts as 5 and becomes 5 * 64 + 0x11 = 0x151.
            u = (u << 6) | (d & 0x3F);
        }
        if (!ok) {
            out += '?';
            // Only the lead byte is skipped, since the byte that broke the sequence may start a
            // character: E2 41 42 gives "?AB".
            ++i;
            continue;
        }
        out += (char)FromUnicodeChar(u);
        i += len;
    }
    return out;
}

} // namespace cp1250
