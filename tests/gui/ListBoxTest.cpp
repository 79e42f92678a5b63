// The list box through the layer: its messages, and what the user's clicks and keys tell the
// parent as WM_COMMAND.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gui/App.h"
#include "platform/gui/CDialog.h"
#include "platform/gui/Controls.h"
#include "platform/gui/GuiTest.h"

namespace {

// Builds one template entry; each control becomes a visible child, so callers pass only the styles
// that differ.
DialogItem Item(const char* cls, int id, DWORD style, short x, short y, short cx, short cy) {
    DialogItem it;
    it.className = cls;
    it.id = id;
    it.style = style | WS_CHILD | WS_VISIBLE;
    it.x = x;
    it.y = y;
    it.cx = cx;
    it.cy = cy;
    return it;
}

enum : int { kNotifying = 20, kSilent = 21, kSorted = 22 };

// A dialog with a notifying list, a silent one and a sorted one, that records what it hears.
class ListDlg : public CDialog {
public:
    // One WM_COMMAND from a list. fromControl tells whether lParam held the handle of the very
    // list named by the id.
    struct Heard {
        int id;
        UINT code;
        bool fromControl;
        bool operator==(const Heard&) const = default;
    };
    std::vector<Heard> heard;
    int focusNotes = 0;
    std::function<void(ListDlg*)> step;

    ListDlg() {
        DialogTemplate t;
        t.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
        t.cx = 220;
        t.cy = 110;
        t.face = "MS Sans Serif";
        t.pointSize = 8;
        t.items = {
            Item("LISTBOX", kNotifying, LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 5, 5, 70, 80),
            Item("ListBox", kSilent, WS_BORDER | WS_TABSTOP, 80, 5, 60, 80),
            Item("ListBox", kSorted, LBS_SORT | LBS_NOTIFY | WS_BORDER, 145, 5, 60, 80),
            Item("Button", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 5, 90, 50, 14)};
        // The strings go to the first entry, so the notifying list has to stay first in t.items.
        t.items[0].initStrings = {"alma", "k\xF6rte", "szilva"};
        // Comes last, when the template is complete.
        InitModalIndirect(t);
    }
    // The cast is unchecked, so id must be that of one of the three lists, and the dialog's
    // controls must exist.
    CListBox* List(int id) { return static_cast<CListBox*>(GetDlgItem(id)); }
    // The low word of wParam is the control's id, the high word its notification code. List
    // messages end here with TRUE; anything else, such as IDOK from the button, must reach
    // CDialog, or the dialog would not close on Enter.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        int id = LOWORD(wParam);
        UINT code = HIWORD(wParam);
        if (id == kNotifying || id == kSilent || id == kSorted) {
            // Focus changes come with the dialog's own focus moves; only the user's picks count here.
            if (code == LBN_SETFOCUS || code == LBN_KILLFOCUS)
                ++focusNotes;
            else
                heard.push_back({id, code, reinterpret_cast<HWND>(lParam) == GetDlgItem(id)->m_hWnd});
            return TRUE;
        }
        return CDialog::OnCommand(wParam, lParam);
    }
    // Runs the step inside the modal loop, then closes.
    void Run(std::function<void(ListDlg*)> s) {
        // The step is queued before DoModal, since DoModal returns only when the dialog has ended.
        // A failed ASSERT in the step leaves just the step, so EndDialog still runs and the test
        // does not hang.
        TestWhenModal([this, s] {
            s(this);
            EndDialog(IDOK);
        });
        DoModal();
    }
};

std::vector<std::string> Items(CListBox* list) {
    std::vector<std::string> out;
    for (int i = 0; i < list->GetCount(); ++i) {
        CString t;
        list->GetText(i, t);
        out.push_back(t.str());
    }
    return out;
}

// Gives the centre of an item's rectangle for a click. The check is an EXPECT because an ASSERT
// cannot stand in a function that returns a value.
CPoint ItemPoint(CListBox* list, int index) {
    CRect box;
    EXPECT_NE(list->GetItemRect(index, &box), LB_ERR);
    return box.CenterPoint();
}

} // namespace

