/*
 * Follows a document, its frame and its view from the template that opens them to the close that
 * destroys them, then tries the help keys and a popup menu. FrameFixture supplies an accelerator
 * table and a title under resource number 7, and OpenFrame registers its template under the same
 * number, so the two must agree. Doc and View count their living objects in statics, which shows a
 * test that objects it knows only by pointer are gone. Both frame tests make a CWinApp first and
 * take their frame down before it leaves scope.
 */
#include <gtest/gtest.h>

#include "platform/gui/App.h"
#include "platform/gui/CMenu.h"
#include "platform/gui/DocView.h"
#include "platform/gui/GuiTest.h"
#include "tests/gui/TestModule.h"

namespace {

class Doc : public CDocument {
public:
    // Never reset between tests, so a document that outlived an earlier test would spoil the
    // comparison with 0 after the close.
    static int alive;
    bool allowClose = true;
    int closeChecks = 0;
    Doc() { ++alive; }
    ~Doc() override { --alive; }
    BOOL CanCloseFrame(CFrameWnd*) override {
        ++closeChecks;
        return allowClose;
    }
};
int Doc::alive = 0;

class View : public CView {
public:
    static int alive;
    LPARAM lastHint = -1;
    int updates = 0;
    View() { ++alive; }
    ~View() override { --alive; }
    void OnUpdate(CDocumentObserver*, LPARAM hint, CObject*) override {
        lastHint = hint;
        ++updates;
    }
    void OnDraw(CDC* dc) override {
        CRect r;
        GetClientRect(&r);
        dc->FillSolidRect(&r, RGB(1, 2, 3));
    }
};
int View::alive = 0;

// A child that answers the help hit test with a topic, as the program's screens do.
class Spot : public CWnd {
public:
    Spot() { MapMessage(WM_HELPHITTEST, &Spot::OnHelpHit); }
    // Only the left 20 pixels have a topic: a click at x = 5 gives 0x50514, one at x = 20 gives 0.
    LRESULT OnHelpHit(WPARAM, LPARAM lp) { return GET_X_LPARAM(lp) < 20 ? 0x50514 : 0; }
};

struct FrameFixture : ::testing::Test {
    TestModule module;
    void SetUp() override {
        // Accelerator table 7: F1 is help, Shift+F1 context help.
        std::string acc = "SACC";
        // Packs an entry into five bytes, flags first, then key and command with the low byte
        // leading: F1 (0x70) starts as 01 70 00.
        auto put = [&](BYTE f, WORD key, WORD cmd) {
            acc += (char)f;
            acc += (char)(key & 0xFF);
            acc += (char)(key >> 8);
            acc += (char)(cmd & 0xFF);
            acc += (char)(cmd >> 8);
        };
        // The entry count as a 16-bit number, low byte first. The string keeps the zero byte, so
        // the table ends up 4 + 2 + 2 * 5 = 16 bytes long.
        acc += (char)2;
        acc += (char)0;
        put(FVIRTKEY, VK_F1, ID_HELP);
        put(FVIRTKEY | FSHIFT, VK_F1, ID_CONTEXT_HELP);
        module.numbered[{"Accelerator", 7}] = acc;
        module.strings[7] = "Keret";
        SetResourceModules({&module});
    }
    // The registered pointer is to a member of this fixture, so it has to be withdrawn before the
    // fixture is destroyed.
    void TearDown() override { SetResourceModules({}); }
};

// Opens a new document through a fresh template and returns the main window. The document is
// caught in a static because the factory lambdas capture nothing. The check inside is an EXPECT
// since gtest's ASSERT macros cannot be used in a function that returns a value, so callers test
// the pointer themselves.
CFrameWnd* OpenFrame(Doc** doc = nullptr) {
    static Doc* made = nullptr;
    auto* tmpl = new CSingleDocTemplate(
        7, [] { return (CDocument*)(made = new Doc); }, [] { return new CFrameWnd; },
        [](void*) { return (CView*)new View; });
    AfxAddDocTemplate(tmpl);
    EXPECT_TRUE(AfxOnFileNew());
    if (doc)
        *doc = made;
    return static_cast<CFrameWnd*>(AfxGetMainWnd());
}

TEST_F(FrameFixture, TemplateMakesDocumentFrameAndViewThatHearsTheDocument) {
    CWinApp app;
    Doc* doc = nullptr;
    CFrameWnd* frame = OpenFrame(&doc);
    ASSERT_TRUE(frame);
    ASSERT_TRUE(doc);
    auto* view = dynamic_cast<View*>(frame->GetActiveView());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->GetDocument(), doc);
    EXPECT_EQ(view->updates, 1) << "the initial update";
    CString title;
    frame->GetWindowText(title);
    EXPECT_EQ(title, "Keret");
    doc->UpdateAllViews(nullptr, 10000);
    EXPECT_EQ(view->lastHint, 10000);
    CRect client, pane;
    frame->GetClientRect(&client);
    view->GetClientRect(&pane);
    EXPECT_EQ(pane.Size(), client.Size()) << "the view fills the frame";
    frame->MoveWindow(0, 0, 500, 400);
    frame->GetClientRect(&client);
    view->GetClientRect(&pane);
    EXPECT_EQ(pane.Size(), client.Size());
    EXPECT_EQ(TestPixel(view, CPoint(3, 3)), RGB(1, 2, 3));

