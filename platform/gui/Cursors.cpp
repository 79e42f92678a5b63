/*
 * Loads picture cursors from numbered resources, puts a cursor on the widget that has the capture
 * or lies under the pointer, and counts nested waits. A handle is either a small standard number
 * or the address of a cached entry, and QtCursorOf tells them apart for SetCursor. The wait
 * functions push and pop Qt's application-wide override cursor, so every begin needs its end.
 */
#include "platform/gui/Cursors.h"

#include <QApplication>
#include <QCursor>
#include <QImage>
#include <QPixmap>
#include <map>
#include <memory>
#include <string>

#include "platform/base/Resource.h"
#include "platform/gui/GuiInternal.h"

namespace {

struct LoadedCursor {
    QCursor cursor;
};

// Owns the loaded cursors. Entries are not removed here, so the raw pointers given out as handles
// stay valid.
std::map<UINT, std::unique_ptr<LoadedCursor>> g_loaded;
HCURSOR g_current = nullptr;
int g_waitDepth = 0;

// Standard cursors are the small IDC_ numbers; loaded ones are objects.
QCursor QtCursorOf(HCURSOR c) {
    // Resource numbers fit in 16 bits, so a value from 0x10000 up must be an object's address.
    auto n = reinterpret_cast<uintptr_t>(c);
    if (c && n >= 0x10000)
        return static_cast<LoadedCursor*>(c)->cursor;
    if (c == (HCURSOR)IDC_IBEAM)
        return QCursor(Qt::IBeamCursor);
    if (c == (HCURSOR)IDC_WAIT)
        return QCursor(Qt::WaitCursor);
    if (c == (HCURSOR)IDC_CROSS)
        return QCursor(Qt::CrossCursor);
    if (c == (HCURSOR)IDC_HAND)
        return QCursor(Qt::PointingHandCursor);
    return QCursor(Qt::ArrowCursor);
}

} // namespace

HCURSOR LoadCursorResource(UINT id) {
    auto it = g_loaded.find(id);
    if (it != g_loaded.end())
        return it->second.get();
    std::string bytes;
    // A failed load is not cached, so the next call tries again.
    if (!FindNumberedResource("Cursor", id, bytes))
        return nullptr;
    EnsureApplication();
    QImage image;
    if (!image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), (int)bytes.size()))
        return nullptr;
    // A picture may name its hot spot ("x y"); an arrow's is its tip, not the centre.
    int hx = image.width() / 2, hy = image.height() / 2;
    const QStringList spot =
        image.text(QStringLiteral("HotSpot")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (spot.size() == 2) {
        bool okX = false, okY = false;
        const int x = spot[0].toInt(&okX), y = spot[1].toInt(&okY);
        // A hot spot outside the picture is ignored and the centre is kept.
        if (okX && okY && image.valid(x, y)) {
            hx = x;
            hy = y;
        }
    }
    auto c = std::make_unique<LoadedCursor>();
    c->cursor = QCursor(QPixmap::fromImage(image), hx, hy);
    // Taken before the move, which leaves c empty.
    HCURSOR h = c.get();
    g_loaded[id] = std::move(c);
    return h;
}

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR old = g_current;
    g_current = cursor;
    CWnd* target = CWnd::GetCapture();
    if (!target) {
        POINT pt;
        GetCursorPos(&pt);
        target = CWnd::WindowFromPoint(pt);
    }
    if (WndImpl* impl = WndImpl::Of(target))
        if (impl->widget)
            impl->widget->setCursor(QtCursorOf(cursor));
    return old;
}

HCURSOR GetCursor() {
    return g_current;
}

int AfxWaitCursorDepth() {
    return g_waitDepth;
}

namespace {

void BeginWait() {
    EnsureApplication();
    ++g_waitDepth;
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

void EndWait() {
    // A surplus end is ignored, so the depth never falls below zero.
    if (g_waitDepth == 0)
        return;
    --g_waitDepth;
    QApplication::restoreOverrideCursor();
}

// After a dialog or a message box changed the cursor, the wait cursor comes back.
void RestoreWait() {
    if (g_waitDepth > 0 && QApplication::overrideCursor())
        QApplication::changeOverrideCursor(QCursor(Qt::WaitCursor));
}

} // namespace

void CCmdTarget::BeginWaitCursor() {
    BeginWait();
}

void CCmdTarget::EndWaitCursor() {
    EndWait();
}

void CCmdTarget::RestoreWaitCursor() {
    RestoreWait();
}

CWaitCursor::CWaitCursor() {
    BeginWait();
}

CWaitCursor::~CWaitCursor() {
    EndWait();
}

void CWaitCursor::Restore() {
    RestoreWait();
}
