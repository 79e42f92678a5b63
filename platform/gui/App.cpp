/*
 * Runs a Windows-style message program on top of the Qt event loop. Posted messages and tasks
 * travel as custom events to one MessagePump object, while GlobalFilter turns widget input and
 * timers into MSG records and offers them to pre-translation before Qt delivers them. Modal
 * dialogs run nested event loops recorded in g_modal, whose last entry receives idle messages
 * whenever the loop is about to sleep. EnsureApplication sets all this up and must have run before
 * the pump is used, so the posting and pumping functions call it themselves. Message boxes,
 * context help and start-up and quit handling share the same state.
 */
#include "platform/gui/App.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimerEvent>
#include <QTranslator>
#include <cstring>

#include "platform/base/Cp1250.h"
#include "platform/base/Resource.h"
#include "platform/gui/CDialog.h"
#include "platform/gui/CMenu.h"
#include "platform/gui/CommonDialogs.h"
#include "platform/gui/DocView.h"
#include "platform/gui/GuiInternal.h"
#include "platform/gui/Module.h"
#include "platform/gui/ModalLoop.h"

namespace {

// The three types must stay distinct, because MessagePump picks its static_cast by type alone.
const QEvent::Type kPostedMessage = QEvent::Type(QEvent::User + 101);
const QEvent::Type kWake = QEvent::Type(QEvent::User + 102);
const QEvent::Type kTask = QEvent::Type(QEvent::User + 103);

class PostedMessageEvent : public QEvent {
public:
    explicit PostedMessageEvent(const MSG& m) : QEvent(kPostedMessage), msg(m) {}
    MSG msg;
};

class TaskEvent : public QEvent {
public:
    explicit TaskEvent(std::function<void()> f) : QEvent(kTask), fn(std::move(f)) {}
    std::function<void()> fn;
};

// The running modal loops, innermost last. The entries point into the stack frames of
// RunModalLoop, which takes its own out before returning.
std::vector<ModalState*> g_modal;
// Stays set when no main loop is running, so that a quit asked for during start-up makes GuiRun
// skip its loop.
bool g_quitRequested = false;
bool g_mainLoopRunning = false;
int g_quitCode = 0;
bool g_helpMode = false;
HWND g_helpFrame = nullptr;
StandardBoxHandler g_standardBox;
std::function<BOOL(UINT)> g_appCommands;

// Any message, task or input begins a new idle period for the innermost dialog: the count returns
// to 0 and idle messages may flow again.
void NoteActivity() {
    if (!g_modal.empty()) {
        g_modal.back()->idleCount = 0;
        g_modal.back()->stopped = false;
    }
}
} // namespace

void GuiNoteActivity() {
    NoteActivity();
}

namespace {

class MessagePump : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() == kPostedMessage) {
            MSG m = static_cast<PostedMessageEvent*>(e)->msg;
            NoteActivity();
            // Handled before the window test, since a quit message need not name a window.
            if (m.message == WM_QUIT) {
                PostQuitMessage((int)m.wParam);
                return true;
            }
            // PostMessage checked the window when the message was queued, but it may have been
            // destroyed since.
            if (!::IsWindow(m.hwnd))
                return true;
            POINT pt;
            // The message carries the cursor position at delivery, not at posting.
            GetCursorPos(&pt);
            m.pt = pt;
            if (!AfxPreTranslateMessage(&m))
                DispatchMessage(&m);
            return true;
        }
        if (e->type() == kTask) {
            NoteActivity();
            static_cast<TaskEvent*>(e)->fn();
            return true;
        }
        // Has no work to do: its arrival alone brings the loop round again, so that OnAboutToBlock
        // gets another idle turn.
        if (e->type() == kWake)
            return true;
        return QObject::event(e);
    }
};

MessagePump* g_pump = nullptr;

// The filter casts to QInputEvent on the strength of this answer, so only types of that class may
// be listed.
bool IsInputEvent(QEvent::Type t) {
    switch (t) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return true;
    default:
        return false;
    }
}

