/*
 * Drives real CWnd objects through creation, messages, timers, input, focus and destruction, and
 * compares what their handlers recorded with the expected order and values. Sent messages can be
 * checked at once, while posted ones and timers need a pump first, so the tests call TestPump or
 * AfxPumpUntil before looking. Recorder collects the evidence for most of the tests, and clearing
 * its lists separates creation traffic from the step under test. The last test runs descriptors,
 * timers and posts through the event loop together with a window timer.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/gui/App.h"
#include "platform/gui/Controls.h"
#include "platform/gui/GuiTest.h"
#include "platform/net/EventLoop.h"

namespace {

// A window that notes every message it gets, in order.
class Recorder : public CWnd {
public:
    std::vector<UINT> seen;
    std::vector<UINT_PTR> timers;
    CPoint lastDown;
    CString commands;
    Recorder() {
        MapMessage(WM_USER + 5, &Recorder::OnUser);
        MapCommand(100, &Recorder::OnHundred);
        MapControl(EN_CHANGE, 200, &Recorder::OnEditChange);
    }
    LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
        // Noted before the base class dispatches, so messages without a handler are listed too,
        // and a message sent from inside a handler comes after the one that caused it.
        seen.push_back(m);
        return CWnd::WindowProc(m, w, l);
    }
    LRESULT OnUser(WPARAM w, LPARAM l) { return (LRESULT)(w * 10 + l); }
    void OnHundred() { commands += "100;"; }
    void OnEditChange() { commands += "change;"; }
    void OnTimer(UINT_PTR id) override { timers.push_back(id); }
    void OnLButtonDown(UINT, CPoint pt) override { lastDown = pt; }
    bool Saw(UINT m) const { return std::find(seen.begin(), seen.end(), m) != seen.end(); }
};

// Uses EXPECT_TRUE because the ASSERT macros need a function that returns void. A failed creation
// therefore does not stop the caller, which has to check m_hWnd itself if it depends on it.
CWnd* MakeTop(CWnd& w, int cx = 300, int cy = 200) {
    EXPECT_TRUE(
        w.CreateEx(0, nullptr, "top", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, cx, cy, nullptr, nullptr));
    return &w;
}

TEST(Window, CreationSendsCreateSizeMoveAndMapsMessages) {
    Recorder top;
    MakeTop(top);
    ASSERT_TRUE(top.m_hWnd);
    ASSERT_GE(top.seen.size(), 3u);
    EXPECT_EQ(top.seen[0], (UINT)WM_CREATE);
    EXPECT_TRUE(top.Saw(WM_SIZE));
    EXPECT_TRUE(top.Saw(WM_MOVE));
    // OnUser computes 3 * 10 + 4 = 34, so the result also shows that both parameters arrived in
    // the right places.
    EXPECT_EQ(top.SendMessage(WM_USER + 5, 3, 4), 34) << "a mapped message answers with its handler's result";
    // The low word of wParam is the command id; a zero high word and a zero lParam make this a
    // menu command, not a control's notification.
    top.SendMessage(WM_COMMAND, 100, 0);
    EXPECT_EQ(top.commands, "100;");
    CString title;
    top.GetWindowText(title);
    EXPECT_EQ(title, "top");
    // The escape ends at the "s", which is no hex digit, so this is the single byte E1. That byte
    // followed by "s" is not valid UTF-8, so the text would not survive being handled as UTF-8.
    top.SetWindowText("m\xE1sik");
    top.GetWindowText(title);
    EXPECT_EQ(title, "m\xE1sik") << "window text keeps its code-page bytes";
}

TEST(Window, TopLevelClientAreaIsTheWindowRectangleLessTheFrame) {
    CWnd top;
    ASSERT_TRUE(top.CreateEx(0, nullptr, "t", WS_OVERLAPPEDWINDOW, 50, 40, 650, 508, nullptr, nullptr));
    CRect client, window;
    top.GetClientRect(&client);
    top.GetWindowRect(&window);
    // The frame takes one pixel more than the system metric on each side, so width and height both
    // lose it twice, and the height also loses the caption once.
    int fx = GetSystemMetrics(SM_CXFRAME) + 1, fy = GetSystemMetrics(SM_CYFRAME) + 1;
    EXPECT_EQ(client.Width(), 650 - 2 * fx);
    EXPECT_EQ(client.Height(), 508 - 2 * fy - GetSystemMetrics(SM_CYCAPTION));
    // Right and bottom are position plus size: 50 + 650 = 700 and 40 + 508 = 548.
    EXPECT_EQ(window, CRect(50, 40, 700, 548));
    top.MoveWindow(10, 20, 400, 300);
    top.GetWindowRect(&window);
    EXPECT_EQ(window, CRect(10, 20, 410, 320));
}

TEST(Window, PostedMessagesArriveLaterAndNotAfterTheWindowIsGone) {
    Recorder top;
    MakeTop(top);
    top.seen.clear();
    top.PostMessage(WM_USER + 5, 1, 2);
    EXPECT_FALSE(top.Saw(WM_USER + 5));
    TestPump();
    EXPECT_TRUE(top.Saw(WM_USER + 5));

    auto* other = new Recorder;
    MakeTop(*other);
    // The handle is copied because the object is deleted below, while the test still has to ask
    // about the old window.
    HWND h = other->m_hWnd;
    ::PostMessage(h, WM_USER + 5, 0, 0);
    other->DestroyWindow();
    delete other;
    // Created after the old window is gone, this is the window that a leftover message would reach
    // if an address or handle were used again.
    Recorder fresh;
    MakeTop(fresh);
    fresh.seen.clear();
    TestPump();
    EXPECT_FALSE(fresh.Saw(WM_USER + 5)) << "a message to a destroyed window is dropped";
    EXPECT_FALSE(IsWindow(h));
}

TEST(Window, TimersFireByIdAndStopWhenKilled) {
    Recorder top;
    MakeTop(top);
    top.SetTimer(7, 10);
    top.SetTimer(9, 10);
    // Both timers have the same period and their order is not fixed, so four ticks are awaited to
    // let each id appear. The wait ends as soon as they are in; three seconds is only the limit.
    ASSERT_TRUE(AfxPumpUntil([&] { return top.timers.size() >= 4; }, 3000));
    EXPECT_NE(std::find(top.timers.begin(), top.timers.end(), 7u), top.timers.end());
    EXPECT_NE(std::find(top.timers.begin(), top.timers.end(), 9u), top.timers.end());
    top.KillTimer(7);
    top.KillTimer(9);
    // Delivers ticks that may already be queued before the list is cleared. The 60 ms that follow
    // are six periods, enough for a timer that is still running to show itself.
    TestPump();
    top.timers.clear();
    AfxPumpUntil([] { return false; }, 60);
    EXPECT_TRUE(top.timers.empty());
    EXPECT_FALSE(top.KillTimer(7));
}

// A filter in front of a window's procedure, as a program subclasses a control it did not make.
WNDPROC g_oldProc = nullptr;
int g_filtered = 0;
// Answers one message itself and hands the rest to g_oldProc, which must hold the replaced
// procedure before any of those arrive.
LRESULT Filter(CWnd* w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_USER + 5) {
        ++g_filtered;
        return 99;
    }
    return CallWindowProc(g_oldProc, w, m, wp, lp);
}

TEST(Window, ProcedureSubclassingAndObjectSubclassing) {
    Recorder top;
    MakeTop(top);
    EXPECT_EQ(top.GetWindowProc(), GetClassWindowProc("AfxWnd"));
    g_oldProc = top.SetWindowProc(&Filter);
    // The window's own handler would have answered 1 * 10 + 1 = 11, so 99 can come only from the
    // filter.
    EXPECT_EQ(top.SendMessage(WM_USER + 5, 1, 1), 99);
    EXPECT_EQ(top.SendMessage(WM_COMMAND, 100, 0), 0);
    EXPECT_EQ(top.commands, "100;") << "other messages reach the window through the old procedure";
    top.SetWindowProc(g_oldProc);

    CEdit plain;
    ASSERT_TRUE(plain.Create(WS_CHILD | WS_VISIBLE, CRect(5, 5, 100, 25), &top, 200));
    HWND h = plain.m_hWnd;
    // Detaches the C++ object but leaves the native edit alive, so that upper can take over the
    // same handle.
    plain.UnsubclassWindow();
    class Upper : public CEdit {
    public:
        // Lower-case letters go on to the edit 32 lower, 'a' (97) as 'A' (65); other characters
        // pass unchanged through Default.
        void OnChar(UINT ch, UINT, UINT) override {
            if (ch >= 'a' && ch <= 'z')
                DefWindowProc(WM_CHAR, ch - 32, 0);
            else
                Default();
        }
    } upper;
    ASSERT_TRUE(upper.SubclassWindow(h));
    EXPECT_EQ(CWnd::FromHandle(h), &upper);
    upper.SetFocus();
    // Emptied so that only typing is counted: three characters give three EN_CHANGE notifications
    // from control 200.
    top.commands.Empty();
    TestType("ab1", &upper);
    CString text;
    upper.GetWindowText(text);
    EXPECT_EQ(text, "AB1") << "the subclass changes typed characters before the edit gets them";
    EXPECT_EQ(top.commands, "change;change;change;") << "the edit tells its parent of every change";
}

TEST(Window, MouseInputReachesTheWindowUnderThePointAndCapture) {
    Recorder top;
    MakeTop(top);
    auto* child = new Recorder;
    ASSERT_TRUE(child->Create(nullptr, "c", WS_CHILD | WS_VISIBLE, CRect(50, 50, 150, 100), &top, 5));
    // The point is in the client area of top. The child starts at (50, 50), so it sees (60 - 50,
    // 70 - 50) = (10, 20).
    TestClick(&top, CPoint(60, 70));
    EXPECT_EQ(child->lastDown, CPoint(10, 20)) << "client coordinates of the child";
    EXPECT_EQ(top.lastDown, CPoint(0, 0));
    child->SetCapture();
    EXPECT_EQ(CWnd::GetCapture(), child);
    TestClick(&top, CPoint(5, 5));
    // Capture does not clip the point: 5 - 50 = -45 on both axes.
    EXPECT_EQ(child->lastDown, CPoint(-45, -45)) << "the capturing window gets the click outside it";
    child->seen.clear();
    ReleaseCapture();
    EXPECT_EQ(CWnd::GetCapture(), nullptr);
    EXPECT_TRUE(child->Saw(WM_CAPTURECHANGED));
    child->DestroyWindow();
    delete child;
}

TEST(Window, FocusMessagesNameTheOtherWindow) {
    class Focus : public CWnd {
    public:
        // The value 1 stands for "not called yet", since null is a valid argument when no other
        // window is involved. It is only compared, never dereferenced.
        CWnd* gotFrom = reinterpret_cast<CWnd*>(1);
        CWnd* lostTo = reinterpret_cast<CWnd*>(1);
        void OnSetFocus(CWnd* old) override {
            gotFrom = old;
            Default();
        }
        void OnKillFocus(CWnd* next) override {
            lostTo = next;
            Default();
        }
    };
    CWnd top;
    MakeTop(top);
    Focus a, b;
    ASSERT_TRUE(a.Create(nullptr, "a", WS_CHILD | WS_VISIBLE, CRect(0, 0, 50, 50), &top, 1));
    ASSERT_TRUE(b.Create(nullptr, "b", WS_CHILD | WS_VISIBLE, CRect(60, 0, 110, 50), &top, 2));
    a.SetFocus();
    TestPump();
    ASSERT_EQ(CWnd::GetFocus(), &a);
    b.SetFocus();
    TestPump();
    EXPECT_EQ(CWnd::GetFocus(), &b);
    EXPECT_EQ(a.lostTo, &b);
    EXPECT_EQ(b.gotFrom, &a);
}

TEST(Window, DestroyingAParentDestroysChildrenParentFirstThenChildren) {
    // Static because the methods of a local class cannot use the function's automatic variables;
    // cleared because it would otherwise keep entries when the test is repeated in one process.
    static std::vector<std::string> order;
    order.clear();
    class Named : public CWnd {
    public:
        std::string name;
        explicit Named(std::string n) : name(std::move(n)) {}
        void OnDestroy() override {
            order.push_back(name + ".destroy");
            Default();
        }
        void OnNcDestroy() override {
            order.push_back(name + ".ncdestroy");
            CWnd::OnNcDestroy();
        }
    };
    Named parent("p"), child("c");
    MakeTop(parent);
    ASSERT_TRUE(child.Create(nullptr, "c", WS_CHILD, CRect(0, 0, 10, 10), &parent, 3));
    parent.DestroyWindow();
    // The parent hears of its destruction while its child still exists, and gets its own last
    // message only after the child is completely gone.
    EXPECT_EQ(order, (std::vector<std::string>{"p.destroy", "c.destroy", "c.ncdestroy", "p.ncdestroy"}));
    EXPECT_EQ(child.m_hWnd, nullptr);
    EXPECT_EQ(parent.m_hWnd, nullptr);
}

TEST(Window, ShowHideAndChildEnumerationInCreationOrder) {
    CWnd top;
    MakeTop(top);
    CStatic s1, s2, s3;
    s1.Create("1", WS_CHILD, CRect(0, 0, 10, 10), &top, 11);
    s2.Create("2", WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10), &top, 12);
    s3.Create("3", WS_CHILD, CRect(0, 0, 10, 10), &top, 13);
    // In Win32 a window counts as visible only if its parents are too, so these checks rely on
    // MakeTop creating top with WS_VISIBLE.
    EXPECT_FALSE(s1.IsWindowVisible());
    EXPECT_TRUE(s2.IsWindowVisible());
    s1.ShowWindow(SW_SHOW);
    EXPECT_TRUE(s1.IsWindowVisible());
    std::vector<int> ids;
    // The walk ends when there is no next sibling, and it includes hidden windows such as s3.
    for (CWnd* c = top.GetWindow(GW_CHILD); c; c = c->GetWindow(GW_HWNDNEXT))
        ids.push_back(c->GetDlgCtrlID());
    EXPECT_EQ(ids, (std::vector<int>{11, 12, 13}));
    EXPECT_EQ(top.GetDlgItem(13), &s3);
    EXPECT_EQ(s3.GetParent(), &top);
}

} // namespace

namespace {

// The socket code's loop runs on the window loop once the window half is up.
TEST(EventLoop, DescriptorsTimersAndPostsRunOnTheWindowLoop) {
    AfxPumpMessages();
    CEventLoop* loop = GetEventLoop();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int reads = 0, ticks = 0, posted = 0;
    // Takes one byte per call, so the two bytes written below are counted only if the watch
    // reports the descriptor again while data remains.
    int watch = loop->AddWatch(fds[0], CEventLoop::watchRead, [&] {
        char c;
        if (read(fds[0], &c, 1) == 1)
            ++reads;
    });
    int timer = loop->StartTimer(5, true, [&] { ++ticks; });
    std::thread worker([&] { loop->Post([&] { ++posted; }); });
    // Joined before the loop runs, so the post is already queued and the worker no longer touches
    // any local.
    worker.join();
    ASSERT_EQ(write(fds[1], "xy", 2), 2);
    // Reads must be exactly two, one for each byte, but the repeating timer may tick more often
    // while the rest completes.
    EXPECT_TRUE(loop->RunUntil([&] { return reads == 2 && ticks >= 2 && posted == 1; }, 3000));
    CWnd top;
    ASSERT_TRUE(top.CreateEx(0, nullptr, "t", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    bool timerSeen = false;
    class T : public CWnd {
    public:
        // A pointer because a local class cannot reach the function's locals; it must be set
        // before the timer starts.
        bool* seen;
        void OnTimer(UINT_PTR) override { *seen = true; }
    } w;
    w.seen = &timerSeen;
    w.CreateEx(0, nullptr, "w", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr);
    w.SetTimer(1, 1);
    EXPECT_TRUE(loop->RunUntil([&] { return timerSeen; }, 3000)) << "window timers run under its pumping too";
    // The watch goes before its descriptor is closed, since the system may give a closed number to
    // another file. The callbacks also hold references to locals of this test.
    loop->RemoveWatch(watch);
    loop->KillTimer(timer);
    close(fds[0]);
    close(fds[1]);
}

} // namespace
