// Advert pictures decoded against the real encoders and djpeg's own quantiser.
#include "tests/adverts/PictureFixture.h"

namespace {

BOOL DecodeJpegFile(const std::string& path, IndexedPicture& out, LONGLONG offset = 0, LONGLONG limit = -1,
                    CString* warnings = nullptr) {
    CFile file;
    if (!file.Open(path.c_str(), CFile::modeRead))
        return FALSE;
    // Decoding starts at the file's current position, so the seek alone selects the picture; limit
    // then bounds the bytes from there, and -1 sets no bound.
    file.Seek(offset, CFile::begin);
    return DecodeJpeg(file, limit, out, warnings);
}

COLORREF At(const IndexedPicture& p, int x, int y) {
    // Rows lie one after another without padding, one index a pixel. In a picture 8 wide, (1,1) is
    // index 1 * 8 + 1 = 9.
    return p.palette[p.pixels[(size_t)y * (size_t)p.width + (size_t)x]];
}

TEST_F(PictureTest, JpegIndexesEqualDjpegsOnTheCube) {
    struct Case {
        const char* make;
        const char* file;
    } cases[] = {
        {"convert rose: -resize 630x365! ppm:- | cjpeg -quality 85 > a.jpg", "a.jpg"},
        {"convert rose: -resize 17x9! ppm:- | cjpeg -progressive > b.jpg", "b.jpg"},
        {"convert -size 1x1 xc:'#4080c0' ppm:- | cjpeg > c.jpg", "c.jpg"},
        {"convert rose: -resize 64x48! ppm:- | cjpeg -sample 1x1 -restart 1 > d.jpg", "d.jpg"},
        // Grey pictures go through RGB onto the same cube.
        {"convert rose: -resize 40x30! ppm:- | cjpeg -grayscale > e.jpg", "e.jpg"},
    };
    for (const Case& c : cases) {
        Run(c.make);
        int w = 0, h = 0;
        std::vector<BYTE> expected = DjpegIndexes(c.file, w, h);
        IndexedPicture pic;
        ASSERT_TRUE(DecodeJpegFile(Path(c.file), pic)) << c.file;
        ASSERT_EQ(w, pic.width) << c.file;
        ASSERT_EQ(h, pic.height) << c.file;
        // The indexes must match exactly, with no tolerance for nearby colours. Comparing inside
        // EXPECT_TRUE also keeps a failure from printing every pixel.
        EXPECT_TRUE(expected == pic.pixels) << c.file;
        EXPECT_EQ(JpegPalette(), pic.palette);

        // In slices the same rows come out.
        CFile file;
        ASSERT_TRUE(file.Open(Path(c.file).c_str(), CFile::modeRead));
        JpegDecoding slices;
        IndexedPicture sliced;
        ASSERT_TRUE(slices.Begin(file, -1, sliced));
        // The count starts at 1 for the Continue call that returns false, since that call still
        // decodes the last slice.
        int steps = 1;
        while (slices.Continue())
            ++steps;
        // Continue returns false at the end and on an error alike, so Failed has to tell the two
        // apart.
        EXPECT_FALSE(slices.Failed());
        // The height divided by the slice size, rounded up: a picture of one row still takes one
        // step.
        EXPECT_EQ((h + JpegDecoding::kSliceRows - 1) / JpegDecoding::kSliceRows, steps) << c.file;
        EXPECT_TRUE(expected == sliced.pixels) << c.file;
    }
    // The palette: the cube, then black.
    EXPECT_EQ(RGB(0, 0, 0), JpegPalette()[0]);
    EXPECT_EQ(RGB(250, 250, 250), JpegPalette()[215]);
    // The cube has six levels a channel, with red changing slowest and blue fastest. Red level 1,
    // green level 2 and blue level 3 give index (1 * 6 + 2) * 6 + 3 = 51. The last cube entry is 6
    // * 6 * 6 - 1 = 215.
    EXPECT_EQ(RGB(55, 110, 160), JpegPalette()[(1 * 6 + 2) * 6 + 3]);
    EXPECT_EQ(RGB(0, 0, 0), JpegPalette()[255]);
}

TEST_F(PictureTest, JpegSourcesAreBoundedAndDamageEndsCleanly) {
    Run("convert rose: -resize 70x46! ppm:- | cjpeg > a.jpg");
    int w, h;
    std::vector<BYTE> expected = DjpegIndexes("a.jpg", w, h);
    std::string jpeg = testsupport::ReadFile(Path("a.jpg"));
    // Inside a larger file, bounded to its own bytes, with a damaged copy behind it.
    std::string damaged = jpeg.substr(0, jpeg.size() / 2);
    // The text in front is 13 bytes long, which is the offset used below. More picture data
    // follows each part that is read, so a decoder that ignored its limit would run on into it.
    std::ofstream(Path("advert.dat"), std::ios::binary) << "0123456789abc" << jpeg << damaged << damaged;
    IndexedPicture pic;
    ASSERT_TRUE(DecodeJpegFile(Path("advert.dat"), pic, 13, (LONGLONG)jpeg.size()));
    EXPECT_TRUE(expected == pic.pixels);

    // Cut short: decoded to its end with the library's warning.
    CString warnings;
    ASSERT_TRUE(DecodeJpegFile(Path("advert.dat"), pic, 13 + (LONGLONG)jpeg.size(), (LONGLONG)damaged.size(),
                               &warnings));
    // The size comes from the header, so a picture cut in half still has its full width.
    EXPECT_EQ(70, pic.width);
    EXPECT_NE(-1, warnings.Find("Premature end of JPEG file")) << warnings.c_str();

    struct Bad {
        const char* make;
        const char* file;
    } bad[] = {
        {": > empty.jpg", "empty.jpg"},
        {"head -c 100 a.jpg > head.jpg", "head.jpg"},
        {"printf 'not a picture at all' > text.jpg", "text.jpg"},
        {"convert rose: -colorspace CMYK cmyk.jpg", "cmyk.jpg"},
        {"convert -size 4097x2 xc:red ppm:- | cjpeg > wide.jpg", "wide.jpg"},
    };
    for (const Bad& b : bad) {
        Run(b.make);
        IndexedPicture out;
        // A value left from earlier use; the failed decoding must reset it, so that a caller
        // cannot take the old size for a new picture.
        out.width = 5;
        EXPECT_FALSE(DecodeJpegFile(Path(b.file), out)) << b.file;
        EXPECT_EQ(0, out.width) << b.file;
        EXPECT_TRUE(out.pixels.empty()) << b.file;
    }
    // A failing decoding in slices leaves nothing behind for the next one.
    CFile file;
    ASSERT_TRUE(file.Open(Path("text.jpg").c_str(), CFile::modeRead));
    JpegDecoding decoding;
    IndexedPicture out;
    EXPECT_FALSE(decoding.Begin(file, -1, out));
    EXPECT_TRUE(decoding.Failed());
    ASSERT_TRUE(DecodeJpegFile(Path("a.jpg"), out));
}

// An animation of three frames on an 8 x 6 screen: red, a blue square at (1,1), a green line at
// (4,2) whose middle pixel is transparent.
void MakeFrames(const PictureTest& t) {
    // The files hold one frame each, and the tests place them on the screen. The white point at
    // (1,0) of the green line ends up at (5,2) once the line is put at (4,2), and white is then
    // declared transparent.
    t.Run("convert -size 8x6 xc:red f1.gif && convert -size 2x2 xc:blue f2.gif && "
          "convert -size 3x1 xc:lime -fill white -draw 'point 1,0' f3.gif");
}

TEST_F(PictureTest, FtrFramesFollowDisposalTransparencyAndTheirOwnColourMaps) {
    MakeFrames(*this);
    const COLORREF red = RGB(255, 0, 0), blue = RGB(0, 0, 255), lime = RGB(0, 255, 0);
    struct Case {
        const char* make;
        // This pixel tells the disposals apart. Red means the square was undone, blue that it
        // stayed, and lime that its area went back to the background colour. The third frame does
        // not cover it.
        COLORREF squareInLast; // what (1,1) shows in the third frame
        std::vector<int> disposals;
    } cases[] = {
        // The frame after a disposal-3 frame is built on the one before it.
        {"gifsicle -S 8x6 -d 7 -D none f1.gif -D previous -p 1,1 f2.gif -D none -t '#FFFFFF' -p 4,2 f3.gif",
         red,
         {0, 3, 0}},
        {"gifsicle -S 8x6 -d 7 -D asis f1.gif -D asis -p 1,1 f2.gif -D asis -t '#FFFFFF' -p 4,2 f3.gif",
         blue,
         {1, 1, 1}},
        // Disposal 2 gives the square's area back to the background.
        {"gifsicle -S 8x6 -B '#00FF00' -d 7 -D none f1.gif -D background -p 1,1 f2.gif -D none -t '#FFFFFF' "
         "-p 4,2 f3.gif",
         lime,
         {0, 2, 0}},
        // ImageMagick gives each frame a colour map of its own.
        {"convert -dispose none -delay 7 -page 8x6+0+0 f1.gif -page 8x6+1+1 f2.gif "
         "-page 8x6+4+2 \\( f3.gif -transparent white \\) gif:-",
         blue,
         {1, 1, 1}},
    };
    for (const Case& c : cases) {
        Run(std::string(c.make) + " > anim.gif");
        MakeFtr("anim.gif", "anim.ftr");
        FtrFrames ftr;
        ASSERT_TRUE(DecodeFtrFrames(Path("anim.ftr").c_str(), 0, -1, ftr)) << c.make << FtrErrorText();
        ASSERT_EQ(3u, ftr.frames.size()) << c.make;
        EXPECT_EQ(8, ftr.width);
        EXPECT_EQ(6, ftr.height);
        const IndexedPicture& f0 = ftr.frames[0].picture;
        const IndexedPicture& f1 = ftr.frames[1].picture;
        const IndexedPicture& f2 = ftr.frames[2].picture;
        EXPECT_EQ(red, At(f0, 1, 1)) << c.make;
        EXPECT_EQ(blue, At(f1, 1, 1)) << c.make;
        // The square covers 1 to 2 in both directions, so (2,2) is its far corner and (3,1) lies
        // just outside it.
        EXPECT_EQ(blue, At(f1, 2, 2)) << c.make;
        EXPECT_EQ(red, At(f1, 0, 0)) << c.make;
        EXPECT_EQ(red, At(f1, 3, 1)) << c.make;
        EXPECT_EQ(c.squareInLast, At(f2, 1, 1)) << c.make;
        EXPECT_EQ(red, At(f2, 0, 0)) << c.make;
        EXPECT_EQ(lime, At(f2, 4, 2)) << c.make;
        EXPECT_EQ(lime, At(f2, 6, 2)) << c.make;
        EXPECT_EQ(red, At(f2, 5, 2)) << "the transparent pixel keeps the frame below; " << c.make;
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(7, ftr.frames[i].delay) << c.make;
            EXPECT_EQ(c.disposals[i], ftr.frames[i].disposal) << c.make << " frame " << i;
        }
        // -1 means that the frame has no transparent index. The first frame declares none, while
        // the third must have one for its middle pixel.
        EXPECT_EQ(-1, ftr.frames[0].transparent);
        EXPECT_NE(-1, ftr.frames[2].transparent) << c.make;
    }
}

