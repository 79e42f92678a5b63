// The date-time picker (a short date with a calendar that drops down) and the up-down control
// (two arrows stepping a 32-bit position, optionally writing it into a buddy window).
#include <QCalendarWidget>
#include <QDateEdit>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleOption>
#include <QTimer>
#include <algorithm>

#include "platform/gui/Controls.h"
#include "platform/gui/ControlsInternal.h"

namespace {

// ---- date-time picker

class DateWidget : public WndWidget<QDateEdit> {
public:
    using WndWidget<QDateEdit>::WndWidget;
    // The time of day the program set; the control shows and changes only the date.
    int hour = 0, minute = 0, second = 0;
};

// With DTS_RIGHTALIGN the calendar opens under the field's right end.
class RightAlign : public QObject {
public:
    RightAlign(QDateEdit* edit) : QObject(edit), m_edit(edit) {}
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show && o->isWidgetType()) {
            // Placed again once the toolkit has placed and sized it.
            QPointer<QWidget> popup = static_cast<QWidget*>(o);
            // The delayed call can run after the field or the popup has gone, so both are held by
            // guarded pointers and tested in place().
            QPointer<QDateEdit> edit = m_edit;
            auto place = [popup, edit] {
                if (!popup || !edit)
                    return;
                // A field whose right end is at x 500 and a popup 200 wide give a left edge of
                // 300, directly below the field.
                QPoint bottomRight = edit->mapToGlobal(QPoint(edit->width(), edit->height()));
                popup->move(bottomRight.x() - popup->frameGeometry().width(), bottomRight.y());
            };
            place();
            QTimer::singleShot(0, popup, place);
        }
        return false;
    }

private:
    QDateEdit* m_edit;
};

QWidget* CreateDate(WndImpl* impl, QWidget* parent, Qt::FocusPolicy focus) {
    auto* d = new DateWidget(parent);
    d->setFocusPolicy(focus);
    // DTS_UPDOWN asks for stepping arrows in place of the drop-down calendar.
    d->setCalendarPopup(!(impl->style & DTS_UPDOWN));
    d->setDisplayFormat((impl->style & DTS_LONGDATEFORMAT) ? QStringLiteral("yyyy. MMMM d.")
                                                           : QStringLiteral("yyyy.MM.dd."));
    // Set before dateChanged is connected, so the starting date is not reported to the parent.
    d->setDate(QDate::currentDate());
    // calendarWidget() is null when the calendar popup is off. Its window() is the popup frame,
    // which is what gets shown and moved.
    if ((impl->style & DTS_RIGHTALIGN) && d->calendarWidget())
        d->calendarWidget()->window()->installEventFilter(new RightAlign(d));
    QObject::connect(d, &QDateEdit::dateChanged, d, [d](const QDate& date) {
        if (!d->impl)
            return;
        NMDATETIMECHANGE nm{};
        nm.dwFlags = GDT_VALID;
        nm.st.wYear = (WORD)date.year();
        nm.st.wMonth = (WORD)date.month();
        nm.st.wDay = (WORD)date.day();
        // Qt numbers Monday 1 to Sunday 7, SYSTEMTIME Sunday 0 to Saturday 6; the modulo turns 7
        // into 0 and keeps the rest.
        nm.st.wDayOfWeek = (WORD)(date.dayOfWeek() % 7);
        nm.st.wHour = (WORD)d->hour;
        nm.st.wMinute = (WORD)d->minute;
        nm.st.wSecond = (WORD)d->second;
        NotifyParentNm(d->impl, DTN_DATETIMECHANGE, &nm.nmhdr);
    });
    return d;
}

