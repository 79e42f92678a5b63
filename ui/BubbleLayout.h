#pragma once
// Where the tooltip bubble goes and what shape it has: a rounded box with a pointer whose tip
// touches the point the tip is for. It opens to the lower right of the point, and to the left or
// upward where the screen ends.
#include <vector>

#include "platform/base/types.h"

struct BubbleShape {
    RECT window;      // screen coordinates
    POINT textOrigin; // window coordinates
    RECT box;         // the rounded box (corner ellipse 10 x 10), window coordinates
    POINT pointer[3]; // the pointer's triangle, its tip first
    BOOL pointsRight; // the point lies right of the bubble
    BOOL pointsDown;  // the point lies below the bubble
    int lineHeight;
    std::vector<int> lineX; // where each line starts, window coordinates
};

// lineWidths and lineHeights: the measured lines of the text; centred: the text began with "=".
BubbleShape ComputeBubbleShape(const std::vector<int>& lineWidths, const std::vector<int>& lineHeights,
                               BOOL centred, int x, int y, int screenWidth, int screenHeight);
