/*
 * Types mixed characters into a CNumberEdit and a CFilterEdit and checks which of them stay.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/gui/GuiTest.h"
#include "ui/FilterEdits.h"

namespace {

// Runs as the file's statics are set up, ahead of the tests, so Qt finds the platform name before
// a window exists; the 1 replaces an existing value.
const int kOffscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1);

TEST(FilterEditsTest, TypingKeepsOnlyTheAcceptedCharacters) {
    CWnd top;
    ASSERT_TRUE(
        top.CreateEx(0, nullptr, "t", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 100, nullptr, nullptr));
    CNumberEdit number;
    CFilterEdit filter;
    ASSERT_TRUE(number.Create(WS_CHILD | WS_VISIBLE | WS_BORDER, RECT{5, 5, 150, 25}, &top, 10));
    ASSERT_TRUE(filter.Create(WS_CHILD | WS_VISIBLE | WS_BORDER, RECT{5, 35, 150, 55}, &top, 11));
    number.SetFocus();
    TestType("12a-3 \xe9", &top);
    filter.SetFocus();
    // The space, @, \xe9 and + are dropped; letters, digits, dot, underscore and hyphen stay.
    TestType("kiss.anna_1-x @\xe9+b", &top);
    TestPump();
    CString a, b;
    number.GetWindowText(a);
    filter.GetWindowText(b);
    EXPECT_EQ(a, CString("123"));
    EXPECT_EQ(b, CString("kiss.anna_1-xb"));
    top.DestroyWindow();
}

} // namespace