// Answers the DTM_ messages. The date lives in the Qt widget, the time of day in DateWidget's own
// fields, and the two are joined again on reading.
bool DateProc(WndImpl* impl, UINT m, WPARAM w, LPARAM l, LRESULT* r) {
    auto* d = static_cast<DateWidget*>(impl->widget);
    switch (m) {
    case DTM_GETSYSTEMTIME: {
        auto* st = reinterpret_cast<SYSTEMTIME*>(l);
        if (!st) {
            *r = GDT_ERROR;
            return true;
        }
        QDate date = d->date();
        *st = SYSTEMTIME{};
        st->wYear = (WORD)date.year();
        st->wMonth = (WORD)date.month();
        st->wDay = (WORD)date.day();
        st->wDayOfWeek = (WORD)(date.dayOfWeek() % 7);
        st->wHour = (WORD)d->hour;
        st->wMinute = (WORD)d->minute;
        st->wSecond = (WORD)d->second;
        *r = GDT_VALID;
        return true;
    }
    case DTM_SETSYSTEMTIME: {
        auto* st = reinterpret_cast<const SYSTEMTIME*>(l);
        // A null pointer yields an invalid date, so the test below stops before it reads the time
        // through st. GDT_NONE is refused as well, and a refused call changes neither date nor
        // time.
        QDate date = st ? QDate(st->wYear, st->wMonth, st->wDay) : QDate();
        if (w != GDT_VALID || !date.isValid() || st->wHour > 23 || st->wMinute > 59 || st->wSecond > 59) {
            *r = FALSE;
            return true;
        }
        // Keeps a date set by the program from being reported back as DTN_DATETIMECHANGE.
        QSignalBlocker quiet(d);
        d->setDate(date);
        d->hour = st->wHour;
        d->minute = st->wMinute;
        d->second = st->wSecond;
        *r = TRUE;
        return true;
    }
    default:
        return false;
    }
}

// ---- up-down

class UpDownWidget : public WndWidget<QWidget> {
public:
    using WndWidget<QWidget>::WndWidget;
    // A range never set runs from 100 down to 0, so the up arrow lowers the number.
    int lower = 100, upper = 0, pos = 0;
    // Kept as a handle and looked up through FromHandle at each use, instead of holding a window
    // pointer.
    HWND buddy = nullptr;
    // True once a buddy was set or searched for, even if none was found, so the automatic search
    // runs at most once.
    bool buddyResolved = false;
    int pressed = 0; // +1 up arrow, -1 down arrow
    // Set by a step that went through; mouse release reads it to decide whether SB_ENDSCROLL is
    // due.
    bool stepped = false;

    bool Horizontal() const { return impl && (impl->style & UDS_HORZ); }
    // Works for a reversed range too: lower 100 and upper 0 limit p to 0..100. std::clamp needs
    // its bounds in order.
    int Clamp(int p) const { return std::clamp(p, std::min(lower, upper), std::max(lower, upper)); }

    // Set when a buddy is taken, cleared when Align has placed the pair.
    bool alignPending = false;

    // Searches on first use if ApplyUpDown has not done so. The flag is set before SetBuddy
    // because that ends in WriteBuddy, which calls Buddy again.
    CWnd* Buddy() {
        if (!buddyResolved && impl && (impl->style & UDS_AUTOBUDDY)) {
            buddyResolved = true;
            if (CWnd* prev = impl->wnd->GetWindow(GW_HWNDPREV))
                SetBuddy(prev->m_hWnd);
        }
        return CWnd::FromHandle(buddy);
    }
    // Takes the buddy; the arrows move to its end now, or once both are placed.
    void SetBuddy(HWND h, bool alignNow = true);
    void Align();

    // The number the buddy shows, when it shows one.
    bool ReadBuddy(int* out) {
        // Succeeds when the whole text is one decimal number, spaces around it allowed: " 7 "
        // gives 7, while "", "abc" and "12 px" fail and leave *out alone. Numbers beyond 32 bits
        // are cut to the nearest limit.
        CWnd* b = Buddy();
        if (!b || !(impl->style & UDS_SETBUDDYINT))
            return false;
        CString t;
        b->GetWindowText(t);
        const char* s = t.c_str();
        while (*s == ' ')
            ++s;
        char* end = nullptr;
        long long v = strtoll(s, &end, 10);
        if (end == s)
            return false;
        while (*end == ' ')
            ++end;
        if (*end)
            return false;
        *out = (int)std::clamp<long long>(v, INT32_MIN, INT32_MAX);
        return true;
    }
    void WriteBuddy() {
        CWnd* b = Buddy();
        if (!b || !(impl->style & UDS_SETBUDDYINT))
            return;
        // Plain digits: the buddy is usually a digits-only edit.
        CString t;
        t.Format("%d", pos);
        b->SetWindowText(t);
    }

