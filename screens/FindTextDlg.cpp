/*
 * Finds the next or previous match in an edit control and selects it, so that the selection is the
 * starting point of the following search. The options live in the settings object: a click on a
 * box stores them there, and the search reads them from there, not from the boxes. Without
 * settings it still searches, with both options off and no history.
 */
#include "screens/FindTextDlg.h"

#include "core/TextSearch.h"

CFindTextDlg::CFindTextDlg(SearchSettings* settings, CEdit* edit, CWnd* owner)
    : CIDDialog(kTemplate, owner), m_settings(settings), m_edit(edit) {}

BOOL CFindTextDlg::CreateBar() {
    return Create(kTemplate, m_pParentWnd);
}

BOOL CFindTextDlg::OnInitDialog() {
    CIDDialog::OnInitDialog();
    // The members must be attached to their controls before the settings can fill and check them.
    m_status.SubclassDlgItem(kIdStatus, this);
    m_wholeWords.SubclassDlgItem(kIdWholeWords, this);
    m_text.SubclassDlgItem(kIdText, this);
    m_case.SubclassDlgItem(kIdCase, this);
    if (m_settings) {
        m_settings->FillFindCombo(m_text);
        m_case.SetCheck(m_settings->m_matchCase ? 1 : 0);
        m_wholeWords.SetCheck(m_settings->m_wholeWords ? 1 : 0);
    }
    return TRUE;
}

BOOL CFindTextDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
    case kIdCase:
    case kIdWholeWords:
        // Either box stores both values; Find relies on this, as it does not look at the boxes.
        if (m_settings) {
            m_settings->m_matchCase = m_case.GetCheck() ? 1 : 0;
            m_settings->m_wholeWords = m_wholeWords.GetCheck() ? 1 : 0;
        }
        return TRUE;
    case kIdNext:
        Find(TRUE);
        return TRUE;
    case kIdPrev:
        Find(FALSE);
        return TRUE;
    case kIdClose:
        ShowWindow(SW_HIDE);
        return TRUE;
    default:
        return CIDDialog::OnCommand(wParam, lParam);
    }
}

// The bar stays alive with the reading screen: closing only hides it.
void CFindTextDlg::OnCancel() {
    ShowWindow(SW_HIDE);
}

// Enter in the text searches forwards.
void CFindTextDlg::OnOK() {
    Find(TRUE);
}

// Returns FALSE without a message for an empty pattern or no edit control, and with the not-found
// text when the search fails; the selection then stays put.
BOOL CFindTextDlg::Find(BOOL forward) {
    CString pattern;
    m_text.GetWindowText(pattern);
    if (pattern.IsEmpty() || !m_edit)
        return FALSE;
    CString text;
    m_edit->GetWindowText(text);
    int start = 0, end = 0;
    m_edit->GetSel(start, end);
    // A selection from 4 to 7 gives 5 forwards and 6 backwards, so the current match is not simply
    // found again.
    int from = forward ? (start != end ? start + 1 : start) : (start != end ? end - 1 : end);
    if (m_settings)
        m_settings->AddFindText(pattern);
    bool matchCase = m_settings && m_settings->m_matchCase;
    bool whole = m_settings && m_settings->m_wholeWords;
    int at = forward ? FindTextForward(text, pattern, from, matchCase, whole)
                     : FindTextBackward(text, pattern, from, matchCase, whole);
    if (at < 0) {
        CString notFound;
        notFound.LoadString(kTextNotFound);
        m_status.SetWindowText(notFound);
        return FALSE;
    }
    m_edit->SetSel(at, at + pattern.GetLength());
    m_edit->SendMessage(EM_SCROLLCARET);
    m_status.SetWindowText("");
    return TRUE;
}
