#pragma once
// What the program's own pictures draw on: a device context of a window, or an image.
#include "platform/base/types.h"

class PictureCanvas {
public:
    virtual ~PictureCanvas() = default;
    virtual void FillRect(const RECT& r, COLORREF color) = 0;
    virtual void FrameRect(const RECT& r, COLORREF color, int width) = 0;
    virtual void Polygon(const POINT* points, int count, COLORREF fill, COLORREF outline) = 0;
    virtual void Ellipse(const RECT& r, COLORREF fill, COLORREF outline) = 0;
    virtual void Line(POINT from, POINT to, COLORREF color, int width) = 0;
    // One line of text (Windows-1250) centred in the rectangle, cut with "..." when too long.
    virtual void Text(const RECT& r, const char* text, COLORREF color, int pixelHeight, bool bold) = 0;
};