TEST(ListBox, MessagesEditTheItemsQuietly) {
    ListDlg dlg;
    dlg.Run([](ListDlg* d) {
        CListBox* list = d->List(kNotifying);
        EXPECT_EQ(Items(list), (std::vector<std::string>{"alma", "k\xF6rte", "szilva"}))
            << "the template's items, for a class named in capitals";
        EXPECT_EQ(list->GetCurSel(), LB_ERR) << "nothing is selected at start";

        struct Step {
            const char* what;
            int result;
            std::vector<std::string> items;
        };
        std::vector<Step> steps;
        // The result argument is evaluated before the body runs, so Items(list) shows the list
        // after the operation. Each step keeps both the returned value and the full contents.
        auto record = [&](const char* what, int result) { steps.push_back({what, result, Items(list)}); };
        record("add", list->AddString("barack"));
        record("insert at 0", list->InsertString(0, "dinnye"));
        record("insert -1 appends", list->InsertString(-1, "meggy"));
        record("insert past the end", list->InsertString(99, "x"));
        // AddString and InsertString return the new item's index, but DeleteString returns how
        // many items are left: six become five.
        record("delete 1", list->DeleteString(1));
        record("delete past the end", list->DeleteString(7));
        std::vector<Step> want = {
            {"add", 3, {"alma", "k\xF6rte", "szilva", "barack"}},
            {"insert at 0", 0, {"dinnye", "alma", "k\xF6rte", "szilva", "barack"}},
            {"insert -1 appends", 5, {"dinnye", "alma", "k\xF6rte", "szilva", "barack", "meggy"}},
            {"insert past the end", LB_ERR, {"dinnye", "alma", "k\xF6rte", "szilva", "barack", "meggy"}},
            {"delete 1", 5, {"dinnye", "k\xF6rte", "szilva", "barack", "meggy"}},
            {"delete past the end", LB_ERR, {"dinnye", "k\xF6rte", "szilva", "barack", "meggy"}},
        };
        // Has to stop the step on a mismatch, because the loop below indexes both vectors with the
        // same i.
        ASSERT_EQ(steps.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(steps[i].result, want[i].result) << want[i].what;
            EXPECT_EQ(steps[i].items, want[i].items) << want[i].what;
        }

        EXPECT_EQ(list->SetCurSel(2), 2);
        EXPECT_EQ(list->GetCurSel(), 2);
        char buf[16] = {};
        // Returns the length without the terminator; the caller's buffer must have room for both.
        EXPECT_EQ(list->GetText(1, buf), 5);
        EXPECT_STREQ(buf, "k\xF6rte") << "texts come back in the program's code page";
        EXPECT_EQ(list->GetTextLen(9), LB_ERR);
        // The search begins after the given index, so -1 starts at the top. Both searches ignore
        // the first item's position: the exact one finds "barack" whatever the case, the other
        // matches a beginning, "me" of "meggy".
        EXPECT_EQ(list->FindStringExact(-1, "BARACK"), 3);
        EXPECT_EQ(list->FindString(-1, "me"), 4);
        EXPECT_EQ(list->SetItemData(0, 77), 0);
        EXPECT_EQ(list->GetItemData(0), 77u);
        // LB_ERR is the normal answer when the selection is cleared, so it does not mean failure
        // here.
        EXPECT_EQ(list->SetCurSel(-1), LB_ERR);
        EXPECT_EQ(list->GetCurSel(), LB_ERR) << "-1 takes the selection away";
        // Deleting the selected item leaves nothing selected; the selection does not pass to a
        // neighbour.
        list->SetCurSel(4);
        list->DeleteString(4);
        EXPECT_EQ(list->GetCurSel(), LB_ERR) << "the selected item went";
        list->ResetContent();
        EXPECT_EQ(list->GetCount(), 0);
        EXPECT_EQ(list->GetCurSel(), LB_ERR);

        CListBox* sorted = d->List(kSorted);
        for (const char* s : {"Szilva", "alma", "Barack", "körte"})
            sorted->AddString(s);
        // A plain byte comparison would put "Barack" and "Szilva" ahead of "alma", as capitals
        // have lower codes.
        EXPECT_EQ(Items(sorted), (std::vector<std::string>{"alma", "Barack", "körte", "Szilva"}))
            << "a sorted list ignores case";
        EXPECT_EQ(sorted->InsertString(0, "zab"), 0) << "inserting keeps the place asked for";
    });
    EXPECT_TRUE(dlg.heard.empty()) << "messages tell the parent nothing";
}

TEST(ListBox, ClicksAndKeysTellTheParent) {
    using H = ListDlg::Heard;
    ListDlg dlg;
    dlg.Run([](ListDlg* d) {
        CListBox* list = d->List(kNotifying);
        TestClick(list, ItemPoint(list, 1));
        EXPECT_EQ(list->GetCurSel(), 1);
        EXPECT_EQ(CWnd::GetFocus(), list);
        EXPECT_EQ(d->heard, (std::vector<H>{{kNotifying, LBN_SELCHANGE, true}}));
        EXPECT_GT(d->focusNotes, 0) << "LBN_SETFOCUS";

        // The record is emptied before each action, so that a check sees only what that action
        // told.
        d->heard.clear();
        CRect client;
        list->GetClientRect(&client);
        // Six pixels above the bottom edge is below the last row only while the three items do not
        // fill the list; more items or a lower list would turn this into a click on a row.
        TestClick(list, CPoint(client.left + 10, client.bottom - 6));
        EXPECT_EQ(list->GetCurSel(), 1) << "a click below the items keeps the selection";
        EXPECT_TRUE(d->heard.empty());

        // The arrow key moves the selection from 1 to 2 and is told just as a click is.
        TestKey(VK_DOWN, false, false, list);
        EXPECT_EQ(list->GetCurSel(), 2);
        EXPECT_EQ(d->heard, (std::vector<H>{{kNotifying, LBN_SELCHANGE, true}}));

        d->heard.clear();
        // Item 2 was selected, so the double click first moves the selection to item 0 and is then
        // told as LBN_DBLCLK.
        TestDoubleClick(list, ItemPoint(list, 0));
        EXPECT_EQ(list->GetCurSel(), 0);
        EXPECT_EQ(d->heard,
                  (std::vector<H>{{kNotifying, LBN_SELCHANGE, true}, {kNotifying, LBN_DBLCLK, true}}));

        // Without LBS_NOTIFY the user still selects, and the parent hears nothing.
        d->heard.clear();
        // The selection must still move to item 1, which shows that a missing LBS_NOTIFY silences
        // the list without disabling it.
        CListBox* silent = d->List(kSilent);
        silent->AddString("egy");
        silent->AddString("kett\xF5");
        TestDoubleClick(silent, ItemPoint(silent, 1));
        EXPECT_EQ(silent->GetCurSel(), 1);
        for (const H& h : d->heard)
            EXPECT_EQ(h.id, kNotifying) << "the silent list spoke: " << h.code;
    });
}

TEST(ListBox, EnterInTheListPressesTheDefaultButton) {
    ListDlg dlg;
    // Run is not used here, because it would end the dialog with IDOK by itself. Only the Enter
    // key can close the dialog in this test, by way of the default button's command; the click
    // before it gives the list the focus.
    TestWhenModal([&] {
        CListBox* list = dlg.List(kNotifying);
        TestClick(list, ItemPoint(list, 0));
        TestKey(VK_RETURN, false, false, list);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
}
