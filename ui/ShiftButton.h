#pragma once
// Buttons drawn from strip bitmaps: a button's picture is one column of the strip, its normal
// look in the top row, its pressed look one cell lower and its focused look two cells lower.
#include "platform/gui/Controls.h"

class CShiftButton : public CButton {
    DECLARE_DYNAMIC(CShiftButton)

public:
    CShiftButton() = default;
    // Neither repaints nor resizes the window.
    void SetImageRect(CBitmap* bitmap, int x, int width, int height);
    // The window takes the cell's size, staying where it is.
    void SizeToImage();
    void DrawItem(LPDRAWITEMSTRUCT item) override;
    // The strip row to show for an owner-draw item state.
    static int SourceRow(UINT itemState, BOOL focusLook, int cellHeight);

    int m_focusLook = 0;
    CBitmap* m_bitmap = nullptr; // not owned
    int m_offset = 0;
    int m_width = 0;
    int m_height = 0;
};

// A strip button that remembers which window had the focus before it took it, so that the
// reading screen's copy command still finds the control whose selection is to be copied.
class CFocusButton : public CShiftButton {
    DECLARE_DYNAMIC(CFocusButton)

public:
    explicit CFocusButton(CWnd** focusStore = nullptr) : m_focusStore(focusStore) {}
    void OnSetFocus(CWnd* oldWnd) override;

    CWnd** m_focusStore; // not owned
};

// A self-drawn two-state button that tells its parent of every click with WM_COMMAND.
class CToggleButton : public CWnd {
public:
    CToggleButton() = default;
    void SetImage(CBitmap* bitmap, int x, int width, int height);
    void OnLButtonDown(UINT flags, CPoint pt) override;
    void OnLButtonDblClk(UINT flags, CPoint pt) override;
    void OnPaint() override;

    int m_offset = 0;
    int m_width = 0;
    int m_height = 0;
    int m_state = 0;
    CBitmap* m_bitmap = nullptr; // not owned
};
