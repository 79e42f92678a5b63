// The writing screen in the whole program: the frame opens it by its id, Esc leaves it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/AppWindows.h"
#include "app/HouseWindows.h"
#include "app/ProgramWiring.h"
#include "core/CProfileStore.h"
#include "core/HuxApp.h"
#include "core/HuxDoc.h"
#include "core/InstallSettings.h"
#include "core/ProfileKey.h"
#include "mailsec/Pop3Client.h"
#include "platform/base/SecretStore.h"
#include "platform/base/UserFolders.h"
#include "platform/gui/App.h"
#include "platform/gui/GuiTest.h"
#include "platform/net/RemoteAccess.h"
#include "screens/Welcome.h"
#include "screens/WriteView.h"
#include "session/MailSender.h"
#include "session/OnlineDial.h"
#include "session/SessionPhases.h"
#include "ui/MainFrame.h"

namespace {

// Profile, settings, hooks and the house screen are in place before InitInstance(), which reads
// them. There is no fixture here, so the end of the test undoes the global state by hand.
TEST(WriteWiring, TheFrameOpensTheWritingScreenAndEscLeavesItForTheReturnScreen) {
    char tmpl[] = "/tmp/writewiredXXXXXX";
    const std::string dir = std::string(mkdtemp(tmpl)) + "/";
    mkdir((dir + "run").c_str(), 0700);
    // Runtime and config folders both point into the fresh folder, so the run does not touch the
    // user's own files.
    setenv("XDG_RUNTIME_DIR", (dir + "run").c_str(), 1);
    SetUserConfigFolder((dir + "config").c_str());
    ForgetSecretKey();
    char cwd[4096];
    const std::string oldCwd = getcwd(cwd, sizeof(cwd));
    ASSERT_EQ(chdir(dir.c_str()), 0);
    {
        // The inner scope ends the store before the program starts on the same folder.
        CProfileStore store;
        ASSERT_TRUE(store.Open((dir + "hux_prof.dat").c_str()));
        // An installation number and a flat with a user and an address make up the enrolled state
        // this test needs.
        store.SetInt(ProfileKey::InstallationNumber, 4711);
        store.SetInt(ProfileKey::Flat(1, FlatField::UserId), 101);
        store.SetString(ProfileKey::Flat(1, FlatField::MailAddress), "anna@pelda.hu");
    }
    std::ofstream(dir + CInstallSettings::kFileName) << "service.host=nowhere.invalid\n"
                                                        "service.address=127.0.0.1\nservice.port=1\n";
    ASSERT_TRUE(InstallSettings().Load((dir + CInstallSettings::kFileName).c_str()));
    auto app = std::make_unique<CHuxApp>();
    app->m_startUp = &CHuxApp::StartUp;
    app->m_shutDown = &CHuxApp::ShutDown;
    app->m_filterMessage = &CHuxApp::FilterMessage;
    app->m_skinDir = SIRKANTO_BINARY_DIR "/app/";
    g_appWindowHooks.beforeDocument = &WireProgram;
    std::vector<CString> boxes;
    // This handler and the later one hold a reference to the local vector, so both are removed
    // before the test returns.
    SetStandardMessageBoxHandler([&](const CString& text, const CString&, UINT) {
        boxes.push_back(text);
        return IDOK;
    });
    RegisterHouseScreen();
    // The application keeps a pointer into this vector, which therefore has to stay unchanged
    // while it runs.
    std::vector<char*> args = {const_cast<char*>("sirkanto")};
    app->m_argc = 1;
    app->m_argv = args.data();
    ASSERT_TRUE(app->InitInstance());
    // The program's own boxes are modal dialogs; from here on they answer as the test says.
    SetMessageBoxHandler([&](const CString& text, UINT, int) {
        boxes.push_back(text);
        return IDNO;
    });
    auto* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd());
    ASSERT_TRUE(frame);
    TestPump();
    CHuxDoc* doc = frame->GetHuxDoc();
    ASSERT_TRUE(doc);
    // The flat is made ready by hand instead of through the entrance dialog. The steps build on
    // each other: occupied, selected, loaded, and only then a new mail for the writing screen to
    // show.
    doc->m_flats[0].m_occupied = 1;
    doc->SelectFlat(0);
    doc->m_currentFlat->FinishLoading();
    ASSERT_TRUE(doc->CreateNewMail());
    // Set before the screen opens; this is where Esc must lead. The house fits because it was
    // registered above.
    doc->m_writeReturnScreen = kScreenHouse;
    // The screen's id serves as the command id as well.
    frame->SendMessage(WM_COMMAND, kScreenWrite, 0);
    TestPump();
    auto* write = dynamic_cast<CWriteView*>(frame->GetActiveView());
    ASSERT_TRUE(write) << "the frame makes the writing screen";
    // Clears what start-up showed, so that the single box below can only come from the refused
    // posting.
    boxes.clear();
    // Posting without a subject is refused and the screen stays.
    TestKey(VK_RETURN, false, true, write);
    TestPump(6);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(dynamic_cast<CWriteView*>(frame->GetActiveView()), write);
    // An untouched letter: Esc leaves at once, for the return screen.
    TestKey(VK_ESCAPE, false, false, write);
    TestPump(6);
    // Both checks are needed: the frame must record the house as its screen and must also have let
    // go of the writing view.
    EXPECT_EQ(frame->m_currentScreen, (UINT)kScreenHouse);
    EXPECT_FALSE(dynamic_cast<CWriteView*>(frame->GetActiveView()));

    // The window goes first, then the application, and only then the hooks and handlers that
    // either might still call while closing.
    frame->DestroyWindow();
    app->ExitInstance();
    app.reset();
    g_appWindowHooks.beforeDocument = nullptr;
    // Screens, hooks and the dialer are static and outlive the application; left set, they would
    // change how the next test in this binary starts.
    CMainFrame::RegisterScreen(kScreenOnline, nullptr);
    CMainFrame::RegisterScreen(kScreenHouse, nullptr);
    CMainFrame::RegisterScreen(kScreenWrite, nullptr);
    SetOnlineDialer(nullptr);
    SetRemoteAccessCommands("", "");
    CHuxDoc::s_hooks = {};
    CHuxDoc::s_mailFileWriter = nullptr;
    CMailSender::s_pumpMessages = nullptr;
    g_sessionHooks = {};
    InstallSettings().Clear();
    SetStandardMessageBoxHandler(nullptr);
    SetMessageBoxHandler(nullptr);
    SetUserConfigFolder("");
    ForgetSecretKey();
    (void)chdir(oldCwd.c_str());
    (void)std::system(("rm -rf '" + dir + "'").c_str());
}

} // namespace
