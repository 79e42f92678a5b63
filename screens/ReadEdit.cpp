/*
 * Scrolls an edit control by lines, tiles a paper image behind its text and offers keys and menu
 * requests to a sink. The vertical scroll bar is the source of the first visible line, which both
 * the scrolling keys and the paper's position read. Home, End, Up and Down are settled here and
 * never reach the sink. Other key presses go to the sink first and to the base control when it
 * declines, except Left and Right, which then stop here.
 */
#include "screens/ReadEdit.h"

#include <algorithm>

int CReadEdit::GetFirstVisibleLine() {
    SCROLLINFO si{};
    si.cbSize = sizeof(si);
    si.fMask = SIF_ALL;
    return GetScrollInfo(SB_VERT, &si, SIF_ALL) ? si.nPos : 0;
}

void CReadEdit::LineScroll(int lines) {
    SCROLLINFO si{};
    si.cbSize = sizeof(si);
    si.fMask = SIF_ALL;
    if (!GetScrollInfo(SB_VERT, &si, SIF_ALL))
        return;
    long target = std::clamp<long>((long)si.nPos + lines, si.nMin, std::max(si.nMin, si.nMax));
    // The message carries its position in 16 bits, so larger targets go to the bottom instead of
    // wrapping round.
    if (target >= 0xFFFF)
        SendMessage(WM_VSCROLL, SB_BOTTOM, 0);
    else
        SendMessage(WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, (WORD)target), 0);
}

void CReadEdit::PaperPlace(int clientWidth, int firstLine, int lineHeight, int& x0, int& y0) {
    long scrolled = (long)firstLine * lineHeight;
    x0 = (clientWidth - kPaperWidth) / 2;
    y0 = -(int)(scrolled % kPaperHeight);
}

BOOL CReadEdit::OnEraseBkgnd(CDC* dc) {
    if (m_background != 1 || !m_paper || !dc)
        return COnlineEdit::OnEraseBkgnd(dc);
    // Zero means not yet measured. The height is kept after that, so a later font change needs
    // this field set back to 0.
    if (m_lineHeight == 0) {
        TEXTMETRIC tm{};
        CDC* own = GetDC();
        if (own) {
            if (CFont* f = GetFont())
                own->SelectObject(f);
            own->GetTextMetrics(&tm);
            ReleaseDC(own);
        }
        m_lineHeight = std::max<int>(1, tm.tmHeight);
    }
    CRect rc;
    GetClientRect(&rc);
    int x0 = 0, y = 0;
    PaperPlace(rc.Width(), GetFirstVisibleLine(), m_lineHeight, x0, y);
    if (x0 > 0) {
        dc->FillSolidRect(0, 0, x0, rc.Height(), RGB(255, 255, 255));
        dc->FillSolidRect(x0 + kPaperWidth, 0, rc.Width() - x0 - kPaperWidth, rc.Height(),
                          RGB(255, 255, 255));
    }
    for (; y < rc.Height(); y += kPaperHeight)
        m_paper->Draw(dc, x0, y, kPaperWidth, kPaperHeight, 0, 0);
    return TRUE;
}

void CReadEdit::OnChar(UINT ch, UINT repeat, UINT flags) {
    if (m_sink && m_sink->OnEditChar(ch, repeat, flags))
        return;
    COnlineEdit::OnChar(ch, repeat, flags);
}

void CReadEdit::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    switch (key) {
    case VK_END:
        LineScroll(10000);
        return;
    case VK_HOME:
        if (int first = GetFirstVisibleLine())
            LineScroll(-first);
        return;
    case VK_UP:
        if (GetFirstVisibleLine())
            LineScroll(-1);
        return;
    case VK_DOWN:
        LineScroll(1);
        return;
    default:
        break;
    }
    if (m_sink && m_sink->OnEditKeyDown(key, repeat, flags))
        return;
    // Reached when the sink declined the key; the base edit would move its caret.
    if (key == VK_LEFT || key == VK_RIGHT)
        return;
    COnlineEdit::OnKeyDown(key, repeat, flags);
}

void CReadEdit::OnKeyUp(UINT key, UINT repeat, UINT flags) {
    if (key == kContextMenuKey && m_sink) {
        // A key message carries no pointer position, so the menu opens where the mouse was last
        // seen over the control.
        CPoint pt = m_lastMouse;
        ClientToScreen(&pt);
        m_sink->TrackContextMenu(pt.x, pt.y);
        return;
    }
    COnlineEdit::OnKeyUp(key, repeat, flags);
}

// A read-only edit of the layer shows no caret, so the focus needs nothing more.
void CReadEdit::OnSetFocus(CWnd* oldWnd) {
    COnlineEdit::OnSetFocus(oldWnd);
}

void CReadEdit::OnRButtonDown(UINT, CPoint pt) {
    if (!m_sink)
        return;
    ClientToScreen(&pt);
    m_sink->TrackContextMenu(pt.x, pt.y);
}

void CReadEdit::OnMouseMove(UINT flags, CPoint pt) {
    m_lastMouse = pt;
    COnlineEdit::OnMouseMove(flags, pt);
}
