/*
 * Computes the bubble's geometry from measured text alone, without touching a window. The size
 * comes first, then each axis is flipped on its own if the screen ends, and the box, pointer and
 * line positions follow from those two flips.
 */
#include "ui/BubbleLayout.h"

#include <algorithm>

BubbleShape ComputeBubbleShape(const std::vector<int>& lineWidths, const std::vector<int>& lineHeights,
                               BOOL centred, int x, int y, int screenWidth, int screenHeight) {
    BubbleShape s{};
    int widest = 0, height = 0;
    for (int w : lineWidths)
        widest = std::max(widest, w);
    for (int h : lineHeights)
        height = std::max(height, h);
    const int lines = std::max<int>(1, (int)lineWidths.size());
    // The pointer margin takes 10 of the 21 and 20 of the 25. Two lines, the widest 100 and 16
    // high, give 121 by 57.
    const int W = widest + 21, H = height * lines + 25;
    s.lineHeight = height;
    s.textOrigin = POINT{10, 20};
    int left = x, top = y;
    // At x 1000 on a 1024 screen, width 121 puts left at 879; the tip at window x 121 is again
    // screen x 1000.
    if (x + W > screenWidth) {
        left = x - W;
        s.textOrigin.x = 0;
        s.pointsRight = TRUE;
    }
    if (y + H > screenHeight - 20) {
        top = y - H;
        s.textOrigin.y = 0;
        s.pointsDown = TRUE;
    }
    s.window = RECT{left, top, left + W, top + H};
    s.box = RECT{s.pointsRight ? 0 : 10, s.pointsDown ? 0 : 20, s.pointsRight ? W - 10 : W,
                 s.pointsDown ? H - 20 : H};
    // The tip at the corner next to the point, the other two corners 10 and 15 pixels in
    // horizontally and 25 and 20 pixels in vertically.
    const int cornerX = s.pointsRight ? W : 0, cornerY = s.pointsDown ? H : 0;
    const int dx = s.pointsRight ? -1 : 1, dy = s.pointsDown ? -1 : 1;
    s.pointer[0] = POINT{cornerX, cornerY};
    s.pointer[1] = POINT{cornerX + dx * 10, cornerY + dy * 25};
    s.pointer[2] = POINT{cornerX + dx * 15, cornerY + dy * 20};
    for (size_t i = 0; i < lineWidths.size(); ++i)
        s.lineX.push_back(s.textOrigin.x + 4 + (centred ? (widest - lineWidths[i]) / 2 : 0));
    return s;
}
