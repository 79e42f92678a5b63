#pragma once
// The row of strip-bitmap buttons of a screen, laid out by a layout string of the skin:
// entries "(x, y, width, height, ((bitmap, offset) ...))", a negative x or y measured from the
// right or bottom edge of the grown screen.
#include "platform/gui/Gdi.h"

class CShiftButton;
class CWnd;

struct CButtonBar {
    static constexpr int kMaxButtons = 30;
    static constexpr int kMaxBitmaps = 10;
    static constexpr int kMaxStates = 10;

    CButtonBar();
    ~CButtonBar();
    CButtonBar(const CButtonBar&) = delete;
    CButtonBar& operator=(const CButtonBar&) = delete;

    // Loads the next strip bitmap from the resource modules; a missing one leaves its slot empty.
    void AddBitmap(UINT id);
    // Creates every button as a child of the parent with control id 500 + i; buttons with the
    // focus flag remember in focusStore the window that had the focus before them.
    void CreateButtons(CWnd* parent, CWnd** focusStore);
    void MoveButtons();
    void ShowButton(int i, BOOL show);
    // A state the button does not have is ignored.
    void SetButtonState(int i, int j);
    // Keeps the screen's background painting off the visible buttons.
    void PaintBackground(CDC* dc);

    // Appends the buttons of the string; a malformed entry ends the parse, keeping the buttons
    // completed before it.
    void ParseLayout(const char* text);
    void SetFocusButton(int i, BOOL flag) { m_focus[i] = flag ? 1 : 0; }
    RECT GetButtonRect(int i) const;
    // The first visible button whose rectangle holds the point, else -1.
    int HitTest(POINT point) const;
    // The strip bitmap index and offset of state j, or FALSE when the button has no such state.
    BOOL GetState(int i, int j, int& bitmap, int& offset) const;

    // How much the screen has grown beyond its design size; set by the main frame.
    static SIZE (*s_extraSize)();

    int m_buttonCount = 0;
    int m_bitmapCount = 0;
    CShiftButton* m_buttons[kMaxButtons] = {};
    int m_visible[kMaxButtons] = {};
    POINT m_position[kMaxButtons] = {};
    SIZE m_size[kMaxButtons] = {};
    int m_stateOffsets[kMaxButtons][kMaxStates] = {};
    int m_stateBitmaps[kMaxButtons][kMaxStates] = {};
    CBitmap m_bitmaps[kMaxBitmaps];
    int m_focus[kMaxButtons] = {};
};