    // One step of an arrow: asks the parent, moves, writes the buddy and tells the parent.
    void Step(int arrow) {
        if (!impl)
            return;
        int from = pos;
        int read;
        // A number typed into the buddy is the starting point, not the last stored position.
        if (ReadBuddy(&read))
            from = Clamp(read);
        // The up arrow moves towards upper. With the default range of 100 down to 0 it therefore
        // gives -1.
        int delta = upper >= lower ? arrow : -arrow;
        NMUPDOWN nm{};
        nm.iPos = from;
        nm.iDelta = delta;
        QPointer<QWidget> guard(this);
        // A nonzero answer from the parent forbids the step. Its handler may also destroy this
        // widget, so the guard is tested before any member is used again.
        if (NotifyParentNm(impl, UDN_DELTAPOS, &nm.hdr) || !guard || !impl)
            return;
        // iDelta is read back after the notification, so the parent can change the step size. The
        // sum is 64-bit because two ints could overflow.
        long long next = (long long)from + nm.iDelta;
        int lo = std::min(lower, upper), hi = std::max(lower, upper);
        if (next < lo || next > hi) {
            if (!(impl->style & UDS_WRAP)) {
                next = std::clamp<long long>(next, lo, hi);
            } else {
                // Wrapping lands on the opposite end whatever the overshoot: in 0..10, 8 plus 5
                // gives 0. Without UDS_WRAP it would stop at 10.
                next = next > hi ? lo : hi;
            }
        }
        // Both tests are needed. With pos 5 and 4 typed in the buddy, the up arrow gives 5 again,
        // yet the buddy must still be rewritten.
        if ((int)next == pos && from == pos)
            return;
        pos = (int)next;
        update();
        // The buddy is written before the parent is told, so a scroll handler that reads it finds
        // the new number.
        WriteBuddy();
        stepped = true;
        SendScroll(SB_THUMBPOSITION);
    }
    // Reports to the parent as a scroll bar would, with the control's handle in lParam. The
    // position is cut to 16 bits here; UDM_GETPOS32 gives the full value.
    void SendScroll(UINT code) {
        if (!impl || impl->quiet || impl->topLevel)
            return;
        CWnd* parent = impl->wnd->GetParent();
        if (parent)
            parent->SendMessage(Horizontal() ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(code, (WORD)pos),
                                reinterpret_cast<LPARAM>(impl->handle));
    }
    // Splits the area exactly as paintEvent does: a width of 15 gives 7 pixels to the left arrow
    // and 8 to the right. Right and up are +1.
    int ArrowAt(QPoint p) const {
        if (Horizontal())
            return p.x() >= width() / 2 ? 1 : -1;
        return p.y() < height() / 2 ? 1 : -1;
    }
    // SetBuddy installs this on the buddy's widget. Returning true keeps the key from the buddy,
    // so it does not act on it as well.
    bool eventFilter(QObject*, QEvent* e) override {
        // Arrow keys in the buddy step too (UDS_ARROWKEYS).
        if (e->type() != QEvent::KeyPress || !impl || !(impl->style & UDS_ARROWKEYS))
            return false;
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Up || k->key() == Qt::Key_Down) {
            Step(k->key() == Qt::Key_Up ? 1 : -1);
            return true;
        }
        return false;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        bool horz = Horizontal();
        QRect first = horz ? QRect(0, 0, width() / 2, height()) : QRect(0, 0, width(), height() / 2);
        QRect second = horz ? QRect(width() / 2, 0, width() - width() / 2, height())
                            : QRect(0, height() / 2, width(), height() - height() / 2);
        // Draws one half: a button bevel, sunk while its arrow is held, then the arrow itself on a
        // slightly smaller rectangle.
        auto arrow = [&](const QRect& r, bool sunken, QStyle::PrimitiveElement pe) {
            QStyleOptionButton b;
            b.initFrom(this);
            b.rect = r;
            b.state |= sunken ? QStyle::State_Sunken : QStyle::State_Raised;
            style()->drawControl(QStyle::CE_PushButtonBevel, &b, &p, this);
            QStyleOption a;
            a.initFrom(this);
            a.rect = r.adjusted(3, 2, -3, -2);
            style()->drawPrimitive(pe, &a, &p, this);
        };
        if (horz) {
            // The first half is the down arrow when horizontal but the up arrow when vertical, so
            // the pressed values swap.
            arrow(first, pressed == -1, QStyle::PE_IndicatorArrowLeft);
            arrow(second, pressed == 1, QStyle::PE_IndicatorArrowRight);
        } else {
            arrow(first, pressed == 1, QStyle::PE_IndicatorArrowUp);
            arrow(second, pressed == -1, QStyle::PE_IndicatorArrowDown);
        }
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton)
            return;
        // Set before Step so that the arrow is already marked as held while the parent handles the
        // notifications.
        pressed = ArrowAt(e->position().toPoint());
        update();
        QPointer<QWidget> guard(this);
        Step(pressed);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton)
            return;
        pressed = 0;
        update();
        // SB_ENDSCROLL follows just when a step went through; a press that was forbidden or
        // stopped at the end of the range sends none.
        if (stepped) {
            stepped = false;
            SendScroll(SB_ENDSCROLL);
        }
    }
};