// Every input event and every timer of a window passes the pre-translation chain first, as
// messages taken from a queue do.
class GlobalFilter : public QObject {
public:
    bool eventFilter(QObject* o, QEvent* e) override {
        QEvent::Type t = e->type();
        // Installed on the application, the filter sees the events of other objects as well; only
        // widgets can belong to a window.
        if (!o->isWidgetType())
            return false;
        bool input = IsInputEvent(t);
        if (!input && t != QEvent::Timer)
            return false;
        if (input) {
            auto* ie = static_cast<QInputEvent*>(e);
            // The same event handed on to a parent widget counts once.
            if (ie == m_last && ie->timestamp() == m_lastTime && t == m_lastType && m_lastReceiver &&
                m_lastReceiver != o && static_cast<QWidget*>(o)->isAncestorOf(m_lastReceiver))
                return false;
            m_last = ie;
            m_lastTime = ie->timestamp();
            m_lastType = t;
            m_lastReceiver = static_cast<QWidget*>(o);
            GuiInternal::NoteGlobalInput(e);
        }
        auto* widget = static_cast<QWidget*>(o);
        CWnd* wnd = WindowOfWidget(widget);
        if (!wnd || !wnd->m_hWnd)
            return false;
        MSG m{};
        m.hwnd = wnd->m_hWnd;
        POINT pt;
        GetCursorPos(&pt);
        m.pt = pt;
        m.time = GetMessageTime();
        if (t == QEvent::Timer) {
            // The window keeps a map from its own timer ids to toolkit ids. A timer missing from
            // it belongs to the toolkit or to an inner widget and goes on without becoming
            // WM_TIMER.
            int qid = static_cast<QTimerEvent*>(e)->timerId();
            WndImpl* impl = wnd->Impl();
            if (ImplOfWidget(widget) != impl)
                return false;
            bool ours = false;
            for (auto& [id, q] : impl->timers)
                if (q == qid) {
                    m.message = WM_TIMER;
                    m.wParam = id;
                    ours = true;
                }
            if (!ours)
                return false;
        } else if (!Translate(widget, wnd, e, &m)) {
            return false;
        }
        NoteActivity();
        // A message that pre-translation consumed must not reach the widget. Otherwise the event
        // goes on to Qt's normal delivery and is not dispatched from here.
        if (AfxPreTranslateMessage(&m)) {
            e->accept();
            return true;
        }
        return false;
    }

private:
    // Fills in message, wParam and lParam for an input event. False means that the event has no
    // message form, and the filter then lets it through without pre-translation.
    static bool Translate(QWidget* widget, CWnd* wnd, QEvent* e, MSG* m) {
        QWidget* target = wnd->Impl() ? wnd->Impl()->widget : nullptr;
        if (!target)
            return false;
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove: {
            auto* me = static_cast<QMouseEvent*>(e);
            // The event may have hit an inner widget, so its position is carried over global
            // coordinates into those of the window's main widget.
            QPoint local = target->mapFromGlobal(widget->mapToGlobal(me->position().toPoint()));
            Qt::MouseButton b = me->button();
            switch (e->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
                // Whatever is neither the left nor the right button counts as the middle one.
                m->message = b == Qt::LeftButton    ? WM_LBUTTONDOWN
                             : b == Qt::RightButton ? WM_RBUTTONDOWN
                                                    : WM_MBUTTONDOWN;
                // For each button the double-click message lies two above the press:
                // WM_LBUTTONDOWN is 0x201 and WM_LBUTTONDBLCLK is 0x203.
                if (e->type() == QEvent::MouseButtonDblClick)
                    m->message += 2;
                break;
            case QEvent::MouseButtonRelease:
                m->message = b == Qt::LeftButton    ? WM_LBUTTONUP
                             : b == Qt::RightButton ? WM_RBUTTONUP
                                                    : WM_MBUTTONUP;
                break;
            default:
                m->message = WM_MOUSEMOVE;
                break;
            }
            // Qt reports the buttons as they are after the event, so a press includes its own
            // button and a release no longer does.
            UINT f = 0;
            if (me->buttons() & Qt::LeftButton)
                f |= MK_LBUTTON;
            if (me->buttons() & Qt::RightButton)
                f |= MK_RBUTTON;
            if (me->buttons() & Qt::MiddleButton)
                f |= MK_MBUTTON;
            if (me->modifiers() & Qt::ShiftModifier)
                f |= MK_SHIFT;
            if (me->modifiers() & Qt::ControlModifier)
                f |= MK_CONTROL;
            m->wParam = f;
            m->lParam = MAKELPARAM(local.x(), local.y());
            return true;
        }
        case QEvent::Wheel: {
            auto* we = static_cast<QWheelEvent*>(e);
            // Unlike the other mouse messages, the wheel message carries screen coordinates.
            QPoint g = we->globalPosition().toPoint();
            m->message = WM_MOUSEWHEEL;
            // The turn goes into the high word as a signed 16-bit number: one notch towards the
            // user, -120, is stored as 0xFF88.
            m->wParam = MAKEWPARAM(0, (WORD)(short)we->angleDelta().y());
            m->lParam = MAKELPARAM(g.x(), g.y());
            return true;
        }
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto* k = static_cast<QKeyEvent*>(e);
            bool alt = (k->modifiers() & Qt::AltModifier) != 0;
            bool press = e->type() == QEvent::KeyPress;
            m->message = press ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
            m->wParam = VkFromKeyEvent(k);
            // Repeat count 1, bit 29 for Alt, and bits 30 and 31 for a release. The 3 is widened
            // before the shift, because 3 << 30 does not fit in an int.
            m->lParam = 1 | (alt ? 1 << 29 : 0) | (press ? 0 : (LPARAM)3 << 30);
            // A key without a virtual-key code has no message form.
            return m->wParam != 0;
        }
        default:
            return false;
        }
    }
    // Compared as an address only and not followed, since the event may be gone by then. Time
    // stamp and type tell apart a later event that lands at the same address.
    QInputEvent* m_last = nullptr;
    quint64 m_lastTime = 0;
    QEvent::Type m_lastType = QEvent::None;
    QPointer<QWidget> m_lastReceiver;
};

