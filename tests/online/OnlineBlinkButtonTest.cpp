// The lamps of the transfer screen on the offscreen platform.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/gui/GuiTest.h"
#include "platform/net/EventLoop.h"
#include "session/screen/BlinkButton.h"

namespace {

// Paints a real lamp button without a display and reads back one of its pixels, so that each look
// is recognised by its colour. The fixture cuts the looks from a home-made picture strip; one test
// checks the choice of row alone, the other the timer, the change between blinking, steady and
// off, and the second column. The variable is set while the globals are built, before main runs.
const int kOffscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1);

// Two 20 x 10 columns; the four looks of a column one below the other.
const COLORREF kNormal = RGB(200, 0, 0), kPressed = RGB(0, 160, 0), kLit = RGB(255, 255, 0),
               kOff = RGB(0, 0, 0), kOther = RGB(0, 0, 255);
// Each pixel byte is an index into the table: on the left y / 10 picks the look, so y = 25 gives
// 2, kLit; from x = 20 on it is 4, kOther.
void MakeStrip(CBitmap& strip) {
    static const COLORREF table[] = {kNormal, kPressed, kLit, kOff, kOther};
    std::vector<BYTE> pixels(40 * 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            pixels[y * 40 + x] = x >= 20 ? 4 : (BYTE)(y / 10);
    ASSERT_TRUE(strip.CreateIndexed(40, 40, pixels.data(), 40, table, 5));
}

struct BlinkButtonTest : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(screen.CreateEx(0, nullptr, "screen", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                                    nullptr, nullptr));
        MakeStrip(strip);
        lamp.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{10, 10, 30, 20}, &screen, 32804);
        lamp.SetImages(&strip, 0, 20, 10);
        TestPump();
    }
    void TearDown() override { screen.DestroyWindow(); }
    COLORREF Shown() {
        TestPump();
        return TestPixel(&lamp, POINT{5, 5});
    }
    CWnd screen;
    CBitmap strip;
    CBlinkButton lamp;
};

} // namespace

TEST(BlinkButtonRowTest, OffWinsThenPressedThenLit) {
    // The row is a pixel offset for looks 10 high: off gives 30 even when pressed, and lit counts
    // only while blinking, so lit alone still gives 0.
    struct {
        BOOL pressed, blinking, lit, on;
        int row;
    } cases[] = {
        {FALSE, FALSE, FALSE, TRUE, 0}, {TRUE, FALSE, FALSE, TRUE, 10},   {FALSE, TRUE, TRUE, TRUE, 20},
        {FALSE, TRUE, FALSE, TRUE, 0},  {TRUE, TRUE, TRUE, TRUE, 10},     {FALSE, FALSE, TRUE, TRUE, 0},
        {TRUE, TRUE, TRUE, FALSE, 30},  {FALSE, FALSE, FALSE, FALSE, 30},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.row, CBlinkButton::ImageRow(c.pressed, c.blinking, c.lit, c.on, 10))
            << c.pressed << c.blinking << c.lit << c.on;
}

TEST_F(BlinkButtonTest, BlinkingTogglesOnItsTimerAndStopsWithIt) {
    EXPECT_EQ(kNormal, Shown());
    lamp.SetBlink(TRUE, TRUE);
    EXPECT_EQ(CBlinkButton::kBlinkTimer, lamp.m_timer);
    // The window timer really runs: the lamp lights up by itself.
    EXPECT_TRUE(GetEventLoop()->RunUntil([&] { return lamp.m_lit != FALSE; }, 5000));
    EXPECT_EQ(kLit, Shown());
    // Calling the handler directly toggles the lamp without waiting for the next tick.
    lamp.OnTimer(CBlinkButton::kBlinkTimer);
    EXPECT_EQ(kNormal, Shown());
    lamp.OnTimer(CBlinkButton::kBlinkTimer);
    EXPECT_EQ(kLit, Shown());
    // Steady: the timer goes and the normal look stays.
    lamp.SetBlink(FALSE, TRUE);
    EXPECT_EQ(0u, lamp.m_timer);
    EXPECT_EQ(kNormal, Shown());
    lamp.SetBlink(FALSE, FALSE);
    EXPECT_EQ(kOff, Shown());
    // The other column of the strip.
    lamp.SetImages(&strip, 20, 20, 10);
    lamp.SetBlink(FALSE, TRUE);
    EXPECT_EQ(kOther, Shown());
    // Blinking is on again so that a timer runs when the window goes; destroying it has to clear
    // m_timer too.
    lamp.SetBlink(TRUE, TRUE);
    lamp.DestroyWindow();
    EXPECT_EQ(0u, lamp.m_timer);
}
