// Advert pictures as the screen's bitmaps: banner frames, a still FTR and a JPEG in slices.
#include <filesystem>

#include "adverts/ReklamRecord.h"
#include "adverts/gui/AnimImage.h"
#include "adverts/PictureDecode.h"
#include "adverts/gui/PictureHooks.h"
#include "core/HuxApp.h"
#include "tests/adverts/PictureFixture.h"

namespace {

std::string ShotPath(const std::string& name) {
    std::string dir = std::string(SIRKANTO_BINARY_DIR) + "/screenshots";
    std::filesystem::create_directories(dir);
    return dir + "/" + name;
}

// Adds nothing to the fixture but a suite name of its own.
class PictureBitmapTest : public PictureTest {};

TEST_F(PictureBitmapTest, BannerFramesAnimateAndFailuresDrawNothing) {
    // The frames differ only in the red rectangle from 300,10 to 420,54, so the pixel at 360,30
    // tells them apart. gifsicle takes its delays in hundredths of a second.
    Run("convert -size 438x64 gradient:'#1060c0-#f0c020' -font DejaVu-Sans -pointsize 30 -fill white "
        "-annotate +20+42 'Hirdetés' a.gif && convert a.gif -fill '#c02020' -draw 'rectangle 300,10 420,54' "
        "b.gif && "
        "gifsicle -d 50 a.gif -d 20 b.gif > banner.gif");
    MakeFtr("banner.gif", "banner.ftr");
    CAnimImage image;
    EXPECT_EQ(-1, image.GetDelay()) << "nothing loaded";
    ASSERT_TRUE(image.LoadFtr(Path("banner.ftr").c_str(), 0)) << FtrErrorText();
    ASSERT_EQ(2, image.GetFrameCount());
    EXPECT_EQ(438, image.GetFrame(0)->GetWidth());
    EXPECT_EQ(64, image.GetFrame(0)->GetHeight());
    // GetDelay gives the current frame's delay in the file's own unit, so 50 here is half a
    // second; turning it into milliseconds is left to the caller.
    EXPECT_EQ(50, image.GetDelay());
    image.NextFrame();
    EXPECT_EQ(20, image.GetDelay());
    // Stepping on from the last frame, index 1, wraps round to 0.
    image.NextFrame();
    EXPECT_EQ(0, image.GetCurrentFrame());
    // The rectangle was drawn with red 192 and green 32; the bounds leave room for palette
    // rounding.
    COLORREF square = image.GetFrame(1)->GetPixel(360, 30);
    EXPECT_GT(GetRValue(square), 150);
    EXPECT_LT(GetGValue(square), 80);
    EXPECT_NE(square, image.GetFrame(0)->GetPixel(360, 30));
    EXPECT_TRUE(image.GetFrame(0)->SaveAsPng(ShotPath("banner_frame1.png").c_str()));
    EXPECT_TRUE(image.GetFrame(1)->SaveAsPng(ShotPath("banner_frame2.png").c_str()));

    // The same picture under its GIF signature is refused. With no frames to step through,
    // NextFrame has to leave the index at 0.
    CAnimImage failed;
    EXPECT_FALSE(failed.LoadFtr(Path("banner.gif").c_str(), 0));
    EXPECT_TRUE(failed.IsFailed());
    EXPECT_EQ(-1, failed.GetDelay());
    failed.NextFrame();
    EXPECT_EQ(0, failed.GetCurrentFrame());

    // The still form draws the file's images into one bitmap in order, so it ends up with the
    // second frame's rectangle.
    CBitmap still;
    ASSERT_TRUE(LoadFtrBitmap(Path("banner.ftr").c_str(), still, 0));
    EXPECT_EQ(square, still.GetPixel(360, 30)) << "the later image covers the earlier one";
}

TEST_F(PictureBitmapTest, JpegBitmapsUseTheCubeAndFillInSlices) {
    // The exclamation mark makes ImageMagick ignore the proportions, which gives exactly 630 by
    // 365.
    Run("convert rose: -resize 630x365! ppm:- | cjpeg -quality 90 > large.jpg");
    int w, h;
    std::vector<BYTE> expected = DjpegIndexes("large.jpg", w, h);
    CFile file;
    ASSERT_TRUE(file.Open(Path("large.jpg").c_str(), CFile::modeRead));
    CBitmap bitmap;
    JpegIncrementalState state;
    // The later calls get only the state, so the file and the bitmap have to stay alive until the
    // last slice. The bitmap has its full size before any row is decoded.
    ASSERT_TRUE(JpegBeginIncremental(state, file, bitmap));
    EXPECT_EQ(630, bitmap.GetBitmapDimension().cx);
    int steps = 0;
    while (JpegContinueIncremental(state)) {
        ++steps;
        // After one slice the top row is final while the bottom row still holds index 0, which is
        // black in the cube.
        if (steps == 1) {
            EXPECT_EQ(expected[0], bitmap.GetPixelIndex(0, 0));
            EXPECT_EQ(0, bitmap.GetPixelIndex(0, 364)) << "rows not decoded yet stay black";
        }
    }
    // A slice is 51 rows: seven make 357 and an eighth takes the last 8, so (365 + 50) / 51 = 8.
    // The call that finishes the picture returns false and is not counted in the loop, hence the
    // added one.
    EXPECT_EQ((365 + 50) / 51, steps + 1);
    // Rows 50 and 51 lie on either side of the first slice border, and row 364 ends the short last
    // slice.
    for (int y : {0, 50, 51, 200, 364})
        for (int x : {0, 315, 629})
            EXPECT_EQ(expected[(size_t)y * 630 + (size_t)x], bitmap.GetPixelIndex(x, y)) << x << "," << y;
    std::vector<COLORREF> table;
    // The table has 256 entries although the cube fills only 216. Index 215 is 5 * 36 + 5 * 6 + 5,
    // the brightest corner.
    ASSERT_EQ(256, bitmap.GetColorTable(table));
    EXPECT_EQ(RGB(250, 250, 250), table[215]);
    EXPECT_TRUE(bitmap.SaveAsPng(ShotPath("advert_large_picture.png").c_str()));

    CFile again;
    ASSERT_TRUE(again.Open(Path("large.jpg").c_str(), CFile::modeRead));
    CBitmap whole;
    ASSERT_TRUE(LoadJpegDib(again, whole));
    EXPECT_EQ(bitmap.GetPixelIndex(100, 100), whole.GetPixelIndex(100, 100));
    Run(": > empty.jpg");
    CFile empty;
    ASSERT_TRUE(empty.Open(Path("empty.jpg").c_str(), CFile::modeRead));
    // The bitmap still holds the picture loaded above, so being empty afterwards proves that the
    // failure cleared it.
    EXPECT_FALSE(LoadJpegDib(empty, whole));
    EXPECT_TRUE(whole.IsEmpty()) << "a failed picture replaces what the bitmap held";
}

} // namespace

