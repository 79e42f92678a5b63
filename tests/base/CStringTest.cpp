/*
 * Checks the string class, the Windows-1250 helpers and the string resource lookup against fixed
 * expected values. Accented text is written as byte escapes, so the results do not depend on the
 * encoding of the source. The resource test changes a global module list and empties it again at
 * the end.
 */
#include <gtest/gtest.h>

#include "platform/base/CString.h"
#include "platform/base/Cp1250.h"
#include "res/ProgramResources.h"

namespace {

// "Árvíztűrő tükörfúrógép" in Windows-1250.
const char kHun[] = "\xC1rv\xEDzt\xFBr\xF5 t\xFCk\xF6rf\xFAr\xF3g\xE9p";

TEST(CString, FindAndSlicesAnswerMinusOneAndClamp) {
    CString s = "hello world";
    EXPECT_EQ(s.Find('o'), 4);
    // The search starts at index 5, so the "o" at 4 is passed over, but the result still counts
    // from the start of the string.
    EXPECT_EQ(s.Find('o', 5), 7);
    EXPECT_EQ(s.Find('z'), -1);
    EXPECT_EQ(s.Find("world"), 6);
    EXPECT_EQ(s.Find("x", 100), -1);
    EXPECT_EQ(s.ReverseFind('o'), 7);
    EXPECT_EQ(s.Mid(6), "world");
    EXPECT_EQ(s.Mid(6, 100), "world");
    EXPECT_EQ(s.Mid(100), "");
    EXPECT_EQ(s.Left(-1), "");
    EXPECT_EQ(s.Right(5), "world");
    EXPECT_EQ(s.Right(50), s);
    // Gives the earliest place of any listed character: "w" at 6 comes before "r" at 8.
    EXPECT_EQ(s.FindOneOf("wr"), 6);
}

TEST(CString, HungarianCaseMappingCoversAccentedLetters) {
    CString s = kHun;
    s.MakeUpper();
    EXPECT_EQ(s, "\xC1RV\xCDZT\xDBR\xD5 T\xDCK\xD6RF\xDAR\xD3G\xC9P");
    s.MakeLower();
    EXPECT_EQ(s, "\xE1rv\xEDzt\xFBr\xF5 t\xFCk\xF6rf\xFAr\xF3g\xE9p");
    EXPECT_EQ(CString("\xD5RZ\xD5").CompareNoCase("\xF5rz\xF5"), 0);
    EXPECT_TRUE(cp1250::IsAlpha(0xF5));
    EXPECT_TRUE(cp1250::IsUpper(0xDB));
    EXPECT_FALSE(cp1250::IsAlpha(0x84)); // low double quote
}

TEST(CString, FormatGrowsPastTheSmallBuffer) {
    CString s;
    s.Format("%d-%s", 42, std::string(1000, 'x').c_str());
    // "42-" and a thousand x's make 3 + 1000 characters.
    EXPECT_EQ(s.GetLength(), 1003);
    EXPECT_EQ(s.Left(3), "42-");
    s.AppendFormat("%02d", 7);
    EXPECT_EQ(s.Right(3), "x07");
}

TEST(CString, TrimReplaceInsertDelete) {
    CString s = "  a b  \r\n";
    s.Trim();
    EXPECT_EQ(s, "a b");
    EXPECT_EQ(s.Replace(" ", "--"), 1);
    EXPECT_EQ(s, "a--b");
    s.Insert(0, "x");
    // Takes one character at index 1, turning "xa--b" into "x--b".
    s.Delete(1, 1);
    EXPECT_EQ(s, "x--b");
    EXPECT_EQ(s.Remove('-'), 2);
    EXPECT_EQ(s, "xb");
}

TEST(CString, BufferKeepsBytesIncludingEightBit) {
    CString s;
    char* p = s.GetBuffer(10);
    strcpy(p, "\xE1\xE9");
    // The buffer was written from outside, so the length is found again from the terminator: 2,
    // not the 10 asked for.
    s.ReleaseBuffer();
    EXPECT_EQ(s.GetLength(), 2);
    // The cast is needed where char is signed, or 0xE9 would compare as a negative number.
    EXPECT_EQ((unsigned char)s[1], 0xE9);
}

TEST(Cp1250, Utf8RoundTripAndUnmappable) {
    std::string u = cp1250::ToUtf8(kHun);
    EXPECT_EQ(u, "\xC3\x81rv\xC3\xADzt\xC5\xB1r\xC5\x91 t\xC3\xBCk\xC3\xB6rf\xC3\xBAr\xC3\xB3g\xC3\xA9p");
    EXPECT_EQ(cp1250::FromUtf8(u), kHun);
    EXPECT_EQ(cp1250::FromUtf8("\xE2\x82\xAC"), "\x80"); // euro sign
    EXPECT_EQ(cp1250::FromUtf8("\xE4\xB8\xAD"), "?");    // not in the code page
    EXPECT_EQ(cp1250::FromUtf8("a\xC3"), "a?");          // cut sequence
}

// The literals are split because a hex escape swallows all hex digits after it: in "\xC1bel" it
// would take the "b" and "e" too.
TEST(Cp1250, HungarianCollationOrdersAccentsAndDigraphs) {
    // Ábel sorts with Abel and before Béla; "cs" is a letter of its own after "c".
    EXPECT_LT(cp1250::Collate("Abel", "\xC1"
                                      "bel"),
              0);
    EXPECT_LT(cp1250::Collate("\xC1"
                              "bel",
                              "B\xE9la"),
              0);
    // Compared letter by letter "cs" would come before "cz"; as a digraph it follows all words in
    // plain "c".
    EXPECT_LT(cp1250::Collate("cz", "csa"), 0);
    EXPECT_EQ(cp1250::CollateNoCase("\xC1"
                                    "BEL",
                                    "\xE1"
                                    "bel"),
              0);
    EXPECT_LT(cp1250::SortKey("\xC1"
                              "bel"),
              cp1250::SortKey("B\xE9la"));
}

TEST(Resources, StringsComeFromTheModuleListInOrder) {
    SetResourceModules({&ProgramResources()});
    CString s;
    ASSERT_TRUE(LoadStringAnyModule(s, 57830));
    EXPECT_EQ(s, "A program m\xE1r fut.");
    // A failed lookup also empties the string, which still held the text found before.
    EXPECT_FALSE(LoadStringAnyModule(s, 1));
    EXPECT_TRUE(s.IsEmpty());

    static const ResourceString skinStrings[] = {{57830, "skin", 4}};
    CTableResourceModule skin(skinStrings, 1, nullptr, 0);
    // The first module that has the id wins, so 57830 comes from the skin, while 1248, which the
    // skin lacks, is found in the program's own list.
    SetResourceModules({&skin, &ProgramResources()});
    ASSERT_TRUE(s.LoadString(57830));
    EXPECT_EQ(s, "skin");
    ASSERT_TRUE(s.LoadString(1248));
    EXPECT_EQ(s, "Levelek");
    // The list holds pointers, and the skin module is local to this test.
    SetResourceModules({});
}

} // namespace
