/*
 * Declares a Win32-style windowing vocabulary: constants as macros, and the records and geometry
 * types as plain structs. A message is an HWND, a number and two integer parameters; the MAKE and
 * GET macros pack two 16-bit values into a parameter and take them out again, and larger data
 * travels as a pointer to one of the records. Several constant groups reuse the same small
 * numbers, so a value has meaning only together with the message, style word or field that carries
 * it. CPoint, CSize and CRect derive from POINT, SIZE and RECT and add no data, so they pass
 * wherever the base record is expected.
 */
#pragma once
// Messages, styles, key codes and the records that travel with messages: the vocabulary the
// program's windows speak, with the numeric values the program's own message numbers rely on.
#include "platform/base/CString.h"
#include "platform/base/types.h"

// Used here through pointers, so a forward declaration is enough and this header need not pull in
// the window classes.
class CWnd;
class CDC;

// A window handle: stays unique for the life of the process, so that a message posted to a
// window that has gone is dropped instead of reaching whatever object took its place.
struct HWND__;
// Pointing to a struct of its own makes HWND a distinct type: the compiler refuses a menu or icon
// handle in its place.
typedef HWND__* HWND;
// These handles are plain void pointers, so the compiler accepts one kind where another is meant,
// and overloads cannot tell them apart.
typedef void* HMENU;
typedef void* HINSTANCE;
typedef void* HMODULE;
typedef void* HCURSOR;
typedef void* HICON;
typedef void* HACCEL;
typedef ULONG_PTR DWORD_PTR;
typedef RECT* LPRECT;
typedef const RECT* LPCRECT;
typedef POINT* LPPOINT;
// The first parameter is the window object, not an HWND as in Win32, so a procedure written for
// the Win32 signature does not fit without a change.
typedef LRESULT (*WNDPROC)(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam);

// The DWORD step keeps a set top bit from spreading when the parameter is 64 bits wide: a high
// word of 0x8000 gives 0x80000000, not a negative number.
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
// The cast to short restores the sign, since points left of or above the origin are legal: a low
// word of 0xFFFB reads as -5, where LOWORD alone would give 65531.
#define GET_X_LPARAM(lp) ((int)(short)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(short)HIWORD(lp))

// Window messages.
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETREDRAW 0x000B
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_TIMECHANGE 0x001E
#define WM_SETCURSOR 0x0020
#define WM_GETMINMAXINFO 0x0024
#define WM_DRAWITEM 0x002B
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_NOTIFY 0x004E
#define WM_INPUTLANGCHANGEREQUEST 0x0050
#define WM_HELP 0x0053
#define WM_NCDESTROY 0x0082
// The WM_SYS key messages are the plain ones plus 4, for example WM_KEYUP 0x0101 and WM_SYSKEYUP
// 0x0105.
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_INITMENU 0x0116
#define WM_INITMENUPOPUP 0x0117
#define WM_ENTERIDLE 0x0121
// Subtracting 0x0132 from one of these messages gives its CTLCOLOR_ kind: 0x0133 becomes 1 for
// edits and 0x0138 becomes 6 for statics. Keep both groups in step.
#define WM_CTLCOLOREDIT 0x0133
#define WM_CTLCOLORLISTBOX 0x0134
#define WM_CTLCOLORBTN 0x0135
#define WM_CTLCOLORDLG 0x0136
#define WM_CTLCOLORSTATIC 0x0138
// Marks the low end of a range test and has the same value as WM_MOUSEMOVE, so the two cannot both
// be case labels in one switch.
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MBUTTONDBLCLK 0x0209
#define WM_MOUSEWHEEL 0x020A
// High end of the mouse range, equal to WM_MOUSEWHEEL. A mouse message added above it stays
// outside such range tests until this value moves too.
#define WM_MOUSELAST 0x020A
#define WM_CAPTURECHANGED 0x0215
#define WM_QUERYNEWPALETTE 0x030F
#define WM_PALETTECHANGED 0x0311
#define WM_COMMANDHELP 0x0365
#define WM_HELPHITTEST 0x0366
#define WM_KICKIDLE 0x036A
// Base for messages private to a window class. Control messages below are offsets from it, such as
// PBM_SETRANGE at 0x0401, so a number is meaningful only to the class it was meant for.
#define WM_USER 0x0400
#define WM_APP 0x8000

