/*
 * Covers the two stored forms of a flat key: an old unsalted hexadecimal text and a salted one
 * that starts with kFlatKeyHashPrefix. SetText produces the salted form, while FlatKeyMatches
 * takes a stored text of either form and a typed key. Both forms must ignore the case of a to z,
 * so a user sees no difference between them.
 */
#include <gtest/gtest.h>

#include "core/FlatKey.h"

namespace {

// Stored texts as earlier versions wrote them (one hexadecimal number per group of three bytes).
struct LegacyCase {
    const char* typed;
    const char* stored;
};
// "abcd" shows the grouping: "1bc5" for "abc", then "104" for the left-over "d". The empty key and
// "*" are stored as themselves.
const LegacyCase kLegacy[] = {
    {"abc", "1bc5"},
    {"ABC", "1bc5"},
    {"abcd", "1bc5104"},
    {"titok", "3ea0316"},
    {"a\xe9", "541e"},
    {"\xe1rv\xedzt\xfbr\xf5", "51631b5837d8"},
    {"", ""},
    {"*", "*"},
};

TEST(FlatKeyTest, OldStoredFormIsReproduced) {
    for (const auto& c : kLegacy)
        EXPECT_EQ(LegacyFlatKeyText(c.typed), CString(c.stored)) << c.typed;
}

TEST(FlatKeyTest, KeysStoredByEarlierVersionsStillOpen) {
    for (const auto& c : kLegacy) {
        EXPECT_TRUE(FlatKeyMatches(c.stored, c.typed)) << c.typed;
        EXPECT_FALSE(FlatKeyMatches(c.stored, CString(c.typed) + "x")) << c.typed;
    }
    EXPECT_TRUE(FlatKeyMatches("3ea0316", "TiToK"));
}

TEST(FlatKeyTest, AStarIsAKeyLikeAnyOtherAndNeverTheNoKeyMark) {
    FlatKey key;
    key.SetText("*");
    EXPECT_NE(key.m_text, CString("*")) << "the stored \"*\" marks a flat without a key";
    EXPECT_EQ(key.m_text.Left(4), CString(kFlatKeyHashPrefix));
    EXPECT_TRUE(FlatKeyMatches(key.m_text, "*"));
    EXPECT_FALSE(FlatKeyMatches(key.m_text, ""));
}

// Equal keys must give different stored texts, so two texts can only be compared through
// FlatKeyMatches. Neither the typed key nor its old form may appear inside.
TEST(FlatKeyTest, NewKeysAreSaltedAndNotReversible) {
    FlatKey a, b;
    a.SetText("titok");
    b.SetText("titok");
    EXPECT_EQ(a.m_text.Left(4), CString(kFlatKeyHashPrefix));
    EXPECT_NE(a.m_text, b.m_text); // a fresh salt each time
    EXPECT_EQ(a.m_text.Find("titok"), -1);
    EXPECT_EQ(a.m_text.Find("3ea0316"), -1);
    EXPECT_TRUE(FlatKeyMatches(a.m_text, "titok"));
    EXPECT_TRUE(FlatKeyMatches(b.m_text, "titok"));
}

TEST(FlatKeyTest, NewFormComparesLikeTheOld) {
    FlatKey key;
    key.SetText("K\xe9kAjt\xf3");
    struct {
        const char* typed;
        bool opens;
    } cases[] = {
        {"K\xe9kAjt\xf3", true},
        {"k\xe9kajt\xf3", true},  // a to z without regard to case
        {"K\xc9KAJT\xd3", false}, // accented letters are not folded
        {"K\xe9kAjt", false},
        {"", false},
        {"*", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FlatKeyMatches(key.m_text, c.typed), c.opens) << c.typed;

    // An empty key also gets a stored text, which opens for empty input and nothing else.
    FlatKey empty;
    empty.SetText("");
    EXPECT_TRUE(FlatKeyMatches(empty.m_text, ""));
    EXPECT_FALSE(FlatKeyMatches(empty.m_text, "a"));
}

TEST(FlatKeyTest, DamagedSaltedTextOpensNothing) {
    FlatKey key;
    key.SetText("titok");
    const CString good = key.m_text;
    const CString damaged[] = {
        kFlatKeyHashPrefix,
        good.Left(good.GetLength() - 1),
        good + "0",
        CString("$p1$0") + good.Mid(good.Find('$', 4)),
        CString("$p1$x") + good.Mid(good.Find('$', 4)),
    };
    for (const auto& text : damaged) {
        EXPECT_FALSE(FlatKeyMatches(text, "titok")) << (const char*)text;
        EXPECT_FALSE(FlatKeyMatches(text, "")) << (const char*)text;
    }
}

} // namespace
