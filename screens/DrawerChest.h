#pragma once
// The chest of drawers at the foot of the folder screen: the four fixed drawers, the four
// sorting drawers of the active row with their labels, and the column of row buttons, all
// copied from the skin's pictures where its layout values say.
#include <vector>

#include "ui/Bases.h"
#include "ui/DibBitmap.h"

class CSelView;

class CDrawerChest : public CIDWnd {
public:
    enum : int { kFirstSpot = 1340, kFirstRowButton = 1470 };
    explicit CDrawerChest(CSelView* owner);
    // 1340 + position over a drawer, 1470 + n over row button n, -1 elsewhere.
    int HitTest(int x, int y, int mode) override;
    void OnPaint() override;
    BOOL OnEraseBkgnd(CDC*) override { return TRUE; }
    void OnLButtonDown(UINT flags, CPoint pt) override;
    void OnLButtonDblClk(UINT flags, CPoint pt) override { OnLButtonDown(flags, pt); }
    void OnRButtonDown(UINT flags, CPoint pt) override;
    // The drawer rectangles 0..7 and the row-button column 8, in the chest's coordinates.
    RECT Spot(int i) const;
    RECT RowButton(int n) const;
    BOOL RowButtonEnabled(int n) const;
    // The position 0..7 the working folder has in the chest, or -1.
    int CurrentPosition() const;
    // A sorting drawer's look: 0 holding mail, 1 empty; current: 3 empty, 5 holding mail (2 and
    // 4 for the last drawer, whose side does not show).
    int SortingState(int position, int current) const;
    // Where the fixed drawers' pictures end, and where the row buttons are drawn.
    int FixedEnd() const;
    int RowButtonsX() const;

    CDibBitmap m_rows;   // bitmap 286: the sorting drawers' looks and the row buttons
    CDibBitmap m_empty;  // bitmap 174: the fixed drawers, empty
    CDibBitmap m_filled; // bitmap 191: the fixed drawers holding mail
    CSelView* m_owner;   // not owned
    int m_highlightOffset = 74;
    int m_extraWidth = 0;
    RECT m_rects[9];
    int m_buttonSource = 654, m_disabledSource = 670, m_buttonWidth = 16;
    int m_buttonHeights[4] = {17, 17, 17, 17};
    std::vector<int> m_stateX, m_stateY, m_stateWidth;
    int m_overlapEmpty = 0, m_overlapFilled = 0;
    POINT m_labelOffset{}, m_currentLabelOffset{}, m_labelSize{};

private:
    void PaintPlain(CDC& dc);
    void PaintLabel(CDC& dc, int position, int current);
};
