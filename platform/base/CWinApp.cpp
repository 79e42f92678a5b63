/*
 * Remembers the most recently constructed application for AfxGetApp and lets an installed loop
 * take over Run.
 */
#include "platform/base/CWinApp.h"

static CWinApp* g_app = nullptr;
int (*CWinApp::s_runLoop)(CWinApp*) = nullptr;

CWinApp::CWinApp() {
    g_app = this;
}

CWinApp::~CWinApp() {
    if (g_app == this)
        g_app = nullptr;
}

int CWinApp::Run() {
    return s_runLoop ? s_runLoop(this) : ExitInstance();
}

CWinApp* AfxGetApp() {
    return g_app;
}
