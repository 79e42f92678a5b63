#pragma once
// The run lists of the spelling edit, and how it cuts its text into words.
#include <vector>

#include "platform/base/types.h"

// Which stretches of a text are marked, as alternating run lengths: run 0 unmarked, run 1
// marked, and so on; a run may be empty. The lengths add up to the text's length.
class CMarkRangeList {
public:
    enum { kCapacity = 10000 };
    CMarkRangeList();

    void Clear();
    void BeginBuild();
    // FALSE when the list has no room: the caller must rebuild it.
    BOOL AppendMarked(int start, int length);
    BOOL FinishBuild(int textLength);
    // One unmarked (or marked) run over the whole text.
    void Reset(int textLength, BOOL marked);

    BOOL IsEmpty() const;
    // 0 unmarked, 1 marked, 2 when position + length reaches beyond the run holding position.
    int Query(int position, int length);
    // The even index of the (unmarked, marked) pair holding position, and its start; -1 none.
    int FindPairAt(int position, int* pairStart);
    // The first marked run that ends after position: FALSE when there is none.
    BOOL NextMarked(int position, int* start, int* length);
    // The text changed at position: removed characters went, inserted ones of the given kind
    // came. FALSE, and the list as it was, when it would need more runs than it has room for.
    BOOL Replace(int position, int removed, int inserted, BOOL marked);

    int GetCount() const { return m_count; }
    int GetRun(int i) const { return (int)m_runs[(size_t)i]; }
    int TotalLength() const;

private:
    // The run holding position (the last one for the text's end), through the query cursor.
    int RunAt(int position, int* runStart);

    int m_queryRun = -1;
    int m_queryStart = 0;
    int m_pairRun = -1;
    int m_pairStart = 0;
    int m_buildEnd = 0;
    std::vector<DWORD> m_runs;
    int m_count = 0;
    int m_capacity = kCapacity;
};

// Word separators, white space aside.
BOOL IsSpellSeparator(unsigned char c);
// The word at position (backward: the one the position lies in, none when it lies on a
// separator, white space or the end) or the first one from position on (forward). Answers the
// start, or -1, with the length.
int FindWord(const char* text, int textLength, int position, int* length, BOOL forward);
