/*
 * Gives Win32-style windows and messages on top of Qt widgets. Each live window has a made-up
 * handle in one table and a WndImpl that ties the CWnd to its widget. Widget events enter at
 * DispatchWidgetEvent, become messages, and run through CallProc, the window procedure, the
 * message map and the virtual handlers; what is left over ends in a default, either the toolkit's
 * own handling of the event or the layer's. A stack of message contexts lets Default() find the
 * message and event being handled. Handlers may destroy their own window, so code that sends a
 * message keeps the handle and asks IsWindow before it touches the window again.
 */
#include "platform/gui/CWnd.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QTimerEvent>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "platform/base/Cp1250.h"
#include "platform/gui/App.h"
#include "platform/gui/CDialog.h"
#include "platform/gui/CMenu.h"
#include "platform/gui/GuiInternal.h"
#include "platform/gui/QtBridge.h"

const CRuntimeClass CCmdTarget::classInfo = {"CCmdTarget", nullptr};
IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)

CWnd* const wndTop = nullptr;
CWnd* const wndBottom = reinterpret_cast<CWnd*>(1);
CWnd* const wndTopMost = reinterpret_cast<CWnd*>(-1);
CWnd* const wndNoTopMost = reinterpret_cast<CWnd*>(-2);

// ---- handles

namespace {

// A static inside a function is built on first use, so windows can be registered even while other
// files' globals are still being set up.
std::unordered_map<HWND, CWnd*>& Handles() {
    static std::unordered_map<HWND, CWnd*> map;
    return map;
}
// Handles count up in steps of 2, the first being 0x12, and are not used again. A handle kept
// after its window died therefore does not match a newer window, and the IsWindow checks after
// each send rely on that.
uintptr_t g_nextHandle = 0x10;

HWND NewHandle(CWnd* wnd) {
    g_nextHandle += 2;
    HWND h = reinterpret_cast<HWND>(g_nextHandle);
    Handles()[h] = wnd;
    return h;
}

// ---- classes

struct ClassInfo {
    CString name;
    UINT style = 0;
    HCURSOR cursor = nullptr;
    // Tells whether brush means anything: colour 0 is black, a valid background, so it cannot
    // stand for none.
    bool hasBrush = false;
    COLORREF brush = 0;
};

// The list starts with the plain window, the frame or view with a white background, and the dialog
// class. Other code here compares the class name with "#32770" to treat a window as a dialog.
std::vector<ClassInfo>& Classes() {
    static std::vector<ClassInfo> list = {
        {"AfxWnd", CS_DBLCLKS, nullptr, false, 0},
        {"AfxFrameOrView", CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, nullptr, true, RGB(255, 255, 255)},
        {"#32770", CS_DBLCLKS | CS_SAVEBITS, nullptr, false, 0},
    };
    return list;
}

// The result points into the vector, so it holds only until another class is registered.
const ClassInfo* FindClass(const char* name) {
    for (const ClassInfo& c : Classes())
        if (cp1250::StrICmp(c.name, name) == 0)
            return &c;
    return nullptr;
}

// ---- the message being handled, for Default()

struct MsgContext {
    CWnd* wnd;
    MSG msg;
    // The toolkit event behind the message, or null when the message was sent by the program or
    // has no toolkit default to run.
    QEvent* qt;
    WidgetLink* link;
    // Set once the event has gone to its toolkit default, so a handler that calls the default
    // twice does not feed the same event to the widget twice.
    bool done;
    // Set for a key press that may still produce WM_CHAR; the key's default then leaves the event
    // for the character's default.
    bool deferBase;
};
// The contexts live in the CallProc frames, innermost last. Searching from the back finds the
// message a window is handling right now, even when sends are nested.
std::vector<MsgContext*> g_stack;

// ---- input state kept from the input seen

QPoint g_cursor;
Qt::MouseButtons g_buttons;
Qt::KeyboardModifiers g_modifiers;
// Indexed by virtual key code. Mouse buttons and Shift, Ctrl and Alt are answered from g_buttons
// and g_modifiers instead.
bool g_keys[256];
HWND g_capture = nullptr;
// A QPointer turns null when the widget is deleted, so the previous focus window can be looked up
// later without a dangling pointer.
QPointer<QWidget> g_lastFocus;
DWORD g_messageTime = 0;

// The offscreen platform of the tests can neither raise windows nor grab the mouse.
bool Headless() {
    // -1 means not asked yet. The first answer is kept for the whole run, so the first call needs
    // the application object to exist.
    static int headless = -1;
    if (headless < 0)
        headless = QGuiApplication::platformName() == QLatin1String("offscreen") ? 1 : 0;
    return headless == 1;
}

bool IsControlKind(WidgetKind k) {
    return k != WidgetKind::Generic;
}

// The frame that a top-level window's style calls for, as margins around its client area; a child
// has none. A caption without a sizing border gives 3 at the sides and bottom and 3 + 22 = 25 on
// top, so a client area of 200 x 100 makes a window of 206 x 128. WS_CAPTION consists of two bits,
// hence the comparison with the full value.
QMargins NonClient(DWORD style, bool topLevel) {
    if (!topLevel)
        return QMargins();
    int bx = 0, by = 0;
    if (style & WS_THICKFRAME) {
        bx = GetSystemMetrics(SM_CXFRAME) + 1;
        by = GetSystemMetrics(SM_CYFRAME) + 1;
    } else if ((style & WS_DLGFRAME) || (style & WS_CAPTION) == WS_CAPTION) {
        bx = GetSystemMetrics(SM_CXDLGFRAME);
        by = GetSystemMetrics(SM_CYDLGFRAME);
    } else if (style & WS_BORDER) {
        bx = by = 1;
    }
    int caption = (style & WS_CAPTION) == WS_CAPTION ? GetSystemMetrics(SM_CYCAPTION) : 0;
    return QMargins(bx, by + caption, bx, by);
}

UINT MkFlags(Qt::MouseButtons b, Qt::KeyboardModifiers m) {
    UINT f = 0;
    if (b & Qt::LeftButton)
        f |= MK_LBUTTON;
    if (b & Qt::RightButton)
        f |= MK_RBUTTON;
    if (b & Qt::MiddleButton)
        f |= MK_MBUTTON;
    if (m & Qt::ShiftModifier)
        f |= MK_SHIFT;
    if (m & Qt::ControlModifier)
        f |= MK_CONTROL;
    return f;
}

} // namespace

// Gives 0 for a key without an entry here. Backtab is what Qt reports for Shift+Tab, and Key_Enter
// is the keypad's Enter, so both fold into the ordinary key code.
UINT VkFromQtKey(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return 'A' + (key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return '0' + (key - Qt::Key_0);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return VK_F1 + (key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return VK_TAB;
    case Qt::Key_Backspace:
        return VK_BACK;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Insert:
        return VK_INSERT;
    case Qt::Key_Delete:
        return VK_DELETE;
    case Qt::Key_Pause:
        return VK_PAUSE;
    case Qt::Key_Home:
        return VK_HOME;
    case Qt::Key_End:
        return VK_END;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Down:
        return VK_DOWN;
    case Qt::Key_PageUp:
        return VK_PRIOR;
    case Qt::Key_PageDown:
        return VK_NEXT;
    case Qt::Key_Shift:
        return VK_SHIFT;
    case Qt::Key_Control:
        return VK_CONTROL;
    case Qt::Key_Alt:
        return VK_MENU;
    case Qt::Key_Space:
        return VK_SPACE;
    case Qt::Key_CapsLock:
        return VK_CAPITAL;
    default:
        return 0;
    }
}

UINT VkFromKeyEvent(const QKeyEvent* k) {
    // X keycodes 10..18 are the keys 1..9 of a PC keyboard's top row, whatever the layout.
    quint32 code = k->nativeScanCode();
    // Checked before the Qt key, because on some layouts the top row types letters. Keycode 12
    // gives '3' in each case.
    if (code >= 10 && code <= 18)
        return '1' + (code - 10);
    // Keypad digits have codes of their own (VK_NUMPAD0..9), apart from the top row's.
    if ((k->modifiers() & Qt::KeypadModifier) && k->key() >= Qt::Key_0 && k->key() <= Qt::Key_9)
        return 0x60 + (UINT)(k->key() - Qt::Key_0);
    return VkFromQtKey(k->key());
}

// The way back from a virtual key, needed when a handler passes a different key on and
// ToolkitDefault has to make an event for it. 'C' gives Key_A + 2, that is Key_C; a code without
// an entry gives Key_unknown.
int QtKeyFromVk(UINT vk) {
    if (vk >= 'A' && vk <= 'Z')
        return Qt::Key_A + (int)(vk - 'A');
    if (vk >= '0' && vk <= '9')
        return Qt::Key_0 + (int)(vk - '0');
    if (vk >= VK_F1 && vk <= VK_F12)
        return Qt::Key_F1 + (int)(vk - VK_F1);
    switch (vk) {
    case VK_ESCAPE:
        return Qt::Key_Escape;
    case VK_TAB:
        return Qt::Key_Tab;
    case VK_BACK:
        return Qt::Key_Backspace;
    case VK_RETURN:
        return Qt::Key_Return;
    case VK_INSERT:
        return Qt::Key_Insert;
    case VK_DELETE:
        return Qt::Key_Delete;
    case VK_HOME:
        return Qt::Key_Home;
    case VK_END:
        return Qt::Key_End;
    case VK_LEFT:
        return Qt::Key_Left;
    case VK_UP:
        return Qt::Key_Up;
    case VK_RIGHT:
        return Qt::Key_Right;
    case VK_DOWN:
        return Qt::Key_Down;
    case VK_PRIOR:
        return Qt::Key_PageUp;
    case VK_NEXT:
        return Qt::Key_PageDown;
    case VK_SPACE:
        return Qt::Key_Space;
    case VK_SHIFT:
        return Qt::Key_Shift;
    case VK_CONTROL:
        return Qt::Key_Control;
    case VK_MENU:
        return Qt::Key_Alt;
    default:
        return Qt::Key_unknown;
    }
}

// ---- the toolkit side of a window

WidgetLink::~WidgetLink() = default;

QImage& WndImpl::Backing() {
    ResizeBacking();
    return backing;
}

// Keeps the off-screen image as large as the widget but at least 1 x 1, as a QImage of no size is
// null and cannot be painted on. The old picture stays at the top left and only the area that was
// added shows the class background, or white when there is none.
void WndImpl::ResizeBacking() {
    QSize s = widget ? widget->size() : QSize(1, 1);
    if (s.width() < 1)
        s.setWidth(1);
    if (s.height() < 1)
        s.setHeight(1);
    if (backing.size() == s)
        return;
    QImage next(s, QImage::Format_RGB32);
    next.fill(hasBackground ? ToQColor(background) : QColor(Qt::white));
    if (!backing.isNull()) {
        QPainter p(&next);
        // Copies the pixels as they are instead of blending them with the fill.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, backing);
    }
    backing = next;
}

// The exact area is collected in invalid, and the erase flag stays set once any caller has asked
// for it. update() only schedules a paint event; WM_PAINT goes out when HandlePaint gets it.
void WndImpl::Invalidate(const QRegion& r, bool eraseToo) {
    invalid += r.intersected(ClientQRect());
    erase = erase || eraseToo;
    if (widget)
        widget->update(r.boundingRect());
}

QRect WndImpl::ClientQRect() const {
    return widget ? QRect(QPoint(0, 0), widget->size()) : QRect();
}

// Only the layer's own widgets derive from WidgetLink as well, so the cast also tells them from
// plain Qt widgets. Null goes in and comes out as null, and a widget whose window has been
// detached gives null too.
WndImpl* ImplOfWidget(QWidget* w) {
    auto* link = dynamic_cast<WidgetLink*>(w);
    return link ? link->impl : nullptr;
}

// Climbs to the nearest widget that belongs to a window. A control may contain helper widgets,
// such as the line edit inside an editable combo box, and events or focus on those count for the
// control.
CWnd* WindowOfWidget(QObject* o) {
    for (; o; o = o->parent()) {
        if (!o->isWidgetType())
            return nullptr;
        if (WndImpl* impl = ImplOfWidget(static_cast<QWidget*>(o)))
            return impl->wnd;
    }
    return nullptr;
}

// Clears up after a widget that died first. The handle, the capture and the pointers both ways are
// dropped without WM_DESTROY or WM_NCDESTROY; the CWnd object lives on without a window. A null
// impl means that Detach has already done this.
void WidgetGone(WidgetLink* link) {
    WndImpl* impl = link->impl;
    if (!impl)
        return;
    // The toolkit took the widget without the window being destroyed first.
    link->impl = nullptr;
    impl->widget = nullptr;
    impl->link = nullptr;
    CWnd* wnd = impl->wnd;
    Handles().erase(impl->handle);
    if (g_capture == impl->handle)
        g_capture = nullptr;
    if (wnd) {
        wnd->m_hWnd = nullptr;
        GuiInternal::ForgetImpl(wnd);
    }
    delete impl;
}

// Only clears the pointer. The caller still owns the WndImpl and deletes it.
void GuiInternal::ForgetImpl(CWnd* wnd) {
    wnd->m_impl = nullptr;
}

void GuiInternal::SetImpl(CWnd* wnd, WndImpl* impl) {
    wnd->m_impl = impl;
    wnd->m_hWnd = impl ? impl->handle : nullptr;
    if (impl)
        Handles()[impl->handle] = wnd;
}

// ---- dispatch

static LRESULT CallProc(CWnd* wnd, UINT m, WPARAM w, LPARAM l, QEvent* qt, bool* defaultDone = nullptr,
                        bool deferBase = false) {
    // The single way into a window procedure. It returns 0 for an object without a window, and
    // defaultDone tells the caller whether a handler let the event reach its toolkit default.
    WndImpl* impl = wnd->Impl();
    if (!impl)
        return 0;
    MsgContext ctx{wnd,   {impl->handle, m, w, l, g_messageTime, {g_cursor.x(), g_cursor.y()}},
                   qt,    impl->link,
                   false, deferBase};
    g_stack.push_back(&ctx);
    // A procedure set with SetWindowProc replaces the framework's. After the call only ctx may be
    // read, because the handler may have destroyed the window and its WndImpl.
    WNDPROC proc = impl->proc ? impl->proc : AfxWndProc;
    LRESULT r = proc(wnd, m, w, l);
    g_stack.erase(std::find(g_stack.begin(), g_stack.end(), &ctx));
    if (defaultDone)
        *defaultDone = ctx.done;
    return r;
}

LRESULT AfxWndProc(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return wnd->WindowProc(message, wParam, lParam);
}

// Calls the procedure directly, without a new context, so a replacement procedure can hand a
// message to the old one and Default() still finds the original event.
LRESULT CallWindowProc(WNDPROC proc, CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(wnd, message, wParam, lParam) : 0;
}

// A known class answers with AfxWndProc whichever it is, so the result is useful mainly as a test
// for existence; null means that the class is unknown.
WNDPROC GetClassWindowProc(const char* className) {
    static const char* known[] = {"Edit", "Button", "Static", "ComboBox", "ListBox"};
    for (const char* k : known)
        if (cp1250::StrICmp(k, className) == 0)
            return AfxWndProc;
    return FindClass(className) ? AfxWndProc : nullptr;
}

// The name is built from the arguments, so asking twice for the same style, cursor and colour
// finds the same class. 0xFFFFFFFF marks a missing brush and cannot clash with a colour, as an RGB
// value leaves the top byte 0.
LPCTSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON) {
    CString name;
    name.Format("Afx:%x:%p:%x", classStyle, cursor,
                background && !background->m_null ? (unsigned)background->m_color : 0xFFFFFFFFu);
    if (const ClassInfo* c = FindClass(name))
        return c->name;
    ClassInfo info;
    info.name = name;
    info.style = classStyle;
    info.cursor = cursor;
    info.hasBrush = background && !background->m_null;
    info.brush = info.hasBrush ? background->m_color : 0;
    Classes().push_back(info);
    // The list only grows, so the name stays where it is once the list stops moving; keep a
    // copy that never moves.
    static std::vector<std::unique_ptr<CString>> names;
    names.push_back(std::make_unique<CString>(name));
    return *names.back();
}

