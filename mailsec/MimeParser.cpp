// The parsing half of CPop3Client: the lines of a received mail or of one MIME entity become a
// mail record with its header texts, body and parts.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/HuxApp.h"
#include "core/MailRecord.h"
#include "mailsec/MimeCharset.h"
#include "mailsec/MimeText.h"
#include "mailsec/Pop3Client.h"

namespace {

// 127 marks a byte outside the alphabet, which the decoder skips; "=" counts 0.
BYTE g_base64Table[256];
// The same values already in place for each of the four characters of a group, so that a group
// is four lookups and an OR; kBad marks a byte that needs the careful path ("=" included).
constexpr uint32_t kBad = 0x01000000;
uint32_t g_base64Shifted[4][256];
std::once_flag g_base64Once;

void BuildBase64Table() {
    std::call_once(g_base64Once, [] {
        memset(g_base64Table, 127, sizeof g_base64Table);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; alphabet[i]; ++i)
            g_base64Table[(BYTE)alphabet[i]] = (BYTE)i;
        g_base64Table[(BYTE)'='] = 0;
        for (int p = 0; p < 4; ++p)
            for (int c = 0; c < 256; ++c) {
                BYTE v = g_base64Table[c];
                g_base64Shifted[p][c] = v == 127 || c == '=' ? kBad : (uint32_t)v << (18 - 6 * p);
            }
    });
}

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

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && StartsNoCase(a, b);
}

inline bool IsBlankOrTab(char c) {
    return c == ' ' || c == '\t';
}

std::string_view TrimLeft(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && IsBlankOrTab(s[i]))
        ++i;
    return s.substr(i);
}

std::string_view Trim(std::string_view s) {
    s = TrimLeft(s);
    while (!s.empty() && IsBlankOrTab(s.back()))
        s.remove_suffix(1);
    return s;
}

// A line that is empty or holds only blanks ends a header; a TAB does not count.
bool IsHeaderEnd(std::string_view line) {
    for (char c : line)
        if (c != ' ')
            return false;
    return true;
}

inline int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

struct Base64Group {
    unsigned quad = 0;
    int count = 0;
    int pads = 0;
};

// An unfinished last group of two or three characters still carries one or two bytes.
size_t Base64Flush(BYTE* out, Base64Group& g) {
    size_t bytes = 0;
    int data = g.count - g.pads;
    if (data >= 2) {
        unsigned q = g.quad << (6 * (4 - g.count));
        out[0] = (BYTE)(q >> 16);
        out[1] = (BYTE)(q >> 8);
        bytes = (size_t)data - 1;
    }
    g = Base64Group();
    return bytes;
}

#if defined(__x86_64__)
// Runs of 32 alphabet characters, 24 bytes out each, with AVX2 where the processor has it: each
// character is classified by its two halves and shifted to its value in one step. Line ends are
// stepped over; anything else outside the alphabet (padding, blanks) stops it, and the caller
// takes over there. Writes up to 8 bytes beyond the 24 of the last run.
__attribute__((target("avx2"))) size_t Base64RunsAvx2(const BYTE* in, size_t n, BYTE*& out) {
    const __m256i lutLo = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13,
                                           0x1A, 0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11,
                                           0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i lutHi = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10,
                                           0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08,
                                           0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m256i lutRoll = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16,
                                             19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i mask2F = _mm256_set1_epi8(0x2f);
    const __m256i pack = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6,
                                          5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, -1, -1);
    size_t i = 0;
    BYTE* o = out;
    while (i + 32 <= n) {
        __m256i str = _mm256_loadu_si256((const __m256i*)(in + i));
        __m256i hiNibbles = _mm256_and_si256(_mm256_srli_epi32(str, 4), mask2F);
        __m256i loNibbles = _mm256_and_si256(str, mask2F);
        __m256i hi = _mm256_shuffle_epi8(lutHi, hiNibbles);
        __m256i lo = _mm256_shuffle_epi8(lutLo, loNibbles);
        // Where the run holds something else, the whole groups before it still decode here; a
        // line end there is stepped over, anything else is the caller's.
        size_t valid = 32;
        if (!_mm256_testz_si256(lo, hi)) {
            __m256i bad = _mm256_and_si256(lo, hi);
            uint32_t mask = ~(uint32_t)_mm256_movemask_epi8(_mm256_cmpeq_epi8(bad, _mm256_setzero_si256()));
            valid = (size_t)__builtin_ctz(mask);
            if (valid == 0) {
                if (in[i] != '\r' && in[i] != '\n')
                    break;
                ++i;
                continue;
            }
            if (valid % 4)
                break;
        }
        __m256i eq2F = _mm256_cmpeq_epi8(str, mask2F);
        __m256i roll = _mm256_shuffle_epi8(lutRoll, _mm256_add_epi8(eq2F, hiNibbles));
        str = _mm256_add_epi8(str, roll);
        // Four 6-bit values to 24 bits per 32-bit lane, then the bytes in order.
        __m256i merged = _mm256_maddubs_epi16(str, _mm256_set1_epi32(0x01400140));
        __m256i bits = _mm256_madd_epi16(merged, _mm256_set1_epi32(0x00011000));
        bits = _mm256_shuffle_epi8(bits, pack);
        bits = _mm256_permutevar8x32_epi32(bits, lanes);
        _mm256_storeu_si256((__m256i*)o, bits);
        o += valid / 4 * 3;
        i += valid;
        // The line end that stopped the run, at once.
        while (valid < 32 && i < n && (in[i] == '\r' || in[i] == '\n'))
            ++i;
    }
    out = o;
    return i;
}

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// The same 64 characters at a time with AVX-512 VBMI2 where the processor has it: one table
// lookup classifies and translates, the line ends in a run are squeezed out, and the whole groups
// go out with a masked store, so nothing is written beyond them. A group cut by the end of the
// run begins the next one. Stops where AVX2 would.
__attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi2"))) size_t
Base64RunsAvx512(const BYTE* in, size_t n, BYTE*& out) {
    alignas(64) static const int8_t kValues[128] = {
        -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128,
        -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128,
        -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, 62,   -128, -128, -128, 63,
        52,   53,   54,   55,   56,   57,   58,   59,   60,   61,   -128, -128, -128, -128, -128, -128,
        -128, 0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,
        15,   16,   17,   18,   19,   20,   21,   22,   23,   24,   25,   -128, -128, -128, -128, -128,
        -128, 26,   27,   28,   29,   30,   31,   32,   33,   34,   35,   36,   37,   38,   39,   40,
        41,   42,   43,   44,   45,   46,   47,   48,   49,   50,   51,   -128, -128, -128, -128, -128};
    // Each 32-bit lane holds three bytes, the first of them highest.
    alignas(64) static const int8_t kPack[64] = {
        2,  1,  0,  6,  5,  4,  10, 9,  8,  14, 13, 12, 18, 17, 16, 22, 21, 20, 26, 25, 24, 30, 29, 28,
        34, 33, 32, 38, 37, 36, 42, 41, 40, 46, 45, 44, 50, 49, 48, 54, 53, 52, 58, 57, 56, 62, 61, 60};
    const __m512i lutLo = _mm512_load_si512((const void*)kValues);
    const __m512i lutHi = _mm512_load_si512((const void*)(kValues + 64));
    const __m512i pack = _mm512_load_si512((const void*)kPack);
    const __m512i cr = _mm512_set1_epi8('\r'), lf = _mm512_set1_epi8('\n');
    size_t i = 0;
    BYTE* o = out;
    while (i + 64 <= n) {
        __m512i str = _mm512_loadu_si512((const void*)(in + i));
        __m512i values = _mm512_permutex2var_epi8(lutLo, str, lutHi);
        uint64_t bad = _mm512_movepi8_mask(_mm512_or_si512(values, str));
        uint64_t ends = _mm512_cmpeq_epi8_mask(str, cr) | _mm512_cmpeq_epi8_mask(str, lf);
        if (bad & ~ends)
            break;
        uint64_t good = ~bad;
        size_t count = (size_t)__builtin_popcountll(good);
        size_t groups = count / 4;
        // Where the next run begins: after the last whole group's characters.
        size_t step = 64;
        if (count % 4)
            step = groups ? (size_t)__builtin_ctzll(_pdep_u64(1ull << (groups * 4), good)) : 0;
        if (!groups) {
            // Line ends only before the first character, or too few characters to matter here.
            size_t first = good ? (size_t)__builtin_ctzll(good) : 64;
            if (first == 0)
                break;
            i += first;
            continue;
        }
        if (bad)
            values = _mm512_maskz_compress_epi8(good, values);
        __m512i merged = _mm512_maddubs_epi16(values, _mm512_set1_epi32(0x01400140));
        __m512i bits = _mm512_madd_epi16(merged, _mm512_set1_epi32(0x00011000));
        bits = _mm512_maskz_permutexvar_epi8(~0ull, pack, bits);
        _mm512_mask_storeu_epi8(o, _bzhi_u64(~0ull, (unsigned)(groups * 3)), bits);
        o += groups * 3;
        i += step;
    }
    out = o;
    return i;
}

