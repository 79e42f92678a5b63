// The transfer screen on the offscreen platform: a transfer started with a click on the start
// lamp against the double of the central server, grabbed to PNG files during and after it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "SessionPeers.h"
#include "core/CProfileStore.h"
#include "core/HuxApp.h"
#include "core/HuxDoc.h"
#include "core/ProfileKey.h"
#include "platform/base/Resource.h"
#include "platform/base/SecretStore.h"
#include "platform/base/UserFolders.h"
#include "platform/gui/GuiTest.h"
#include "platform/net/EventLoop.h"
#include "res/ProgramResources.h"
#include "session/HuxSocket.h"
#include "session/OnlineDial.h"
#include "session/SessionFile.h"
#include "session/SessionPhases.h"
#include "session/TlsCredentials.h"
#include "session/screen/Online.h"
#include "tests/ui/SkinFixture.h"
#include "ui/MainFrame.h"
#include "ui/SkinReader.h"

namespace {

// Runs the transfer screen as a child of a plain window and checks it through clicks, pixels, hit
// tests, the document and the profile. The fixture first sets up the process-wide parts
// (resources, settings folder, message box handler, profile), then a document with one occupied
// user slot; each test creates its own screen from that document. Whole transfers run against a
// local server double, while the dial-up tests put in a dialler that never connects. Diallers,
// hooks and extra sizes have to be in place before the screen or click that uses them, and are put
// back afterwards because they outlive a test.
const int kOffscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1);

std::string Text(UINT id) {
    CString s;
    s.LoadString(id);
    return s.str();
}

// Grabs the screen once while the session runs (connected, the stop lamp steady).
class GrabbingOnline : public COnline {
public:
    // The base class goes first, so the picture shows the progress just reported. The flag takes
    // the result of the grab: after a failed one the next progress report tries again, after a
    // good one the log text stays as it was at that moment.
    void ProgressChanged() override {
        COnline::ProgressChanged();
        if (!grabbed && m_transfer && m_transfer->m_stopLamp == kLampSteady &&
            m_transfer->m_sceneState == kSceneConnected) {
            grabbed = TestGrab(this, ShotPath("online_during.png").c_str());
            logDuring = m_transfer->m_pDoc ? LogText() : "";
        }
    }
    std::string LogText() {
        CString text;
        m_log.GetWindowText(text);
        return text.str();
    }
    bool grabbed = false;
    std::string logDuring;
};

// Gives every test its own temporary directory for profile, settings and log, and collects the
// text of each message box in boxes while answering it with OK, so no test waits for a user.
// TearDown goes backwards: windows first, then the session files and the document, then the
// application.
struct OnlineScreenTest : ::testing::Test {
    // The skin the program runs with: its layout values, pictures and scenes.
    CSkinReader skinReader{TestSkin().handle};
    void SetUp() override {
        SetResourceModules({TestSkin().module.get(), &ProgramResources()});
        SetUserConfigFolder((dir.path + "/config").c_str());
        ForgetSecretKey();
        app = std::make_unique<CHuxApp>();
        app->m_pSkinReader = &skinReader;
        app->m_programDir = CString(dir.path.c_str()) + "/";
        app->OpenLogFile();
        SetMessageBoxHandler([this](const CString& text, UINT, int) {
            boxes.push_back(text.str());
            return IDOK;
        });
        HuxProfile().Open((dir.path + "/hux.pro").c_str());
        InstallTestSettings(dir.path);
        CHuxSocket::ClearAbort();
        doc = std::make_unique<CHuxDoc>();
        doc->m_installNumber = 4711;
        doc->SetInstallationPassword("inst-pw");
        doc->m_connectionType = 5;
        doc->m_serverAddress = "127.0.0.1";
        doc->m_dialUp = 0;
        // Number and place alternate, parted by backslashes, which makes two locations. The access
        // number below equals the second number, so the list starts with index 1 selected.
        doc->m_dialNumbers = "06511111\\Pecs\\06122222\\Budapest";
        doc->m_accessNumber = "06122222";
        UserSlot& flat = doc->m_flats[0];
        flat.m_userId = 101;
        flat.m_occupied = 1;
        flat.m_userName = "anna";
        ASSERT_TRUE(parent.CreateEx(0, nullptr, "Sirkanto", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480,
                                    nullptr, nullptr));
    }
    void TearDown() override {
        parent.DestroyWindow();
        // The loop variable is a reference to the pointer, so the document's own entries become
        // null before the document itself goes. Deleting an entry that is already null does
        // nothing.
        for (CSessionFile*& f : doc->m_sessionFiles) {
            delete f;
            f = nullptr;
        }
        doc.reset();
        // The handler holds this fixture's this pointer, so it must not stay installed once the
        // fixture is gone.
        SetMessageBoxHandler(nullptr);
        FreeTlsCredentials();
        app.reset();
        SetUserConfigFolder("");
        ForgetSecretKey();
    }

