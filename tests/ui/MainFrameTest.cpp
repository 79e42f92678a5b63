#include <gtest/gtest.h>

#include "core/UserSlot.h"
#include "platform/gui/CMenu.h"
#include "platform/gui/GuiTest.h"
#include "tests/ui/FrameFixture.h"
#include "ui/Bases.h"
#include "ui/BubbleWnd.h"
#include "ui/LoadDlg.h"

namespace {

// A screen with two spots, left and right, and a child window with a spot of its own.
class TwoSpots : public CIDOwner {
public:
    // Counts constructions over the whole process and is not reset between tests, so a test
    // compares it with a value taken earlier.
    static int made;
    TwoSpots() { ++made; }
    int HitTest(int x, int, int) override { return x < 300 ? 5001 : 5002; }
};
int TwoSpots::made = 0;

class Corner : public CIDWnd {
public:
    int HitTest(int, int, int) override { return 5003; }
};

class Frame : public FrameTest {
protected:
    // The factory is registered before a test calls Open, since the frame builds its first screen
    // during that call.
    void SetUp() override {
        FrameTest::SetUp();
        CMainFrame::RegisterScreen(kScreenHouse, [] { return (CView*)new TwoSpots; });
    }
    // The registration is static and would outlive the test, so it is taken back before the base
    // class tears the rest down.
    void TearDown() override {
        CMainFrame::RegisterScreen(kScreenHouse, nullptr);
        FrameTest::TearDown();
    }
};

TEST_F(Frame, OpensWithA640By480ClientAreaAndItsTitle) {
    CMainFrame* frame = Open();
    ASSERT_TRUE(frame);
    CRect client;
    frame->GetClientRect(&client);
    EXPECT_EQ(client.Size(), CSize(640, 480));
    CString title;
    frame->GetWindowText(title);
    // The title ends in a space even without a name, so adding " - Kati" gives two spaces in a
    // row. A null name restores the short form.
    EXPECT_EQ(title, "Sirkanto 3.00 ");
    frame->SetTitleText("Kati");
    frame->GetWindowText(title);
    EXPECT_EQ(title, "Sirkanto 3.00  - Kati");
    frame->SetTitleText(nullptr);
    frame->GetWindowText(title);
    EXPECT_EQ(title, "Sirkanto 3.00 ");
    EXPECT_EQ(frame->m_currentScreen, (UINT)kScreenHouse);
    EXPECT_TRUE(dynamic_cast<TwoSpots*>(frame->GetActiveView()));
    // 640 - 642 = -2: the value is the client width less the width the layouts were drawn for.
    EXPECT_EQ(g_extraWidth, -2) << "the layouts are designed for 642 x 482";
    CMenu* sys = frame->GetSystemMenu(FALSE);
    ASSERT_TRUE(sys);
    EXPECT_EQ(sys->GetMenuItemID((int)sys->GetMenuItemCount() - 1), 16u);
    EXPECT_EQ(sys->GetMenuItemID((int)sys->GetMenuItemCount() - 2), 32u);
}

TEST_F(Frame, FirstRunStartsOnTheTransferScreen) {
    // Replaces the 4711 stored by the fixture. An installation number of 0 is what makes this a
    // first run, and it must be in the profile before Open.
    HuxProfile().SetInt(ProfileKey::InstallationNumber, 0);
    CMainFrame* frame = Open();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->m_currentScreen, (UINT)kScreenOnline);
    EXPECT_TRUE(m_app->m_firstRun);
    EXPECT_EQ(frame->GetHuxDoc()->m_connectionType, 2u);
}

TEST_F(Frame, DownloadModeWithoutWorkClosesAtOnce) {
    m_app->m_downloadMode = 1;
    int asked = 0;
    // Counts questions, and would answer yes so that an unexpected one cannot block the test. It
    // holds a reference to the local counter, so it is removed before the test returns.
    SetMessageBoxHandler([&](const CString&, UINT, int) {
        ++asked;
        return IDYES;
    });
    CMainFrame* frame = Open();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->GetHuxDoc()->m_closeWithoutAsking, 1);
    // The close happens while messages are pumped, not inside Open, so the test waits up to three
    // seconds for the main window to go.
    AfxPumpUntil([] { return AfxGetMainWnd() == nullptr; }, 3000);
    EXPECT_EQ(AfxGetMainWnd(), nullptr) << "the frame closed itself";
    EXPECT_EQ(asked, 0) << "without asking";
    SetMessageBoxHandler(nullptr);
}

