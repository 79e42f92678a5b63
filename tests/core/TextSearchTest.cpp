/*
 * Checks forward and backward text search: where a match may start or end, case folding that also
 * covers accented letters, and the whole-word rule. The forward cases come from a table, the
 * backward ones share one string.
 */
#include <gtest/gtest.h>

#include "core/TextSearch.h"

namespace {

TEST(TextSearch, ForwardAndBackwardWithCaseAndWholeWords) {
    struct Case {
        const char* text;
        const char* pattern;
        // First index where a match may start; in "abc" the 3 is the text's length and just finds
        // nothing.
        int from;
        bool matchCase, whole;
        int forward;
    } cases[] = {
        {"word or word", "or", 0, true, false, 1},
        {"word or word", "or", 0, true, true, 5},
        {"word OR word", "or", 0, false, true, 5},
        {"WORD OR or", "or", 0, true, false, 8},
        {"ends with or", "or", 0, true, true, 10},  // the end of the text is no letter
        {"\xE1or \xE9s", "or", 0, false, true, -1}, // an accented letter next to it
        {"\xC1RV\xCDZ \xE1rv\xEDz", "\xE1rv\xEDz", 1, false, false, 6},
        {"\xC1RV\xCDZ", "\xE1rv\xEDz", 0, false, true, 0},
        {"abc", "abcd", 0, false, false, -1},
        {"abc", "c", 3, false, false, -1},
        {"a1or or", "or", 0, false, true, 5}, // a digit is part of a word
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindTextForward(c.text, c.pattern, c.from, c.matchCase, c.whole), c.forward)
            << c.text << " / " << c.pattern;
}

TEST(TextSearch, BackwardFindsTheLastMatchEndingBeforeThePosition) {
    CString text = "or word or";
    EXPECT_EQ(FindTextBackward(text, "or", text.GetLength(), true, false), 8);
    // The match at 8 ends at 10, past position 9, so the one inside "word" is next.
    EXPECT_EQ(FindTextBackward(text, "or", 9, true, false), 4);
    EXPECT_EQ(FindTextBackward(text, "or", 9, true, true), 0);
    // A match may end exactly at the position: 0 + 2 = 2.
    EXPECT_EQ(FindTextBackward(text, "OR", 2, false, true), 0);
    EXPECT_EQ(FindTextBackward(text, "or", 1, true, false), -1);
}

} // namespace
