/*
 * Draws a small indexed picture on a green canvas, whole and in part, and reads pixels back to see
 * which ones were left out.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "ui/TransBitmap.h"

namespace {

const int kOffscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1);

TEST(TransBitmapTest, TheTopLeftColourLetsTheBackgroundThrough) {
    // 8 x 4: magenta with a blue block at columns 2..3 and a magenta hole at column 5 of row 1.
    const COLORREF table[] = {RGB(255, 0, 255), RGB(0, 0, 255), RGB(255, 255, 0)};
    // Index 0 is the transparent magenta. Columns 2 and 3 become blue, 4 to 6 yellow, and column 7
    // stays magenta.
    std::vector<BYTE> pixels(8 * 4, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 2; x < 7; ++x)
            pixels[y * 8 + x] = x < 4 ? 1 : 2;
    pixels[1 * 8 + 5] = 0;
    CTransBitmap picture;
    ASSERT_TRUE(picture.CreateIndexed(8, 4, pixels.data(), 8, table, 3));
    EXPECT_EQ(picture.GetWidth(), 8);
    EXPECT_EQ(picture.GetHeight(), 4);

    CDC dc;
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
    CBitmap canvas;
    ASSERT_TRUE(canvas.CreateCompatibleBitmap(&dc, 20, 10));
    CBitmap* old = dc.SelectObject(&canvas);
    dc.FillSolidRect(0, 0, 20, 10, RGB(0, 128, 0));
    picture.Draw(&dc, 3, 2);
    // Takes two columns from source column 2; the height of -1 means all four rows, so x 12 to 13
    // and y 6 to 9 are painted.
    picture.Draw(&dc, 12, 6, 2, 0, 2, -1); // just the blue block
    picture.Draw(nullptr, 0, 0);
    // The canvas is taken out of the device context before it is read and destroyed.
    dc.SelectObject(old);

    struct {
        int x, y;
        COLORREF color;
    } cases[] = {
        {3, 2, RGB(0, 128, 0)},   {5, 2, RGB(0, 0, 255)},  {7, 3, RGB(255, 255, 0)}, {8, 3, RGB(0, 128, 0)},
        {8, 2, RGB(255, 255, 0)}, {10, 5, RGB(0, 128, 0)}, {11, 5, RGB(0, 128, 0)},  {12, 6, RGB(0, 0, 255)},
        {13, 9, RGB(0, 0, 255)},  {14, 6, RGB(0, 128, 0)}, {2, 2, RGB(0, 128, 0)},
    };
    // Canvas point 8,3 is picture point 5,1, the hole, so it must still be green.
    for (const auto& c : cases)
        EXPECT_EQ(canvas.GetPixel(c.x, c.y), c.color) << c.x << "," << c.y;
}

} // namespace
