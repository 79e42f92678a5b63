#include <gtest/gtest.h>

#include <algorithm>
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

    MSG move{nullptr, WM_MOUSEMOVE, 0, 0, 0, {}};
    EXPECT_FALSE(CSplashWindow::PreTranslateAppMessage(&move));
    MSG key{nullptr, WM_KEYDOWN, 'A', 0, 0, {}};
    EXPECT_TRUE(CSplashWindow::PreTranslateAppMessage(&key));
    EXPECT_EQ(CSplashWindow::Current(), nullptr);
    EXPECT_FALSE(CSplashWindow::PreTranslateAppMessage(&key)) << "with no splash the key goes on";
}

TEST_F(SplashWindowTest, TheAboutBoxWritesItsLinesOverThePicture) {
    CSkinReader reader(TestSkin().handle);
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
    CSplashWindow::HideSplashScreen();

    // The picture leaves the strip of the three lines plain, so nothing of it covers them.
    CDibBitmap picture;
    ASSERT_TRUE(picture.LoadFromResource(102));
    int top = std::min({reader.GetPoint(57362).y, reader.GetPoint(57363).y, reader.GetPoint(57945).y});
    COLORREF plain = picture.GetPixel(0, top);
    int covered = 0;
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
    CSplashWindow::Current()->SendMessage(WM_TIMER, 1, 0);
    EXPECT_EQ(CSplashWindow::Current(), nullptr);
}

} // namespace
