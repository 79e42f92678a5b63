#include <gtest/gtest.h>

#include <memory>

#include "core/HuxApp.h"
#include "platform/gui/GuiTest.h"
#include "tests/ui/SkinFixture.h"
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
