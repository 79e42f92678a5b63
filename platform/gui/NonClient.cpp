// The non-client strip of a scrolling control: WM_NCCALCSIZE takes it off the right of the
// client area, WM_NCPAINT draws it through a window context, and presses in it arrive as
// WM_NCHITTEST and the WM_NCxBUTTONxxx messages (or as client messages while the window has the
// mouse captured).
#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <algorithm>

#include "platform/gui/GuiInternal.h"

namespace {

class FrameStrip : public QWidget {
public:
    FrameStrip(WndImpl* impl, QWidget* parent) : QWidget(parent), m_impl(impl) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMouseTracking(true);
    }
    // The next paint asks the window to draw the strip again.
    void Stale() {
        m_stale = true;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        HWND h = m_impl->handle;
        if (m_stale) {
            m_stale = false;
            m_impl->framePainting = true;
            m_impl->wnd->SendMessage(WM_NCPAINT, 1, 0);
            if (!IsWindow(h))
                return;
            m_impl->framePainting = false;
        }
        QPainter p(this);
        p.drawImage(QPoint(0, 0), m_impl->FrameImage(), geometry());
    }
    void mousePressEvent(QMouseEvent* e) override { Mouse(e, WM_NCLBUTTONDOWN, WM_LBUTTONDOWN); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { Mouse(e, WM_NCLBUTTONDBLCLK, WM_LBUTTONDBLCLK); }
    void mouseMoveEvent(QMouseEvent* e) override { Mouse(e, WM_NCMOUSEMOVE, WM_MOUSEMOVE); }
    void mouseReleaseEvent(QMouseEvent* e) override { Mouse(e, WM_NCLBUTTONUP, WM_LBUTTONUP); }

private:
    void Mouse(QMouseEvent* e, UINT nonClient, UINT client) {
        bool left = e->button() == Qt::LeftButton || (e->type() == QEvent::MouseMove);
        if (!left || !m_impl->wnd)
            return;
        e->accept();
        CWnd* wnd = m_impl->wnd;
        QPoint local = e->position().toPoint();
        if (CWnd::GetCapture() == wnd) {
            // The client area begins at the window's top-left corner.
            QPoint at = local + pos();
            WPARAM keys = (e->buttons() & Qt::LeftButton) ? MK_LBUTTON : 0;
            wnd->SendMessage(client, keys, MAKELPARAM(at.x(), at.y()));
            return;
        }
        QPoint screen = mapToGlobal(local);
        LPARAM where = MAKELPARAM(screen.x(), screen.y());
        HWND h = m_impl->handle;
        LRESULT hit = wnd->SendMessage(WM_NCHITTEST, 0, where);
        if (IsWindow(h))
            wnd->SendMessage(nonClient, (WPARAM)hit, where);
    }

    WndImpl* m_impl;
    bool m_stale = true;
};

} // namespace

QImage& WndImpl::FrameImage() {
    QSize s = widget ? widget->size() : QSize(1, 1);
    s = s.expandedTo(QSize(1, 1));
    if (frameImage.size() != s) {
        frameImage = QImage(s, QImage::Format_RGB32);
        frameImage.fill(Qt::white);
    }
    return frameImage;
}

void GuiInternal::CalcNonClient(WndImpl* impl) {
    auto* area = qobject_cast<QAbstractScrollArea*>(impl->widget);
    if (!area || !impl->wnd)
        return;
    HWND h = impl->handle;
    QSize s = area->size();
    RECT r{0, 0, s.width(), s.height()};
    impl->wnd->SendMessage(WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&r));
    if (!IsWindow(h))
        return;
    // Only a strip on the right is kept; the client area always starts at the top-left corner.
    int right = std::clamp(s.width() - (int)r.right, 0, s.width());
    if (right != impl->frameRight) {
        impl->frameRight = right;
        StyleChanged(impl, impl->style);
    }
    if (right == 0) {
        delete impl->frame;
        impl->frame = nullptr;
        return;
    }
    if (!impl->frame)
        impl->frame = new FrameStrip(impl, area);
    impl->frame->setGeometry(s.width() - right, 0, right, s.height());
    impl->frame->raise();
    impl->frame->show();
    static_cast<FrameStrip*>(impl->frame.data())->Stale();
}

CDC* CWnd::GetWindowDC() {
    return new CWindowDC(this);
}

BOOL CWnd::GetScrollInfo(int bar, LPSCROLLINFO info, UINT mask) {
    auto* edit = m_impl ? qobject_cast<QPlainTextEdit*>(m_impl->widget) : nullptr;
    if (!edit || !info || bar != SB_VERT)
        return FALSE;
    // In lines, as an edit counts them: the last line is the maximum and a page is what shows,
    // so the highest position is maximum - page + 1.
    QScrollBar* sb = edit->verticalScrollBar();
    int page = std::max(0, sb->pageStep());
    info->fMask = mask;
    info->nMin = sb->minimum();
    info->nMax = sb->maximum() + std::max(0, page - 1);
    info->nPage = (UINT)page;
    info->nPos = sb->value();
    info->nTrackPos = sb->sliderPosition();
    return TRUE;
}
