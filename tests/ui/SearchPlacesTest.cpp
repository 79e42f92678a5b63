/*
 * Checks that the saved places of the find and replace dialogs are brought back within the screen
 * while the size of the window stays as it was.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/FlatRecords.h"
#include "platform/gui/GuiTest.h"
#include "ui/SearchPlaces.h"

namespace {

// Set during static initialization, before main and so before Qt could read it to choose its
// platform; the test then needs no display.
const int kOffscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1);

TEST(SearchPlacesTest, FindDialogsGoBackToTheirPlacesOnTheScreen) {
    CWnd box;
    ASSERT_TRUE(box.CreateEx(0, nullptr, "find", WS_POPUP | WS_VISIBLE, 10, 10, 200, 80, nullptr, nullptr));
    const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    SearchSettings settings;
    settings.m_findX = -20;
    settings.m_findY = 5000;
    settings.m_replaceX = 300;
    settings.m_replaceY = 120;
    // The left edge -20 is raised to 0 and the top 5000 lowered to 50 pixels above the bottom;
    // 300,120 fits and stays.
    struct {
        bool find;
        LONG x, y;
    } cases[] = {{true, 0, sh - 50}, {false, 300, 120}};
    for (const auto& c : cases) {
        if (c.find)
            settings.PlaceFindDlg(&box);
        else
            settings.PlaceReplaceDlg(&box);
        RECT r;
        box.GetWindowRect(&r);
        EXPECT_EQ(r.left, c.x);
        EXPECT_EQ(r.top, c.y);
        EXPECT_EQ(r.right - r.left, 200) << "the size stays";
    }
    EXPECT_GT(sw, 50);
    box.DestroyWindow();
}

} // namespace
