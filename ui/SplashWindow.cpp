/*
 * Shows at most one splash window and runs queued start-up steps while none is open.
 * EnableSplashScreen has to come first, since showing is off by default. The timer, a key or a
 * mouse press ends in HideSplashScreen; destroying the window leads to PostNcDestroy, which frees
 * the object and lets the queued steps go on. The same window is the about box when it has a
 * non-zero installation number.
 */
#include "ui/SplashWindow.h"

#include <deque>

#include "core/CProfileStore.h"
#include "core/HuxApp.h"
#include "platform/base/Resource.h"
#include "platform/gui/App.h"
#include "ui/ProgramFonts.h"
#include "ui/SkinReader.h"
#include "ui/SplashTexts.h"

// Presses in the frame of a window count as well.
#ifndef WM_NCLBUTTONDOWN
#define WM_NCLBUTTONDOWN 0x00A1
#define WM_NCRBUTTONDOWN 0x00A4
#define WM_NCMBUTTONDOWN 0x00A7
#endif

namespace {

enum : UINT { kPicture = 102, kCloseTimer = 1 };
enum : UINT { kVersionPoint = 57362, kIdentifierPoint = 57363, kTextColor = 57364, kSkinPoint = 57945 };

// The queue is built on the first call, so it is ready however early a step is added.
std::deque<std::function<void()>>& Steps() {
    static std::deque<std::function<void()>> steps;
    return steps;
}
bool g_stepsScheduled = false;
bool g_stepsRunning = false;

CString Load(UINT id) {
    CString text;
    LoadStringAnyModule(text, id);
    return text;
}

} // namespace

BOOL CSplashWindow::s_enabled = FALSE;
CSplashWindow* CSplashWindow::s_current = nullptr;

void CSplashWindow::EnableSplashScreen(BOOL enable) {
    s_enabled = enable;
}

void CSplashWindow::ShowSplashScreen(CWnd* parent, BOOL autoClose, LONG installNumber) {
    if (!s_enabled || s_current)
        return;
    auto* splash = new CSplashWindow;
    splash->m_autoClose = autoClose;
    splash->m_installNumber = installNumber;
    if (!splash->Create(parent)) {
        delete splash;
        return;
    }
    // Over the middle of the window it belongs to, now that both have their size.
    splash->CenterWindow(parent);
    splash->UpdateWindow();
}

void CSplashWindow::AfterSplash(std::function<void()> step) {
    Steps().push_back(std::move(step));
    ScheduleSteps();
}

void CSplashWindow::ScheduleSteps() {
    // No post is needed while one is pending, while the loop in RunSteps is active and will take
    // the new step itself, or while a splash is open, because PostNcDestroy calls here again.
    if (g_stepsScheduled || g_stepsRunning || s_current || Steps().empty())
        return;
    g_stepsScheduled = true;
    AfxPostTask(&CSplashWindow::RunSteps);
}

void CSplashWindow::RunSteps() {
    g_stepsScheduled = false;
    if (g_stepsRunning)
        return;
    g_stepsRunning = true;
    // s_current is tested before every step: a step that leaves a splash open ends the loop, and
    // the rest wait until that splash is destroyed.
    while (!s_current && !Steps().empty()) {
        // The step leaves the queue before it runs, so it can itself call AfterSplash without
        // disturbing the entry being run.
        std::function<void()> step = std::move(Steps().front());
        Steps().pop_front();
        step();
    }
    g_stepsRunning = false;
}

BOOL CSplashWindow::Create(CWnd* parent) {
    // Loaded first because the picture's size becomes the window's size.
    if (!m_picture.LoadFromResource(kPicture))
        return FALSE;
    // Without a skin reader the text stays white and all three origins stay at (0, 0).
    if (auto* app = dynamic_cast<CHuxApp*>(AfxGetApp()); app && app->m_pSkinReader) {
        CSkinReader* reader = app->m_pSkinReader;
        m_textColor = reader->GetColor(kTextColor);
        m_versionOrigin = reader->GetPoint(kVersionPoint);
        m_identifierOrigin = reader->GetPoint(kIdentifierPoint);
        m_skinOrigin = reader->GetPoint(kSkinPoint);
    }
    s_current = this;
    if (!CreateEx(0, AfxRegisterWndClass(0, LoadStandardCursor(IDC_ARROW)), "",
                  WS_POPUP | WS_VISIBLE | WS_BORDER, 0, 0, m_picture.GetWidth(), m_picture.GetHeight(),
                  parent ? parent->m_hWnd : nullptr, nullptr)) {
        s_current = nullptr;
        return FALSE;
    }
    return TRUE;
}

int CSplashWindow::OnCreate(LPCREATESTRUCT cs) {
    if (CWnd::OnCreate(cs) == -1)
        return -1;
    CenterWindow();
    // ShowSplashScreen sets m_autoClose before Create, so the value is already valid here. The
    // timer closes the window after 1.35 seconds.
    if (m_autoClose)
        SetTimer(kCloseTimer, 1350);
    return 0;
}

void CSplashWindow::OnPaint() {
    CPaintDC dc(this);
    m_picture.Draw(&dc, 0, 0);
    // Installation number 0 leaves the bare picture without text.
    if (!m_installNumber)
        return;
    CFont* old = dc.SelectObject(ProgramFont(kFontNormal));
    dc.SetTextColor(m_textColor);
    dc.SetBkMode(TRANSPARENT);
    dc.TextOut(m_identifierOrigin.x, m_identifierOrigin.y, SplashIdentifierLine(m_installNumber));
    dc.TextOut(m_versionOrigin.x, m_versionOrigin.y, SplashVersionLine(HuxProfile().GetVersion()));
    dc.TextOut(m_skinOrigin.x, m_skinOrigin.y, SplashSkinLine(Load(kSkinName), Load(kSkinVersion)));
    dc.SelectObject(old);
}

void CSplashWindow::OnTimer(UINT_PTR id) {
    if (id == kCloseTimer)
        HideSplashScreen();
    else
        CWnd::OnTimer(id);
}

BOOL CSplashWindow::PreTranslateAppMessage(MSG* msg) {
    if (!s_current || !msg)
        return FALSE;
    // The target window is not looked at, so a press meant for another window of the program
    // closes the splash too.
    switch (msg->message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
    case WM_NCMBUTTONDOWN:
        HideSplashScreen();
        return TRUE;
    default:
        return FALSE;
    }
}

void CSplashWindow::HideSplashScreen() {
    if (!s_current)
        return;
    // The object deletes itself during this call, so nothing of it may be used afterwards. The
    // main window is then repainted at once where the splash covered it.
    s_current->DestroyWindow();
    if (CWnd* main = AfxGetMainWnd())
        main->UpdateWindow();
}

void CSplashWindow::PostNcDestroy() {
    // Cleared before ScheduleSteps, which does nothing while a splash is current. ScheduleSteps is
    // static and uses no member of the object just deleted.
    s_current = nullptr;
    delete this;
    ScheduleSteps();
}
