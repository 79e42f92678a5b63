/*
 * Runs a row of bitmap buttons described by a layout string. AddBitmap and ParseLayout fill arrays
 * that share one button index, and CreateButtons then turns them into child windows, so both must
 * run before it. Positions are recomputed by GetButtonRect on each use, which lets MoveButtons
 * follow a change in the size reported by s_extraSize.
 */
#include "ui/ButtonBar.h"

#include "ui/ShiftButton.h"

namespace {

SIZE NoGrowth() {
    return SIZE{0, 0};
}

bool IsSeparator(char c) {
    return c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void SkipSeparators(const char*& p) {
    while (*p && IsSeparator(*p))
        ++p;
}

// An optional minus sign and decimal digits, then separators.
int ReadNumber(const char*& p) {
    bool negative = *p == '-';
    if (negative)
        ++p;
    long value = 0;
    while (*p >= '0' && *p <= '9') {
        // Digits after the ninth significant one are skipped, which keeps the value within 32
        // bits. With no digits at all the result is 0.
        if (value < 100000000)
            value = value * 10 + (*p - '0');
        ++p;
    }
    SkipSeparators(p);
    return (int)(negative ? -value : value);
}

} // namespace

// Starts with a function that reports no growth, so GetButtonRect can call the pointer without a
// null test.
SIZE (*CButtonBar::s_extraSize)() = &NoGrowth;

CButtonBar::CButtonBar() = default;

// The bar owns the button objects: each window is destroyed first, then its object deleted.
CButtonBar::~CButtonBar() {
    for (int i = 0; i < m_buttonCount; ++i) {
        if (m_buttons[i]) {
            m_buttons[i]->DestroyWindow();
            delete m_buttons[i];
            m_buttons[i] = nullptr;
        }
    }
}

// The order of calls sets the numbers the layout uses for bitmaps. The count rises whatever
// LoadBitmap returns, so later numbers do not shift.
void CButtonBar::AddBitmap(UINT id) {
    if (m_bitmapCount >= kMaxBitmaps)
        return;
    m_bitmaps[m_bitmapCount].LoadBitmap(id);
    ++m_bitmapCount;
}

// Call it once, since a second call would overwrite the pointers that the destructor deletes.
// ParseLayout clears m_focus, so focus buttons have to be marked between the two calls.
void CButtonBar::CreateButtons(CWnd* parent, CWnd** focusStore) {
    for (int i = 0; i < m_buttonCount; ++i) {
        CShiftButton* button = m_focus[i] ? new CFocusButton(focusStore) : new CShiftButton;
        m_buttons[i] = button;
        button->Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, GetButtonRect(i), parent, 500 + (UINT)i);
        int bitmap = m_stateBitmaps[i][0], offset = m_stateOffsets[i][0];
        // A bitmap number outside the array, such as the -1 end mark of a button without states,
        // gives a null strip.
        CBitmap* strip = bitmap >= 0 && bitmap < kMaxBitmaps ? &m_bitmaps[bitmap] : nullptr;
        button->SetImageRect(strip, offset, m_size[i].cx, m_size[i].cy);
    }
}

void CButtonBar::MoveButtons() {
    for (int i = 0; i < m_buttonCount; ++i)
        if (m_buttons[i]) {
            RECT r = GetButtonRect(i);
            m_buttons[i]->MoveWindow(&r, TRUE);
        }
}