// The id itself serves as the handle. CursorShapeOf compares it with the IDC values again, and an
// unknown or null cursor becomes the arrow.
HCURSOR LoadStandardCursor(const char* id) {
    return (HCURSOR)id;
}

static Qt::CursorShape CursorShapeOf(HCURSOR c) {
    if (c == (HCURSOR)IDC_IBEAM)
        return Qt::IBeamCursor;
    if (c == (HCURSOR)IDC_WAIT)
        return Qt::WaitCursor;
    if (c == (HCURSOR)IDC_CROSS)
        return Qt::CrossCursor;
    if (c == (HCURSOR)IDC_HAND)
        return Qt::PointingHandCursor;
    return Qt::ArrowCursor;
}

// Searched from the end, so of two entries for the same message the one added later wins.
const CCmdTarget::MapEntry* CCmdTarget::FindMessageEntry(UINT message) const {
    for (auto it = m_map.rbegin(); it != m_map.rend(); ++it)
        if (it->kind == kMessage && it->message == message)
            return &*it;
    return nullptr;
}

// Finds the handler for a command or a notification, later entries first. An entry covers the ids
// from first to last, both included. With a notify pointer only notification entries count;
// without one, only command and control entries do.
BOOL CCmdTarget::OnCmdMsg(UINT id, int code, NMHDR* notify, LRESULT* result) {
    for (auto it = m_map.rbegin(); it != m_map.rend(); ++it) {
        const MapEntry& e = *it;
        if (id < e.first || id > e.last)
            continue;
        if (notify) {
            if (e.kind == kNotify && e.code == (UINT)code) {
                e.onCommand(id, notify, result);
                return TRUE;
            }
            continue;
        }
        // A menu command, an accelerator and a button click (BN_CLICKED is 0) all reach ON_COMMAND.
        if ((e.kind == kCommand && (code == 0 || code == 1)) ||
            (e.kind == kControl && e.code == (UINT)code)) {
            e.onCommand(id, nullptr, result);
            return TRUE;
        }
    }
    return FALSE;
}

CWnd::CWnd() = default;

// When this runs the derived part of the object is already gone, so the virtual calls made during
// DestroyWindow land in CWnd's own versions. A class whose overrides must see WM_DESTROY has to
// destroy its window earlier.
CWnd::~CWnd() {
    if (m_hWnd)
        DestroyWindow();
    else if (m_impl) {
        delete m_impl;
        m_impl = nullptr;
    }
}

// A pure lookup: an unknown handle gives null, and no wrapper object is made for it.
CWnd* CWnd::FromHandle(HWND hwnd) {
    if (!hwnd)
        return nullptr;
    auto it = Handles().find(hwnd);
    return it == Handles().end() ? nullptr : it->second;
}

BOOL IsWindow(HWND hwnd) {
    return CWnd::FromHandle(hwnd) != nullptr;
}

WNDPROC CWnd::GetWindowProc() const {
    return m_impl ? (m_impl->proc ? m_impl->proc : AfxWndProc) : nullptr;
}

// Returns the procedure used so far, which the caller needs in order to pass messages on with
// CallWindowProc. Setting null brings AfxWndProc back.
WNDPROC CWnd::SetWindowProc(WNDPROC proc) {
    if (!m_impl)
        return nullptr;
    WNDPROC old = GetWindowProc();
    m_impl->proc = proc;
    return old;
}

// Prefers the innermost message of this window and falls back to the innermost of any window. The
// result points into a CallProc frame, so it may be read only while that message is being handled.
const MSG* CWnd::GetCurrentMessage() const {
    for (auto it = g_stack.rbegin(); it != g_stack.rend(); ++it)
        if ((*it)->wnd == this)
            return &(*it)->msg;
    return g_stack.empty() ? nullptr : &g_stack.back()->msg;
}

// Runs the handler before it returns. No toolkit event goes with it, so the default processing
// ends in LayerDefault.
LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (!m_hWnd)
        return 0;
    return CallProc(this, message, wParam, lParam, nullptr);
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* w = CWnd::FromHandle(hwnd);
    return w ? w->SendMessage(message, wParam, lParam) : 0;
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::PostMessage(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::SendDlgItemMessage(int id, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* item = GetDlgItem(id);
    return item ? item->SendMessage(message, wParam, lParam) : 0;
}

void CWnd::SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam, BOOL deep) {
    for (CWnd* c = GetWindow(GW_CHILD); c; c = c->GetWindow(GW_HWNDNEXT)) {
        HWND h = c->m_hWnd;
        c->SendMessage(message, wParam, lParam);
        // Looked up again by handle, because the handler may have destroyed the child. A child
        // that is gone has no next sibling to ask for, so the walk ends there.
        CWnd* still = FromHandle(h);
        if (deep && still)
            still->SendMessageToDescendants(message, wParam, lParam, TRUE);
        if (!still)
            break;
    }
}

// OnWndMsg answers whether the message was handled at all, and the value for the sender comes
// through result. Only an unhandled message goes on to the default.
LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

// Commands and notifications are routed first, then the message map is asked, and only then the
// virtual handlers. A map entry therefore hides the virtual handler for the same message. Messages
// that are not listed return FALSE and get the default processing.
BOOL CWnd::OnWndMsg(UINT message, WPARAM w, LPARAM l, LRESULT* r) {
    *r = 0;
    if (message == WM_COMMAND)
        return OnCommand(w, l);
    if (message == WM_NOTIFY) {
        LRESULT res = 0;
        if (OnNotify(w, l, &res)) {
            *r = res;
            return TRUE;
        }
        return FALSE;
    }
    if (const MapEntry* e = FindMessageEntry(message)) {
        *r = e->onMessage(w, l);
        return TRUE;
    }
    // Built for every message, but it is a point only for the mouse messages.
    CPoint pt(l);
    switch (message) {
    case WM_CREATE:
        *r = OnCreate(reinterpret_cast<LPCREATESTRUCT>(l));
        return TRUE;
    case WM_DESTROY:
        OnDestroy();
        return TRUE;
    case WM_NCDESTROY:
        OnNcDestroy();
        return TRUE;
    case WM_SIZE:
        OnSize((UINT)w, LOWORD(l), HIWORD(l));
        return TRUE;
    case WM_MOVE:
        // Positions are read as signed: x = -10, on a screen left of the main one, travels as
        // 0xFFF6 and must come back as -10. A size cannot be negative, so WM_SIZE uses the plain
        // words.
        OnMove(GET_X_LPARAM(l), GET_Y_LPARAM(l));
        return TRUE;
    case WM_PAINT:
        OnPaint();
        return TRUE;
    case WM_ERASEBKGND:
        *r = OnEraseBkgnd(reinterpret_cast<CDC*>(w));
        return TRUE;
    case WM_TIMER:
        OnTimer((UINT_PTR)w);
        return TRUE;
    case WM_MOUSEMOVE:
        OnMouseMove((UINT)w, pt);
        return TRUE;
    case WM_LBUTTONDOWN:
        OnLButtonDown((UINT)w, pt);
        return TRUE;
    case WM_LBUTTONUP:
        OnLButtonUp((UINT)w, pt);
        return TRUE;
    case WM_LBUTTONDBLCLK:
        OnLButtonDblClk((UINT)w, pt);
        return TRUE;
    case WM_RBUTTONDOWN:
        OnRButtonDown((UINT)w, pt);
        return TRUE;
    case WM_RBUTTONUP:
        OnRButtonUp((UINT)w, pt);
        return TRUE;
    case WM_RBUTTONDBLCLK:
        OnRButtonDblClk((UINT)w, pt);
        return TRUE;
    case WM_MBUTTONDOWN:
        OnMButtonDown((UINT)w, pt);
        return TRUE;
    case WM_MBUTTONUP:
        OnMButtonUp((UINT)w, pt);
        return TRUE;
    // The distance is the signed high word: one notch towards the user is -120 and arrives as
    // 0xFF88. Unlike in the other mouse messages, the point is in screen coordinates.
    case WM_MOUSEWHEEL:
        *r = OnMouseWheel(LOWORD(w), (short)HIWORD(w), pt);
        return TRUE;
    case WM_KEYDOWN:
        OnKeyDown((UINT)w, LOWORD(l), HIWORD(l));
        return TRUE;
    case WM_KEYUP:
        OnKeyUp((UINT)w, LOWORD(l), HIWORD(l));
        return TRUE;
    case WM_CHAR:
        OnChar((UINT)w, LOWORD(l), HIWORD(l));
        return TRUE;
    case WM_SYSKEYDOWN:
        OnSysKeyDown((UINT)w, LOWORD(l), HIWORD(l));
        return TRUE;
    case WM_SETFOCUS:
        OnSetFocus(FromHandle(reinterpret_cast<HWND>(w)));
        return TRUE;
    case WM_KILLFOCUS:
        OnKillFocus(FromHandle(reinterpret_cast<HWND>(w)));
        return TRUE;
    case WM_CLOSE:
        OnClose();
        return TRUE;
    case WM_SHOWWINDOW:
        OnShowWindow((BOOL)w, (UINT)l);
        return TRUE;
    case WM_GETMINMAXINFO:
        OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(l));
        return TRUE;
    case WM_SYSCOMMAND:
        OnSysCommand((UINT)w, l);
        return TRUE;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC: {
        // Indexed by the distance from WM_CTLCOLOREDIT, so the order must follow the message
        // numbers. Slot 4 belongs to a message that this switch does not handle; it keeps the
        // static entry at index 5, where WM_CTLCOLORSTATIC looks for it.
        static const UINT kinds[] = {CTLCOLOR_EDIT,  CTLCOLOR_LISTBOX, CTLCOLOR_BTN, CTLCOLOR_DLG, 5,
                                     CTLCOLOR_STATIC};
        *r = reinterpret_cast<LRESULT>(OnCtlColor(reinterpret_cast<CDC*>(w),
                                                  FromHandle(reinterpret_cast<HWND>(l)),
                                                  kinds[message - WM_CTLCOLOREDIT]));
        return TRUE;
    }
    case WM_DRAWITEM:
        OnDrawItem((int)w, reinterpret_cast<LPDRAWITEMSTRUCT>(l));
        *r = TRUE;
        return TRUE;
    case WM_CAPTURECHANGED:
        OnCaptureChanged(FromHandle(reinterpret_cast<HWND>(l)));
        return TRUE;
    case WM_ENABLE:
        OnEnable((BOOL)w);
        return TRUE;
    case WM_INITMENU:
        OnInitMenu(reinterpret_cast<CMenu*>(w));
        return TRUE;
    case WM_WINDOWPOSCHANGING:
        OnWindowPosChanging(reinterpret_cast<WINDOWPOS*>(l));
        return TRUE;
    case WM_QUERYNEWPALETTE:
        *r = OnQueryNewPalette();
        return TRUE;
    case WM_PALETTECHANGED:
        OnPaletteChanged(FromHandle(reinterpret_cast<HWND>(w)));
        return TRUE;
    // The sender may be an up-down control, handed on as the bar pointer; use it as a window only.
    case WM_VSCROLL:
        OnVScroll(LOWORD(w), HIWORD(w), reinterpret_cast<CScrollBar*>(FromHandle(reinterpret_cast<HWND>(l))));
        return TRUE;
    case WM_HSCROLL:
        OnHScroll(LOWORD(w), HIWORD(w), reinterpret_cast<CScrollBar*>(FromHandle(reinterpret_cast<HWND>(l))));
        return TRUE;
    default:
        return FALSE;
    }
}

