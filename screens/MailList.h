#pragma once
// The folder screen's list of the working folder's mails: self-drawn rows on the paper, the
// selection by click, Ctrl, Shift and the right button (with automatic scrolling), dragging the
// selection towards the drawers, and the scroll position kept in the folder.
#include "platform/gui/Controls.h"
#include "ui/Bases.h"
#include "ui/DibBitmap.h"
#include "ui/TransBitmap.h"

class CHuxFolder;
class CSelView;
class MailRecord;

class CMailList : public CIDWnd {
public:
    enum : UINT { kAutoScrollTimer = 2339, kScrollBarId = 1003, kHelpList = 1350 };
    // The program's cursors while mails are dragged: over a place that takes them, and not.
    enum : UINT { kCursorDrop = 337, kCursorNoDrop = 106 };
    explicit CMailList(CSelView* owner) : m_owner(owner) {}

    BOOL Create(const RECT& rect, CWnd* parent, UINT id);
    void ResetLayout(BOOL takeSaved);
    void ResetCursor();
    void SaveScrollState();
    // mode 1 select, 2 deselect, 3 toggle, 4 ask: 1 selected now, 2 not, 0 no change or no mail.
    int ToggleSelection(int i, int mode, BOOL repaint);
    void SelectAll();
    int RowFromPoint(int x, int y);
    void Resort(int key, CHuxFolder* folder);
    void ScrollToFirstSelected();
    void ScrollTo(int top);
    int HitTest(int x, int y, int mode) override;

    int OnCreate(LPCREATESTRUCT cs) override;
    void OnDestroy() override;
    void OnPaint() override;
    BOOL OnEraseBkgnd(CDC*) override { return TRUE; }
    void OnSize(UINT type, int cx, int cy) override;
    void OnTimer(UINT_PTR id) override;
    void OnLButtonDown(UINT flags, CPoint pt) override;
    void OnLButtonUp(UINT flags, CPoint pt) override;
    void OnLButtonDblClk(UINT flags, CPoint pt) override;
    void OnRButtonDown(UINT flags, CPoint pt) override;
    void OnRButtonUp(UINT flags, CPoint pt) override;
    void OnMouseMove(UINT flags, CPoint pt) override;
    BOOL OnMouseWheel(UINT flags, short delta, CPoint pt) override;
    void OnVScroll(UINT code, UINT pos, CScrollBar* bar) override;
    void OnKeyDown(UINT ch, UINT repeat, UINT flags) override;

    CHuxFolder* Folder() const;
    int RowHeight() const { return m_rowHeight; }
    int RowsPerPage() const { return m_rowsPerPage; }
    int TopRow() const { return m_top; }
    BOOL IsBusy() const { return m_rightMode != 0 || m_dragging; }
    int Anchor() const { return m_anchor; }
    void SetAnchor(int i) { m_anchor = i; }

    CSelView* m_owner;
    CScrollBar m_bar;
    int m_top = 0;
    int m_anchor = 0;
    int m_rowHeight = 17;
    int m_rowsPerPage = 1;
    int m_autoTicks = 0;
    int m_rightMode = 0; // 1 selecting, 2 deselecting
    BOOL m_rangeClick = FALSE;
    BOOL m_dragging = FALSE;
    BOOL m_leftDown = FALSE;
    int m_release = 0; // 1 deselect the pressed mail, 2 make it the only selection
    int m_pressedRow = -1;
    CPoint m_pressPoint;
    int m_lastCount = -1;
    int m_lastDrop = 0;
    CDibBitmap m_icons;         // bitmap 162: the kinds of mail
    CDibBitmap m_paper;         // bitmap 194: the paper, tiled
    CTransBitmap m_filterIcons; // bitmap 333: the filter rules' marks, a row for selected rows

private:
    void RefreshMetrics();
    void UpdateBar();
    void RepaintRow(int i);
    void SelectOnly(int i);
    void PaintRange(int from, int to);
    int ListWidth() const;
};