// The non-client area: a window may keep a strip of its own outside its client rectangle.
#define WM_NCCALCSIZE 0x0083
#define WM_NCHITTEST 0x0084
#define WM_NCPAINT 0x0085
// The non-client mouse messages are the client ones minus 0x0160: WM_LBUTTONDOWN 0x0201 becomes
// 0x00A1 and WM_MBUTTONDOWN 0x0207 becomes 0x00A7.
#define WM_NCMOUSEMOVE 0x00A0
#define WM_NCLBUTTONDOWN 0x00A1
#define WM_NCLBUTTONUP 0x00A2
#define WM_NCLBUTTONDBLCLK 0x00A3
#define WM_NCRBUTTONDOWN 0x00A4
#define WM_NCMBUTTONDOWN 0x00A7
// Hit codes of WM_NCHITTEST.
#define HTERROR (-2)
// Zero, while HTERROR is negative: a plain non-zero test of a hit code accepts HTERROR as well.
#define HTNOWHERE 0
#define HTCLIENT 1
#define HTVSCROLL 7
// WM_NCCALCSIZE with wParam TRUE: rgrc[0] is the proposed window rectangle on the way in and
// the client rectangle on the way out. With FALSE, lParam is that one RECT.
struct NCCALCSIZE_PARAMS {
    RECT rgrc[3];
    // Untyped, so reading it needs a cast and the compiler does not check what was stored.
    void* lppos;
};

// Scroll codes of WM_VSCROLL and WM_HSCROLL, and the scroll information of a window.
#define SB_HORZ 0
// SB_HORZ and SB_VERT name a bar, while the codes that follow name an action. The two sets overlap
// (SB_VERT and SB_LINEDOWN are both 1), so swapped arguments still compile.
#define SB_VERT 1
#define SB_LINEUP 0
#define SB_LINEDOWN 1
#define SB_PAGEUP 2
#define SB_PAGEDOWN 3
#define SB_THUMBPOSITION 4
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_BOTTOM 7
#define SB_ENDSCROLL 8
#define SIF_RANGE 0x0001
#define SIF_PAGE 0x0002
#define SIF_POS 0x0004
#define SIF_TRACKPOS 0x0010
// Comes to 0x0017; bit 0x0008 is not part of it.
#define SIF_ALL (SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS)
struct SCROLLINFO {
    // By Win32 convention the caller stores sizeof(SCROLLINFO) here before passing the record.
    UINT cbSize;
    // SIF_ bits saying which of the fields below count; the others may hold leftovers.
    UINT fMask;
    int nMin;
    // Inclusive. By the Win32 rule the highest reachable position is nMax - nPage + 1: a range of
    // 0 to 99 with a page of 10 stops at 90.
    int nMax;
    // Unsigned, unlike its neighbours: nPos - nPage with 3 and 10 wraps to 4294967289 instead of
    // -7. Cast to int before subtracting.
    UINT nPage;
    int nPos;
    int nTrackPos;
};
typedef SCROLLINFO* LPSCROLLINFO;

// Size types of WM_SIZE.
#define SIZE_RESTORED 0
// The size types are separate values, not bits, so compare with == rather than &.
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2

// Mouse key flags of the mouse messages.
#define MK_LBUTTON 0x0001
// These are bits and several can be set at once. They are not the VK_ codes: MK_SHIFT is 0x0004,
// which as a virtual key is VK_MBUTTON.
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010

// Idle kinds of WM_ENTERIDLE and WM_KICKIDLE.
#define MSGF_DIALOGBOX 0
#define MSGF_MENU 2

// Virtual keys.
#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_CANCEL 0x03
#define VK_MBUTTON 0x04
#define VK_BACK 0x08
#define VK_TAB 0x09
// Backspace, Tab, Enter, Escape and Space have the same value as their ASCII characters, but
// VK_DELETE 0x2E is '.' and VK_F1 0x70 is 'p'. Key codes from WM_KEYDOWN must therefore not be
// mixed with characters from WM_CHAR.
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
// The Alt key.
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
// The function keys are consecutive, so key n is VK_F1 + n - 1; F5 is 0x70 + 4 = 0x74.
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79
#define VK_F11 0x7A
#define VK_F12 0x7B