TEST_F(Frame, SwitchingScreensRebuildsThemAndKeepsIdsInTheTable) {
    CMainFrame* frame = Open();
    ASSERT_TRUE(frame);
    CView* house = frame->GetActiveView();
    frame->SwitchView(12345);
    EXPECT_EQ(frame->GetActiveView(), house) << "an id outside the table does nothing";
    // The menu command takes the same path as SwitchView. No factory is registered for the folder
    // screen yet, so making it fails and the current view has to survive.
    frame->SendMessage(WM_COMMAND, kScreenFolder, 0);
    EXPECT_EQ(frame->m_currentScreen, (UINT)kScreenHouse)
        << "a screen that cannot be made leaves the old one";
    EXPECT_EQ(frame->GetActiveView(), house);
    // The frame's layout finds its view by this control id. A failed switch must therefore give
    // the id back to the old view, and a successful one must pass it to the new view.
    EXPECT_EQ(house->GetDlgCtrlID(), AFX_IDW_PANE_FIRST);
    CMainFrame::RegisterScreen(kScreenFolder, [] { return (CView*)new CIDOwner; });
    frame->SendMessage(WM_COMMAND, kScreenFolder, 0);
    // The factory is needed only while the view is being made, so it can go as soon as the switch
    // is done.
    CMainFrame::RegisterScreen(kScreenFolder, nullptr);
    EXPECT_EQ(frame->m_currentScreen, (UINT)kScreenFolder);
    CView* plain = frame->GetActiveView();
    EXPECT_NE(plain, house);
    EXPECT_EQ(plain->GetDlgCtrlID(), AFX_IDW_PANE_FIRST);
    int before = TwoSpots::made;
    frame->SwitchView(kScreenHouse);
    EXPECT_EQ(TwoSpots::made, before + 1) << "every screen is built again when shown";
    CRect client, pane;
    frame->GetClientRect(&client);
    frame->GetActiveView()->GetClientRect(&pane);
    EXPECT_EQ(pane.Size(), client.Size());
    // Three views have been built by now, house, folder and house again, but only the area of the
    // current one is left.
    EXPECT_EQ(frame->m_hotAreas.GetCount(), 1);
}

// The tooltips: a second's rest over a spot shows its tip; it follows the cursor only when it
// moved more than 25 pixels; another spot hides it and shows its own after a short wait.
TEST_F(Frame, TooltipsFollowTheHoverRules) {
    CMainFrame* frame = Open();
    ASSERT_TRUE(frame);
    ASSERT_TRUE(frame->m_bubble);
    CView* view = frame->GetActiveView();
    UINT ms = 0;
    TestMouseMove(view, CPoint(100, 100));
    EXPECT_FALSE(frame->m_tipShown);
    ASSERT_TRUE(TestTimerSet(frame, kHoverTimer, &ms));
    EXPECT_EQ(ms, 1000u);
    // Stands for the second of rest; the hover timer is then gone and the 200 ms watch timer takes
    // over.
    TestFireTimer(frame, kHoverTimer);
    ASSERT_TRUE(frame->m_tipShown);
    EXPECT_EQ(frame->m_bubble->m_text, "(5001)") << "a tip without a text of its own shows its id";
    EXPECT_TRUE(frame->m_bubble->IsWindowVisible());
    EXPECT_FALSE(TestTimerSet(frame, kHoverTimer));
    EXPECT_TRUE(TestTimerSet(frame, kWatchTimer, &ms));
    EXPECT_EQ(ms, 200u);
    POINT shown = g_tipShownAt;

    TestMouseMove(view, CPoint(125, 100));
    EXPECT_EQ(g_tipShownAt, shown) << "25 pixels straight: the tip stays";
    // The distance counts from the place where the tip was shown, not from the previous mouse
    // position, which is only one pixel away. Squared, 25 * 25 + 1 = 626 is just over 625, while
    // the move before it was exactly 625.
    TestMouseMove(view, CPoint(125, 101));
    EXPECT_NE(g_tipShownAt, shown) << "25 across and 1 down: the tip moves to the cursor";
    POINT cursor;
    GetCursorPos(&cursor);
    EXPECT_EQ(g_tipShownAt, cursor);

    // x = 400 lies in the right-hand spot. As a tip was already up, the next one waits 200 ms and
    // not the first 1000.
    TestMouseMove(view, CPoint(400, 100));
    EXPECT_FALSE(frame->m_tipShown) << "another spot hides the tip";
    ASSERT_TRUE(TestTimerSet(frame, kHoverTimer, &ms));
    EXPECT_EQ(ms, 200u);
    TestFireTimer(frame, kHoverTimer);
    EXPECT_EQ(frame->m_bubble->m_text, "(5002)");

    TestMouseDown(view, CPoint(400, 100));
    EXPECT_FALSE(frame->m_tipShown) << "a press hides the tip";
    EXPECT_FALSE(TestTimerSet(frame, kWatchTimer));
    TestMouseUp(view, CPoint(400, 100));
    EXPECT_TRUE(TestTimerSet(frame, kWatchTimer)) << "a release over a spot watches again";

    // A child window made after its screen answers over its own rectangle.
    Corner corner;
    ASSERT_TRUE(corner.Create(nullptr, "c", WS_CHILD | WS_VISIBLE, CRect(500, 300, 600, 400), view, 77));
    // (550, 350) lies inside the corner window, whose answer goes before the view's. Once the
    // window is destroyed the same point falls through to the view, which says 5002 because 550 is
    // not below 300.
    EXPECT_EQ(frame->HitTest(550, 350), 5003);
    EXPECT_EQ(frame->HitTest(100, 350), 5001);
    corner.DestroyWindow();
    EXPECT_EQ(frame->HitTest(550, 350), 5002) << "a window that goes takes its area with it";
    EXPECT_EQ(frame->HitTest(-1, 5), -1);
}

