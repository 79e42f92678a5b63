/*
 * Gives a multi-line edit a scroll bar of its own, drawn in a strip that OnNcCalcSize cuts from
 * the right of the window. OnNcHitTest reports the strip as a scroll bar, so presses there reach
 * the tracker, which calls back through the host methods to scroll, run timers, capture the mouse
 * and redraw. The edit stays the source of the scroll range and position; the tracker holds only
 * the state of a press. With m_scrollBarOn off, messages take their default course.
 */
#include "ui/OnlineEdit.h"

#include <algorithm>

#include "core/HuxApp.h"

COnlineEdit::COnlineEdit(BOOL scrollBarOn) : m_scrollBarOn(scrollBarOn) {
    MapMessage(WM_NCCALCSIZE, &COnlineEdit::OnNcCalcSize);
    MapMessage(WM_NCPAINT, &COnlineEdit::OnNcPaint);
    MapMessage(WM_NCHITTEST, &COnlineEdit::OnNcHitTest);
    MapMessage(WM_NCLBUTTONDOWN, &COnlineEdit::OnNcLButtonDown);
    // The second press of a quick pair arrives as a double click; handled as a press, it still
    // moves the arrows and pages.
    MapMessage(WM_NCLBUTTONDBLCLK, &COnlineEdit::OnNcLButtonDown);
    MapMessage(WM_NCLBUTTONUP, &COnlineEdit::OnNcLButtonUp);
    MapMessage(WM_VSCROLL, &COnlineEdit::OnVScrollMessage);
}

BOOL COnlineEdit::SetScrollBitmap(UINT bitmapId) {
    if (!m_scrollBitmap.LoadFromResource(bitmapId))
        return FALSE;
    // The bitmap holds three columns, each one cell wide: up arrow, down arrow and thumb. A
    // 48-pixel bitmap gives a cell of 16.
    m_cellSize = m_scrollBitmap.GetWidth() / 3;
    // SWP_FRAMECHANGED brings a new WM_NCCALCSIZE, in which the strip and the tracker take over
    // the new cell size.
    if (m_hWnd)
        SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    return TRUE;
}

void COnlineEdit::SetText(LPCTSTR text) {
    SetWindowText(text);
    // A new text changes the scroll range, so the thumb has to be drawn again.
    if (m_scrollBarOn)
        DrawScrollBar(255);
}

BOOL COnlineEdit::DestroyWindow() {
    // The repeat timer belongs to the window, so it is stopped while the handle still exists.
    m_tracker.StopRepeat();
    Log("Destroy OnlineEdit\r\n");
    return CIDEdit::DestroyWindow();
}

void COnlineEdit::Log(const char* text) {
    if (CHuxApp* app = HuxApp())
        app->Log(text);
}

LRESULT COnlineEdit::OnNcCalcSize(WPARAM wParam, LPARAM lParam) {
    if (!m_scrollBarOn)
        return Default();
    RECT* r =
        wParam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0] : reinterpret_cast<RECT*>(lParam);
    // Taken before the strip is cut off, because the bar's positions count across the whole
    // window. Only its width and height are used later, so its origin does not matter.
    m_windowRect = *r;
    m_tracker.SetGeometry(m_windowRect.Width(), m_windowRect.Height(), m_cellSize);
    // Left and top stay untouched, which WindowPoint relies on: client and window coordinates are
    // then the same.
    r->right -= m_cellSize;
    return 0;
}

LRESULT COnlineEdit::OnNcPaint(WPARAM, LPARAM) {
    if (!m_scrollBarOn)
        return Default();
    DrawScrollBar(255);
    return 0;
}

CPoint COnlineEdit::WindowPoint(LPARAM screen) const {
    // The client area begins at the window's top-left corner.
    CPoint pt(GET_X_LPARAM(screen), GET_Y_LPARAM(screen));
    ScreenToClient(&pt);
    return pt;
}

LRESULT COnlineEdit::OnNcHitTest(WPARAM, LPARAM lParam) {
    if (!m_scrollBarOn)
        return Default();
    CPoint pt = WindowPoint(lParam);
    int w = m_windowRect.Width(), h = m_windowRect.Height();
    // With a width of 200 and a cell of 16, x from 185 to 199 counts as the bar, the same left
    // limit as in OnlineScrollTracker::ButtonDown.
    if (pt.x > w - m_cellSize && pt.x < w && pt.y >= 0 && pt.y < h)
        return HTVSCROLL;
    return Default();
}

LRESULT COnlineEdit::OnNcLButtonDown(WPARAM wParam, LPARAM lParam) {
    if (!m_scrollBarOn || wParam != HTVSCROLL)
        return Default();
    CPoint pt = WindowPoint(lParam);
    // The default handling is skipped, as it would start the system's own scroll-bar tracking.
    m_tracker.ButtonDown(pt.x, pt.y);
    return 0;
}