// Window styles.
#define WS_OVERLAPPED 0x00000000u
#define WS_POPUP 0x80000000u
// WS_OVERLAPPED is zero and cannot be found with a mask; a window is overlapped when neither
// WS_POPUP nor WS_CHILD is set.
#define WS_CHILD 0x40000000u
#define WS_MINIMIZE 0x20000000u
#define WS_VISIBLE 0x10000000u
#define WS_DISABLED 0x08000000u
#define WS_CLIPSIBLINGS 0x04000000u
#define WS_CLIPCHILDREN 0x02000000u
#define WS_MAXIMIZE 0x01000000u
// Two bits, WS_BORDER and WS_DLGFRAME together. A plain border already makes style & WS_CAPTION
// non-zero, so a caption test has to compare the masked value with WS_CAPTION.
#define WS_CAPTION 0x00C00000u
#define WS_BORDER 0x00800000u
#define WS_DLGFRAME 0x00400000u
#define WS_VSCROLL 0x00200000u
#define WS_HSCROLL 0x00100000u
#define WS_SYSMENU 0x00080000u
#define WS_THICKFRAME 0x00040000u
#define WS_GROUP 0x00020000u
#define WS_TABSTOP 0x00010000u
// Shares its bit with WS_GROUP, as WS_MAXIMIZEBOX does with WS_TABSTOP. On a framed window the
// bits mean title-bar boxes, on a control in a dialog they mean keyboard navigation.
#define WS_MINIMIZEBOX 0x00020000u
#define WS_MAXIMIZEBOX 0x00010000u
#define WS_OVERLAPPEDWINDOW                                                                                  \
    (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
// Extended styles live in a word of their own and reuse the ordinary bits: WS_EX_NOACTIVATE equals
// WS_DISABLED, so passing one in the wrong word changes its meaning silently.
#define WS_EX_TOPMOST 0x00000008u
#define WS_EX_TOOLWINDOW 0x00000080u
#define WS_EX_TRANSPARENT 0x00000020u
#define WS_EX_CLIENTEDGE 0x00000200u
#define WS_EX_NOACTIVATE 0x08000000u

// Dialog styles.
#define DS_SETFONT 0x40u
// The low 16 bits of a style belong to the kind of window: 0x80 is DS_MODALFRAME on a dialog,
// ES_AUTOHSCROLL on an edit and LBS_USETABSTOPS on a list box.
#define DS_MODALFRAME 0x80u
#define DS_CENTER 0x800u

// Button styles and notifications.
#define BS_PUSHBUTTON 0x0u
#define BS_DEFPUSHBUTTON 0x1u
#define BS_CHECKBOX 0x2u
#define BS_AUTOCHECKBOX 0x3u
#define BS_RADIOBUTTON 0x4u
#define BS_3STATE 0x5u
#define BS_AUTO3STATE 0x6u
#define BS_GROUPBOX 0x7u
#define BS_AUTORADIOBUTTON 0x9u
#define BS_OWNERDRAW 0xBu
// The button types are numbers, not bits: BS_GROUPBOX 0x7 contains the bit of BS_CHECKBOX 0x2.
// Mask with this first, then compare for equality.
#define BS_TYPEMASK 0xFu
#define BN_CLICKED 0
#define BN_DOUBLECLICKED 5
#define BN_SETFOCUS 6
#define BN_KILLFOCUS 7
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_GETSTATE 0x00F2
#define BM_SETSTATE 0x00F3
#define BM_SETSTYLE 0x00F4
#define BM_CLICK 0x00F5
#define BST_UNCHECKED 0
#define BST_CHECKED 1
#define BST_INDETERMINATE 2
// The check state fills the two low bits and the values from here on are flags. A pressed, checked
// button reads 1 + 4 = 5, so mask with 3 before comparing with BST_CHECKED.
#define BST_PUSHED 4
#define BST_FOCUS 8

// Static styles.
#define SS_LEFT 0x0u
#define SS_CENTER 0x1u
#define SS_RIGHT 0x2u
#define SS_ICON 0x3u
#define SS_BLACKRECT 0x4u
#define SS_WHITERECT 0x6u
#define SS_BLACKFRAME 0x7u
#define SS_SIMPLE 0xBu
#define SS_LEFTNOWORDWRAP 0xCu
#define SS_OWNERDRAW 0xDu
#define SS_BITMAP 0xEu
// Separates the static's type number from the flags above it: SS_BITMAP with SS_CENTERIMAGE is
// 0x20E, and masked it is 0x0E again.
#define SS_TYPEMASK 0x1Fu
#define SS_NOPREFIX 0x80u
#define SS_NOTIFY 0x100u
#define SS_CENTERIMAGE 0x200u
#define STN_CLICKED 0

// Edit styles, messages and notifications.
#define ES_LEFT 0x0u
#define ES_CENTER 0x1u
#define ES_RIGHT 0x2u
#define ES_MULTILINE 0x4u
#define ES_UPPERCASE 0x8u
#define ES_LOWERCASE 0x10u
#define ES_PASSWORD 0x20u
#define ES_AUTOVSCROLL 0x40u
#define ES_AUTOHSCROLL 0x80u
#define ES_NOHIDESEL 0x100u
#define ES_READONLY 0x800u
#define ES_WANTRETURN 0x1000u
#define ES_NUMBER 0x2000u
#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
#define EN_CHANGE 0x0300
#define EN_UPDATE 0x0400
#define EN_MAXTEXT 0x0501
#define EN_VSCROLL 0x0602
#define EM_GETSEL 0x00B0
#define EM_SETSEL 0x00B1
#define EM_SCROLLCARET 0x00B7
#define EM_GETMODIFY 0x00B8
#define EM_SETMODIFY 0x00B9
#define EM_GETLINECOUNT 0x00BA
#define EM_LINEINDEX 0x00BB
#define EM_LINELENGTH 0x00C1
#define EM_REPLACESEL 0x00C2
#define EM_LIMITTEXT 0x00C5
#define EM_CANUNDO 0x00C6
#define EM_UNDO 0x00C7
#define EM_LINEFROMCHAR 0x00C9
#define EM_SETPASSWORDCHAR 0x00CC
#define EM_SETREADONLY 0x00CF
#define EM_GETLIMITTEXT 0x00D5
// The same number as EN_CHANGE, without conflict: this is a message, while EN_CHANGE travels
// inside the parameter of WM_COMMAND.
#define WM_CUT 0x0300
#define WM_COPY 0x0301
#define WM_PASTE 0x0302
#define WM_CLEAR 0x0303
#define WM_UNDO 0x0304

// Combo box styles, messages and notifications.
#define CBS_SIMPLE 0x1u
#define CBS_DROPDOWN 0x2u
// Has the bits of both CBS_SIMPLE and CBS_DROPDOWN, so testing with & CBS_DROPDOWN also matches a
// drop-down list. Mask with 0x3 and compare.
#define CBS_DROPDOWNLIST 0x3u
#define CBS_AUTOHSCROLL 0x40u
#define CBS_SORT 0x100u
#define CBS_HASSTRINGS 0x200u
// Index 0 is a valid item, so test results against this and not against zero. Item data of -1
// cannot be told from a failure by the value alone.
#define CB_ERR (-1)
#define CB_GETEDITSEL 0x0140
#define CB_LIMITTEXT 0x0141
#define CB_SETEDITSEL 0x0142
#define CB_ADDSTRING 0x0143
#define CB_DELETESTRING 0x0144
#define CB_GETCOUNT 0x0146
#define CB_GETCURSEL 0x0147
#define CB_GETLBTEXT 0x0148
#define CB_GETLBTEXTLEN 0x0149
#define CB_INSERTSTRING 0x014A
#define CB_RESETCONTENT 0x014B
#define CB_FINDSTRING 0x014C
#define CB_SELECTSTRING 0x014D
#define CB_SETCURSEL 0x014E
#define CB_SHOWDROPDOWN 0x014F
#define CB_GETITEMDATA 0x0150
#define CB_SETITEMDATA 0x0151
#define CB_GETDROPPEDCONTROLRECT 0x0152
#define CB_FINDSTRINGEXACT 0x0158
#define CB_GETDROPPEDSTATE 0x0157
#define CBN_SELCHANGE 1
#define CBN_DBLCLK 2
#define CBN_SETFOCUS 3
#define CBN_KILLFOCUS 4
#define CBN_EDITCHANGE 5
#define CBN_EDITUPDATE 6
#define CBN_DROPDOWN 7
#define CBN_CLOSEUP 8
#define CBN_SELENDOK 9
#define LBS_NOTIFY 0x1u
#define LBS_SORT 0x2u
#define LBS_NOINTEGRALHEIGHT 0x100u
#define LBS_HASSTRINGS 0x40u
#define LB_ERR (-1)
#define LB_ADDSTRING 0x0180
#define LB_INSERTSTRING 0x0181
#define LB_DELETESTRING 0x0182
#define LB_RESETCONTENT 0x0184
#define LB_SETCURSEL 0x0186
#define LB_GETCURSEL 0x0188
#define LB_GETTEXT 0x0189
#define LB_GETTEXTLEN 0x018A
#define LB_GETCOUNT 0x018B
#define LB_SELECTSTRING 0x018C
#define LB_GETTOPINDEX 0x018E
#define LB_FINDSTRING 0x018F
#define LB_SETTOPINDEX 0x0197
#define LB_GETITEMRECT 0x0198
#define LB_GETITEMDATA 0x0199
#define LB_SETITEMDATA 0x019A
#define LB_FINDSTRINGEXACT 0x01A2
#define LBN_SELCHANGE 1
#define LBN_DBLCLK 2
// List box and combo box notifications agree on 1 and 2 and then part: 4 is gaining the focus here
// but CBN_KILLFOCUS for a combo box.
#define LBN_SETFOCUS 4
#define LBN_KILLFOCUS 5

// Show commands.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
// SW_MAXIMIZE and SW_SHOWMAXIMIZED are one value, as are SW_NORMAL and SW_SHOWNORMAL; a switch can
// list just one of each pair.
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9

// SetWindowPos flags.
#define SWP_NOSIZE 0x0001u
// The SWP_NO flags switch things off, so flags of zero ask for a move, a resize, a new place in
// the stacking order and activation at once.
#define SWP_NOMOVE 0x0002u
#define SWP_NOZORDER 0x0004u
#define SWP_NOREDRAW 0x0008u
#define SWP_NOACTIVATE 0x0010u
#define SWP_FRAMECHANGED 0x0020u
#define SWP_SHOWWINDOW 0x0040u
#define SWP_HIDEWINDOW 0x0080u
#define SWP_NOOWNERZORDER 0x0200u
// A const pointer at namespace scope is private to its source file unless declared extern. The
// word makes the source files share one set, so comparing these by address works across them.
extern CWnd* const wndTop;
extern CWnd* const wndBottom;
extern CWnd* const wndTopMost;
extern CWnd* const wndNoTopMost;

// GetWindow relations.
#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5

// RedrawWindow flags.
#define RDW_INVALIDATE 0x0001u
#define RDW_ERASE 0x0004u
#define RDW_UPDATENOW 0x0100u
#define RDW_ALLCHILDREN 0x0080u

// System commands.
#define SC_SIZE 0xF000
// The listed codes end in a zero digit because Win32 keeps the low four bits of the WM_SYSCOMMAND
// parameter for itself. Mask with 0xFFF0 before comparing: 0xF012 becomes SC_MOVE.
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_CLOSE 0xF060
#define SC_RESTORE 0xF120

// System metrics.
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CYMENU 15
#define SM_CXFRAME 32
#define SM_CYFRAME 33
#define SM_CXMAXIMIZED 61
#define SM_CYMAXIMIZED 62

// Control colour kinds of OnCtlColor.
#define CTLCOLOR_EDIT 1
#define CTLCOLOR_LISTBOX 2
#define CTLCOLOR_BTN 3
#define CTLCOLOR_DLG 4
#define CTLCOLOR_STATIC 6

// Owner drawing.
#define ODT_BUTTON 4
#define ODT_STATIC 5
#define ODA_DRAWENTIRE 0x0001
#define ODA_SELECT 0x0002
#define ODA_FOCUS 0x0004
// State bits differ from the ODA_ action bits: 0x0004 is ODS_DISABLED in a state but ODA_FOCUS in
// an action.
#define ODS_SELECTED 0x0001
#define ODS_GRAYED 0x0002
#define ODS_DISABLED 0x0004
#define ODS_CHECKED 0x0008
#define ODS_FOCUS 0x0010
#define ODS_DEFAULT 0x0020

// Class styles.
#define CS_VREDRAW 0x0001u
#define CS_HREDRAW 0x0002u
#define CS_DBLCLKS 0x0008u
#define CS_SAVEBITS 0x0800u

// Cursors.
#define IDC_ARROW ((const char*)32512)
// A small number dressed as a string pointer. It must not be read as text; code taking a cursor
// name has to check for such a value before it dereferences.
#define IDC_IBEAM ((const char*)32513)
#define IDC_WAIT ((const char*)32514)
#define IDC_CROSS ((const char*)32515)
#define IDC_HAND ((const char*)32649)

// Help commands and the framework's help command ids.
#define HELP_CONTEXT 0x0001
#define HELP_QUIT 0x0002
#define HELP_INDEX 0x0003
#define HELP_CONTENTS 0x0003
#define HELP_FINDER 0x000B
// By the framework's convention a dialog's help context is this base plus its resource id: dialog
// 130 gives 0x20082.
#define HID_BASE_RESOURCE 0x00020000u
#define ID_HELP_INDEX 0xE142
#define ID_HELP_FINDER 0xE143
#define ID_HELP_USING 0xE144
#define ID_CONTEXT_HELP 0xE145
#define ID_HELP 0xE146
#define ID_DEFAULT_HELP 0xE147

// The framework's command and pane ids.
#define ID_APP_ABOUT 0xE140
// Ids from 0xE000 up are the framework's; a program command placed there could coincide with one
// of these.
#define ID_APP_EXIT 0xE141
#define ID_FILE_NEW 0xE100
#define AFX_IDW_PANE_FIRST 0xE900
#define AFX_IDS_APP_TITLE 0xE000

struct CPoint : POINT {
    CPoint() : POINT{0, 0} {}
    CPoint(int x_, int y_) : POINT{x_, y_} {}
    // Left implicit on purpose of use: a POINT can be handed to anything that takes a CPoint.
    CPoint(POINT p) : POINT(p) {}
    // Unpacks a mouse message's lParam with signs kept: 0x0005FFFE gives x = -2 and y = 5.
    // Explicit, so that an ordinary integer does not turn into a point unnoticed.
    explicit CPoint(LPARAM lp) : POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)} {}
    void Offset(int dx, int dy) {
        x += dx;
        y += dy;
    }
    friend bool operator!=(const CPoint& a, const CPoint& b) { return !(a == b); }
};