bool HasAvx512() {
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
                            __builtin_cpu_supports("bmi2");
    return has;
}
#endif

// Decodes base64 text into out, which has room for 3 bytes per 4 input bytes plus 11. A group may
// continue on the next call; Base64Flush ends it. Line ends and other bytes outside the
// alphabet are skipped, so that a run of whole lines decodes in one call.
size_t Base64Chunk(const BYTE* in, size_t n, BYTE* out, Base64Group& g) {
    BYTE* o = out;
    size_t i = 0;
    const uint32_t* d0 = g_base64Shifted[0];
    const uint32_t* d1 = g_base64Shifted[1];
    const uint32_t* d2 = g_base64Shifted[2];
    const uint32_t* d3 = g_base64Shifted[3];
    while (i < n) {
        // Whole groups of four alphabet characters, the usual case, without the per-byte state.
        if (g.count == 0) {
#if defined(__x86_64__)
            if (n - i >= 64 && HasAvx512())
                i += Base64RunsAvx512(in + i, n - i, o);
            if (n - i >= 32 && HasAvx2())
                i += Base64RunsAvx2(in + i, n - i, o);
#endif
            while (i + 8 <= n) {
                uint32_t v = d0[in[i]] | d1[in[i + 1]] | d2[in[i + 2]] | d3[in[i + 3]];
                uint32_t w = d0[in[i + 4]] | d1[in[i + 5]] | d2[in[i + 6]] | d3[in[i + 7]];
                if ((v | w) & kBad)
                    break;
                o[0] = (BYTE)(v >> 16);
                o[1] = (BYTE)(v >> 8);
                o[2] = (BYTE)v;
                o[3] = (BYTE)(w >> 16);
                o[4] = (BYTE)(w >> 8);
                o[5] = (BYTE)w;
                o += 6;
                i += 8;
            }
            while (i + 4 <= n) {
                uint32_t v = d0[in[i]] | d1[in[i + 1]] | d2[in[i + 2]] | d3[in[i + 3]];
                if (v & kBad)
                    break;
                o[0] = (BYTE)(v >> 16);
                o[1] = (BYTE)(v >> 8);
                o[2] = (BYTE)v;
                o += 3;
                i += 4;
            }
            if (i >= n)
                break;
        }
        // One byte the careful way.
        BYTE ch = in[i++];
        unsigned v = g_base64Table[ch];
        if (v == 127)
            continue;
        if (ch == '=') {
            // Padding only after two characters of a group; a stray one is skipped.
            if (g.count < 2)
                continue;
            ++g.pads;
        } else if (g.pads) {
            // Data after a short padded group starts a new group.
            o += Base64Flush(o, g);
        }
        g.quad = (g.quad << 6) | v;
        if (++g.count == 4) {
            int bytes = 3 - g.pads;
            o[0] = (BYTE)(g.quad >> 16);
            o[1] = (BYTE)(g.quad >> 8);
            o[2] = (BYTE)g.quad;
            o += bytes;
            g = Base64Group();
        }
    }
    return (size_t)(o - out);
}

// Quoted-printable of one line into out (room for n bytes). Answers whether the line ends with a
// line break, which is false after a soft break ("=" at the end, or followed only by blanks).
bool QpLine(const char* in, size_t n, BYTE* out, size_t& outLen, bool underscoreIsBlank) {
    BYTE* o = out;
    size_t i = 0;
    while (i < n) {
        // Runs of plain bytes go in one copy.
        const char* eq = (const char*)memchr(in + i, '=', n - i);
        size_t stop = eq ? (size_t)(eq - in) : n;
        if (underscoreIsBlank) {
            for (; i < stop; ++i)
                *o++ = in[i] == '_' ? ' ' : (BYTE)in[i];
        } else {
            memcpy(o, in + i, stop - i);
            o += stop - i;
            i = stop;
        }
        if (i >= n)
            break;
        // in[i] is '='.
        size_t rest = i + 1;
        while (rest < n && IsBlankOrTab(in[rest]))
            ++rest;
        if (rest == n) {
            outLen = (size_t)(o - out);
            return false;
        }
        int hi = i + 1 < n ? HexValue(in[i + 1]) : -1;
        int lo = i + 2 < n ? HexValue(in[i + 2]) : -1;
        if (hi >= 0 && lo >= 0) {
            *o++ = (BYTE)(hi * 16 + lo);
            i += 3;
        } else {
            // Not an escape: the sign stays, as robust readers keep it.
            *o++ = '=';
            ++i;
        }
    }
    outLen = (size_t)(o - out);
    return true;
}

