// The report list view through the layer: columns, rows, the selection read back, and what the
// user's clicks tell the parent (LVN_ITEMCHANGED per row, NM_DBLCLK).
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTreeWidget>

#include "platform/gui/QtBridge.h"
#include "tests/gui/ControlDialog.h"

using namespace controltest;

namespace {

enum : int { kList = 1040 };

// A change of one row's selection. Both states hold only the LVIS_SELECTED bit, so they are either
// 0 or LVIS_SELECTED.
struct Change {
    int item;
    UINT oldState;
    UINT newState;
    bool operator==(const Change&) const = default;
};

class ListViewTest : public ::testing::Test {
protected:
    // Without LVS_SINGLESEL several rows can be selected at once, which the selection tests need.
    ControlDialog dlg{{Item("SysListView32", kList, LVS_REPORT | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP,
                            5, 5, 210, 90)}};
    std::vector<Change> changes;
    void SetUp() override {
        dlg.onNotify = [this](NMHDR* n) -> LRESULT {
            // The fields of lv are read only after the code has matched, since other notifications
            // can carry a different structure. The XOR leaves the bits that differ between old and
            // new, so a change of focus alone is dropped.
            auto* lv = reinterpret_cast<NMLISTVIEW*>(n);
            // Only the changes of the selection; the focus moves are told too.
            if (n->code == LVN_ITEMCHANGED && ((lv->uOldState ^ lv->uNewState) & LVIS_SELECTED)) {
                // The other bits are masked off, because one notification may report focus and
                // selection together and the tests compare with plain values.
                changes.push_back({lv->iItem, lv->uOldState & LVIS_SELECTED, lv->uNewState & LVIS_SELECTED});
            }
            return 0;
        };
    }
    static CListCtrl* List(ControlDialog* d) { return d->Item<CListCtrl>(kList); }
    static void Fill(CListCtrl* l) {
        CRect rc;
        l->GetClientRect(&rc);
        // InsertColumn returns the index the column got. After the third call the order is 120, 90
        // and 80 wide, with the nickname column moved from 1 to 2.
        ASSERT_EQ(l->InsertColumn(0, "N\xE9v", LVCFMT_LEFT, 120), 0);
        ASSERT_EQ(l->InsertColumn(1, "Becen\xE9v", LVCFMT_LEFT, 80), 1);
        // A column put in between moves the later ones on.
        ASSERT_EQ(l->InsertColumn(1, "C\xEDm", LVCFMT_LEFT, 90), 1);
        // The texts stand in the final column order. InsertItem sets column 0, and the other
        // columns are set after the row exists.
        const char* rows[][3] = {{"Kiss P\xE9ter", "peter@example.hu", "Peti"},
                                 {"Nagy \xC1gnes", "agnes@example.hu", "\xC1gi"},
                                 {"Szab\xF3 Jen\xF5", "jeno@example.hu", ""}};
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(l->InsertItem(i, rows[i][0]), i);
            l->SetItemText(i, 1, rows[i][1]);
            l->SetItemText(i, 2, rows[i][2]);
        }
    }
    // Gives a row's rectangle in the coordinates of the list window, for clicks. Qt reports it
    // relative to the viewport, which lies below the header and inside the frame, so without the
    // mapping a click would land too high. The row must exist.
    static CRect RowRect(CListCtrl* l, int row) {
        auto* tree = static_cast<QTreeWidget*>(WndImpl::Of(l)->widget);
        QRect r = tree->visualItemRect(tree->topLevelItem(row));
        QPoint tl = tree->viewport()->mapTo(tree, r.topLeft());
        return CRect(tl.x(), tl.y(), tl.x() + r.width(), tl.y() + r.height());
    }
};

