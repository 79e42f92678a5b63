#pragma once
// Bitmaps from the resource modules (skin first), with the palette they are drawn with: the
// program palette once it exists, else one made from the bitmap's own colour table.
#include "platform/gui/Gdi.h"

class CDibBitmap : public CBitmap {
public:
    explicit CDibBitmap(CPalette* palette = nullptr) : m_pPalette(palette) {}
    BOOL LoadFromResource(UINT id);
    CPalette* GetPalette() const;
    int GetWidth() const { return GetBitmapDimension().cx; }
    int GetHeight() const { return GetBitmapDimension().cy; }
    // Copies the whole bitmap, or a part of it, into a context.
    void Draw(CDC* dc, int x, int y) const;
    void Draw(CDC* dc, int x, int y, int w, int h, int sx, int sy, DWORD rop = SRCCOPY) const;

    // The program palette, published at start-up.
    static void SetDefaultPalette(CPalette* palette);
    static CPalette* GetDefaultPalette();

    CPalette* m_pPalette;
    CPalette m_ownPalette;
};
