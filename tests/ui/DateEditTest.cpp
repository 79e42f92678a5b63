/*
 * Tests the date control in a real window: typing through its fields, exchanging values with a
 * dialog, and its drawing. The fixture creates it under the number 400, by which DDX_DateEdit
 * finds it in the parent. The last test reads pixels, so it fixes size, font and focus before it
 * measures.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "platform/gui/GuiTest.h"
#include "ui/DateEdit.h"
#include "tests/ui/SkinFixture.h"
#include "ui/ProgramFonts.h"

namespace {

// Set during static initialisation, ahead of the Qt application object that reads it.
const int kOffscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1);

struct DateEditTest : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(top.CreateEx(0, nullptr, "t", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 100, nullptr,
                                 nullptr));
        ASSERT_TRUE(date.Create(WS_CHILD | WS_VISIBLE, RECT{10, 10, 100, 30}, &top, 400));
    }
    void TearDown() override { top.DestroyWindow(); }
    void Fields(int& y, int& m, int& d) {
        // TRUE is the saving direction, from the controls into the variables; the test below uses
        // FALSE to fill the controls.
        CDataExchange save(&top, TRUE);
        DDX_DateEdit(&save, 400, y, m, d);
    }
    CWnd top;
    CDateEdit date;
};

TEST_F(DateEditTest, TypingADateMovesThroughTheFields) {
    date.SetFocus();
    TestPump();
    // Focus given to the control as a whole is passed on to its first field.
    EXPECT_EQ(CWnd::GetFocus(), &date.m_year);
    TestType("98.5.17", &top);
    TestPump();
    // Starting from -1 shows that the exchange really wrote each value.
    int y = -1, m = -1, d = -1;
    Fields(y, m, d);
    EXPECT_EQ(y, 1998);
    EXPECT_EQ(m, 5);
    EXPECT_EQ(d, 17);
    EXPECT_EQ(CWnd::GetFocus(), &date.m_day);
}

TEST_F(DateEditTest, ExchangeShowsZeroAsEmpty) {
    int y = 2001, m = 0, d = 9;
    CDataExchange load(&top, FALSE);
    DDX_DateEdit(&load, 400, y, m, d);
    CString month;
    date.m_month.GetWindowText(month);
    EXPECT_TRUE(month.IsEmpty());
    // Set directly, past the key filter, to get a text that typing would refuse; the exchange has
    // to read it as 0.
    date.m_day.SetWindowText("x");
    int y2 = 0, m2 = -1, d2 = -1;
    Fields(y2, m2, d2);
    EXPECT_EQ(y2, 2001);
    EXPECT_EQ(m2, 0);
    EXPECT_EQ(d2, 0);
}

// The three numbers and their points read as one date, "1980.05.17.": each number ends at
// its field's right edge, right before its point, and the points sit on the numbers' baseline.
TEST_F(DateEditTest, ADateReadsWithItsPointsOnTheLine) {
    ASSERT_TRUE(date.SetWindowPos(nullptr, 10, 10, 195, 22, SWP_NOZORDER));
    date.SetFont(ProgramFont(kFontNormal));
    date.m_year.SetWindowText("1980");
    date.m_month.SetWindowText("05");
    date.m_day.SetWindowText("17");
    top.SetFocus(); // no caret among the digits
    TestPump();
    auto dark = [this](int x, int y) {
        COLORREF c = TestPixel(&date, POINT{x, y});
        // Three channels sum to 765 at most, so 384 is about half: a grey of 127 gives 381 and
        // counts as ink, 128 does not.
        return GetRValue(c) + GetGValue(c) + GetBValue(c) < 384;
    };
    // The lowest inked row and the rightmost inked column of the columns [from, to).
    auto ink = [&](int from, int to, int& bottom, int& right) {
        // -1 stays when no pixel is dark, which the assertions below take as nothing drawn.
        bottom = right = -1;
        for (int x = from; x < to; ++x)
            for (int y = 0; y < 22; ++y)
                if (dark(x, y)) {
                    bottom = std::max(bottom, y);
                    right = std::max(right, x);
                }
    };
    // Column ranges of the three fields at the size set above, the end not included.
    const struct { int from, to; } numbers[3] = {{0, 41}, {43, 61}, {63, 81}};
    for (int i = 0; i < 3; ++i) {
        int numberBottom, numberRight, pointBottom, pointRight;
        ink(numbers[i].from, numbers[i].to, numberBottom, numberRight);
        // Looks at the three columns just behind the field's right edge, where its point is drawn.
        ink(date.m_rightEdges[i] + 1, date.m_rightEdges[i] + 4, pointBottom, pointRight);
        ASSERT_GE(numberBottom, 0) << "field " << i << " shows its number";
        ASSERT_GE(pointBottom, 0) << "field " << i << " has its point";
        // A left-aligned or centred number would end further from the edge than these 3 pixels.
        EXPECT_GE(numberRight, date.m_rightEdges[i] - 3) << "field " << i << " is right-aligned";
        EXPECT_NEAR(pointBottom, numberBottom, 1) << "field " << i << ": the point stands on the line";
    }
    EXPECT_TRUE(TestGrab(&top, ShotPath("date_edit.png").c_str()));
}

} // namespace