void UpDownWidget::SetBuddy(HWND h, bool alignNow) {
    // The old buddy must stop passing its arrow keys here before the handle is replaced.
    if (CWnd* old = CWnd::FromHandle(buddy))
        if (WndImpl* oi = WndImpl::Of(old); oi && oi->widget)
            oi->widget->removeEventFilter(this);
    buddy = h;
    buddyResolved = true;
    CWnd* b = CWnd::FromHandle(h);
    WndImpl* bi = WndImpl::Of(b);
    // A null handle ends here: the buddy is cleared, and buddyResolved keeps the automatic search
    // from finding another.
    if (!b || !bi || !bi->widget || !impl)
        return;
    bi->widget->installEventFilter(this);
    alignPending = true;
    // ApplyUpDown passes false because the windows may not have their places yet; the timer
    // started in CreateUpDown aligns them later.
    if (alignNow)
        Align();
    WriteBuddy();
}

void UpDownWidget::Align() {
    CWnd* b = CWnd::FromHandle(buddy);
    if (!alignPending || !b || !impl)
        return;
    // Cleared so that a second call, such as the one from the timer, does not narrow the buddy
    // again.
    alignPending = false;
    // Aligned to the buddy: the arrows take the buddy's right (or left) end, at its height.
    if (impl->style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT)) {
        CWnd* parent = impl->wnd->GetParent();
        CRect br, mine;
        b->GetWindowRect(&br);
        impl->wnd->GetWindowRect(&mine);
        if (parent) {
            // GetWindowRect gives screen coordinates, while MoveWindow places a child relative to
            // its parent.
            parent->ScreenToClient(&br);
        }
        int w = mine.Width();
        // The arrows keep their width and the buddy gives up that much. Buddy at left 10, width
        // 100, with arrows 16 wide: aligned right, the buddy keeps 10 to 94 and the arrows start
        // at 94; aligned left, the arrows start at 10 and the buddy at 26.
        if (impl->style & UDS_ALIGNRIGHT) {
            b->MoveWindow(br.left, br.top, std::max(0, br.Width() - w), br.Height());
            impl->wnd->MoveWindow(br.right - w, br.top, w, br.Height());
        } else {
            b->MoveWindow(br.left + w, br.top, std::max(0, br.Width() - w), br.Height());
            impl->wnd->MoveWindow(br.left, br.top, w, br.Height());
        }
    }
}

QWidget* CreateUpDown(WndImpl*, QWidget* parent, Qt::FocusPolicy) {
    auto* u = new UpDownWidget(parent);
    // A click on an arrow leaves the keyboard focus where it was, usually in the buddy, whatever
    // policy the caller passes.
    u->setFocusPolicy(Qt::NoFocus);
    // Placed beside its buddy once both have their places.
    QTimer::singleShot(0, u, [u] { u->Align(); });
    return u;
}

// Made: the window made just before is the buddy (UDS_AUTOBUDDY) and shows the number at once,
// before the dialog fills it in.
void ApplyUpDown(WndImpl* impl) {
    auto* u = static_cast<UpDownWidget*>(impl->widget);
    // Nothing to do if an earlier message has already set or looked up the buddy.
    if (u->buddyResolved || !(impl->style & UDS_AUTOBUDDY))
        return;
    u->buddyResolved = true;
    if (CWnd* prev = impl->wnd->GetWindow(GW_HWNDPREV))
        u->SetBuddy(prev->m_hWnd, false);
}

