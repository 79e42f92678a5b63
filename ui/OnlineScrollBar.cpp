/*
 * Turns presses, moves, timer ticks and the release into scroll commands for the host. ButtonDown
 * records the part hit as both captured and pressed; captured lasts until ButtonUp, while pressed
 * drops to none when the pointer leaves an arrow or page area. Those parts repeat by timer, and
 * the thumb follows the pointer instead. SetGeometry has to come first, as hits are measured
 * against its sizes.
 */
#include "ui/OnlineScrollBar.h"

#include <algorithm>

void OnlineScrollTracker::SetGeometry(int width, int height, int cell) {
    m_width = width;
    m_height = height;
    m_cell = cell;
}

void OnlineScrollTracker::GetThumb(int& top, int& bottom) {
    ThumbSpan(m_host.GetScrollState(), Track(), top, bottom);
    // During a drag the length still comes from the scroll state but the place from the pointer,
    // so the thumb moves smoothly even while the scroll position stays the same.
    if (m_pressed == kPartThumb) {
        int length = bottom - top;
        top = m_dragTop;
        bottom = m_dragTop + length;
    }
}

int OnlineScrollTracker::PartAt(int x, int y) {
    if (x < m_width - m_cell || x >= m_width || y < 0 || y >= m_height)
        return kPartNone;
    int top, bottom;
    GetThumb(top, bottom);
    return ScrollPartAt(y, m_height, m_cell, top, bottom);
}

int OnlineScrollTracker::MaskOf(int part) {
    switch (part) {
    case kPartUp:
        return 1;
    case kPartDown:
        return 4;
    case kPartNone:
        return 0;
    default:
        return 2;
    }
}

void OnlineScrollTracker::SetTimer(UINT id, UINT ms) {
    // Stopping first keeps at most one timer running, the one m_timerId names.
    StopRepeat();
    m_host.StartTimer(id, ms);
    m_timerId = id;
    m_host.Log("Timer id set");
}

void OnlineScrollTracker::StopRepeat() {
    if (m_timerId)
        m_host.StopTimer(m_timerId);
    m_timerId = 0;
}

void OnlineScrollTracker::Step(int part) {
    ScrollState s = m_host.GetScrollState();
    switch (part) {
    case kPartUp:
        m_host.SendScroll(kThumbTrack, std::max(s.min, s.pos - 1));
        m_host.Redraw(1 | 2);
        break;
    case kPartDown:
        m_host.SendScroll(kThumbTrack, std::min(s.max, s.pos + 1));
        m_host.Redraw(2 | 4);
        break;
    case kPartPageUp:
        m_host.PostScroll(kPageUp);
        break;
    case kPartPageDown:
        m_host.PostScroll(kPageDown);
        break;
    default:
        break;
    }
}

void OnlineScrollTracker::ButtonDown(int x, int y) {
    if (x <= m_width - m_cell)
        return;
    if (m_captured) {
        m_host.Log("capturestate already set");
        return;
    }
    int part = PartAt(x, y);
    if (part == kPartNone)
        return;
    // Set before Step, so that its redraw already shows the part as pressed.
    m_captured = m_pressed = part;
    if (part == kPartThumb) {
        ScrollState s = m_host.GetScrollState();
        int top, bottom;
        ThumbSpan(s, Track(), top, bottom);
        // With a cell of 16 and the thumb at 30, a press at y 50 gives a grab of 4; a move to y 70
        // then puts the thumb at 70 - 4 - 16 = 50.
        m_grab = y - (m_cell + top);
        m_dragTop = top;
        m_dragStart = s.pos;
    } else {
        Step(part);
    }
    SetTimer(kFirstDelayTimer, 500);
    m_host.CaptureMouse(TRUE);
}

void OnlineScrollTracker::MouseMove(int x, int y) {
    if (!m_captured)
        return;
    if (m_captured != kPartThumb) {
        int under = PartAt(x, y);
        // Leaving the part stops the repeat; coming back steps at once and goes on every 50 ms,
        // without the first delay.
        int pressed = under == m_captured ? m_captured : kPartNone;
        if (pressed == m_pressed)
            return;
        m_pressed = pressed;
        m_host.Redraw(MaskOf(m_captured));
        if (pressed == kPartNone) {
            StopRepeat();
        } else {
            SetTimer(kRepeatTimer, 50);
            Step(m_captured);
        }
        return;
    }
    const int c = m_cell;
    ScrollState s = m_host.GetScrollState();
    int top, bottom;
    ThumbSpan(s, Track(), top, bottom);
    const int length = bottom - top;
    if (x > m_width - 4 * c && x < m_width + 3 * c && y >= -3 * c && y < m_height + 3 * c) {
        // The inner max keeps the upper bound from falling below 0, as std::clamp requires, when
        // the thumb is longer than the track.
        m_dragTop = std::clamp(y - m_grab - c, 0, std::max(0, Track() - length));
        m_host.SendScroll(kThumbPosition, PositionForThumbTop(s, Track(), m_dragTop));
    } else {
        // Outside the zone the text snaps back to where the drag began.
        m_host.SendScroll(kThumbPosition, m_dragStart);
        ScrollState back = s;
        back.pos = m_dragStart;
        int backBottom;
        ThumbSpan(back, Track(), m_dragTop, backBottom);
    }
    m_host.Redraw(2);
}

BOOL OnlineScrollTracker::Timer(UINT id) {
    if (id != kFirstDelayTimer && id != kRepeatTimer)
        return FALSE;
    if (id == kFirstDelayTimer)
        SetTimer(kRepeatTimer, 50);
    // A held thumb has no step of its own, so its ticks do nothing.
    if (m_captured != kPartThumb)
        Step(m_captured);
    return TRUE;
}

void OnlineScrollTracker::ButtonUp() {
    // Remembered because the redraw must follow the clearing of m_pressed to show the normal look.
    int was = m_pressed;
    m_pressed = kPartNone;
    if (m_captured)
        m_host.CaptureMouse(FALSE);
    m_captured = kPartNone;
    if (MaskOf(was))
        m_host.Redraw(MaskOf(was));
    StopRepeat();
}
