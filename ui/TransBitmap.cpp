/*
 * Draws a bitmap over a background with one colour left out, combining both in an off-screen copy.
 * Size and mask are each worked out on first need and then kept, so the object must hold the same
 * bitmap from then on.
 */
#include "ui/TransBitmap.h"

CTransBitmap::~CTransBitmap() {
    m_mask.reset();
    DeleteObject();
}

void CTransBitmap::ReadSize() {
    // Zero means not read yet; if GetBitmap fails, both stay 0 and the next call tries again.
    if (m_width && m_height)
        return;
    BITMAP info{};
    if (GetBitmap(&info)) {
        m_width = info.bmWidth;
        m_height = info.bmHeight;
    }
}

int CTransBitmap::GetWidth() {
    ReadSize();
    return m_width;
}

int CTransBitmap::GetHeight() {
    ReadSize();
    return m_height;
}

BOOL CTransBitmap::MakeMask(CDC* dc) {
    // The display is true colour: the mask is a monochrome copy, white where the bitmap has its
    // top-left colour.
    ReadSize();
    auto mask = std::make_unique<CBitmap>();
    if (!mask->CreateBitmap(m_width, m_height, 1, 1, nullptr))
        return FALSE;
    CDC source, target;
    source.CreateCompatibleDC(dc);
    target.CreateCompatibleDC(dc);
    CBitmap* oldSource = source.SelectObject(this);
    CBitmap* oldTarget = target.SelectObject(mask.get());
    // Blitting colour to monochrome turns pixels equal to the source's background colour white and
    // the others black.
    source.SetBkColor(source.GetPixel(0, 0));
    target.BitBlt(0, 0, m_width, m_height, &source, 0, 0, SRCCOPY);
    // A bitmap can be selected into only one DC at a time, and Draw selects this one next.
    source.SelectObject(oldSource);
    target.SelectObject(oldTarget);
    m_mask = std::move(mask);
    return TRUE;
}

void CTransBitmap::Draw(CDC* dc, int x, int y, int srcX, int srcY, int width, int height) {
    if (!dc || IsEmpty())
        return;
    if (!m_mask && !MakeMask(dc))
        return;
    if (width == -1)
        width = GetWidth();
    if (height == -1)
        height = GetHeight();

    CDC work, picture, mask;
    work.CreateCompatibleDC(dc);
    picture.CreateCompatibleDC(dc);
    mask.CreateCompatibleDC(dc);
    CBitmap offscreen;
    offscreen.CreateCompatibleBitmap(dc, width, height);
    CBitmap* oldWork = work.SelectObject(&offscreen);
    CBitmap* oldPicture = picture.SelectObject(this);
    CBitmap* oldMask = mask.SelectObject(m_mask.get());

    work.BitBlt(0, 0, width, height, dc, x, y, SRCCOPY);
    // Background XOR picture, AND mask, XOR picture: the background stays where the mask is
    // white, the picture stands elsewhere.
    work.SetBkColor(RGB(255, 255, 255));
    // These colours expand the mask's 1 bits to white and 0 bits to black. For background 0x0F and
    // picture 0x35, XOR gives 0x3A; white keeps it and the second XOR restores 0x0F, while black
    // gives 0, then 0x35.
    work.SetTextColor(RGB(0, 0, 0));
    work.BitBlt(0, 0, width, height, &picture, srcX, srcY, SRCINVERT);
    work.BitBlt(0, 0, width, height, &mask, srcX, srcY, SRCAND);
    work.BitBlt(0, 0, width, height, &picture, srcX, srcY, SRCINVERT);
    // Only the finished result reaches dc, so the XOR stages never show.
    dc->BitBlt(x, y, width, height, &work, 0, 0, SRCCOPY);

    work.SelectObject(oldWork);
    picture.SelectObject(oldPicture);
    mask.SelectObject(oldMask);
}