// Answers the UDM_ messages on the widget's own fields. Range and position changes go through
// Clamp, so pos stays within the range.
bool UpDownProc(WndImpl* impl, UINT m, WPARAM w, LPARAM l, LRESULT* r) {
    auto* u = static_cast<UpDownWidget*>(impl->widget);
    switch (m) {
    case UDM_SETRANGE:
        // The 16-bit form carries upper in the low word and lower in the high word, both signed.
        u->upper = (short)LOWORD(l);
        u->lower = (short)HIWORD(l);
        u->pos = u->Clamp(u->pos);
        return true;
    case UDM_SETRANGE32:
        // Here lower comes first, in wParam, and upper in lParam.
        u->lower = (int)(INT_PTR)w;
        u->upper = (int)l;
        u->pos = u->Clamp(u->pos);
        return true;
    case UDM_GETRANGE:
        *r = MAKELONG((WORD)(short)u->upper, (WORD)(short)u->lower);
        return true;
    case UDM_GETRANGE32:
        // Either pointer may be null when the caller wants just one end.
        if (w)
            *reinterpret_cast<int*>(w) = u->lower;
        if (l)
            *reinterpret_cast<int*>(l) = u->upper;
        return true;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
        int old = u->pos;
        // UDM_SETPOS carries a signed 16-bit position, UDM_SETPOS32 the full int. Both return the
        // position stored before the call.
        u->pos = u->Clamp(m == UDM_SETPOS ? (int)(short)LOWORD(l) : (int)l);
        u->WriteBuddy();
        u->update();
        *r = m == UDM_SETPOS ? (LRESULT)(short)old : (LRESULT)old;
        return true;
    }
    case UDM_GETPOS:
    case UDM_GETPOS32: {
        // A buddy that shows a number gives the position; one that does not is an error.
        bool error = false;
        // Reading also updates pos, so a number typed into the buddy becomes the stored position,
        // cut to the range. Without a buddy or UDS_SETBUDDYINT, pos is returned and no error is
        // reported.
        if (u->Buddy() && (impl->style & UDS_SETBUDDYINT)) {
            int read;
            if (u->ReadBuddy(&read))
                u->pos = u->Clamp(read);
            else
                error = true;
        }
        // The 16-bit form has no room for a separate flag: the low word is the position, and the
        // high word is 1 on error.
        if (m == UDM_GETPOS) {
            *r = MAKELONG((WORD)u->pos, error ? 1 : 0);
        } else {
            if (l)
                *reinterpret_cast<BOOL*>(l) = error;
            *r = u->pos;
        }
        return true;
    }
    case UDM_SETBUDDY: {
        // Looked up before SetBuddy replaces the handle, since the answer is the previous buddy.
        CWnd* old = CWnd::FromHandle(u->buddy);
        u->SetBuddy(reinterpret_cast<HWND>(w));
        *r = reinterpret_cast<LRESULT>(old ? old->m_hWnd : nullptr);
        return true;
    }
    case UDM_GETBUDDY: {
        // Asking can itself start the automatic search, so the answer holds even before any step
        // was made.
        CWnd* b = u->Buddy();
        *r = reinterpret_cast<LRESULT>(b ? b->m_hWnd : nullptr);
        return true;
    }
    default:
        return false;
    }
}

} // namespace

const ControlFamily& DateTimeFamily() {
    static const ControlFamily f{CreateDate, nullptr, nullptr, nullptr, DateProc, nullptr};
    return f;
}

const ControlFamily& UpDownFamily() {
    // ApplyUpDown fills the slot for work on a finished window, where the window made before this
    // one can be looked up.
    static const ControlFamily f{CreateUpDown, ApplyUpDown, nullptr, nullptr, UpDownProc, nullptr};
    return f;
}

