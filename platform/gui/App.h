#pragma once
// The application's run: the toolkit's start, the message loop, quitting, the standard message
// box of the platform, the help window and the help modes.
#include <functional>

#include "platform/base/CWinApp.h"
#include "platform/gui/CWnd.h"

// Starts the toolkit with the command line and installs the message loop as CWinApp::Run's.
void AfxWinInit(int argc, char** argv);
// The whole run of the application object: start-up, loop, shut-down; the process's exit code.
int AfxWinMain(int argc, char** argv);
void PostQuitMessage(int code);
CWnd* AfxGetMainWnd();
// Dispatches whatever events are waiting, without blocking.
void AfxPumpMessages();
// Runs the task on the window thread, from any thread.
void AfxPostTask(std::function<void()> task);
// Runs the loop until the condition holds (or the time runs out); for tests and waits.
bool AfxPumpUntil(const std::function<bool()>& done, int timeoutMs);

// The platform's standard message box (before the program's own box exists): the caption is the
// application title (string AFX_IDS_APP_TITLE). A test may answer in its place.
int MessageBox(CWnd* owner, const char* text, const char* caption, UINT type);
int AfxMessageBox(const char* text, UINT type = MB_OK);
int AfxMessageBox(UINT stringId, UINT type = MB_OK);
using StandardBoxHandler = std::function<int(const CString& text, const CString& caption, UINT type)>;
void SetStandardMessageBoxHandler(StandardBoxHandler handler);

// Help: a topic by context id in the help window over the help file beside the program.
void AfxWinHelp(DWORD data, UINT command = HELP_CONTEXT);
struct HelpRequest {
    DWORD data = 0;
    UINT command = 0;
    int count = 0;
};
HelpRequest AfxGetLastHelpRequest();
void AfxSetHelpFile(const char* path);
// What the help window shows: the page's name and title, and where it stands on the screen.
struct HelpView {
    BOOL shown = FALSE;
    CString page;
    CString title;
    RECT rect{};
};
HelpView AfxGetHelpView();
// Context help: the next click asks the window under it for its topic (WM_HELPHITTEST).
void AfxEnterHelpMode(CWnd* frame);
void AfxLeaveHelpMode();
BOOL AfxIsInHelpMode();
// F1: the focus window or the first window above it that answers WM_COMMANDHELP, else the frame.
void AfxHelpForFocus(CWnd* frame);

// Commands that no window took go here (the application's own commands).
void AfxSetAppCommandHandler(std::function<BOOL(UINT id)> handler);
BOOL AfxAppCommand(UINT id);
