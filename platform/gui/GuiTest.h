#pragma once
// Driving windows the way a user does, for tests: real toolkit input events go to the widget
// under the point (or the focus), so they take the whole path through pre-translation and the
// window procedures.
#include <functional>

#include "platform/gui/CWnd.h"

enum class TestButton { Left, Right };
void TestMouseDown(CWnd* wnd, POINT client, TestButton button = TestButton::Left);
void TestMouseUp(CWnd* wnd, POINT client, TestButton button = TestButton::Left);
void TestMouseMove(CWnd* wnd, POINT client, bool leftDown = false);
void TestClick(CWnd* wnd, POINT client, TestButton button = TestButton::Left);
// Press, release, double-click press and release, as a fast second click arrives.
void TestDoubleClick(CWnd* wnd, POINT client);
// A click in the middle of a window.
void TestClick(CWnd* wnd);
// A key to the focus window (or to the given window's focus child); text is what it types.
void TestKey(UINT vk, bool shift = false, bool ctrl = false, CWnd* wnd = nullptr);
void TestType(const CString& text, CWnd* wnd = nullptr);
// Lets pending events run.
void TestPump(int rounds = 3);
// Runs the step as soon as a modal dialog is up (inside its loop); false on timeout.
void TestWhenModal(std::function<void()> step);
// Saves what the window shows, frame excluded, as a PNG file.
bool TestGrab(CWnd* wnd, const char* pngPath);
// The colour the window shows at a client point (after painting).
COLORREF TestPixel(CWnd* wnd, POINT client);

// Whether the window has timer id set, and its interval.
bool TestTimerSet(CWnd* wnd, UINT_PTR id, UINT* ms = nullptr);
// Delivers the timer's tick now, through pre-translation, as the loop does.
void TestFireTimer(CWnd* wnd, UINT_PTR id);
