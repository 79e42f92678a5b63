#include <cstdint>
#include <cstring>
#include <string>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/HuxFolder.h"
#include "core/TextSearch.h"
#include "platform/base/Cp1250.h"

CHuxFolder::SecureSearchHook CHuxFolder::s_processSecureMessage = nullptr;

namespace {

constexpr int kSearchReadAhead = 1024 * 1024;
constexpr int kLoadReadAhead = 128 * 1024;

// Bodies are searched with the find dialogs' rule (MatchTextAt), asked only where the pattern's
// first and last bytes fit, so that large folders are scanned at memory speed.
class TextMatcher {
public:
    TextMatcher(const CString& pattern, BOOL matchCase, BOOL wholeWords)
        : m_original(pattern), m_pattern(pattern.c_str(), (size_t)pattern.GetLength()),
          m_matchCase(matchCase), m_wholeWords(wholeWords) {
        for (int c = 0; c < 256; ++c)
            m_fold[c] = (BYTE)(matchCase ? c : cp1250::ToLower(c));
        for (char& c : m_pattern)
            c = (char)m_fold[(BYTE)c];
        if (!m_pattern.empty())
            m_quickScan =
                ByteTest((BYTE)m_pattern.front(), m_first) && ByteTest((BYTE)m_pattern.back(), m_last);
    }

    bool Find(const char* text, size_t n) const {
        size_t m = m_pattern.size();
        if (m == 0)
            return true;
        if (m > n)
            return false;
        const BYTE* t = (const BYTE*)text;
        size_t i = 0;
        if (m_quickScan) {
            // Candidates are the places where the first and the last byte of the pattern both
            // fit; sixteen places are tested at once.
#if defined(__SSE2__)
            const __m128i m0 = _mm_set1_epi8((char)m_first.mask), v0 = _mm_set1_epi8((char)m_first.value);
            const __m128i m1 = _mm_set1_epi8((char)m_last.mask), v1 = _mm_set1_epi8((char)m_last.value);
            for (; i + 16 + m - 1 <= n; i += 16) {
                __m128i a = _mm_loadu_si128((const __m128i*)(t + i));
                __m128i b = _mm_loadu_si128((const __m128i*)(t + i + m - 1));
                __m128i eq = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, m0), v0),
                                           _mm_cmpeq_epi8(_mm_or_si128(b, m1), v1));
                unsigned bits = (unsigned)_mm_movemask_epi8(eq);
                while (bits) {
                    if (MatchAt(t, n, i + (size_t)__builtin_ctz(bits)))
                        return true;
                    bits &= bits - 1;
                }
            }
#else
            const uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull, low = ~high;
            const uint64_t m0 = ones * m_first.mask, v0 = ones * m_first.value;
            const uint64_t m1 = ones * m_last.mask, v1 = ones * m_last.value;
            for (; i + 8 + m - 1 <= n; i += 8) {
                uint64_t a, b;
                memcpy(&a, t + i, 8);
                memcpy(&b, t + i + m - 1, 8);
                uint64_t x = ((a | m0) ^ v0) | ((b | m1) ^ v1);
                uint64_t z = ~(((x & low) + low) | x) & high; // high bit of every zero byte
                while (z) {
                    if (MatchAt(t, n, i + (size_t)(__builtin_ctzll(z) >> 3)))
                        return true;
                    z &= z - 1;
                }
            }
#endif
        }
        for (; i + m <= n; ++i)
            if (m_fold[t[i]] == (BYTE)m_pattern[0] && MatchAt(t, n, i))
                return true;
        return false;
    }

private:
    // x folds to b exactly when (x | mask) == value: true for a byte alone and for the many
    // letters whose two forms differ only in bit 0x20.
    struct Test {
        BYTE mask = 0, value = 0;
    };
    bool ByteTest(BYTE b, Test& out) const {
        for (BYTE mask : {(BYTE)0, (BYTE)0x20}) {
            bool ok = true;
            for (int x = 0; x < 256 && ok; ++x)
                ok = ((BYTE)(x | mask) == (BYTE)(b | mask)) == (m_fold[x] == b);
            if (ok) {
                out.mask = mask;
                out.value = (BYTE)(b | mask);
                return true;
            }
        }
        return false;
    }

    // The shared rule decides; the scan above only finds the places worth asking.
    bool MatchAt(const BYTE* t, size_t n, size_t i) const {
        return MatchTextAt((const char*)t, (int)n, m_original.c_str(), m_original.GetLength(), (int)i,
                           m_matchCase != FALSE, m_wholeWords != FALSE);
    }

    CString m_original;
    std::string m_pattern; // folded
    BOOL m_matchCase, m_wholeWords;
    BYTE m_fold[256];
    bool m_quickScan = false;
    Test m_first, m_last;
};

