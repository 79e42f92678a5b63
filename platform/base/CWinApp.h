#pragma once
// The application object's base: one per process, reached through AfxGetApp. The window half of
// the layer runs the message loop; without it (tests, tools) Run answers at once.
#include "platform/base/Collections.h"

class CWnd;
struct MSG;

class CWinApp {
public:
    CWinApp();
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual BOOL InitInstance() { return TRUE; }
    virtual int ExitInstance() { return 0; }
    virtual int Run();
    virtual BOOL PreTranslateMessage(MSG*) { return FALSE; }

    CWnd* m_pMainWnd = nullptr;
    // The command line after the program name.
    CStringArray* m_args = nullptr;
    int m_argc = 0;
    char** m_argv = nullptr;

    // The window half sets this to its message loop.
    static int (*s_runLoop)(CWinApp* app);
};

CWinApp* AfxGetApp();
