/*
 * Creates real buttons on a parent window and checks their pixels, focus and commands. The
 * pictures come from one colour-coded strip, so a single pixel tells which cell a button drew.
 * TestPump runs after changes and clicks so that pending messages and repaints are done before
 * anything is read.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/gui/Controls.h"
#include "platform/gui/GuiTest.h"
#include "ui/ButtonBar.h"
#include "ui/ShiftButton.h"

namespace {

// Runs before main, so Qt finds the offscreen platform when it starts.
const int kOffscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1);

// A strip of two 32 x 30 cells: column 0 red, column 1 blue, each with its pressed row green and
// its focused row yellow.
const COLORREF kTable[] = {RGB(255, 0, 0), RGB(0, 0, 255), RGB(0, 160, 0), RGB(255, 255, 0)};
// Pixels are indices into kTable: rows 0 to 29 hold 0 or 1 by column, rows 30 to 59 hold 2 and the
// rest 3. A failed ASSERT_TRUE leaves only this helper; the calling test is marked failed but goes
// on.
void MakeStrip(CBitmap& strip) {
    std::vector<BYTE> pixels(64 * 90);
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 64; ++x)
            pixels[y * 64 + x] = y < 30 ? (x < 32 ? 0 : 1) : y < 60 ? 2 : 3;
    ASSERT_TRUE(strip.CreateIndexed(64, 90, pixels.data(), 64, kTable, 4));
}

// A parent that notes the commands of its buttons.
class Screen : public CWnd {
public:
    // A click sends notification code 0 in the high word, so the recorded number equals the
    // button's ID. The base class still gets the command.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        commands.push_back((UINT)wParam);
        return CWnd::OnCommand(wParam, lParam);
    }
    std::vector<UINT> commands;
};

struct ShiftButtonTest : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(screen.CreateEx(0, nullptr, "screen", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200,
                                    nullptr, nullptr));
    }
    // Runs after the test body has ended, so the buttons declared there are destroyed before their
    // parent window.
    void TearDown() override { screen.DestroyWindow(); }
    Screen screen;
};

TEST(ShiftButtonRowTest, PressedWinsOverFocused) {
    // With cells 30 high, the normal look starts at row 0, the pressed one at 30 and the focused
    // one at 60. The focused row is used only when the focus look is asked for, and a pressed
    // button ignores it.
    struct {
        UINT state;
        BOOL focusLook;
        int row;
    } cases[] = {
        {0, TRUE, 0},
        {ODS_FOCUS, TRUE, 60},
        {ODS_FOCUS, FALSE, 0},
        {ODS_SELECTED, FALSE, 30},
        {ODS_SELECTED | ODS_FOCUS, TRUE, 30},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CShiftButton::SourceRow(c.state, c.focusLook, 30), c.row) << c.state << " " << c.focusLook;
}

TEST_F(ShiftButtonTest, BarButtonsShowTheirStateColumns) {
    CButtonBar bar;
    MakeStrip(bar.m_bitmaps[0]);
    bar.m_bitmapCount = 1;
    // The first four numbers place the button, and each inner pair is one state whose second
    // number is the strip column: 0 gives red, 32 gives blue. Button 0 has two states, button 1
    // only one.
    bar.ParseLayout("(10,10,32,30,((0,0)(0,32))) (60,10,32,30,((0,32)))");
    bar.CreateButtons(&screen, nullptr);
    TestPump();
    ASSERT_NE(bar.m_buttons[0], nullptr);
    EXPECT_EQ(bar.m_buttons[0]->GetDlgCtrlID(), 500);
    EXPECT_EQ(bar.m_buttons[1]->GetDlgCtrlID(), 501);
    EXPECT_EQ(TestPixel(bar.m_buttons[0], POINT{5, 5}), RGB(255, 0, 0));
    EXPECT_EQ(TestPixel(bar.m_buttons[1], POINT{5, 5}), RGB(0, 0, 255));

    bar.SetButtonState(0, 1);
    bar.SetButtonState(1, 1); // it has one state only
    TestPump();
    EXPECT_EQ(TestPixel(bar.m_buttons[0], POINT{5, 5}), RGB(0, 0, 255));
    EXPECT_EQ(TestPixel(bar.m_buttons[1], POINT{5, 5}), RGB(0, 0, 255));

    bar.ShowButton(0, FALSE);
    EXPECT_FALSE(bar.m_buttons[0]->IsWindowVisible());
    // The point lies inside button 0, which spans 10 to 42 across and 10 to 40 down; a hidden
    // button must not be hit.
    EXPECT_EQ(bar.HitTest(POINT{15, 15}), -1);

    TestClick(bar.m_buttons[1]);
    TestPump();
    EXPECT_EQ(screen.commands, std::vector<UINT>{501});
}

TEST_F(ShiftButtonTest, FocusButtonRemembersWhoHadTheFocus) {
    CEdit edit;
    ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE, RECT{10, 100, 110, 120}, &screen, 7));
    CWnd* before = nullptr;
    // The button gets the address of the pointer, not its value, so it can write there which
    // window lost the focus to it.
    CFocusButton button(&before);
    ASSERT_TRUE(button.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{10, 10, 42, 40}, &screen, 500));
    edit.SetFocus();
    TestPump();
    button.SetFocus();
    TestPump();
    EXPECT_EQ(before, &edit);
}

TEST_F(ShiftButtonTest, ToggleButtonFlipsAndTellsItsParentEachClick) {
    CBitmap strip;
    MakeStrip(strip);
    CToggleButton toggle;
    ASSERT_TRUE(toggle.Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{100, 10, 132, 40}, &screen, 620));
    // The picture starts at strip column 32, so state 0 shows blue; state 1 takes the cell one
    // height lower, which is green.
    toggle.SetImage(&strip, 32, 32, 30);
    TestPump();
    EXPECT_EQ(TestPixel(&toggle, POINT{5, 5}), RGB(0, 0, 255));
    TestClick(&toggle);
    TestPump();
    EXPECT_EQ(toggle.m_state, 1);
    EXPECT_EQ(TestPixel(&toggle, POINT{5, 5}), RGB(0, 160, 0));
    TestClick(&toggle);
    TestPump();
    EXPECT_EQ(toggle.m_state, 0);
    EXPECT_EQ(screen.commands, (std::vector<UINT>{620, 620}));
}

} // namespace