struct CSize : SIZE {
    CSize() : SIZE{0, 0} {}
    CSize(int cx_, int cy_) : SIZE{cx_, cy_} {}
    CSize(SIZE s) : SIZE(s) {}
    friend bool operator==(const CSize& a, const CSize& b) { return a.cx == b.cx && a.cy == b.cy; }
};

// Edges are stored as given and no constructor sorts them, so right may be less than left. Width
// is then negative, IsRectEmpty is true and PtInRect rejects any point.
struct CRect : RECT {
    CRect() : RECT{0, 0, 0, 0} {}
    CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
    CRect(const RECT& r) : RECT(r) {}
    // Position (10, 20) with size (30, 40) gives the edges 10, 20, 40, 60.
    CRect(POINT p, SIZE s) : RECT{p.x, p.y, p.x + s.cx, p.y + s.cy} {}
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CSize Size() const { return CSize(Width(), Height()); }
    CPoint TopLeft() const { return CPoint(left, top); }
    CPoint BottomRight() const { return CPoint(right, bottom); }
    // Division rounds towards zero, so the centre of 1 to 4 is 2, while that of -3 to 0 is -1.
    CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
    bool IsRectEmpty() const { return right <= left || bottom <= top; }
    // Stricter than IsRectEmpty: (5, 5, 5, 9) is empty but not null.
    bool IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    // Right and bottom edges lie outside, as everywhere in the program.
    bool PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    void SetRect(int l, int t, int r, int b) {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    void SetRectEmpty() { SetRect(0, 0, 0, 0); }
    void OffsetRect(int dx, int dy) {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    void OffsetRect(POINT p) { OffsetRect(p.x, p.y); }
    // Moves each edge, so the width grows by twice dx: 10 to 20 with dx = 3 becomes 7 to 23.
    void InflateRect(int dx, int dy) {
        left -= dx;
        right += dx;
        top -= dy;
        bottom += dy;
    }
    // Does not stop at zero size: taking 6 from each side of 10 to 20 leaves 16 to 14, a width of
    // -2.
    void DeflateRect(int dx, int dy) { InflateRect(-dx, -dy); }
    // Shifts by the difference from the present corner, which keeps width and height.
    void MoveToXY(int x, int y) { OffsetRect(x - left, y - top); }
    BOOL IntersectRect(const RECT& a, const RECT& b);
    BOOL UnionRect(const RECT& a, const RECT& b);
    void NormalizeRect();
    friend bool operator!=(const CRect& a, const CRect& b) { return !(a == b); }
};

struct MSG {
    // A handle, not an object: CWnd::IsDialogMessage looks it up and gives up when no window
    // answers to it.
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt; // screen coordinates of the cursor when the message was made
};

struct CREATESTRUCT {
    void* lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    // Height comes before width and y before x, so initialising by position needs care.
    int cy;
    int cx;
    int y;
    int x;
    // Signed, while the WS_ constants are unsigned: WS_POPUP makes this negative, so test bits
    // with & and not the sign.
    LONG style;
    const char* lpszName;
    const char* lpszClass;
    DWORD dwExStyle;
};
typedef CREATESTRUCT* LPCREATESTRUCT;

struct MINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};

// By Win32 convention longer notification records start with this one, so a WM_NOTIFY handler
// reads the code first and then casts to the full record.
struct NMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};

