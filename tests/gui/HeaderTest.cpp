// The header control through the layer: its items, and the drags and clicks that it tells the
// parent as WM_NOTIFY (refused drags, tracking, a width the parent sets, item clicks).
#include <gtest/gtest.h>

#include "tests/gui/ControlDialog.h"

using namespace controltest;

namespace {

enum : int { kHeader = 1010 };

// One notification as the parent saw it. The defaulted comparison lets a test check a whole
// sequence, order included, against a literal vector.
struct Told {
    UINT code;
    int item;
    int width; // the tracked width, or -1 when the notification carries none
    bool operator==(const Told&) const = default;
};

class HeaderTest : public ::testing::Test {
protected:
    ControlDialog dlg{{Item("SysHeader32", kHeader, HDS_BUTTONS | HDS_HOTTRACK | HDS_HIDDEN, 0, 0, 200, 12)}};
    std::vector<Told> told;
    CBitmap mark;

    void SetUp() override {
        const COLORREF table[2] = {RGB(255, 255, 255), RGB(200, 0, 0)};
        // Each pixel has index 1, so the whole mark shows the second table colour.
        std::vector<BYTE> pixels(15 * 12, 1);
        ASSERT_TRUE(mark.CreateIndexed(15, 12, pixels.data(), 15, table, 2));
        // A nonzero answer to HDN_BEGINTRACK refuses the drag; other notifications get 0. A test
        // that puts in its own handler loses both this refusal and the recording, unless it does
        // them itself.
        dlg.onNotify = [this](NMHDR* n) -> LRESULT {
            auto* h = reinterpret_cast<NMHEADER*>(n);
            told.push_back({n->code, h->iItem, h->pitem ? h->pitem->cxy : -1});
            // Column 0 keeps its width.
            return n->code == HDN_BEGINTRACK && h->iItem == 0;
        };
    }
    static CHeaderCtrl* Header(ControlDialog* d) { return d->Item<CHeaderCtrl>(kHeader); }
    // Four centred items; the sort mark on "Téma".
    void Fill(CHeaderCtrl* h) {
        // Item 0 has no text, so its mask and format leave the text flags out. The items then
        // start at x = 0, 30, 140 and 230, positions the tests below build on.
        const char* texts[] = {"", "E-mailc\xEDm", "T\xE9ma", "D\xE1tum"};
        const int widths[] = {30, 110, 90, 70};
        for (int i = 0; i < 4; ++i) {
            HDITEM it{};
            it.mask = HDI_WIDTH | HDI_FORMAT | (i ? HDI_TEXT : 0);
            it.cxy = widths[i];
            it.fmt = HDF_CENTER | (i ? HDF_STRING : 0);
            it.pszText = const_cast<LPSTR>(texts[i]);
            ASSERT_EQ(h->InsertItem(i, &it), i);
        }
        // The mask leaves out width and text, so both stay as inserted. The format is replaced as
        // a whole, which is why the centre and string flags are given again beside the bitmap.
        HDITEM it{};
        it.mask = HDI_FORMAT | HDI_BITMAP;
        it.fmt = HDF_CENTER | HDF_STRING | HDF_BITMAP;
        it.hbm = &mark;
        ASSERT_TRUE(h->SetItem(2, &it));
    }
    // Returns -1 when the item cannot be read, a value that no real width matches.
    static int Width(CHeaderCtrl* h, int i) {
        HDITEM it{};
        it.mask = HDI_WIDTH;
        return h->GetItem(i, &it) ? it.cxy : -1;
    }
    // The divider that resizes item i is at that item's right edge: x = 30 for item 0, 140 for
    // item 1.
    static CPoint Divider(CHeaderCtrl* h, int i) {
        CRect r;
        h->GetItemRect(i, &r);
        return CPoint(r.right, r.Height() / 2);
    }
};

TEST_F(HeaderTest, ItemsKeepTheirTextWidthFormatAndBitmap) {
    dlg.Run([this](ControlDialog* d) {
        CHeaderCtrl* h = Header(d);
        Fill(h);
        EXPECT_EQ(h->GetItemCount(), 4);
        char buf[32] = {};
        HDITEM it{};
        // The text is copied into the caller's buffer, so pszText and cchTextMax must be set
        // before the call; the other fields are filled in.
        it.mask = HDI_TEXT | HDI_WIDTH | HDI_FORMAT | HDI_BITMAP;
        it.pszText = buf;
        it.cchTextMax = sizeof buf;
        ASSERT_TRUE(h->GetItem(2, &it));
        EXPECT_STREQ(buf, "T\xE9ma");
        EXPECT_EQ(it.cxy, 90);
        EXPECT_EQ(it.fmt, HDF_CENTER | HDF_STRING | HDF_BITMAP);
        EXPECT_EQ(it.hbm, &mark);
        // A short buffer gets the start of the text, ended.
        char small[4] = {'x', 'x', 'x', 'x'};
        it.mask = HDI_TEXT;
        it.pszText = small;
        // The size counts the terminator: four bytes hold "E-m" and the zero.
        it.cchTextMax = 4;
        ASSERT_TRUE(h->GetItem(1, &it));
        EXPECT_STREQ(small, "E-m");
        CRect r;
        ASSERT_TRUE(h->GetItemRect(1, &r));
        // Item 1 begins where item 0 ends, at 30, and ends at 30 + 110 = 140.
        EXPECT_EQ(r.left, 30);
        EXPECT_EQ(r.right, 140);
        EXPECT_FALSE(h->GetItem(4, &it));
        EXPECT_FALSE(h->DeleteItem(-1));
        // The mark leaves an item when its format drops the bitmap.
        it.mask = HDI_FORMAT;
        it.fmt = HDF_CENTER | HDF_STRING;
        ASSERT_TRUE(h->SetItem(2, &it));
        it.mask = HDI_FORMAT;
        h->GetItem(2, &it);
        EXPECT_EQ(it.fmt & HDF_BITMAP, 0);
    });
}

TEST_F(HeaderTest, RefusedDragChangesNothingAndClicksNothing) {
    dlg.Run([this](ControlDialog* d) {
        CHeaderCtrl* h = Header(d);
        Fill(h);
        CPoint p = Divider(h, 0);
        TestMouseDown(h, p);
        TestMouseMove(h, CPoint(p.x + 25, p.y), true);
        TestMouseUp(h, CPoint(p.x + 25, p.y));
        // The one notification carries the unchanged width of 30. After the refusal the move tells
        // no HDN_TRACK, and the release neither HDN_ENDTRACK nor a click.
        EXPECT_EQ(told, (std::vector<Told>{{HDN_BEGINTRACK, 0, 30}}));
        EXPECT_EQ(Width(h, 0), 30);
    });
}

TEST_F(HeaderTest, DraggedDividerIsTrackedThenEnded) {
    dlg.Run([this](ControlDialog* d) {
        CHeaderCtrl* h = Header(d);
        Fill(h);
        CPoint p = Divider(h, 1);
        TestMouseDown(h, p);
        TestMouseMove(h, CPoint(p.x + 10, p.y), true);
        TestMouseMove(h, CPoint(p.x + 20, p.y), true);
        TestMouseUp(h, CPoint(p.x + 20, p.y));
        // Each width is the starting 110 plus the distance from the press: 120 after 10 pixels,
        // 130 after 20. The release repeats the last width.
        EXPECT_EQ(
            told,
            (std::vector<Told>{
                {HDN_BEGINTRACK, 1, 110}, {HDN_TRACK, 1, 120}, {HDN_TRACK, 1, 130}, {HDN_ENDTRACK, 1, 130}}));
        EXPECT_EQ(Width(h, 1), 130);
        // Only the dragged item changes; its right neighbour moves along but keeps its 90.
        EXPECT_EQ(Width(h, 2), 90);
    });
}

TEST_F(HeaderTest, WidthTheParentSetsWhileToldWinsOverTheDrag) {
    // Takes the place of the SetUp handler before the dialog runs. It changes the width from
    // inside the notification, so the header must accept a SetItem while it is still telling the
    // parent, and must not write the dragged width over it afterwards.
    dlg.onNotify = [this](NMHDR* n) -> LRESULT {
        auto* nm = reinterpret_cast<NMHEADER*>(n);
        told.push_back({n->code, nm->iItem, nm->pitem ? nm->pitem->cxy : -1});
        if (n->code == HDN_TRACK || n->code == HDN_ENDTRACK) {
            // At least 20 wide, the rest taken from the widest column on the right.
            HDITEM it{};
            it.mask = HDI_WIDTH;
            it.cxy = std::max(20, nm->pitem->cxy);
            Header(&dlg)->SetItem(nm->iItem, &it);
        }
        return 0;
    };
    dlg.Run([this](ControlDialog* d) {
        CHeaderCtrl* h = Header(d);
        Fill(h);
        CPoint p = Divider(h, 3);
        TestMouseDown(h, p);
        // 65 pixels to the left would leave 70 - 65 = 5, which the handler raises to 20.
        TestMouseMove(h, CPoint(p.x - 65, p.y), true);
        EXPECT_EQ(Width(h, 3), 20);
        TestMouseUp(h, CPoint(p.x - 60, p.y));
        // The release at 60 pixels tells 70 - 60 = 10: the drag is measured from the width at the
        // press, not from the 20 set meanwhile. The handler then raises it to 20 again.
        EXPECT_EQ(told.back(), (Told{HDN_ENDTRACK, 3, 10}));
        EXPECT_EQ(Width(h, 3), 20);
    });
}

TEST_F(HeaderTest, ClickOnAnItemIsToldOnRelease) {
    dlg.Run([this](ControlDialog* d) {
        CHeaderCtrl* h = Header(d);
        Fill(h);
        CRect r;
        h->GetItemRect(2, &r);
        TestMouseDown(h, r.CenterPoint());
        EXPECT_TRUE(told.empty());
        TestMouseUp(h, r.CenterPoint());
        // A click carries no item data, so the recorded width is -1.
        EXPECT_EQ(told, (std::vector<Told>{{HDN_ITEMCLICK, 2, -1}}));
        // Pressed on one item and released on another is no click.
        told.clear();
        CRect r3;
        h->GetItemRect(3, &r3);
        TestMouseDown(h, r.CenterPoint());
        TestMouseUp(h, r3.CenterPoint());
        EXPECT_TRUE(told.empty());
        EXPECT_TRUE(TestGrab(h, ShotPath("header.png").c_str()));
    });
}

} // namespace
