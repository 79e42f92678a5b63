/*
 * Runs tables of inputs through the free text functions: bracket arguments, number texts, the To
 * and Cc line, case-blind search, signature limits and password strength. The functions share no
 * state, so a new case is one more table row. Letters outside ASCII are written as single-byte
 * escapes, since the functions work on 8-bit text.
 */
#include <gtest/gtest.h>

#include "core/DocText.h"

namespace {

// Arguments count from 1, and a number past the last one gives an empty text. An opening bracket
// inside an argument is plain text, and an argument without its closing bracket runs to the end of
// the line.
TEST(DocText, BracketArguments) {
    struct Case {
        const char* line;
        int n;
        const char* arg;
    } cases[] = {
        {"301 [12] [ab] [7]", 2, "ab"},
        {"301 [12] [ab] [7]", 1, "12"},
        {"301 [12] [ab] [7]", 3, "7"},
        {"301 [12] [ab] [7]", 4, ""},
        {"301 [a[b] [c]", 1, "a[b"},
        {"301 [a[b] [c]", 2, "c"},
        {"301 [12] [open", 2, "open"},
        {"301 [open", 2, ""},
        {"no args", 1, ""},
        {"[]", 1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetBracketArg(c.line, c.n), c.arg) << c.line << " #" << c.n;
}

TEST(DocText, NumberTexts) {
    EXPECT_EQ(FormatLong(-42), "-42");
    EXPECT_EQ(FormatLong(2147483647), "2147483647");
    EXPECT_EQ(FormatHex(255), "ff");
    EXPECT_EQ(FormatHex(-1), "ffffffff");
}

TEST(DocText, ToAndCcLine) {
    struct Case {
        const char* text;
        const char* to;
        const char* cc;
    } cases[] = {
        {"a@b.hu", "a@b.hu", ""},
        {"a@b.hu, c@d.hu\r\n (cc: e@f.hu)", "a@b.hu, c@d.hu", "e@f.hu"},
        {"a@b.hu (cc: e@f.hu, g@h.hu)", "a@b.hu", "e@f.hu, g@h.hu"},
        {"a@b.hu (cc: e@f.hu", "a@b.hu", "e@f.hu"},
        {"(cc: x)", "(cc: x)", ""},
    };
    for (const Case& c : cases) {
        // Both outputs start with old text, so a function that left cc alone when the line has no
        // cc part would fail here.
        CString to = "old", cc = "old";
        SplitToCcLine(c.text, to, cc);
        EXPECT_EQ(to, c.to) << c.text;
        EXPECT_EQ(cc, c.cc) << c.text;
    }
}

TEST(DocText, ContainsNoCaseFoldsHungarianLetters) {
    struct Case {
        const char* text;
        const char* part;
        bool found;
    } cases[] = {
        {"Hello World", "WORLD", true},
        {"\xc1rv\xedzt\xfbr\xf5", "\xe1RV\xcdZ", true}, // "Árvíztűrő" against "árvÍz"
        {"abc", "", false},
        {"", "", false},
        {"ab", "abc", false},
        {"abc", "abd", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ContainsNoCase(c.text, c.part) != 0, c.found) << c.text << " / " << c.part;
}

// At most four lines of at most 80 characters pass. Only a carriage return ends a line, and text
// must follow the fourth one to make a fifth line. The line count wins when both limits are
// broken. In the last case 40 and 41 characters form one line, because the line feed does not
// split them.
TEST(DocText, SignatureLimits) {
    CString line80(CString('x', 80)), line81(CString('x', 81));
    struct Case {
        CString text;
        int result;
    } cases[] = {
        {"", kSignatureOk},
        {"1\r\n2\r\n3\r\n4\r\n", kSignatureOk},
        {"1\r\n2\r\n3\r\n4\r\n5", kSignatureTooManyLines},
        {"1\r2\r3\r4\r" + line81, kSignatureTooManyLines},
        {"a\r\n" + line81, kSignatureLineTooLong},
        {"a\r\n" + line80 + "\r\n", kSignatureOk},
        {"a\n\n\n\n\nb", kSignatureOk}, // line feeds alone start no line
        {CString('x', 40) + "\n" + CString('x', 41), kSignatureLineTooLong},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckSignatureText(c.text), c.result) << c.text.c_str();
}

// A strong password has at least six characters from at least two kinds: lower case, upper case,
// digits and others. "aB1!x" has all four kinds but only five characters.
TEST(DocText, StrongPasswords) {
    struct Case {
        const char* text;
        bool strong;
    } cases[] = {
        {"abcdef", false},
        {"abc123", true},
        {"ABCdef", true},
        {"aB1!x", false},
        {"\xe1\xe9\xed\xf3\xf6\xf5", false}, // six accented lower-case letters
        {"\xe1\xe9\xed\xc1\xc9\xcd", true},  // accented lower and upper case
        {"abcde\xd7", true},                 // a multiplication sign is neither letter nor digit
        {"!!!!!!", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsStrongPassword(c.text) != 0, c.strong) << c.text;
}

} // namespace