// The low word is the id, the high word the notification code, and lParam the control's handle, or
// 0 for a menu or an accelerator. The control itself gets the first chance through OnChildNotify,
// so a control class can deal with its own notifications; what it leaves goes to the command map.
BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    UINT id = LOWORD(wParam);
    int code = HIWORD(wParam);
    if (lParam) {
        CWnd* ctl = FromHandle(reinterpret_cast<HWND>(lParam));
        if (ctl && ctl->OnChildNotify(WM_COMMAND, wParam, lParam, nullptr))
            return TRUE;
    }
    return OnCmdMsg(id, code);
}

// The same two steps as OnCommand, but the id and code come from the NMHDR; the wParam is not
// used.
BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* result) {
    NMHDR* n = reinterpret_cast<NMHDR*>(lParam);
    if (!n)
        return FALSE;
    CWnd* from = FromHandle(n->hwndFrom);
    if (from && from->OnChildNotify(WM_NOTIFY, (WPARAM)n->idFrom, lParam, result))
        return TRUE;
    return OnCmdMsg((UINT)n->idFrom, (int)n->code, n, result);
}

BOOL CWnd::OnChildNotify(UINT, WPARAM, LPARAM, LRESULT*) {
    return FALSE;
}

// Runs the default with the parameters the message arrived with. A handler that changed its
// arguments and wants the change to count must call DefWindowProc itself. Outside of any message
// for this window it does nothing and returns 0.
LRESULT CWnd::Default() {
    const MSG* m = nullptr;
    for (auto it = g_stack.rbegin(); it != g_stack.rend(); ++it)
        if ((*it)->wnd == this) {
            m = &(*it)->msg;
            break;
        }
    if (!m)
        return 0;
    return DefWindowProc(m->message, m->wParam, m->lParam);
}

// Looks for the innermost context of this window with the same message. If that has an unused
// toolkit event, the widget's own handling runs, with both the original and the given wParam so
// that a change can be noticed. In all other cases the layer's default runs.
LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    for (auto it = g_stack.rbegin(); it != g_stack.rend(); ++it) {
        MsgContext* c = *it;
        if (c->wnd != this || c->msg.message != message)
            continue;
        if (c->qt && !c->done) {
            // Marked before the call, so a default that is reached again from inside it does not
            // hand the event over a second time.
            c->done = true;
            return GuiInternal::ToolkitDefault(this, c->qt, c->link, message, c->msg.wParam, wParam, lParam,
                                               c->deferBase);
        }
        // Only the innermost match counts: a message the program sends while the same one is being
        // handled does not use up the outer event.
        break;
    }
    return GuiInternal::LayerDefault(this, message, wParam, lParam);
}

BOOL CWnd::PreTranslateMessage(MSG*) {
    return FALSE;
}

// ---- default handlers

int CWnd::OnCreate(LPCREATESTRUCT) {
    // The handlers from here to OnHScroll are the base versions that overrides call. Apart from
    // OnDrawItem they ignore their arguments and work on the message as it arrived, so new values
    // given to a base call have no effect. A result of -1 from OnCreate makes CreateEx fail.
    return (int)Default();
}
void CWnd::OnDestroy() {
    Default();
}
void CWnd::OnNcDestroy() {
    Default();
    // Detach frees the WndImpl and clears the handle. PostNcDestroy has to come last, as an
    // override may delete the object there.
    GuiInternal::Detach(this);
    PostNcDestroy();
}
void CWnd::OnSize(UINT, int, int) {
    Default();
}
void CWnd::OnMove(int, int) {
    Default();
}
void CWnd::OnPaint() {
    Default();
}
BOOL CWnd::OnEraseBkgnd(CDC*) {
    return (BOOL)Default();
}
void CWnd::OnTimer(UINT_PTR) {
    Default();
}
void CWnd::OnMouseMove(UINT, CPoint) {
    Default();
}
void CWnd::OnLButtonDown(UINT, CPoint) {
    Default();
}
void CWnd::OnLButtonUp(UINT, CPoint) {
    Default();
}
void CWnd::OnLButtonDblClk(UINT, CPoint) {
    Default();
}
void CWnd::OnRButtonDown(UINT, CPoint) {
    Default();
}
void CWnd::OnRButtonUp(UINT, CPoint) {
    Default();
}
void CWnd::OnRButtonDblClk(UINT, CPoint) {
    Default();
}
void CWnd::OnMButtonDown(UINT, CPoint) {
    Default();
}
void CWnd::OnMButtonUp(UINT, CPoint) {
    Default();
}
BOOL CWnd::OnMouseWheel(UINT, short, CPoint) {
    return (BOOL)Default();
}
void CWnd::OnKeyDown(UINT, UINT, UINT) {
    Default();
}
void CWnd::OnKeyUp(UINT, UINT, UINT) {
    Default();
}
void CWnd::OnChar(UINT, UINT, UINT) {
    Default();
}
void CWnd::OnSysKeyDown(UINT, UINT, UINT) {
    Default();
}
void CWnd::OnSetFocus(CWnd*) {
    Default();
}
void CWnd::OnKillFocus(CWnd*) {
    Default();
}
void CWnd::OnClose() {
    Default();
}
void CWnd::OnShowWindow(BOOL, UINT) {
    Default();
}
void CWnd::OnGetMinMaxInfo(MINMAXINFO*) {
    Default();
}
void CWnd::OnSysCommand(UINT, LPARAM) {
    Default();
}
HBRUSH CWnd::OnCtlColor(CDC*, CWnd*, UINT) {
    return reinterpret_cast<HBRUSH>(Default());
}
void CWnd::OnDrawItem(int, LPDRAWITEMSTRUCT dis) {
    if (dis) {
        CWnd* item = FromHandle(dis->hwndItem);
        // The control gets the chance to draw itself before the parent's default runs.
        if (item && item->OnChildNotify(WM_DRAWITEM, dis->CtlID, reinterpret_cast<LPARAM>(dis), nullptr))
            return;
    }
    Default();
}
void CWnd::OnCaptureChanged(CWnd*) {
    Default();
}
void CWnd::OnEnable(BOOL) {
    Default();
}
void CWnd::OnInitMenu(CMenu*) {
    Default();
}
void CWnd::OnWindowPosChanging(WINDOWPOS*) {
    Default();
}
BOOL CWnd::OnQueryNewPalette() {
    return (BOOL)Default();
}
void CWnd::OnPaletteChanged(CWnd*) {
    Default();
}
void CWnd::OnVScroll(UINT, UINT, CScrollBar*) {
    Default();
}
void CWnd::OnHScroll(UINT, UINT, CScrollBar*) {
    Default();
}

// ---- creation

static WidgetKind KindFor(const CString& cls, DWORD style) {
    return GuiInternal::ControlKindOf(cls, style);
}

class GenericWidget : public WndWidget<QWidget> {
public:
    using WndWidget<QWidget>::WndWidget;
};

// An override may change the structure or return FALSE to stop the creation. CreateEx takes the
// parent, class, style, id, title and place back out of it afterwards.
BOOL CWnd::PreCreateWindow(CREATESTRUCT&) {
    return TRUE;
}

// Adds WS_CHILD, so the call fails without a live parent. The rectangle's edges are turned into a
// width and a height.
BOOL CWnd::Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                  CCreateContext* context) {
    return CreateEx(0, className, windowName, style | WS_CHILD, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr,
                    reinterpret_cast<HMENU>((uintptr_t)id), context);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect,
                    CWnd* parent, UINT id, LPVOID param) {
    return CreateEx(exStyle, className, windowName, style, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr,
                    reinterpret_cast<HMENU>((uintptr_t)id), param);
}

// Makes the WndImpl and the handle, then the widget with its flags and place, and only then sends
// WM_CREATE, WM_SIZE and WM_MOVE and shows the window. FALSE means that the object already had a
// window, PreCreateWindow refused, a child had no parent, WM_CREATE gave -1, or a handler
// destroyed the window.
BOOL CWnd::CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, int x, int y, int cx,
                    int cy, HWND parent, HMENU idOrMenu, LPVOID param) {
    if (m_hWnd)
        return FALSE;
    EnsureApplication();
    // Filled by position, so the values must keep the field order of CREATESTRUCT, in which cy
    // comes before cx and y before x.
    CREATESTRUCT cs{param, nullptr, idOrMenu,    parent,     cy,        cx,
                    y,     x,       (LONG)style, windowName, className, exStyle};
    if (!PreCreateWindow(cs))
        return FALSE;
    CWnd* parentWnd = FromHandle(cs.hwndParent);
    bool child = (cs.style & WS_CHILD) != 0;
    if (child && !parentWnd)
        return FALSE;
    CString cls = cs.lpszClass ? cs.lpszClass : "AfxWnd";
    auto* impl = new WndImpl;
    impl->wnd = this;
    impl->className = cls;
    impl->style = (DWORD)cs.style;
    impl->exStyle = cs.dwExStyle;
    impl->topLevel = !child;
    impl->kind = KindFor(cls, impl->style);
    // The menu argument doubles as the control id of a child; a top-level window gets 0.
    impl->id = child ? (int)(uintptr_t)cs.hMenu : 0;
    if (const ClassInfo* ci = FindClass(cls)) {
        impl->classStyle = ci->style;
        impl->hasBackground = ci->hasBrush;
        impl->background = ci->brush;
    }
    impl->handle = NewHandle(this);
    m_impl = impl;
    m_hWnd = impl->handle;

    QWidget* qparent = nullptr;
    // A child goes inside the parent's widget. An owned top-level window is attached to the
    // owner's outermost widget, and GetOwner and DestroyTree later find the owner through that
    // link.
    if (parentWnd && parentWnd->m_impl && parentWnd->m_impl->widget)
        qparent = child ? parentWnd->m_impl->widget : parentWnd->m_impl->widget->window();
    QWidget* w = nullptr;
    if (impl->kind == WidgetKind::Generic) {
        auto* g = new GenericWidget(qparent);
        g->impl = impl;
        impl->link = g;
        // HandlePaint covers the widget from the backing image, so Qt does not need to clear it
        // first, which would flicker.
        g->setAttribute(Qt::WA_OpaquePaintEvent);
        g->setAttribute(Qt::WA_NoSystemBackground);
        // A click does not move the focus by itself; the program does that with SetFocus.
        g->setFocusPolicy(Qt::NoFocus);
        if (const ClassInfo* ci = FindClass(cls))
            g->setCursor(CursorShapeOf(ci->cursor));
        w = g;
    } else {
        w = GuiInternal::CreateControlWidget(impl, qparent);
    }
    impl->widget = w;
    // Without tracking Qt reports moves only while a button is held down, but WM_MOUSEMOVE is
    // expected without one too.
    w->setMouseTracking(true);
    if (!child) {
        Qt::WindowFlags f;
        bool captioned = (impl->style & WS_CAPTION) == WS_CAPTION;
        // A pop-up without a caption gets no frame at all. With the no-activate or tool window
        // style it becomes a tool tip kind of window that does not take the focus.
        if (!captioned && (impl->style & WS_POPUP)) {
            f = Qt::Tool | Qt::FramelessWindowHint;
            if (impl->exStyle & (WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW))
                f = Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus;
        } else if (cls == "#32770") {
            f = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
            // A tool window (the find bar) stays above its owner without taking its place.
            if (impl->exStyle & WS_EX_TOOLWINDOW)
                f = Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
            if (impl->style & WS_SYSMENU)
                f |= Qt::WindowCloseButtonHint;
        } else {
            f = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
            if (impl->style & WS_SYSMENU)
                f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
            if (impl->style & WS_MINIMIZEBOX)
                f |= Qt::WindowMinimizeButtonHint;
            if (impl->style & WS_MAXIMIZEBOX)
                f |= Qt::WindowMaximizeButtonHint;
        }
        w->setWindowFlags(f);
        if (impl->exStyle & WS_EX_TOPMOST)
            w->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    }
    // Without a given place the window is centred on the main screen, and without a width it takes
    // three quarters of the free area: 1920 x 1040 gives 1440 x 780 at 240, 130. The width alone
    // decides, so a height given with a default width is ignored.
    if (cs.x == CW_USEDEFAULT) {
        QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        int ccx = cs.cx == CW_USEDEFAULT ? screen.width() * 3 / 4 : cs.cx;
        int ccy = cs.cx == CW_USEDEFAULT ? screen.height() * 3 / 4 : cs.cy;
        cs.cx = ccx;
        cs.cy = ccy;
        cs.x = screen.x() + (screen.width() - ccx) / 2;
        cs.y = screen.y() + (screen.height() - ccy) / 2;
    }
    GuiInternal::PlaceWidget(impl, QRect(cs.x, cs.y, cs.cx, cs.cy));
    if (impl->style & WS_DISABLED)
        w->setEnabled(false);
    // Goes straight to the default, so no WM_SETTEXT handler of the class runs before its
    // WM_CREATE.
    if (cs.lpszName)
        GuiInternal::LayerDefault(this, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(cs.lpszName));
    impl->Invalidate(QRegion(impl->ClientQRect()), true);
    // Recorded here so that SyncGeometry does not take the first placement for a change; the first
    // WM_SIZE and WM_MOVE are sent explicitly below.
    impl->lastSize = w->size();
    impl->lastPos = GuiInternal::ClientOrigin(impl);

    HWND self = m_hWnd;
    // The handler may already have destroyed the window itself, and the object and WndImpl with
    // it, so the handle saved above is asked before anything else is touched.
    if (SendMessage(WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        if (::IsWindow(self))
            DestroyWindow();
        return FALSE;
    }
    if (!::IsWindow(self))
        return FALSE;
    impl->quiet = false;
    if (!child)
        GuiInternal::ApplyMinMax(this);
    GuiInternal::CalcNonClient(impl);
    if (!::IsWindow(self))
        return FALSE;
    SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(w->width(), w->height()));
    SendMessage(WM_MOVE, 0, MAKELPARAM(impl->lastPos.x(), impl->lastPos.y()));
    // Shown last, when the handlers have made the children and know the size.
    if (::IsWindow(self) && (impl->style & WS_VISIBLE))
        ShowWindow(child ? SW_SHOW : SW_SHOWNORMAL);
    return ::IsWindow(self);
}

