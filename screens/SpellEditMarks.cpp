// The run lists and the word cutting of the spelling edit.
#include "screens/SpellEditMarks.h"

#include <algorithm>
#include <array>

#include "platform/base/Cp1250.h"

// The vector gets its full capacity once and keeps that size, so runs are written by index;
// m_count alone tells how many entries are live, and those beyond it mean nothing.
CMarkRangeList::CMarkRangeList() : m_runs(kCapacity, 0) {}

void CMarkRangeList::Clear() {
    m_queryRun = m_pairRun = -1;
    m_queryStart = m_pairStart = 0;
    m_count = 0;
}

// The count stays as it is, so Clear has to run first in a rebuild; otherwise the new runs would
// be added behind the old ones.
void CMarkRangeList::BeginBuild() {
    m_buildEnd = 0;
    m_queryRun = -1;
}

// Stores the gap since the last marked end, then the marked length. From a cleared list, (5, 3)
// and (10, 2) give the runs 5, 3, 2, 2. Calls must come in ascending order without overlap, or the
// gap would go negative. Both entries need room, hence the limit one below the capacity.
BOOL CMarkRangeList::AppendMarked(int start, int length) {
    if (m_count >= m_capacity - 1)
        return FALSE;
    m_runs[(size_t)m_count++] = (DWORD)(start - m_buildEnd);
    m_runs[(size_t)m_count++] = (DWORD)length;
    m_buildEnd = start + length;
    return TRUE;
}

// Closes the list with the unmarked rest: for a text of 14 the runs 5, 3, 2, 2 get a last 2. No
// run is added when the last marked stretch ends the text, and an empty text without marks stays
// at zero runs.
BOOL CMarkRangeList::FinishBuild(int textLength) {
    if (textLength == m_buildEnd)
        return TRUE;
    if (m_count >= m_capacity)
        return FALSE;
    m_runs[(size_t)m_count++] = (DWORD)(textLength - m_buildEnd);
    m_buildEnd = textLength;
    return TRUE;
}

void CMarkRangeList::Reset(int textLength, BOOL marked) {
    Clear();
    // Marks sit at odd indexes, so a fully marked text still needs an empty run 0 before it.
    if (marked) {
        m_runs[0] = 0;
        m_runs[1] = (DWORD)textLength;
        m_count = 2;
    } else {
        m_runs[0] = (DWORD)textLength;
        m_count = 1;
    }
}

BOOL CMarkRangeList::IsEmpty() const {
    if (m_count < 2)
        return TRUE;
    // With more than two runs the answer is FALSE without a look at their lengths.
    if (m_count > 2)
        return FALSE;
    return m_runs[1] == 0;
}

int CMarkRangeList::TotalLength() const {
    long long t = 0;
    for (int i = 0; i < m_count; ++i)
        t += m_runs[(size_t)i];
    return (int)t;
}

// Walks forward only, from the cursor of the last call when that lies at or before the position,
// else from run 0, so rising queries stay cheap. With runs 5, 3, 2, 2, 2 position 6 gives run 1,
// start 5. A position past the end gives the last run, so callers must test the extent themselves.
int CMarkRangeList::RunAt(int position, int* runStart) {
    if (m_count == 0)
        return -1;
    int i = 0, s = 0;
    if (m_queryRun >= 0 && m_queryRun < m_count && m_queryStart <= position) {
        i = m_queryRun;
        s = m_queryStart;
    }
    // Forward to the run whose extent holds the position; empty runs are passed.
    while (i + 1 < m_count && s + (int)m_runs[(size_t)i] <= position) {
        s += (int)m_runs[(size_t)i];
        ++i;
    }
    m_queryRun = i;
    m_queryStart = s;
    *runStart = s;
    return i;
}

// With runs 5, 3, 2, 2, 2, Query(5, 3) gives 1, as the stretch ends with run 1 at 8, and Query(6,
// 3) gives 2, as it reaches 9.
int CMarkRangeList::Query(int position, int length) {
    if (IsEmpty() && m_count < 2)
        return 0;
    int s = 0;
    int i = RunAt(position, &s);
    if (i < 0)
        return 0;
    int end = s + (int)m_runs[(size_t)i];
    if (position >= end)
        return 0; // beyond the last run
    if (position + length > end)
        return 2;
    return i & 1;
}

int CMarkRangeList::FindPairAt(int position, int* pairStart) {
    int s = 0;
    int i = RunAt(position, &s);
    if (i < 0)
        return -1;
    // The text's end belongs to no pair, except when the last run is empty and starts right there.
    if (position >= s + (int)m_runs[(size_t)i] && i == m_count - 1 && position > s)
        return -1;
    // From a marked run, step back over the unmarked run before it: position 6 in runs 5, 3, ...
    // gives pair 0 with start 0.
    if (i & 1) {
        s -= (int)m_runs[(size_t)i - 1];
        --i;
    }
    m_pairRun = i;
    m_pairStart = s;
    if (pairStart)
        *pairStart = s;
    return i;
}

// Answers the whole run, so the start can lie before the position: with runs 5, 3, 2, 2, 2,
// position 6 gives start 5, length 3, and position 8 gives start 10, length 2.
BOOL CMarkRangeList::NextMarked(int position, int* start, int* length) {
    int s = 0;
    int i = RunAt(position, &s);
    if (i < 0)
        return FALSE;
    for (; i < m_count; ++i) {
        int len = (int)m_runs[(size_t)i];
        if ((i & 1) && len > 0 && s + len > position) {
            *start = s;
            *length = len;
            return TRUE;
        }
        s += len;
    }
    return FALSE;
}

