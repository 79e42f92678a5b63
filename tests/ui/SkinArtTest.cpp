// The skin's own pictures where their look depends on how the screens place them.
#include <gtest/gtest.h>

#include "tests/ui/SkinFixture.h"
#include "ui/DibBitmap.h"

namespace {

using SkinArtTest = SkinTest;

// The lists centre the 630-pixel paper between white margins however wide they are, so the
// paper must not show where it ends, nor carry a stripe of its own down the list.
TEST_F(SkinArtTest, TheListPaperShowsNoEdgeBesideTheWhiteMargins) {
    CDibBitmap paper;
    ASSERT_TRUE(paper.LoadFromResource(194));
    ASSERT_EQ(paper.GetWidth(), 630);
    ASSERT_GT(paper.GetHeight(), 0);
    int off = 0;
    for (int y = 0; y < paper.GetHeight(); ++y)
        for (int x = 0; x < paper.GetWidth(); ++x)
            off += paper.GetPixel(x, y) != RGB(255, 255, 255);
    EXPECT_EQ(off, 0) << "pixels of the paper that differ from the margins' white";
}

} // namespace
