#pragma once
// Opening a file with the desktop's program for its type (xdg-open).
#include "platform/gui/CWnd.h"

#define SE_ERR_FNF 2
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_NOASSOC 31

// Only the "open" verb (or none) on an existing local file, with no parameters: the file's
// absolute path goes to the opener as one argument, never through a shell. A value above 32
// means the opener started; otherwise SE_ERR_FNF for a missing file, SE_ERR_NOASSOC when the
// opener could not start, SE_ERR_ACCESSDENIED for a refused request.
HINSTANCE ShellExecute(HWND owner, LPCTSTR verb, LPCTSTR file, LPCTSTR parameters, LPCTSTR directory,
                       int show);
// The opener's program; tests may point it elsewhere. Empty puts back xdg-open.
void AfxSetShellOpener(const char* program);