TEST_F(ListViewTest, ColumnsAndRowsKeepTheirTextsAndWidths) {
    dlg.Run([](ControlDialog* d) {
        CListCtrl* l = List(d);
        Fill(l);
        EXPECT_EQ(l->GetItemCount(), 3);
        EXPECT_EQ(l->GetColumnWidth(0), 120);
        EXPECT_EQ(l->GetColumnWidth(1), 90);
        EXPECT_EQ(l->GetColumnWidth(2), 80);
        EXPECT_EQ(l->GetItemText(1, 0), CString("Nagy \xC1gnes"));
        EXPECT_EQ(l->GetItemText(1, 1), CString("agnes@example.hu"));
        EXPECT_EQ(l->GetItemText(0, 2), CString("Peti"));
        // Reading a missing row gives an empty text, while writing to a missing column is refused.
        EXPECT_EQ(l->GetItemText(7, 0), CString(""));
        EXPECT_FALSE(l->SetItemText(0, 5, "x"));
        EXPECT_TRUE(l->SetColumnWidth(2, 55));
        EXPECT_EQ(l->GetColumnWidth(2), 55);
        // A row put before the end shifts the later ones.
        EXPECT_EQ(l->InsertItem(0, "Els\xF5"), 0);
        EXPECT_EQ(l->GetItemText(1, 0), CString("Kiss P\xE9ter"));
        // A position past the end appends.
        EXPECT_EQ(l->InsertItem(99, "Utols\xF3"), 4);
        // After the insertion at 0, row 2 is "Nagy \xC1gnes". The value belongs to the row, not to
        // the position: when row 0 is deleted below, it is found at 1.
        EXPECT_TRUE(l->SetItemData(2, 0xBEEF));
        EXPECT_EQ(l->GetItemData(2), 0xBEEFu);
        EXPECT_TRUE(l->DeleteItem(0));
        EXPECT_EQ(l->GetItemData(1), 0xBEEFu);
        // Four rows are left, so 9 is out of range and nothing is deleted.
        EXPECT_FALSE(l->DeleteItem(9));
    });
}

TEST_F(ListViewTest, ProgramSelectionIsReadBackAndTold) {
    dlg.Run([this](ControlDialog* d) {
        CListCtrl* l = List(d);
        Fill(l);
        // Drops whatever filling the list has told, so that only the program's own selection is
        // compared.
        changes.clear();
        // Every row selected at first, as an import choice starts.
        for (int i = 0; i < l->GetItemCount(); ++i)
            l->SetItemState(i, LVIS_SELECTED, LVIS_SELECTED);
        EXPECT_EQ(changes,
                  (std::vector<Change>{{0, 0, LVIS_SELECTED}, {1, 0, LVIS_SELECTED}, {2, 0, LVIS_SELECTED}}));
        EXPECT_EQ(l->GetSelectedCount(), 3u);
        // The third argument says which bits to change and the second their new value; 0 under
        // LVIS_SELECTED takes the selection away from row 1 alone.
        l->SetItemState(1, 0, LVIS_SELECTED);
        EXPECT_EQ(l->GetItemState(1, LVIS_SELECTED), 0u);
        EXPECT_EQ(l->GetItemState(2, LVIS_SELECTED), (UINT)LVIS_SELECTED);
        std::vector<int> walked;
        // GetNextSelectedItem returns the row at pos and moves pos on, to null after the last
        // selected row, which ends the loop.
        for (POSITION pos = l->GetFirstSelectedItemPosition(); pos;)
            walked.push_back(l->GetNextSelectedItem(pos));
        EXPECT_EQ(walked, (std::vector<int>{0, 2}));
        // The search begins after the given row, so -1 includes row 0, and -1 comes back when no
        // selected row follows.
        EXPECT_EQ(l->GetNextItem(-1, LVNI_SELECTED), 0);
        EXPECT_EQ(l->GetNextItem(0, LVNI_SELECTED), 2);
        EXPECT_EQ(l->GetNextItem(2, LVNI_SELECTED), -1);
        // Row -1 stands for all rows.
        l->SetItemState(-1, 0, LVIS_SELECTED);
        EXPECT_EQ(l->GetSelectedCount(), 0u);
        EXPECT_EQ(l->GetFirstSelectedItemPosition(), nullptr);
    });
}