// One parameter of a Content-Type or Content-Disposition value.
struct MimeParam {
    std::string key; // lower case
    std::string value;
    bool quoted = false;
};

// The parameters after the first ";" of a header value; quoted strings may hold ";".
std::vector<MimeParam> ParseParams(std::string_view v) {
    std::vector<MimeParam> params;
    size_t i = v.find(';');
    if (i == std::string_view::npos)
        return params;
    while (i < v.size()) {
        while (i < v.size() && (v[i] == ';' || IsBlankOrTab(v[i])))
            ++i;
        size_t k = i;
        while (i < v.size() && v[i] != '=' && v[i] != ';')
            ++i;
        std::string_view key = Trim(v.substr(k, i - k));
        if (i >= v.size() || v[i] != '=') {
            continue;
        }
        ++i;
        while (i < v.size() && IsBlankOrTab(v[i]))
            ++i;
        MimeParam p;
        for (char c : key)
            p.key += Lower(c);
        if (i < v.size() && v[i] == '"') {
            p.quoted = true;
            for (++i; i < v.size() && v[i] != '"'; ++i) {
                if (v[i] == '\\' && i + 1 < v.size())
                    ++i;
                p.value += v[i];
            }
            if (i < v.size())
                ++i;
            while (i < v.size() && v[i] != ';')
                ++i;
        } else {
            size_t s = i;
            while (i < v.size() && v[i] != ';')
                ++i;
            p.value = std::string(Trim(v.substr(s, i - s)));
        }
        if (!p.key.empty())
            params.push_back(std::move(p));
    }
    return params;
}

// Percent escapes of an RFC 2231 value.
void AppendPercentDecoded(std::string_view s, std::string& out) {
    for (size_t i = 0; i < s.size(); ++i) {
        int hi, lo;
        if (s[i] == '%' && i + 2 < s.size() + 0 && (hi = HexValue(s[i + 1])) >= 0 &&
            (lo = HexValue(s[i + 2])) >= 0) {
            out += (char)(hi * 16 + lo);
            i += 2;
        } else {
            out += s[i];
        }
    }
}

// The named parameter in its RFC 2231 form ("name*", "name*0*", "name*1" ...), converted to the
// program's code page; false when the value has no such form.
bool FindExtendedParam(const std::vector<MimeParam>& params, const std::string& name, std::string& out) {
    std::vector<const MimeParam*> sections;
    const MimeParam* single = nullptr;
    for (const MimeParam& p : params) {
        if (p.key.size() <= name.size() || p.key.compare(0, name.size(), name) != 0 ||
            p.key[name.size()] != '*')
            continue;
        std::string_view rest = std::string_view(p.key).substr(name.size() + 1);
        if (rest.empty()) {
            single = &p;
            continue;
        }
        bool ext = rest.back() == '*';
        if (ext)
            rest.remove_suffix(1);
        if (rest.empty() || rest.size() > 3 || rest.find_first_not_of("0123456789") != std::string_view::npos)
            continue;
        size_t index = (size_t)std::stoi(std::string(rest));
        if (index >= sections.size())
            sections.resize(index + 1, nullptr);
        if (!sections[index])
            sections[index] = &p;
    }
    std::string charset, raw;
    auto take = [&](const MimeParam& p, bool ext, bool first) {
        std::string_view v = p.value;
        if (ext && first) {
            size_t q1 = v.find('\'');
            size_t q2 = q1 == std::string_view::npos ? q1 : v.find('\'', q1 + 1);
            if (q2 != std::string_view::npos) {
                charset = std::string(v.substr(0, q1));
                v = v.substr(q2 + 1);
            }
        }
        if (ext)
            AppendPercentDecoded(v, raw);
        else
            raw.append(v);
    };
    if (single) {
        take(*single, true, true);
    } else if (!sections.empty() && sections[0]) {
        for (size_t i = 0; i < sections.size() && sections[i]; ++i)
            take(*sections[i], sections[i]->key.back() == '*', i == 0);
    } else {
        return false;
    }
    out.clear();
    if (charset.empty() || !mimecharset::AppendAsCp1250(charset, raw, out))
        out = raw;
    return true;
}

const MimeParam* FindParam(const std::vector<MimeParam>& params, std::string_view name) {
    const MimeParam* found = nullptr;
    for (const MimeParam& p : params)
        if (p.key == name)
            found = &p; // the last one wins
    return found;
}

} // namespace

// A growing byte buffer whose storage can become an attachment's data (new[] / delete[]), or,
// made on a string, becomes that string, so that a letter's text is not held twice.
class CPop3Client::ByteSink {
public:
    ByteSink() = default;
    explicit ByteSink(std::string& text) : m_str(&text) { text.clear(); }
    ByteSink(const ByteSink&) = delete;
    ByteSink& operator=(const ByteSink&) = delete;
    ~ByteSink() { delete[] m_p; }

