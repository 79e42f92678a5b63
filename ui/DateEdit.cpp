/*
 * Runs a date input made of three child edits inside one parent window. A field offers its
 * characters and its arrow keys to the shared DateEditLogic first, and passes them to the base
 * edit only when the logic leaves them to it. The logic calls back through the host methods here,
 * which find the edit by its control id. DDX_DateEdit carries the three numbers between a dialog's
 * variables and the fields.
 */
#include "ui/DateEdit.h"

#include <cstdlib>

namespace {

// With the default right edges 40, 60 and 80 the fields are 40, 17 and 17 pixels wide; the 3
// pixels between two fields hold the point OnPaint draws at edge + 1.
const int kFieldLeft[3] = {0, 43, 63};

} // namespace

void CDateEditField::OnChar(UINT ch, UINT repeat, UINT flags) {
    const int id = GetDlgCtrlID();
    if (!m_owner || !m_owner->m_logic.OnChar(id, ch))
        return;
    CIDEdit::OnChar(ch, repeat, flags);
    // The length is read after the base edit has taken the character, so the fourth digit of a
    // year moves the focus at once.
    m_owner->AutoAdvance(id, GetWindowTextLength());
}

void CDateEditField::OnKeyDown(UINT ch, UINT repeat, UINT flags) {
    const int id = GetDlgCtrlID();
    if (m_owner && (ch == VK_LEFT || ch == VK_RIGHT)) {
        int start = 0, end = 0;
        GetSel(start, end);
        // Without a selection start equals end, so start is the caret the logic compares with 0
        // and with the text length.
        if (m_owner->m_logic.OnArrow(id, ch == VK_RIGHT, start, start != end, GetWindowTextLength()))
            return;
    }
    // Tab leaves the control for the dialog's next (Shift: previous) control.
    if (ch == VK_TAB && m_owner) {
        if (auto* dialog = dynamic_cast<CDialog*>(m_owner->GetParent())) {
            if (GetKeyState(VK_SHIFT) < 0)
                dialog->PrevDlgCtrl();
            else
                dialog->NextDlgCtrl();
            return;
        }
    }
    CIDEdit::OnKeyDown(ch, repeat, flags);
}

CDateEdit::CDateEdit() : m_logic(*this) {
    // A field without an owner drops every character, so the owner is set before any window
    // exists.
    m_year.m_owner = m_month.m_owner = m_day.m_owner = this;
}

BOOL CDateEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    if (!CWnd::Create(AfxRegisterWndClass(0), nullptr, style, rect, parent, id))
        return FALSE;
    const int height = (rect.bottom - rect.top) - 2;
    CDateEditField* fields[3] = {&m_year, &m_month, &m_day};
    const DWORD common = WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_RIGHT | ES_AUTOHSCROLL;
    for (int i = 0; i < 3; ++i) {
        RECT r{kFieldLeft[i], 0, m_rightEdges[i], height};
        // The ids run on from kDateYearId in the order year, month, day; Field and the steps by
        // one in MoveFocus rely on that.
        if (!fields[i]->Create(common | (i == 0 ? WS_TABSTOP : 0), r, this, (UINT)(kDateYearId + i)))
            return FALSE;
        // The text fills the field from its top-left corner, so that it stands on the same line
        // as the points drawn at y 0 and ends right before its point.
        RECT text{0, 0, r.right - r.left, r.bottom - r.top};
        fields[i]->SetRect(&text);
    }
    return TRUE;
}

CDateEditField* CDateEdit::Field(int id) {
    switch (id) {
    case kDateYearId:
        return &m_year;
    case kDateMonthId:
        return &m_month;
    case kDateDayId:
        return &m_day;
    default:
        return nullptr;
    }
}

CString CDateEdit::GetFieldText(int id) {
    CString text;
    if (CDateEditField* f = Field(id))
        f->GetWindowText(text);
    return text;
}

void CDateEdit::SetFieldText(int id, const CString& text) {
    if (CDateEditField* f = Field(id))
        f->SetWindowText(text);
}

int CDateEdit::GetFocusId() {
    CWnd* focus = CWnd::GetFocus();
    // 0 stands for a focus outside the fields and equals none of their ids.
    return focus && focus->GetParent() == this ? focus->GetDlgCtrlID() : 0;
}

void CDateEdit::SetFocusId(int id) {
    if (CDateEditField* f = Field(id))
        f->SetFocus();
}

void CDateEdit::Beep() {
    MessageBeep(MB_ICONASTERISK);
}

BOOL CDateEdit::OnEraseBkgnd(CDC* dc) {
    RECT r;
    GetClientRect(&r);
    dc->FillSolidRect(&r, RGB(255, 255, 255));
    return TRUE;
}

void CDateEdit::OnPaint() {
    CPaintDC dc(this);
    CFont* old = dc.SelectObject(GetFont());
    dc.SetBkMode(TRANSPARENT);
    for (int edge : m_rightEdges)
        dc.TextOut(edge + 1, 0, ".");
    dc.SelectObject(old);
}

void CDateEdit::OnSetFocus(CWnd*) {
    // The parent has no text of its own, so focus given to it goes on to the year.
    m_year.SetFocus();
}

HBRUSH CDateEdit::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
    (void)dc;
    (void)wnd;
    (void)ctlColor;
    return GetStockBrush(WHITE_BRUSH);
}

void DDX_DateEdit(CDataExchange* dx, int id, int& year, int& month, int& day) {
    auto* control = dynamic_cast<CDateEdit*>(dx->PrepareCtrl(id));
    // A control of another class leaves the three variables untouched.
    if (!control)
        return;
    CDateEditField* fields[3] = {&control->m_year, &control->m_month, &control->m_day};
    int* values[3] = {&year, &month, &day};
    for (int i = 0; i < 3; ++i) {
        if (dx->m_bSaveAndValidate) {
            CString text;
            fields[i]->GetWindowText(text);
            *values[i] = atoi(text);
        } else {
            CString text;
            if (*values[i])
                text.Format("%d", *values[i]);
            fields[i]->SetWindowText(text);
        }
    }
}