void CButtonBar::ShowButton(int i, BOOL show) {
    if (i < 0 || i >= m_buttonCount)
        return;
    m_visible[i] = show ? 1 : 0;
    if (m_buttons[i])
        m_buttons[i]->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

void CButtonBar::SetButtonState(int i, int j) {
    int bitmap = 0, offset = 0;
    // GetState also checks i, so it has to come before m_buttons[i] is read.
    if (!GetState(i, j, bitmap, offset) || !m_buttons[i])
        return;
    CBitmap* strip = bitmap >= 0 && bitmap < kMaxBitmaps ? &m_bitmaps[bitmap] : nullptr;
    m_buttons[i]->SetImageRect(strip, offset, m_size[i].cx, m_size[i].cy);
    m_buttons[i]->Invalidate(FALSE);
    // Paints the new state at once instead of waiting for the next paint message.
    m_buttons[i]->UpdateWindow();
}

// Draws nothing itself: it cuts the visible buttons out of the clip region, so what the caller
// paints afterwards leaves them untouched. Hidden buttons are painted over.
void CButtonBar::PaintBackground(CDC* dc) {
    for (int i = 0; i < m_buttonCount; ++i) {
        if (!m_visible[i])
            continue;
        RECT r = GetButtonRect(i);
        dc->ExcludeClipRect(&r);
    }
}

// Reads entries such as (10,20,30,40,((0,0),(0,30))): position, size, then a bitmap and offset for
// each state. Parsing stops at the first malformed entry and keeps the buttons before it.
void CButtonBar::ParseLayout(const char* text) {
    const char* p = text ? text : "";
    while (m_buttonCount < kMaxButtons) {
        SkipSeparators(p);
        if (*p != '(')
            return;
        ++p;
        SkipSeparators(p);
        int x = ReadNumber(p), y = ReadNumber(p), width = ReadNumber(p), height = ReadNumber(p);
        if (*p != '(')
            return;
        ++p;
        const int i = m_buttonCount;
        int states = 0;
        for (;;) {
            SkipSeparators(p);
            if (*p != '(')
                break;
            ++p;
            SkipSeparators(p);
            int bitmap = ReadNumber(p), offset = ReadNumber(p);
            if (*p != ')')
                return;
            ++p;
            // One slot stays free for the end mark.
            if (states < kMaxStates - 1) {
                m_stateBitmaps[i][states] = bitmap;
                m_stateOffsets[i][states] = offset;
                ++states;
            }
        }
        m_stateBitmaps[i][states] = -1;
        m_stateOffsets[i][states] = -1;
        if (*p != ')')
            return;
        ++p;
        SkipSeparators(p);
        if (*p != ')')
            return;
        ++p;
        m_position[i] = POINT{x, y};
        m_size[i] = SIZE{width, height};
        m_visible[i] = 1;
        m_focus[i] = 0;
        // The count rises only after both closing brackets, so a half-read entry never becomes a
        // button.
        ++m_buttonCount;
    }
}

// A negative coordinate moves with the growth: x -300 with 200 extra gives 500, while x 300 stays
// at 300.
RECT CButtonBar::GetButtonRect(int i) const {
    SIZE extra = s_extraSize();
    LONG left = m_position[i].x >= 0 ? m_position[i].x : extra.cx - m_position[i].x;
    LONG top = m_position[i].y >= 0 ? m_position[i].y : extra.cy - m_position[i].y;
    return RECT{left, top, left + m_size[i].cx, top + m_size[i].cy};
}

// Right and bottom edges are exclusive: a button at x 10, 30 wide, covers 10 to 39. Where buttons
// overlap, the lowest index wins.
int CButtonBar::HitTest(POINT point) const {
    for (int i = 0; i < m_buttonCount; ++i) {
        if (!m_visible[i])
            continue;
        RECT r = GetButtonRect(i);
        if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom)
            return i;
    }
    return -1;
}

BOOL CButtonBar::GetState(int i, int j, int& bitmap, int& offset) const {
    if (i < 0 || i >= m_buttonCount || j < 0 || j >= kMaxStates - 1)
        return FALSE;
    // Walks up from state 0 because slots beyond the end mark hold no parsed data. With two states
    // the mark sits at 2, so asking for 3 fails there.
    for (int k = 0; k <= j; ++k)
        if (m_stateBitmaps[i][k] == -1)
            return FALSE;
    bitmap = m_stateBitmaps[i][j];
    offset = m_stateOffsets[i][j];
    return TRUE;
}
