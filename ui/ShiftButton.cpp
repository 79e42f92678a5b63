/*
 * Draws buttons by copying one cell of a strip bitmap, whose column is set beforehand and whose
 * row follows from the button's state. The owner-draw buttons take that state from the draw item,
 * while the toggle button keeps its own in m_state. The bitmaps are borrowed, so they must outlive
 * the buttons.
 */
#include "ui/ShiftButton.h"

IMPLEMENT_DYNAMIC(CShiftButton, CButton)
IMPLEMENT_DYNAMIC(CFocusButton, CShiftButton)

void CShiftButton::SetImageRect(CBitmap* bitmap, int x, int width, int height) {
    m_bitmap = bitmap;
    m_offset = x;
    m_width = width;
    m_height = height;
}

void CShiftButton::SizeToImage() {
    SetWindowPos(nullptr, 0, 0, m_width, m_height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
}

int CShiftButton::SourceRow(UINT itemState, BOOL focusLook, int cellHeight) {
    // Held down shows the pressed look even while the button has the focus.
    if (itemState & ODS_SELECTED)
        return cellHeight;
    // With a cell height of 20 the rows begin at 0 for normal, 20 for pressed and 40 for focused.
    if (focusLook && (itemState & ODS_FOCUS))
        return 2 * cellHeight;
    return 0;
}

void CShiftButton::DrawItem(LPDRAWITEMSTRUCT item) {
    if (!m_bitmap || m_bitmap->IsEmpty())
        return;
    CDC memory;
    memory.CreateCompatibleDC(item->hDC);
    CBitmap* old = memory.SelectObject(m_bitmap);
    const RECT& r = item->rcItem;
    item->hDC->BitBlt(r.left, r.top, r.right - r.left, r.bottom - r.top, &memory, m_offset,
                      SourceRow(item->itemState, m_focusLook, m_height), SRCCOPY);
    memory.SelectObject(old);
}

void CFocusButton::OnSetFocus(CWnd* oldWnd) {
    // The stored window may be null when no window of the program had the focus.
    if (m_focusStore)
        *m_focusStore = oldWnd;
    CShiftButton::OnSetFocus(oldWnd);
}

void CToggleButton::SetImage(CBitmap* bitmap, int x, int width, int height) {
    m_bitmap = bitmap;
    m_offset = x;
    m_width = width;
    m_height = height;
    if (m_hWnd)
        Invalidate(TRUE);
}

void CToggleButton::OnLButtonDown(UINT flags, CPoint pt) {
    m_state = m_state ? 0 : 1;
    Invalidate(TRUE);
    // Posted, so the parent handles it after this handler has returned, and finds m_state already
    // switched.
    if (CWnd* parent = GetParent())
        parent->PostMessage(WM_COMMAND, (WPARAM)GetDlgCtrlID(), 0);
    CWnd::OnLButtonDown(flags, pt);
}

void CToggleButton::OnLButtonDblClk(UINT flags, CPoint pt) {
    OnLButtonDown(flags, pt);
}

void CToggleButton::OnPaint() {
    // Made before the early return, because it validates the window; otherwise WM_PAINT would keep
    // coming.
    CPaintDC dc(this);
    if (!m_bitmap || m_bitmap->IsEmpty())
        return;
    CDC memory;
    memory.CreateCompatibleDC(&dc);
    CBitmap* old = memory.SelectObject(m_bitmap);
    dc.BitBlt(0, 0, m_width, m_height, &memory, m_offset, m_state ? m_height : 0, SRCCOPY);
    memory.SelectObject(old);
}
