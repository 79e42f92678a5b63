#pragma once
// The green speech bubble in which the main frame shows its tooltips.
#include "platform/gui/CWnd.h"
#include "ui/BubbleLayout.h"

class CBubbleWnd : public CWnd {
public:
    CBubbleWnd();
    // Made once, hidden, as a pop-up owned by the frame.
    BOOL Create(CWnd* owner);
    // Sizes, shapes and places the bubble so that its pointer touches the screen point, and shows
    // it without activating it.
    void ShowText(int x, int y);
    void OnMouseMove(UINT flags, CPoint pt) override;
    BOOL OnEraseBkgnd(CDC* dc) override;
    void OnPaint() override;

    int m_widest = 0;
    int m_lineHeight = 0;
    int m_lineCount = 0;
    int m_width = 0;
    int m_height = 0;
    POINT m_textOrigin{10, 20};
    CBrush m_brush;
    CString m_text; // lines separated by LF; a leading "=" centres them

private:
    BubbleShape m_shape{};
    std::vector<CString> m_lines;
};
