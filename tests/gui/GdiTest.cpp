/*
 * Checks the drawing layer by drawing into memory contexts and reading single pixels back: raster
 * operations, mask transparency, stretching, 8-bit bitmap files, fonts, text and regions. Most of
 * the tests start from a Surface, whose constructor leaves a filled bitmap selected, so that they
 * can blit, draw or measure at once. Le and Bmp8 build bitmap files in memory for the loading
 * test, which needs exact control over the headers. The last test uses a real window and compares
 * what its paint handler and a client context leave visible.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/gui/App.h"
#include "platform/gui/CWnd.h"
#include "platform/gui/GuiTest.h"
#include "tests/gui/TestModule.h"

namespace {

// A memory context over a new colour bitmap filled with one colour.
struct Surface {
    CDC dc;
    CBitmap bmp;
    // The bitmap is selected before the fill, so that the colour lands in bmp and not in whatever
    // the new context started with.
    Surface(int w, int h, COLORREF fill) {
        EnsureSurface();
        dc.CreateCompatibleDC(nullptr);
        bmp.CreateCompatibleBitmap(nullptr, w, h);
        dc.SelectObject(&bmp);
        dc.FillSolidRect(0, 0, w, h, fill);
    }
    static void EnsureSurface() { AfxPumpMessages(); }
};

TEST(Gdi, RasterOperationsCombineSourceAndDestination) {
    struct Case {
        DWORD rop;
        // The expected values follow channel by channel. SRCINVERT is XOR: F0^FF=0F, 0F^FF=F0,
        // FF^0F=F0. SRCAND gives F0&3C=30, 0F&FF=0F, FF&0F=0F. SRCPAINT is OR: F0|0F=FF, 00|10=10,
        // 01|02=03.
        COLORREF dst, src, expected;
    } cases[] = {
        {SRCCOPY, RGB(10, 20, 30), RGB(200, 100, 50), RGB(200, 100, 50)},
        {SRCINVERT, RGB(0xF0, 0x0F, 0xFF), RGB(0xFF, 0xFF, 0x0F), RGB(0x0F, 0xF0, 0xF0)},
        {SRCAND, RGB(0xF0, 0x0F, 0xFF), RGB(0x3C, 0xFF, 0x0F), RGB(0x30, 0x0F, 0x0F)},
        {SRCPAINT, RGB(0xF0, 0x00, 0x01), RGB(0x0F, 0x10, 0x02), RGB(0xFF, 0x10, 0x03)},
    };
    for (const Case& c : cases) {
        Surface dst(4, 4, c.dst), src(4, 4, c.src);
        // The 2x2 blit at (1,1) covers columns and rows 1 and 2 of the 4x4 surface, so (0,0) and
        // (3,3) are the corners just outside it.
        ASSERT_TRUE(dst.dc.BitBlt(1, 1, 2, 2, &src.dc, 0, 0, c.rop));
        EXPECT_EQ(dst.dc.GetPixel(1, 1), c.expected) << std::hex << c.rop;
        EXPECT_EQ(dst.dc.GetPixel(0, 0), c.dst) << "outside the blit nothing changes";
        EXPECT_EQ(dst.dc.GetPixel(3, 3), c.dst);
    }
}

// The transparent drawing of the program's bitmaps: a mask from the key colour, then XOR, AND,
// XOR leaves the destination wherever the source had the key colour.
TEST(Gdi, MonochromeMaskMakesTheKeyColourTransparent) {
    const COLORREF key = RGB(255, 0, 255), ink = RGB(0, 128, 0), back = RGB(200, 200, 200);
    Surface image(3, 1, key);
    image.dc.SetPixel(1, 0, ink);
    CDC maskDc;
    maskDc.CreateCompatibleDC(nullptr);
    CBitmap mask;
    // One plane with one bit per pixel makes this a monochrome bitmap, which is what turns the
    // later blit into a colour test.
    mask.CreateBitmap(3, 1, 1, 1, nullptr);
    maskDc.SelectObject(&mask);
    // A colour to monochrome blit makes source pixels of the source's background colour white and
    // the others black, so the key must be set on image.dc before the blit.
    image.dc.SetBkColor(key);
    maskDc.BitBlt(0, 0, 3, 1, &image.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(maskDc.GetPixel(0, 0), RGB(255, 255, 255)) << "the key colour becomes white in the mask";
    EXPECT_EQ(maskDc.GetPixel(1, 0), RGB(0, 0, 0));
    Surface dst(3, 1, back);
    // For a one-bit source the destination's own colours decide the result: set bits take its
    // background colour, clear bits its text colour. White and black make the AND below keep or
    // erase a pixel exactly.
    dst.dc.SetBkColor(RGB(255, 255, 255));
    dst.dc.SetTextColor(RGB(0, 0, 0));
    // A key pixel goes (200,200,200) ^ (255,0,255) = (55,200,55), the white mask keeps it, and the
    // second XOR restores 200,200,200. An ink pixel becomes (200,72,200), the black mask clears it
    // to 0, and the second XOR leaves the pure ink. The three steps only work in this order.
    dst.dc.BitBlt(0, 0, 3, 1, &image.dc, 0, 0, SRCINVERT);
    dst.dc.BitBlt(0, 0, 3, 1, &maskDc, 0, 0, SRCAND);
    dst.dc.BitBlt(0, 0, 3, 1, &image.dc, 0, 0, SRCINVERT);
    EXPECT_EQ(dst.dc.GetPixel(0, 0), back);
    EXPECT_EQ(dst.dc.GetPixel(1, 0), ink);
    EXPECT_EQ(dst.dc.GetPixel(2, 0), back);
}

TEST(Gdi, StretchingCopiesWholeColumnsWithoutBlending) {
    Surface src(2, 1, RGB(255, 0, 0));
    src.dc.SetPixel(1, 0, RGB(0, 0, 255));
    Surface dst(6, 1, RGB(0, 0, 0));
    dst.dc.SetStretchBltMode(COLORONCOLOR);
    // Two columns become six, so each source column fills three: 0 to 2 are red and 3 to 5 blue. A
    // blending mode would give mixed colours around the border between 2 and 3.
    ASSERT_TRUE(dst.dc.StretchBlt(0, 0, 6, 1, &src.dc, 0, 0, 2, 1, SRCCOPY));
    for (int x = 0; x < 3; ++x)
        EXPECT_EQ(dst.dc.GetPixel(x, 0), RGB(255, 0, 0)) << x;
    for (int x = 3; x < 6; ++x)
        EXPECT_EQ(dst.dc.GetPixel(x, 0), RGB(0, 0, 255)) << x;
    // A single column stretched wide, as a widened skin bitmap does.
    Surface wide(10, 1, RGB(0, 0, 0));
    // The source rectangle is only column 1, so no red may appear. The target covers x = 2 to 7,
    // and the checks at 1 and 8 catch a stretch that is one pixel too wide.
    wide.dc.StretchBlt(2, 0, 6, 1, &src.dc, 1, 0, 1, 1, SRCCOPY);
    EXPECT_EQ(wide.dc.GetPixel(1, 0), RGB(0, 0, 0));
    EXPECT_EQ(wide.dc.GetPixel(2, 0), RGB(0, 0, 255));
    EXPECT_EQ(wide.dc.GetPixel(7, 0), RGB(0, 0, 255));
    EXPECT_EQ(wide.dc.GetPixel(8, 0), RGB(0, 0, 0));
}

// Gives the n low bytes of v, lowest first, as bitmap headers store numbers: Le(40, 4) is 28 00 00
// 00. Higher bytes are dropped.
std::string Le(uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += (char)((v >> (8 * i)) & 0xFF);
    return s;
}

// An 8-bit bitmap file of w x h pixels from a colour table and rows given top row first.
std::string Bmp8(int w, int h, const std::vector<COLORREF>& table, const std::vector<std::vector<BYTE>>& rows,
                 uint32_t clrUsed) {
    // Rows in a bitmap file are padded to a multiple of four bytes: a width of 3 gives 4, a width
    // of 5 gives 8.
    int stride = (w + 3) / 4 * 4;
    std::string pixels;
    // A positive height in the header means bottom row first, so the rows are written from the
    // last to the first.
    for (int y = h - 1; y >= 0; --y) {
        std::string row(rows[(size_t)y].begin(), rows[(size_t)y].end());
        row.resize((size_t)stride, '\0');
        pixels += row;
    }
    std::string colors;
    // Colour table entries are stored as blue, green, red and a zero byte, the reverse of the
    // COLORREF order.
    for (COLORREF c : table)
        colors += std::string{(char)GetBValue(c), (char)GetGValue(c), (char)GetRValue(c), 0};
    // The colour count comes from clrUsed and not from the table's size, so that a test can build
    // a header that disagrees with its table.
    std::string info = Le(40, 4) + Le((uint32_t)w, 4) + Le((uint32_t)h, 4) + Le(1, 2) + Le(8, 2) + Le(0, 4) +
                       Le((uint32_t)pixels.size(), 4) + Le(0, 4) + Le(0, 4) + Le(clrUsed, 4) + Le(0, 4);
    // The pixels follow the 14-byte file header, the 40-byte info header and the table: three
    // colours give 14 + 40 + 12 = 66.
    uint32_t off = 14 + 40 + (uint32_t)colors.size();
    return "BM" + Le(off + (uint32_t)pixels.size(), 4) + Le(0, 4) + Le(off, 4) + info + colors + pixels;
}

TEST(Gdi, EightBitBitmapsKeepTheirIndexesAndColours) {
    std::string file =
        Bmp8(3, 2, {RGB(255, 255, 255), RGB(255, 0, 0), RGB(0, 0, 255)}, {{1, 2, 0}, {0, 0, 2}}, 3);
    CBitmap bmp;
    ASSERT_TRUE(bmp.CreateFromDib(file.data(), file.size()));
    BITMAP info;
    bmp.GetBitmap(&info);
    EXPECT_EQ(info.bmWidth, 3);
    EXPECT_EQ(info.bmHeight, 2);
    EXPECT_EQ(info.bmBitsPixel, 8);
    EXPECT_EQ(bmp.GetPixelIndex(0, 0), 1) << "the top row is the last one in the file";
    EXPECT_EQ(bmp.GetPixel(1, 0), RGB(0, 0, 255));
    EXPECT_EQ(bmp.GetPixel(2, 1), RGB(0, 0, 255));
    std::vector<COLORREF> table;
    EXPECT_EQ(bmp.GetColorTable(table), 3);
    Surface dst(3, 2, RGB(0, 0, 0));
    CDC src;
    src.CreateCompatibleDC(nullptr);
    // The blit from an indexed bitmap goes through its colour table, so index 1 at the top left
    // must arrive as red.
    src.SelectObject(&bmp);
    dst.dc.BitBlt(0, 0, 3, 2, &src, 0, 0, SRCCOPY);
    EXPECT_EQ(dst.dc.GetPixel(0, 0), RGB(255, 0, 0));

    // The header claims 200 colours over a table of one. With six bytes cut off, the pixels start
    // at 58 and need 8 bytes, but the data ends at 60.
    std::string lying = Bmp8(3, 2, {RGB(1, 2, 3)}, {{0, 0, 0}, {0, 0, 0}}, 200);
    CBitmap bad;
    EXPECT_TRUE(bad.CreateFromDib(lying.data(), lying.size() - 6) == FALSE)
        << "pixels that run past the data are refused";
    // Thirty bytes hold the file header and only 16 of the info header's 40.
    std::string noData = file.substr(0, 30);
    EXPECT_FALSE(bad.CreateFromDib(noData.data(), noData.size()));
}

TEST(Gdi, ArialIsLiberationSansWithTheProgramsCellHeights) {
    AfxPumpMessages();
    CFont normal, message;
    // A positive height asks for the cell height, not the character height, so tmHeight and the
    // text extent must both be exactly 14.
    normal.CreateFont(14, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, VARIABLE_PITCH | FF_ROMAN,
                      "Arial");
    message.CreateFont(16, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
    EXPECT_EQ(normal.GetResolvedFamily(), "Liberation Sans");
    Surface s(10, 10, 0);
    s.dc.SelectObject(&normal);
    TEXTMETRIC tm;
    s.dc.GetTextMetrics(&tm);
    EXPECT_EQ(tm.tmHeight, 14);
    CSize a = s.dc.GetTextExtent(CString("Kis t\xFCrelmet"));
    EXPECT_EQ(a.cy, 14);
    s.dc.SelectObject(&message);
    CSize b = s.dc.GetTextExtent(CString("Kis t\xFCrelmet"));
    EXPECT_GT(b.cx, a.cx) << "the larger font measures wider";
    EXPECT_GT(a.cx, 50);
    EXPECT_LT(a.cx, 100);
}

TEST(Gdi, TextDrawsInTheTextColourAndDrawTextWraps) {
    Surface s(120, 40, RGB(255, 255, 255));
    CFont f;
    f.CreateFont(16, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
    s.dc.SelectObject(&f);
    s.dc.SetTextColor(RGB(255, 0, 0));
    s.dc.SetBkMode(TRANSPARENT);
    s.dc.TextOut(2, 2, CString("WWW"));
    // Counts only nearly pure red pixels. Blended glyph edges and the white background have too
    // much green to pass the limit of 60.
    int red = 0;
    for (int x = 0; x < 60; ++x)
        for (int y = 0; y < 20; ++y)
            if (GetRValue(s.dc.GetPixel(x, y)) > 200 && GetGValue(s.dc.GetPixel(x, y)) < 60)
                ++red;
    EXPECT_GT(red, 20);
    CRect r(0, 0, 60, 0);
    // DT_CALCRECT draws nothing; it returns the height and adjusts r. The bottom of r may
    // therefore start at 0, while its width of 60 sets where lines break.
    int h = s.dc.DrawText(CString("egy ketto harom negy"), &r, DT_WORDBREAK | DT_CALCRECT);
    EXPECT_GE(h, 3 * 16) << "words that do not fit go to new lines";
    EXPECT_LE(r.Width(), 60);
}

TEST(Gdi, RegionsCombineAndAnswerPoints) {
    CRgn a, b, both;
    a.CreateRectRgn(0, 0, 10, 10);
    b.CreateRectRgn(5, 5, 15, 15);
    // CombineRgn writes into a region that already exists, so an empty one is created first.
    both.CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(both.CombineRgn(&a, &b, RGN_OR), COMPLEXREGION);
    EXPECT_TRUE(both.PtInRegion(12, 12));
    // (12,2) lies inside the bounding box of the union but in neither square, which tells a true
    // region from its box.
    EXPECT_FALSE(both.PtInRegion(12, 2));
    EXPECT_EQ(both.CombineRgn(&a, &b, RGN_AND), SIMPLEREGION);
    CRect box;
    both.GetRgnBox(&box);
    EXPECT_EQ(box, CRect(5, 5, 10, 10));
    EXPECT_FALSE(a.PtInRegion(10, 5)) << "the right edge lies outside";
    EXPECT_EQ(both.CombineRgn(&a, &a, RGN_DIFF), NULLREGION);
    // The slanted side is the line x + y = 20: (2,2) sums to 4 and is inside, (18,18) sums to 36
    // and is outside.
    POINT tri[] = {{0, 0}, {20, 0}, {0, 20}};
    CRgn t;
    t.CreatePolygonRgn(tri, 3, ALTERNATE);
    EXPECT_TRUE(t.PtInRegion(2, 2));
    EXPECT_FALSE(t.PtInRegion(18, 18));
}

// A window paints in WM_PAINT on its own image; drawing outside WM_PAINT shows too.
TEST(Gdi, WindowsShowWhatTheirPaintAndClientContextsDraw) {
    class Painter : public CWnd {
    public:
        int paints = 0;
        void OnPaint() override {
            CPaintDC dc(this);
            ++paints;
            CRect r;
            GetClientRect(&r);
            dc.FillSolidRect(&r, RGB(0, 200, 0));
        }
    } w;
    LPCTSTR cls = AfxRegisterWndClass(0, LoadStandardCursor(IDC_ARROW), nullptr);
    ASSERT_TRUE(w.CreateEx(0, cls, "p", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr));
    EXPECT_EQ(TestPixel(&w, CPoint(10, 10)), RGB(0, 200, 0));
    int before = w.paints;
    {
        // The block ends the client context before the pixel is read.
        CClientDC dc(&w);
        dc.FillSolidRect(0, 0, 5, 5, RGB(0, 0, 255));
    }
    EXPECT_EQ(TestPixel(&w, CPoint(2, 2)), RGB(0, 0, 255));
    EXPECT_EQ(w.paints, before) << "showing what a client context drew asks for no WM_PAINT";
    // The handler fills the whole client area, so the blue square must disappear with the next
    // paint, and one Invalidate must lead to exactly one more.
    w.Invalidate();
    EXPECT_EQ(TestPixel(&w, CPoint(2, 2)), RGB(0, 200, 0));
    EXPECT_EQ(w.paints, before + 1);
}

} // namespace
