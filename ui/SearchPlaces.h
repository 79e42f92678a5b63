#pragma once
// Moving a window on the screen so that at least 50 pixels of it stay visible.
class CWnd;

void MoveWindowOnScreen(CWnd* window, int x, int y);