// Gives the innermost dialog its idle time just before the loop sleeps. The owner hears
// WM_ENTERIDLE once per idle period, then the dialog gets WM_KICKIDLE with a rising count. A
// nonzero answer asks for another turn; zero stops the idle messages until NoteActivity starts a
// new period.
void OnAboutToBlock() {
    if (g_modal.empty())
        return;
    ModalState* s = g_modal.back();
    // A handler that pumps messages itself comes back here, and inIdle keeps that from nesting.
    if (s->inIdle || s->stopped || s->done)
        return;
    s->inIdle = true;
    if (s->idleCount == 0 && ::IsWindow(s->owner))
        SendMessage(s->owner, WM_ENTERIDLE, MSGF_DIALOGBOX, reinterpret_cast<LPARAM>(s->dialog));
    bool more = false;
    // Tested again because the owner's handler may have ended or destroyed the dialog.
    if (!s->done && ::IsWindow(s->dialog))
        more = SendMessage(s->dialog, WM_KICKIDLE, MSGF_DIALOGBOX, s->idleCount) != 0;
    ++s->idleCount;
    // Without a queued event the loop would go to sleep and the next idle turn would not come.
    if (more && g_pump)
        QCoreApplication::postEvent(g_pump, new QEvent(kWake));
    else
        s->stopped = true;
    s->inIdle = false;
}

// Installed as CWinApp::s_runLoop. The quit flag is cleared afterwards, so that an old request
// does not cut short a later run.
int GuiRun(CWinApp* app) {
    if (!g_quitRequested) {
        g_mainLoopRunning = true;
        QApplication::exec();
        g_mainLoopRunning = false;
    }
    g_quitRequested = false;
    return app->ExitInstance();
}

} // namespace