struct DRAWITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemAction;
    UINT itemState;
    HWND hwndItem;
    // A pointer to the drawing object in spite of the handle-like name; the same holds for hdc in
    // PAINTSTRUCT.
    CDC* hDC;
    RECT rcItem;
    ULONG_PTR itemData;
};
typedef DRAWITEMSTRUCT* LPDRAWITEMSTRUCT;

struct PAINTSTRUCT {
    CDC* hdc;
    BOOL fErase;
    RECT rcPaint;
};

struct WINDOWPOS {
    HWND hwnd;
    // An HWND, whereas wndTop and its companions are CWnd pointers, so the two cannot be compared
    // directly.
    HWND hwndInsertAfter;
    int x;
    int y;
    int cx;
    int cy;
    // SWP_ bits; with SWP_NOMOVE or SWP_NOSIZE set, the matching coordinates above carry no
    // request.
    UINT flags;
};

struct WINDOWPLACEMENT {
    UINT length;
    UINT flags;
    UINT showCmd;
    POINT ptMinPosition;
    POINT ptMaxPosition;
    RECT rcNormalPosition;
};

// Common-control notifications (WM_NOTIFY codes).
#define NM_CLICK (0U - 2U)
// Unsigned wrap-around puts these at the top of the UINT range, matching NMHDR::code without a
// sign conversion: 0U - 3U is 0xFFFFFFFD.
#define NM_DBLCLK (0U - 3U)
#define NM_RCLICK (0U - 5U)

