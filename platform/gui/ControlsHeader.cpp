// The header control: column titles with an optional bitmap beside the text, dividers the
// user drags and items the user clicks, all told to the parent as WM_NOTIFY.
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionHeader>
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/gui/Controls.h"
#include "platform/gui/ControlsInternal.h"

namespace {

// Keeps a row of column titles in a vector, paints them through the widget style and turns mouse
// input into notifications for the parent. The mouse handlers and the messages answered by DefProc
// work on the same vector, so a parent that answers a notification with a message changes the
// items while the handler that sent it is still running. A drag goes through TellTrack as
// HDN_BEGINTRACK, HDN_TRACK and HDN_ENDTRACK; a press and release on one item ends in
// HDN_ITEMCLICK. The CHeaderCtrl methods only pack their arguments into messages, so DefProc
// decides their results.
struct HeaderItem {
    int width = 0;
    CString text;
    int fmt = HDF_LEFT | HDF_STRING;
    HBITMAP bitmap = nullptr;
    LPARAM data = 0;
};

constexpr int kGrip = 3; // pixels either side of a divider that start a drag

class HeaderWidget : public WndWidget<QWidget> {
public:
    using WndWidget<QWidget>::WndWidget;
    // Left to right as shown. No x position is stored: each is summed from the widths before it,
    // so a width change moves everything to its right.
    std::vector<HeaderItem> items;
    // Index of the item whose right divider is being dragged, -1 outside a drag.
    int tracking = -1;
    // Item the left button went down on, or -1. It is set only under HDS_BUTTONS, so without that
    // style no click is told.
    int pressed = -1;
    // The item whose width the parent set while it was being told of a drag.
    int setDuringNotify = -1;
    // True while TellTrack waits for the parent's answer; HDM_SETITEM looks at it to know that a
    // new width comes from inside the notification.
    bool notifying = false;

    // Negative widths can be stored by a message and count as 0 here, as they do in painting and
    // hit testing. With widths 50 and 30, Left(2) is 80.
    int Left(int i) const {
        int x = 0;
        for (int k = 0; k < i; ++k)
            x += std::max(0, items[k].width);
        return x;
    }
    // The item whose right divider is under x (the last such, so a zero-width item can be
    // widened again), or -1.
    int DividerAt(int x) const {
        // With widths 50, 0 and 30 the right edges are 50, 50 and 80; x = 52 matches items 0 and
        // 1, and the later match overwrites the earlier, giving 1.
        int found = -1;
        int right = 0;
        for (int i = 0; i < (int)items.size(); ++i) {
            right += std::max(0, items[i].width);
            if (std::abs(x - right) <= kGrip)
                found = i;
        }
        return found;
    }
    // Spans are half open, so a shared edge belongs to the item on its right and a zero-width item
    // is never hit.
    int ItemAt(int x) const {
        int left = 0;
        for (int i = 0; i < (int)items.size(); ++i) {
            int w = std::max(0, items[i].width);
            if (x >= left && x < left + w)
                return i;
            left += w;
        }
        return -1;
    }