// Takes the outer rectangle, frame included, and gives the widget the client part: 206 x 128 at
// 10, 10 with a caption becomes 200 x 100 at 13, 35. A rectangle smaller than its frame gives size
// 0.
void GuiInternal::PlaceWidget(WndImpl* impl, const QRect& windowRect) {
    QWidget* w = impl->widget;
    QRect client = windowRect.marginsRemoved(NonClient(impl->style, impl->topLevel));
    if (client.width() < 0)
        client.setWidth(0);
    if (client.height() < 0)
        client.setHeight(0);
    // For a combo box the height given means the height with the list open. It is remembered, and
    // the widget takes the height of the closed box.
    if (impl->kind == WidgetKind::ComboBox) {
        impl->droppedHeight = client.height();
        client.setHeight(std::max(1, w->sizeHint().height()));
    }
    w->setGeometry(client);
}

// For a top-level window geometry() leaves the frame out, so this is the client corner on the
// screen; for a child it is the corner inside the parent.
QPoint GuiInternal::ClientOrigin(WndImpl* impl) {
    if (!impl->widget)
        return QPoint();
    if (impl->topLevel)
        return impl->widget->geometry().topLeft();
    return impl->widget->pos();
}

// Asks the window for its size limits and passes them to the widget. The limits in MINMAXINFO
// count the frame, while the widget's do not, so the frame is taken off: with 3 at each side a
// minimum width of 306 becomes 300.
void GuiInternal::ApplyMinMax(CWnd* wnd) {
    WndImpl* impl = wnd->Impl();
    QMargins nc = NonClient(impl->style, true);
    MINMAXINFO mmi{};
    QRect screen = QGuiApplication::primaryScreen()->geometry();
    mmi.ptMaxSize = {screen.width(), screen.height()};
    mmi.ptMinTrackSize = {nc.left() + nc.right() + 1, nc.top() + nc.bottom() + 1};
    mmi.ptMaxTrackSize = {100000, 100000};
    HWND h = wnd->m_hWnd;
    wnd->SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    // The window is checked first, since impl is freed together with it and may only be read while
    // the handle is alive.
    if (!::IsWindow(h) || !impl->widget)
        return;
    impl->widget->setMinimumSize(std::max(0, (int)mmi.ptMinTrackSize.x - nc.left() - nc.right()),
                                 std::max(0, (int)mmi.ptMinTrackSize.y - nc.top() - nc.bottom()));
    // 100000 is the value set above for no limit. The widget gets a maximum only if the handler
    // lowered at least one side.
    if (mmi.ptMaxTrackSize.x < 100000 || mmi.ptMaxTrackSize.y < 100000)
        impl->widget->setMaximumSize(std::max(1, (int)mmi.ptMaxTrackSize.x - nc.left() - nc.right()),
                                     std::max(1, (int)mmi.ptMaxTrackSize.y - nc.top() - nc.bottom()));
}

BOOL CWnd::DestroyWindow() {
    if (!m_hWnd || !m_impl)
        return FALSE;
    // A handler that destroys its window again while it is already going down gets TRUE, and the
    // teardown does not start a second time.
    if (m_impl->destroying)
        return TRUE;
    GuiInternal::DestroyTree(this);
    return TRUE;
}

void GuiInternal::DestroyTree(CWnd* root) {
    WndImpl* rootImpl = root->Impl();
    QPointer<QWidget> rootWidget = rootImpl->widget;
    // Owned top-level windows go first, then the window gets WM_DESTROY before its children and
    // WM_NCDESTROY after them.
    std::vector<HWND> owned;
    // The handles are collected first, because destroying a window removes it from the very table
    // this loop walks through.
    for (auto& [h, w] : Handles())
        if (w != root && w->Impl() && w->Impl()->topLevel && w->Impl()->widget && rootWidget &&
            w->Impl()->widget->parentWidget() == rootWidget.data())
            owned.push_back(h);
    for (HWND h : owned)
        if (CWnd* w = CWnd::FromHandle(h))
            w->DestroyWindow();
    std::vector<HWND> order;
    // Lists the window before its children. Read forwards, the order serves WM_DESTROY, and
    // backwards WM_NCDESTROY. The destroying mark keeps handlers from starting another teardown
    // and makes Detach leave the widgets alone.
    std::function<void(CWnd*)> collect = [&](CWnd* w) {
        order.push_back(w->m_hWnd);
        w->Impl()->destroying = true;
        if (!w->Impl()->widget)
            return;
        for (QObject* o : w->Impl()->widget->children())
            if (o->isWidgetType())
                if (WndImpl* ci = ImplOfWidget(static_cast<QWidget*>(o)))
                    if (!ci->topLevel && !ci->destroying)
                        collect(ci->wnd);
    };
    collect(root);
    // Released while the window can still receive WM_CAPTURECHANGED, and before any WM_DESTROY.
    if (g_capture && std::find(order.begin(), order.end(), g_capture) != order.end())
        ReleaseCapture();
    for (HWND h : order)
        if (CWnd* w = CWnd::FromHandle(h)) {
            // The timers stop before WM_DESTROY, so no tick reaches a window whose handler has
            // cleared its data. Each window is looked up again by handle, as an earlier handler
            // may have removed it.
            for (auto& [id, qid] : w->Impl()->timers)
                if (w->Impl()->widget)
                    w->Impl()->widget->killTimer(qid);
            w->Impl()->timers.clear();
            w->Impl()->timerMs.clear();
            w->SendMessage(WM_DESTROY);
        }
    if (rootWidget)
        rootWidget->hide();
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (CWnd* w = CWnd::FromHandle(*it))
            w->SendMessage(WM_NCDESTROY);
    // Windows whose handler skipped the framework's WM_NCDESTROY are let go here.
    for (HWND h : order)
        if (CWnd* w = CWnd::FromHandle(h))
            GuiInternal::Detach(w);
    if (rootWidget) {
        // Only the root widget is deleted, and Qt deletes its children with it. The deletion is
        // put off to the event loop because this may run inside an event handler of that same
        // widget.
        rootWidget->setParent(nullptr);
        rootWidget->deleteLater();
    }
}

// Cuts the window loose and frees its WndImpl. With the link cleared, later events of the widget
// no longer reach the window and WidgetGone finds nothing to do. The widget is deleted here only
// when no DestroyTree is under way, as that one deletes the whole tree itself.
void GuiInternal::Detach(CWnd* wnd) {
    WndImpl* impl = wnd->Impl();
    if (!impl)
        return;
    Handles().erase(impl->handle);
    if (g_capture == impl->handle)
        g_capture = nullptr;
    if (impl->link)
        impl->link->impl = nullptr;
    if (impl->widget && !impl->destroying) {
        impl->widget->hide();
        impl->widget->deleteLater();
    }
    delete impl->systemMenu;
    wnd->m_impl = nullptr;
    wnd->m_hWnd = nullptr;
    delete impl;
}

// Moves a live window from its present object to this one. The handle, widget, style and timers
// stay, and only the object that receives the messages changes. It fails if this object already
// has a window or the handle is unknown.
BOOL CWnd::SubclassWindow(HWND hwnd) {
    CWnd* old = FromHandle(hwnd);
    if (!old || old == this || m_hWnd || !old->m_impl)
        return FALSE;
    WndImpl* impl = old->m_impl;
    old->m_impl = nullptr;
    old->m_hWnd = nullptr;
    impl->wnd = this;
    m_impl = impl;
    m_hWnd = hwnd;
    Handles()[hwnd] = this;
    // The wrapper that the layer made for the control has no further use; an object of the program
    // is left to its owner, without a window.
    if (GuiInternal::IsTemporary(old))
        delete old;
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    CWnd* item = parent ? parent->GetDlgItem((int)id) : nullptr;
    return item ? SubclassWindow(item->m_hWnd) : FALSE;
}

// The reverse: a temporary wrapper takes the window over, so the control and its handle live on
// after this object is gone. The pointers here are cleared so that the destructor does not destroy
// the control.
HWND CWnd::UnsubclassWindow() {
    if (!m_impl)
        return nullptr;
    HWND h = m_hWnd;
    CWnd* wrapper = GuiInternal::MakeTemporary(m_impl->kind);
    WndImpl* impl = m_impl;
    m_impl = nullptr;
    m_hWnd = nullptr;
    impl->wnd = wrapper;
    GuiInternal::SetImpl(wrapper, impl);
    return h;
}

// ---- timers

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, void*) {
    if (!m_impl || !m_impl->widget)
        return 0;
    // Setting a timer with an id in use replaces it. Without stopping the old Qt timer it would
    // tick on with no id to find it by.
    auto it = m_impl->timers.find(id);
    if (it != m_impl->timers.end())
        m_impl->widget->killTimer(it->second);
    // Qt takes a signed int, so longer times are cut to its largest value instead of turning
    // negative.
    int qid = m_impl->widget->startTimer((int)std::min<UINT>(elapse, 0x7FFFFFFF));
    if (!qid)
        return 0;
    m_impl->timers[id] = qid;
    m_impl->timerMs[id] = elapse;
    return id;
}

BOOL CWnd::KillTimer(UINT_PTR id) {
    if (!m_impl)
        return FALSE;
    auto it = m_impl->timers.find(id);
    if (it == m_impl->timers.end())
        return FALSE;
    if (m_impl->widget)
        m_impl->widget->killTimer(it->second);
    // With the id gone, DispatchMessage also drops a tick that was already queued.
    m_impl->timers.erase(it);
    m_impl->timerMs.erase(id);
    return TRUE;
}