// List boxes: more styles and messages.
#define LBS_MULTIPLESEL 0x8u
#define LBS_OWNERDRAWFIXED 0x10u
#define LBS_USETABSTOPS 0x80u
#define LBS_EXTENDEDSEL 0x800u
#define LB_SETSEL 0x0185
#define LB_GETSEL 0x0187
#define LB_GETSELCOUNT 0x0190
#define LB_GETSELITEMS 0x0191
#define LB_SETTABSTOPS 0x0192
#define LB_GETHORIZONTALEXTENT 0x0193
#define LB_SETHORIZONTALEXTENT 0x0194
#define LB_SETCARETINDEX 0x019E
#define LB_GETCARETINDEX 0x019F
// The check list box's own (a layer message) and its notification.
#define LB_LAYER_SETCHECK 0x01F0
#define LB_LAYER_GETCHECK 0x01F1
#define CLBN_CHKCHANGE 40

// Header control.
#define HDS_HORZ 0x0u
#define HDS_BUTTONS 0x2u
#define HDS_HOTTRACK 0x4u
#define HDS_HIDDEN 0x8u
#define HDS_FULLDRAG 0x80u
#define HDI_WIDTH 0x0001
#define HDI_TEXT 0x0002
#define HDI_FORMAT 0x0004
#define HDI_LPARAM 0x0008
#define HDI_BITMAP 0x0010
#define HDF_LEFT 0x0000
#define HDF_RIGHT 0x0001
#define HDF_CENTER 0x0002
// Isolates the alignment: HDF_STRING with HDF_CENTER is 0x4002 and masks to 2. The three values
// equal LVCFMT_LEFT, LVCFMT_RIGHT and LVCFMT_CENTER.
#define HDF_JUSTIFYMASK 0x0003
#define HDF_BITMAP_ON_RIGHT 0x1000
#define HDF_BITMAP 0x2000
#define HDF_STRING 0x4000
#define HDM_GETITEMCOUNT 0x1200
#define HDM_INSERTITEM 0x1201
#define HDM_DELETEITEM 0x1202
#define HDM_GETITEM 0x1203
#define HDM_SETITEM 0x1204
#define HDM_GETITEMRECT 0x1207
#define HDN_ITEMCLICK (0U - 302U)
#define HDN_BEGINTRACK (0U - 306U)
#define HDN_ENDTRACK (0U - 307U)
#define HDN_TRACK (0U - 308U)