    // Tells the parent of a drag step; the parent's own width for the item wins over the dragged.
    LRESULT TellTrack(UINT code, int item, int width) {
        HDITEM hi{};
        // The parent gets a pointer to this local item and may write another width into cxy; the
        // pointer is good only during the call.
        hi.mask = HDI_WIDTH;
        hi.cxy = width;
        NMHEADER nm{};
        nm.iItem = item;
        nm.iButton = 0;
        nm.pitem = &hi;
        setDuringNotify = -1;
        notifying = true;
        // The parent may destroy the control while it is being told. The guard is null then, and
        // no member is touched after that.
        QPointer<QWidget> guard(this);
        LRESULT r = NotifyParentNm(impl, code, &nm.hdr);
        if (!guard)
            return r;
        notifying = false;
        // The start of a drag changes no width. Later steps take cxy as the parent left it, unless
        // the parent already set this item's width through HDM_SETITEM; the size check covers
        // items deleted during the call.
        if (code != HDN_BEGINTRACK && setDuringNotify != item && item < (int)items.size()) {
            items[item].width = std::max(0, hi.cxy);
            update();
        }
        return r;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font());
        int x = 0;
        auto drawSection = [&](const QRect& r, bool sunken) {
            QStyleOptionHeader opt;
            opt.initFrom(this);
            opt.rect = r;
            opt.state |= sunken ? QStyle::State_Sunken : QStyle::State_Raised;
            opt.orientation = Qt::Horizontal;
            style()->drawControl(QStyle::CE_HeaderSection, &opt, &p, this);
        };
        for (int i = 0; i < (int)items.size(); ++i) {
            const HeaderItem& it = items[i];
            int w = std::max(0, it.width);
            QRect r(x, 0, w, height());
            x += w;
            if (w == 0)
                continue;
            drawSection(r, i == pressed && (impl && (impl->style & HDS_BUTTONS)));
            p.save();
            // Keeps long text and bitmaps off the section's one-pixel border.
            p.setClipRect(r.adjusted(1, 1, -1, -1));
            QRect inner = r.adjusted(4, 0, -4, 0);
            // Text shows only while HDF_STRING is in the format, so a caller that replaces the
            // format must include it again.
            QString text = (it.fmt & HDF_STRING) ? ToQString(it.text) : QString();
            QImage image;
            if ((it.fmt & HDF_BITMAP) && it.bitmap && it.bitmap->Data())
                image = it.bitmap->Data()->image;
            int tw = text.isEmpty() ? 0 : p.fontMetrics().horizontalAdvance(text);
            int gap = !text.isEmpty() && !image.isNull() ? 4 : 0;
            int total = tw + gap + (image.isNull() ? 0 : image.width());
            int left = inner.left();
            // For an item 100 wide at x = 0, inner starts at 4 and is 92 wide. Text 40, gap 4 and
            // image 16 total 60: centred they start at 4 + 32 / 2 = 20, right-aligned at 96 - 60 =
            // 36.
            switch (it.fmt & HDF_JUSTIFYMASK) {
            case HDF_CENTER:
                left = inner.left() + (inner.width() - total) / 2;
                break;
            case HDF_RIGHT:
                left = inner.right() + 1 - total;
                break;
            default:
                break;
            }
            // Content wider than the item starts at the left margin whatever the alignment, so its
            // end is cut and not its beginning.
            left = std::max(left, inner.left());
            bool bitmapRight = (it.fmt & HDF_BITMAP_ON_RIGHT) != 0;
            int textX = bitmapRight || image.isNull() ? left : left + image.width() + gap;
            int imageX = bitmapRight ? left + tw + gap : left;
            if (!image.isNull())
                p.drawImage(QPoint(imageX, (height() - image.height()) / 2), image);
            if (!text.isEmpty()) {
                p.setPen(palette().color(QPalette::ButtonText));
                p.drawText(QRect(textX, 0, inner.right() + 1 - textX, height()),
                           Qt::AlignVCenter | Qt::AlignLeft, text);
            }
            p.restore();
        }
        // The bar right of the last item is drawn as one empty raised section.
        if (x < width())
            drawSection(QRect(x, 0, width() - x, height()), false);
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton)
            return;
        int x = e->position().toPoint().x();
        // Dividers are tested before items, so a press within kGrip pixels of an edge never
        // becomes a click.
        int divider = DividerAt(x);
        if (divider >= 0) {
            // A refused drag starts nothing, not even a click.
            if (TellTrack(HDN_BEGINTRACK, divider, items[divider].width))
                return;
            tracking = divider;
            return;
        }
        if (impl && (impl->style & HDS_BUTTONS)) {
            pressed = ItemAt(x);
            update();
        }
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        int x = e->position().toPoint().x();
        if (tracking >= 0 && tracking < (int)items.size()) {
            // The width follows the pointer from the item's own left edge: for an item starting at
            // 50, x = 130 gives 80, and x = 40 gives 0.
            int w = std::max(0, x - Left(tracking));
            if (w != items[tracking].width)
                TellTrack(HDN_TRACK, tracking, w);
            return;
        }
        // The cursor changes only while the left button is up. These moves arrive because Create
        // turns mouse tracking on.
        if (!(e->buttons() & Qt::LeftButton))
            setCursor(DividerAt(x) >= 0 ? Qt::SplitHCursor : Qt::ArrowCursor);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton)
            return;
        int x = e->position().toPoint().x();
        if (tracking >= 0) {
            int item = tracking;
            // Cleared before the parent is told, so a mouse move handled during HDN_ENDTRACK does
            // not go on with the drag.
            tracking = -1;
            if (item < (int)items.size())
                TellTrack(HDN_ENDTRACK, item, std::max(0, x - Left(item)));
            return;
        }
        int was = pressed;
        pressed = -1;
        update();
        // A click counts only when the button is released over the item it was pressed on; sliding
        // off cancels it.
        if (was >= 0 && was == ItemAt(x)) {
            NMHEADER nm{};
            nm.iItem = was;
            nm.iButton = 0;
            NotifyParentNm(impl, HDN_ITEMCLICK, &nm.hdr);
        }
    }
};

HeaderWidget* Header(WndImpl* impl) {
    return static_cast<HeaderWidget*>(impl->widget);
}

QWidget* Create(WndImpl*, QWidget* parent, Qt::FocusPolicy) {
    auto* h = new HeaderWidget(parent);
    h->setFocusPolicy(Qt::NoFocus);
    h->setMouseTracking(true);
    return h;
}

// Changes only the fields named in the mask, so one routine serves both a new item with its
// defaults and an existing one. The bitmap is kept as a handle and read at each paint, so it must
// outlive its use here.
void Apply(HeaderItem& it, const HDITEM& hi) {
    if (hi.mask & HDI_WIDTH)
        it.width = hi.cxy;
    if (hi.mask & HDI_TEXT)
        it.text = hi.pszText ? hi.pszText : "";
    if (hi.mask & HDI_FORMAT)
        it.fmt = hi.fmt;
    if (hi.mask & HDI_BITMAP)
        it.bitmap = hi.hbm;
    if (hi.mask & HDI_LPARAM)
        it.data = hi.lParam;
}

