/*
 * Draws CSkinBitmap strips into an 80 x 80 bitmap and reads back which source column or row landed
 * where. Every column or row of a strip has its own colour, so a pixel's colour translates back
 * into its source number. The strips are built in memory as BMP files and served by a resource
 * module that the fixture installs. The expected lists then spell out how the extra size is spread
 * over the picture.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/base/Resource.h"
#include "platform/gui/App.h"
#include "ui/SkinReader.h"

namespace {

// Writes the lowest byte first, as BMP headers need: Le(40, 4) gives the bytes 40, 0, 0, 0.
std::string Le(uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += (char)((v >> (8 * i)) & 0xFF);
    return s;
}

// Numbers 0 to 39 give distinct colours, red running from 0 to 234 and blue from 255 down to 21. A
// number above 42 would overflow the byte.
COLORREF ColumnColour(int i) {
    return RGB(i * 6, 200, 255 - i * 6);
}

// A w x h bitmap whose pixel (x, y) has the colour of number x (across) or y (down).
std::string StripBitmap(int w, int h, bool byRow) {
    // BMP rows are padded to a multiple of 4 bytes: a width of 2 takes 4 bytes, a width of 40
    // stays 40.
    int stride = (w + 3) / 4 * 4;
    std::string pixels;
    // A positive height in the header means that the bottom row is stored first.
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x)
            pixels += (char)(byRow ? y : x);
        pixels.append((size_t)(stride - w), '\0');
    }
    int n = byRow ? h : w;
    std::string table;
    // Table entries are stored blue, green, red, zero, the reverse of the order in RGB.
    for (int i = 0; i < n; ++i)
        table += std::string{(char)GetBValue(ColumnColour(i)), (char)GetGValue(ColumnColour(i)),
                             (char)GetRValue(ColumnColour(i)), 0};
    std::string info = Le(40, 4) + Le((uint32_t)w, 4) + Le((uint32_t)h, 4) + Le(1, 2) + Le(8, 2) + Le(0, 4) +
                       Le((uint32_t)pixels.size(), 4) + Le(0, 4) + Le(0, 4) + Le((uint32_t)n, 4) + Le(0, 4);
    // Pixels follow the 14-byte file header, the 40-byte info header and 4 bytes per colour: for
    // 40 colours that is 54 + 160 = 214.
    uint32_t off = 14 + 40 + (uint32_t)table.size();
    return "BM" + Le(off + (uint32_t)pixels.size(), 4) + Le(0, 4) + Le(off, 4) + info + table + pixels;
}

class Strips : public CResourceModule {
public:
    std::map<UINT, std::string> bitmaps;
    bool FindString(UINT, CString&) const override { return false; }
    bool FindNumbered(const char* type, UINT id, std::string& out) const override {
        auto it = bitmaps.find(id);
        if (std::string(type) != "Bitmap" || it == bitmaps.end())
            return false;
        out = it->second;
        return true;
    }
};

struct SkinBitmapTest : ::testing::Test {
    Strips strips;
    CDC dc;
    CBitmap target;
    void SetUp() override {
        AfxPumpMessages();
        strips.bitmaps[4001] = StripBitmap(40, 2, false);
        strips.bitmaps[4002] = StripBitmap(2, 30, true);
        SetResourceModules({&strips});
        dc.CreateCompatibleDC(nullptr);
        target.CreateCompatibleBitmap(nullptr, 80, 80);
        dc.SelectObject(&target);
        // Black is no ColumnColour, since those all have green 200, so untouched pixels read as
        // -1.
        dc.FillSolidRect(0, 0, 80, 80, RGB(0, 0, 0));
    }
    // The module list holds the address of a member of this fixture, so it must be emptied before
    // the fixture is destroyed.
    void TearDown() override { SetResourceModules({}); }
    // The source column each destination column shows, -1 where nothing was drawn.
    std::vector<int> Columns(int y, int from, int to) {
        std::vector<int> out;
        for (int x = from; x < to; ++x) {
            COLORREF c = dc.GetPixel(x, y);
            int col = -1;
            for (int i = 0; i < 40; ++i)
                if (ColumnColour(i) == c)
                    col = i;
            out.push_back(col);
        }
        return out;
    }
    std::vector<int> Range(int a, int b) {
        std::vector<int> v;
        for (int i = a; i <= b; ++i)
            v.push_back(i);
        return v;
    }
    std::vector<int> Repeat(int v, int n) { return std::vector<int>((size_t)n, v); }
    static std::vector<int> Cat(std::vector<int> a, const std::vector<int>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
};

TEST_F(SkinBitmapTest, WideningStretchesTheSplitColumn) {
    CSkinBitmap b;
    ASSERT_TRUE(b.LoadHorz(4001, 10));
    // The 5 extra columns go to split column 10, which fills 1 + 5 = 6 columns; the picture
    // becomes 40 + 5 = 45 wide.
    b.Draw(&dc, 0, 0, 5, 0, -1, 1);
    std::vector<int> expected = Cat(Cat(Range(0, 9), Repeat(10, 6)), Range(11, 39));
    EXPECT_EQ(Columns(0, 0, 45), expected);
    EXPECT_EQ(Columns(0, 45, 46), Repeat(-1, 1)) << "45 columns in all";
}

TEST_F(SkinBitmapTest, WideningByTilesOverdrawsTheLastTile) {
    CSkinBitmap b;
    ASSERT_TRUE(b.LoadHorz(4001, 10));
    b.Draw(&dc, 0, 0, 5, 0, -1, -1);
    // Columns 10..19 at 10, then columns 11..39 from 16 over the tile's last four.
    std::vector<int> expected = Cat(Cat(Range(0, 9), Range(10, 15)), Range(11, 39));
    EXPECT_EQ(Columns(0, 0, 45), expected);
}

TEST_F(SkinBitmapTest, SymmetricWideningStretchesBothInnerEdges) {
    CSkinBitmap b;
    ASSERT_TRUE(b.LoadHorz(4001, -3));
    // The 7 extra columns are divided 3 to the left and 4 to the right, giving 3 + 4 + 32 + 5 + 3
    // = 47 = 40 + 7. Source column 36 is not shown: its place and the 4 extra ones are filled from
    // column 37.
    b.Draw(&dc, 2, 0, 7, 0, -1, 1);
    // 3 columns, column 3 to 4, columns 4..35, column 37 to 5, the last 3.
    std::vector<int> expected =
        Cat(Cat(Cat(Cat(Range(0, 2), Repeat(3, 4)), Range(4, 35)), Repeat(37, 5)), Range(37, 39));
    EXPECT_EQ(Columns(0, 2, 49), expected);
    EXPECT_EQ(Columns(0, 49, 50), Repeat(-1, 1)) << "it ends at x + width + extra";
}

TEST_F(SkinBitmapTest, NoExtraCopiesOneImageOfTheStack) {
    CSkinBitmap b;
    ASSERT_TRUE(b.LoadHorz(4001, 10));
    // With a split column, offset 1 and size 1 select rows of the strip; below, with split 0,
    // offset 12 and size 3 select columns.
    b.Draw(&dc, 0, 5, 0, 1, 1, -1);
    EXPECT_EQ(Columns(5, 0, 40), Range(0, 39));
    EXPECT_EQ(Columns(6, 0, 1), Repeat(-1, 1)) << "size rows only";
    CSkinBitmap none;
    none.LoadHorz(4001, 0);
    dc.FillSolidRect(0, 0, 80, 80, RGB(0, 0, 0));
    none.Draw(&dc, 0, 0, 0, 12, 3, -1);
    EXPECT_EQ(Columns(0, 0, 4), (std::vector<int>{12, 13, 14, -1})) << "size columns from column offset";
}

TEST_F(SkinBitmapTest, HeighteningStretchesTheSplitRow) {
    CSkinBitmap b;
    ASSERT_TRUE(b.LoadVert(4002, 4));
    // Split row 4 fills 1 + 3 = 4 rows, so the picture ends after 4 + 4 + 25 = 33 rows and row 33
    // stays black.
    b.Draw(&dc, 0, 0, 3, 0, -1, 1);
    std::vector<int> rows;
    for (int y = 0; y < 34; ++y) {
        COLORREF c = dc.GetPixel(0, y);
        int r = -1;
        for (int i = 0; i < 40; ++i)
            if (ColumnColour(i) == c)
                r = i;
        rows.push_back(r);
    }
    EXPECT_EQ(rows, Cat(Cat(Cat(Range(0, 3), Repeat(4, 4)), Range(5, 29)), Repeat(-1, 1)))
        << "30 rows grown by 3";
}

} // namespace