namespace {

// Appends the value with its lowest byte first: 4711, which is 0x1267, becomes 67 12 00 00.
void PutLong(std::string& out, DWORD v) {
    for (int i = 0; i < 4; ++i)
        out += (char)(v >> (8 * i));
}

TEST_F(PictureBitmapTest, AnAdvertsPicturesDecodeFromItsFile) {
    Run("convert -size 438x64 xc:'#2080ff' b1.gif && convert -size 438x64 xc:'#ff8020' b2.gif && "
        "gifsicle -d 30 b1.gif b2.gif > banner.gif && "
        "convert rose: -resize 630x365! ppm:- | cjpeg > large.jpg");
    MakeFtr("banner.gif", "banner.ftr");
    int w, h;
    std::vector<BYTE> expected = DjpegIndexes("large.jpg", w, h);
    std::string banner = testsupport::ReadFile(Path("banner.ftr"));
    std::string large = testsupport::ReadFile(Path("large.jpg"));
    std::string file;
    // The file is a version and the advert's id, then each picture as length, type byte and data,
    // and a zero at the end. Type 3 is an FTR, type 2 a JPEG.
    PutLong(file, kReklamFileVersion);
    PutLong(file, 4711);
    PutLong(file, (DWORD)banner.size());
    file += (char)3;
    file += banner;
    PutLong(file, (DWORD)large.size());
    file += (char)2;
    file += large;
    PutLong(file, 0);
    // The name is made from the same number 7 the record below is given; that is how Load finds
    // the file.
    std::ofstream(Path(ReklamFileName(7).c_str()), std::ios::binary) << file;

    CHuxApp app;
    app.m_programDir = m_dir.c_str();
    // Has to come before Load, which already decodes the banner.
    InstallReklamPictureHooks();
    ReklamRecord advert(7, nullptr);
    advert.m_advertId = 4711;
    advert.Load();
    EXPECT_EQ(99, advert.GetStatus()) << "loaded";
    EXPECT_FALSE(advert.m_bannerFailed);
    CAnimImage* image = ReklamBannerImage(advert);
    ASSERT_NE(nullptr, image);
    ASSERT_EQ(2, image->GetFrameCount());
    EXPECT_EQ(30, image->GetDelay());
    EXPECT_EQ(RGB(0xff, 0x80, 0x20), image->GetFrame(1)->GetPixel(10, 10));

    // Only starts the large picture: the total number of lines is known from here on, but the rows
    // arrive through DecodeStep.
    ASSERT_TRUE(advert.DecodeJpeg());
    EXPECT_EQ(365, advert.m_linesTotal);
    int steps = 0;
    while (advert.DecodeStep())
        ++steps;
    EXPECT_EQ(365, advert.m_linesDone);
    EXPECT_EQ(nullptr, advert.m_openFile) << "the file goes back at the end";
    CDibBitmap* picture = ReklamLargePicture(advert);
    ASSERT_NE(nullptr, picture);
    for (int y : {0, 100, 364})
        EXPECT_EQ(expected[(size_t)y * 630 + 300], picture->GetPixelIndex(300, y));
    // The bitmap object outlives this call and is merely emptied, so the pointer taken above can
    // still be asked.
    advert.FreeImages();
    EXPECT_TRUE(picture->IsEmpty());
    // The hooks are global and would otherwise stay installed for the tests that follow.
    g_reklamPictureHooks = ReklamPictureHooks();
}

} // namespace

