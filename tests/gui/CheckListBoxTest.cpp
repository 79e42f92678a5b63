// Multiple-selection list boxes (the selection set, the caret row, tab stops, the horizontal
// extent) and the check list box (checks the program sets and the user ticks).
#include <gtest/gtest.h>

#include <QListWidget>
#include <QStyle>
#include <QStyleOptionViewItem>

#include "platform/gui/QtBridge.h"
#include "tests/gui/ControlDialog.h"

using namespace controltest;

namespace {

enum : int { kExtended = 1040, kChecks = 1041, kSingle = 1042 };

// Gives each test fresh, empty lists. The check list is owner-drawn, as CCheckListBox requires,
// and LBS_HASSTRINGS makes the control keep the texts itself, so that GetText can return them.
ControlDialog MakeDialog() {
    return ControlDialog({Item("ListBox", kExtended,
                               LBS_EXTENDEDSEL | LBS_USETABSTOPS | LBS_NOTIFY | WS_BORDER | WS_VSCROLL |
                                   WS_HSCROLL | WS_TABSTOP,
                               5, 5, 100, 80),
                          Item("ListBox", kChecks,
                               LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | WS_BORDER, 110, 5, 100, 80),
                          Item("ListBox", kSingle, LBS_NOTIFY | WS_BORDER, 110, 90, 100, 20)},
                         220, 120);
}

// Gives a row's rectangle in the list's client coordinates, for aiming clicks and reading pixels.
// The row has to exist, as the result of GetItemRect is not checked.
CRect RowRect(CListBox* l, int row) {
    CRect r;
    l->GetItemRect(row, &r);
    return r;
}

TEST(MultiListBoxTest, SelectionSetIsReadBackAndCaretFollowsTheUser) {
    ControlDialog dlg = MakeDialog();
    dlg.Run([](ControlDialog* d) {
        auto* l = d->Item<CListBox>(kExtended);
        for (const char* s : {"Kuka\t-> Kuka", "Fali\xFAjs\xE1g\t-> ?", "Lev\xE9lszekr\xE9ny\t-> Kuka",
                              "Fi\xF3k 1\t-> Fi\xF3k 1", "Fi\xF3k 2\t-> ?"})
            l->AddString(s);
        EXPECT_EQ(l->GetSelCount(), 0);
        // Rows 1 to 3 start selected, as an archive load does.
        for (int i = 1; i <= 3; ++i)
            EXPECT_EQ(l->SetSel(i), 0);
        // The list has five rows, so 9 is refused and the selection stays at three.
        EXPECT_EQ(l->SetSel(9), LB_ERR);
        int sel[8] = {};
        ASSERT_EQ(l->GetSelItems(8, sel), 3);
        EXPECT_EQ(std::vector<int>(sel, sel + 3), (std::vector<int>{1, 2, 3}));
        // Three rows are selected but there is room for two: the call fills what fits and returns
        // the number copied, not the number selected.
        EXPECT_EQ(l->GetSelItems(2, sel), 2);
        EXPECT_GT(l->GetSel(2), 0);
        EXPECT_EQ(l->GetSel(0), 0);
        EXPECT_EQ(l->GetSel(5), LB_ERR);
        // Single-selection messages do not apply.
        EXPECT_EQ(l->SetCurSel(0), LB_ERR);
        // Row -1 addresses all rows at once, so this clears the whole selection.
        EXPECT_EQ(l->SetSel(-1, FALSE), 0);
        EXPECT_EQ(l->GetSelCount(), 0);
        // In a multiple-selection list the caret is separate from the selection: moving it to row
        // 4 selects nothing.
        EXPECT_EQ(l->SetCaretIndex(4), 0);
        EXPECT_EQ(l->GetCaretIndex(), 4);
        EXPECT_EQ(l->GetSelCount(), 0);

        // A click selects one row, Shift+Down adds the next; the caret is already on the new row
        // when the change is told.
        std::vector<int> caretWhenTold;
        d->onCommand = [&caretWhenTold, l](int id, UINT code) {
            if (id == kExtended && code == LBN_SELCHANGE)
                caretWhenTold.push_back(l->GetCaretIndex());
        };
        d->heard.clear();
        TestClick(l, RowRect(l, 1).CenterPoint());
        EXPECT_EQ(l->GetCaretIndex(), 1);
        EXPECT_EQ(d->Codes(WM_COMMAND, kExtended), (std::vector<UINT>{LBN_SELCHANGE}));
        // The click on row 1 left the anchor there, so extending downwards selects 1 and 2 instead
        // of moving the selection.
        TestKey(VK_DOWN, true);
        EXPECT_EQ(l->GetCaretIndex(), 2);
        ASSERT_EQ(l->GetSelItems(8, sel), 2);
        EXPECT_EQ(std::vector<int>(sel, sel + 2), (std::vector<int>{1, 2}));
        EXPECT_EQ(caretWhenTold, (std::vector<int>{1, 2}));
        // The handler holds a reference to the local vector, so it is removed before that goes out
        // of scope.
        d->onCommand = nullptr;

        l->SetHorizontalExtent(400);
        EXPECT_EQ(l->GetHorizontalExtent(), 400);
        EXPECT_TRUE(l->SetTabStops(52));
        EXPECT_TRUE(TestGrab(d, ShotPath("list_boxes.png").c_str()));
    });
}

TEST(MultiListBoxTest, TabStopPlacesTheSecondPartOfEachLine) {
    ControlDialog dlg = MakeDialog();
    dlg.Run([](ControlDialog* d) {
        auto* l = d->Item<CListBox>(kExtended);
        l->AddString("a\tX");
        l->SetTabStops(20); // 20 dialog units: 30 pixels
        CRect r = RowRect(l, 0);
        // Sampled 60 pixels in, well to the right of both letters, where nothing is drawn.
        COLORREF background = TestPixel(l, CPoint(r.left + 60, r.CenterPoint().y));
        // The "X" is drawn past the stop, so some pixel right of 30 differs from the background.
        bool inked = false;
        // Starts two pixels before the stop at 30 to allow for the letter's left edge.
        for (int x = r.left + 28; x < r.left + 45 && !inked; ++x)
            for (int y = r.top; y < r.bottom && !inked; ++y)
                inked = TestPixel(l, CPoint(x, y)) != background;
        EXPECT_TRUE(inked);
        bool early = false;
        // These columns lie between the "a" and the stop and must stay blank. If the tab were
        // drawn as an ordinary space, the "X" would show up here.
        for (int x = r.left + 14; x < r.left + 26 && !early; ++x)
            for (int y = r.top; y < r.bottom && !early; ++y)
                early = TestPixel(l, CPoint(x, y)) != background;
        EXPECT_FALSE(early);
    });
}

TEST(CheckListBoxTest, ChecksMoveWithTheirItemAndTheUserTicksThem) {
    ControlDialog dlg = MakeDialog();
    CCheckListBox checks;
    dlg.Run([&checks](ControlDialog* d) {
        // Attaches the object to the list the dialog has already made. It is declared outside Run
        // and outlives the dialog, which is why it is detached again at the end.
        ASSERT_TRUE(checks.SubclassDlgItem(kChecks, d));
        for (const char* s : {"Szab\xE1ly 1", "Szab\xE1ly 2", "Szab\xE1ly 3"})
            checks.AddString(s);
        checks.SetCheckStyle(BS_AUTOCHECKBOX);
        checks.SetCheck(0, 1);
        checks.SetCheck(2, 1);
        EXPECT_EQ(checks.GetCheck(0), 1);
        EXPECT_EQ(checks.GetCheck(1), 0);
        EXPECT_EQ(checks.GetCheck(5), LB_ERR);
        // Moving rule 3 up: out and back in one place higher, its check set again.
        CString text;
        checks.GetText(2, text);
        // Read before the deletion, because the check goes away with its item.
        int check = checks.GetCheck(2);
        checks.DeleteString(2);
        EXPECT_EQ(checks.InsertString(1, text), 1);
        checks.SetCheck(1, check);
        checks.SetCurSel(1);
        EXPECT_EQ(checks.GetCheck(1), 1);
        // The unchecked second line was pushed down to row 2. A check kept by row number would
        // still be set here.
        EXPECT_EQ(checks.GetCheck(2), 0);
        // Checks and moves made by the program are not reported to the parent; the reports
        // expected below come from user input.
        EXPECT_EQ(d->Codes(WM_COMMAND, kChecks), std::vector<UINT>{});

        // Space on the selected line toggles its box and tells the parent.
        checks.SetFocus();
        // Acts on the selected row, so it depends on both the focus and the SetCurSel(1) above;
        // the check goes from 1 to 0.
        TestKey(VK_SPACE);
        EXPECT_EQ(checks.GetCheck(1), 0);
        std::vector<UINT> told = d->Codes(WM_COMMAND, kChecks);
        // Searched for instead of compared as a whole list, since other notifications may arrive
        // with it.
        EXPECT_NE(std::find(told.begin(), told.end(), (UINT)CLBN_CHKCHANGE), told.end());
        // A click on a line's box ticks it.
        d->heard.clear();
        CRect row;
        checks.GetItemRect(2, &row);
        auto* list = static_cast<QListWidget*>(WndImpl::Of(&checks)->widget);
        QStyleOptionViewItem opt;
        opt.initFrom(list);
        opt.rect = ToQRect(row);
        // The position of the box depends on the Qt style, so the style is asked for it. Without
        // this feature flag the option describes an item with no check box, and there would be no
        // rectangle to click.
        opt.features |= QStyleOptionViewItem::HasCheckIndicator;
        QRect box = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, list);
        TestClick(&checks, CPoint(box.center().x(), box.center().y()));
        EXPECT_EQ(checks.GetCheck(2), 1);
        told = d->Codes(WM_COMMAND, kChecks);
        EXPECT_NE(std::find(told.begin(), told.end(), (UINT)CLBN_CHKCHANGE), told.end());
        EXPECT_TRUE(TestGrab(&checks, ShotPath("check_list_box.png").c_str()));
        checks.UnsubclassWindow();
    });
}

} // namespace
