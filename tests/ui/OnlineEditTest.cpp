/*
 * Checks an edit control that draws its own scroll bar from a bitmap in a strip on its right side.
 * The fixture makes one with 100 lines, and the tests press, drag and fire timers at points in
 * that strip, then read the position back through GetScrollInfo. Expected thumb places come from
 * ThumbSpan and PositionForThumbTop, so they hold for whatever page size the font gives. Pixels
 * are compared with two track colours set by the test.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/gui/GuiTest.h"
#include "tests/ui/SkinFixture.h"
#include "ui/OnlineEdit.h"

namespace {

// Set while the file's statics are made, before a window can start Qt. The last test has no
// fixture, so it cannot leave this to one.
const int kOffscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1);

// A 200 x 216 edit with the transfer log's bar (16-pixel cells: track 184) over 100 lines.
constexpr int kW = 200, kH = 216, kCell = 16, kTrack = kH - 2 * kCell;
// The owner chooses these colours, so finding one at a point proves that the bar's track, and not
// the thumb or the text, was painted there.
constexpr COLORREF kTrackColour = RGB(10, 120, 200), kPressedColour = RGB(200, 30, 30);

struct OnlineEditTest : SkinTest {
    void SetUp() override {
        SkinTest::SetUp();
        ASSERT_TRUE(top.CreateEx(0, nullptr, "t", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 260, 260, nullptr,
                                 nullptr));
        // Colours and bitmap are set before Create, so the strip is there from the start. A later
        // test covers the other order.
        edit.m_trackColor = kTrackColour;
        edit.m_pressedTrackColor = kPressedColour;
        ASSERT_TRUE(edit.SetScrollBitmap(290));
        ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY | WS_VSCROLL,
                                RECT{10, 10, 10 + kW, 10 + kH}, &top, 500));
        CString text;
        // Each line ends in a break, so the control counts one more, empty line after the
        // hundredth.
        for (int i = 1; i <= 100; ++i) {
            CString line;
            line.Format("Sor %d\r\n", i);
            text += line;
        }
        edit.SetText(text);
        TestPump();
    }
    void TearDown() override {
        top.DestroyWindow();
        SkinTest::TearDown();
    }
    // cbSize has to be filled in before the call, as Win32 uses it to tell which version of the
    // structure it was given.
    SCROLLINFO Info() {
        SCROLLINFO si{};
        si.cbSize = sizeof si;
        EXPECT_TRUE(edit.GetScrollInfo(SB_VERT, &si));
        return si;
    }
    int Pos() { return Info().nPos; }
    // The highest position shows the last page and not the last line alone: with nMax 100 and a
    // page of 12 it would be 89.
    int Highest() {
        SCROLLINFO si = Info();
        return si.nMax - (int)si.nPage + 1;
    }
    // The position travels in the high word of the WPARAM. The check makes sure that a test really
    // starts where it thinks it does.
    void ScrollTo(int pos) {
        edit.SendMessage(WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, pos));
        ASSERT_EQ(Pos(), pos);
    }
    // Gives the thumb's ends measured from the start of the track. Window coordinates need kCell
    // added for the upper arrow. The parameter top hides the fixture's window of the same name.
    void Thumb(int& top, int& bottom) {
        SCROLLINFO si = Info();
        ThumbSpan(ScrollState{si.nMin, si.nMax, (int)si.nPage, si.nPos}, kTrack, top, bottom);
    }
    // A point in the middle of the strip, x = 192, which lies to the right of the 184-pixel client
    // area.
    POINT Bar(int y) { return POINT{kW - kCell / 2, y}; }
    CWnd top;
    COnlineEdit edit;
};

TEST_F(OnlineEditTest, TheBarTakesTheRightStripOutOfTheClientArea) {
    EXPECT_EQ(edit.GetCellSize(), kCell);
    CRect client;
    edit.GetClientRect(&client);
    EXPECT_EQ(client.Width(), kW - kCell);
    EXPECT_EQ(client.Height(), kH);
    SCROLLINFO si = Info();
    EXPECT_EQ(si.nMin, 0);
    EXPECT_EQ(si.nMax, 100 - 1 + 1) << "100 lines and the empty one after the last line break";
    EXPECT_GT(si.nPage, 3u);

    // The client area ends at 184, and x = 184 itself still answers HTCLIENT; the first hit in the
    // strip checked here is 185.
    struct Case {
        POINT at;
        LRESULT hit;
    } cases[] = {{{kW - 1, 0}, HTVSCROLL},
                 {{kW - kCell + 1, kH - 1}, HTVSCROLL},
                 {{kW - kCell, 50}, HTCLIENT},
                 {{100, 50}, HTCLIENT}};
    for (const Case& c : cases) {
        // WM_NCHITTEST carries screen coordinates, so the window's points are converted first.
        CPoint screen = c.at;
        edit.ClientToScreen(&screen);
        EXPECT_EQ(edit.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y)), c.hit)
            << c.at.x << "," << c.at.y;
    }
}

TEST_F(OnlineEditTest, ClicksOnTheArrowsAndTheTrackScrollTheText) {
    ScrollTo(40);
    const int page = (int)Info().nPage;
    int t, b;
    Thumb(t, b);
    // The two track points are the middles of the free stretches: t / 2 above the thumb, and
    // halfway from b to the track's end below it. Both are then moved down by the height of the
    // upper arrow.
    struct Case {
        const char* name;
        int y;
        int expected;
    } cases[] = {
        {"up arrow", kCell / 2, 39},
        {"down arrow", kH - kCell / 2, 41},
        {"track above the thumb", kCell + t / 2, 40 - page},
        {"track below the thumb", kCell + b + (kTrack - b) / 2, 40 + page},
    };
    for (const Case& c : cases) {
        // Each case starts from 40 again, because the click before it moved the text and the
        // thumb.
        ScrollTo(40);
        TestClick(&edit, Bar(c.y));
        TestPump();
        EXPECT_EQ(Pos(), c.expected) << c.name;
        // A finished click must leave nothing behind: no pressed part, no mouse capture and
        // neither of the two timers.
        EXPECT_EQ(edit.GetCapturedPart(), kPartNone) << c.name;
        EXPECT_EQ(edit.GetPressedPart(), kPartNone) << c.name;
        EXPECT_EQ(CWnd::GetCapture(), nullptr) << c.name;
        EXPECT_FALSE(TestTimerSet(&edit, OnlineScrollTracker::kFirstDelayTimer)) << c.name;
        EXPECT_FALSE(TestTimerSet(&edit, OnlineScrollTracker::kRepeatTimer)) << c.name;
    }
    // The arrows stop at the ends of the range.
    ScrollTo(0);
    TestClick(&edit, Bar(kCell / 2));
    EXPECT_EQ(Pos(), 0);
    ScrollTo(Highest());
    TestClick(&edit, Bar(kH - kCell / 2));
    EXPECT_EQ(Pos(), Highest());
}

TEST_F(OnlineEditTest, AHeldArrowRepeatsWhileThePointerStaysOnIt) {
    ScrollTo(10);
    // y = 212 lies in the lower arrow, which covers 200 to 215. The press scrolls one line at
    // once, before a timer has run, and captures the mouse.
    TestMouseDown(&edit, Bar(kH - 4));
    EXPECT_EQ(Pos(), 11);
    EXPECT_EQ(edit.GetPressedPart(), kPartDown);
    EXPECT_EQ(CWnd::GetCapture(), &edit);
    UINT ms = 0;
    ASSERT_TRUE(TestTimerSet(&edit, OnlineScrollTracker::kFirstDelayTimer, &ms));
    EXPECT_EQ(ms, 500u);

    // The first delay runs once: it scrolls a line, stops itself and starts the faster 50 ms
    // repeat.
    TestFireTimer(&edit, OnlineScrollTracker::kFirstDelayTimer);
    EXPECT_EQ(Pos(), 12);
    EXPECT_FALSE(TestTimerSet(&edit, OnlineScrollTracker::kFirstDelayTimer));
    ASSERT_TRUE(TestTimerSet(&edit, OnlineScrollTracker::kRepeatTimer, &ms));
    EXPECT_EQ(ms, 50u);
    TestFireTimer(&edit, OnlineScrollTracker::kRepeatTimer);
    EXPECT_EQ(Pos(), 13);

    // Off the arrow the repeat stops; back on it, it steps at once and repeats again.
    TestMouseMove(&edit, POINT{100, 100}, true);
    EXPECT_EQ(edit.GetPressedPart(), kPartNone);
    EXPECT_FALSE(TestTimerSet(&edit, OnlineScrollTracker::kRepeatTimer));
    EXPECT_EQ(Pos(), 13);
    // Coming back counts as a new step, 13 to 14, without a new press, because the arrow still
    // holds the capture.
    TestMouseMove(&edit, Bar(kH - 4), true);
    EXPECT_EQ(edit.GetPressedPart(), kPartDown);
    EXPECT_EQ(Pos(), 14);
    EXPECT_TRUE(TestTimerSet(&edit, OnlineScrollTracker::kRepeatTimer));

    TestMouseUp(&edit, Bar(kH - 4));
    EXPECT_EQ(Pos(), 14) << "the release sends no further scroll";
    EXPECT_EQ(CWnd::GetCapture(), nullptr);
    EXPECT_FALSE(TestTimerSet(&edit, OnlineScrollTracker::kRepeatTimer));
    // Another window's timers are not the bar's.
    edit.SetTimer(99, 1000);
    TestFireTimer(&edit, 99);
    EXPECT_EQ(Pos(), 14);
}

TEST_F(OnlineEditTest, DraggingTheThumbScrollsAndSnapsBackOutsideTheZone) {
    ScrollTo(20);
    int t, b;
    Thumb(t, b);
    // The middle of the thumb in window coordinates, so that small rounding in its ends cannot
    // make the press miss it.
    const int grabY = kCell + (t + b) / 2;
    TestMouseDown(&edit, Bar(grabY));
    EXPECT_EQ(edit.GetCapturedPart(), kPartThumb);
    EXPECT_EQ(Pos(), 20) << "a press on the thumb scrolls nothing";

    SCROLLINFO si = Info();
    // Keeps the state at the start of the drag. The thumb's top follows the pointer from the place
    // where it was grabbed, so 30 pixels down means t + 30, counted from this state.
    ScrollState s{si.nMin, si.nMax, (int)si.nPage, si.nPos};
    TestMouseMove(&edit, Bar(grabY + 30), true);
    EXPECT_EQ(Pos(), PositionForThumbTop(s, kTrack, t + 30));

    // Far below the track but still in the zone: the thumb stops at the track's end.
    TestMouseMove(&edit, Bar(kH + 2 * kCell), true);
    EXPECT_EQ(Pos(), Highest());
    // Still just inside the zone: x = 137 is one pixel right of the left limit, and y = -48 is
    // three cells above the window. The next move goes to x = 136, which is outside.
    TestMouseMove(&edit, POINT{kW - 4 * kCell + 1, -3 * kCell}, true);
    EXPECT_EQ(Pos(), 0);

    // Outside the zone the text goes back to where the drag began.
    TestMouseMove(&edit, POINT{kW - 4 * kCell, grabY}, true);
    EXPECT_EQ(Pos(), 20);
    TestMouseMove(&edit, POINT{kW + kCell, kH + 3 * kCell}, true);
    EXPECT_EQ(Pos(), 20);

    // Snapping back does not end the drag; once the pointer is in the zone again the thumb follows
    // it as before.
    TestMouseMove(&edit, Bar(grabY + 60), true);
    const int reached = Pos();
    EXPECT_GT(reached, 20);
    // Released inside the zone, so the text stays where the drag left it and does not return to
    // 20.
    TestMouseUp(&edit, Bar(grabY + 60));
    TestPump();
    EXPECT_EQ(Pos(), reached) << "the release keeps the last position";
    EXPECT_EQ(edit.GetCapturedPart(), kPartNone);
    EXPECT_EQ(CWnd::GetCapture(), nullptr);
}

TEST_F(OnlineEditTest, TheBarIsDrawnInTheStripAndFollowsTheText) {
    ScrollTo(0);
    int t, b;
    Thumb(t, b);
    // The track below the thumb shows the owner's colour; the text side is the edit's own.
    EXPECT_EQ(TestPixel(&edit, POINT{kW - kCell / 2, kCell + b + 5}), kTrackColour);
    // x = 182 is two pixels left of the strip, so the track colour must not reach it.
    EXPECT_NE(TestPixel(&edit, POINT{kW - kCell - 2, kCell + b + 5}), kTrackColour);
    // A held page-down press shows the pressed colour.
    TestMouseDown(&edit, Bar(kH - kCell - 3));
    // The press at y = 197 is below the thumb, which stands at the top. The pixel is read one
    // lower, before the release, while that part of the track is still pressed.
    EXPECT_EQ(TestPixel(&edit, POINT{kW - kCell / 2, kH - kCell - 2}), kPressedColour);
    TestMouseUp(&edit, Bar(kH - kCell - 3));
    TestPump();
    // After the page down the thumb has moved off the track's top.
    EXPECT_EQ(TestPixel(&edit, POINT{kW - kCell / 2, kCell + 1}), kTrackColour);
    // Scrolling that the bar did not ask for moves the thumb as well.
    ScrollTo(0);
    int length = edit.GetWindowTextLength();
    // An empty selection at the very end puts the caret on the last line, and EM_SCROLLCARET then
    // scrolls without the bar taking part.
    edit.SetSel(length, length);
    edit.SendMessage(EM_SCROLLCARET);
    TestPump();
    EXPECT_GT(Pos(), Highest() - 3) << "the caret's last line is in view";
    // The top of the track is free and its lower end is covered, so the thumb was redrawn at the
    // new position.
    EXPECT_EQ(TestPixel(&edit, POINT{kW - kCell / 2, kCell + 1}), kTrackColour);
    EXPECT_NE(TestPixel(&edit, POINT{kW - kCell / 2, kH - kCell - 3}), kTrackColour);
    ScrollTo(30);
    ASSERT_TRUE(TestGrab(&top, ShotPath("online_edit.png").c_str()));
}

TEST_F(OnlineEditTest, DestroyingTheWindowStopsTheRepeat) {
    // The mouse button is still down when the window goes, so the timer and the capture have to be
    // given up by the destruction, not by a release.
    TestMouseDown(&edit, Bar(kH - 4));
    ASSERT_TRUE(TestTimerSet(&edit, OnlineScrollTracker::kFirstDelayTimer));
    EXPECT_TRUE(edit.DestroyWindow());
    EXPECT_EQ(edit.GetTimerId(), 0u);
    EXPECT_EQ(CWnd::GetCapture(), nullptr);
}

TEST_F(OnlineEditTest, ABitmapSetAfterCreationMakesTheStripAndShortTextsFillTheTrack) {
    COnlineEdit late;
    // The colour is set but there is no bitmap yet, and without one the edit keeps its full width
    // of 120.
    late.m_trackColor = kTrackColour;
    ASSERT_TRUE(
        late.Create(WS_CHILD | WS_VISIBLE | ES_MULTILINE | WS_VSCROLL, RECT{0, 0, 120, 100}, &top, 501));
    CRect client;
    late.GetClientRect(&client);
    EXPECT_EQ(client.Width(), 120) << "no bitmap, no bar";
    ASSERT_TRUE(late.SetScrollBitmap(291));
    late.SetText("egy\r\nketto");
    late.GetClientRect(&client);
    // The strip takes its 16 pixels from the client area of a window that already exists, leaving
    // 104.
    EXPECT_EQ(client.Width(), 120 - kCell);
    // The text fits: the thumb covers the whole track, and a drag on it moves nothing.
    EXPECT_NE(TestPixel(&late, POINT{120 - kCell / 2, 50}), kTrackColour);
    // y = 50 would be bare track with a longer text. Here the press takes hold of the thumb, and
    // moving it 40 pixels down has nowhere to go.
    TestMouseDown(&late, POINT{120 - kCell / 2, 50});
    EXPECT_EQ(late.GetCapturedPart(), kPartThumb);
    TestMouseMove(&late, POINT{120 - kCell / 2, 90}, true);
    TestMouseUp(&late, POINT{120 - kCell / 2, 90});
    SCROLLINFO si{};
    ASSERT_TRUE(late.GetScrollInfo(SB_VERT, &si));
    EXPECT_EQ(si.nPos, 0);
    // This edit is local to the test while its parent belongs to the fixture, so it is destroyed
    // here, before the object goes out of scope.
    late.DestroyWindow();
}

TEST(OnlineEditOff, WithoutTheBarItIsAnOrdinaryEdit) {
    CWnd top;
    ASSERT_TRUE(
        top.CreateEx(0, nullptr, "t", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 260, 260, nullptr, nullptr));
    // FALSE turns the drawn bar off. The edit then keeps its full client width, and a point at x =
    // 198, which would be in the strip, answers as client area.
    COnlineEdit edit(FALSE);
    ASSERT_TRUE(
        edit.Create(WS_CHILD | WS_VISIBLE | ES_MULTILINE | WS_VSCROLL, RECT{0, 0, kW, kH}, &top, 500));
    edit.SetText("egy\r\nketto");
    CRect client;
    edit.GetClientRect(&client);
    EXPECT_EQ(client.Width(), kW);
    CPoint screen(kW - 2, 5);
    edit.ClientToScreen(&screen);
    EXPECT_EQ(edit.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y)), HTCLIENT);
    CString text;
    edit.GetWindowText(text);
    EXPECT_EQ(text, "egy\r\nketto");
    top.DestroyWindow();
}

} // namespace