// Only the touched runs and one neighbour on each side are rebuilt. In runs 5, 3, 2, 2, 2,
// replacing 1 character at 6 with 2 unmarked ones splits run 1 into head 1 and tail 1, giving 5,
// 1, 2, 1, 2, 2, 2: the total goes from 14 to 15.
BOOL CMarkRangeList::Replace(int p, int r, int n, BOOL marked) {
    int kind = marked ? 1 : 0;
    if (m_count == 0) {
        // On an empty list the text is just the inserted characters.
        if (kind) {
            m_runs[0] = (DWORD)p;
            m_runs[1] = (DWORD)n;
            m_count = 2;
        } else {
            m_runs[0] = (DWORD)n;
            m_count = 1;
        }
        m_queryRun = -1;
        return TRUE;
    }
    int si = 0;
    int i = RunAt(p, &si);
    int j = i, sj = si;
    // j is the run of the last removed character; with nothing removed it is run i itself, which
    // is then split at p.
    if (r > 0)
        j = RunAt(p + r - 1, &sj);
    long long head = std::max(0, p - si);
    long long tail = std::max(0LL, (long long)sj + m_runs[(size_t)j] - (p + r));
    // The runs a..b are rebuilt: the neighbours whole (they keep the alternation at the edges),
    // the head of run i, the inserted characters and the tail of run j, equal kinds joined.
    int a = i > 0 ? i - 1 : i;
    int b = j + 1 < m_count ? j + 1 : j;
    struct Seg {
        int kind;
        long long len;
    };
    Seg segs[5];
    int ns = 0;
    // Empty pieces are dropped and equal kinds joined, so the pieces alternate. The neighbours are
    // kept even when empty, because run 0 may be empty and still holds its place.
    auto push = [&](int k, long long len, bool keep) {
        if (len <= 0 && !keep)
            return;
        if (ns > 0 && segs[ns - 1].kind == k)
            segs[ns - 1].len += len;
        else
            segs[ns++] = Seg{k, len};
    };
    if (a < i)
        push(a & 1, m_runs[(size_t)a], true);
    push(i & 1, head, false);
    push(kind, n, false);
    push(j & 1, tail, false);
    if (b > j)
        push(b & 1, m_runs[(size_t)b], true);
    DWORD mid[6];
    int nm = 0;
    // Marked text inserted at 0 into a single unmarked run of 5 would start with a marked piece;
    // the leading zero gives 0, n, 5 and keeps marks at odd indexes.
    if (ns > 0 && segs[0].kind != (a & 1))
        mid[nm++] = 0; // the text starts unmarked
    for (int k = 0; k < ns; ++k)
        mid[nm++] = (DWORD)segs[k].len;
    // Removing the whole text leaves no piece, and the list then holds one empty unmarked run.
    if (nm == 0)
        mid[nm++] = 0;
    int newCount = m_count - (b - a + 1) + nm;
    // Tested before any run is written, so a refusal leaves the runs untouched.
    if (newCount > m_capacity)
        return FALSE;
    // Run a starts where it did: the cursor stays valid there.
    int startA = a < i ? si - (int)m_runs[(size_t)a] : si;
    int oldSpan = b - a + 1;
    if (nm != oldSpan) {
        m_runs.erase(m_runs.begin() + a, m_runs.begin() + b + 1);
        m_runs.insert(m_runs.begin() + a, mid, mid + nm);
        // Erasing and inserting changed the vector's size; it must be back at full capacity for
        // the writes by index elsewhere.
        m_runs.resize((size_t)m_capacity, 0);
    } else {
        std::copy(mid, mid + nm, m_runs.begin() + a);
    }
    m_count = newCount;
    m_queryRun = a;
    m_queryStart = startA;
    m_pairRun = -1;
    int s = 0;
    // Moves the cursor on to the change, where a following query at or after p can start.
    RunAt(p, &s);
    return TRUE;
}

namespace {
std::array<bool, 256> MakeSeparators() {
    std::array<bool, 256> t{};
    for (const char* c = ".,:;!?()/ "; *c; ++c)
        t[(unsigned char)*c] = true;
    return t;
}
const std::array<bool, 256> kSeparators = MakeSeparators();

// White space and NUL end a word as well as the listed separators. An apostrophe or a hyphen is
// not in the list, so "don't" stays one word.
bool Breaks(unsigned char c) {
    return kSeparators[c] || cp1250::IsSpace(c) || c == 0;
}
} // namespace

BOOL IsSpellSeparator(unsigned char c) {
    return kSeparators[c];
}

// In "ab, cd" forward from 2 skips the comma and the space and answers 4, length 2; backward from
// 1 answers 0, length 2, and from 2 nothing. Forward never looks back: from 5 it answers 5, length
// 1, so a caller that wants whole words must start at a word's beginning.
int FindWord(const char* text, int textLength, int position, int* length, BOOL forward) {
    *length = 0;
    if (!text || position < 0 || position > textLength)
        return -1;
    int start = position;
    if (forward) {
        while (start < textLength && Breaks((unsigned char)text[start]))
            ++start;
        if (start >= textLength)
            return -1;
    } else {
        if (start >= textLength || Breaks((unsigned char)text[start]))
            return -1;
        while (start > 0 && !Breaks((unsigned char)text[start - 1]))
            --start;
    }
    int end = start;
    while (end < textLength && !Breaks((unsigned char)text[end]))
        ++end;
    *length = end - start;
    return start;
}
