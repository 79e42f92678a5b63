// The scroll-bar control and the progress bar. A scroll bar only tells its parent what the user
// did (WM_HSCROLL / WM_VSCROLL); the parent moves the thumb, as it does for a window's own bars.
#include <QProgressBar>
#include <QScrollBar>
#include <algorithm>

#include "platform/gui/Controls.h"
#include "platform/gui/ControlsInternal.h"

namespace {

// ---- scroll bar

class ScrollWidget : public WndWidget<QScrollBar> {
public:
    using WndWidget<QScrollBar>::WndWidget;
    // The position and range as the program set them. They are the truth, and Qt's own values are
    // set from them by Sync.
    int minPos = 0, maxPos = 100, page = 0, pos = 0;
    // The place the user has dragged the thumb to, which may differ from pos until the parent
    // takes it over.
    int trackPos = 0;
    bool tracking = false;

    // Carries the fields over to Qt with signals blocked, so that a change by the program is not
    // told as one by the user. The range goes first because Qt limits the value to it.
    void Sync() {
        QSignalBlocker quiet(this);
        // The last position is the one where the final page just fits: 0 to 100 with a page of 10
        // ends at 91. Page 0 or 1 leaves the whole range.
        setRange(minPos, std::max(minPos, maxPos - std::max(page - 1, 0)));
        setPageStep(std::max(page, 1));
        setValue(pos);
        if (!tracking)
            setSliderPosition(pos);
    }
    // Sends the parent a scroll message with the code in the low word and the position in the high
    // one. The position is cut to 16 bits, so 70000 arrives as 4464; during a drag the parent can
    // read it whole from nTrackPos through SBM_GETSCROLLINFO.
    void Tell(UINT code, int at) {
        if (!impl || impl->quiet || impl->topLevel)
            return;
        CWnd* parent = impl->wnd->GetParent();
        if (!parent)
            return;
        bool vert = (impl->style & SBS_VERT) != 0;
        // The parent may destroy the bar while handling the message. If it is still there, Sync
        // shows whatever position the parent has left in pos.
        QPointer<QWidget> guard(this);
        parent->SendMessage(vert ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, (WORD)at),
                            reinterpret_cast<LPARAM>(impl->handle));
        if (guard)
            Sync();
    }
};

// Uses the same upper end as Sync, and the two must stay alike or pos and the shown thumb would
// part. A page larger than the range leaves only minPos.
int Clamp(const ScrollWidget* s, int p) {
    return std::clamp(p, s->minPos, std::max(s->minPos, s->maxPos - std::max(s->page - 1, 0)));
}

QWidget* CreateScroll(WndImpl* impl, QWidget* parent, Qt::FocusPolicy) {
    auto* s = new ScrollWidget((impl->style & SBS_VERT) ? Qt::Vertical : Qt::Horizontal, parent);
    s->setFocusPolicy(Qt::NoFocus);
    s->setSingleStep(1);
    s->Sync();
    // Qt raises actionTriggered after it has moved the slider position but before it takes it over
    // as the value. That gap lets the handler put the position back.
    QObject::connect(s, &QAbstractSlider::actionTriggered, s, [s](int action) {
        switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            s->Tell(SB_LINEUP, s->pos);
            break;
        case QAbstractSlider::SliderSingleStepAdd:
            s->Tell(SB_LINEDOWN, s->pos);
            break;
        case QAbstractSlider::SliderPageStepSub:
            s->Tell(SB_PAGEUP, s->pos);
            break;
        case QAbstractSlider::SliderPageStepAdd:
            s->Tell(SB_PAGEDOWN, s->pos);
            break;
        case QAbstractSlider::SliderToMinimum:
            s->Tell(SB_TOP, s->pos);
            break;
        case QAbstractSlider::SliderToMaximum:
            s->Tell(SB_BOTTOM, s->pos);
            break;
        case QAbstractSlider::SliderMove:
            // Set before the parent is told, so that SBM_GETSCROLLINFO already answers with the
            // dragged position inside its handler.
            s->tracking = true;
            s->trackPos = s->sliderPosition();
            s->Tell(SB_THUMBTRACK, s->trackPos);
            // The thumb follows the mouse while it is dragged.
            s->setSliderPosition(s->trackPos);
            return;
        default:
            return;
        }
        // A step moves nothing until the parent sets the position; the toolkit's own step is undone.
        s->setSliderPosition(s->pos);
    });
    QObject::connect(s, &QAbstractSlider::sliderReleased, s, [s] {
        // The dragged position is kept for the message, and tracking ends before the parent is
        // told, so that Sync settles the thumb on pos. SB_ENDSCROLL follows once the parent has
        // had its chance to move it.
        int at = s->trackPos;
        s->tracking = false;
        s->Tell(SB_THUMBPOSITION, at);
        s->Tell(SB_ENDSCROLL, s->pos);
    });
    return s;
}

