/*
 * Draws a lamp by copying one look out of an image strip, chosen from the pressed, blinking and on
 * states. SetBlink runs a window timer whose ticks flip m_lit and repaint; the timer exists only
 * while the lamp blinks and has a window.
 */
#include "session/screen/BlinkButton.h"

void CBlinkButton::SetImages(CBitmap* bitmap, int x, int width, int height) {
    m_bitmap = bitmap;
    m_x = x;
    m_width = width;
    m_height = height;
    if (m_hWnd)
        Invalidate(FALSE);
}

// Off wins over pressed, and pressed over blinking. With height 40 the rows are 120 for off, 40
// for pressed, 80 for the lit phase and 0 otherwise.
int CBlinkButton::ImageRow(BOOL pressed, BOOL blinking, BOOL lit, BOOL on, int height) {
    if (!on)
        return 3 * height;
    if (pressed)
        return height;
    if (blinking && lit)
        return 2 * height;
    return 0;
}

void CBlinkButton::SetBlink(BOOL blinking, BOOL on) {
    // Any nonzero BOOL means true, so both are reduced to TRUE or FALSE before being compared with
    // the stored values.
    blinking = blinking ? TRUE : FALSE;
    on = on ? TRUE : FALSE;
    BOOL changed = blinking != m_blinking || on != m_on;
    if (blinking && !m_timer && m_hWnd)
        m_timer = SetTimer(kBlinkTimer, kBlinkMs) ? kBlinkTimer : 0;
    if (!blinking && m_timer) {
        KillTimer(m_timer);
        m_timer = 0;
        // Clears the phase, so the next blinking starts from the normal look.
        m_lit = FALSE;
    }
    m_blinking = blinking;
    m_on = on;
    if (changed && m_hWnd)
        Invalidate(FALSE);
}

void CBlinkButton::OnTimer(UINT_PTR id) {
    if (id != kBlinkTimer) {
        CButton::OnTimer(id);
        return;
    }
    m_lit = !m_lit;
    Invalidate(FALSE);
}

void CBlinkButton::OnDestroy() {
    if (m_timer) {
        KillTimer(m_timer);
        m_timer = 0;
    }
    CButton::OnDestroy();
}

void CBlinkButton::DrawItem(LPDRAWITEMSTRUCT item) {
    if (!m_bitmap || m_bitmap->IsEmpty())
        return;
    CDC memory;
    memory.CreateCompatibleDC(item->hDC);
    CBitmap* old = memory.SelectObject(m_bitmap);
    const RECT& r = item->rcItem;
    int row = ImageRow((item->itemState & ODS_SELECTED) != 0, m_blinking, m_lit, m_on, m_height);
    item->hDC->BitBlt(r.left, r.top, r.right - r.left, r.bottom - r.top, &memory, m_x, row, SRCCOPY);
    memory.SelectObject(old);
}
