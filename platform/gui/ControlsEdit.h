#pragma once
// Edits: single-line, and multi-line with CR LF line ends; they tell EN_CHANGE, EN_SETFOCUS,
// EN_KILLFOCUS and EN_VSCROLL.
#include "platform/gui/CWnd.h"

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
};