// Each setter changes the fields, brings pos back into range and calls Sync, in that order. True
// means the message was handled.
bool ScrollProc(WndImpl* impl, UINT m, WPARAM w, LPARAM l, LRESULT* r) {
    auto* s = static_cast<ScrollWidget*>(impl->widget);
    switch (m) {
    case SBM_SETPOS:
        *r = s->pos;
        s->pos = Clamp(s, (int)(INT_PTR)w);
        s->Sync();
        return true;
    case SBM_GETPOS:
        *r = s->pos;
        return true;
    // The two messages do the same here, as Sync updates the bar either way. The answer is the
    // position before the change.
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW:
        *r = s->pos;
        s->minPos = (int)(INT_PTR)w;
        s->maxPos = (int)l;
        s->pos = Clamp(s, s->pos);
        s->Sync();
        return true;
    case SBM_GETRANGE:
        // Either pointer may be null when the caller wants only one end.
        if (w)
            *reinterpret_cast<int*>(w) = s->minPos;
        if (l)
            *reinterpret_cast<int*>(l) = s->maxPos;
        return true;
    case SBM_SETSCROLLINFO: {
        auto* si = reinterpret_cast<SCROLLINFO*>(l);
        if (!si)
            return true;
        // Range, page and position are taken in this order because each is limited by the ones
        // before it.
        if (si->fMask & SIF_RANGE) {
            s->minPos = si->nMin;
            s->maxPos = si->nMax;
        }
        // A page cannot exceed the number of positions, which is 101 for 0 to 100.
        if (si->fMask & SIF_PAGE)
            s->page = (int)std::min<UINT>(si->nPage, (UINT)std::max(0, s->maxPos - s->minPos + 1));
        if (si->fMask & SIF_POS)
            s->pos = si->nPos;
        // Needed even when no position was given: with 0 to 100 and pos 95, a new page of 20 pulls
        // pos down to 81.
        s->pos = Clamp(s, s->pos);
        s->Sync();
        *r = s->pos;
        return true;
    }
    case SBM_GETSCROLLINFO: {
        auto* si = reinterpret_cast<SCROLLINFO*>(l);
        if (!si) {
            *r = FALSE;
            return true;
        }
        if (si->fMask & SIF_RANGE) {
            si->nMin = s->minPos;
            si->nMax = s->maxPos;
        }
        if (si->fMask & SIF_PAGE)
            si->nPage = (UINT)s->page;
        if (si->fMask & SIF_POS)
            si->nPos = s->pos;
        // Outside a drag there is no tracked position, so the current one stands in.
        if (si->fMask & SIF_TRACKPOS)
            si->nTrackPos = s->tracking ? s->trackPos : s->pos;
        *r = TRUE;
        return true;
    }
    default:
        return false;
    }
}

// ---- progress bar

class ProgressWidget : public WndWidget<QProgressBar> {
public:
    using WndWidget<QProgressBar>::WndWidget;
    // lower may be greater than upper; Sync and the clamping put the two in order before they use
    // them.
    int lower = 0, upper = 100, pos = 0, step = 10;
    void Sync() {
        setRange(std::min(lower, upper), std::max(lower, upper));
        setValue(std::clamp(pos, minimum(), maximum()));
    }
};

QWidget* CreateProgress(WndImpl* impl, QWidget* parent, Qt::FocusPolicy) {
    auto* p = new ProgressWidget(parent);
    p->setFocusPolicy(Qt::NoFocus);
    p->setTextVisible(false);
    p->setOrientation((impl->style & PBS_VERTICAL) ? Qt::Vertical : Qt::Horizontal);
    p->Sync();
    return p;
}

bool ProgressProc(WndImpl* impl, UINT m, WPARAM w, LPARAM l, LRESULT* r) {
    auto* p = static_cast<ProgressWidget*>(impl->widget);
    // Takes a long long so that a position plus a step can be summed without overflowing an int
    // before it is limited.
    auto clamp = [p](long long v) {
        return (int)std::clamp<long long>(v, std::min(p->lower, p->upper), std::max(p->lower, p->upper));
    };
    switch (m) {
    case PBM_SETRANGE:
    // The answer packs the old range into two 16-bit halves, so larger limits are cut in it.
    case PBM_SETRANGE32:
        *r = MAKELONG((WORD)p->lower, (WORD)p->upper);
        // PBM_SETRANGE carries both ends in l as unsigned words, while PBM_SETRANGE32 has a full
        // int in each parameter.
        if (m == PBM_SETRANGE) {
            p->lower = (int)LOWORD(l);
            p->upper = (int)HIWORD(l);
        } else {
            p->lower = (int)(INT_PTR)w;
            p->upper = (int)l;
        }
        // The old position may lie outside the new range.
        p->pos = clamp(p->pos);
        p->Sync();
        return true;
    case PBM_GETRANGE:
        *r = w ? p->lower : p->upper;
        return true;
    case PBM_SETPOS:
        *r = p->pos;
        p->pos = clamp((int)(INT_PTR)w);
        p->Sync();
        return true;
    case PBM_DELTAPOS:
        *r = p->pos;
        p->pos = clamp((long long)p->pos + (int)(INT_PTR)w);
        p->Sync();
        return true;
    case PBM_SETSTEP:
        *r = p->step;
        p->step = (int)(INT_PTR)w;
        return true;
    // The range is a ring of hi - lo + 1 positions. With 0 to 100, stepping 10 from 95 gives 105,
    // which wraps to 4; stepping -10 from 3 gives -7, which wraps to 94. The answer is the
    // position before the step.
    case PBM_STEPIT: {
        *r = p->pos;
        long long next = (long long)p->pos + p->step;
        int lo = std::min(p->lower, p->upper), hi = std::max(p->lower, p->upper);
        // Past the end the bar starts over from the other end.
        if (next > hi)
            next = lo + (next - hi - 1) % ((long long)hi - lo + 1);
        else if (next < lo)
            next = hi - (lo - next - 1) % ((long long)hi - lo + 1);
        p->pos = (int)next;
        p->Sync();
        return true;
    }
    case PBM_GETPOS:
        *r = p->pos;
        return true;
    default:
        return false;
    }
}

} // namespace