bool MatchesText(const CString& pattern, const FolderSearchOptions& o, const CString& text) {
    return FindTextForward(text, pattern, 0, o.matchCase != FALSE, o.wholeWords != FALSE) >= 0;
}

} // namespace

void CHuxFolder::Search(const CString& text, const FolderSearchOptions& options, UserSlot* flat) {
    TextMatcher matcher(text, options.matchCase, options.wholeWords);
    while (m_loading && ReadNextRecord() == 0) {
    }
    BOOL fileOpen = FALSE;
    if (options.bodies) {
        m_file.SetKey(m_key);
        fileOpen = m_file.Open(m_path, CFile::modeRead);
        if (fileOpen) {
            try {
                m_fileLength = (LONGLONG)m_file.GetLength();
            } catch (const CFileException&) {
                m_file.Abort();
                fileOpen = FALSE;
            }
            m_readAhead = kSearchReadAhead;
            m_readBufferSize = kSearchReadAhead;
            m_readBuffer = new BYTE[(size_t)m_readBufferSize];
            m_bufferStart = m_bufferLength = 0;
            m_plainEnd = 0;
        }
    }
    m_selectedCount = m_selectedReadable = m_selectedOutbox = 0;
    for (int i = 0; i < m_mailCount; ++i) {
        MailRecord* m = m_mails[i];
        bool hit =
            MatchesText(text, options, m->m_subject) || MatchesText(text, options, *m->m_displayAddress);
        if (!hit && fileOpen) {
            try {
                if (m->IsBodyLoaded()) {
                    // A body that was in memory before (the mail being shown) stays there.
                    hit = matcher.Find(m->m_body.c_str(), (size_t)m->m_body.GetLength());
                } else if (!(m->m_flags & (MailFlags::kParts | MailFlags::kSmime)) && m->m_fileOffset >= 0) {
                    // A plain body is searched where it lies in the read-ahead, as ReadBody
                    // would give it: up to its first NUL.
                    LONGLONG start = (LONGLONG)m->m_fileOffset + kRecordHeadSize + m->m_headerLength;
                    int n = m->m_recordLength - m->m_headerLength;
                    if (n > 0 && start + n <= m_fileLength) {
                        const BYTE* body = Fetch(start, n);
                        if (body) {
                            const void* nul = memchr(body, 0, (size_t)n);
                            size_t len = nul ? (size_t)((const BYTE*)nul - body) : (size_t)n;
                            hit = matcher.Find((const char*)body, len);
                        }
                    }
                } else {
                    m->ReadBody(m_file);
                    m_bufferLength = 0; // ReadBody moved the file position
                    if (options.encrypted && flat && s_processSecureMessage)
                        s_processSecureMessage(flat, m);
                    // Text parts are searched as the reader sees them.
                    m->BuildPartsText();
                    hit = matcher.Find(m->m_body.c_str(), (size_t)m->m_body.GetLength());
                    m->UnloadBody();
                }
            } catch (const CFileException&) {
                m->UnloadBody();
            }
        }
        m->m_selected = hit ? 1 : 0;
        if (hit) {
            ++m_selectedCount;
            MailKind k = m->GetKind();
            if (k == kMailNew || k == kMailRead || k == kMailFiled)
                ++m_selectedReadable;
            else
                ++m_selectedOutbox;
        }
    }
    if (fileOpen) {
        delete[] m_readBuffer;
        m_readBuffer = nullptr;
        m_readBufferSize = 0;
        m_bufferLength = 0;
        m_readAhead = kLoadReadAhead;
        m_file.Abort();
    }
}
