/*
 * Turns Qt's drag and drop events on a window's widget into WM_DROPFILES. DragAcceptFiles installs
 * an event filter that accepts drags with local files and, on a drop, packs their paths and the
 * point into a heap-allocated DropData. The message is sent later from a posted task, and its
 * handler reads the data with the DragQuery functions. Each drop must end in exactly one
 * DragFinish, which frees the data and lowers the pending count.
 */
#include "platform/gui/DragDrop.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <cstring>
#include <vector>

#include "platform/gui/App.h"
#include "platform/gui/GuiInternal.h"

struct DropData {
    // File names are held in the program's own code page, as FromQString converts them.
    std::vector<CString> files;
    POINT pt{0, 0};
    bool inside = true;
};

namespace {

// Raised when a drop is taken and lowered by DragFinish.
int g_pending = 0;

std::vector<QString> LocalFiles(const QMimeData* mime) {
    std::vector<QString> out;
    if (!mime || !mime->hasUrls())
        return out;
    // Links that are not local files are left out, so a mixed drop delivers only its files.
    for (const QUrl& u : mime->urls())
        if (u.isLocalFile())
            out.push_back(u.toLocalFile());
    return out;
}

// Watches one window's widget for drops of local files.
class DropFilter : public QObject {
public:
    // The widget is the parent and deletes the filter with itself. The filter keeps the handle and
    // looks the window up again at each drop.
    DropFilter(QObject* parent, HWND hwnd) : QObject(parent), m_hwnd(hwnd) {}
    bool eventFilter(QObject*, QEvent* e) override {
        switch (e->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // Qt's enter and move events both derive from QDropEvent, so one cast serves both. A
            // drag without local files returns false and goes on to the widget.
            auto* d = static_cast<QDropEvent*>(e);
            if (LocalFiles(d->mimeData()).empty())
                return false;
            d->setDropAction(Qt::CopyAction);
            d->accept();
            return true;
        }
        case QEvent::Drop: {
            auto* d = static_cast<QDropEvent*>(e);
            std::vector<QString> files = LocalFiles(d->mimeData());
            if (files.empty())
                return false;
            auto* drop = new DropData;
            for (const QString& f : files)
                drop->files.push_back(FromQString(f));
            // The client area starts at the widget's corner.
            QPoint p = d->position().toPoint();
            CWnd* w = CWnd::FromHandle(m_hwnd);
            drop->pt = POINT{p.x(), p.y()};
            if (w) {
                RECT rc;
                w->GetClientRect(&rc);
                // The right and bottom edges are outside: with a client width of 200, x = 199 is
                // inside and x = 200 is not.
                drop->inside = p.x() >= rc.left && p.x() < rc.right && p.y() >= rc.top && p.y() < rc.bottom;
            }
            d->setDropAction(Qt::CopyAction);
            d->accept();
            // Counted before the task is posted, so AfxPendingDrops includes drops whose message
            // has not been sent yet.
            ++g_pending;
            // Posted, as the desktop's drop is; a window gone by then cannot finish it.
            HWND hwnd = m_hwnd;
            AfxPostTask([hwnd, drop] {
                if (::IsWindow(hwnd))
                    ::SendMessage(hwnd, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
                else
                    DragFinish(drop);
            });
            return true;
        }
        default:
            return false;
        }
    }

private:
    HWND m_hwnd;
};

} // namespace

void DragAcceptFiles(HWND hwnd, BOOL accept) {
    CWnd* w = CWnd::FromHandle(hwnd);
    WndImpl* impl = WndImpl::Of(w);
    if (!impl || !impl->widget)
        return;
    QWidget* widget = impl->widget;
    // The filter has no meta-object of its own, so findChild would take any child for it.
    DropFilter* existing = nullptr;
    for (QObject* child : widget->children())
        if (auto* f = dynamic_cast<DropFilter*>(child))
            existing = f;
    // At most one filter is installed, as a second would deliver every drop twice. Deleting a
    // QObject also removes it as an event filter.
    if (accept && !existing)
        widget->installEventFilter(new DropFilter(widget, hwnd));
    else if (!accept && existing)
        delete existing;
    widget->setAcceptDrops(accept != FALSE);
}

void CWnd::DragAcceptFiles(BOOL accept) {
    ::DragAcceptFiles(m_hWnd, accept);
}

UINT DragQueryFile(HDROP drop, UINT index, LPTSTR buffer, UINT size) {
    if (!drop)
        return 0;
    if (index == 0xFFFFFFFFu)
        return (UINT)drop->files.size();
    if (index >= drop->files.size())
        return 0;
    const CString& name = drop->files[index];
    if (!buffer)
        return (UINT)name.GetLength();
    if (size == 0)
        return 0;
    // Leaves room for the terminator: size 5 turns "/tmp/a.txt" into "/tmp" and returns 4.
    UINT n = std::min<UINT>((UINT)name.GetLength(), size - 1);
    memcpy(buffer, name.c_str(), n);
    buffer[n] = '\0';
    return n;
}

BOOL DragQueryPoint(HDROP drop, LPPOINT pt) {
    if (!drop || !pt)
        return FALSE;
    *pt = drop->pt;
    return drop->inside;
}

void DragFinish(HDROP drop) {
    if (!drop)
        return;
    --g_pending;
    delete drop;
}

int AfxPendingDrops() {
    return g_pending;
}

// Sends the enter event first and stops when it is refused. True means that the drop was accepted;
// WM_DROPFILES itself arrives only when the posted task runs.
bool TestDropFiles(CWnd* wnd, const std::vector<CString>& utf8Paths, POINT client) {
    WndImpl* impl = WndImpl::Of(wnd);
    if (!impl || !impl->widget)
        return false;
    QMimeData mime;
    QList<QUrl> urls;
    for (const CString& p : utf8Paths)
        urls << QUrl::fromLocalFile(QString::fromUtf8(p.c_str()));
    mime.setUrls(urls);
    QPointF at(client.x, client.y);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(impl->widget, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(impl->widget, &drop);
    return drop.isAccepted();
}