    // Room for about n more bytes to come, taken at once.
    void Expect(size_t n) {
        if (m_str)
            m_str->reserve(m_len + n + 1);
        else
            Reserve(n);
    }
    // Room for n more bytes and a NUL; doubles, so that big parts cost linear time.
    BYTE* Reserve(size_t n) {
        if (m_str) {
            // The string grows only by what is about to be written.
            if (m_len + n + 1 > m_str->size()) {
                if (m_len + n + 1 > m_str->capacity())
                    m_str->reserve(std::max(m_str->capacity() * 2, m_len + n + 1));
                m_str->resize(m_len + n + 1);
            }
            return (BYTE*)m_str->data() + m_len;
        }
        if (m_len + n + 1 > m_cap) {
            size_t cap = std::max(m_cap * 2, m_len + n + 1);
            BYTE* p = new BYTE[cap];
            if (m_len)
                memcpy(p, m_p, m_len);
            delete[] m_p;
            m_p = p;
            m_cap = cap;
        }
        return m_p + m_len;
    }
    void Commit(size_t n) { m_len += n; }
    void Append(const void* data, size_t n) {
        memcpy(Reserve(n), data, n);
        m_len += n;
    }
    void Cut(size_t n) { m_len -= n; }
    size_t Length() const { return m_len; }
    const BYTE* Data() const { return m_str ? (const BYTE*)m_str->data() : m_p; }
    BYTE* Data() { return m_str ? (BYTE*)m_str->data() : m_p; }
    // The string made on ends at the data; one much bigger than it gives the rest back.
    void FinishText() {
        m_str->resize(m_len);
        if (m_str->capacity() > 2 * (m_len + 1) + 64)
            m_str->shrink_to_fit();
    }
    // The data with a NUL after it; the sink is empty afterwards.
    BYTE* Release() {
        if (m_str) {
            BYTE* p = new BYTE[m_len + 1];
            memcpy(p, m_str->data(), m_len);
            p[m_len] = 0;
            std::string().swap(*m_str);
            m_len = 0;
            return p;
        }
        Reserve(0);
        // Data that came out much smaller than reserved (blanks in base64) gives the rest back.
        if (m_cap > 2 * (m_len + 1) + 64) {
            BYTE* p = new BYTE[m_len + 1];
            memcpy(p, m_p, m_len);
            delete[] m_p;
            m_p = p;
            m_cap = m_len + 1;
        }
        m_p[m_len] = 0;
        BYTE* p = m_p;
        m_p = nullptr;
        m_len = m_cap = 0;
        return p;
    }

private:
    std::string* m_str = nullptr;
    BYTE* m_p = nullptr;
    size_t m_len = 0;
    size_t m_cap = 0;
};

CString SanitizeHeaderValue(const CString& value) {
    CString out = value;
    std::string& s = out.str();
    for (char& c : s)
        if (((BYTE)c < 0x20 && c != '\t') || c == 0x7F)
            c = ' ';
    return out;
}

