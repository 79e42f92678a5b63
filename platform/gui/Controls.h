#pragma once
// The basic controls: each wraps a toolkit widget and tells its parent what the user did with
// WM_COMMAND notifications (BN_CLICKED, EN_CHANGE, CBN_SELCHANGE ...).
#include "platform/gui/CWnd.h"
#include "platform/gui/ControlsEdit.h"
#include "platform/base/Time.h"
#include "platform/base/Collections.h"
#include "platform/gui/Gdi.h"

typedef int* LPINT;
typedef BOOL* LPBOOL;

class CStatic : public CWnd {
public:
    BOOL Create(LPCTSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF);
};

class CButton : public CWnd {
public:
    BOOL Create(LPCTSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int GetCheck() const;
    void SetCheck(int check);
    UINT GetState() const;
    void SetState(BOOL highlight);
    UINT GetButtonStyle() const;
    void SetButtonStyle(UINT style, BOOL redraw = TRUE);
    // Owner-drawn buttons draw themselves here, from the parent's WM_DRAWITEM.
    virtual void DrawItem(LPDRAWITEMSTRUCT dis);
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};

class CComboBox : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int AddString(LPCTSTR text);
    int InsertString(int index, LPCTSTR text);
    int DeleteString(UINT index);
    void ResetContent();
    int GetCount() const;
    int GetCurSel() const;
    int SetCurSel(int index);
    int GetLBText(int index, CString& text) const;
    int GetLBTextLen(int index) const;
    int FindString(int startAfter, LPCTSTR text) const;
    int FindStringExact(int startAfter, LPCTSTR text) const;
    int SelectString(int startAfter, LPCTSTR text);
    int SetItemData(int index, DWORD_PTR data);
    DWORD_PTR GetItemData(int index) const;
    void GetDroppedControlRect(LPRECT rect) const;
    void ShowDropDown(BOOL show = TRUE);
    BOOL GetDroppedState() const;
    BOOL LimitText(int max);
    BOOL SetEditSel(int start, int end);
    DWORD GetEditSel() const;
    // Escape or Enter that closes the open list goes no further: not to the dialog, not to a
    // frame's accelerators.
    BOOL PreTranslateMessage(MSG* msg) override;
};

// A single-selection list; with LBS_NOTIFY it tells LBN_SELCHANGE and LBN_DBLCLK.
class CListBox : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int AddString(LPCTSTR text);
    int InsertString(int index, LPCTSTR text);
    int DeleteString(UINT index);
    void ResetContent();
    int GetCount() const;
    int GetCurSel() const;
    int SetCurSel(int index);
    // The buffer must hold GetTextLen(index) + 1 bytes.
    int GetText(int index, LPTSTR buffer) const;
    void GetText(int index, CString& text) const;
    int GetTextLen(int index) const;
    int FindString(int startAfter, LPCTSTR text) const;
    int FindStringExact(int startAfter, LPCTSTR text) const;
    int SelectString(int startAfter, LPCTSTR text);
    int SetItemData(int index, DWORD_PTR data);
    DWORD_PTR GetItemData(int index) const;
    // The item's box in the list's client coordinates.
    int GetItemRect(int index, LPRECT rect) const;
    int GetTopIndex() const;
    int SetTopIndex(int index);
    void* GetItemDataPtr(int index) const { return reinterpret_cast<void*>(GetItemData(index)); }
    int SetItemDataPtr(int index, void* data) {
        return SetItemData(index, reinterpret_cast<DWORD_PTR>(data));
    }
    // Multiple selection (LBS_MULTIPLESEL, LBS_EXTENDEDSEL); index -1 is every item.
    int SetSel(int index, BOOL select = TRUE);
    int GetSel(int index) const;
    int GetSelCount() const;
    int GetSelItems(int max, LPINT items) const;
    // The focused row (also in a single-selection list).
    int GetCaretIndex() const;
    int SetCaretIndex(int index, BOOL scroll = TRUE);
    // Tab stops in dialog units (LBS_USETABSTOPS); no stops means every 32 units.
    BOOL SetTabStops(int count, const int* stops);
    BOOL SetTabStops(int each) { return SetTabStops(1, &each); }
    void SetHorizontalExtent(int pixels);
    int GetHorizontalExtent() const;
};

// A list box with a check box on each line; a click on the box or Space toggles it and tells
// CLBN_CHKCHANGE. Checks move with their item only when the program moves them.
class CCheckListBox : public CListBox {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void SetCheckStyle(UINT style);
    void SetCheck(int index, int check);
    int GetCheck(int index) const;
};

class CScrollBar : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int GetScrollPos() const;
    int SetScrollPos(int pos, BOOL redraw = TRUE);
    void GetScrollRange(LPINT minPos, LPINT maxPos) const;
    void SetScrollRange(int minPos, int maxPos, BOOL redraw = TRUE);
    BOOL SetScrollInfo(LPSCROLLINFO info, BOOL redraw = TRUE);
    BOOL GetScrollInfo(LPSCROLLINFO info, UINT mask = SIF_ALL);
};

class CProgressCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void SetRange(short lower, short upper);
    void SetRange32(int lower, int upper);
    void GetRange(int& lower, int& upper) const;
    int SetPos(int pos);
    int GetPos() const;
    int OffsetPos(int delta);
    int SetStep(int step);
    int StepIt();
};

typedef CBitmap* HBITMAP;

struct HDITEM {
    UINT mask;
    int cxy;
    LPSTR pszText;
    HBITMAP hbm;
    int cchTextMax;
    int fmt;
    LPARAM lParam;
    int iImage;
    int iOrder;
};
typedef HDITEM HD_ITEM;
typedef HDITEM* LPHDITEM;

// HDN_* notifications: the item, the mouse button (0 left) and, for tracking, the item's new width.
struct NMHEADER {
    NMHDR hdr;
    int iItem;
    int iButton;
    HDITEM* pitem;
};
typedef NMHEADER* LPNMHEADER;
typedef NMHEADER HD_NOTIFY;

// Column titles over a list. The user drags dividers (HDN_BEGINTRACK, which the parent may
// refuse with TRUE, then HDN_TRACK and HDN_ENDTRACK) and clicks items (HDN_ITEMCLICK, with
// HDS_BUTTONS). A width that the parent sets while it is told wins over the dragged one.
class CHeaderCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int GetItemCount() const;
    int InsertItem(int pos, HDITEM* item);
    BOOL DeleteItem(int pos);
    BOOL GetItem(int pos, HDITEM* item) const;
    BOOL SetItem(int pos, HDITEM* item);
    BOOL GetItemRect(int pos, LPRECT rect) const;
};

struct LVITEM {
    UINT mask;
    int iItem;
    int iSubItem;
    UINT state;
    UINT stateMask;
    LPSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
};
typedef LVITEM LV_ITEM;

struct LVCOLUMN {
    UINT mask;
    int fmt;
    int cx;
    LPSTR pszText;
    int cchTextMax;
    int iSubItem;
};
typedef LVCOLUMN LV_COLUMN;

struct NMLISTVIEW {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
};
typedef NMLISTVIEW* LPNMLISTVIEW;

// The report view of a list view: rows of texts under column titles. The user's selection
// changes are told as LVN_ITEMCHANGED, double clicks as NM_DBLCLK.
class CListCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int InsertColumn(int col, LPCTSTR heading, int format = LVCFMT_LEFT, int width = -1, int subItem = -1);
    int GetColumnWidth(int col) const;
    BOOL SetColumnWidth(int col, int width);
    int GetItemCount() const;
    int InsertItem(int item, LPCTSTR text);
    BOOL DeleteItem(int item);
    BOOL DeleteAllItems();
    BOOL SetItemText(int item, int subItem, LPCTSTR text);
    CString GetItemText(int item, int subItem) const;
    BOOL SetItemData(int item, DWORD_PTR data);
    DWORD_PTR GetItemData(int item) const;
    BOOL SetItemState(int item, UINT state, UINT mask);
    UINT GetItemState(int item, UINT mask) const;
    int GetNextItem(int item, int flags) const;
    UINT GetSelectedCount() const;
    POSITION GetFirstSelectedItemPosition() const;
    int GetNextSelectedItem(POSITION& pos) const;
};

struct NMDATETIMECHANGE {
    NMHDR nmhdr;
    DWORD dwFlags;
    SYSTEMTIME st;
};

// A date field with a calendar that drops down; changes are told as DTN_DATETIMECHANGE.
class CDateTimeCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    DWORD GetTime(SYSTEMTIME* time) const;
    DWORD GetTime(CTime& time) const;
    BOOL SetTime(const SYSTEMTIME* time);
    BOOL SetTime(const CTime* time);
    BOOL SetTime(const CTime& time) { return SetTime(&time); }
};

struct NMUPDOWN {
    NMHDR hdr;
    int iPos;
    int iDelta;
};
typedef NMUPDOWN* LPNMUPDOWN;
typedef NMUPDOWN NM_UPDOWN;

// Two arrows that step a position in a range. Each step asks the parent first (UDN_DELTAPOS,
// refused with a non-zero answer), then tells it WM_VSCROLL (WM_HSCROLL with UDS_HORZ)
// SB_THUMBPOSITION; with UDS_SETBUDDYINT the buddy window shows the number.
class CSpinButtonCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void SetRange(short lower, short upper);
    void SetRange32(int lower, int upper);
    DWORD GetRange() const;
    void GetRange32(int& lower, int& upper) const;
    // The low 16 bits of the position; GetPos32 gives all of it.
    int SetPos(int pos);
    int GetPos() const;
    int SetPos32(int pos);
    int GetPos32(LPBOOL error = nullptr) const;
    CWnd* SetBuddy(CWnd* buddy);
    CWnd* GetBuddy() const;
};
