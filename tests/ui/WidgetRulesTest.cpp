/*
 * Tests the rules behind the controls as plain calculations, without opening a window: button
 * layouts, characters accepted by edits, date fields, scroll bars and bubbles. The button tests
 * share g_growth, which the bar reads through the static hook s_extraSize when it places a button.
 * A test can therefore change the growth after parsing and ask for the rectangle again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/BubbleLayout.h"
#include "ui/ButtonBar.h"
#include "ui/EditRules.h"

namespace {

SIZE g_growth{0, 0};
SIZE Growth() {
    return g_growth;
}

// The hook is static and stays set after a test, so the growth is put back to zero for the next
// one.
struct ButtonBarTest : ::testing::Test {
    void SetUp() override { CButtonBar::s_extraSize = &Growth; }
    void TearDown() override { g_growth = SIZE{0, 0}; }
};

TEST_F(ButtonBarTest, LayoutStringsGiveTheButtonsBeforeAnyFault) {
    // Spaces, tabs and commas may stand before an entry, but another character such as x stops the
    // parsing. An empty state list still makes a button; a fifth number in place of the list does
    // not.
    struct {
        const char* layout;
        int buttons;
    } cases[] = {
        {"", 0},
        {"x(1,2,3,4,((0,0)))", 0},
        {" ,\t(1,2,3,4,((0,0)))", 1},
        {"(10,5,32,30,((0,0)(0,32))) (-60,5,32,30,((1,64)))", 2},
        {"(5,5,20,20,())", 1},
        {"(1,2,3,4,((0,0)))(5,6,7,8,((0,0))", 1}, // second entry lacks its last ")"
        {"(1,2,3,4,((0,0)))(5,6,7,8,((0,0)(1,2)))", 2},
        {"(1,2,3,4,((0,0)))(5,6,7,8,((0,0)(1,2))", 1},
        {"(1,2,3,4,((0,0)))(5,6,7,8,((0,0)(1 ", 1}, // a state without ")" stops everything
        {"(1,2,3,4,5)", 0},
    };
    for (const auto& c : cases) {
        CButtonBar bar;
        bar.ParseLayout(c.layout);
        EXPECT_EQ(bar.m_buttonCount, c.buttons) << c.layout;
    }
}

TEST_F(ButtonBarTest, EntriesKeepPlaceSizeAndStates) {
    CButtonBar bar;
    bar.ParseLayout("(10,5,32,30,((0,0)(0,32))) (-60,-7,32,30,((1,64)))");
    ASSERT_EQ(bar.m_buttonCount, 2);
    int bitmap = 0, offset = 0;
    EXPECT_TRUE(bar.GetState(0, 1, bitmap, offset));
    EXPECT_EQ(bitmap, 0);
    EXPECT_EQ(offset, 32);
    EXPECT_TRUE(bar.GetState(1, 0, bitmap, offset));
    EXPECT_EQ(bitmap, 1);
    EXPECT_EQ(offset, 64);
    EXPECT_FALSE(bar.GetState(1, 1, bitmap, offset));
    EXPECT_FALSE(bar.GetState(0, 5, bitmap, offset));

    RECT r = bar.GetButtonRect(0);
    EXPECT_EQ(std::vector<LONG>({r.left, r.top, r.right, r.bottom}), std::vector<LONG>({10, 5, 42, 35}));
    // A negative coordinate follows the growth: -60 becomes 100 + 60 = 160 and -7 becomes 20 + 7 =
    // 27. The size of 32 x 30 then gives 192 and 57.
    g_growth = SIZE{100, 20};
    r = bar.GetButtonRect(1);
    EXPECT_EQ(std::vector<LONG>({r.left, r.top, r.right, r.bottom}), std::vector<LONG>({160, 27, 192, 57}));
}

TEST_F(ButtonBarTest, ButtonWithoutStatesHasNoneToSwitchTo) {
    CButtonBar bar;
    bar.ParseLayout("(5,5,20,20,())");
    // The 7 shows that a refused call leaves the caller's value alone.
    int bitmap = 7, offset = 7;
    EXPECT_FALSE(bar.GetState(0, 0, bitmap, offset));
    EXPECT_EQ(bitmap, 7);
}

TEST_F(ButtonBarTest, AtMostNineStatesAndThirtyButtons) {
    std::string states;
    for (int i = 0; i < 12; ++i)
        states += "(0," + std::to_string(i * 10) + ")";
    std::string layout;
    for (int i = 0; i < 35; ++i)
        layout += "(0,0,1,1,(" + states + "))";
    CButtonBar bar;
    bar.ParseLayout(layout.c_str());
    EXPECT_EQ(bar.m_buttonCount, CButtonBar::kMaxButtons);
    int bitmap, offset;
    // Button 29 and state 8 are the last ones kept, with the offset 8 * 10 = 80. Surplus states
    // are dropped without stopping the parser, or the buttons after the first would be lost.
    EXPECT_TRUE(bar.GetState(29, 8, bitmap, offset));
    EXPECT_EQ(offset, 80);
    EXPECT_FALSE(bar.GetState(29, 9, bitmap, offset));
}

TEST_F(ButtonBarTest, HitTestSkipsHiddenButtonsAndPrefersTheFirst) {
    CButtonBar bar;
    bar.ParseLayout("(0,0,20,20,((0,0)))(10,10,20,20,((0,0)))(-30,0,10,10,((0,0)))");
    g_growth = SIZE{100, 0};
    // Right and bottom edges lie outside a button: 19,19 still hits the first, 20,20 only the
    // second, and 30,30 neither. The third starts at 100 + 30 = 130.
    struct {
        POINT p;
        int button;
    } cases[] = {{{15, 15}, 0}, {{25, 25}, 1}, {{19, 19}, 0}, {{20, 20}, 1}, {{30, 30}, -1}, {{135, 5}, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(bar.HitTest(c.p), c.button) << c.p.x << "," << c.p.y;
    // Hiding the first button uncovers the second where they overlap.
    bar.m_visible[0] = 0;
    EXPECT_EQ(bar.HitTest(POINT{15, 15}), 1);
}

TEST(EditRulesTest, FilteringEditsTakeOnlyTheirCharacters) {
    // Code 8 is the backspace; both edits must let it through or typed text could not be deleted.
    struct {
        UINT ch;
        BOOL number, filter;
    } cases[] = {
        {'7', TRUE, TRUE},   {'a', FALSE, TRUE},  {'Z', FALSE, TRUE},
        {'.', FALSE, TRUE},  {'_', FALSE, TRUE},  {'-', FALSE, TRUE},
        {' ', FALSE, FALSE}, {'@', FALSE, FALSE}, {0xE9, FALSE, FALSE}, // an accented letter
        {8, TRUE, TRUE},     {'+', FALSE, FALSE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NumberEditAccepts(c.ch), c.number) << c.ch;
        EXPECT_EQ(FilterEditAccepts(c.ch), c.filter) << c.ch;
    }
}

TEST(EditRulesTest, DateFieldsMoveOnAndCompleteTheYear) {
    for (UINT ch : {'.', ',', '/', '-', ' '})
        EXPECT_EQ(ClassifyDateChar(ch), DateChar::Separator) << ch;
    for (UINT ch : {UINT('a'), 0xE9u, 31u})
        EXPECT_EQ(ClassifyDateChar(ch), DateChar::Rejected) << ch;
    for (UINT ch : {UINT('0'), UINT('9'), 8u})
        EXPECT_EQ(ClassifyDateChar(ch), DateChar::Typed) << ch;

    // A year is full at four characters, a month or day at two.
    EXPECT_FALSE(DateFieldFull(kDateYearId, 3));
    EXPECT_TRUE(DateFieldFull(kDateYearId, 4));
    EXPECT_FALSE(DateFieldFull(kDateMonthId, 1));
    EXPECT_TRUE(DateFieldFull(kDateDayId, 2));

    // Only 11 to 99 gain 1900: 11 becomes 1911, while 10 and 100 stay as typed.
    struct {
        int typed, year;
    } years[] = {{98, 1998}, {11, 1911}, {99, 1999}, {10, 10}, {0, 0}, {5, 5}, {100, 100}, {2001, 2001}};
    for (const auto& y : years)
        EXPECT_EQ(CompleteYear(y.typed), y.year) << y.typed;
}

TEST(EditRulesTest, WindowsStayOnTheScreen) {
    // At least 50 pixels stay visible at the right and bottom: 768 - 50 = 718 and 1024 - 50 = 974.
    // Negative positions become 0.
    POINT p = ClampToScreen(-20, 5000, 1024, 768);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 718);
    p = ClampToScreen(2000, 100, 1024, 768);
    EXPECT_EQ(p.x, 974);
    EXPECT_EQ(p.y, 100);
}

TEST(EditRulesTest, ThumbStaysInsideItsTrack) {
    const int track = 100;
    struct {
        ScrollState s;
        int top, bottom;
    } cases[] = {
        {{0, 0, 10, 0}, 0, 100},     // nothing to scroll
        {{0, 99, 10, 0}, 0, 10},     // thumb 100 - 90*100/99 = 10
        {{0, 99, 10, 89}, 89, 99},   // at the end
        {{0, 999, 1, 999}, 94, 100}, // a thumb shorter than 6 pixels keeps 6
        {{0, 5, 20, 0}, 0, 100},     // a page larger than the text fills the track
    };
    for (const auto& c : cases) {
        // Starting from -1 shows that both results are written even when there is nothing to
        // scroll.
        int top = -1, bottom = -1;
        ThumbSpan(c.s, track, top, bottom);
        EXPECT_EQ(top, c.top) << c.s.max << "/" << c.s.pos;
        EXPECT_EQ(bottom, c.bottom) << c.s.max << "/" << c.s.pos;
        EXPECT_LE(bottom, track);
    }
    ScrollState s{0, 99, 10, 0};
    EXPECT_EQ(PositionForThumbTop(s, track, 0), 0);
    EXPECT_EQ(PositionForThumbTop(s, track, 45), 45); // 99 * 45 / 100, rounded
    EXPECT_EQ(PositionForThumbTop(ScrollState{0, 0, 10, 0}, track, 40), 0);
}

TEST(EditRulesTest, PartsOfTheScrollBar) {
    // A bar 200 high with 16-pixel cells; thumb from 40 to 60 of the track.
    struct {
        int y, part;
    } cases[] = {{0, kPartUp},        {15, kPartUp},        {16, kPartPageUp},
                 {56, kPartPageUp},   {57, kPartThumb},     {75, kPartThumb},
                 {76, kPartPageDown}, {184, kPartPageDown}, {185, kPartDown}};
    // The thumb is given in track coordinates, so the 16 pixels of the upper arrow are added: 40
    // to 60 becomes 56 to 76. Both ends belong to the paging areas, which leaves 57 to 75 for the
    // thumb. Likewise 184 still pages down and the lower arrow begins at 185.
    for (const auto& c : cases)
        EXPECT_EQ(ScrollPartAt(c.y, 200, 16, 40, 60), c.part) << c.y;
}

TEST(BubbleLayoutTest, OpensAwayFromTheScreenEdges) {
    // Two lines, 50 and 100 pixels wide, 16 high: a 121 x 57 bubble.
    const std::vector<int> widths{50, 100}, heights{16, 14};
    // The box is 100 + 11 = 111 wide and 16 + 14 + 7 = 37 high; the pointer adds 10 and 20, which
    // makes 121 x 57. There is room at 100,100, so the window opens to the lower right.
    BubbleShape s = ComputeBubbleShape(widths, heights, FALSE, 100, 100, 1024, 768);
    EXPECT_EQ(std::vector<LONG>({s.window.left, s.window.top, s.window.right, s.window.bottom}),
              std::vector<LONG>({100, 100, 221, 157}));
    EXPECT_EQ(std::vector<LONG>({s.box.left, s.box.top, s.box.right, s.box.bottom}),
              std::vector<LONG>({10, 20, 121, 57}));
    EXPECT_EQ(std::vector<LONG>({s.pointer[0].x, s.pointer[0].y, s.pointer[1].x, s.pointer[1].y,
                                 s.pointer[2].x, s.pointer[2].y}),
              std::vector<LONG>({0, 0, 10, 25, 15, 20}));
    EXPECT_EQ(s.lineX, (std::vector<int>{14, 14}));

    // Near the lower right corner it opens to the upper left, its pointer at its lower right.
    s = ComputeBubbleShape(widths, heights, FALSE, 1000, 760, 1024, 768);
    // 1000 + 121 passes 1024 and 760 + 57 passes 768, so both directions flip: the window starts
    // at 1000 - 121 = 879 and 760 - 57 = 703. The pointer's tip, at 121,57 inside the window,
    // still touches the given point.
    EXPECT_TRUE(s.pointsRight);
    EXPECT_TRUE(s.pointsDown);
    EXPECT_EQ(std::vector<LONG>({s.window.left, s.window.top, s.window.right, s.window.bottom}),
              std::vector<LONG>({879, 703, 1000, 760}));
    EXPECT_EQ(std::vector<LONG>({s.box.left, s.box.top, s.box.right, s.box.bottom}),
              std::vector<LONG>({0, 0, 111, 37}));
    EXPECT_EQ(std::vector<LONG>({s.pointer[0].x, s.pointer[0].y, s.pointer[1].x, s.pointer[1].y}),
              std::vector<LONG>({121, 57, 111, 32}));
    EXPECT_EQ(s.textOrigin.x, 0);
    EXPECT_EQ(s.textOrigin.y, 0);
}

TEST(BubbleLayoutTest, CentredLinesSitOverTheWidest) {
    BubbleShape s = ComputeBubbleShape({40, 100}, {16, 16}, TRUE, 0, 0, 1024, 768);
    // The narrower line moves in by half the difference: 14 + (100 - 40) / 2 = 44.
    EXPECT_EQ(s.lineX, (std::vector<int>{44, 14}));
}

} // namespace
