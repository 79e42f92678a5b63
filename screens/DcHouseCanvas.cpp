/*
 * Carries out the canvas drawing calls with GDI on the device context it was given. Each method
 * makes its own pens, brushes or font and selects the old ones back before they are destroyed,
 * because GDI cannot delete an object that is still selected.
 */
#include "screens/DcHouseCanvas.h"

void DcHouseCanvas::FillRect(const RECT& r, COLORREF color) {
    m_dc.FillSolidRect(&r, color);
}

// Draws nested one-pixel frames inward, so the border never leaves r. Width 3 on 0 to 10 frames 0
// to 10, 1 to 9 and 2 to 8; width 0 draws nothing.
void DcHouseCanvas::FrameRect(const RECT& r, COLORREF color, int width) {
    for (int i = 0; i < width; ++i) {
        RECT edge{r.left + i, r.top + i, r.right - i, r.bottom - i};
        CBrush brush(color);
        m_dc.FrameRect(&edge, &brush);
    }
}

void DcHouseCanvas::Polygon(const POINT* points, int count, COLORREF fill, COLORREF outline) {
    CPen pen(PS_SOLID, 1, outline);
    CBrush brush(fill);
    CPen* oldPen = m_dc.SelectObject(&pen);
    CBrush* oldBrush = m_dc.SelectObject(&brush);
    m_dc.Polygon(points, count);
    m_dc.SelectObject(oldPen);
    m_dc.SelectObject(oldBrush);
}

void DcHouseCanvas::Ellipse(const RECT& r, COLORREF fill, COLORREF outline) {
    CPen pen(PS_SOLID, 1, outline);
    CBrush brush(fill);
    CPen* oldPen = m_dc.SelectObject(&pen);
    CBrush* oldBrush = m_dc.SelectObject(&brush);
    m_dc.Ellipse(r.left, r.top, r.right, r.bottom);
    m_dc.SelectObject(oldPen);
    m_dc.SelectObject(oldBrush);
}

void DcHouseCanvas::Line(POINT from, POINT to, COLORREF color, int width) {
    CPen pen(PS_SOLID, width, color);
    CPen* old = m_dc.SelectObject(&pen);
    m_dc.MoveTo(from.x, from.y);
    // LineTo leaves out the end point itself for a one-pixel pen.
    m_dc.LineTo(to.x, to.y);
    m_dc.SelectObject(old);
}

void DcHouseCanvas::Text(const RECT& r, const char* text, COLORREF color, int pixelHeight, bool bold) {
    CFont font;
    font.CreateFont(pixelHeight, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, 0, 0, 0, EASTEUROPE_CHARSET,
                    OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH | FF_SWISS,
                    "Arial");
    CFont* old = m_dc.SelectObject(&font);
    m_dc.SetTextColor(color);
    m_dc.SetBkMode(TRANSPARENT);
    // DrawText takes a rectangle it may change, so it gets a copy.
    RECT box = r;
    // DT_VCENTER works only together with DT_SINGLELINE, and DT_NOPREFIX keeps an ampersand as a
    // character.
    m_dc.DrawText(text, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    m_dc.SelectObject(old);
}
