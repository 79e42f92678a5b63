/*
 * Builds Qt mouse and key events by hand and passes them to widgets with sendEvent, so the
 * handlers have finished by the time a helper returns. Mouse helpers meet in SendMouse, which gets
 * its receiver from TargetAt; key helpers get theirs from KeyTarget. Since a handler may destroy
 * the window it runs for, multi-step helpers check that the target still exists between steps.
 * TestGrab and TestPixel pump pending events before they render the widget, and TestWhenModal
 * defers its step through posted tasks.
 */
#include "platform/gui/GuiTest.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QWidget>

#include "platform/base/Cp1250.h"
#include "platform/gui/App.h"
#include "platform/gui/CDialog.h"
#include "platform/gui/GuiInternal.h"

namespace {

// Picks the receiver in order: the widget holding the capture, the child under the point, then the
// window's own widget. The point is written to local in the receiver's coordinates, and only when
// a widget is returned.
QWidget* TargetAt(CWnd* wnd, POINT client, QPoint* local) {
    WndImpl* impl = WndImpl::Of(wnd);
    if (!impl || !impl->widget)
        return nullptr;
    QWidget* top = impl->widget;
    // Under capture the point goes through global coordinates, as the capturing widget may be in
    // another window; the result can lie outside that widget.
    if (CWnd* cap = CWnd::GetCapture(); cap && cap->Impl() && cap->Impl()->widget) {
        QPoint g = top->mapToGlobal(QPoint(client.x, client.y));
        *local = cap->Impl()->widget->mapFromGlobal(g);
        return cap->Impl()->widget;
    }
    QWidget* w = top->childAt(QPoint(client.x, client.y));
    if (!w)
        w = top;
    *local = w->mapFrom(top, QPoint(client.x, client.y));
    return w;
}

void SendMouse(CWnd* wnd, POINT client, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QPoint local;
    QWidget* w = TargetAt(wnd, client, &local);
    if (!w)
        return;
    QPoint global = w->mapToGlobal(local);
    // Set before the event goes out, because handlers run inside sendEvent and may ask for the
    // cursor position.
    GuiInternal::SetCursorPosition(global);
    QMouseEvent e(type, QPointF(local), QPointF(global), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

Qt::MouseButton Qb(TestButton b) {
    return b == TestButton::Left ? Qt::LeftButton : Qt::RightButton;
}

} // namespace

void TestMouseDown(CWnd* wnd, POINT client, TestButton button) {
    SendMouse(wnd, client, QEvent::MouseButtonPress, Qb(button), Qb(button));
}

// Qt's buttons mask gives the state after the event, so a release passes NoButton there while a
// press includes its own button.
void TestMouseUp(CWnd* wnd, POINT client, TestButton button) {
    SendMouse(wnd, client, QEvent::MouseButtonRelease, Qb(button), Qt::NoButton);
}

void TestMouseMove(CWnd* wnd, POINT client, bool leftDown) {
    SendMouse(wnd, client, QEvent::MouseMove, Qt::NoButton, leftDown ? Qt::LeftButton : Qt::NoButton);
}

void TestClick(CWnd* wnd, POINT client, TestButton button) {
    // The handle is copied first: the press may destroy the window, and wnd must not be touched
    // again until IsWindow has confirmed it.
    HWND h = wnd->m_hWnd;
    TestMouseDown(wnd, client, button);
    if (IsWindow(h))
        TestMouseUp(wnd, client, button);
}

void TestDoubleClick(CWnd* wnd, POINT client) {
    HWND h = wnd->m_hWnd;
    TestClick(wnd, client);
    if (!IsWindow(h))
        return;
    // The double-click event takes the place of the second press, so only a release follows it.
    SendMouse(wnd, client, QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton);
    if (IsWindow(h))
        TestMouseUp(wnd, client);
}

void TestClick(CWnd* wnd) {
    CRect r;
    wnd->GetClientRect(&r);
    TestClick(wnd, r.CenterPoint());
}

// Prefers the focus child inside the given window, which Qt remembers even while that window is
// inactive. Without a usable window it falls back to the application's focus widget, then to the
// active window, and may return null.
static QWidget* KeyTarget(CWnd* wnd) {
    if (wnd && wnd->Impl() && wnd->Impl()->widget) {
        QWidget* w = wnd->Impl()->widget;
        QWidget* f = w->window()->focusWidget();
        if (f && (f == w || w->isAncestorOf(f)))
            return f;
        return w;
    }
    if (QWidget* f = QApplication::focusWidget())
        return f;
    return QApplication::activeWindow();
}

void TestKey(UINT vk, bool shift, bool ctrl, CWnd* wnd) {
    QWidget* w = KeyTarget(wnd);
    if (!w)
        return;
    // Text is filled in only for keys that type something. 'A' (65) without Shift becomes 97, 'a';
    // '7' is below 'A' and stays as it is. With Ctrl, letters and digits carry no text.
    Qt::KeyboardModifiers mods;
    if (shift)
        mods |= Qt::ShiftModifier;
    if (ctrl)
        mods |= Qt::ControlModifier;
    int key = QtKeyFromVk(vk);
    QString text;
    if (vk == VK_RETURN)
        text = QStringLiteral("\r");
    else if (vk == VK_ESCAPE)
        text = QString(QChar(0x1B));
    else if (vk == VK_TAB)
        text = QStringLiteral("\t");
    else if (vk == VK_BACK)
        text = QStringLiteral("\b");
    else if (vk == VK_SPACE)
        text = QStringLiteral(" ");
    else if (!ctrl && ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')))
        text = QString(QChar(shift || vk < 'A' ? (char16_t)vk : (char16_t)(vk + 32)));
    // The press may delete its receiver, for example by closing a dialog; the guard then turns
    // null and no release is sent.
    QPointer<QWidget> guard(w);
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &press);
    if (guard) {
        QKeyEvent release(QEvent::KeyRelease, key, mods, text);
        QApplication::sendEvent(guard, &release);
    }
}

void TestType(const CString& text, CWnd* wnd) {
    for (int i = 0; i < text.GetLength(); ++i) {
        // Looked up again for each character, since the previous one may have moved the focus.
        QWidget* w = KeyTarget(wnd);
        if (!w)
            return;
        // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed:
        // 0xE1 would otherwise be -31.
        QString s(QChar(cp1250::kToUnicode[(uint8_t)text[i]]));
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, s);
        QApplication::sendEvent(w, &press);
    }
}

void TestPump(int rounds) {
    EnsureApplication();
    // Handling one event can post others, so a single round may leave work behind.
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

void TestWhenModal(std::function<void()> step) {
    // The posted tasks hold the attempt; it holds itself only weakly, so it is freed once done.
    auto attempt = std::make_shared<std::function<void(int)>>();
    std::weak_ptr<std::function<void(int)>> weak = attempt;
    *attempt = [step, weak](int left) {
        auto self = weak.lock();
        CDialog* d = AfxGetModalDialog();
        // The budget starts at 1000 and drops by one per retry; the call that gets 0 runs the step
        // even with no dialog up.
        if (!self || (d && d->IsModalRunning()) || left <= 0) {
            step();
            return;
        }
        // Posting again instead of looping here lets the event loop go on and open the dialog.
        AfxPostTask([self, left] { (*self)(left - 1); });
    };
    AfxPostTask([attempt] { (*attempt)(1000); });
}

bool TestGrab(CWnd* wnd, const char* pngPath) {
    WndImpl* impl = WndImpl::Of(wnd);
    if (!impl || !impl->widget)
        return false;
    TestPump();
    return impl->widget->grab().save(QString::fromUtf8(pngPath), "PNG");
}

COLORREF TestPixel(CWnd* wnd, POINT client) {
    WndImpl* impl = WndImpl::Of(wnd);
    // 0xFFFFFFFF stands for no pixel; it cannot be mistaken for an RGB colour, whose top byte is
    // zero.
    if (!impl || !impl->widget)
        return 0xFFFFFFFFu;
    TestPump();
    QImage img = impl->widget->grab().toImage();
    if (!img.valid(client.x, client.y))
        return 0xFFFFFFFFu;
    return FromQColor(QColor(img.pixel(client.x, client.y)));
}

// Writes ms only when the timer is found, so the caller's value is otherwise unchanged.
bool TestTimerSet(CWnd* wnd, UINT_PTR id, UINT* ms) {
    WndImpl* impl = WndImpl::Of(wnd);
    if (!impl)
        return false;
    auto it = impl->timerMs.find(id);
    if (it == impl->timerMs.end())
        return false;
    if (ms)
        *ms = it->second;
    return true;
}

// Does not look at whether the timer is set. A tick that pre-translation consumes is not
// dispatched.
void TestFireTimer(CWnd* wnd, UINT_PTR id) {
    if (!wnd || !wnd->m_hWnd)
        return;
    MSG m{wnd->m_hWnd, WM_TIMER, id, 0, GetMessageTime(), GetMessagePos()};
    if (!AfxPreTranslateMessage(&m))
        DispatchMessage(&m);
}
