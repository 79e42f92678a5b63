// The scroll-bar control tells its parent what the user did and moves only when the parent
// sets the position; the progress bar keeps its range, position and step.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QStyleOptionSlider>

#include "platform/gui/QtBridge.h"
#include "tests/gui/ControlDialog.h"

using namespace controltest;

namespace {

enum : int { kBar = 300, kProgress = 301 };

ControlDialog MakeDialog() {
    return ControlDialog({Item("ScrollBar", kBar, SBS_HORZ, 5, 5, 150, 10),
                          Item("msctls_progress32", kProgress, PBS_SMOOTH | WS_BORDER, 5, 25, 150, 10)},
                         160, 45);
}

// Where the toolkit draws a part of the bar, in its client coordinates.
CRect Part(CWnd* bar, QStyle::SubControl part) {
    auto* s = static_cast<QScrollBar*>(WndImpl::Of(bar)->widget);
    QStyleOptionSlider opt;
    opt.initFrom(s);
    opt.orientation = s->orientation();
    opt.minimum = s->minimum();
    opt.maximum = s->maximum();
    opt.sliderPosition = s->sliderPosition();
    opt.sliderValue = s->value();
    opt.singleStep = s->singleStep();
    opt.pageStep = s->pageStep();
    opt.subControls = QStyle::SC_All;
    QRect r = s->style()->subControlRect(QStyle::CC_ScrollBar, &opt, part, s);
    return CRect(r.left(), r.top(), r.right() + 1, r.bottom() + 1);
}

TEST(ScrollBarControl, StepsAreToldAndTheParentMovesTheThumb) {
    ControlDialog dlg = MakeDialog();
    bool follow = false;
    dlg.onScroll = [&dlg, &follow](UINT code, int) {
        auto* bar = dlg.Item<CScrollBar>(kBar);
        if (follow && code == SB_LINEDOWN)
            bar->SetScrollPos(bar->GetScrollPos() + 1);
    };
    dlg.Run([&follow](ControlDialog* d) {
        auto* bar = d->Item<CScrollBar>(kBar);
        SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 100, 10, 30, 0};
        bar->SetScrollInfo(&si);
        EXPECT_EQ(bar->GetScrollPos(), 30);
        // The last position leaves room for the page.
        EXPECT_EQ(bar->SetScrollPos(500), 30);
        EXPECT_EQ(bar->GetScrollPos(), 91);
        bar->SetScrollPos(30);

        // A step that the parent ignores leaves the thumb where it was.
        CRect right = Part(bar, QStyle::SC_ScrollBarAddLine);
        TestClick(bar, right.CenterPoint());
        EXPECT_EQ(d->Codes(WM_HSCROLL, kBar).front(), (UINT)SB_LINEDOWN);
        EXPECT_EQ(bar->GetScrollPos(), 30);
        follow = true;
        TestClick(bar, right.CenterPoint());
        EXPECT_EQ(bar->GetScrollPos(), 31);

        // Dragging the thumb tells where it is, then where it ended.
        d->heard.clear();
        follow = false;
        CRect thumb = Part(bar, QStyle::SC_ScrollBarSlider);
        CPoint from = thumb.CenterPoint();
        TestMouseDown(bar, from);
        TestMouseMove(bar, CPoint(from.x + 20, from.y), true);
        SCROLLINFO track{};
        track.cbSize = sizeof track;
        bar->GetScrollInfo(&track, SIF_TRACKPOS);
        TestMouseUp(bar, CPoint(from.x + 20, from.y));
        std::vector<UINT> codes = d->Codes(WM_HSCROLL, kBar);
        ASSERT_GE(codes.size(), 3u);
        EXPECT_EQ(codes.front(), (UINT)SB_THUMBTRACK);
        EXPECT_EQ(codes[codes.size() - 2], (UINT)SB_THUMBPOSITION);
        EXPECT_EQ(codes.back(), (UINT)SB_ENDSCROLL);
        EXPECT_GT(track.nTrackPos, 31);
        EXPECT_EQ(d->heard[d->heard.size() - 2].value, track.nTrackPos);
        EXPECT_EQ(bar->GetScrollPos(), 31);
    });
}

TEST(ProgressControl, KeepsRangePositionAndStep) {
    ControlDialog dlg = MakeDialog();
    dlg.Run([](ControlDialog* d) {
        auto* p = d->Item<CProgressCtrl>(kProgress);
        int lo = -1, hi = -1;
        p->GetRange(lo, hi);
        EXPECT_EQ(lo, 0);
        EXPECT_EQ(hi, 100);
        p->SetRange32(0, 200000);
        EXPECT_EQ(p->SetPos(50000), 0);
        EXPECT_EQ(p->OffsetPos(25000), 50000);
        EXPECT_EQ(p->GetPos(), 75000);
        EXPECT_EQ(p->SetPos(300000), 75000);
        EXPECT_EQ(p->GetPos(), 200000);
        EXPECT_EQ(p->SetStep(60000), 10);
        p->SetPos(100000);
        EXPECT_EQ(p->StepIt(), 100000);
        EXPECT_EQ(p->GetPos(), 160000);
        // Past the end it starts over.
        p->StepIt();
        EXPECT_LT(p->GetPos(), 160000);
        EXPECT_GE(p->GetPos(), 0);
        p->SetPos(120000);
        EXPECT_TRUE(TestGrab(d, ShotPath("scroll_and_progress.png").c_str()));
    });
}

} // namespace
