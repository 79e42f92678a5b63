#pragma once
// The pointer handling of the online edit's self-drawn scroll bar: what a press, a move, the
// repeat timer and the release do, apart from the window that draws it. The edit is the host.
#include "ui/EditRules.h"

class OnlineScrollHost {
public:
    virtual ~OnlineScrollHost() = default;
    virtual ScrollState GetScrollState() = 0;
    // WM_VSCROLL sent at once (thumb track and thumb position) or posted (page up and down).
    virtual void SendScroll(int code, int position) = 0;
    virtual void PostScroll(int code) = 0;
    virtual void StartTimer(UINT id, UINT milliseconds) = 0;
    virtual void StopTimer(UINT id) = 0;
    virtual void CaptureMouse(BOOL capture) = 0;
    // Masks: 1 up arrow, 2 track and thumb, 4 down arrow.
    virtual void Redraw(int mask) = 0;
    virtual void Log(const char* text) = 0;
};

class OnlineScrollTracker {
public:
    enum : UINT { kFirstDelayTimer = 17043, kRepeatTimer = 17044 };
    enum : int {
        kLineUp = 0,
        kLineDown = 1,
        kPageUp = 2,
        kPageDown = 3,
        kThumbPosition = 4,
        kThumbTrack = 5
    };

    explicit OnlineScrollTracker(OnlineScrollHost& host) : m_host(host) {}

    // The window's size and the bar's cell size.
    void SetGeometry(int width, int height, int cell);
    // Thumb top and bottom on the track, as drawn now (following a drag).
    void GetThumb(int& top, int& bottom);

    // A press of the left button in the bar, in window coordinates.
    void ButtonDown(int x, int y);
    void MouseMove(int x, int y);
    // FALSE for a timer that is not the bar's.
    BOOL Timer(UINT id);
    void ButtonUp();

    int GetPressedPart() const { return m_pressed; }
    int GetCapturedPart() const { return m_captured; }
    UINT GetTimerId() const { return m_timerId; }
    void StopRepeat();

private:
    int Track() const { return m_height - 2 * m_cell; }
    int PartAt(int x, int y);
    void Step(int part);
    void SetTimer(UINT id, UINT ms);
    static int MaskOf(int part);

    OnlineScrollHost& m_host;
    int m_width = 0;
    int m_height = 0;
    int m_cell = 0;
    int m_pressed = kPartNone;
    int m_captured = kPartNone;
    int m_dragTop = 0;
    int m_grab = 0;
    int m_dragStart = 0;
    UINT m_timerId = 0;
};
