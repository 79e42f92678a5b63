#pragma once
// Edits: single-line, and multi-line with CR LF line ends; they tell EN_CHANGE, EN_SETFOCUS,
// EN_KILLFOCUS and EN_VSCROLL. Character positions count CR and LF; lines are the lines shown,
// a long line wrapped at the edit's width making several. Undo is one step deep: it puts back
// what the last change (a run of typing, a paste, an undoable replacement) took away, leaves
// that text selected, and a second undo takes it back again.
#include "platform/gui/CWnd.h"

#define EM_GETRECT 0x00B2
#define EM_SETRECT 0x00B3
#define EM_SETRECTNP 0x00B4
#define EM_LINESCROLL 0x00B6
#define EM_GETLINE 0x00C4
#define EM_FMTLINES 0x00C8
#define EM_EMPTYUNDOBUFFER 0x00CD
#define EM_GETFIRSTVISIBLELINE 0x00CE
#define EM_POSFROMCHAR 0x00D6
#define EM_CHARFROMPOS 0x00D7

class CEdit : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void SetSel(int start, int end, BOOL noScroll = FALSE);
    void GetSel(int& start, int& end) const;
    DWORD GetSel() const;
    void ReplaceSel(LPCTSTR text, BOOL canUndo = FALSE);
    void LimitText(int max = 0);
    void SetLimitText(UINT max) { LimitText((int)max); }
    UINT GetLimitText() const;
    BOOL SetReadOnly(BOOL readOnly = TRUE);
    int GetLineCount() const;
    int LineIndex(int line = -1) const;
    int LineLength(int index = -1) const;
    int LineFromChar(int index = -1) const;
    BOOL GetModify() const;
    void SetModify(BOOL modified = TRUE);
    void SetPasswordChar(char ch);
    BOOL CanUndo() const;
    BOOL Undo();
    void Copy();
    void Cut();
    void Paste();
    void Clear();
    void EmptyUndoBuffer();
    int GetFirstVisibleLine() const;
    void LineScroll(int lines, int chars = 0);
    // The line's text without its line end, at most max characters, no NUL added.
    int GetLine(int line, LPTSTR buffer, int max) const;
    // Soft line breaks: the window text then shows each wrap as CR CR LF; positions stay.
    BOOL FmtLines(BOOL addSoftBreaks);
    // The top-left corner of a character in client coordinates; (-1, -1) past the last one.
    CPoint PosFromChar(UINT index) const;
    // The character nearest a client point in the low word, its line in the high word.
    int CharFromPos(CPoint pt) const;
    // The formatting rectangle: where the text lies, in client coordinates.
    void GetRect(LPRECT rect) const;
    void SetRect(LPCRECT rect);
    void SetRectNP(LPCRECT rect);
    // Called after the edit has painted its text, with a context on the client area clipped to
    // what was painted (a spell checker draws its marks here).
    virtual void OnPaintAfterDefault(CDC* dc, const RECT& painted);
};