// List view (report view).
#define LVS_ICON 0x0u
#define LVS_REPORT 0x1u
#define LVS_SMALLICON 0x2u
#define LVS_LIST 0x3u
// The view kinds are numbers in two bits; LVS_LIST holds the bits of both LVS_REPORT and
// LVS_SMALLICON, so compare the masked value.
#define LVS_TYPEMASK 0x3u
#define LVS_SINGLESEL 0x4u
#define LVS_SHOWSELALWAYS 0x8u
#define LVS_NOCOLUMNHEADER 0x4000u
#define LVS_NOSORTHEADER 0x8000u
#define LVIF_TEXT 0x1
#define LVIF_PARAM 0x4
#define LVIF_STATE 0x8
#define LVIS_FOCUSED 0x1
#define LVIS_SELECTED 0x2
#define LVNI_ALL 0x0
#define LVNI_FOCUSED 0x1
#define LVNI_SELECTED 0x2
#define LVCF_FMT 0x1
#define LVCF_WIDTH 0x2
#define LVCF_TEXT 0x4
#define LVCF_SUBITEM 0x8
#define LVCFMT_LEFT 0x0
#define LVCFMT_RIGHT 0x1
#define LVCFMT_CENTER 0x2
// Reachable from WM_USER as well: a private message at WM_USER + 0xC04 has this same number, so
// keep private offsets small in windows derived from a list view.
#define LVM_GETITEMCOUNT 0x1004
#define LVM_GETITEM 0x1005
#define LVM_SETITEM 0x1006
#define LVM_INSERTITEM 0x1007
#define LVM_DELETEITEM 0x1008
#define LVM_DELETEALLITEMS 0x1009
#define LVM_GETNEXTITEM 0x100C
#define LVM_GETCOLUMN 0x1019
#define LVM_INSERTCOLUMN 0x101B
#define LVM_GETCOLUMNWIDTH 0x101D
#define LVM_SETCOLUMNWIDTH 0x101E
#define LVM_GETHEADER 0x101F
#define LVM_SETITEMSTATE 0x102B
#define LVM_GETITEMSTATE 0x102C
#define LVM_GETITEMTEXT 0x102D
#define LVM_SETITEMTEXT 0x102E
#define LVM_GETSELECTEDCOUNT 0x1032
#define LVN_ITEMCHANGED (0U - 101U)
#define LVN_COLUMNCLICK (0U - 108U)

