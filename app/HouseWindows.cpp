/*
 * Fills the application's window hooks with the splash window, the about box and the tips dialog,
 * and registers three screens. InstallHouseWindows has to run before CHuxApp::StartUp, which makes
 * the first screen and calls the hooks.
 */
#include "app/HouseWindows.h"

#include "core/HuxDoc.h"
#include "app/AppWindows.h"
#include "platform/gui/App.h"
#include "screens/NoteszView.h"
#include "screens/SelView.h"
#include "screens/Welcome.h"
#include "ui/MainFrame.h"
#include "ui/SplashWindow.h"
#include "ui/TipsDlg.h"

namespace {

void ShowStartSplash(CHuxApp&) {
    CSplashWindow::ShowSplashScreen(AfxGetMainWnd(), TRUE, 0);
}

void ShowAboutBox(CHuxApp&) {
    auto* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd());
    CHuxDoc* doc = frame ? frame->GetHuxDoc() : nullptr;
    // The splash window doubles as the about box; the installation number is 0 without a frame or
    // document.
    CSplashWindow::ShowSplashScreen(AfxGetMainWnd(), FALSE, doc ? (LONG)doc->m_installNumber : 0);
}

// At start-up the dialog object is made either way, so that each start moves on by one tip.
void ShowTips(CHuxApp&, BOOL atStartUp) {
    CTipsDlg dlg(AfxGetMainWnd());
    // A request from the menu ignores the start-up setting.
    if (!atStartUp || dlg.m_showAtStartup)
        dlg.DoModal();
}

} // namespace

void InstallHouseWindows() {
    RegisterHouseScreen();
    RegisterFolderScreen();
    RegisterNoteszScreen();
    CSplashWindow::EnableSplashScreen(TRUE);
    g_appWindowHooks.splash = &ShowStartSplash;
    g_appWindowHooks.aboutBox = &ShowAboutBox;
    g_appWindowHooks.tipsDialog = &ShowTips;
    g_appWindowHooks.splashFilter = &CSplashWindow::PreTranslateAppMessage;
}
