/*
 * Shows m_text as a shaped pop-up window. ShowText splits and measures the lines, has
 * ComputeBubbleShape place them, and stores the result that OnPaint later draws from. Create must
 * have succeeded and m_text must be set before ShowText is called.
 */
#include "ui/BubbleWnd.h"

#include "ui/ProgramFonts.h"

CBubbleWnd::CBubbleWnd() {
    m_brush.CreateSolidBrush(RGB(0, 127, 0));
}

BOOL CBubbleWnd::Create(CWnd* owner) {
    LPCTSTR cls = AfxRegisterWndClass(0, LoadStandardCursor(IDC_ARROW), nullptr);
    // Position and size are placeholders until ShowText sets the real ones.
    return CreateEx(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE | WS_EX_TOPMOST, cls, "", WS_POPUP, -10, -10, 60, 60,
                    owner ? owner->m_hWnd : nullptr, nullptr);
}

void CBubbleWnd::ShowText(int x, int y) {
    if (!m_hWnd)
        return;
    // Works on a copy, so the leading "=" stays in m_text for the next call.
    CString text = m_text;
    BOOL centred = text.GetLength() > 0 && text[0] == '=';
    if (centred)
        text = text.Mid(1);
    m_lines.clear();
    int start = 0;
    // Adds at least one line, even for empty text; a trailing LF adds an empty last line.
    while (true) {
        int end = text.Find('\n', start);
        m_lines.push_back(text.Mid(start, (end < 0 ? text.GetLength() : end) - start));
        if (end < 0)
            break;
        start = end + 1;
    }
    CClientDC dc(this);
    // Must be the font OnPaint selects, or the measured widths would not fit the drawn text.
    CFont* old = dc.SelectObject(ProgramFont(kFontNormal));
    std::vector<int> widths, heights;
    for (const CString& line : m_lines) {
        CSize s = dc.GetTextExtent(line);
        widths.push_back(s.cx);
        heights.push_back(s.cy);
    }
    dc.SelectObject(old);
    m_shape = ComputeBubbleShape(widths, heights, centred, x, y, GetSystemMetrics(SM_CXSCREEN),
                                 GetSystemMetrics(SM_CYSCREEN));
    m_lineCount = (int)m_lines.size();
    m_lineHeight = m_shape.lineHeight;
    m_width = m_shape.window.right - m_shape.window.left;
    m_height = m_shape.window.bottom - m_shape.window.top;
    m_widest = m_width - 21;
    m_textOrigin = m_shape.textOrigin;
    CRgn box, pointer, shape;
    box.CreateRoundRectRgn(m_shape.box.left, m_shape.box.top, m_shape.box.right, m_shape.box.bottom, 10, 10);
    pointer.CreatePolygonRgn(m_shape.pointer, 3, WINDING);
    // CombineRgn needs an existing destination region, so an empty one is made first.
    shape.CreateRectRgn(0, 0, 0, 0);
    shape.CombineRgn(&box, &pointer, RGN_OR);
    SetWindowRgn(&shape, TRUE);
    SetWindowPos(nullptr, m_shape.window.left, m_shape.window.top, m_width, m_height,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    Invalidate();
}

// The bubble gets out of the way as soon as the mouse reaches it.
void CBubbleWnd::OnMouseMove(UINT flags, CPoint pt) {
    ShowWindow(SW_HIDE);
    CWnd::OnMouseMove(flags, pt);
}

// OnPaint fills the whole window itself, so erasing first would only cause flicker.
BOOL CBubbleWnd::OnEraseBkgnd(CDC*) {
    return TRUE;
}

void CBubbleWnd::OnPaint() {
    CPaintDC dc(this);
    CRect r(0, 0, m_width, m_height);
    dc.FillRect(&r, &m_brush);
    CFont* old = dc.SelectObject(ProgramFont(kFontNormal));
    dc.SetTextColor(RGB(255, 255, 255));
    dc.SetBkMode(TRANSPARENT);
    for (size_t i = 0; i < m_lines.size() && i < m_shape.lineX.size(); ++i)
        dc.TextOut(m_shape.lineX[i], m_textOrigin.y + (int)i * m_lineHeight, m_lines[i]);
    dc.SelectObject(old);
}
