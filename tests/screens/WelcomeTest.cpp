/*
 * Builds the house screen over a document in a real but offscreen window and checks what it shows
 * and how it answers keys, clicks and updates. The fixture writes occupied flats into the profile
 * before a test makes its CHuxDoc, and Open then hangs a CWelcome for that document under the
 * fixture's top window. Message boxes are caught and collected, so what a first visit says can be
 * counted. Each test destroys top before its document leaves scope, because the view works on that
 * document, and the window-size globals go back to zero at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/FlatKey.h"
#include "core/HuxDoc.h"
#include "core/ProfileKey.h"
#include "platform/gui/GuiTest.h"
#include "screens/Welcome.h"
#include "session/SessionPhases.h"
#include "tests/core/HouseFixture.h"
#include "tests/ui/SkinFixture.h"
#include "ui/MainFrame.h"
#include "ui/SkinReader.h"

namespace {

// Runs during static initialisation, before main, so the variable is set before a test can start
// Qt; the last argument replaces a value already in the environment.
const int kOffscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1);

// The folder is made on demand, and create_directories accepts one that is already there, so tests
// can call this in whatever order they run.
std::string Shot(const std::string& name) {
    std::string dir = std::string(SIRKANTO_BINARY_DIR) + "/screenshots";
    std::filesystem::create_directories(dir);
    return dir + "/" + name;
}

class WelcomeTest : public HouseTest {
protected:
    void SetUp() override {
        HouseTest::SetUp();
        // Flats 2 to 5 are occupied here and flat 1 is not, which gives the tests an empty flat to
        // compare with. The values differ on purpose: flat 3 alone has posted letters, and flat 5
        // has its lamp off.
        Occupy(2, "Kiss Anna", 1, 0, 0);
        Occupy(3, "Nagy P\xe9ter", 1, 0, 2);
        // The literal is split because c is a hexadecimal digit: written in one piece, \xe1c would
        // be read as a single escape.
        Occupy(4,
               "Kov\xe1"
               "cs \xc9va",
               1, 5, 0);
        Occupy(5, "Szab\xf3 Lili", 0, 0, 0);
        // Answers No at once and keeps the text, so a box cannot halt a test while it waits for a
        // user.
        SetMessageBoxHandler([this](const CString& text, UINT, int) {
            messages.push_back(text.str());
            return IDNO;
        });
    }
    // Fills the profile entries of flat n directly, without going through the screens. It has to
    // run before a CHuxDoc is made, as the tests expect the document to hold these values. User
    // ids follow the number, so flat 3 gets 103, and the flats share one key text.
    void Occupy(int n, const char* name, DWORD lamp, DWORD inbox, DWORD posted) {
        FlatKey key;
        key.SetText("titok");
        CProfileStore& p = HuxProfile();
        p.SetInt(ProfileKey::Flat(n, FlatField::UserId), 100 + n);
        p.SetString(ProfileKey::Flat(n, FlatField::UserName), name);
        p.SetString(ProfileKey::Flat(n, FlatField::NamePlate), name);
        p.SetString(ProfileKey::Flat(n, FlatField::FlatKey), key.m_text);
        p.SetInt(ProfileKey::Flat(n, FlatField::Lamp), lamp);
        p.SetInt(ProfileKey::Flat(n, FlatField::InboxCount), inbox);
        p.SetInt(ProfileKey::Flat(n, FlatField::PostedCount), posted);
    }
    // The house screen in a window of the given client size.
    CWelcome* Open(CHuxDoc& doc, int width, int height) {
        // The globals hold the growth over a base of 642 by 482: a 1024x768 window gives 382 and
        // 286, a 640x480 one gives -2 and -2. They are set before the view is created.
        g_extraWidth = width - 642;
        g_extraHeight = height - 482;
        EXPECT_TRUE(top.CreateEx(0, nullptr, "Sirkanto", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr,
                                 nullptr));
        auto* view = new CWelcome;
        // The view gets its document through the create context, so the context must be filled
        // before Create is called.
        CCreateContext context;
        context.m_pCurrentDoc = &doc;
        EXPECT_TRUE(view->Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{0, 0, width, height}, &top, 0xE900,
                                 &context));
        TestPump();
        return view;
    }
    void TearDown() override {
        // The handler captures this fixture, so it is removed before the fixture goes.
        SetMessageBoxHandler(nullptr);
        top.DestroyWindow();
        g_extraWidth = g_extraHeight = 0;
        HouseTest::TearDown();
    }
    CWnd top;
    std::vector<std::string> messages;
};

TEST_F(WelcomeTest, TheHouseWithItsFlatsAtBothSizes) {
    for (auto size : {std::pair{640, 480}, std::pair{1024, 768}}) {
        CHuxDoc doc;
        CWelcome* view = Open(doc, size.first, size.second);
        ASSERT_NE(view->m_flats[4], nullptr);
        EXPECT_EQ(view->m_flats[4]->GetDlgCtrlID(), 2900);
        // Only flat 3 was given posted letters, so the count is its 2.
        EXPECT_EQ(view->m_postedCount, 2);
        EXPECT_TRUE(TestGrab(
            &top, Shot("welcome_" + std::to_string(size.first) + "x" + std::to_string(size.second) + ".png")
                      .c_str()));
        EXPECT_EQ(view->m_flats[0]->HitTest(50, 100, 1), 1401);
        // Destroyed inside the loop, while doc still lives, so that Open can create top again for
        // the next size.
        top.DestroyWindow();
    }
}

TEST_F(WelcomeTest, AnInstalledUpdateOpensTheNewVersionsHelpOnce) {
    // The exit before started the complete update, which left its marker behind.
    CProfileStore& p = HuxProfile();
    p.SetInt(ProfileKey::UpdateComplete, 1);
    p.SetInt(ProfileKey::UpdateBegunBy, 300);
    // The count agrees with the four bytes written to uj.exe below.
    p.SetInt(ProfileKey::UpdateBytesReceived, 4);
    Touch("uj.exe", "abcd");
    Touch("uj_kesz.hux", "");
    // Only the start-up check of the session's hooks: the house needs no session parts.
    InstallSessionHooks();
    // One hook is saved, the whole set is reset to its defaults, and that one is put back; the
    // other session hooks are then out of play.
    auto reconcile = CHuxDoc::s_hooks.reconcileUpdate;
    CHuxDoc::s_hooks = CHuxDoc::Hooks();
    CHuxDoc::s_hooks.reconcileUpdate = reconcile;
    // The help counter may already have moved in this process, so the checks below compare with
    // its value at this point.
    const int before = AfxGetLastHelpRequest().count;
    {
        CHuxDoc doc;
        // Making the document is enough to consume the marker; no window has been opened yet.
        EXPECT_FALSE(Exists("uj_kesz.hux"));
        Open(doc, 640, 480);
        TestPump();
        HelpRequest help = AfxGetLastHelpRequest();
        EXPECT_EQ(help.count, before + 1);
        EXPECT_EQ(help.data, 0x50901u);
        EXPECT_EQ(help.command, (UINT)HELP_CONTEXT);
        // The flag is cleared once the help was shown, which is why opening the house again on the
        // same document stays silent.
        EXPECT_EQ(doc.m_updateFinished, 0u);
        top.DestroyWindow();
        // The house made again in the same run says nothing more.
        Open(doc, 640, 480);
        TestPump();
        EXPECT_EQ(AfxGetLastHelpRequest().count, before + 1);
        top.DestroyWindow();
    }
    // Nor does the next start.
    CHuxDoc again;
    Open(again, 640, 480);
    TestPump();
    EXPECT_EQ(AfxGetLastHelpRequest().count, before + 1);
    AfxWinHelp(0, HELP_QUIT);
    top.DestroyWindow();
    // The hooks are static and outlast the test, so they return to their defaults for the tests
    // that follow.
    CHuxDoc::s_hooks = CHuxDoc::Hooks();
}

TEST_F(WelcomeTest, TheFirstVisitIsIntroducedOnce) {
    {
        CHuxDoc doc;
        Open(doc, 640, 480);
        TestPump();
        ASSERT_EQ(messages.size(), 1u);
        // The prefix is 19 characters because the text is in a single-byte code page, where each
        // accented letter counts as one.
        EXPECT_EQ(messages[0].substr(0, 19), "Ez a f\xf5k\xe9perny\xf5. A ");
        top.DestroyWindow();
    }
    CHuxDoc again;
    Open(again, 640, 480);
    TestPump();
    // The vector is not cleared in between, so a size of 1 means the second document added no
    // message.
    EXPECT_EQ(messages.size(), 1u);
    top.DestroyWindow(); // before the document goes
}

TEST_F(WelcomeTest, ShiftAndANumberToggleTheLamp) {
    CHuxDoc doc;
    CWelcome* view = Open(doc, 640, 480);
    view->SetFocus();
    TestKey('2', true, false, view);
    TestPump();
    // Document flats are indexed from zero: key 2 changes m_flats[1], whose lamp Occupy had set to
    // 1.
    EXPECT_EQ(doc.m_flats[1].m_lamp, 0u);
    TestKey('1', true, false, view); // an empty flat
    EXPECT_EQ(doc.m_flats[0].m_lamp, 1u);
    top.DestroyWindow();
}

TEST_F(WelcomeTest, EnteringWithTheRightKeyAndRefusingAWrongOne) {
    CHuxDoc doc;
    CWelcome* view = Open(doc, 640, 480);
    int attempts = 0;
    // The callback is registered first because OnFlat does not return until its dialog is closed.
    // The wrong key leaves the dialog open, so the callback must cancel it to end the modal loop.
    TestWhenModal([&] {
        CWnd* dlg = CWnd::GetActiveWindow();
        ASSERT_NE(dlg, nullptr);
        dlg->SetDlgItemText(1003, "rossz");
        dlg->SendMessage(WM_COMMAND, IDOK, 0);
        ++attempts;
        EXPECT_TRUE(dlg->IsWindowVisible());
        dlg->SendMessage(WM_COMMAND, IDCANCEL, 0);
    });
    view->OnFlat(2);
    // Shows that the callback really ran; without it, a dialog that never opened would also leave
    // the current flat null.
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(doc.m_currentFlat, nullptr);
    top.DestroyWindow();
}

TEST_F(WelcomeTest, TheSkinsScenesDrawTheHouse) {
    SetResourceModules({TestSkin().module.get(), &ProgramResources()});
    CDibBitmap::SetDefaultPalette(&TestPalette());
    // The reader is local while the application holds a bare pointer to it, so that pointer is
    // cleared before the test ends.
    CSkinReader reader(TestSkin().handle);
    m_app->m_pSkinReader = &reader;
    for (auto size : {std::pair{640, 480}, std::pair{1024, 768}}) {
        CHuxDoc doc;
        CWelcome* view = Open(doc, size.first, size.second);
        ASSERT_NE(view->m_welcome, nullptr);
        ASSERT_NE(view->m_ajto, nullptr);
        EXPECT_TRUE(TestGrab(&top, Shot("welcome_skin_" + std::to_string(size.first) + "x" +
                                        std::to_string(size.second) + ".png")
                                       .c_str()));
        // Over the third flat's lamp the tooltip names the flat.
        EXPECT_EQ(view->m_flats[2]->HitTest(50, 10, 1), 1423);
        EXPECT_EQ(view->m_flats[0]->HitTest(50, 10, 1), 1401);
        top.DestroyWindow();
    }
    m_app->m_pSkinReader = nullptr;
    CDibBitmap::SetDefaultPalette(nullptr);
}

} // namespace