    TempDir dir;
    std::unique_ptr<CHuxApp> app;
    std::unique_ptr<CHuxDoc> doc;
    std::vector<std::string> boxes;
    CWnd parent;
};

} // namespace

TEST_F(OnlineScreenTest, AClickOnTheStartLampRunsATransferThatTheScreenShows) {
    auto* screen = new GrabbingOnline;
    ASSERT_TRUE(screen->Create(&parent, RECT{0, 0, 640, 480}, doc.get()));
    TestPump();
    // At rest: the start lamp blinks, the stop lamp is off, the chosen location's number shows.
    EXPECT_TRUE(screen->m_startLamp.m_blinking);
    EXPECT_FALSE(screen->m_stopLamp.m_on);
    CString number;
    screen->m_number.GetWindowText(number);
    EXPECT_EQ(Text(35688) + "06122222", number.str());
    EXPECT_EQ(1, screen->m_locations.GetCurSel());
    EXPECT_TRUE(TestGrab(screen, ShotPath("online_idle.png").c_str()));

    CentralDouble server("{}");
    // The port is known only when the double exists, so it goes into the document after the screen
    // was created but before the click that starts the transfer.
    doc->m_serverPort = (DWORD)server.Port();
    TestClick(&screen->m_startLamp);
    // The transfer moves on only while the event loop runs, so the test waits inside it. State 2
    // marks the end; 60000 is the limit after which the test gives up.
    ASSERT_TRUE(GetEventLoop()->RunUntil([&] { return doc->m_transferState == 2; }, 60000));
    // The double has to be finished before its lines are read, as EXIT is expected to be the last
    // of them.
    server.Wait();
    TestPump();
    EXPECT_EQ("EXIT", server.Lines().back());
    EXPECT_TRUE(screen->grabbed);
    EXPECT_NE(std::string::npos, screen->logDuring.find(Text(1084) + "\r\n"));

    // After: both lamps off, the progress full, the end in the log.
    EXPECT_FALSE(screen->m_startLamp.m_on);
    EXPECT_FALSE(screen->m_stopLamp.m_on);
    EXPECT_NE(std::string::npos, screen->LogText().find(Text(1126) + "\r\n"));
    // The skin's scene fills the first bar to its right end.
    EXPECT_EQ(RGB(0, 102, 204), TestPixel(screen, POINT{578, 84}));
    EXPECT_TRUE(TestGrab(screen, ShotPath("online_after.png").c_str()));
    EXPECT_TRUE(boxes.empty());
}

// A dialler that dials and never answers.
struct SilentDialer : COnlineDialer {
    BOOL IsLoaded() const override { return TRUE; }
    BOOL Load() override { return TRUE; }
    DWORD Dial(const OnlineDialParams&, void** handle) override {
        *handle = this;
        return 0;
    }
    void HangUp(void*) override { ++hangUps; }
    CString ErrorText(DWORD) override { return ""; }
    int hangUps = 0;
};

// At 1024 x 768 the screen fills the window: its background reaches every edge.
TEST_F(OnlineScreenTest, ALargerWindowIsFilledToItsEdges) {
    // The extra size is what the window has beyond 642 x 482: here 382 and 286. Both values are
    // global, so they are set before Create and return to 0 at the end for the tests that use 640
    // x 480.
    g_extraWidth = 1024 - 642;
    g_extraHeight = 768 - 482;
    auto* screen = new COnline;
    ASSERT_TRUE(screen->Create(&parent, RECT{0, 0, 1024, 768}, doc.get()));
    TestPump();
    EXPECT_TRUE(TestGrab(screen, ShotPath("online_1024x768.png").c_str()));
    // The sky and the top band reach both sides; the door and the help figure sit in the corners.
    for (int x : {10, 1014}) {
        EXPECT_EQ(TestPixel(screen, POINT{x, 384}), RGB(153, 204, 255)) << x;
        EXPECT_EQ(TestPixel(screen, POINT{x, 20}), RGB(0, 0, 102)) << x;
    }
    EXPECT_EQ(screen->HitTest(28, 20, 1), 1309);
    // The right-hand spot keeps its distance from the edge: 30 pixels in is x = 994 here and x =
    // 610 on a screen 640 wide, and both answer 1399.
    EXPECT_EQ(screen->HitTest(1024 - 30, 20, 1), 1399);
    screen->DestroyWindow();
    g_extraWidth = g_extraHeight = 0;
}

