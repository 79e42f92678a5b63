/*
 * Decides what a typed character, an arrow key or a full field does to the focus among the date
 * fields; each of these paths ends in MoveFocus, which also completes a short year on the way out.
 */
#include "ui/DateEditLogic.h"

#include <cstdlib>

BOOL DateEditLogic::OnChar(int id, UINT ch) {
    switch (ClassifyDateChar(ch)) {
    case DateChar::Separator:
        // A separator in an empty field neither moves on nor beeps.
        if (!m_host.GetFieldText(id).IsEmpty())
            MoveFocus(id, TRUE);
        return FALSE;
    case DateChar::Rejected:
        m_host.Beep();
        return FALSE;
    default:
        return TRUE;
    }
}

void DateEditLogic::AutoAdvance(int id, int length) {
    if (DateFieldFull(id, length))
        MoveFocus(id, TRUE);
}

BOOL DateEditLogic::OnArrow(int id, BOOL right, int caret, BOOL selection, int length) {
    if (selection)
        return FALSE;
    if (!right && caret == 0) {
        MoveFocus(id, FALSE);
        return TRUE;
    }
    if (right && caret == length) {
        MoveFocus(id, TRUE);
        return TRUE;
    }
    return FALSE;
}

void DateEditLogic::MoveFocus(int id, BOOL forward) {
    // A call for a field without the focus is dropped, so the focus is not pulled out of another
    // window.
    if (m_host.GetFocusId() != id)
        return;
    if ((!forward && id == kDateYearId) || (forward && id == kDateDayId))
        return;
    if (forward && id == kDateYearId) {
        CString text = m_host.GetFieldText(id);
        int year = atoi(text);
        int completed = CompleteYear(year);
        // 85 is rewritten as 1985 and 2005 stays; an empty field reads as 0 and stays empty.
        if (completed != year) {
            CString number;
            number.Format("%d", completed);
            m_host.SetFieldText(id, number);
        }
    }
    m_host.SetFocusId(forward ? id + 1 : id - 1);
}
