/*
 * Lets code written against PictureCanvas draw on a GDI device context, with one override for each
 * kind of shape and for text.
 */
#pragma once
// The house scenes' canvas over a device context of the layer.
#include "platform/gui/Gdi.h"
#include "screens/HousePicture.h"

class DcHouseCanvas : public PictureCanvas {
public:
    explicit DcHouseCanvas(CDC& dc) : m_dc(dc) {}
    void FillRect(const RECT& r, COLORREF color) override;
    void FrameRect(const RECT& r, COLORREF color, int width) override;
    void Polygon(const POINT* points, int count, COLORREF fill, COLORREF outline) override;
    void Ellipse(const RECT& r, COLORREF fill, COLORREF outline) override;
    void Line(POINT from, POINT to, COLORREF color, int width) override;
    void Text(const RECT& r, const char* text, COLORREF color, int pixelHeight, bool bold) override;

private:
    // Held by reference, so the device context has to outlive the canvas.
    CDC& m_dc;
};
