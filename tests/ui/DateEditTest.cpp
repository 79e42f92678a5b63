#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/gui/GuiTest.h"
#include "ui/DateEdit.h"

namespace {

const int kOffscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1);

struct DateEditTest : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(top.CreateEx(0, nullptr, "t", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 100, nullptr,
                                 nullptr));
        ASSERT_TRUE(date.Create(WS_CHILD | WS_VISIBLE, RECT{10, 10, 100, 30}, &top, 400));
    }
    void TearDown() override { top.DestroyWindow(); }
    void Fields(int& y, int& m, int& d) {
        CDataExchange save(&top, TRUE);
        DDX_DateEdit(&save, 400, y, m, d);
    }
    CWnd top;
    CDateEdit date;
};

TEST_F(DateEditTest, TypingADateMovesThroughTheFields) {
    date.SetFocus();
    TestPump();
    EXPECT_EQ(CWnd::GetFocus(), &date.m_year);
    TestType("98.5.17", &top);
    TestPump();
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
    date.m_day.SetWindowText("x");
    int y2 = 0, m2 = -1, d2 = -1;
    Fields(y2, m2, d2);
    EXPECT_EQ(y2, 2001);
    EXPECT_EQ(m2, 0);
    EXPECT_EQ(d2, 0);
}

} // namespace
