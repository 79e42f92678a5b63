// A window that already has child windows takes dropped files too, and stopping keeps them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gui/App.h"
#include "platform/gui/Controls.h"
#include "platform/gui/DragDrop.h"
#include "platform/gui/GuiTest.h"

namespace {

class Parent : public CWnd {
public:
    Parent() { MapMessage(WM_DROPFILES, &Parent::OnDropFiles); }
    LRESULT OnDropFiles(WPARAM w, LPARAM) {
        auto drop = reinterpret_cast<HDROP>(w);
        // Adds up files, not drops: one drop of two files makes this 2.
        drops += (int)DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0);
        DragFinish(drop);
        return 0;
    }
    int drops = 0;
};

TEST(FileDrop, AWindowWithChildrenTakesDropsAndKeepsItsChildrenWhenItStops) {
    Parent top;
    ASSERT_TRUE(
        top.CreateEx(0, nullptr, "t", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr));
    CListBox list;
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | WS_BORDER, RECT{10, 10, 200, 100}, &top, 1041));
    list.AddString("egy");
    top.DragAcceptFiles(TRUE);
    // The point lies right of and below the list box, which ends at 200, 100, so the drop falls on
    // the parent's own area.
    ASSERT_TRUE(TestDropFiles(&top, {"/tmp/a.txt", "/tmp/b.txt"}, POINT{250, 150}));
    TestPump();
    EXPECT_EQ(top.drops, 2);
    top.DragAcceptFiles(FALSE);
    EXPECT_FALSE(TestDropFiles(&top, {"/tmp/c.txt"}, POINT{250, 150}));
    // Turning drops off must touch only the parent's acceptance. The one string added earlier
    // shows that the list kept its contents too.
    EXPECT_EQ(list.GetCount(), 1) << "the child is still there";
    list.DestroyWindow();
    top.DestroyWindow();
}

} // namespace
