/*
 * Checks how the text of skin values turns into numbers, colours and coordinates, and where values
 * are looked up. A parsed coordinate keeps its anchor and becomes a position only when it is
 * resolved against the extra size of the window.
 */
#include <gtest/gtest.h>

#include "tests/ui/SkinFixture.h"
#include "ui/SkinReader.h"

namespace {

TEST(SkinValues, NumbersAndColours) {
    // A colour keeps red in its lowest byte, so 255, 128, 0 becomes 0x0080FF. Commas and blanks
    // both separate parts, and missing parts count as 0.
    struct Case {
        const char* text;
        COLORREF value;
    } cases[] = {{"RGB(255, 128,0)", 0x000080FFu},
                 {"RGB(1 2 3)", 0x00030201u},
                 {"16711680", 0x00FF0000u},
                 {"", 0},
                 {"  42", 42},
                 {"RGB(1,", 1}};
    for (const Case& c : cases)
        EXPECT_EQ(CSkinReader::ParseNumber(c.text), c.value) << c.text;
}

TEST(SkinValues, CoordinatesFollowTheWindow) {
    // A plain number stays put, a leading minus adds the whole extra size to the number, and a c
    // adds half of it, rounded down: c10 with 7 extra is 10 + 3 = 13.
    struct Case {
        const char* text;
        int extra;
        LONG resolved;
    } cases[] = {{"10", 100, 10}, {"-10", 100, 110}, {"c10", 100, 60},  {"c10", 7, 13},
                 {"c10", -2, 9},  {"-10", -2, 8},    {"c-10", 100, 40}, {" c0", 50, 25}};
    for (const Case& c : cases) {
        LONG v[1];
        CSkinReader::ParseCoords(c.text, v, 1);
        EXPECT_EQ(SkinResolveCoord(v[0], c.extra), c.resolved) << c.text << " extra " << c.extra;
    }
    LONG r[4];
    CSkinReader::ParseCoords("c5 10 -20 c30", r, 4);
    // Left and right use the extra width 100, top and bottom the extra height 50: 5 + 50, 10, 20 +
    // 100 and 30 + 25.
    EXPECT_EQ(SkinResolveRect(RECT{r[0], r[1], r[2], r[3]}, 100, 50), (RECT{55, 10, 120, 55}));
    CSkinReader::ParseCoords("7", r, 4);
    EXPECT_EQ(r[1], 0) << "a missing coordinate reads as 0";
    EXPECT_EQ(CSkinReader::ParseIntList("1 -2  30"), (std::vector<int>{1, -2, 30}));
}

class SkinModules : public SkinTest {};

TEST_F(SkinModules, TheSkinComesFirstAndTheProgramHoldsFallbacks) {
    CSkinReader reader(TestSkin().handle);
    EXPECT_EQ(reader.GetColor(57943), 1003000u) << "the skin's version";
    EXPECT_GE(reader.GetColor(57943), 1001003u);
    EXPECT_LE(reader.GetColor(57943), 1999999u);
    EXPECT_EQ(reader.GetPoint(57937), (POINT{22, 12})) << "the program's own value where the skin has none";
    EXPECT_EQ(reader.GetColor(57356), RGB(0, 0, 102));
    RECT flatSize = reader.GetRect(57348);
    EXPECT_EQ(flatSize.left, 100);
    EXPECT_EQ(reader.GetString(999999), "");
    EXPECT_EQ(reader.GetRect(999999), (RECT{0, 0, 0, 0}));
    std::vector<int> none = reader.GetIntList(999999);
    EXPECT_TRUE(none.empty());
}

} // namespace
