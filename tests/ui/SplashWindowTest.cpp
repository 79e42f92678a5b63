/*
 * Drives the splash window through its static calls: switch it on, show it, look at Current(),
 * then send the message that should close it. One window is shared by the whole process, so the
 * fixture hides it and switches the feature off after each test. The about box test also reads
 * pixels back, to measure where the text lines stand and to prove that the picture leaves their
 * strip plain.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>
#include <memory>

#include "core/HuxApp.h"
#include "platform/gui/GuiTest.h"
#include "tests/ui/SkinFixture.h"
#include "ui/DibBitmap.h"
#include "ui/SkinReader.h"
#include "ui/SplashWindow.h"

namespace {

class SplashWindowTest : public SkinTest {
protected:
    // The splash state is static and outlives the test object. A window left open by a failed
    // ASSERT would stay Current() and keep the next test from opening its own.
    void TearDown() override {
        CSplashWindow::HideSplashScreen();
        CSplashWindow::EnableSplashScreen(FALSE);
        SkinTest::TearDown();
    }
};

TEST_F(SplashWindowTest, OffMeansNoSplashAndNoAboutBox) {
    CSplashWindow::EnableSplashScreen(FALSE);
    CSplashWindow::ShowSplashScreen(nullptr, FALSE, 42);
    EXPECT_EQ(CSplashWindow::Current(), nullptr);
}

TEST_F(SplashWindowTest, OneAtATimeAndAnyPressClosesIt) {
    CSplashWindow::EnableSplashScreen(TRUE);
    CSplashWindow::ShowSplashScreen(nullptr, FALSE, 0);
    CSplashWindow* first = CSplashWindow::Current();
    ASSERT_NE(first, nullptr);
    RECT r;
    first->GetWindowRect(&r);
    EXPECT_EQ(r.right - r.left, first->m_picture.GetWidth());
    EXPECT_EQ(r.bottom - r.top, first->m_picture.GetHeight());
    EXPECT_TRUE(TestGrab(first, ShotPath("splash.png").c_str()));
    CSplashWindow::ShowSplashScreen(nullptr, FALSE, 7);
    EXPECT_EQ(CSplashWindow::Current(), first) << "an open splash is not replaced";

    // Moving the mouse is not a press: the message is passed on and the splash stays, or the key
    // below would find nothing to close.
    MSG move{nullptr, WM_MOUSEMOVE, 0, 0, 0, {}};
    EXPECT_FALSE(CSplashWindow::PreTranslateAppMessage(&move));
    MSG key{nullptr, WM_KEYDOWN, 'A', 0, 0, {}};
    EXPECT_TRUE(CSplashWindow::PreTranslateAppMessage(&key));
    EXPECT_EQ(CSplashWindow::Current(), nullptr);
    EXPECT_FALSE(CSplashWindow::PreTranslateAppMessage(&key)) << "with no splash the key goes on";
}

TEST_F(SplashWindowTest, TheAboutBoxWritesItsLinesOverThePicture) {
    CSkinReader reader(TestSkin().handle);
    // An application object may already exist in this process; one is made only when there is none
    // of this type, and then lives until the test ends.
    std::unique_ptr<CHuxApp> own;
    auto* app = dynamic_cast<CHuxApp*>(AfxGetApp());
    if (!app) {
        own = std::make_unique<CHuxApp>();
        app = own.get();
    }
    app->m_pSkinReader = &reader;
    CSplashWindow::EnableSplashScreen(TRUE);
    CSplashWindow::ShowSplashScreen(nullptr, FALSE, 1234567);
    ASSERT_NE(CSplashWindow::Current(), nullptr);
    TestPump();
    EXPECT_TRUE(TestGrab(CSplashWindow::Current(), ShotPath("about.png").c_str()));

    // The three lines follow each other at one spacing, the last one whole inside the window.
    // A line's baseline is the foot of its first letter (V, A, S: capitals without a tail).
    CSplashWindow* about = CSplashWindow::Current();
    RECT client;
    about->GetClientRect(&client);
    const COLORREF grass = TestPixel(about, POINT{5, client.bottom - 1});
    // Sums the differences of the three channels from the background. Three differences of 50 make
    // 150 and do not count yet, so faint letter edges are ignored.
    auto inked = [&](int x, int y) {
        COLORREF c = TestPixel(about, POINT{x, y});
        return std::abs(GetRValue(c) - GetRValue(grass)) + std::abs(GetGValue(c) - GetGValue(grass)) +
                   std::abs(GetBValue(c) - GetBValue(grass)) >
               150;
    };
    std::vector<int> baselines;
    int lastInkRow = -1;
    // Starting at the highest of the three lines keeps the picture above them out of the count.
    const int from = std::min({reader.GetPoint(57362).y, reader.GetPoint(57363).y, reader.GetPoint(57945).y});
    bool inLine = false;
    // Ink in the leftmost 22 columns marks a line's first letter. Its first row opens an entry and
    // each further row overwrites it, so a letter on rows 150 to 158 leaves 158. The push has to
    // come before back(), which needs an entry.
    for (int y = from; y < client.bottom; ++y) {
        bool foot = false, any = false;
        for (int x = 0; x < client.right; ++x)
            if (inked(x, y)) {
                any = true;
                foot |= x < 22;
            }
        if (any)
            lastInkRow = y;
        if (foot && !inLine)
            baselines.push_back(y);
        if (foot)
            baselines.back() = y;
        inLine = foot;
    }
    ASSERT_EQ(baselines.size(), 3u);
    EXPECT_NEAR(baselines[1] - baselines[0], baselines[2] - baselines[1], 1) << "the lines' spacing";
    EXPECT_LT(lastInkRow, client.bottom - 1) << "the last line ends inside the window";
    CSplashWindow::HideSplashScreen();

    // The picture leaves the strip of the three lines plain, so nothing of it covers them.
    CDibBitmap picture;
    ASSERT_TRUE(picture.LoadFromResource(102));
    int top = std::min({reader.GetPoint(57362).y, reader.GetPoint(57363).y, reader.GetPoint(57945).y});
    COLORREF plain = picture.GetPixel(0, top);
    int covered = 0;
    // Each differing pixel adds one, so a failure tells how many there are.
    for (int y = top; y < picture.GetHeight(); ++y)
        for (int x = 0; x < picture.GetWidth(); ++x)
            covered += picture.GetPixel(x, y) != plain;
    EXPECT_EQ(covered, 0) << "pixels of the picture under the about box's lines";
    app->m_pSkinReader = nullptr;
}

TEST_F(SplashWindowTest, TheStartUpFormClosesByItself) {
    CSplashWindow::EnableSplashScreen(TRUE);
    CSplashWindow::ShowSplashScreen(nullptr, TRUE, 0);
    ASSERT_NE(CSplashWindow::Current(), nullptr);
    // The timer message is sent directly, so the test need not wait for the real delay.
    CSplashWindow::Current()->SendMessage(WM_TIMER, 1, 0);
    EXPECT_EQ(CSplashWindow::Current(), nullptr);
}

} // namespace