TEST_F(PictureTest, FtrCommentsInterlaceAndFramesWithoutControl) {
    Run("convert -size 40x30 gradient:red-blue plain.gif && gifsicle -i plain.gif > inter.gif && "
        "gifsicle -c 'Els\xC5\x91 sor' plain.gif > c1.gif && gifsicle -c masodik plain.gif > c2.gif && "
        "gifsicle --no-extensions c1.gif c2.gif > two.gif");
    MakeFtr("plain.gif", "plain.ftr");
    MakeFtr("inter.gif", "inter.ftr");
    MakeFtr("two.gif", "two.ftr");
    IndexedPicture plain, inter;
    ASSERT_TRUE(DecodeFtrStill(Path("plain.ftr").c_str(), 0, -1, plain)) << FtrErrorText();
    ASSERT_TRUE(DecodeFtrStill(Path("inter.ftr").c_str(), 0, -1, inter)) << FtrErrorText();
    ASSERT_EQ(40, inter.width);
    // The gradient runs from top to bottom, so one column is enough to notice a row that
    // interlacing put in the wrong place.
    for (int y = 0; y < 30; ++y)
        ASSERT_EQ(At(plain, 0, y), At(inter, 0, y)) << "row " << y;
    // Guards the comparison above: if the whole picture had one colour, misplaced rows would go
    // unnoticed.
    EXPECT_NE(At(plain, 0, 0), At(plain, 0, 29));

    FtrFrames frames;
    ASSERT_TRUE(DecodeFtrFrames(Path("inter.ftr").c_str(), 0, -1, frames));
    for (int y = 0; y < 30; ++y)
        ASSERT_EQ(At(plain, 5, y), At(frames.frames[0].picture, 5, y)) << "row " << y;

    // The same object is used again, so the frames and the comment of the earlier file have to be
    // replaced.
    ASSERT_TRUE(DecodeFtrFrames(Path("two.ftr").c_str(), 0, -1, frames)) << FtrErrorText();
    ASSERT_EQ(2u, frames.frames.size());
    // The comments of both source files are joined in file order with nothing between them, and
    // their bytes are kept as they are.
    EXPECT_EQ("Els\xC5\x91 sormasodik", frames.comment);
    // Without control data a frame gets no delay, no transparent index and disposal 0.
    EXPECT_EQ(0, frames.frames[1].delay);
    EXPECT_EQ(-1, frames.frames[1].transparent);
    EXPECT_EQ(0, frames.frames[1].disposal);
}