TEST_F(Frame, WithoutTooltipsNoBubbleIsMade) {
    m_app->m_noTooltips = 1;
    CMainFrame* frame = Open();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->m_bubble, nullptr);
    // There is no bubble to show, so both a direct call and the hover path must leave m_tipShown
    // false.
    frame->ShowTip(5001, POINT{10, 10});
    EXPECT_FALSE(frame->m_tipShown);
    TestMouseMove(frame->GetActiveView(), CPoint(100, 100));
    TestFireTimer(frame, kHoverTimer);
    EXPECT_FALSE(frame->m_tipShown);
}

TEST_F(Frame, TipTextsWithNamesAndCounts) {
    CMainFrame* frame = Open();
    ASSERT_TRUE(frame);
    CHuxDoc* doc = frame->GetHuxDoc();
    // Both tips below take their name from the flat at index 2.
    doc->m_flats[2].m_userName = "Kati";
    EXPECT_EQ(frame->TipText(1423), "Kati l\xE1mp\xE1ja:\nha \xE9g, k\xE9zbes\xEDt a zurrog");
    EXPECT_EQ(frame->TipText(1433), "Kati lak\xE1sa:\nkattintson ide, ha be akar l\xE9pni");
    doc->m_flats[0].m_occupied = 1;
    doc->m_flats[0].m_postedCount = 3;
    // The literal is cut after \xE1 because d and a are hex digits, and the escape would otherwise
    // swallow them.
    EXPECT_EQ(frame->TipText(1319), "Postal\xE1"
                                    "da: 3 levelet dobtak bele");
    // A count of 0 switches to the general wording, although the flat is still occupied.
    doc->m_flats[0].m_postedCount = 0;
    EXPECT_EQ(frame->TipText(1319), "Postal\xE1"
                                    "da: mutatja, ha\nvannak bedobott levelek");
    EXPECT_EQ(frame->TipText(1620), "Helyes\xEDr\xE1s-ellen\xF5rz\xE9s kikapcsolva");
    struct tm when = {};
    // struct tm counts years from 1900 and months from 0, so 105 and 3 mean April 2005. The -1 in
    // tm_isdst lets mktime work out summer time; a fixed 0 could move the hour by one.
    when.tm_year = 105;
    when.tm_mon = 3;
    when.tm_mday = 7;
    when.tm_hour = 9;
    when.tm_min = 5;
    when.tm_isdst = -1;
    // The # drops leading zeros: 7 and 9, not 07 and 09, while %M keeps its 05.
    EXPECT_EQ(FormatTipTime("%Y. %B %#d., %#H:%M", mktime(&when)), "2005. \xE1prilis 7., 9:05");
}

TEST_F(Frame, MaximisingIsHeldTo1024By768) {
    int w, h;
    // Returns TRUE when the size had to be changed, in either direction: 1270 x 990 comes down to
    // 1024 x 768 and 500 x 400 goes up to 640 x 480. A size between the limits returns FALSE.
    EXPECT_TRUE(CMainFrame::ClampClientSize(1270, 990, 640, 480, &w, &h));
    EXPECT_EQ(CSize(w, h), CSize(1024, 768));
    EXPECT_FALSE(CMainFrame::ClampClientSize(800, 600, 640, 480, &w, &h));
    EXPECT_TRUE(CMainFrame::ClampClientSize(500, 400, 640, 480, &w, &h));
    EXPECT_EQ(CSize(w, h), CSize(640, 480));
}

// Opening a flat: the wait dialog is up while the frame loads the folders step by step.
TEST_F(Frame, WaitDialogLoadsTheFlatInIdleSteps) {
    CMainFrame* frame = Open();
    ASSERT_TRUE(frame);
    CHuxDoc* doc = frame->GetHuxDoc();
    UserSlot& flat = doc->m_flats[0];
    flat.m_occupied = 1;
    flat.m_userId = 0x1234;
    doc->m_currentFlat = &flat;
    // The flat is made current and opened before the dialog, so that the frame's idle steps have
    // folders to load.
    flat.Open(TRUE);
    CLoadDlg wait(199, frame);
    wait.DoModal();
    EXPECT_EQ(wait.m_result, 1) << "the job finished";
    EXPECT_EQ(frame->m_idleJob, (DWORD)kIdleNone);
    // The next index has passed the last one, so no folder is left to load.
    EXPECT_GT(flat.m_idleNext, flat.m_idleLast);
    // The document outlives this test body, so the frame is later closed with no current flat.
    doc->m_currentFlat = nullptr;
}

} // namespace