// Date-time picker.
#define DTS_SHORTDATEFORMAT 0x0u
#define DTS_UPDOWN 0x1u
#define DTS_SHOWNONE 0x2u
#define DTS_LONGDATEFORMAT 0x4u
#define DTS_RIGHTALIGN 0x20u
#define GDT_ERROR (-1)
// Success is zero here, so a truth test on the result reads backwards.
#define GDT_VALID 0
#define GDT_NONE 1
#define DTM_GETSYSTEMTIME 0x1001
#define DTM_SETSYSTEMTIME 0x1002
#define DTN_DATETIMECHANGE (0U - 759U)

// Up-down control.
#define UDS_WRAP 0x1u
#define UDS_SETBUDDYINT 0x2u
#define UDS_ALIGNRIGHT 0x4u
#define UDS_ALIGNLEFT 0x8u
#define UDS_AUTOBUDDY 0x10u
#define UDS_ARROWKEYS 0x20u
#define UDS_HORZ 0x40u
#define UDS_NOTHOUSANDS 0x80u
#define UDM_SETRANGE (WM_USER + 101)
#define UDM_GETRANGE (WM_USER + 102)
#define UDM_SETPOS (WM_USER + 103)
#define UDM_GETPOS (WM_USER + 104)
#define UDM_SETBUDDY (WM_USER + 105)
#define UDM_GETBUDDY (WM_USER + 106)
// The 32-bit forms exist because UDM_SETRANGE packs both limits into one lParam, 16 bits each;
// values beyond 32767 need these.
#define UDM_SETRANGE32 (WM_USER + 111)
#define UDM_GETRANGE32 (WM_USER + 112)
#define UDM_SETPOS32 (WM_USER + 113)
#define UDM_GETPOS32 (WM_USER + 114)
#define UDN_DELTAPOS (0U - 722U)

// Progress bar.
#define PBS_SMOOTH 0x1u
#define PBS_VERTICAL 0x4u
#define PBM_SETRANGE (WM_USER + 1)
#define PBM_SETPOS (WM_USER + 2)
#define PBM_DELTAPOS (WM_USER + 3)
#define PBM_SETSTEP (WM_USER + 4)
#define PBM_STEPIT (WM_USER + 5)
#define PBM_SETRANGE32 (WM_USER + 6)
#define PBM_GETRANGE (WM_USER + 7)
#define PBM_GETPOS (WM_USER + 8)

// Scroll-bar control.
#define SBS_HORZ 0x0u
#define SBS_VERT 0x1u
#define SBM_SETPOS 0x00E0
#define SBM_GETPOS 0x00E1
#define SBM_SETRANGE 0x00E2
#define SBM_GETRANGE 0x00E3
#define SBM_SETRANGEREDRAW 0x00E6
#define SBM_SETSCROLLINFO 0x00E9
// Works on a SCROLLINFO, whose fMask selects the fields wanted.
#define SBM_GETSCROLLINFO 0x00EA