TEST_F(ListViewTest, ClicksSelectRowsAndDoubleClickIsTold) {
    dlg.Run([this](ControlDialog* d) {
        CListCtrl* l = List(d);
        Fill(l);
        changes.clear();
        // A plain click replaces the selection, so the next click must tell two changes.
        TestClick(l, RowRect(l, 1).CenterPoint());
        EXPECT_EQ(changes, (std::vector<Change>{{1, 0, LVIS_SELECTED}}));
        changes.clear();
        TestClick(l, RowRect(l, 2).CenterPoint());
        // The old row is told first, then the new one.
        EXPECT_EQ(changes, (std::vector<Change>{{1, LVIS_SELECTED, 0}, {2, 0, LVIS_SELECTED}}));
        EXPECT_EQ(l->GetNextItem(-1, LVNI_SELECTED), 2);
        d->heard.clear();
        TestDoubleClick(l, RowRect(l, 0).CenterPoint());
        // Only the last code is compared, because the double click also moves the selection from
        // row 2 to row 0, and those changes are told first.
        EXPECT_EQ(d->Codes(WM_NOTIFY, kList).back(), (UINT)NM_DBLCLK);
        // A click on a column title is told with its column.
        int clicked = -1;
        // Replaces the fixture's handler, so changes no longer grows from here on.
        d->onNotify = [&clicked](NMHDR* n) -> LRESULT {
            if (n->code == LVN_COLUMNCLICK)
                clicked = reinterpret_cast<NMLISTVIEW*>(n)->iSubItem;
            return 0;
        };
        auto* tree = static_cast<QTreeWidget*>(WndImpl::Of(l)->widget);
        QHeaderView* head = tree->header();
        // The section's position is relative to the header, so it is mapped to the list's window.
        // Ten pixels in is well inside column 1, which is 90 wide.
        QPoint title = head->mapTo(tree, QPoint(head->sectionViewportPosition(1) + 10, head->height() / 2));
        TestClick(l, CPoint(title.x(), title.y()));
        EXPECT_EQ(clicked, 1);
        EXPECT_TRUE(TestGrab(d, ShotPath("list_view.png").c_str()));
    });
}

} // namespace

namespace {

// The important-mails dialog stores the column widths when it is destroyed.
class WidthsOnDestroy : public ControlDialog {
public:
    using ControlDialog::ControlDialog;
    // Stays -1 when OnDestroy does not run or finds no list, so the test can tell that from a
    // wrong width.
    int widthAtDestroy = -1;
    void OnDestroy() override {
        // Read before the base class handles the destruction; the list control and its columns
        // must still be there at this moment.
        if (auto* l = Item<CListCtrl>(kList))
            widthAtDestroy = l->GetColumnWidth(1);
        ControlDialog::OnDestroy();
    }
};

TEST(ListViewClose, ColumnWidthsCanBeReadWhenTheDialogIsDestroyed) {
    WidthsOnDestroy dlg({Item("SysListView32", kList, LVS_REPORT | WS_BORDER, 5, 5, 210, 90)});
    dlg.Run([](ControlDialog* d) {
        auto* l = d->Item<CListCtrl>(kList);
        l->InsertColumn(0, "Tekerdoc\xEDm", LVCFMT_LEFT, 150);
        l->InsertColumn(1, "T\xE9ma", LVCFMT_LEFT, 120);
        // Differs from the 120 given at insertion, so the final check proves that the current
        // width was read.
        l->SetColumnWidth(1, 133);
    });
    // Checked after Run has returned, when the dialog has been destroyed.
    EXPECT_EQ(dlg.widthAtDestroy, 133);
}

} // namespace