namespace {

TEST_F(PictureBitmapTest, ABannerThatCannotBeDecodedIsLoggedWithTheFilesName) {
    Run("convert -size 438x64 xc:'#2080ff' b1.gif && convert -size 438x64 xc:'#2080ff' ppm:- | cjpeg > "
        "b1.jpg");
    MakeFtr("b1.gif", "b1.ftr");
    std::string ftr = testsupport::ReadFile(Path("b1.ftr"));
    std::string jpeg = testsupport::ReadFile(Path("b1.jpg"));
    // The type is the byte written to the file; the flag picks which of the two log messages is
    // expected.
    struct Case {
        BYTE type;
        std::string banner;
        bool ftr;
    } cases[] = {
        {2, "Ez nem JPEG, csak sz\xf6veg.", false},              // no JPEG markers at all
        {2, jpeg.substr(0, 2) + std::string(60, '\x55'), false}, // a start marker, then noise
        {3, "GIF89a" + ftr.substr(6), true},                     // the wrong signature
        {3, ftr.substr(0, 13), true},                            // cut off after the screen descriptor
    };
    CHuxApp app;
    app.m_programDir = m_dir.c_str();
    // The log goes to the program folder, so that has to be set first.
    app.OpenLogFile();
    InstallReklamPictureHooks();
    DWORD number = 20;
    for (const Case& c : cases) {
        std::string file;
        PutLong(file, kReklamFileVersion);
        PutLong(file, 4711);
        // Here the large picture has length 0, yet its type byte is still written before the
        // closing zero.
        PutLong(file, (DWORD)c.banner.size());
        file += (char)c.type;
        file += c.banner;
        PutLong(file, 0);
        file += (char)2;
        PutLong(file, 0);
        // Counts up before use, so the cases get numbers 21 to 24 and a file each.
        ReklamRecord advert(++number, nullptr);
        std::ofstream(Path(advert.m_fileName.c_str()), std::ios::binary) << file;
        advert.m_advertId = 4711;
        // The log grows from case to case; remembering its length limits the search to what this
        // Load adds.
        const size_t logged = testsupport::ReadFile(Path("hux.log")).size();
        advert.Load();
        EXPECT_EQ(6, advert.GetStatus()) << advert.m_fileName.c_str();
        EXPECT_TRUE(advert.m_bannerFailed);
        // The test reads the log by its path while the program still has it open, so buffered text
        // has to be written out first.
        app.m_logFile.Flush();
        std::string log = testsupport::ReadFile(Path("hux.log")).substr(logged);
        // FtrErrorText holds the reason of the latest failure, so it is read before the next case
        // decodes anything. The JPEG message names only the file.
        std::string want = c.ftr ? "ERROR while decompressing FTR file:" + std::string(FtrErrorText()) +
                                       " in " + advert.m_fileName.str() + "!\r\n"
                                 : "ERROR while decompressing JPEG file:" + advert.m_fileName.str() + "!\r\n";
        if (c.ftr) {
            // An empty reason would still match the expected line, so it is ruled out separately.
            EXPECT_STRNE("", FtrErrorText());
        }
        EXPECT_NE(std::string::npos, log.find(want)) << log;
    }
    g_reklamPictureHooks = ReklamPictureHooks();
}

} // namespace
