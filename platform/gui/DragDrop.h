#pragma once
// Files dropped from the desktop: a window that accepts them gets WM_DROPFILES (posted) with a
// drop handle that lists the files' full paths; the handler reads them and finishes the drop.
#include <vector>

#include "platform/gui/CWnd.h"

#define WM_DROPFILES 0x0233

struct DropData;
typedef DropData* HDROP;

void DragAcceptFiles(HWND wnd, BOOL accept);
// index 0xFFFFFFFF: the number of files. A null buffer: the length of the name. Otherwise the
// name, cut to size - 1 characters; the characters copied. Paths are as long as Linux allows.
UINT DragQueryFile(HDROP drop, UINT index, LPTSTR buffer, UINT size);
// The point of the drop in the window's client coordinates; TRUE when it lies inside it.
BOOL DragQueryPoint(HDROP drop, LPPOINT pt);
void DragFinish(HDROP drop);
// The number of drops that reached a window and were not finished yet.
int AfxPendingDrops();

// For tests: drops local files on a window at a client point, as the desktop does.
bool TestDropFiles(CWnd* wnd, const std::vector<CString>& utf8Paths, POINT client);