// Tells whether the timer id is still set; qtId may be null when the caller does not need Qt's own
// number.
bool GuiInternal::HasTimer(CWnd* wnd, UINT_PTR id, int* qtId) {
    WndImpl* impl = WndImpl::Of(wnd);
    if (!impl)
        return false;
    auto it = impl->timers.find(id);
    if (it == impl->timers.end())
        return false;
    if (qtId)
        *qtId = it->second;
    return true;
}

// ---- geometry

void CWnd::GetWindowRect(LPRECT rect) const {
    if (!m_impl || !m_impl->widget) {
        *rect = RECT{0, 0, 0, 0};
        return;
    }
    QWidget* w = m_impl->widget;
    QRect r(w->mapToGlobal(QPoint(0, 0)), w->size());
    // The widget covers only the client area, so the frame from the style is added. This mirrors
    // PlaceWidget, so a rectangle read here can be given back to MoveWindow for a top-level
    // window.
    if (m_impl->topLevel)
        r = r.marginsAdded(NonClient(m_impl->style, true));
    *rect = FromQRect(r);
}

void CWnd::GetClientRect(LPRECT rect) const {
    if (!m_impl || !m_impl->widget) {
        *rect = RECT{0, 0, 0, 0};
        return;
    }
    *rect = RECT{0, 0, m_impl->widget->width() - m_impl->frameRight, m_impl->widget->height()};
}

void CWnd::ClientToScreen(LPPOINT pt) const {
    if (!m_impl || !m_impl->widget)
        return;
    QPoint g = m_impl->widget->mapToGlobal(QPoint(pt->x, pt->y));
    pt->x = g.x();
    pt->y = g.y();
}

// Both corners are mapped one by one; without a widget the points, and so the rectangle, stay as
// they are.
void CWnd::ClientToScreen(LPRECT r) const {
    POINT a{r->left, r->top}, b{r->right, r->bottom};
    ClientToScreen(&a);
    ClientToScreen(&b);
    *r = RECT{a.x, a.y, b.x, b.y};
}

void CWnd::ScreenToClient(LPPOINT pt) const {
    if (!m_impl || !m_impl->widget)
        return;
    QPoint c = m_impl->widget->mapFromGlobal(QPoint(pt->x, pt->y));
    pt->x = c.x();
    pt->y = c.y();
}

void CWnd::ScreenToClient(LPRECT r) const {
    POINT a{r->left, r->top}, b{r->right, r->bottom};
    ScreenToClient(&a);
    ScreenToClient(&b);
    *r = RECT{a.x, a.y, b.x, b.y};
}

// Goes by way of the screen. With a null target the points stay in screen coordinates.
void CWnd::MapWindowPoints(CWnd* to, LPPOINT pts, UINT count) const {
    for (UINT i = 0; i < count; ++i) {
        ClientToScreen(&pts[i]);
        if (to)
            to->ScreenToClient(&pts[i]);
    }
}

void CWnd::MapWindowPoints(CWnd* to, LPRECT rect) const {
    // A RECT is laid out as two points, left and top, then right and bottom, so it passes as an
    // array of two.
    MapWindowPoints(to, reinterpret_cast<LPPOINT>(rect), 2);
}

static void SyncAfterMove(CWnd* wnd) {
    WndImpl* impl = wnd->Impl();
    if (impl)
        GuiInternal::SyncGeometry(impl);
}

// Sends WM_SIZE and WM_MOVE when the widget differs from the last size and place reported. It runs
// both after the layer's own changes and from Qt's resize and move events; whichever comes first
// reports, and the other finds nothing new.
void GuiInternal::SyncGeometry(WndImpl* impl) {
    if (!impl->widget)
        return;
    HWND h = impl->handle;
    CWnd* wnd = impl->wnd;
    QSize s = impl->widget->size();
    if (s != impl->lastSize) {
        // Stored before any message goes out, so a handler that causes another sync does not get
        // the same size again.
        impl->lastSize = s;
        CalcNonClient(impl);
        if (!::IsWindow(h))
            return;
        impl->ResizeBacking();
        impl->Invalidate(QRegion(impl->ClientQRect()), true);
        UINT type = impl->widget->isMaximized()   ? SIZE_MAXIMIZED
                    : impl->widget->isMinimized() ? SIZE_MINIMIZED
                                                  : SIZE_RESTORED;
        wnd->SendMessage(WM_SIZE, type, MAKELPARAM(s.width(), s.height()));
        if (!::IsWindow(h))
            return;
    }
    QPoint p = ClientOrigin(impl);
    if (p != impl->lastPos) {
        impl->lastPos = p;
        wnd->SendMessage(WM_MOVE, 0, MAKELPARAM(p.x(), p.y()));
    }
}

void CWnd::MoveWindow(int x, int y, int cx, int cy, BOOL repaint) {
    if (!m_impl || !m_impl->widget)
        return;
    GuiInternal::PlaceWidget(m_impl, QRect(x, y, cx, cy));
    if (repaint)
        m_impl->Invalidate(QRegion(m_impl->ClientQRect()), true);
    // Done at once, because Qt holds back the resize event of a hidden widget until it is shown,
    // while the caller expects WM_SIZE before this returns.
    SyncAfterMove(this);
}

void CWnd::MoveWindow(const RECT* r, BOOL repaint) {
    MoveWindow(r->left, r->top, r->right - r->left, r->bottom - r->top, repaint);
}

BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags) {
    if (!m_impl || !m_impl->widget)
        return FALSE;
    // Starts from the present rectangle and replaces only the parts that the flags allow. For a
    // child the screen rectangle is first turned into the parent's coordinates, as PlaceWidget
    // expects them.
    if (!(flags & SWP_NOMOVE) || !(flags & SWP_NOSIZE)) {
        CRect r;
        GetWindowRect(&r);
        if (!m_impl->topLevel && GetParent())
            GetParent()->ScreenToClient(&r);
        // The widget is only as high as the closed box. Without putting the remembered height
        // back, a plain move would lose the height of the open list.
        if (m_impl->kind == WidgetKind::ComboBox)
            r.bottom = r.top + std::max(m_impl->droppedHeight, r.Height());
        if (!(flags & SWP_NOMOVE))
            r.MoveToXY(x, y);
        if (!(flags & SWP_NOSIZE)) {
            r.right = r.left + cx;
            r.bottom = r.top + cy;
        }
        GuiInternal::PlaceWidget(m_impl, ToQRect(r));
        SyncAfterMove(this);
        // A WM_SIZE or WM_MOVE handler may have destroyed the window.
        if (!m_impl)
            return TRUE;
    }
    if (!(flags & SWP_NOZORDER)) {
        // wndBottom, wndTopMost and wndNoTopMost are marker values, not objects. They must be
        // sorted out by comparison before insertAfter is followed as a pointer.
        if (insertAfter == wndTop || insertAfter == wndTopMost) {
            if (!m_impl->topLevel || !Headless())
                m_impl->widget->raise();
        } else if (insertAfter == wndBottom)
            m_impl->widget->lower();
        else if (insertAfter && insertAfter != wndNoTopMost && insertAfter->m_impl &&
                 insertAfter->m_impl->widget)
            m_impl->widget->stackUnder(insertAfter->m_impl->widget);
    }
    if (flags & SWP_FRAMECHANGED) {
        // CalcNonClient is treated like a send: the window may be gone afterwards, so the handle
        // is kept to check.
        HWND self = m_hWnd;
        GuiInternal::CalcNonClient(m_impl);
        if (!::IsWindow(self))
            return TRUE;
    }
    if (flags & SWP_SHOWWINDOW)
        ShowWindow((flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (flags & SWP_HIDEWINDOW)
        ShowWindow(SW_HIDE);
    return TRUE;
}

void CWnd::CenterWindow(CWnd* alternateOwner) {
    if (!m_impl || !m_impl->widget)
        return;
    CRect mine;
    GetWindowRect(&mine);
    CRect area;
    QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    if (m_impl->topLevel) {
        CWnd* owner = alternateOwner ? alternateOwner : GetOwner();
        // A hidden or minimized owner has no useful place on the screen, so the window is centred
        // on the screen instead.
        if (owner && owner->IsWindowVisible() && !owner->IsIconic())
            owner->GetWindowRect(&area);
        else
            area = FromQRect(screen);
    } else if (CWnd* parent = GetParent()) {
        parent->GetClientRect(&area);
    }
    int x = area.left + (area.Width() - mine.Width()) / 2;
    int y = area.top + (area.Height() - mine.Height()) / 2;
    if (m_impl->topLevel) {
        // Keeps the window on the screen. With columns 0 to 999 and a width of 400, a wanted x of
        // 700 becomes 999 + 1 - 400 = 600. The outer max puts the left edge first, so a window
        // wider than the screen still shows its start.
        x = std::max(screen.left(), std::min(x, screen.right() + 1 - mine.Width()));
        y = std::max(screen.top(), std::min(y, screen.bottom() + 1 - mine.Height()));
    }
    SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CWnd::GetWindowPlacement(WINDOWPLACEMENT* wp) const {
    if (!m_impl || !m_impl->widget)
        return FALSE;
    memset(wp, 0, sizeof(*wp));
    wp->length = sizeof(*wp);
    QWidget* w = m_impl->widget;
    wp->showCmd = w->isMaximized() ? SW_SHOWMAXIMIZED : w->isMinimized() ? SW_SHOWMINIMIZED : SW_SHOWNORMAL;
    // The normal place is the one the window returns to, so while it is maximized or minimized the
    // remembered geometry is used instead of the present one.
    QRect normal = (w->isMaximized() || w->isMinimized()) ? w->normalGeometry() : w->geometry();
    if (m_impl->topLevel)
        normal = normal.marginsAdded(NonClient(m_impl->style, true));
    wp->rcNormalPosition = FromQRect(normal);
    return TRUE;
}

BOOL CWnd::SetWindowPlacement(const WINDOWPLACEMENT* wp) {
    if (!m_impl || !m_impl->widget)
        return FALSE;
    // The normal place is set before the state, so a maximized window has it to return to. A
    // showCmd of 0 leaves the visibility alone.
    MoveWindow(&wp->rcNormalPosition, TRUE);
    if (wp->showCmd)
        ShowWindow((int)wp->showCmd);
    return TRUE;
}

int CWnd::SetWindowRgn(const CRgn* region, BOOL) {
    if (!m_impl || !m_impl->widget)
        return 0;
    if (!region) {
        m_impl->widget->clearMask();
        return 1;
    }
    QMargins nc = NonClient(m_impl->style, m_impl->topLevel);
    // The region counts from the corner of the frame, the widget's mask from the client corner.
    // With a caption the region is shifted by -3, -25. A null region, handled above, removes the
    // mask.
    m_impl->widget->setMask(region->Data()->region.translated(-nc.left(), -nc.top()));
    return 1;
}

// ---- state

BOOL CWnd::ShowWindow(int cmd) {
    if (!m_impl || !m_impl->widget)
        return FALSE;
    QWidget* w = m_impl->widget;
    BOOL wasVisible = w->isVisible();
    bool show = cmd != SW_HIDE;
    HWND h = m_hWnd;
    // WM_SHOWWINDOW goes out before the change, and only if the visibility will change or the
    // window is being maximized or restored. The handler may destroy the window, hence the check
    // after it.
    if ((bool)wasVisible != show || cmd == SW_SHOWMAXIMIZED || cmd == SW_RESTORE) {
        SendMessage(WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
        if (!::IsWindow(h))
            return wasVisible;
    }
    switch (cmd) {
    case SW_HIDE:
        w->hide();
        break;
    case SW_SHOWNA:
    case SW_SHOWNOACTIVATE:
    case SW_SHOWMINNOACTIVE:
        // The attribute stays on the widget, so the default case below has to switch it off again
        // for a normal show.
        w->setAttribute(Qt::WA_ShowWithoutActivating, true);
        w->show();
        break;
    case SW_SHOWMAXIMIZED:
        w->showMaximized();
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
        w->showMinimized();
        break;
    case SW_RESTORE:
        w->showNormal();
        break;
    default:
        w->setAttribute(Qt::WA_ShowWithoutActivating, false);
        w->show();
        if (m_impl->topLevel && !(m_impl->exStyle & WS_EX_NOACTIVATE)) {
            if (!Headless())
                w->raise();
            GuiInternal::Activate(w);
        }
        break;
    }
    // Maximizing, restoring or a first show can change the size, and the caller gets WM_SIZE
    // before this returns.
    if (::IsWindow(h))
        SyncAfterMove(this);
    return wasVisible;
}

BOOL CWnd::IsWindowVisible() const {
    return m_impl && m_impl->widget && m_impl->widget->isVisible();
}

BOOL CWnd::IsWindowEnabled() const {
    return m_impl && m_impl->widget && m_impl->widget->isEnabled();
}

BOOL CWnd::EnableWindow(BOOL enable) {
    if (!m_impl || !m_impl->widget)
        return FALSE;
    BOOL wasDisabled = !m_impl->widget->isEnabled();
    // Equal values mean a real change: TRUE while disabled, or FALSE while enabled. Otherwise no
    // WM_ENABLE is sent. The return value is the earlier state, TRUE if the window was disabled.
    if ((bool)enable == wasDisabled) {
        m_impl->widget->setEnabled(enable != 0);
        SendMessage(WM_ENABLE, enable, 0);
    }
    return wasDisabled;
}

BOOL CWnd::IsZoomed() const {
    return m_impl && m_impl->widget && m_impl->widget->isMaximized();
}

BOOL CWnd::IsIconic() const {
    return m_impl && m_impl->widget && m_impl->widget->isMinimized();
}

// Goes through the message, so a class or control that handles WM_SETTEXT itself is respected;
// null is sent as an empty string.
void CWnd::SetWindowText(LPCTSTR text) {
    SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : ""));
}

int CWnd::GetWindowText(LPTSTR buffer, int max) const {
    return (int)const_cast<CWnd*>(this)->SendMessage(WM_GETTEXT, (WPARAM)max,
                                                     reinterpret_cast<LPARAM>(buffer));
}

void CWnd::GetWindowText(CString& text) const {
    int n = GetWindowTextLength();
    // One more than the length, as WM_GETTEXT counts the closing zero in the size of the buffer.
    // The string is then cut to the number of characters really copied.
    char* buf = text.GetBuffer(n + 1);
    int got = GetWindowText(buf, n + 1);
    text.ReleaseBuffer(got);
}

int CWnd::GetWindowTextLength() const {
    return (int)const_cast<CWnd*>(this)->SendMessage(WM_GETTEXTLENGTH);
}

void CWnd::SetFont(CFont* font, BOOL redraw) {
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw);
}

CFont* CWnd::GetFont() const {
    return reinterpret_cast<CFont*>(const_cast<CWnd*>(this)->SendMessage(WM_GETFONT));
}

DWORD CWnd::GetStyle() const {
    if (!m_impl)
        return 0;
    // These four bits in the stored style only describe how the window began, so they are dropped
    // and the current state is read from the widget.
    DWORD s = m_impl->style & ~(WS_VISIBLE | WS_DISABLED | WS_MAXIMIZE | WS_MINIMIZE);
    if (m_impl->widget) {
        if (m_impl->widget->isVisible())
            s |= WS_VISIBLE;
        if (!m_impl->widget->isEnabled())
            s |= WS_DISABLED;
        if (m_impl->widget->isMaximized())
            s |= WS_MAXIMIZE;
    }
    return s;
}

DWORD CWnd::GetExStyle() const {
    return m_impl ? m_impl->exStyle : 0;
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT) {
    if (!m_impl)
        return FALSE;
    DWORD old = m_impl->style;
    // Bits are removed first and added second, so a bit in both arguments ends up set.
    // StyleChanged gets the old style to see what differs.
    m_impl->style = (old & ~remove) | add;
    GuiInternal::StyleChanged(m_impl, old);
    return old != m_impl->style;
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT) {
    if (!m_impl)
        return FALSE;
    DWORD old = m_impl->exStyle;
    m_impl->exStyle = (old & ~remove) | add;
    return old != m_impl->exStyle;
}

int CWnd::GetClassName(LPTSTR buffer, int max) const {
    if (!m_impl || max <= 0)
        return 0;
    // Cut to fit with the closing zero: a buffer of 4 gets "But" from "Button" and the result is
    // 3.
    int n = std::min(max - 1, m_impl->className.GetLength());
    memcpy(buffer, m_impl->className.c_str(), (size_t)n);
    buffer[n] = 0;
    return n;
}

CString CWnd::GetClassName() const {
    return m_impl ? m_impl->className : CString();
}

int CWnd::GetDlgCtrlID() const {
    return m_impl ? m_impl->id : 0;
}

int CWnd::SetDlgCtrlID(int id) {
    if (!m_impl)
        return 0;
    int old = m_impl->id;
    m_impl->id = id;
    return old;
}

// ---- relations

CWnd* CWnd::GetParent() const {
    if (!m_impl || !m_impl->widget)
        return nullptr;
    // A top-level window has its owner in place of a parent, and GetOwner sends child windows back
    // here. As each handles the other's case, the two calls cannot go round in circles.
    if (m_impl->topLevel)
        return GetOwner();
    return WindowOfWidget(m_impl->widget->parentWidget());
}

CWnd* CWnd::SetParent(CWnd* parent) {
    if (!m_impl || !m_impl->widget || !parent || !parent->m_impl || !parent->m_impl->widget)
        return nullptr;
    CWnd* old = GetParent();
    bool visible = m_impl->widget->isVisible();
    // Qt hides a widget that gets a new parent and may move it to the corner, so the place and the
    // visibility are noted and put back.
    QPoint pos = m_impl->widget->pos();
    m_impl->widget->setParent(parent->m_impl->widget);
    m_impl->widget->move(pos);
    if (visible)
        m_impl->widget->show();
    return old;
}

CWnd* CWnd::GetOwner() const {
    if (!m_impl || !m_impl->widget || !m_impl->topLevel)
        return GetParent();
    return WindowOfWidget(m_impl->widget->parentWidget());
}

// Stops at the first window that is top-level, which may be this one. A chain that ends before
// that gives null.
CWnd* CWnd::GetTopLevelParent() const {
    const CWnd* w = this;
    while (w && w->m_impl && !w->m_impl->topLevel)
        w = w->GetParent();
    return const_cast<CWnd*>(w);
}

// Looks at direct children only and returns the first with the id. Owned top-level windows are Qt
// children of the owner's widget too, so they have to be left out here.
CWnd* CWnd::GetDlgItem(int id) const {
    if (!m_impl || !m_impl->widget)
        return nullptr;
    for (QObject* o : m_impl->widget->children())
        if (o->isWidgetType())
            if (WndImpl* ci = ImplOfWidget(static_cast<QWidget*>(o)))
                if (!ci->topLevel && ci->id == id)
                    return ci->wnd;
    return nullptr;
}

// The child windows in the order of Qt's child list, without owned top-level windows and without
// those being destroyed. Helper widgets that are not windows of the layer are skipped.
static std::vector<CWnd*> ChildWindows(QWidget* parent) {
    std::vector<CWnd*> out;
    if (!parent)
        return out;
    for (QObject* o : parent->children())
        if (o->isWidgetType())
            if (WndImpl* ci = ImplOfWidget(static_cast<QWidget*>(o)))
                if (!ci->topLevel && !ci->destroying)
                    out.push_back(ci->wnd);
    return out;
}

CWnd* CWnd::GetWindow(UINT relation) const {
    if (!m_impl || !m_impl->widget)
        return nullptr;
    if (relation == GW_CHILD) {
        auto kids = ChildWindows(m_impl->widget);
        return kids.empty() ? nullptr : kids.front();
    }
    if (relation == GW_OWNER)
        return GetOwner();
    if (m_impl->topLevel)
        return nullptr;
    // The list is made anew on each call, so a loop over GW_HWNDNEXT notices children that come or
    // go between its steps. A window that is being destroyed is not in the list and gets null.
    auto sibs = ChildWindows(m_impl->widget->parentWidget());
    auto it = std::find(sibs.begin(), sibs.end(), this);
    if (it == sibs.end())
        return nullptr;
    switch (relation) {
    case GW_HWNDFIRST:
        return sibs.front();
    case GW_HWNDLAST:
        return sibs.back();
    case GW_HWNDNEXT:
        return it + 1 == sibs.end() ? nullptr : *(it + 1);
    case GW_HWNDPREV:
        return it == sibs.begin() ? nullptr : *(it - 1);
    default:
        return nullptr;
    }
}

BOOL CWnd::IsChild(const CWnd* wnd) const {
    for (const CWnd* w = wnd ? wnd->GetParent() : nullptr; w; w = w->GetParent()) {
        if (w == this)
            return TRUE;
        // The first top-level ancestor is still compared, but the search does not go on to its
        // owners.
        if (w->m_impl && w->m_impl->topLevel)
            break;
    }
    return FALSE;
}

CWnd* CWnd::GetFocus() {
    if (!qApp)
        return nullptr;
    return WindowOfWidget(QApplication::focusWidget());
}

CWnd* CWnd::SetFocus() {
    CWnd* old = GetFocus();
    if (!m_impl || !m_impl->widget)
        return old;
    QWidget* top = m_impl->widget->window();
    // A widget gets the keyboard only in the active window, so the window is activated first if it
    // is visible. The return value is the window that had the focus before.
    if (top && !top->isActiveWindow() && top->isVisible())
        GuiInternal::Activate(top);
    m_impl->widget->setFocus(Qt::OtherFocusReason);
    return old;
}

void GuiInternal::Activate(QWidget* top) {
    top->activateWindow();
    // activateWindow() is a request that the window system may carry out later or not at all.
    // Setting Qt's own active window makes focus calls that follow work right away.
    if (!top->isActiveWindow())
        QApplication::setActiveWindow(top);
}

CWnd* CWnd::GetCapture() {
    return FromHandle(g_capture);
}

CWnd* CWnd::SetCapture() {
    CWnd* old = FromHandle(g_capture);
    if (!m_impl || !m_impl->widget)
        return old;
    // Set before the old owner is told, so its WM_CAPTURECHANGED handler already sees the new one.
    // The capture is recorded even on the offscreen platform, where no real grab is made.
    g_capture = m_hWnd;
    if (!Headless())
        m_impl->widget->grabMouse();
    if (old && old != this)
        old->SendMessage(WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(m_hWnd));
    return old;
}

BOOL ReleaseCapture() {
    CWnd* old = CWnd::FromHandle(g_capture);
    // Cleared before the message goes out, so GetCapture gives null in the handler, and a handler
    // that releases the capture again finds nothing to do.
    g_capture = nullptr;
    if (old && old->Impl() && old->Impl()->widget && !Headless())
        old->Impl()->widget->releaseMouse();
    if (old)
        old->SendMessage(WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

CWnd* CWnd::GetActiveWindow() {
    return qApp ? WindowOfWidget(QApplication::activeWindow()) : nullptr;
}

CWnd* CWnd::SetActiveWindow() {
    CWnd* old = GetActiveWindow();
    if (m_impl && m_impl->widget)
        GuiInternal::Activate(m_impl->widget->window());
    return old;
}

BOOL CWnd::SetForegroundWindow() {
    if (!m_impl || !m_impl->widget)
        return FALSE;
    if (!Headless())
        m_impl->widget->window()->raise();
    GuiInternal::Activate(m_impl->widget->window());
    return TRUE;
}

void CWnd::BringWindowToTop() {
    if (m_impl && m_impl->widget && (!m_impl->topLevel || !Headless()))
        m_impl->widget->raise();
}

CWnd* CWnd::WindowFromPoint(POINT screen) {
    if (!qApp)
        return nullptr;
    return WindowOfWidget(QApplication::widgetAt(QPoint(screen.x, screen.y)));
}

CWnd* CWnd::ChildWindowFromPoint(POINT client) const {
    if (!m_impl || !m_impl->widget)
        return nullptr;
    // childAt() gives the innermost widget, so the loop climbs until it stands directly below this
    // window. A point over no child window gives this window itself.
    QWidget* w = m_impl->widget->childAt(QPoint(client.x, client.y));
    for (; w && w != m_impl->widget; w = w->parentWidget())
        if (w->parentWidget() == m_impl->widget)
            if (WndImpl* ci = ImplOfWidget(w))
                return ci->wnd;
    return const_cast<CWnd*>(this);
}

// Made empty on the first request and owned by the window. Asking to revert deletes it, so
// pointers got earlier are dead after that.
CMenu* CWnd::GetSystemMenu(BOOL revert) {
    if (!m_impl)
        return nullptr;
    if (revert) {
        delete m_impl->systemMenu;
        m_impl->systemMenu = nullptr;
        return nullptr;
    }
    if (!m_impl->systemMenu) {
        m_impl->systemMenu = new CMenu;
        m_impl->systemMenu->CreatePopupMenu();
    }
    return m_impl->systemMenu;
}

// ---- painting

void CWnd::Invalidate(BOOL erase) {
    if (m_impl)
        m_impl->Invalidate(QRegion(m_impl->ClientQRect()), erase != 0);
}

void CWnd::InvalidateRect(const RECT* rect, BOOL erase) {
    if (!m_impl)
        return;
    m_impl->Invalidate(rect ? QRegion(ToQRect(*rect)) : QRegion(m_impl->ClientQRect()), erase != 0);
}

// Takes the area off the pending one. A plain window with nothing left pending gets no WM_PAINT
// from the next paint event.
void CWnd::ValidateRect(const RECT* rect) {
    if (!m_impl)
        return;
    if (rect)
        m_impl->invalid -= QRegion(ToQRect(*rect));
    else
        m_impl->invalid = QRegion();
}

void CWnd::UpdateWindow() {
    // repaint() paints before it returns, unlike update(). With nothing pending or a hidden window
    // there is nothing to do.
    if (m_impl && m_impl->widget && !m_impl->invalid.isEmpty() && m_impl->widget->isVisible())
        m_impl->widget->repaint();
}

BOOL CWnd::RedrawWindow(const RECT* rect, const CRgn* region, UINT flags) {
    if (!m_impl)
        return FALSE;
    if (flags & RDW_INVALIDATE) {
        QRegion r = region ? region->Data()->region
                    : rect ? QRegion(ToQRect(*rect))
                           : QRegion(m_impl->ClientQRect());
        m_impl->Invalidate(r, (flags & RDW_ERASE) != 0);
        // The children are invalidated whole, with the same flags, so with RDW_UPDATENOW each of
        // them paints before the parent does.
        if (flags & RDW_ALLCHILDREN)
            for (CWnd* c = GetWindow(GW_CHILD); c; c = c->GetWindow(GW_HWNDNEXT))
                c->RedrawWindow(nullptr, nullptr, flags);
    }
    if (flags & RDW_UPDATENOW)
        UpdateWindow();
    return TRUE;
}

// The caller owns the object until ReleaseDC, which deletes it, so each call needs its
// counterpart.
CDC* CWnd::GetDC() {
    return new CClientDC(this);
}

int CWnd::ReleaseDC(CDC* dc) {
    delete dc;
    return 1;
}

// The paint object is made on the heap, and EndPaint deletes the one in ps->hdc. The same
// structure must therefore go to both calls.
CDC* CWnd::BeginPaint(PAINTSTRUCT* ps) {
    auto* dc = new CPaintDC(this);
    if (ps)
        *ps = dc->m_ps;
    return dc;
}

void CWnd::EndPaint(const PAINTSTRUCT* ps) {
    if (ps)
        delete ps->hdc;
}

// ---- dialog items

void CWnd::SetDlgItemText(int id, LPCTSTR text) {
    if (CWnd* w = GetDlgItem(id))
        w->SetWindowText(text);
}

int CWnd::GetDlgItemText(int id, CString& text) const {
    // Emptied first, so a missing control gives an empty text and a length of 0.
    text.Empty();
    if (CWnd* w = GetDlgItem(id))
        w->GetWindowText(text);
    return text.GetLength();
}

void CWnd::SetDlgItemInt(int id, UINT value, BOOL isSigned) {
    CString s;
    if (isSigned)
        s.Format("%d", (int)value);
    else
        s.Format("%u", value);
    SetDlgItemText(id, s);
}

UINT CWnd::GetDlgItemInt(int id, BOOL* translated, BOOL isSigned) const {
    CString s;
    GetDlgItemText(id, s);
    s.Trim();
    char* end = nullptr;
    long long v = isSigned ? strtoll(s, &end, 10) : (long long)strtoull(s, &end, 10);
    // The whole trimmed text has to be a number: "12" gives 12, while "12a" stops at the 'a' and
    // counts as a failure. A minus sign is refused for unsigned values, because strtoull would
    // accept it and wrap round. Since a failure also returns 0, only translated tells it from a
    // real 0.
    bool ok = !s.IsEmpty() && end && *end == 0 && (isSigned || s[0] != '-');
    if (translated)
        *translated = ok;
    return ok ? (UINT)v : 0;
}

void CWnd::CheckDlgButton(int id, UINT check) {
    SendDlgItemMessage(id, BM_SETCHECK, check);
}

UINT CWnd::IsDlgButtonChecked(int id) const {
    return (UINT) const_cast<CWnd*>(this)->SendDlgItemMessage(id, BM_GETCHECK);
}

void CWnd::CheckRadioButton(int first, int last, int check) {
    // Each button in the range is set, so the others are cleared even if check lies outside of it;
    // then none stays on.
    for (int id = first; id <= last; ++id)
        CheckDlgButton(id, id == check ? BST_CHECKED : BST_UNCHECKED);
}

// ---- the layer's default processing

LRESULT GuiInternal::LayerDefault(CWnd* wnd, UINT m, WPARAM w, LPARAM l) {
    // What a message does when no handler and no toolkit event takes it. It needs a live WndImpl
    // and otherwise returns 0.
    WndImpl* impl = wnd->Impl();
    if (!impl)
        return 0;
    LRESULT r = 0;
    // A control answers first, so its text, font and list messages go to the real widget. The
    // cases below serve plain windows and whatever the control leaves.
    if (IsControlKind(impl->kind) && ControlDefProc(impl, m, w, l, &r))
        return r;
    switch (m) {
    case WM_NCHITTEST:
        return HTCLIENT;
    case WM_SETTEXT: {
        const char* t = reinterpret_cast<const char*>(l);
        impl->text = t ? t : "";
        if (impl->widget && impl->topLevel)
            impl->widget->setWindowTitle(ToQString(impl->text));
        return TRUE;
    }
    case WM_GETTEXT: {
        char* buf = reinterpret_cast<char*>(l);
        int max = (int)w;
        if (!buf || max <= 0)
            return 0;
        // At most max - 1 characters and the closing zero are written; the result does not count
        // the zero.
        int n = std::min(max - 1, impl->text.GetLength());
        memcpy(buf, impl->text.c_str(), (size_t)n);
        buf[n] = 0;
        return n;
    }
    case WM_GETTEXTLENGTH:
        return impl->text.GetLength();
    case WM_SETFONT:
        // Only the pointer is kept, and WM_GETFONT returns the same one, so the font object has to
        // live as long as the window uses it.
        impl->font = reinterpret_cast<CFont*>(w);
        if (impl->widget)
            impl->widget->setFont(ToQFont(impl->font));
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(impl->font);
    case WM_PAINT:
        if (impl->kind == WidgetKind::Generic) {
            CPaintDC dc(wnd);
        }
        return 0;
    case WM_ERASEBKGND: {
        CDC* dc = reinterpret_cast<CDC*>(w);
        if (!dc)
            return 0;
        CRect rc;
        wnd->GetClientRect(&rc);
        // A dialog asks itself for its colour with WM_CTLCOLORDLG, so overriding OnCtlColor is
        // enough to change the background. A null brush falls back to the face colour. The result
        // 1 says that the background is done, 0 that nobody painted it.
        if (impl->className == "#32770") {
            HBRUSH b = reinterpret_cast<HBRUSH>(
                wnd->SendMessage(WM_CTLCOLORDLG, w, reinterpret_cast<LPARAM>(wnd->m_hWnd)));
            dc->FillSolidRect(&rc, b && !b->m_null ? b->m_color : GetSysColor(COLOR_3DFACE));
            return 1;
        }
        if (impl->hasBackground) {
            dc->FillSolidRect(&rc, impl->background);
            return 1;
        }
        return 0;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC: {
        CDC* dc = reinterpret_cast<CDC*>(w);
        // Edit fields and lists stand on the window colour, the rest on the face colour. The text
        // background and the returned brush use the same colour, so no box shows behind the text.
        int sys = (m == WM_CTLCOLOREDIT || m == WM_CTLCOLORLISTBOX) ? COLOR_WINDOW : COLOR_3DFACE;
        if (dc) {
            dc->SetTextColor(GetSysColor(COLOR_WINDOWTEXT));
            dc->SetBkColor(GetSysColor(sys));
        }
        return reinterpret_cast<LRESULT>(GetSysColorBrush(sys));
    }
    case WM_CLOSE:
        // Closing a dialog counts as Cancel, so the dialog's own cancel handling decides what
        // happens. Any other window is destroyed.
        if (impl->className == "#32770")
            wnd->SendMessage(WM_COMMAND, IDCANCEL, 0);
        else
            wnd->DestroyWindow();
        return 0;
    case WM_SYSCOMMAND:
        // The system keeps the low four bits of the command for its own use, so 0xF063 has to be
        // read as 0xF060.
        switch (w & 0xFFF0) {
        case SC_CLOSE:
            wnd->SendMessage(WM_CLOSE);
            break;
        case SC_MAXIMIZE:
            wnd->ShowWindow(SW_SHOWMAXIMIZED);
            break;
        case SC_MINIMIZE:
            wnd->ShowWindow(SW_MINIMIZE);
            break;
        case SC_RESTORE:
            wnd->ShowWindow(SW_RESTORE);
            break;
        default:
            break;
        }
        return 0;
    case WM_MOUSEWHEEL:
        // An unused wheel message climbs from child to parent until a top-level window is reached.
        // The point is in screen coordinates, so it can go on unchanged.
        if (CWnd* parent = wnd->GetParent(); parent && !impl->topLevel)
            return parent->SendMessage(m, w, l);
        return 0;
    default:
        return 0;
    }
}

// The toolkit's own handling of the event that became the message. A handler that passes a
// different character or key on gets a made-up event for it.
LRESULT GuiInternal::ToolkitDefault(CWnd* wnd, QEvent* qt, WidgetLink* link, UINT m, WPARAM original,
                                    WPARAM w, LPARAM l, bool deferBase) {
    // Reached from DefWindowProc at most once for each event. Without a window or link the event
    // is dropped and the result is 0.
    WndImpl* impl = wnd->Impl();
    if (!impl || !link)
        return 0;
    switch (m) {
    case WM_PAINT:
        if (impl->kind == WidgetKind::Generic)
            return LayerDefault(wnd, m, w, l);
        // An owner-drawn button is painted by its parent through WM_DRAWITEM, not by the widget.
        if (impl->kind == WidgetKind::OwnerDraw) {
            DrawOwnerButton(impl);
            return 0;
        }
        link->BaseEvent(qt);
        return 0;
    case WM_CLOSE:
        return LayerDefault(wnd, m, w, l);
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        // The same Qt event goes to the widget with WM_CHAR. Passing it on here as well would type
        // the character twice.
        if (deferBase)
            return 0;
        if (w != original) {
            QKeyEvent made(QEvent::KeyPress, QtKeyFromVk((UINT)w), static_cast<QKeyEvent*>(qt)->modifiers());
            link->BaseEvent(&made);
            return 0;
        }
        link->BaseEvent(qt);
        return 0;
    case WM_CHAR:
        // A handler that turns 'a' (0x61) into 'A' (0x41) and passes it on gets here with w
        // different from original. The byte is turned into Unicode and typed through an event
        // without a key code, so only the text counts.
        if (w != original) {
            QString text(QChar(cp1250::kToUnicode[(uint8_t)w]));
            QKeyEvent made(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
            link->BaseEvent(&made);
            return 0;
        }
        link->BaseEvent(qt);
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        // The widget handles its focus change first, and the notification for the control follows.
        link->BaseEvent(qt);
        if (IsControlKind(impl->kind))
            ControlFocusNotify(impl, m == WM_SETFOCUS);
        return 0;
    default:
        link->BaseEvent(qt);
        return 0;
    }
}

// Describes the button's state and lets the parent draw. The structure and the drawing object live
// only during this call, so the handler must not keep them.
void GuiInternal::DrawOwnerButton(WndImpl* impl) {
    CWnd* wnd = impl->wnd;
    CWnd* parent = wnd->GetParent();
    if (!parent || !impl->widget)
        return;
    CClientDC dc(wnd);
    // Tells HandlePaint that the backing image holds the picture and has to be copied to the
    // widget.
    impl->paintedThisCycle = true;
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ODT_BUTTON;
    dis.CtlID = (UINT)impl->id;
    dis.itemAction = ODA_DRAWENTIRE;
    auto* button = qobject_cast<QAbstractButton*>(impl->widget);
    // The states add up: a button held down that also has the focus gets both ODS_SELECTED and
    // ODS_FOCUS.
    if (button && button->isDown())
        dis.itemState |= ODS_SELECTED;
    if (impl->widget->hasFocus())
        dis.itemState |= ODS_FOCUS;
    if (!impl->widget->isEnabled())
        dis.itemState |= ODS_DISABLED;
    dis.hwndItem = impl->handle;
    dis.hDC = &dc;
    dis.rcItem = RECT{0, 0, impl->widget->width(), impl->widget->height()};
    parent->SendMessage(WM_DRAWITEM, (WPARAM)impl->id, reinterpret_cast<LPARAM>(&dis));
}

// ---- events into messages

static bool HandlePaint(WidgetLink* link, QPaintEvent* e) {
    WndImpl* impl = link->impl;
    HWND h = impl->handle;
    CWnd* wnd = impl->wnd;
    impl->paintedThisCycle = false;
    impl->ResizeBacking();
    // A plain window gets WM_PAINT only if part of it is invalid. When Qt merely wants the picture
    // again, the backing image is copied without troubling the program. A control is dispatched
    // each time, as its widget has to draw itself.
    bool dispatch = impl->kind != WidgetKind::Generic || !impl->invalid.isEmpty();
    if (dispatch) {
        if (IsControlKind(impl->kind))
            ApplyCtlColor(impl);
        if (!::IsWindow(h))
            return true;
        impl->inPaintEvent = true;
        CallProc(wnd, WM_PAINT, 0, 0, e);
        if (!::IsWindow(h))
            return true;
        impl->inPaintEvent = false;
        // Cleared whatever the handler did, so a handler that opened no paint object is not called
        // again for the same area.
        impl->invalid = QRegion();
    }
    // Plain windows and owner-drawn buttons live in the backing image. Another control paints
    // itself straight on the widget, and copying would cover that, so it is done only if something
    // was drawn into its image.
    bool blit = impl->kind == WidgetKind::Generic || impl->kind == WidgetKind::OwnerDraw ||
                impl->paintedThisCycle || impl->drawnOutsidePaint;
    if (blit) {
        QPainter p(impl->widget);
        p.drawImage(0, 0, impl->backing);
    }
    impl->drawnOutsidePaint = false;
    return true;
}

// Runs before the message is sent, so GetKeyState and GetMessageTime give the state that belongs
// to it.
static void NoteInput(QInputEvent* e) {
    g_modifiers = e->modifiers();
    g_messageTime = (DWORD)e->timestamp();
}

static bool HandleMouse(WidgetLink* link, QMouseEvent* me) {
    WndImpl* impl = link->impl;
    UINT msg = 0;
    Qt::MouseButton b = me->button();
    switch (me->type()) {
    case QEvent::MouseButtonPress:
        msg = b == Qt::LeftButton ? WM_LBUTTONDOWN : b == Qt::RightButton ? WM_RBUTTONDOWN : WM_MBUTTONDOWN;
        break;
    case QEvent::MouseButtonRelease:
        msg = b == Qt::LeftButton ? WM_LBUTTONUP : b == Qt::RightButton ? WM_RBUTTONUP : WM_MBUTTONUP;
        break;
    case QEvent::MouseButtonDblClick: {
        // Without CS_DBLCLKS the second press of a double click arrives as an ordinary press, so
        // fast clicking on a plain window loses none. Controls get the double click in any case.
        bool dbl = impl->kind != WidgetKind::Generic || (impl->classStyle & CS_DBLCLKS);
        if (b == Qt::LeftButton)
            msg = dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN;
        else if (b == Qt::RightButton)
            msg = dbl ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN;
        else
            msg = dbl ? WM_MBUTTONDBLCLK : WM_MBUTTONDOWN;
        break;
    }
    default:
        msg = WM_MOUSEMOVE;
        break;
    }
    QPoint pos = me->position().toPoint();
    CallProc(impl->wnd, msg, MkFlags(me->buttons(), me->modifiers()), MAKELPARAM(pos.x(), pos.y()), me);
    // Accepted whatever the handler did; otherwise Qt would offer the event to the parent widget,
    // and the parent window would get the same mouse message.
    me->accept();
    return true;
}

static bool HandleKey(WidgetLink* link, QKeyEvent* k) {
    WndImpl* impl = link->impl;
    HWND h = impl->handle;
    CWnd* wnd = impl->wnd;
    UINT vk = VkFromKeyEvent(k);
    bool press = k->type() == QEvent::KeyPress;
    bool alt = (k->modifiers() & Qt::AltModifier) != 0;
    // Laid out as Win32 does: repeat count 1 in the low word, the scan code in bits 16 to 23, Alt
    // in bit 29, the key's earlier state in bit 30 and the release in bit 31. Scan code 0x26 gives
    // 0x260001. The cast before the shift by 30 keeps the bits from overflowing an int.
    LPARAM lp = 1 | ((k->nativeScanCode() & 0xFF) << 16);
    if (alt)
        lp |= 1 << 29;
    if (!press)
        lp |= (LPARAM)3 << 30;
    else if (k->isAutoRepeat())
        lp |= (LPARAM)1 << 30;
    if (!press) {
        CallProc(wnd, alt ? WM_SYSKEYUP : WM_KEYUP, vk, lp, k);
        k->accept();
        return true;
    }
    QString text = k->text();
    // Qt attaches a control character to the Delete key, but Win32 sends no WM_CHAR for it. With
    // Alt held the key is a system key and gives no character here either.
    bool hasChar = !text.isEmpty() && vk != VK_DELETE && !alt;
    bool reached = false;
    CallProc(wnd, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, lp, k, &reached, hasChar);
    // A handler that does not pass WM_KEYDOWN on to the default thereby swallows the character
    // too. The window is checked first because the handler may have closed it.
    if (hasChar && reached && ::IsWindow(h)) {
        // The program works with one byte for each character, so the first character of the text
        // is converted to code page 1250. If nothing comes out, no WM_CHAR is sent.
        std::string bytes = cp1250::FromUtf8(text.left(1).toUtf8().toStdString());
        if (!bytes.empty())
            CallProc(wnd, WM_CHAR, (uint8_t)bytes[0], lp, k);
    }
    k->accept();
    return true;
}

static bool HandleFocus(WidgetLink* link, QFocusEvent* f) {
    WndImpl* impl = link->impl;
    CWnd* wnd = impl->wnd;
    bool reached = false;
    if (f->type() == QEvent::FocusIn) {
        // The widget that last received the focus tells which window lost it. The same window or
        // none is passed as null.
        CWnd* old = WindowOfWidget(g_lastFocus.data());
        g_lastFocus = impl->widget;
        CallProc(wnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old && old != wnd ? old->m_hWnd : nullptr), 0, f,
                 &reached);
    } else {
        CWnd* next = WindowOfWidget(QApplication::focusWidget());
        CallProc(wnd, WM_KILLFOCUS, reinterpret_cast<WPARAM>(next && next != wnd ? next->m_hWnd : nullptr), 0,
                 f, &reached);
    }
    // The toolkit keeps its focus bookkeeping whatever the handler did.
    if (!reached && link->impl)
        link->BaseEvent(f);
    return true;
}

// True means that the event is used up; false lets the widget go on with its own processing. A
// widget whose window has been detached always gets false.
bool DispatchWidgetEvent(WidgetLink* link, QEvent* e) {
    WndImpl* impl = link->impl;
    if (!impl || !impl->wnd)
        return false;
    HWND h = impl->handle;
    switch (e->type()) {
    case QEvent::Paint:
        return HandlePaint(link, static_cast<QPaintEvent*>(e));
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        NoteInput(static_cast<QInputEvent*>(e));
        return HandleMouse(link, static_cast<QMouseEvent*>(e));
    case QEvent::Wheel: {
        auto* we = static_cast<QWheelEvent*>(e);
        NoteInput(we);
        QPoint g = we->globalPosition().toPoint();
        // The position is the one on the screen. The turn, 120 for a usual notch, goes through
        // short into the high word, so its sign survives.
        CallProc(impl->wnd, WM_MOUSEWHEEL,
                 MAKEWPARAM(MkFlags(we->buttons(), we->modifiers()), (WORD)(short)we->angleDelta().y()),
                 MAKELPARAM(g.x(), g.y()), we);
        we->accept();
        return true;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        NoteInput(static_cast<QInputEvent*>(e));
        return HandleKey(link, static_cast<QKeyEvent*>(e));
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        return HandleFocus(link, static_cast<QFocusEvent*>(e));
    case QEvent::Resize:
    case QEvent::Move:
        // Qt finishes its own work on the geometry first, so SyncGeometry reads the final size.
        // The window is checked again in case that work ended it.
        link->BaseEvent(e);
        if (::IsWindow(h) && link->impl)
            GuiInternal::SyncGeometry(link->impl);
        return true;
    case QEvent::Show:
        link->BaseEvent(e);
        // A plain window is repainted whole when it appears, as its picture may date from before
        // it was hidden.
        if (link->impl && impl->kind == WidgetKind::Generic)
            impl->Invalidate(QRegion(impl->ClientQRect()), true);
        return true;
    case QEvent::Close:
        // Ignored so that Qt does not close the widget by itself. Whether the window goes is up to
        // the WM_CLOSE handler.
        e->ignore();
        CallProc(impl->wnd, WM_CLOSE, 0, 0, nullptr);
        return true;
    case QEvent::Timer: {
        int qid = static_cast<QTimerEvent*>(e)->timerId();
        for (auto& [id, q] : impl->timers)
            if (q == qid) {
                // The id is copied out because it refers into the map, and the handler may kill
                // this timer or the whole window. Returning straight afterwards keeps the loop
                // from touching the map again.
                UINT_PTR tid = id;
                CallProc(impl->wnd, WM_TIMER, tid, 0, nullptr);
                return true;
            }
        // Not one of the window's timers: the widget has some of its own, such as the one for a
        // blinking caret, and must get them.
        return false;
    }
    default:
        return false;
    }
}

// ---- input state

void GuiInternal::NoteGlobalInput(QEvent* e) {
    // Records the pointer, buttons, modifiers and keys for the functions below, which answer from
    // these values and do not ask the system.
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(e);
        g_cursor = me->globalPosition().toPoint();
        g_buttons = me->buttons();
        g_modifiers = me->modifiers();
        break;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto* k = static_cast<QKeyEvent*>(e);
        UINT vk = VkFromKeyEvent(k);
        // 0 stands for a key without a virtual code, which has no slot to record.
        if (vk)
            g_keys[vk] = e->type() == QEvent::KeyPress;
        g_modifiers = k->modifiers();
        if (e->type() == QEvent::KeyRelease && (vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU))
            g_keys[vk] = false;
        break;
    }
    default:
        break;
    }
}

// Changes only the position that the layer reports; the pointer on the screen is not moved here.
void GuiInternal::SetCursorPosition(QPoint p) {
    g_cursor = p;
}

SHORT GetKeyState(int vk) {
    bool down = false;
    switch (vk) {
    case VK_LBUTTON:
        down = (g_buttons & Qt::LeftButton) != 0;
        break;
    case VK_RBUTTON:
        down = (g_buttons & Qt::RightButton) != 0;
        break;
    case VK_MBUTTON:
        down = (g_buttons & Qt::MiddleButton) != 0;
        break;
    case VK_SHIFT:
        down = (g_modifiers & Qt::ShiftModifier) != 0;
        break;
    case VK_CONTROL:
        down = (g_modifiers & Qt::ControlModifier) != 0;
        break;
    case VK_MENU:
        down = (g_modifiers & Qt::AltModifier) != 0;
        break;
    default:
        down = vk >= 0 && vk < 256 && g_keys[vk];
        break;
    }
    // The high bit makes the SHORT negative, which is what callers test with < 0. The low bit, the
    // toggle state of keys such as Caps Lock, is not reported.
    return down ? (SHORT)0x8000 : 0;
}

// The same answer as GetKeyState: the state as of the last input event seen, not that of the
// hardware at this moment.
SHORT GetAsyncKeyState(int vk) {
    return GetKeyState(vk);
}

BOOL GetCursorPos(LPPOINT pt) {
    pt->x = g_cursor.x();
    pt->y = g_cursor.y();
    return TRUE;
}

DWORD GetMessageTime() {
    return g_messageTime;
}

POINT GetMessagePos() {
    return POINT{g_cursor.x(), g_cursor.y()};
}

void MessageBeep(UINT) {
    if (qApp)
        QApplication::beep();
}

// Screen sizes come from Qt, with 1024 x 768 if there is no screen; the maximized size leaves out
// panels and docks. The frame and caption sizes are fixed values, and NonClient builds on them, so
// changing one shifts the outer rectangle of the windows that use it. An index without an entry
// gives 0.
int GetSystemMetrics(int index) {
    switch (index) {
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
        EnsureApplication();
        QScreen* s = QGuiApplication::primaryScreen();
        QSize size = s ? s->geometry().size() : QSize(1024, 768);
        return index == SM_CXSCREEN ? size.width() : size.height();
    }
    case SM_CXMAXIMIZED:
    case SM_CYMAXIMIZED: {
        EnsureApplication();
        QScreen* s = QGuiApplication::primaryScreen();
        QSize size = s ? s->availableGeometry().size() : QSize(1024, 768);
        return index == SM_CXMAXIMIZED ? size.width() : size.height();
    }
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
        return 16;
    case SM_CYCAPTION:
        return 22;
    case SM_CXBORDER:
    case SM_CYBORDER:
        return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
        return 3;
    case SM_CXFRAME:
    case SM_CYFRAME:
        return 4;
    case SM_CYMENU:
        return 20;
    default:
        return 0;
    }
}

BOOL AfxPreTranslateMessage(MSG* msg) {
    return GuiInternal::PreTranslate(msg);
}

LRESULT DispatchMessage(const MSG* msg) {
    // The window is looked up only now, so a message that was queued for a window destroyed in the
    // meantime is dropped.
    CWnd* w = CWnd::FromHandle(msg->hwnd);
    if (!w)
        return 0;
    if (msg->message == WM_TIMER) {
        // A timer that was killed after its tick was queued is not delivered.
        if (!GuiInternal::HasTimer(w, msg->wParam, nullptr))
            return 0;
    }
    return w->SendMessage(msg->message, msg->wParam, msg->lParam);
}
