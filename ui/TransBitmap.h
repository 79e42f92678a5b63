#pragma once
// A bitmap drawn with its top-left colour transparent: every pixel of that colour leaves the
// background as it was. The mask is made on the first draw.
#include <memory>

#include "platform/gui/Gdi.h"

class CTransBitmap : public CBitmap {
public:
    CTransBitmap() = default;
    ~CTransBitmap() override;

    int GetWidth();
    int GetHeight();
    // Draws the part from (srcX, srcY) at (x, y); width or height -1: the bitmap's own.
    void Draw(CDC* dc, int x, int y, int srcX = 0, int srcY = 0, int width = -1, int height = -1);

private:
    void ReadSize();
    BOOL MakeMask(CDC* dc);

    int m_width = 0;
    int m_height = 0;
    std::unique_ptr<CBitmap> m_mask;
};