LRESULT COnlineEdit::OnNcLButtonUp(WPARAM, LPARAM) {
    if (!m_scrollBarOn)
        return Default();
    m_tracker.ButtonUp();
    return 0;
}

void COnlineEdit::OnLButtonUp(UINT flags, CPoint pt) {
    // Under mouse capture the release and the moves come as client messages even over the strip,
    // so they are passed to the tracker from here.
    if (m_scrollBarOn && m_tracker.GetCapturedPart()) {
        m_tracker.ButtonUp();
        return;
    }
    CIDEdit::OnLButtonUp(flags, pt);
}

void COnlineEdit::OnMouseMove(UINT flags, CPoint pt) {
    if (m_scrollBarOn && m_tracker.GetCapturedPart()) {
        m_tracker.MouseMove(pt.x, pt.y);
        return;
    }
    CIDEdit::OnMouseMove(flags, pt);
}

void COnlineEdit::OnTimer(UINT_PTR id) {
    if (m_scrollBarOn && m_tracker.Timer((UINT)id))
        return;
    CIDEdit::OnTimer(id);
}

LRESULT COnlineEdit::OnVScrollMessage(WPARAM, LPARAM) {
    // The edit scrolls first; drawn earlier, the thumb would show the old position.
    LRESULT r = Default();
    if (m_scrollBarOn)
        DrawScrollBar(2);
    return r;
}

BOOL COnlineEdit::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // Scrolling by keys or the wheel moves the thumb too; the owner still hears of it.
    if (m_scrollBarOn && message == WM_COMMAND && HIWORD(wParam) == EN_VSCROLL)
        DrawScrollBar(2);
    return CIDEdit::OnChildNotify(message, wParam, lParam, result);
}

ScrollState COnlineEdit::GetScrollState() {
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    ScrollState s;
    if (GetScrollInfo(SB_VERT, &si, SIF_ALL)) {
        s.min = si.nMin;
        s.max = si.nMax;
        s.page = (int)si.nPage;
        s.pos = si.nPos;
    }
    return s;
}

void COnlineEdit::SendScroll(int code, int position) {
    SendMessage(WM_VSCROLL, MAKEWPARAM(code, position), 0);
}

void COnlineEdit::PostScroll(int code) {
    PostMessage(WM_VSCROLL, MAKEWPARAM(code, 0), 0);
}

void COnlineEdit::StartTimer(UINT id, UINT milliseconds) {
    SetTimer(id, milliseconds);
}

void COnlineEdit::StopTimer(UINT id) {
    KillTimer(id);
}

void COnlineEdit::CaptureMouse(BOOL capture) {
    // On release, a capture that has meanwhile passed to another window is left alone.
    if (capture)
        SetCapture();
    else if (GetCapture() == this)
        ReleaseCapture();
}

void COnlineEdit::DrawScrollBar(int mask) {
    const int c = m_cellSize;
    if (!m_scrollBarOn || !m_hWnd || c <= 0)
        return;
    const int w = m_windowRect.Width(), h = m_windowRect.Height();
    const int track = h - 2 * c;
    const int x = w - c;
    const int pressed = m_tracker.GetPressedPart();
    // The strip lies outside the client area, so a client device context could not reach it.
    CWindowDC dc(this);
    if (mask & 1)
        m_scrollBitmap.Draw(&dc, x, 0, c, c, 0, pressed == kPartUp ? c : 0);
    if (mask & 4)
        m_scrollBitmap.Draw(&dc, x, h - c, c, c, c, pressed == kPartDown ? c : 0);
    if ((mask & 2) && track > 0) {
        int top, bottom;
        m_tracker.GetThumb(top, bottom);
        dc.FillSolidRect(x, c, c, top, pressed == kPartPageUp ? m_pressedTrackColor : m_trackColor);
        dc.FillSolidRect(x, c + bottom, c, track - bottom,
                         pressed == kPartPageDown ? m_pressedTrackColor : m_trackColor);
        // The thumb has a cap of two rows at each end, taken from the first and last two rows of
        // its column, which is two cells high.
        m_scrollBitmap.Draw(&dc, x, c + top, c, 2, 2 * c, 0);
        m_scrollBitmap.Draw(&dc, x, c + bottom - 2, c, 2, 2 * c, 2 * c - 2);
        // The body is laid from the bottom up, in pieces no longer than the bitmap's pattern.
        int y = c + bottom - 2;
        // With a cell of 16 and a thumb from 10 to 60, the body is 46 high: pieces of 21, 21 and 4
        // bring y from 74 to 28, just under the top cap.
        for (int left = bottom - top - 4; left > 0;) {
            int n = std::min(left, c + 5);
            y -= n;
            m_scrollBitmap.Draw(&dc, x, y, c, n, 2 * c, 2);
            left -= n;
        }
    }
}