bool DefProc(WndImpl* impl, UINT m, WPARAM w, LPARAM l, LRESULT* r) {
    HeaderWidget* h = Header(impl);
    int n = (int)h->items.size();
    // The cast through INT_PTR brings a negative index sent as WPARAM back as negative, so the
    // range checks can refuse it.
    int i = (int)(INT_PTR)w;
    switch (m) {
    case HDM_GETITEMCOUNT:
        *r = n;
        return true;
    case HDM_INSERTITEM: {
        auto* hi = reinterpret_cast<HDITEM*>(l);
        if (!hi || i < 0) {
            *r = -1;
            return true;
        }
        // An index past the end appends: with 3 items, 10 becomes 3, and the answer tells the
        // caller where the item went.
        int at = std::min(i, n);
        HeaderItem it;
        Apply(it, *hi);
        h->items.insert(h->items.begin() + at, it);
        h->update();
        *r = at;
        return true;
    }
    case HDM_DELETEITEM:
        if (i < 0 || i >= n) {
            *r = FALSE;
            return true;
        }
        h->items.erase(h->items.begin() + i);
        h->update();
        *r = TRUE;
        return true;
    case HDM_GETITEM: {
        auto* hi = reinterpret_cast<HDITEM*>(l);
        if (!hi || i < 0 || i >= n) {
            *r = FALSE;
            return true;
        }
        const HeaderItem& it = h->items[i];
        if (hi->mask & HDI_WIDTH)
            hi->cxy = it.width;
        if ((hi->mask & HDI_TEXT) && hi->pszText && hi->cchTextMax > 0) {
            // cchTextMax counts the NUL, so a buffer of 5 takes at most 4 characters and is always
            // terminated.
            int len = std::min(hi->cchTextMax - 1, it.text.GetLength());
            memcpy(hi->pszText, it.text.c_str(), (size_t)len);
            hi->pszText[len] = 0;
        }
        if (hi->mask & HDI_FORMAT)
            hi->fmt = it.fmt;
        if (hi->mask & HDI_BITMAP)
            hi->hbm = it.bitmap;
        if (hi->mask & HDI_LPARAM)
            hi->lParam = it.data;
        *r = TRUE;
        return true;
    }
    case HDM_SETITEM: {
        auto* hi = reinterpret_cast<HDITEM*>(l);
        if (!hi || i < 0 || i >= n) {
            *r = FALSE;
            return true;
        }
        Apply(h->items[i], *hi);
        // Tells TellTrack, further up the call stack, to leave this width alone when the
        // notification returns.
        if (h->notifying && (hi->mask & HDI_WIDTH))
            h->setDuringNotify = i;
        h->update();
        *r = TRUE;
        return true;
    }
    case HDM_GETITEMRECT: {
        auto* rc = reinterpret_cast<RECT*>(l);
        if (!rc || i < 0 || i >= n) {
            *r = FALSE;
            return true;
        }
        int left = h->Left(i);
        *rc = {left, 0, left + std::max(0, h->items[i].width), h->height()};
        *r = TRUE;
        return true;
    }
    default:
        return false;
    }
}

} // namespace

const ControlFamily& HeaderFamily() {
    // The null members leave styling, text and focus to the shared defaults.
    static const ControlFamily f{Create, nullptr, nullptr, nullptr, DefProc, nullptr};
    return f;
}

BOOL CHeaderCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create("SysHeader32", nullptr, style, rect, parent, id);
}
int CHeaderCtrl::GetItemCount() const {
    // SendMessage is not const, hence the cast here and in the other const getters.
    return (int)const_cast<CHeaderCtrl*>(this)->SendMessage(HDM_GETITEMCOUNT);
}
int CHeaderCtrl::InsertItem(int pos, HDITEM* item) {
    return (int)SendMessage(HDM_INSERTITEM, (WPARAM)(INT_PTR)pos, reinterpret_cast<LPARAM>(item));
}
BOOL CHeaderCtrl::DeleteItem(int pos) {
    return (BOOL)SendMessage(HDM_DELETEITEM, (WPARAM)(INT_PTR)pos);
}
BOOL CHeaderCtrl::GetItem(int pos, HDITEM* item) const {
    return (BOOL) const_cast<CHeaderCtrl*>(this)->SendMessage(HDM_GETITEM, (WPARAM)(INT_PTR)pos,
                                                              reinterpret_cast<LPARAM>(item));
}
BOOL CHeaderCtrl::SetItem(int pos, HDITEM* item) {
    return (BOOL)SendMessage(HDM_SETITEM, (WPARAM)(INT_PTR)pos, reinterpret_cast<LPARAM>(item));
}
BOOL CHeaderCtrl::GetItemRect(int pos, LPRECT rect) const {
    return (BOOL) const_cast<CHeaderCtrl*>(this)->SendMessage(HDM_GETITEMRECT, (WPARAM)(INT_PTR)pos,
                                                              reinterpret_cast<LPARAM>(rect));
}
