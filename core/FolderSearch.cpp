#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/HuxFolder.h"
#include "core/TextSearch.h"
#include "platform/base/Cp1250.h"
#include "platform/base/FileMapping.h"

CHuxFolder::SecureSearchHook CHuxFolder::s_processSecureMessage = nullptr;

namespace {

constexpr int kSearchReadAhead = 1024 * 1024;
constexpr int kLoadReadAhead = 128 * 1024;
// How far ahead of the scan memory is asked for (a prefetch never faults, past the end neither).
constexpr size_t kPrefetchDistance = 2048;
// Stored bodies are searched a range of about this many bytes at a time; a folder with at least
// kSharedBytes of them is searched by up to kHelpers more threads beside the caller.
constexpr LONGLONG kChunkBytes = 4 * 1024 * 1024;
constexpr LONGLONG kSharedBytes = 8 * 1024 * 1024;
constexpr unsigned kHelpers = 3;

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

#if defined(__SSE2__)
    // The same search over a body as it lies in the file, scrambled from file offset start with
    // the key's bytes, up to its first NUL: the body is read once and never copied.
    bool FindStored(const BYTE* s, size_t n, const BYTE key[4], DWORD start) const {
        size_t m = m_pattern.size();
        if (m == 0)
            return true;
        size_t i = 0;
#if defined(__x86_64__)
        if (m_quickScan && m <= n && HasAvx2()) {
            int r = FindStoredWide(s, n, key, start, i);
            if (r >= 0)
                return r == 1;
        }
#endif
        if (m_quickScan && m <= n) {
            const __m128i m0 = _mm_set1_epi8((char)m_first.mask), v0 = _mm_set1_epi8((char)m_first.value);
            const __m128i m1 = _mm_set1_epi8((char)m_last.mask), v1 = _mm_set1_epi8((char)m_last.value);
            const __m128i ka = KeyVector(key, start), kb = KeyVector(key, start + (DWORD)(m - 1));
            const __m128i zero = _mm_setzero_si128();
            for (; i + 16 + m - 1 <= n; i += 16) {
                _mm_prefetch((const char*)(s + i + kPrefetchDistance), _MM_HINT_T0);
                __m128i a = _mm_xor_si128(_mm_loadu_si128((const __m128i*)(s + i)), ka);
                __m128i b = _mm_xor_si128(_mm_loadu_si128((const __m128i*)(s + i + m - 1)), kb);
                unsigned nul = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(a, zero));
                __m128i eq = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, m0), v0),
                                           _mm_cmpeq_epi8(_mm_or_si128(b, m1), v1));
                unsigned bits = (unsigned)_mm_movemask_epi8(eq);
                if (__builtin_expect((nul | bits) == 0, 1))
                    continue;
                if (nul)
                    bits &= (1u << __builtin_ctz(nul)) - 1; // the text ends at the NUL
                while (bits) {
                    if (StoredMatchAt(s, n, key, start, i + (size_t)__builtin_ctz(bits)))
                        return true;
                    bits &= bits - 1;
                }
                if (nul)
                    return false;
            }
        }
        for (; i < n; ++i) {
            BYTE c = s[i] ^ key[(start + i) & 3];
            if (c == 0)
                return false;
            if (i + m <= n && m_fold[c] == (BYTE)m_pattern[0] && StoredMatchAt(s, n, key, start, i))
                return true;
        }
        return false;
    }
#endif

