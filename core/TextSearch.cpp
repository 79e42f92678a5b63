/*
 * Finds a pattern in code page text, optionally matching case or whole words only. MatchTextAt
 * tests a single position, and the forward and backward searches try it at successive positions
 * until one fits. Both searches return the byte index where the match starts, or -1.
 */
#include "core/TextSearch.h"

#include <cstring>

#include "platform/base/Cp1250.h"

bool MatchTextAt(const char* text, int textLength, const char* pattern, int patternLength, int position,
                 bool matchCase, bool wholeWords) {
    if (position < 0 || patternLength < 0 || position + patternLength > textLength)
        return false;
    const auto* t = (const unsigned char*)text + position;
    const auto* p = (const unsigned char*)pattern;
    if (matchCase) {
        if (memcmp(t, p, (size_t)patternLength) != 0)
            return false;
    } else {
        for (int i = 0; i < patternLength; ++i)
            if (cp1250::kLower[t[i]] != cp1250::kLower[p[i]])
                return false;
    }
    if (!wholeWords)
        return true;
    // Either end of the text counts as a word boundary. Whole-word "cat" in "cathedral cat" fails
    // at 0 because of the h and succeeds at 10, where the text ends.
    if (position > 0 && cp1250::IsAlnum((unsigned char)text[position - 1]))
        return false;
    int after = position + patternLength;
    return after >= textLength || !cp1250::IsAlnum((unsigned char)text[after]);
}

int FindTextForward(const CString& text, const CString& pattern, int from, bool matchCase, bool wholeWords) {
    int n = text.GetLength(), m = pattern.GetLength();
    if (from < 0)
        from = 0;
    if (matchCase && !wholeWords)
        return text.Find(pattern, from);
    if (from + m > n)
        return -1;
    const char* t = text;
    const char* p = pattern;
    if (m == 0)
        return from;
    // Scan for the first byte (in either case) before trying the whole pattern.
    unsigned char lo = (unsigned char)cp1250::kLower[(unsigned char)p[0]];
    unsigned char up = (unsigned char)cp1250::kUpper[lo];
    for (int start = from; start + m <= n; ++start) {
        unsigned char c = (unsigned char)t[start];
        if (c != (unsigned char)p[0] && (matchCase || (cp1250::kLower[c] != lo && c != up)))
            continue;
        if (MatchTextAt(t, n, p, m, start, matchCase, wholeWords))
            return start;
    }
    return -1;
}

// The match must end at or before the index before: with 10 and a pattern of 3 bytes the first try
// is at 7. Passing the start of the last match thus finds the previous one without overlap.
int FindTextBackward(const CString& text, const CString& pattern, int before, bool matchCase,
                     bool wholeWords) {
    int n = text.GetLength(), m = pattern.GetLength();
    if (before > n)
        before = n;
    for (int start = before - m; start >= 0; --start)
        if (MatchTextAt(text, n, pattern, m, start, matchCase, wholeWords))
            return start;
    return -1;
}