BOOL CDateTimeCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create("SysDateTimePick32", nullptr, style, rect, parent, id);
}
DWORD CDateTimeCtrl::GetTime(SYSTEMTIME* time) const {
    return (DWORD) const_cast<CDateTimeCtrl*>(this)->SendMessage(DTM_GETSYSTEMTIME, 0,
                                                                 reinterpret_cast<LPARAM>(time));
}
DWORD CDateTimeCtrl::GetTime(CTime& time) const {
    SYSTEMTIME st{};
    DWORD r = GetTime(&st);
    // On failure the caller's time keeps its old value.
    if (r == GDT_VALID)
        time = CTime(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
    return r;
}
BOOL CDateTimeCtrl::SetTime(const SYSTEMTIME* time) {
    // A null time is sent as GDT_NONE, which DateProc refuses, so the call returns FALSE and the
    // date stays.
    return (BOOL)SendMessage(DTM_SETSYSTEMTIME, time ? GDT_VALID : GDT_NONE, reinterpret_cast<LPARAM>(time));
}
BOOL CDateTimeCtrl::SetTime(const CTime* time) {
    if (!time)
        return SetTime(static_cast<const SYSTEMTIME*>(nullptr));
    SYSTEMTIME st{};
    st.wYear = (WORD)time->GetYear();
    st.wMonth = (WORD)time->GetMonth();
    st.wDay = (WORD)time->GetDay();
    // CTime counts Sunday as 1, SYSTEMTIME as 0. DateProc does not use the weekday when setting.
    st.wDayOfWeek = (WORD)(time->GetDayOfWeek() - 1);
    st.wHour = (WORD)time->GetHour();
    st.wMinute = (WORD)time->GetMinute();
    st.wSecond = (WORD)time->GetSecond();
    return SetTime(&st);
}

BOOL CSpinButtonCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create("msctls_updown32", nullptr, style, rect, parent, id);
}
void CSpinButtonCtrl::SetRange(short lower, short upper) {
    // Upper goes into the low word, the order UpDownProc unpacks; swapping the two would reverse
    // the arrows.
    SendMessage(UDM_SETRANGE, 0, MAKELPARAM(upper, lower));
}
void CSpinButtonCtrl::SetRange32(int lower, int upper) {
    SendMessage(UDM_SETRANGE32, (WPARAM)(INT_PTR)lower, upper);
}
DWORD CSpinButtonCtrl::GetRange() const {
    return (DWORD) const_cast<CSpinButtonCtrl*>(this)->SendMessage(UDM_GETRANGE);
}
void CSpinButtonCtrl::GetRange32(int& lower, int& upper) const {
    const_cast<CSpinButtonCtrl*>(this)->SendMessage(UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lower),
                                                    reinterpret_cast<LPARAM>(&upper));
}
int CSpinButtonCtrl::SetPos(int pos) {
    // Just 16 bits travel: 40000 would arrive as -25536 and then be cut to the range. Larger
    // positions need SetPos32.
    return (int)SendMessage(UDM_SETPOS, 0, MAKELPARAM((short)pos, 0));
}
// The result is the packed value, not a plain int: the position is the low word read as a short,
// so -1 arrives as 65535, and an unreadable buddy sets the high word to 1.
int CSpinButtonCtrl::GetPos() const {
    return (int)const_cast<CSpinButtonCtrl*>(this)->SendMessage(UDM_GETPOS);
}
int CSpinButtonCtrl::SetPos32(int pos) {
    return (int)SendMessage(UDM_SETPOS32, 0, pos);
}
// The full position is returned and the error goes out separately; error may be null.
int CSpinButtonCtrl::GetPos32(LPBOOL error) const {
    return (int)const_cast<CSpinButtonCtrl*>(this)->SendMessage(UDM_GETPOS32, 0,
                                                                reinterpret_cast<LPARAM>(error));
}
// Returns the previous buddy, or null if there was none. Passing null releases the current one.
CWnd* CSpinButtonCtrl::SetBuddy(CWnd* buddy) {
    return FromHandle(reinterpret_cast<HWND>(
        SendMessage(UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy ? buddy->m_hWnd : nullptr))));
}
CWnd* CSpinButtonCtrl::GetBuddy() const {
    return FromHandle(reinterpret_cast<HWND>(const_cast<CSpinButtonCtrl*>(this)->SendMessage(UDM_GETBUDDY)));
}