// Does its work once; later calls return at once, so any function that needs the pump may call it.
void EnsureApplication() {
    static bool ready = false;
    if (ready)
        return;
    if (!QApplication::instance()) {
        // QApplication keeps references to argc and argv for its whole life, so they must be
        // static.
        static int argc = 1;
        static char arg0[] = "sirkanto";
        static char* argv[] = {arg0, nullptr};
        new QApplication(argc, argv);
    }
    // Set before the remaining steps, so that a nested call does not begin the set-up again.
    ready = true;
    // Closing windows does not end the loop by itself; PostQuitMessage does.
    QApplication::setQuitOnLastWindowClosed(false);
    // The Windows faces the program and its templates name, told to the toolkit directly so
    // that it does not search every installed font for them.
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("MS Shell Dlg"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"));
    QFont::insertSubstitution(QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"));
    QFont f(QStringLiteral("Liberation Sans"));
    // A size in pixels does not change with the screen's resolution setting.
    f.setPixelSize(12);
    QApplication::setFont(f);
    static GlobalFilter filter;
    qApp->installEventFilter(&filter);
    g_pump = new MessagePump;
    // The dispatcher sends this signal when it has run out of events, which is the moment that
    // counts as idle.
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, g_pump,
                     &OnAboutToBlock);
    // Translates the toolkit's own texts, such as button labels. It is static because an installed
    // translator must stay alive.
    static QTranslator qtbase;
    if (qtbase.load(QStringLiteral("qtbase_hu"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtbase);
    CWinApp::s_runLoop = &GuiRun;
    InstallGuiEventLoop();
}

// Has to run before anything else calls EnsureApplication if the toolkit is to see the real
// command line. Once an application object exists, the arguments reach only the CWinApp.
void AfxWinInit(int argc, char** argv) {
    if (!QApplication::instance()) {
        static int s_argc;
        static std::vector<char*> s_argv;
        s_argc = argc;
        s_argv.assign(argv, argv + argc);
        s_argv.push_back(nullptr);
        new QApplication(s_argc, s_argv.data());
    }
    EnsureApplication();
    if (CWinApp* app = AfxGetApp()) {
        app->m_argc = argc;
        app->m_argv = argv;
    }
}

// Runs the program from start to exit code. When InitInstance fails, the main window it may
// already have made is destroyed, ExitInstance still runs, and the result is 1 without any loop.
int AfxWinMain(int argc, char** argv) {
    AfxWinInit(argc, argv);
    CWinApp* app = AfxGetApp();
    if (!app)
        return 1;
    if (!app->InitInstance()) {
        if (app->m_pMainWnd)
            app->m_pMainWnd->DestroyWindow();
        app->ExitInstance();
        return 1;
    }
    return app->Run();
}

// Only a running loop is told to end: the toolkit would otherwise refuse every later loop.
void PostQuitMessage(int code) {
    g_quitRequested = true;
    g_quitCode = code;
    if (qApp && g_mainLoopRunning)
        QCoreApplication::exit(code);
}

CWnd* AfxGetMainWnd() {
    CWinApp* app = AfxGetApp();
    return app ? app->m_pMainWnd : nullptr;
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    EnsureApplication();
    if (hwnd && !::IsWindow(hwnd))
        return FALSE;
    MSG m{hwnd, message, wParam, lParam, 0, {0, 0}};
    // The event queue takes ownership of the event and deletes it after delivery.
    QCoreApplication::postEvent(g_pump, new PostedMessageEvent(m));
    return TRUE;
}

// The task runs later, from the event loop, so whatever it captures must still be alive then.
void AfxPostTask(std::function<void()> task) {
    EnsureApplication();
    QCoreApplication::postEvent(g_pump, new TaskEvent(std::move(task)));
}

// Handles what is pending now and returns without waiting for more.
void AfxPumpMessages() {
    EnsureApplication();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The condition is tested before the clock, so one that already holds succeeds even with a timeout
// of 0. The clock is read only between rounds, so a slow handler can overrun timeoutMs.
bool AfxPumpUntil(const std::function<bool()>& done, int timeoutMs) {
    EnsureApplication();
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// ---- modal loops

int RunModalLoop(CDialog* dialog, HWND owner) {
    // The dialog's window must exist already, since EndModalLoop finds this entry by its handle.
    // The state lives in this frame and is listed only while the loop runs.
    ModalState state;
    state.dialog = dialog->m_hWnd;
    state.owner = owner;
    QEventLoop loop;
    state.loop = &loop;
    g_modal.push_back(&state);
    dialog->m_nFlags |= 0x10;
    loop.exec(QEventLoop::DialogExec);
    g_modal.erase(std::find(g_modal.begin(), g_modal.end(), &state));
    // A quit request that arrived inside the dialog still ends the program's loop afterwards.
    if (g_quitRequested && g_mainLoopRunning && qApp)
        QMetaObject::invokeMethod(
            qApp, [] { QCoreApplication::exit(g_quitCode); }, Qt::QueuedConnection);
    return state.result;
}

// The first result stands: after IDOK, a second call with IDCANCEL finds done set and changes
// nothing. An outer dialog can be ended while an inner one still runs; its loop then returns once
// the inner loop has.
void EndModalLoop(HWND dialog, int result) {
    for (ModalState* s : g_modal)
        if (s->dialog == dialog && !s->done) {
            s->done = true;
            s->result = result;
            s->loop->exit(result);
        }
}

CDialog* AfxGetModalDialog() {
    // Searches from the innermost loop outwards and passes over handles that no longer lead to a
    // CDialog.
    for (auto it = g_modal.rbegin(); it != g_modal.rend(); ++it)
        if (auto* d = dynamic_cast<CDialog*>(CWnd::FromHandle((*it)->dialog)))
            return d;
    return nullptr;
}

// ---- the standard message box

void SetStandardMessageBoxHandler(StandardBoxHandler handler) {
    g_standardBox = std::move(handler);
}

// A handler set for the message box alone comes first; otherwise the dialog service answers.
int MessageBox(CWnd* owner, const char* text, const char* caption, UINT type) {
    CString t = text ? text : "", c = caption ? caption : "";
    if (g_standardBox)
        return g_standardBox(t, c, type);
    return AfxGetDialogService().MessageBox(owner, t, c, type);
}

int AfxToolkitMessageBox(CWnd* owner, const CString& t, const CString& c, UINT type) {
    EnsureApplication();
    QMessageBox box(owner && owner->Impl() ? owner->Impl()->widget->window() : nullptr);
    box.setWindowTitle(ToQString(c));
    box.setText(ToQString(t));
    // The icon and the button set share one number: 0x34 is 0x30, a warning icon, plus 0x4, the
    // buttons Yes and No.
    switch (type & 0xF0) {
    case MB_ICONHAND:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case MB_ICONEXCLAMATION:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONASTERISK:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    // Pairs a toolkit button with the answer the program expects. The first pair in the list also
    // becomes the default button.
    struct B {
        QMessageBox::StandardButton b;
        int id;
    };
    std::vector<B> buttons;
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_ABORTRETRYIGNORE:
        buttons = {
            {QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
        break;
    case MB_YESNOCANCEL:
        buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_YESNO:
        buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
        break;
    case MB_RETRYCANCEL:
        buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    default:
        buttons = {{QMessageBox::Ok, IDOK}};
        break;
    }
    QMessageBox::StandardButtons all;
    for (const B& b : buttons)
        all |= b.b;
    box.setStandardButtons(all);
    box.setDefaultButton(buttons.front().b);
    box.exec();
    QMessageBox::StandardButton chosen = box.standardButton(box.clickedButton());
    for (const B& b : buttons)
        if (b.b == chosen)
            return b.id;
    // Closed without a button: the answer that does nothing.
    switch (type & MB_TYPEMASK) {
    case MB_YESNO:
        return IDNO;
    case MB_OK:
        return IDOK;
    default:
        return IDCANCEL;
    }
}

int AfxMessageBox(const char* text, UINT type) {
    // The title stays empty when no module has the string.
    CString title;
    LoadStringAnyModule(title, AFX_IDS_APP_TITLE);
    return MessageBox(AfxGetMainWnd(), text, title, type);
}

int AfxMessageBox(UINT stringId, UINT type) {
    CString text;
    LoadStringAnyModule(text, stringId);
    return AfxMessageBox(text, type);
}

// ---- help (the window over the help file is in HelpViewer.cpp)

void AfxEnterHelpMode(CWnd* frame) {
    EnsureApplication();
    // Qt stacks override cursors, so each one set needs one restore. This test and its counterpart
    // in AfxLeaveHelpMode keep the two in balance.
    if (g_helpMode)
        return;
    g_helpMode = true;
    g_helpFrame = frame ? frame->m_hWnd : nullptr;
    QApplication::setOverrideCursor(QCursor(Qt::WhatsThisCursor));
}

void AfxLeaveHelpMode() {
    if (!g_helpMode)
        return;
    g_helpMode = false;
    g_helpFrame = nullptr;
    QApplication::restoreOverrideCursor();
}

BOOL AfxIsInHelpMode() {
    return g_helpMode;
}

void AfxHelpForFocus(CWnd* frame) {
    // Asks the focused window and then its parents, up to the top-level window, until one answers
    // nonzero, which means that it has shown help itself.
    for (CWnd* w = CWnd::GetFocus(); w; w = w->GetParent()) {
        if (w->SendMessage(WM_COMMANDHELP, 0, 0))
            return;
        if (w->Impl() && w->Impl()->topLevel)
            break;
    }
    // With no taker, the frame's help id selects a topic; without such an id the contents page
    // opens.
    UINT id = 0;
    if (auto* f = dynamic_cast<CFrameWnd*>(frame))
        id = f->m_nIDHelp;
    AfxWinHelp(id ? HID_BASE_RESOURCE + id : 0, id ? HELP_CONTEXT : HELP_CONTENTS);
}

// Context help: the window under the click answers its topic; a window that answers 0 hands
// the question to its parent.
static void HelpModeClick(MSG* msg) {
    CWnd* w = CWnd::FromHandle(msg->hwnd);
    POINT pt{GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam)};
    DWORD topic = 0;
    while (w) {
        topic = (DWORD)w->SendMessage(WM_HELPHITTEST, 0, MAKELPARAM(pt.x, pt.y));
        if (topic || (w->Impl() && w->Impl()->topLevel))
            break;
        CWnd* parent = w->GetParent();
        if (!parent)
            break;
        // The point is moved into the parent's client area before the parent is asked: (5, 5) in a
        // child placed at (100, 40) becomes (105, 45).
        w->ClientToScreen(&pt);
        parent->ScreenToClient(&pt);
        w = parent;
    }
    // Help mode ends before the help opens, so that the normal cursor is back and later clicks are
    // not swallowed.
    AfxLeaveHelpMode();
    if (topic)
        AfxWinHelp(topic, HELP_CONTEXT);
    else
        AfxWinHelp(0, HELP_CONTENTS);
}

// Opens the system menu on Alt+Space, at the corner of the top-level window's client area.
static BOOL SystemMenuKey(MSG* msg) {
    if (msg->message != WM_SYSKEYDOWN || msg->wParam != VK_SPACE)
        return FALSE;
    CWnd* w = CWnd::FromHandle(msg->hwnd);
    CWnd* top = w ? w->GetTopLevelParent() : nullptr;
    if (!top || !top->Impl() || !top->Impl()->systemMenu)
        return FALSE;
    POINT p{0, 0};
    top->ClientToScreen(&p);
    // TPM_RETURNCMD makes the call return the chosen command, which is then sent as WM_SYSCOMMAND.
    // With 0, nothing was chosen, yet the key still counts as handled.
    UINT id = (UINT)top->Impl()->systemMenu->TrackPopupMenu(TPM_RETURNCMD, p.x, p.y, top);
    if (id)
        top->SendMessage(WM_SYSCOMMAND, id, 0);
    return TRUE;
}

// Offers a message to the application first, then to the target window and its parents, then to
// help mode, and last to the system-menu key. The first one to answer TRUE ends the search, so in
// help mode the windows still see a message before it is swallowed.
BOOL GuiInternal::PreTranslate(MSG* msg) {
    CWinApp* app = AfxGetApp();
    if (app && app->PreTranslateMessage(msg))
        return TRUE;
    for (CWnd* w = CWnd::FromHandle(msg->hwnd); w;) {
        // Handle and level are read beforehand, because PreTranslateMessage may destroy the
        // window; w is not touched again unless the handle is still valid.
        HWND h = w->m_hWnd;
        bool top = w->Impl() && w->Impl()->topLevel;
        if (w->PreTranslateMessage(msg))
            return TRUE;
        // The walk ends at a top-level window even if it has a parent, so a dialog's keys do not
        // reach the frame behind it.
        if (top || !::IsWindow(h))
            break;
        w = w->GetParent();
    }
    if (g_helpMode) {
        switch (msg->message) {
        case WM_LBUTTONDOWN:
            HelpModeClick(msg);
            return TRUE;
        case WM_RBUTTONDOWN:
            AfxLeaveHelpMode();
            return TRUE;
        case WM_KEYDOWN:
            // Escape leaves help mode; other keys are swallowed without effect.
            if (msg->wParam == VK_ESCAPE)
                AfxLeaveHelpMode();
            return TRUE;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_KEYUP:
        case WM_CHAR:
            return TRUE;
        default:
            break;
        }
    }
    return SystemMenuKey(msg);
}

void AfxSetAppCommandHandler(std::function<BOOL(UINT id)> handler) {
    g_appCommands = std::move(handler);
}

BOOL AfxAppCommand(UINT id) {
    // Without a handler the command counts as not handled.
    return g_appCommands ? g_appCommands(id) : FALSE;
}
