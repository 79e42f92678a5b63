/*
 * Drives a pop-up menu and a modeless tool window through the Qt-backed window classes and checks
 * the messages, results and positions a program relies on. The menu test builds a compiled menu in
 * memory, loads it by number, edits it and tracks it. Tracking waits for the user, so the choice
 * is arranged beforehand with WhenPopup and made by Choose while the menu is open; a posted
 * command then arrives in the following TestPump. The tool window test hands key messages straight
 * to a small find dialog and checks that it keeps its place when hidden.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/gui/App.h"
#include "platform/gui/CDialog.h"
#include "platform/gui/CMenu.h"
#include "platform/gui/GuiTest.h"
#include "platform/gui/QtBridge.h"
#include "tests/gui/TestModule.h"
#include "tests/TestPopup.h"

namespace {

std::string ShotPath(const char* name) {
    std::string d = std::string(SIRKANTO_BINARY_DIR) + "/screenshots";
    std::filesystem::create_directories(d);
    return d + "/" + name;
}

// The compiled menu form: "SMNU", u16 count, each item u16 flags, u16 id, u16 length, text.
struct MenuBytes {
    std::string b = "SMNU";
    // Low byte first: 2000 is 0x07D0 and is written as D0 07.
    void U16(unsigned v) {
        b += char(v & 0xFF);
        b += char(v >> 8);
    }
    void Item(unsigned flags, unsigned id, const std::string& text) {
        U16(flags);
        U16(id);
        // The length counts bytes and no terminator follows the text; an accented letter is a
        // single byte here.
        U16((unsigned)text.size());
        b += text;
    }
};

// Makes the item active and sends Return, as a keyboard user would. It leaves the loop right after
// the key, because the menu closes on it and its actions should not be walked further.
void Choose(QMenu* menu, UINT id) {
    for (QAction* a : menu->actions())
        if (a->data().toUInt() == id) {
            menu->setActiveAction(a);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(menu, &press);
            return;
        }
    ADD_FAILURE() << "no item " << id;
    // Without this the tracking call would go on waiting for a choice and the test would hang.
    menu->close();
}

// Logs the menu-loop messages in order of arrival and the command ids apart from them, then passes
// each message on to the base class. A later WM_MENUSELECT overwrites the flags of an earlier one.
class MenuOwner : public CWnd {
public:
    std::vector<UINT> seen;
    std::vector<UINT> commands;
    UINT menuSelectFlags = 0;
    LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
        if (m == WM_INITMENUPOPUP || m == WM_MENUSELECT || m == WM_EXITMENULOOP)
            seen.push_back(m);
        if (m == WM_MENUSELECT)
            menuSelectFlags = HIWORD(w);
        if (m == WM_COMMAND)
            commands.push_back(LOWORD(w));
        return CWnd::WindowProc(m, w, l);
    }
};

TEST(PopupMenu, AResourceMenuIsEditedAndShownClearOfItsButton) {
    MenuBytes mb;
    // One top-level item, a pop-up. Its own count and items follow it directly, so the nesting is
    // given by order alone.
    mb.U16(1);
    mb.Item(MF_POPUP, 0, "x");
    mb.U16(3);
    mb.Item(MF_STRING, 2000, "Kuka\t1");
    mb.Item(MF_SEPARATOR, 0, "");
    mb.Item(MF_STRING | MF_GRAYED, 2001, "Fali\xFAj\xE1g\t2");
    TestModule module;
    module.numbered[{"Menu", 324}] = mb.b;
    auto before = GetResourceModules();
    SetResourceModules({&module});

    MenuOwner owner;
    ASSERT_TRUE(owner.CreateEx(0, nullptr, "t", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400, 400, nullptr,
                               nullptr));
    CMenu menu;
    ASSERT_TRUE(menu.LoadMenu(324));
    CMenu* popup = menu.GetSubMenu(0);
    ASSERT_TRUE(popup);
    ASSERT_EQ(popup->GetMenuItemCount(), 3u);
    // The item is found by its id, and MF_STRING without MF_GRAYED replaces the old flags, so one
    // call both renames and enables it.
    EXPECT_TRUE(popup->ModifyMenu(2001, MF_STRING, 2001, "Fali\xFAjs\xE1g\t2")) << "renamed and enabled";
    // Not deleted here: the pop-up owns it once it is inserted.
    auto* sub = new CMenu;
    sub->CreatePopupMenu();
    // The literal is split because a hex escape takes in all hex digits after it, and the letter b
    // is one.
    sub->AppendMenu(MF_STRING | MF_CHECKED, 349,
                    "Mell\xE9kletek tov\xE1"
                    "bb\xEDt\xE1sa");
    // Position 3 is just past the three loaded items, so the sub-menu goes to the end and has
    // index 3 from then on.
    EXPECT_TRUE(popup->InsertMenu(3, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(sub),
                                  "Tov\xE1"
                                  "bb\xEDt\xE1s"));
    popup->AppendMenu(MF_STRING | MF_MENUBREAK, 2004, "Fi\xF3k 4");
    CString text;
    popup->GetMenuString(2001, text, MF_BYCOMMAND);
    EXPECT_EQ(text, "Fali\xFAjs\xE1g\t2");
    EXPECT_EQ(popup->GetMenuState(2001, MF_BYCOMMAND) & MF_GRAYED, 0u);

    // The menu belongs to a button at (200, 300)-(260, 330); it may not cover the area from
    // 3 pixels above the button downwards.
    TPMPARAMS tpm;
    tpm.rcExclude = RECT{200, 297, 260, 2000};
    QRect shown;
    // The geometry is taken while the menu is open, before the choice closes it.
    WhenPopup([&](QMenu* m) {
        shown = m->geometry();
        EXPECT_TRUE(m->grab().save(QString::fromStdString(ShotPath("popup_menu.png"))));
        Choose(m, 2001);
    });
    EXPECT_TRUE(popup->TrackPopupMenuEx(TPM_RIGHTBUTTON, 200, 300, &owner, &tpm));
    // QRect::bottom() is the last row inside the rectangle, so 296 is the lowest row allowed above
    // an excluded area that starts at 297.
    EXPECT_LE(shown.bottom(), 296) << "placed above the button";
    // Choosing the item by code adds no WM_MENUSELECT of its own; the one expected is the closing
    // one, with flags 0xFFFF.
    EXPECT_EQ(owner.seen, (std::vector<UINT>{WM_INITMENUPOPUP, WM_MENUSELECT, WM_EXITMENULOOP}));
    EXPECT_EQ(owner.menuSelectFlags, 0xFFFFu) << "the menu has closed";
    EXPECT_TRUE(owner.commands.empty()) << "the command is posted";
    TestPump();
    EXPECT_EQ(owner.commands, (std::vector<UINT>{2001}));

    WhenPopup([](QMenu* m) { Choose(m, 2000); });
    EXPECT_EQ(popup->TrackPopupMenu(TPM_RETURNCMD, 10, 10, &owner), 2000) << "returned, not posted";
    WhenPopup([](QMenu* m) { m->close(); });
    EXPECT_EQ(popup->TrackPopupMenu(TPM_RETURNCMD, 10, 10, &owner), 0);
    TestPump();
    // Still the single command of the first run: neither the returned choice nor the closed menu
    // posted another.
    EXPECT_EQ(owner.commands.size(), 1u);

    // Replacing the pop-up item by a command frees the pop-up (the leak check sees it).
    EXPECT_TRUE(popup->ModifyMenu(3, MF_BYPOSITION | MF_STRING, 2005, "Egy"));
    EXPECT_EQ(popup->GetSubMenu(3), nullptr);
    SetResourceModules(before);
}

// ---- a modeless tool window (the find bar)

DialogItem Item(const char* cls, int id, const char* text, DWORD style, short x, short y, short cx,
                short cy) {
    DialogItem it;
    it.className = cls;
    it.id = id;
    it.text = text;
    it.style = style | WS_CHILD | WS_VISIBLE;
    it.x = x;
    it.y = y;
    it.cx = cx;
    it.cy = cy;
    return it;
}

// Neither handler calls its base class, so Enter and Escape leave the window in existence; it goes
// away through DestroyWindow.
class FindBar : public CDialog {
public:
    int found = 0;
    bool closed = false;
    BOOL Make(CWnd* parent) {
        DialogTemplate t;
        // WS_VISIBLE is left out, so the bar is created hidden and the caller can place it before
        // showing it.
        t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
        t.exStyle = WS_EX_TOOLWINDOW;
        t.cx = 200;
        t.cy = 40;
        t.caption = "Keres\xE9s";
        t.face = "MS Sans Serif";
        t.items = {
            Item("ComboBox", 1272, "", CBS_DROPDOWN | WS_TABSTOP, 5, 5, 120, 60),
            Item("Button", 1024, "Kis- \xE9s nagybet\xFB", BS_AUTOCHECKBOX | WS_TABSTOP, 5, 22, 120, 10),
            Item("Button", IDOK, "K\xF6vetkez\xF5", BS_DEFPUSHBUTTON | WS_TABSTOP, 135, 5, 60, 14)};
        return CreateIndirect(t, parent);
    }
    void OnOK() override { ++found; }
    // The close box and Escape hide the bar; it lives as long as its screen.
    void OnCancel() override {
        closed = true;
        ShowWindow(SW_HIDE);
    }
};

TEST(ToolWindow, TheFindBarKeepsItsPlaceAndTakesItsKeys) {
    CWnd frame;
    ASSERT_TRUE(frame.CreateEx(0, nullptr, "f", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 500, 400, nullptr,
                               nullptr));
    CRect saved;
    {
        FindBar bar;
        ASSERT_TRUE(bar.Make(&frame));
        EXPECT_FALSE(bar.IsWindowVisible()) << "hidden until shown";
        EXPECT_TRUE(bar.Impl()->widget->windowFlags().testFlag(Qt::Tool));
        bar.ShowWindow(SW_SHOW);
        CRect r;
        // The template's size is not in pixels, so the real size is read back and kept in the
        // move.
        bar.GetWindowRect(&r);
        bar.MoveWindow(300, 220, r.Width(), r.Height());
        TestPump();
        EXPECT_TRUE(TestGrab(&bar, ShotPath("find_bar.png").c_str()));

        // Keys aimed at the bar's controls, handed over by the screen that owns it.
        CWnd* combo = bar.GetDlgItem(1272);
        ASSERT_TRUE(combo);
        // Addressed to the combo box, a child of the bar, as a key would be while the focus is
        // there.
        MSG enter{combo->m_hWnd, WM_KEYDOWN, VK_RETURN, 0, 0, {0, 0}};
        EXPECT_TRUE(bar.IsDialogMessage(&enter));
        EXPECT_EQ(bar.found, 1) << "Enter runs the default button";
        MSG other{frame.m_hWnd, WM_KEYDOWN, VK_RETURN, 0, 0, {0, 0}};
        EXPECT_FALSE(bar.IsDialogMessage(&other)) << "not the bar's message";
        EXPECT_FALSE(frame.IsDialogMessage(&enter)) << "not a dialog";
        MSG escape{combo->m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0, 0, {0, 0}};
        EXPECT_TRUE(bar.IsDialogMessage(&escape));
        EXPECT_TRUE(bar.closed);
        EXPECT_FALSE(bar.IsWindowVisible());

        bar.ShowWindow(SW_SHOW);
        bar.GetWindowRect(&saved);
        EXPECT_EQ(saved.TopLeft(), CPoint(300, 220)) << "shown again where it was";
        bar.DestroyWindow();
    }
    // A new bar of the next screen goes where the last one was.
    FindBar next;
    ASSERT_TRUE(next.Make(&frame));
    // SWP_NOSIZE makes the two zeros count for nothing; the size still comes from the template,
    // which is why the whole rectangle can be compared below.
    next.SetWindowPos(nullptr, saved.left, saved.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    next.ShowWindow(SW_SHOWNOACTIVATE);
    CRect r;
    next.GetWindowRect(&r);
    EXPECT_EQ(r, saved);
    next.DestroyWindow();
}

} // namespace