TEST_F(OnlineScreenTest, WithoutADiallerTheDialUpBoxIsOffAndStaysOff) {
    // The document asks for dial-up, so the unchecked box below comes from the missing dialler and
    // not from the setting.
    doc->m_dialUp = 1;
    auto* screen = new COnline;
    ASSERT_TRUE(screen->Create(&parent, RECT{0, 0, 640, 480}, doc.get()));
    TestPump();
    EXPECT_EQ(0, screen->m_dialUp.GetCheck());
    EXPECT_FALSE(screen->m_dialUp.IsWindowEnabled());
    TestClick(&screen->m_dialUp, POINT{8, 11});
    TestPump();
    EXPECT_EQ(0, screen->m_dialUp.GetCheck());
    EXPECT_FALSE(screen->m_locations.IsWindowVisible());
    screen->DestroyWindow();
}

TEST_F(OnlineScreenTest, DialUpSettingsFollowTheCheckBoxAndTheList) {
    SilentDialer dialer;
    // The dialler must be known before the screen is created, since this test expects a box that
    // can be clicked where the test without one finds it disabled.
    SetOnlineDialer(&dialer);
    auto* screen = new COnline;
    ASSERT_TRUE(screen->Create(&parent, RECT{0, 0, 640, 480}, doc.get()));
    TestPump();
    EXPECT_FALSE(screen->m_locations.IsWindowVisible());
    TestClick(&screen->m_dialUp, POINT{8, 11});
    TestPump();
    EXPECT_TRUE(screen->m_locations.IsWindowVisible());
    // Selecting by code sends no change notification, unlike a choice by the user, so the handler
    // is called by hand. Index 0 is the first pair, whose number must reach both the document and
    // the profile.
    screen->m_locations.SetCurSel(0);
    screen->OnDialSettingsChanged();
    EXPECT_EQ(CString("06511111"), doc->m_accessNumber);
    EXPECT_EQ(CString("06511111"), HuxProfile().GetString(ProfileKey::AccessNumber, ""));
    // Typing alone stores nothing that is checked here; the prefix and the dial-up choice are
    // looked up in the profile after SaveSettings.
    screen->m_prefix.SetWindowText("9,");
    screen->SaveSettings();
    EXPECT_EQ(1u, HuxProfile().GetInt(ProfileKey::DialUp, 0));
    EXPECT_EQ(CString("9,"), HuxProfile().GetString(ProfileKey::DialPrefix, ""));
    CString caption;
    screen->m_dialUp.GetWindowText(caption);
    EXPECT_EQ(caption, CString(Text(COnline::kTextDialUp).c_str())) << "the box says what it switches";
    EXPECT_TRUE(TestGrab(screen, ShotPath("online_dialup.png").c_str()));
    // The labels, the box and the number stand on the screen's own background, as the names of
    // the progress bars do: the top row of each, above its text, is the colour just left of it.
    for (CWnd* label :
         {static_cast<CWnd*>(&screen->m_prefixLabel), static_cast<CWnd*>(&screen->m_locationLabel),
          static_cast<CWnd*>(&screen->m_dialUp), static_cast<CWnd*>(&screen->m_number)}) {
        RECT rc;
        label->GetWindowRect(&rc);
        screen->ScreenToClient(&rc);
        // The right edge of a RECT lies outside it, so right - 1 is the last column of the
        // control, while left - 1 is already the screen beside it.
        EXPECT_EQ(TestPixel(screen, POINT{rc.right - 1, rc.top}),
                  TestPixel(screen, POINT{rc.left - 1, rc.top}))
            << "control " << label->GetDlgCtrlID() << " at " << rc.left << "," << rc.top;
    }
    screen->DestroyWindow();
    SetOnlineDialer(nullptr);
}