#if defined(__x86_64__)
    static bool HasAvx2() {
        static const bool has = [] {
            __builtin_cpu_init();
            return __builtin_cpu_supports("avx2") != 0;
        }();
        return has;
    }

    // 32 places at a time where the processor has them: 1 or 0 when decided, -1 with i at the
    // first place left for the narrower loop.
    __attribute__((target("avx2"))) int FindStoredWide(const BYTE* s, size_t n, const BYTE key[4],
                                                       DWORD start, size_t& at) const {
        size_t m = m_pattern.size(), i = at;
        // The key goes into the constants instead of the bytes: (x ^ k) | mask == value exactly
        // when x | mask == value ^ (k & ~mask), and a plain NUL is a stored key byte.
        const __m256i m0 = _mm256_set1_epi8((char)m_first.mask), m1 = _mm256_set1_epi8((char)m_last.mask);
        const __m256i ka = _mm256_broadcastsi128_si256(KeyVector(key, start));
        const __m256i kb = _mm256_broadcastsi128_si256(KeyVector(key, start + (DWORD)(m - 1)));
        const __m256i v0 =
            _mm256_xor_si256(_mm256_set1_epi8((char)m_first.value), _mm256_andnot_si256(m0, ka));
        const __m256i v1 =
            _mm256_xor_si256(_mm256_set1_epi8((char)m_last.value), _mm256_andnot_si256(m1, kb));
        for (; i + 32 + m - 1 <= n; i += 32) {
            // The hardware fetches ahead only within a page; this runs across them, into the
            // next record too.
            _mm_prefetch((const char*)(s + i + kPrefetchDistance), _MM_HINT_T0);
            __m256i a = _mm256_loadu_si256((const __m256i*)(s + i));
            __m256i b = _mm256_loadu_si256((const __m256i*)(s + i + m - 1));
            unsigned nul = (unsigned)_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, ka));
            __m256i eq = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(a, m0), v0),
                                          _mm256_cmpeq_epi8(_mm256_or_si256(b, m1), v1));
            unsigned bits = (unsigned)_mm256_movemask_epi8(eq);
            if (__builtin_expect((nul | bits) == 0, 1))
                continue;
            if (nul)
                bits &= nul & (0u - nul) ? (nul & (0u - nul)) - 1 : ~0u; // places before the NUL
            while (bits) {
                if (StoredMatchAt(s, n, key, start, i + (size_t)__builtin_ctz(bits)))
                    return 1;
                bits &= bits - 1;
            }
            if (nul)
                return 0;
        }
        at = i;
        return -1;
    }
#endif

private:
#if defined(__SSE2__)
    // Lane l holds the key byte of file offset start + l: blocks start at multiples of 4 apart.
    __m128i KeyVector(const BYTE key[4], DWORD start) const {
        if (memcmp(key, m_vectorKey, 4) != 0) {
            memcpy(m_vectorKey, key, 4);
            for (int phase = 0; phase < 4; ++phase)
                for (int l = 0; l < 16; ++l)
                    m_keyLanes[phase][l] = key[(phase + l) & 3];
        }
        return _mm_load_si128((const __m128i*)m_keyLanes[start & 3]);
    }
    alignas(16) mutable BYTE m_keyLanes[4][16] = {};
    mutable BYTE m_vectorKey[4] = {};
#endif

    // The match rule asked on the few plain bytes around a candidate, the text ending at a NUL.
    bool StoredMatchAt(const BYTE* s, size_t n, const BYTE key[4], DWORD start, size_t i) const {
        size_t m = m_pattern.size();
        size_t lo = i > 0 ? i - 1 : 0, hi = std::min(n, i + m + 1);
        BYTE* w = m_window.data();
        size_t len = 0;
        for (size_t k = lo; k < hi; ++k, ++len) {
            w[len] = s[k] ^ key[(start + k) & 3];
            if (w[len] == 0)
                break;
        }
        return len >= (i - lo) + m && MatchAt(w, len, i - lo);
    }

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
    mutable std::vector<BYTE> m_window = std::vector<BYTE>(m_pattern.size() + 2);
};

#if defined(__SSE2__)
// A plain body as it lies in the mapped file.
struct StoredBody {
    LONGLONG start;
    int length, index;
};

// Searches every body of the list where it lies in the mapping, in file order, and sets found[index]
// to 2 for a match and 1 for none. Ranges of bodies are handed out one at a time, so that the
// caller, searching too, never waits on a helper that the machine is slow to run.
void SearchStoredBodies(const TextMatcher& matcher, const CFileMapping& map, const BYTE key[4],
                        std::vector<StoredBody>& bodies, std::vector<BYTE>& found) {
    if (bodies.empty())
        return;
    auto byStart = [](const StoredBody& a, const StoredBody& b) { return a.start < b.start; };
    if (!std::is_sorted(bodies.begin(), bodies.end(), byStart))
        std::sort(bodies.begin(), bodies.end(), byStart);
    std::vector<size_t> chunks; // the first body of each range, and the end
    LONGLONG total = 0;
    for (size_t b = 0; b < bodies.size(); ++b) {
        if (chunks.empty() || bodies[b].start + bodies[b].length - bodies[chunks.back()].start > kChunkBytes)
            chunks.push_back(b);
        total += bodies[b].length;
    }
    chunks.push_back(bodies.size());
    size_t count = chunks.size() - 1;
    std::atomic<size_t> next{0};
    const BYTE* data = map.GetData();
    auto work = [&](const TextMatcher& m) {
        for (size_t c; (c = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
            const StoredBody& first = bodies[chunks[c]];
            const StoredBody& last = bodies[chunks[c + 1] - 1];
            ULONGLONG from = (ULONGLONG)first.start, to = (ULONGLONG)(last.start + last.length);
            map.Prefault(from, to - from);
            for (size_t b = chunks[c]; b < chunks[c + 1]; ++b) {
                const StoredBody& body = bodies[b];
                bool hit = m.FindStored(data + body.start, (size_t)body.length, key, (DWORD)body.start);
                found[(size_t)body.index] = hit ? 2 : 1;
            }
            // Bodies are read once: their page table entries need not wait for the unmapping.
            map.Release(from, to - from);
        }
    };
    unsigned helpers = 0;
    if (total >= kSharedBytes)
        helpers = (unsigned)std::min<size_t>(
            {kHelpers, std::max(1u, std::thread::hardware_concurrency()) - 1, count - 1});
    // Each thread has its own matcher: a matcher keeps scratch space.
    std::vector<TextMatcher> matchers(helpers, matcher);
    std::vector<std::thread> threads;
    try {
        for (unsigned h = 0; h < helpers; ++h)
            threads.emplace_back(work, std::cref(matchers[h]));
    } catch (const std::system_error&) {
        // Fewer helpers: the ranges left are searched by those there are.
    }
    work(matcher);
    for (std::thread& t : threads)
        t.join();
}
#endif

} // namespace

