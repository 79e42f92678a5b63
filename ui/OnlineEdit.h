#pragma once
// A multi-line edit whose vertical scroll bar the program draws itself from a skin bitmap, in a
// strip on the right outside the edit's client area.
#include "ui/DibBitmap.h"
#include "ui/IDDialog.h"
#include "ui/OnlineScrollBar.h"

class COnlineEdit : public CIDEdit, private OnlineScrollHost {
public:
    explicit COnlineEdit(BOOL scrollBarOn = TRUE);
    // Before Create, or the window takes the new cell size at its next size change.
    BOOL SetScrollBitmap(UINT bitmapId);
    void SetText(LPCTSTR text);
    BOOL DestroyWindow() override;
    void OnMouseMove(UINT flags, CPoint pt) override;
    void OnLButtonUp(UINT flags, CPoint pt) override;
    void OnTimer(UINT_PTR id) override;
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    // Masks: 1 up arrow, 2 track and thumb, 4 down arrow, 255 everything.
    void DrawScrollBar(int mask);
    int GetPressedPart() const { return m_tracker.GetPressedPart(); }
    int GetCapturedPart() const { return m_tracker.GetCapturedPart(); }
    UINT GetTimerId() const { return m_tracker.GetTimerId(); }
    int GetCellSize() const { return m_cellSize; }

    COLORREF m_trackColor = RGB(192, 192, 192);
    COLORREF m_pressedTrackColor = RGB(128, 128, 128);
    BOOL m_scrollBarOn;

private:
    LRESULT OnNcCalcSize(WPARAM wParam, LPARAM lParam);
    LRESULT OnNcPaint(WPARAM wParam, LPARAM lParam);
    LRESULT OnNcHitTest(WPARAM wParam, LPARAM lParam);
    LRESULT OnNcLButtonDown(WPARAM wParam, LPARAM lParam);
    LRESULT OnNcLButtonUp(WPARAM wParam, LPARAM lParam);
    LRESULT OnVScrollMessage(WPARAM wParam, LPARAM lParam);
    CPoint WindowPoint(LPARAM screen) const;

    ScrollState GetScrollState() override;
    void SendScroll(int code, int position) override;
    void PostScroll(int code) override;
    void StartTimer(UINT id, UINT milliseconds) override;
    void StopTimer(UINT id) override;
    void CaptureMouse(BOOL capture) override;
    void Redraw(int mask) override { DrawScrollBar(mask); }
    void Log(const char* text) override;

    CDibBitmap m_scrollBitmap;
    CRect m_windowRect;
    int m_cellSize = 0;
    OnlineScrollTracker m_tracker{*this};
};