    // A close the document refuses leaves everything; one it allows takes all three.
    doc->allowClose = false;
    frame->SendMessage(WM_CLOSE);
    EXPECT_EQ(AfxGetMainWnd(), frame);
    doc->allowClose = true;
    frame->SendMessage(WM_CLOSE);
    // From here frame, doc and view point to destroyed objects, so only the main window and the
    // static counts may be looked at.
    EXPECT_EQ(AfxGetMainWnd(), nullptr);
    EXPECT_EQ(Doc::alive, 0);
    EXPECT_EQ(View::alive, 0);
}

TEST_F(FrameFixture, HelpKeysReachTheHelpWindowWithTopics) {
    CWinApp app;
    CFrameWnd* frame = OpenFrame();
    ASSERT_TRUE(frame);
    Spot spot;
    ASSERT_TRUE(
        spot.Create(nullptr, "s", WS_CHILD | WS_VISIBLE, CRect(0, 0, 40, 40), frame->GetActiveView(), 9));
    // The request count runs on, so the test compares it with its value before the key.
    int before = AfxGetLastHelpRequest().count;
    frame->GetActiveView()->SetFocus();
    TestKey(VK_F1, false, false, frame);
    HelpRequest r = AfxGetLastHelpRequest();
    EXPECT_EQ(r.count, before + 1);
    EXPECT_EQ(r.data, HID_BASE_RESOURCE + 7) << "F1 with nothing more specific opens the frame's topic";

    TestKey(VK_F1, true, false, frame);
    EXPECT_TRUE(AfxIsInHelpMode());
    // The click lands on the part of spot that has a topic, and it also ends the help mode.
    TestClick(&spot, CPoint(5, 5));
    EXPECT_FALSE(AfxIsInHelpMode());
    r = AfxGetLastHelpRequest();
    EXPECT_EQ(r.data, 0x50514u);
    EXPECT_EQ(r.command, (UINT)HELP_CONTEXT);

    TestKey(VK_F1, true, false, frame);
    TestKey(VK_ESCAPE, false, false, frame);
    EXPECT_FALSE(AfxIsInHelpMode()) << "Escape leaves context help";
    frame->DestroyWindow();
}

TEST(Menu, CommandsAndCheckMarks) {
    CMenu m;
    m.CreatePopupMenu();
    m.AppendMenu(MF_STRING, 10, "Egy");
    m.AppendMenu(MF_SEPARATOR);
    m.AppendMenu(MF_STRING, 11, "Kett\xF5");
    EXPECT_EQ(m.GetMenuItemCount(), 3u);
    EXPECT_EQ(m.GetMenuItemID(2), 11u);
    m.CheckMenuItem(11, MF_BYCOMMAND | MF_CHECKED);
    EXPECT_TRUE(m.GetMenuState(11, MF_BYCOMMAND) & MF_CHECKED);
    CString s;
    // Position 1 is the separator, which takes a place in the count but has no text. By command
    // the same argument would be an ID.
    m.GetMenuString(1, s, MF_BYPOSITION);
    EXPECT_EQ(s, "");
    m.GetMenuString(11, s, MF_BYCOMMAND);
    EXPECT_EQ(s, "Kett\xF5");
}

} // namespace