void CHuxFolder::Search(const CString& text, const FolderSearchOptions& options, UserSlot* flat) {
    TextMatcher matcher(text, options.matchCase, options.wholeWords);
    const BYTE key[4] = {(BYTE)m_key, (BYTE)(m_key >> 8), (BYTE)(m_key >> 16), (BYTE)(m_key >> 24)};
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
        }
        if (fileOpen) {
            // Stored bodies fault in a range at a time, as they are searched.
            MapFile(FALSE);
            m_readAhead = kSearchReadAhead;
            m_readBufferSize = m_map ? 64 * 1024 : kSearchReadAhead;
            m_readBuffer = new BYTE[(size_t)m_readBufferSize];
            m_bufferStart = m_bufferLength = 0;
            m_plainEnd = 0;
        }
    }
    m_selectedCount = m_selectedReadable = m_selectedOutbox = 0;
    // Subjects and addresses first: a mail found by them needs no body.
    std::vector<BYTE> found((size_t)m_mailCount, 0); // 0 not yet searched, 1 no match, 2 a match
    for (int i = 0; i < m_mailCount; ++i) {
        const MailRecord* m = m_mails[i];
        if (matcher.Find(m->m_subject.c_str(), (size_t)m->m_subject.GetLength()) ||
            matcher.Find(m->m_displayAddress->c_str(), (size_t)m->m_displayAddress->GetLength()))
            found[(size_t)i] = 2;
    }
    // A plain body lies in the file as ReadBody would give it, up to its first NUL: the bodies
    // are searched there, in place, before the mails that need reading one by one.
    auto storedBody = [&](const MailRecord* m, LONGLONG& start, int& n) {
        if (m->IsBodyLoaded() || (m->m_flags & (MailFlags::kParts | MailFlags::kSmime)) ||
            m->m_fileOffset < 0)
            return false;
        start = (LONGLONG)m->m_fileOffset + kRecordHeadSize + m->m_headerLength;
        n = m->m_recordLength - m->m_headerLength;
        return true;
    };
#if defined(__SSE2__)
    if (fileOpen && m_map) {
        std::vector<StoredBody> bodies;
        for (int i = 0; i < m_mailCount; ++i) {
            LONGLONG start;
            int n;
            if (found[(size_t)i] == 0 && storedBody(m_mails[i], start, n) && n > 0 &&
                start + n <= m_fileLength)
                bodies.push_back({start, n, i});
        }
        SearchStoredBodies(matcher, *m_map, key, bodies, found);
    }
#else
    (void)key;
#endif
    for (int i = 0; i < m_mailCount; ++i) {
        MailRecord* m = m_mails[i];
        bool hit = found[(size_t)i] == 2;
        LONGLONG start;
        int n;
        if (found[(size_t)i] == 0 && fileOpen) {
            try {
                if (m->IsBodyLoaded()) {
                    // A body that was in memory before (the mail being shown) stays there.
                    hit = matcher.Find(m->m_body.c_str(), (size_t)m->m_body.GetLength());
                } else if (storedBody(m, start, n)) {
                    const BYTE* body = n > 0 && start + n <= m_fileLength ? Fetch(start, n) : nullptr;
                    if (body) {
                        const void* nul = memchr(body, 0, (size_t)n);
                        size_t len = nul ? (size_t)((const BYTE*)nul - body) : (size_t)n;
                        hit = matcher.Find((const char*)body, len);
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
        m_map.reset();
        delete[] m_readBuffer;
        m_readBuffer = nullptr;
        m_readBufferSize = 0;
        m_bufferLength = 0;
        m_readAhead = kLoadReadAhead;
        m_file.Abort();
    }
}
