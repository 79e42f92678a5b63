/*
 * Keeps a multi-line address field tidy and lets Enter and Down leave it from the last line. Edits
 * only mark the field as changed and adjust the layout; the compacting and resolving wait until
 * the focus goes. Moving on is a command posted to the parent, which does the actual focus change.
 */
#include "screens/HeaderEdit.h"

#include "screens/WriteView.h"

BOOL CHeaderEdit::s_downOnLastLine = FALSE;

CString CHeaderEdit::CompactText(const CString& text) {
    CString out;
    bool lineHasText = false;
    for (int i = 0; i < text.GetLength(); ++i) {
        char c = text[i];
        // Only CR ends a line here. "a", CR LF, CR LF, "b", CR LF becomes "a", CR LF, "b": the
        // second CR finds no text on its line, and the last break is cut off below.
        if (c == '\n')
            continue;
        if (c == '\r') {
            if (lineHasText)
                out += "\r\n";
            lineHasText = false;
            continue;
        }
        out += c;
        lineHasText = true;
    }
    while (!out.IsEmpty() && (out[out.GetLength() - 1] == '\r' || out[out.GetLength() - 1] == '\n'))
        out = out.Left(out.GetLength() - 1);
    return out;
}

void CHeaderEdit::CompactLines() {
    CString text;
    GetWindowText(text);
    CString compact = CompactText(text);
    // Writing the text back moves the caret to the start, so it is done only when something
    // differs.
    if (compact != text)
        SetWindowText(compact);
    if (m_view)
        m_view->LayoutFields(GetLineCount());
}

void CHeaderEdit::OnTextChanged() {
    m_changed = 1;
    if (m_view)
        m_view->LayoutFields(GetLineCount());
}

void CHeaderEdit::OnFocusLost() {
    if (!m_changed || !m_view)
        return;
    CompactLines();
    m_state = 2;
    m_view->ResolveRecipients(*this, m_state, m_plain, FALSE);
    m_view->UpdateSecurityState();
    // Cleared last, so that change notices raised by the steps above do not leave the field
    // marked.
    m_changed = 0;
}

BOOL CHeaderEdit::CaretOnLastLine() const {
    // LineFromChar(-1) is the caret's line counted from 0: with 3 lines, 2 is the last.
    return LineFromChar(-1) >= GetLineCount() - 1;
}

void CHeaderEdit::OnChar(UINT ch, UINT repeat, UINT flags) {
    if (ch == '\r') {
        int start = 0, end = 0;
        GetSel(start, end);
        // Enter on an empty line adds no further line: it leaves the field from the last line and
        // acts as Down elsewhere. With a selection, or on a line with text, it is typed as usual.
        if (start == end && LineLength(LineIndex(LineFromChar(start))) == 0) {
            if (CaretOnLastLine())
                GetParent()->PostMessage(WM_COMMAND, kNextFieldCommand, 0);
            else
                PostMessage(WM_KEYDOWN, VK_DOWN, 0);
            return;
        }
    }
    CIDEdit::OnChar(ch, repeat, flags);
}

void CHeaderEdit::OnKeyDown(UINT ch, UINT repeat, UINT flags) {
    if (ch == VK_DOWN) {
        int start = 0, end = 0;
        GetSel(start, end);
        if (start == end && CaretOnLastLine()) {
            // The first Down on the last line is swallowed and only remembered; the second moves
            // on. Any other key in between resets this, and the flag is shared by all fields of
            // this class.
            if (s_downOnLastLine) {
                s_downOnLastLine = FALSE;
                GetParent()->PostMessage(WM_COMMAND, kNextFieldCommand, 0);
            } else {
                s_downOnLastLine = TRUE;
            }
            return;
        }
    }
    s_downOnLastLine = FALSE;
    CIDEdit::OnKeyDown(ch, repeat, flags);
}

void CHeaderEdit::OnRButtonUp(UINT, CPoint pt) {
    // The view is given screen coordinates, and the base handler is not called.
    ClientToScreen(&pt);
    if (m_view)
        m_view->UpdateMenu(this, pt.x, pt.y);
}
