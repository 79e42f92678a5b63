#pragma once
// The chest of drawers at the foot of the folder screen: the four fixed drawers, the four
// sorting drawers of the active row with their labels, and the column of row buttons.
#include "ui/Bases.h"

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

    CSelView* m_owner;
    RECT m_rects[9];
    int m_buttonHeights[4] = {17, 17, 17, 17};
};