const ControlFamily& ScrollBarFamily() {
    static const ControlFamily f{CreateScroll, nullptr, nullptr, nullptr, ScrollProc, nullptr};
    return f;
}

const ControlFamily& ProgressFamily() {
    static const ControlFamily f{CreateProgress, nullptr, nullptr, nullptr, ProgressProc, nullptr};
    return f;
}

BOOL CScrollBar::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create("ScrollBar", nullptr, style, rect, parent, id);
}
int CScrollBar::GetScrollPos() const {
    return (int)const_cast<CScrollBar*>(this)->SendMessage(SBM_GETPOS);
}
// Returns the position before the change. The bar is updated whatever redraw says.
int CScrollBar::SetScrollPos(int pos, BOOL redraw) {
    return (int)SendMessage(SBM_SETPOS, (WPARAM)(INT_PTR)pos, redraw);
}
void CScrollBar::GetScrollRange(LPINT minPos, LPINT maxPos) const {
    const_cast<CScrollBar*>(this)->SendMessage(SBM_GETRANGE, reinterpret_cast<WPARAM>(minPos),
                                               reinterpret_cast<LPARAM>(maxPos));
}
void CScrollBar::SetScrollRange(int minPos, int maxPos, BOOL redraw) {
    SendMessage(redraw ? SBM_SETRANGEREDRAW : SBM_SETRANGE, (WPARAM)(INT_PTR)minPos, maxPos);
}
BOOL CScrollBar::SetScrollInfo(LPSCROLLINFO info, BOOL redraw) {
    SendMessage(SBM_SETSCROLLINFO, redraw, reinterpret_cast<LPARAM>(info));
    return TRUE;
}
// Overwrites the caller's fMask with mask, and only the fields named there are filled in.
BOOL CScrollBar::GetScrollInfo(LPSCROLLINFO info, UINT mask) {
    if (!info)
        return FALSE;
    info->fMask = mask;
    return (BOOL)SendMessage(SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info));
}

BOOL CProgressCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create("msctls_progress32", nullptr, style, rect, parent, id);
}
void CProgressCtrl::SetRange(short lower, short upper) {
    SendMessage(PBM_SETRANGE, 0, MAKELPARAM(lower, upper));
}
void CProgressCtrl::SetRange32(int lower, int upper) {
    SendMessage(PBM_SETRANGE32, (WPARAM)(INT_PTR)lower, upper);
}
// One message answers one end, so two are sent: TRUE asks for the lower, FALSE for the upper.
void CProgressCtrl::GetRange(int& lower, int& upper) const {
    lower = (int)const_cast<CProgressCtrl*>(this)->SendMessage(PBM_GETRANGE, TRUE);
    upper = (int)const_cast<CProgressCtrl*>(this)->SendMessage(PBM_GETRANGE, FALSE);
}
int CProgressCtrl::SetPos(int pos) {
    return (int)SendMessage(PBM_SETPOS, (WPARAM)(INT_PTR)pos);
}
int CProgressCtrl::GetPos() const {
    return (int)const_cast<CProgressCtrl*>(this)->SendMessage(PBM_GETPOS);
}
// Returns the position before the move; the new one stops at the ends of the range, unlike StepIt,
// which wraps.
int CProgressCtrl::OffsetPos(int delta) {
    return (int)SendMessage(PBM_DELTAPOS, (WPARAM)(INT_PTR)delta);
}
int CProgressCtrl::SetStep(int step) {
    return (int)SendMessage(PBM_SETSTEP, (WPARAM)(INT_PTR)step);
}
int CProgressCtrl::StepIt() {
    return (int)SendMessage(PBM_STEPIT);
}
