/*
 * Loads numbered bitmap resources and copies them to a context with a fitting palette selected.
 * GetPalette prefers the palette given to the object, then the shared default, then the object's
 * own, which LoadFromResource fills only while neither of the others is set.
 */
#include "ui/DibBitmap.h"

#include <string>

#include "platform/base/Resource.h"

// Shared by all bitmaps and held as a plain pointer: nothing here deletes it, so it must outlive
// the drawing.
static CPalette* g_defaultPalette = nullptr;

void CDibBitmap::SetDefaultPalette(CPalette* palette) {
    g_defaultPalette = palette;
}

CPalette* CDibBitmap::GetDefaultPalette() {
    return g_defaultPalette;
}

CPalette* CDibBitmap::GetPalette() const {
    if (m_pPalette)
        return m_pPalette;
    if (g_defaultPalette)
        return g_defaultPalette;
    return const_cast<CPalette*>(&m_ownPalette);
}

BOOL CDibBitmap::LoadFromResource(UINT id) {
    std::string dib;
    if (!FindNumberedResource("Bitmap", id, dib))
        return FALSE;
    if (!CreateFromDib(dib.data(), dib.size()))
        return FALSE;
    if (!m_pPalette && !g_defaultPalette) {
        // Before the program palette exists, the bitmap's own colours make its palette.
        std::vector<COLORREF> table;
        if (GetColorTable(table) > 0) {
            // LOGPALETTE already contains one entry, so the buffer is one entry larger than the
            // table needs.
            std::vector<BYTE> buf(sizeof(LOGPALETTE) + table.size() * sizeof(PALETTEENTRY));
            auto* lp = reinterpret_cast<LOGPALETTE*>(buf.data());
            lp->palVersion = 0x300;
            lp->palNumEntries = (WORD)table.size();
            for (size_t i = 0; i < table.size(); ++i)
                lp->palPalEntry[i] =
                    PALETTEENTRY{GetRValue(table[i]), GetGValue(table[i]), GetBValue(table[i]), 0};
            m_ownPalette.CreatePalette(lp);
        }
    }
    return TRUE;
}

void CDibBitmap::Draw(CDC* dc, int x, int y) const {
    Draw(dc, x, y, GetWidth(), GetHeight(), 0, 0);
}

void CDibBitmap::Draw(CDC* dc, int x, int y, int w, int h, int sx, int sy, DWORD rop) const {
    if (IsEmpty() || !dc)
        return;
    CDC mem;
    mem.CreateCompatibleDC(dc);
    // GDI lets a bitmap be selected into only one memory context at a time, so the old one is put
    // back before mem goes.
    CBitmap* old = mem.SelectObject(const_cast<CDibBitmap*>(this));
    CPalette* oldPal = dc->SelectPalette(GetPalette(), FALSE);
    dc->RealizePalette();
    dc->BitBlt(x, y, w, h, &mem, sx, sy, rop);
    dc->SelectPalette(oldPal, FALSE);
    mem.SelectObject(old);
}
