/*
 * Checks a list that stores which characters of a text are marked as alternating run lengths,
 * unmarked first, and the word search that goes with it. Texts are written as pictures: Build
 * turns one into a list and Picture turns the list back, so an edit is judged by comparing
 * strings. Joined looks at the runs themselves, because a badly cut list can still draw the right
 * picture. A table covers the known edges, and a long pseudo-random run against a plain string
 * covers their combinations.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "screens/SpellEditMarks.h"

namespace {

// A list from a picture of the text: '#' marked, '.' unmarked.
void Build(CMarkRangeList& list, const std::string& picture) {
    list.Clear();
    list.BeginBuild();
    size_t i = 0;
    while (i < picture.size()) {
        if (picture[i] != '#') {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < picture.size() && picture[j] == '#')
            ++j;
        // Only marked runs are handed over; the list works out the gap before each from its start.
        // "..##." gives one call with 2 and 2, and FinishBuild(5) accounts for the last character.
        ASSERT_TRUE(list.AppendMarked((int)i, (int)(j - i)));
        i = j;
    }
    ASSERT_TRUE(list.FinishBuild((int)picture.size()));
}

// Even indices are unmarked runs and odd ones marked, so a text that starts marked needs an empty
// run at index 0: "####" begins with the runs 0 and 4.
std::string Picture(const CMarkRangeList& list) {
    std::string out;
    for (int i = 0; i < list.GetCount(); ++i)
        out.append((size_t)list.GetRun(i), (i & 1) ? '#' : '.');
    return out;
}

// No two neighbouring runs of one kind may be left unjoined, apart from empty ones.
bool Joined(const CMarkRangeList& list) {
    // The first and last runs are left out, since they may be empty. An empty run between two
    // others would separate neighbours of the same kind.
    for (int i = 1; i + 1 < list.GetCount(); ++i)
        if (list.GetRun(i) == 0)
            return false;
    return true;
}

struct ReplaceCase {
    const char* name;
    const char* before;
    int p, r, n;
    bool marked;
    const char* after;
};

TEST(MarkRangeList, ReplaceKeepsEveryCharacterItsKind) {
    // At p, r characters go and n of the given kind come in. In the first case 2 unmarked
    // characters at 4 cut the marked run, so the runs 2, 4, 2 become 2, 2, 2, 2, 2.
    const ReplaceCase cases[] = {
        {"insert unmarked inside a marked run splits it", "..####..", 4, 0, 2, false, "..##..##.."},
        {"insert marked inside an unmarked run", "........", 3, 0, 2, true, "...##....."},
        {"insert of the same kind grows the run", "..####..", 3, 0, 3, true, "..#######.."},
        {"insert at a run's start takes the inserted kind", "..####..", 2, 0, 1, false, "...####.."},
        {"insert at the end of the text", "..##", 4, 0, 2, false, "..##.."},
        {"insert at the start of a marked text", "####", 0, 0, 1, false, ".####"},
        {"removal inside a marked run closes over the gap", "..####..", 3, 2, 0, false, "..##.."},
        {"removal across runs joins the neighbours", "..##..##..", 3, 4, 0, false, "..##.."},
        {"removing a whole marked run joins the gaps", "..##..", 2, 2, 0, false, "...."},
        {"replacing marked by unmarked", "..####..", 2, 4, 4, false, "........"},
        {"replacing across runs by marked", "..##..##..", 1, 8, 3, true, ".###."},
        {"removing everything", "..##..", 0, 6, 0, false, ""},
        {"the word after a removal keeps its mark", "..##..##..", 0, 2, 0, false, "##..##.."},
        {"replacing the first run marked", "....##", 0, 4, 1, true, "###"},
    };
    for (const ReplaceCase& c : cases) {
        CMarkRangeList list;
        Build(list, c.before);
        ASSERT_TRUE(list.Replace(c.p, c.r, c.n, c.marked)) << c.name;
        EXPECT_EQ(Picture(list), c.after) << c.name;
        EXPECT_TRUE(Joined(list)) << c.name;
        EXPECT_EQ(list.TotalLength(), (int)std::string(c.after).size()) << c.name;
    }
}

TEST(MarkRangeList, QueriesAnswerTheRunAtAPosition) {
    CMarkRangeList list;
    Build(list, "..###...#");
    // 0 means unmarked, 1 wholly inside a marked run, 2 only partly: positions 3 to 5 begin in the
    // run at 2 to 4 and leave it at 5.
    EXPECT_EQ(list.Query(0, 2), 0);
    EXPECT_EQ(list.Query(2, 3), 1);
    EXPECT_EQ(list.Query(3, 3), 2) << "reaches beyond the marked run";
    EXPECT_EQ(list.Query(8, 1), 1);
    EXPECT_EQ(list.Query(20, 1), 0) << "beyond the text";
    int start = -1;
    // A pair is an unmarked run and the marked one after it, named by the index of the first. The
    // runs are 2, 3, 3, 1, so the pair at index 2 starts at 2 + 3 = 5.
    EXPECT_EQ(list.FindPairAt(4, &start), 0);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(list.FindPairAt(6, &start), 2);
    EXPECT_EQ(start, 5);
    int s = 0, l = 0;
    ASSERT_TRUE(list.NextMarked(5, &s, &l));
    EXPECT_EQ(s, 8);
    EXPECT_EQ(l, 1);
    // 9 is the length of the text, so nothing is left to find.
    EXPECT_FALSE(list.NextMarked(9, &s, &l));
    EXPECT_FALSE(list.IsEmpty());
    Build(list, "......");
    EXPECT_TRUE(list.IsEmpty());
    list.Reset(6, TRUE);
    EXPECT_FALSE(list.IsEmpty());
    list.Reset(0, TRUE);
    EXPECT_TRUE(list.IsEmpty()) << "a marked run of nothing marks nothing";
}

TEST(MarkRangeList, AFullListRefusesASplitAndStaysAsItWas) {
    CMarkRangeList list;
    std::string picture;
    // Each ".#" takes two runs and the final "...." one more. A capacity of 10 would give 4 * 2 +
    // 1 = 9 runs, one short of full.
    for (int i = 0; i < CMarkRangeList::kCapacity / 2 - 1; ++i)
        picture += ".#";
    Build(list, picture + "....");
    int count = list.GetCount();
    ASSERT_GE(count, CMarkRangeList::kCapacity - 2);
    std::string before = Picture(list);
    // A marked insertion inside the last unmarked run needs two more entries than there are.
    CMarkRangeList copy = list;
    // An odd capacity would leave two entries free and the split would fit, hence the condition.
    if (count + 2 > CMarkRangeList::kCapacity) {
        EXPECT_FALSE(copy.Replace((int)picture.size() + 2, 0, 1, true));
        EXPECT_EQ(Picture(copy), before);
    }
    // Appending beyond the room is refused too.
    list.BeginBuild();
    list.Clear();
    list.BeginBuild();
    int pos = 0;
    BOOL ok = TRUE;
    // Each call needs two entries, a gap and a mark, so the room runs out well before the loop's
    // own limit.
    for (int i = 0; i < CMarkRangeList::kCapacity && ok; ++i, pos += 2)
        ok = list.AppendMarked(pos + 1, 1);
    EXPECT_FALSE(ok);
}

TEST(MarkRangeList, ManyEditsNearOnePlaceMatchAPlainModel) {
    // The list against a character-per-position model, through a long run of edits.
    CMarkRangeList list;
    std::string model(50, '.');
    list.Reset(50, FALSE);
    unsigned seed = 12345;
    auto next = [&](int m) {
        // The fixed seed makes a failing step repeatable. The upper bits are taken because the low
        // bits of such a generator repeat after short periods.
        seed = seed * 1103515245u + 12345u;
        return (int)((seed >> 16) % (unsigned)m);
    };
    for (int step = 0; step < 3000; ++step) {
        int len = (int)model.size();
        // next(m) yields 0 to m - 1, so the + 1 lets p equal the length, which is an append.
        int p = len ? next(len + 1) : 0;
        // The removal stays inside the text: with 8 characters and p = 6, r is 0 to 2.
        int r = p < len ? next(std::min(5, len - p) + 1) : 0;
        int n = next(4);
        bool marked = next(2) == 1;
        ASSERT_TRUE(list.Replace(p, r, n, marked));
        model.replace((size_t)p, (size_t)r, std::string((size_t)n, marked ? '#' : '.'));
        ASSERT_EQ(Picture(list), model) << "step " << step;
        ASSERT_TRUE(Joined(list)) << "step " << step;
    }
}

struct WordCase {
    const char* text;
    int position;
    bool forward;
    int start, length;
};

TEST(FindWord, WordsEndAtSeparatorsAndWhiteSpace) {
    const WordCase cases[] = {
        {"alma, korte", 2, false, 0, 4}, {"alma, korte", 4, false, -1, 0}, {"alma, korte", 4, true, 6, 5},
        {"(zarojel)", 0, true, 1, 7},    {"egy/ketto", 5, false, 4, 5},    {"szo.", 1, false, 0, 3},
        {"   ", 0, true, -1, 0},         {"sor\r\nmasik", 3, true, 5, 5},  {"e-mail cim", 3, false, 0, 6},
        {"", 0, false, -1, 0},           {"x@y.hu vege", 0, false, 0, 3},
    };
    for (const WordCase& c : cases) {
        int length = -1;
        int start = FindWord(c.text, (int)strlen(c.text), c.position, &length, c.forward);
        EXPECT_EQ(start, c.start) << c.text << " at " << c.position;
        if (start >= 0) {
            EXPECT_EQ(length, c.length) << c.text << " at " << c.position;
        }
    }
}

} // namespace