CString SafeAttachmentFileName(const CString& name) {
    std::string_view s = name.view();
    size_t slash = s.find_last_of("/\\");
    if (slash != std::string_view::npos)
        s = s.substr(slash + 1);
    std::string out;
    for (char c : s)
        if ((BYTE)c >= 0x20 && c != 0x7F)
            out += c;
    // No hidden files, no "." or "..", no blanks or dots at the ends.
    size_t b = out.find_first_not_of(". ");
    if (b == std::string::npos)
        return CString();
    out.erase(0, b);
    while (!out.empty() && (out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    // File systems take 255 bytes; keep the extension of a longer name.
    const size_t limit = 200;
    if (out.size() > limit) {
        size_t dot = out.rfind('.');
        std::string ext =
            dot != std::string::npos && out.size() - dot <= 16 ? out.substr(dot) : std::string();
        out = out.substr(0, limit - ext.size()) + ext;
    }
    return CString(std::move(out));
}

CPop3Client::CPop3Client() {
    BuildBase64Table();
    m_decodeBufferSize = 500;
    m_decodeBuffer = new BYTE[m_decodeBufferSize];
}

CPop3Client::~CPop3Client() {
    FreeLines();
    delete[] m_decodeBuffer;
    delete[] m_messageSizes;
    delete[] m_skipFlags;
    while (!m_pendingMails.IsEmpty())
        delete m_pendingMails.RemoveHead();
}

void CPop3Client::FreeLines() {
    m_lines.RemoveAll();
}

namespace {

// Appends base + the position after each sep in the n bytes; answers the position after the
// last one (0 when there is none).
size_t LineEndsPlain(const char* p, size_t n, char sep, uint32_t base, std::vector<uint32_t>& ends) {
    size_t after = 0;
    for (size_t at = 0; at < n;) {
        const char* e = (const char*)memchr(p + at, sep, n - at);
        if (!e)
            break;
        at = after = (size_t)(e - p) + 1;
        ends.push_back(base + (uint32_t)at);
    }
    return after;
}

#if defined(__x86_64__)
// The text copied to p and its line ends found on the way, 32 bytes at a time: lines of mail are
// short, so one search per line costs more than the search itself, and the copy reads each byte
// once with the search.
__attribute__((target("avx2"))) size_t CopyLineEndsAvx2(char* p, const char* text, size_t n, char sep,
                                                        uint32_t base, std::vector<uint32_t>& ends) {
    const __m256i want = _mm256_set1_epi8(sep);
    size_t after = 0, i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i chunk = _mm256_loadu_si256((const __m256i*)(text + i));
        if (p)
            _mm256_storeu_si256((__m256i*)(p + i), chunk);
        uint32_t mask = (uint32_t)_mm256_movemask_epi8(_mm256_cmpeq_epi8(chunk, want));
        while (mask) {
            after = i + (size_t)__builtin_ctz(mask) + 1;
            ends.push_back(base + (uint32_t)after);
            mask &= mask - 1;
        }
    }
    if (p)
        memcpy(p + i, text + i, n - i);
    size_t rest = LineEndsPlain(text + i, n - i, sep, base + (uint32_t)i, ends);
    return rest ? i + rest : after;
}

// The same 64 bytes at a time with AVX-512.
__attribute__((target("avx512f,avx512bw"))) size_t CopyLineEndsAvx512(char* p, const char* text, size_t n,
                                                                      char sep, uint32_t base,
                                                                      std::vector<uint32_t>& ends) {
    const __m512i want = _mm512_set1_epi8(sep);
    size_t after = 0, i = 0;
    for (; i + 64 <= n; i += 64) {
        __m512i chunk = _mm512_loadu_si512((const void*)(text + i));
        if (p)
            _mm512_storeu_si512((void*)(p + i), chunk);
        uint64_t mask = _mm512_cmpeq_epi8_mask(chunk, want);
        while (mask) {
            after = i + (size_t)__builtin_ctzll(mask) + 1;
            ends.push_back(base + (uint32_t)after);
            mask &= mask - 1;
        }
    }
    if (p)
        memcpy(p + i, text + i, n - i);
    size_t rest = LineEndsPlain(text + i, n - i, sep, base + (uint32_t)i, ends);
    return rest ? i + rest : after;
}
#endif

// Copies the n bytes of text to p (unless p is null) and appends base + the position after each
// sep; answers the position after the last one (0 when there is none).
size_t CopyLineEnds(char* p, const char* text, size_t n, char sep, uint32_t base,
                    std::vector<uint32_t>& ends) {
#if defined(__x86_64__)
    if (HasAvx512())
        return CopyLineEndsAvx512(p, text, n, sep, base, ends);
    if (HasAvx2())
        return CopyLineEndsAvx2(p, text, n, sep, base, ends);
#endif
    if (p)
        memcpy(p, text, n);
    return LineEndsPlain(text, n, sep, base, ends);
}

} // namespace

char CMailLines::Separator(const char* text, size_t length) {
    const char* lf = (const char*)memchr(text, '\n', length);
    // A mail with no LF at all ends its lines in CR alone, as old Macintosh programs wrote.
    const char sep = !lf && memchr(text, '\r', length) ? '\r' : '\n';
    if (IsEmpty())
        m_crOnly = sep == '\r';
    else if (m_crOnly != (sep == '\r'))
        m_crOnly = false;
    return sep;
}

void CMailLines::AddTextInPlace(const char* text, size_t length) {
    // Offsets within a block are 32-bit.
    if (length > UINT32_MAX) {
        AddText(text, length);
        return;
    }
    if (!length)
        return;
    const char sep = Separator(text, length);
    m_ends.reserve(m_ends.size() + length / 64 + 1);
    Block b;
    b.data = const_cast<char*>(text);
    b.size = b.cap = length;
    b.borrowed = true;
    b.firstLine = GetCount();
    size_t at = CopyLineEnds(nullptr, text, length, sep, 0, m_ends);
    if (at < length)
        m_ends.push_back((uint32_t)length);
    m_blocks.push_back(std::move(b));
}

void CMailLines::AddText(const char* text, size_t length) {
    const char sep = Separator(text, length);
    // Room for lines of mail's usual length; more grow the list as they come.
    Reserve(length, length / 64 + 1);
    m_reserveExact = true;
    size_t i = 0;
    while (i < length) {
        // As many whole lines as the block has room for go in one copy.
        size_t room = m_blocks.empty() ? 0 : m_blocks.back().cap - m_blocks.back().size;
        size_t take = std::min(room, length - i);
        size_t last = std::string_view(text + i, take).rfind(sep);
        bool toEnd = take && i + take == length;
        if (last != std::string_view::npos || toEnd) {
            // The text may end in a line without its line end, which then fits too.
            size_t n = toEnd ? take : last + 1;
            Block& b = m_blocks.back();
            char* p = b.data + b.size;
            size_t at = CopyLineEnds(p, text + i, n, sep, (uint32_t)b.size, m_ends);
            if (at < n)
                m_ends.push_back((uint32_t)(b.size + n));
            b.size += n;
            i += n;
            continue;
        }
        // A line longer than the room left: a block of its own size or the usual one.
        const char* e = (const char*)memchr(text + i, sep, length - i);
        size_t end = e ? (size_t)(e - text) + 1 : length;
        size_t n = end - i;
        char* p = Room(n);
        memcpy(p, text + i, n);
        Block& b = m_blocks.back();
        b.size += n;
        m_ends.push_back((uint32_t)b.size);
        i = end;
    }
    m_reserve = 0;
}

void CPop3Client::AddText(const char* text, size_t length) {
    m_lines.AddText(text, length);
}

MailRecord* CPop3Client::ParseText(const char* text, size_t length, BOOL wholeMail, MailRecord* into) {
    try {
        m_lines.AddTextInPlace(text, length);
        return ParseMail(wholeMail, into);
    } catch (...) {
        // No line may outlive the call that lent the text.
        FreeLines();
        throw;
    }
}

void CPop3Client::ResetPart(BOOL mailLevel) {
    m_partEncoding = 0;
    m_partKind = 0;
    m_partFlags = 0;
    m_partName.Empty();
    m_partDescription.Empty();
    m_partFileName.Empty();
    m_partTyped = FALSE;
    m_partType.Empty();
    m_partCharset.Empty();
    m_partBoundary.Empty();
    m_partDemoted = FALSE;
    if (mailLevel) {
        m_ccText.Empty();
        m_boundary.Empty();
        m_multipart = 0;
        m_inMailHeader = 1;
    } else {
        m_inMailHeader = 0;
    }
}

int CPop3Client::ParseHeader(const CString& lineText) {
    std::string_view line = lineText.view();
    if (IsHeaderEnd(line))
        return 0;
    auto value = [&](size_t nameLength) { return TrimLeft(line.substr(nameLength)); };
    auto decoded = [&](size_t nameLength) {
        return SanitizeHeaderValue(DecodeHeaderWords(CString(value(nameLength))));
    };
    if (m_inMailHeader && m_mail) {
        if (StartsNoCase(line, "From:")) {
            m_mail->m_from = decoded(5);
            return 1;
        }
        if (StartsNoCase(line, "Reply-To:")) {
            m_mail->m_replyTo = decoded(9);
            return 1;
        }
        if (StartsNoCase(line, "cc:")) {
            m_ccText = decoded(3);
            return 1;
        }
        if (StartsNoCase(line, "To:")) {
            m_mail->m_to = decoded(3);
            return 1;
        }
        if (StartsNoCase(line, "Subject:")) {
            m_mail->m_subject = decoded(8);
            return 1;
        }
        if (StartsNoCase(line, "Date:")) {
            m_mail->m_date.Parse(CString(value(5)));
            return 1;
        }
        if (StartsNoCase(line, "X-HUX-BULL:")) {
            m_mail->m_flags |= MailFlags::kBulletin;
            size_t open = line.find('[');
            size_t close = open == std::string_view::npos ? open : line.find(']', open + 1);
            if (close != std::string_view::npos)
                m_mail->m_channel = SanitizeHeaderValue(CString(line.substr(open + 1, close - open - 1)));
            return 1;
        }
    }
    if (StartsNoCase(line, "Content-Type:")) {
        std::string_view v = value(13);
        m_partTyped = TRUE;
        std::vector<MimeParam> params = ParseParams(v);
        std::string type;
        for (char c : Trim(v.substr(0, std::min(v.find(';'), v.size()))))
            type += Lower(c);
        m_partType = CString(type);
        // "text" alone, without a subtype, is text too.
        std::string_view major = std::string_view(type).substr(0, std::min(type.find('/'), type.size()));
        if (major == "multipart") {
            const MimeParam* b = FindParam(params, "boundary");
            // An empty boundary would make every "--" line a boundary.
            if (b && !b->value.empty()) {
                if (m_inMailHeader || m_entityMode) {
                    m_boundary = "--" + CString(b->value);
                    m_multipart = 1;
                } else {
                    m_partBoundary = "--" + CString(b->value);
                }
                m_partKind = 100;
                return 1;
            }
            if (m_inMailHeader || m_entityMode)
                return 1;
        }
        if (major == "text" || major == "message") {
            m_partKind = 0;
            m_partFlags |= AttachmentRecord::kTextPart;
            if (major == "text")
                if (const MimeParam* c = FindParam(params, "charset"))
                    m_partCharset = CString(c->value);
        } else {
            m_partKind = 1;
        }
        std::string ext;
        if (FindExtendedParam(params, "name", ext)) {
            m_partName = CString(std::move(ext));
        } else if (const MimeParam* n = FindParam(params, "name")) {
            m_partName = n->quoted ? DecodeHeaderWords(CString(n->value)) : CString(n->value);
        }
        return 1;
    }
    if (StartsNoCase(line, "Content-Disposition:")) {
        std::vector<MimeParam> params = ParseParams(value(20));
        std::string ext;
        if (FindExtendedParam(params, "filename", ext)) {
            m_partFileName = CString(std::move(ext));
        } else if (const MimeParam* n = FindParam(params, "filename")) {
            m_partFileName = n->quoted ? DecodeHeaderWords(CString(n->value)) : CString(n->value);
        }
        return 1;
    }
    if (StartsNoCase(line, "Content-Transfer-Encoding:")) {
        std::string_view v = value(26);
        if (StartsNoCase(v, "base64"))
            m_partEncoding = 1;
        else if (StartsNoCase(v, "quoted-printable"))
            m_partEncoding = 2;
        else if (StartsNoCase(v, "binary"))
            m_partEncoding = 3;
        return 1;
    }
    if (StartsNoCase(line, "Content-Description:")) {
        m_partDescription = decoded(20);
        return 1;
    }
    return 1;
}

CString CPop3Client::DecodeHeaderWords(const CString& text) {
    std::string_view s = text.view();
    size_t search = s.find("=?");
    if (search == std::string_view::npos)
        return text;
    std::string out;
    // Adjacent words of one charset are joined as bytes before conversion, so that a character
    // split across two words survives.
    std::string runCharset, runBytes;
    bool haveRun = false;
    auto flushRun = [&] {
        if (haveRun && !mimecharset::AppendAsCp1250(runCharset, runBytes, out))
            out += runBytes;
        haveRun = false;
        runBytes.clear();
    };
    size_t literal = 0;                       // start of the text not yet copied
    size_t lastWord = std::string_view::npos; // where the last decoded word ended
    while (search != std::string_view::npos) {
        size_t start = search;
        size_t q1 = s.find('?', start + 2);
        size_t q2 = q1 == std::string_view::npos ? q1 : s.find('?', q1 + 1);
        size_t q3 = q2 == std::string_view::npos ? q2 : s.find('?', q2 + 1);
        size_t end = q3 == std::string_view::npos ? q3 : s.find('=', q3 + 1);
        int encoding = 0;
        if (end != std::string_view::npos)
            for (size_t i = q1 + 1; i < q2; ++i) {
                if (s[i] == 'q' || s[i] == 'Q')
                    encoding = 2;
                else if (s[i] == 'b' || s[i] == 'B')
                    encoding = 1;
            }
        if (end == std::string_view::npos || !encoding || q3 == q2 + 1) {
            search = s.find("=?", start + 2);
            continue;
        }
        std::string_view charset = s.substr(start + 2, q1 - start - 2);
        std::string_view encoded = s.substr(q2 + 1, q3 - q2 - 1);
        BYTE* data;
        int length;
        DecodeLine(CString(encoded), encoding, data, length, TRUE);
        if (encoding == 2 && length >= 2 && data[length - 2] == '\r' && data[length - 1] == '\n')
            length -= 2;
        std::string_view gap = s.substr(literal, start - literal);
        bool joins = lastWord == literal && Trim(gap).empty();
        if (!joins || !haveRun || !EqualsNoCase(runCharset, charset)) {
            flushRun();
            if (!joins)
                out.append(gap);
            runCharset = std::string(charset);
            haveRun = true;
        }
        runBytes.append((const char*)data, (size_t)length);
        literal = lastWord = end + 1;
        search = s.find("=?", literal);
    }
    flushRun();
    out.append(s.substr(literal));
    return CString(std::move(out));
}

void CPop3Client::DecodeLine(const CString& line, int encoding, BYTE*& out, int& outLength,
                             BOOL underscoreIsBlank) {
    int n = line.GetLength();
    int need = encoding == 0 ? n + 2 : n;
    if (m_decodeBufferSize <= need + 3) {
        delete[] m_decodeBuffer;
        m_decodeBufferSize = need + 4;
        m_decodeBuffer = new BYTE[m_decodeBufferSize];
    }
    out = m_decodeBuffer;
    size_t len = 0;
    switch (encoding) {
    case 0:
        memcpy(m_decodeBuffer, line.c_str(), (size_t)n);
        m_decodeBuffer[n] = '\r';
        m_decodeBuffer[n + 1] = '\n';
        len = (size_t)n + 2;
        break;
    case 1: {
        Base64Group g;
        len = Base64Chunk((const BYTE*)line.c_str(), (size_t)n, m_decodeBuffer, g);
        len += Base64Flush(m_decodeBuffer + len, g);
        break;
    }
    case 2:
        if (QpLine(line.c_str(), (size_t)n, m_decodeBuffer, len, underscoreIsBlank)) {
            m_decodeBuffer[len++] = '\r';
            m_decodeBuffer[len++] = '\n';
        }
        break;
    default:
        break;
    }
    m_decodeBuffer[len] = 0;
    outLength = (int)len;
}

// Walks the header lines from first, unfolding continuation lines, and hands each logical line
// to ParseHeader, or with remember keeps the three Content lines that the mail header defers.
// Answers the first body line: the one after the line that ends the header, or end.
int CPop3Client::ParseEntityHeader(int first, int end, BOOL remember, CString* contentLines) {
    int i = first;
    while (i < end) {
        CString logical(m_lines[i++]);
        if (!logical.IsEmpty()) {
            // Continuation lines join the line; an all-blank one is left to end the header.
            while (i < end) {
                std::string_view next = m_lines[i];
                if (next.size() <= 1 || !IsBlankOrTab(next[0]) || IsHeaderEnd(next))
                    break;
                size_t skip = 0;
                while (skip + 1 < next.size() && IsBlankOrTab(next[skip]))
                    ++skip;
                logical += ' ';
                logical.Append(next.data() + skip, (int)(next.size() - skip));
                ++i;
            }
        }
        if (remember) {
            std::string_view v = logical.view();
            int slot = StartsNoCase(v, "Content-Type:")                ? 0
                       : StartsNoCase(v, "Content-Transfer-Encoding:") ? 1
                       : StartsNoCase(v, "Content-Description:")       ? 2
                                                                       : -1;
            if (slot >= 0) {
                contentLines[slot] = std::move(logical);
                continue;
            }
        }
        if (ParseHeader(logical) == 0)
            return i;
    }
    return i;
}

namespace {
// Base64 decodes this much at a time, so that the text behind it can go while the rest decodes.
constexpr size_t kDecodeRun = 64 << 10;
} // namespace

// Decodes the lines from first up to end with the entity's transfer encoding, freeing the
// lines behind it. Answers how many bytes at the end are the line end before the next boundary
// (which belongs to that boundary): a line end the decoder added, or the binary data's own.
size_t CPop3Client::DecodeBody(int first, int end, ByteSink& out, BOOL& sawNul) {
    Base64Group group;
    size_t trail = 0;
    size_t checked = out.Length();
    const int encoding = m_partEncoding;
    // One reservation for the whole output: base64 makes three bytes of four, the others at
    // most the line and its line end.
    if (first < end) {
        size_t bytes = m_lines.Bytes(first, end), lines = (size_t)(end - first);
        out.Expect(encoding == 1 ? bytes / 4 * 3 + 16 : bytes + 2 * lines + 3);
    }
    for (int i = first; i < end; ++i) {
        if ((i & 255) == 0)
            m_lines.Release(i);
        switch (encoding) {
        case 1: {
            // The lines that lie together in one block go in runs of whole lines, line ends and
            // all, each given back once decoded.
            int stop;
            std::string_view run = m_lines.Run(i, end, stop, kDecodeRun);
            BYTE* o = out.Reserve(run.size() / 4 * 3 + 11);
            out.Commit(Base64Chunk((const BYTE*)run.data(), run.size(), o, group));
            i = stop - 1;
            m_lines.Release(i);
            break;
        }
        case 2: {
            std::string_view line = m_lines[i];
            size_t len;
            BYTE* o = out.Reserve(line.size() + 2);
            bool broke = QpLine(line.data(), line.size(), o, len, false);
            if (broke) {
                o[len] = '\r';
                o[len + 1] = '\n';
                len += 2;
            }
            trail = broke ? 2 : 0;
            out.Commit(len);
            break;
        }
        case 3: {
            // Binary: the bytes as they came, line ends included.
            std::string_view raw = m_lines.Raw(i);
            out.Append(raw.data(), raw.size());
            trail = raw.size() - m_lines[i].size();
            break;
        }
        default: {
            std::string_view line = m_lines[i];
            size_t n = line.size();
            BYTE* o = out.Reserve(n + 2);
            memcpy(o, line.data(), n);
            o[n] = '\r';
            o[n + 1] = '\n';
            out.Commit(n + 2);
            trail = 2;
            break;
        }
        }
    }
    if (encoding == 1)
        out.Commit(Base64Flush(out.Reserve(3), group));
    if (!sawNul && out.Length() > checked && memchr(out.Data() + checked, 0, out.Length() - checked))
        sawNul = TRUE;
    return first < end ? trail : 0;
}

// The decoded text of a text entity, from its declared charset into the program's code page.
void CPop3Client::ConvertText(ByteSink& data) {
    if (m_partCharset.IsEmpty() || !data.Length())
        return;
    size_t n = data.Length();
    if (mimecharset::ConvertToCp1250(m_partCharset.view(), (char*)data.Data(), n))
        data.Cut(data.Length() - n);
}

// The decoded data, flags, name and description of the current entity into the part.
void CPop3Client::FillPart(AttachmentRecord* part, ByteSink& data) {
    part->m_size = (DWORD)data.Length();
    part->m_data = data.Release();
    part->m_partFlags = (WORD)m_partFlags;
    // The disposition's file name comes first, as in every reader of such mail.
    const CString& name = m_partFileName.IsEmpty() ? m_partName : m_partFileName;
    part->m_fileName = SafeAttachmentFileName(SanitizeHeaderValue(name));
    part->m_description = m_partDescription;
}

AttachmentRecord* CPop3Client::BuildPart(int first, int end) {
    ByteSink data;
    BOOL sawNul = FALSE;
    // Text keeps its lines, each with CR LF, whatever encoding it declared.
    if (m_partEncoding == 3 && (m_partFlags & AttachmentRecord::kTextPart))
        m_partEncoding = 0;
    size_t trail = DecodeBody(first, end, data, sawNul);
    if ((m_partFlags & AttachmentRecord::kTextPart) && sawNul) {
        m_partFlags &= ~(UINT)AttachmentRecord::kTextPart;
        if (HuxApp())
            HuxApp()->Log("Attachment -> binary due to 0x00\r\n");
    }
    // The other alternatives of a plain text are kept as they came, as attachments.
    if (m_partDemoted)
        m_partFlags &= ~(UINT)AttachmentRecord::kTextPart;
    // The line end before a boundary belongs to the boundary: binary data ends without it, while
    // text keeps it, so that the text parts of a letter stay on lines of their own.
    if (!(m_partFlags & AttachmentRecord::kTextPart))
        data.Cut(trail);
    else
        ConvertText(data);
    AttachmentRecord* part = new AttachmentRecord;
    FillPart(part, data);
    return part;
}

void CPop3Client::AddPart(AttachmentRecord* part) {
    if (!m_mail->m_parts)
        m_mail->m_parts = new CAttachmentList;
    m_mail->m_parts->AddTail(part);
}

namespace {

// Deeper multiparts than this stay whole, as one part.
constexpr int kMaxNesting = 16;

// 1 for a delimiter line of the boundary, 2 for the closing one; blanks may follow either.
// As the mail standard has it: the boundary exactly, in its own case, and only blanks after it.
// A line that merely begins with it, in any case, would split a nested multipart whose
// boundary extends the outer one.
int BoundaryKind(std::string_view v, std::string_view boundary) {
    if (v.size() < boundary.size() || v.empty() || v[0] != '-' ||
        v.compare(0, boundary.size(), boundary) != 0)
        return 0;
    v.remove_prefix(boundary.size());
    int kind = 1;
    if (v.size() >= 2 && v[0] == '-' && v[1] == '-') {
        kind = 2;
        v.remove_prefix(2);
    }
    return Trim(v).empty() ? kind : 0;
}

} // namespace

// The parts of the multipart body in the lines from first up to end, appended to the mail in
// order; nested multiparts are taken apart in turn. In an alternative the first plain text
// stands for the others, which become attachments (demote: every text in here is one).
void CPop3Client::ParseMultipart(int first, int end, const CString& boundaryText, BOOL alternative,
                                 BOOL demote, int depth) {
    std::string_view boundary = boundaryText.view();
    std::vector<std::pair<int, int>> parts; // first line, end (its boundary line)
    int partStart = -1;
    BOOL closed = FALSE;
    for (int i = m_lines.NextLineStarting('-', first, end); i < end && !closed;
         i = m_lines.NextLineStarting('-', i + 1, end)) {
        int kind = BoundaryKind(m_lines[i], boundary);
        if (!kind)
            continue;
        if (partStart >= 0)
            parts.emplace_back(partStart, i);
        partStart = i + 1;
        closed = kind == 2;
    }
    // A truncated mail keeps its last part, which runs to the end.
    if (partStart >= 0 && !closed)
        parts.emplace_back(partStart, end);
    size_t chosen = parts.size();
    if (alternative && !demote) {
        for (size_t k = 0; k < parts.size() && chosen == parts.size(); ++k) {
            ResetPart(FALSE);
            ParseEntityHeader(parts[k].first, parts[k].second, FALSE, nullptr);
            std::string_view type = m_partType.view();
            if (type == "text/plain" || type == "text" || !m_partTyped)
                chosen = k;
        }
        // Without a plain text the first alternative is the letter.
        if (chosen == parts.size())
            chosen = 0;
    }
    for (size_t k = 0; k < parts.size(); ++k) {
        auto [partFirst, partEnd] = parts[k];
        BOOL demoteThis = demote || (alternative && k != chosen);
        ResetPart(FALSE);
        int partBody = ParseEntityHeader(partFirst, partEnd, FALSE, nullptr);
        if (m_partKind == 100 && depth < kMaxNesting) {
            CString inner = m_partBoundary;
            BOOL innerAlternative = m_partType == "multipart/alternative";
            ParseMultipart(partBody, partEnd, inner, innerAlternative, demoteThis, depth + 1);
        } else {
            m_partDemoted = demoteThis;
            AddPart(BuildPart(partBody, partEnd));
        }
        m_lines.Release(partEnd);
    }
}

MailRecord* CPop3Client::ParseMail(BOOL wholeMail, MailRecord* into) {
    ResetPart(TRUE);
    if (into) {
        m_mail = into;
        m_mail->m_flags &= ~MailFlags::kParts;
    } else {
        m_mail = new MailRecord;
        m_mail->m_date.SetNow();
    }
    m_entityMode = 0;
    if (!wholeMail) {
        m_inMailHeader = 0;
        m_entityMode = 1;
    }

    const int count = m_lines.GetCount();
    CString content[3]; // Content-Type, Content-Transfer-Encoding, Content-Description
    const int body = ParseEntityHeader(0, count, TRUE, content);

    BOOL rawSmime = !content[0].IsEmpty() && IsSmimeContentType(content[0]);
    if (rawSmime) {
        m_partEncoding = 0;
        m_mail->m_flags |= MailFlags::kSmime;
    } else {
        for (const CString& line : content)
            if (!line.IsEmpty())
                ParseHeader(line);
    }
    if (!m_ccText.IsEmpty())
        m_mail->m_to += "\r\n  (cc: " + m_ccText + ")";
    m_inMailHeader = 0;
    // Only the entity's own header sets the mail's boundary; nested ones come from the parts.
    m_entityMode = 0;

    if (rawSmime) {
        std::string& b = m_mail->m_body.str();
        b.clear();
        size_t bytes = m_lines.Bytes(body, count);
        for (const CString& line : content)
            bytes += (size_t)line.GetLength() + 2;
        b.reserve(bytes + 2 * (size_t)(count - body) + 2);
        for (const CString& line : content)
            if (!line.IsEmpty())
                b.append(line.view()).append("\r\n");
        b.append("\r\n");
        for (int i = body; i < count; ++i) {
            if ((i & 255) == 0)
                m_lines.Release(i);
            b.append(m_lines[i]).append("\r\n");
        }
    } else if (m_multipart) {
        BOOL any = FALSE;
        for (int i = m_lines.NextLineStarting('-', body, count); i < count && !any;
             i = m_lines.NextLineStarting('-', i + 1, count))
            any = BoundaryKind(m_lines[i], m_boundary.view()) != 0;
        if (!any) {
            // No boundary at all: the body is kept as text rather than lost.
            m_multipart = 0;
        } else {
            m_mail->DeleteParts();
            m_mail->m_parts = new CAttachmentList;
            m_mail->m_flags |= MailFlags::kParts;
            CString boundary = m_boundary;
            BOOL alternative = m_partType == "multipart/alternative";
            ParseMultipart(body, count, boundary, alternative, FALSE, 0);
        }
    }
    if (!rawSmime && !m_multipart) {
        // A single part: text becomes the body; a non-text type, or text that holds a 0 byte,
        // becomes the letter's one part, so that its bytes survive whole.
        BOOL text = !m_partTyped || m_partKind != 1;
        if (text && m_partEncoding == 3)
            m_partEncoding = 0;
        // Text goes straight into the body, when there is none yet to keep.
        std::string& bodyText = m_mail->m_body.str();
        const bool inBody = text && bodyText.empty();
        ByteSink data = inBody ? ByteSink(bodyText) : ByteSink();
        BOOL sawNul = FALSE;
        DecodeBody(body, count, data, sawNul);
        if (text && !sawNul) {
            ConvertText(data);
            if (inBody)
                data.FinishText();
            else
                m_mail->m_body = CString((const char*)data.Data(), (int)data.Length());
        } else {
            if (text && HuxApp())
                HuxApp()->Log("Attachment -> binary due to 0x00\r\n");
            m_partFlags &= ~(UINT)AttachmentRecord::kTextPart;
            m_mail->DeleteParts();
            m_mail->m_parts = new CAttachmentList;
            m_mail->m_flags |= MailFlags::kParts;
            AttachmentRecord* part = new AttachmentRecord;
            FillPart(part, data);
            m_mail->m_parts->AddTail(part);
        }
    }

    FreeLines();
    m_mail->m_state |= MailState::kBodyLoaded;
    MailRecord* mail = m_mail;
    m_mail = nullptr;
    return mail;
}
