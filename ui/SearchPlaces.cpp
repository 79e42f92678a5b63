/*
 * Moves the find and replace windows to their stored places, corrected by ClampToScreen for the
 * size of the screen.
 */
#include "ui/SearchPlaces.h"

#include "core/FlatRecords.h"
#include "platform/gui/CWnd.h"
#include "ui/EditRules.h"

void MoveWindowOnScreen(CWnd* window, int x, int y) {
    if (!window)
        return;
    // The screen size comes from the window's device context, or from the system metrics when
    // there is none.
    CDC* dc = window->GetDC();
    int width = dc ? dc->GetDeviceCaps(HORZRES) : GetSystemMetrics(SM_CXSCREEN);
    int height = dc ? dc->GetDeviceCaps(VERTRES) : GetSystemMetrics(SM_CYSCREEN);
    if (dc)
        window->ReleaseDC(dc);
    POINT p = ClampToScreen(x, y, width, height);
    RECT r;
    window->GetWindowRect(&r);
    window->MoveWindow(p.x, p.y, r.right - r.left, r.bottom - r.top, TRUE);
}

void SearchSettings::PlaceFindDlg(CWnd* window) const {
    MoveWindowOnScreen(window, m_findX, m_findY);
}

void SearchSettings::PlaceReplaceDlg(CWnd* window) const {
    MoveWindowOnScreen(window, m_replaceX, m_replaceY);
}