TEST_F(OnlineScreenTest, TheUpdateBoxShowsOnlyWhileAnUpdateIsPendingAndStoresItsChoice) {
    // State 0 hides the box, 1 shows it unchecked and 2 checked. A click swaps 1 and 2, so a start
    // at 2 is stored as 1; the last case saves without a click and must keep 2.
    struct Case {
        DWORD state;
        bool shown;
        int checked;
        bool click;
        DWORD stored;
    } cases[] = {
        {0, false, 0, false, 0}, {2, true, 1, true, 1}, {1, true, 0, true, 2}, {2, true, 1, false, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        doc->m_updateState = c.state;
        HuxProfile().SetInt(ProfileKey::UpdateState, c.state);
        auto* screen = new COnline;
        ASSERT_TRUE(screen->Create(&parent, RECT{0, 0, 640, 480}, doc.get()));
        TestPump();
        // The handle is tested first, because the box may have no window at all when no update is
        // pending.
        EXPECT_EQ(c.shown, screen->m_update.m_hWnd != nullptr && screen->m_update.IsWindowVisible());
        if (c.shown) {
            EXPECT_EQ(c.checked, screen->m_update.GetCheck());
            if (c.checked && !c.click) {
                EXPECT_TRUE(TestGrab(screen, ShotPath("online_update.png").c_str()));
            }
            if (c.click)
                TestClick(&screen->m_update, POINT{8, 11});
            TestPump();
        }
        screen->SaveSettings();
        EXPECT_EQ(c.stored, doc->m_updateState);
        // The default 99 is none of the states, so a missing entry cannot pass for a stored 0.
        EXPECT_EQ(c.stored, HuxProfile().GetInt(ProfileKey::UpdateState, 99));
        screen->DestroyWindow();
        TestPump();
    }
}

// Esc while a transfer runs asks first; only Yes stops it and leaves for the house screen.
TEST_F(OnlineScreenTest, LeavingDuringATransferAsksAndStopsItOnYes) {
    SilentDialer dialer;
    SetOnlineDialer(&dialer);
    // A static local can be used in the hook without a capture. It keeps its value between runs of
    // the test in one process, hence the separate reset to 0.
    static int leaves = 0;
    leaves = 0;
    CHuxDoc::s_hooks.leaveScreen = [](CFrameWnd*) { ++leaves; };
    doc->m_dialUp = 1;
    auto* screen = new COnline;
    ASSERT_TRUE(screen->Create(&parent, RECT{0, 0, 640, 480}, doc.get()));
    TestPump();
    TestClick(&screen->m_startLamp);
    TestPump();
    // With the silent dialler the transfer is still under way here, which is what makes leaving
    // ask a question.
    ASSERT_EQ(1, doc->m_transferState);
    EXPECT_TRUE(screen->m_stopLamp.m_blinking);
    // No comes first and has to leave the transfer running, otherwise the second round would not
    // ask again. Two boxes but one leave and one hang-up show that only Yes had an effect.
    for (int answer : {IDNO, IDYES}) {
        SetMessageBoxHandler([this, answer](const CString& text, UINT, int) {
            boxes.push_back(text.str());
            return answer;
        });
        screen->SendMessage(WM_COMMAND, COnline::kCmdLeave, 0);
        TestPump();
    }
    EXPECT_EQ((std::vector<std::string>{Text(34009), Text(34009)}), boxes);
    EXPECT_EQ(1, leaves);
    EXPECT_EQ(0, doc->m_transferState);
    EXPECT_EQ(1, dialer.hangUps);
    EXPECT_TRUE(screen->m_startLamp.m_blinking);
    EXPECT_FALSE(screen->m_stopLamp.m_on);
    CHuxDoc::s_hooks.leaveScreen = nullptr;
    screen->DestroyWindow();
    SetOnlineDialer(nullptr);
}

// The skin's scene answers what lies under a point; help mode names the screen itself. A click
// on the door leaves for the house screen.
TEST_F(OnlineScreenTest, HitTestAnswersTheSkinsSpotsAndTheDoorLeaves) {
    static int leaves = 0;
    leaves = 0;
    CHuxDoc::s_hooks.leaveScreen = [](CFrameWnd*) { ++leaves; };
    auto* screen = new COnline;
    ASSERT_TRUE(screen->Create(&parent, RECT{0, 0, 640, 480}, doc.get()));
    TestPump();
    ASSERT_NE(nullptr, screen->m_scene);
    // Modes 0 and 1 give the spot under the point, or 0 where there is none, as at 320,300. Mode 2
    // gives 1835 at both points, even on the door.
    struct Case {
        POINT pt;
        int mode;
        int hit;
    } cases[] = {
        {{28, 20}, 0, 1309}, {{28, 20}, 1, 1309}, {{610, 20}, 1, 1399},
        {{320, 300}, 0, 0},  {{28, 20}, 2, 1835}, {{320, 300}, 2, 1835},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.hit, screen->HitTest(c.pt.x, c.pt.y, c.mode))
            << c.pt.x << "," << c.pt.y << " mode " << c.mode;
    TestClick(screen, POINT{28, 20});
    TestPump();
    EXPECT_EQ(1, leaves);
    // The hook is static and would still be called by later tests, so it is taken out before the
    // screen is destroyed.
    CHuxDoc::s_hooks.leaveScreen = nullptr;
    screen->DestroyWindow();
}