TEST_F(PictureTest, FtrStreamsAreFoundAtTheirPlaceAndRefusedWhenWrong) {
    MakeFrames(*this);
    Run("gifsicle -S 8x6 -D none f1.gif -p 1,1 f2.gif > anim.gif");
    MakeFtr("anim.gif", "anim.ftr");
    std::string ftr = testsupport::ReadFile(Path("anim.ftr"));
    std::ofstream(Path("advert.dat"), std::ios::binary) << "0123456789abc" << ftr << "trailing bytes";
    FtrFrames frames;
    ASSERT_TRUE(DecodeFtrFrames(Path("advert.dat").c_str(), 13, (LONGLONG)ftr.size(), frames))
        << FtrErrorText();
    EXPECT_EQ(2u, frames.frames.size());
    IndexedPicture still;
    ASSERT_TRUE(DecodeFtrStill(Path("advert.dat").c_str(), 13, (LONGLONG)ftr.size(), still));
    // The still shows the frames laid over each other: (1,1) is blue from the second, while (0,0)
    // is red from the first.
    EXPECT_EQ(RGB(0, 0, 255), At(still, 1, 1));
    EXPECT_EQ(RGB(255, 0, 0), At(still, 0, 0));

    auto patched = [&](const std::string& name, size_t at, const std::string& bytes) {
        std::string b = ftr;
        // Overwrites as many bytes as it is given, so the length and all later positions stay the
        // same.
        b.replace(at, bytes.size(), bytes);
        std::ofstream(Path(name), std::ios::binary) << b;
        return Path(name);
    };
    // Bytes 6 and 7 are the screen width, low byte first. 05 00 makes it 5, too narrow for the
    // first frame, which is 8 wide; 00 10 makes it 4096, which is refused as too large.
    struct Bad {
        std::string path;
        LONGLONG limit;
        const char* error;
    } bad[] = {
        {Path("anim.gif"), -1, "Given file is NOT FTR file"},
        {patched("narrow.ftr", 6, std::string("\x05\x00", 2)), -1,
         "Image 1 is not confined to screen dimension, aborted.\n"},
        {patched("huge.ftr", 6, std::string("\x00\x10", 2)), -1,
         "Failed to allocate memory required, aborted."},
        {Path("anim.ftr"), 30, ""},
        {Path("missing.ftr"), -1, "Failed to open given file"},
    };
    for (const Bad& b : bad) {
        FtrFrames f;
        EXPECT_FALSE(DecodeFtrFrames(b.path.c_str(), 0, b.limit, f)) << b.path;
        EXPECT_TRUE(f.frames.empty());
        // An empty expectation means that some message must be set, whatever its wording, as for
        // the stream cut off after 30 bytes.
        if (*b.error)
            EXPECT_STREQ(b.error, FtrErrorText()) << b.path;
        else
            EXPECT_STRNE("", FtrErrorText()) << b.path;
        // The still decoder has to refuse the same inputs and leave no pixels behind.
        IndexedPicture s;
        EXPECT_FALSE(DecodeFtrStill(b.path.c_str(), 0, b.limit, s)) << b.path;
        EXPECT_TRUE(s.pixels.empty());
    }
}

TEST_F(PictureTest, FtrFramesBeyondTheTablesAreRefused) {
    Run("convert -size 2x2 xc:red r.gif && convert -size 2x2 xc:blue b.gif");
    std::string many;
    for (int i = 0; i < 101; ++i)
        many += i % 2 ? " b.gif" : " r.gif";
    // Each name with its blank takes 6 characters, so cutting the last 6 leaves 100 of the 101
    // frames. The two files thus lie on either side of the limit.
    Run("gifsicle" + many + " > many.gif && gifsicle" + many.substr(0, many.size() - 6) + " > hundred.gif");
    MakeFtr("many.gif", "many.ftr");
    MakeFtr("hundred.gif", "hundred.ftr");
    FtrFrames frames;
    ASSERT_TRUE(DecodeFtrFrames(Path("hundred.ftr").c_str(), 0, -1, frames)) << FtrErrorText();
    EXPECT_EQ(100u, frames.frames.size());
    EXPECT_FALSE(DecodeFtrFrames(Path("many.ftr").c_str(), 0, -1, frames));
    // One frame too many is reported with the same text as a screen that is too large, so the
    // message alone does not tell the cause.
    EXPECT_STREQ("Failed to allocate memory required, aborted.", FtrErrorText());
}

} // namespace
