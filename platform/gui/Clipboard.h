#pragma once
// The clipboard: text in the program's code page (CF_TEXT, lines ending in CR LF), kept on the
// desktop's clipboard as UTF-8 text with LF line ends. Memory blocks for it as the program
// hands them over.
#include "platform/gui/CWnd.h"

#define CF_TEXT 1
#define CF_UNICODETEXT 13
#define GMEM_FIXED 0x0000u
#define GMEM_MOVEABLE 0x0002u
#define GMEM_ZEROINIT 0x0040u
#define GMEM_DDESHARE 0x2000u
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)

typedef void* HGLOBAL;
typedef void* HANDLE;

HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
void* GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
HGLOBAL GlobalFree(HGLOBAL block);
size_t GlobalSize(HGLOBAL block);

// One opener at a time; FALSE while another window has it open.
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL EmptyClipboard();
// The clipboard takes the block; the text ends at its first NUL.
HANDLE SetClipboardData(UINT format, HANDLE data);
// A block the clipboard owns, valid until it is closed; null when it holds no text.
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
