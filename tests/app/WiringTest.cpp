/*
 * Drives the whole program from inside the test process: a case writes a profile and settings into
 * a fresh folder, starts a real CHuxApp, then sends keys and window messages and pumps the loop to
 * see which screen and which boxes come. One case instead runs the built executable as a child
 * process. Screens, hooks, box handlers and settings are global, so a case sets up its profile,
 * settings and screens before start-up, and the fixture undoes shared state afterwards.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "adverts/ReklamRecord.h"
#include "core/CProfileStore.h"
#include "core/HuxApp.h"
#include "core/HuxDoc.h"
#include "core/InstallSettings.h"
#include "core/HuxFolder.h"
#include "core/MailRecord.h"
#include "core/MailText.h"
#include "core/ProfileKey.h"
#include "app/AppWindows.h"
#include "app/ProgramWiring.h"
#include "mailsec/Pop3Client.h"
#include "platform/base/SecretStore.h"
#include "platform/base/UserFolders.h"
#include "platform/gui/App.h"
#include "platform/gui/GuiTest.h"
#include "platform/net/RemoteAccess.h"
#include "screens/SelView.h"
#include "screens/Welcome.h"
#include "core/FlatKey.h"
#include "screens/HouseRules.h"
#include "screens/EntranceDlgs.h"
#include "session/Dialup.h"
#include "session/MailSender.h"
#include "session/OnlineDial.h"
#include "session/SessionPhases.h"
#include "session/screen/AccountDlgs.h"
#include "session/screen/Online.h"
#include "ui/MainFrame.h"
#include "ui/TipsDlg.h"
#include "ui/SplashWindow.h"
#include "app/HouseWindows.h"
#include "tests/app/Enrolment.h"
#include "tests/app/ProgramReset.h"

namespace {

// The program as main() puts it together, started in a fresh folder whose installation settings
// point at nothing that answers.
class Wired : public ::testing::Test {
protected:
    // Everything start-up depends on is put in place here, but the program is not started: the
    // test first chooses its profile, settings and screens and then calls Start().
    void SetUp() override {
        char dir[] = "/tmp/wiredXXXXXX";
        // mkdtemp fills in the X's in place, so it needs a writable array. The slash added here
        // lets file names be appended straight to m_dir.
        m_dir = std::string(mkdtemp(dir)) + "/";
        std::string run = m_dir + "run";
        mkdir(run.c_str(), 0700);
        // The program's lock file lies in this folder, so a private one keeps the test apart from
        // a copy running on the same machine. A forked child inherits the variable.
        setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
        SetUserConfigFolder((m_dir + "config").c_str());
        ForgetSecretKey();
        char cwd[4096];
        m_oldCwd = getcwd(cwd, sizeof(cwd));
        ASSERT_EQ(chdir(m_dir.c_str()), 0);
        m_app = std::make_unique<CHuxApp>();
        m_app->m_startUp = &CHuxApp::StartUp;
        m_app->m_shutDown = &CHuxApp::ShutDown;
        m_app->m_filterMessage = &CHuxApp::FilterMessage;
        m_app->m_skinDir = SIRKANTO_BINARY_DIR "/app/";
        // Start-up calls this hook, so it has to be set before InitInstance().
        g_appWindowHooks.beforeDocument = &WireProgram;
        // Until AnswerBoxes() is called, boxes are recorded and answered with OK. The handler
        // holds the fixture's pointer and so must be removed before the fixture dies.
        SetStandardMessageBoxHandler([this](const CString& text, const CString&, UINT) {
            m_boxes.push_back(text);
            return IDOK;
        });
    }
    // The order is window, application, then the globals they used. The working directory is left
    // before it is deleted.
    void TearDown() override {
        // A test that closed the program itself has no main window left here.
        if (CWnd* main = AfxGetMainWnd())
            main->DestroyWindow();
        m_app->ExitInstance();
        m_app.reset();
        ForgetProgramWiring();
        InstallSettings().Clear();
        SetStandardMessageBoxHandler(nullptr);
        SetMessageBoxHandler(nullptr);
        SetUserConfigFolder("");
        ForgetSecretKey();
        (void)chdir(m_oldCwd.c_str());
        std::string cmd = "rm -rf '" + m_dir + "'";
        (void)std::system(cmd.c_str());
    }
    // An installation the service has enrolled; with a flat, Kiss Anna lives in flat 1 behind
    // the key "titok".
    void Enrol(bool withFlat = false) {
        // The store goes out of scope with this helper, before Start() brings up the program on
        // the same folder. A failed ASSERT returns from the helper alone, which is why callers
        // wrap it in ASSERT_NO_FATAL_FAILURE.
        CProfileStore store;
        ASSERT_TRUE(store.Open((m_dir + "hux_prof.dat").c_str()));
        EnrolInstallation(store, withFlat);
    }
    // The extra text is appended as it is, so it must consist of whole lines, each with its line
    // end. Calling this again replaces the file.
    void WriteSettings(const std::string& extra) {
        std::string path = m_dir + CInstallSettings::kFileName;
        // The temporary stream is closed at the end of this statement, so the file is complete
        // when Load() reads it.
        std::ofstream(path) << "service.host=nowhere.invalid\n"
                               "service.address=127.0.0.1\n"
                               "service.port=1\n"
                            << extra;
        ASSERT_TRUE(InstallSettings().Load(path.c_str()));
    }
    // The program's own boxes are modal dialogs; here they answer as the test says.
    void AnswerBoxes(int answer) {
        // A new call replaces the former answer. Both handlers write to m_boxes, so a box is
        // counted whichever of them receives it.
        SetMessageBoxHandler([this, answer](const CString& text, UINT, int) {
            m_boxes.push_back(text);
            return answer;
        });
    }
    // The arguments are kept in a member because m_argv points into the vector's storage, which
    // must outlive this call.
    BOOL Start() {
        m_args = {const_cast<char*>("sirkanto")};
        m_app->m_argc = 1;
        m_app->m_argv = m_args.data();
        return m_app->InitInstance();
    }
    // Null once the main window is gone, so tests also use it to see whether the program is still
    // open.
    CMainFrame* Frame() { return dynamic_cast<CMainFrame*>(AfxGetMainWnd()); }
    static CString Str(UINT id) {
        CString s;
        s.LoadString(id);
        return s;
    }
    std::string m_dir, m_oldCwd;
    std::unique_ptr<CHuxApp> m_app;
    std::vector<char*> m_args;
    // Texts of the boxes in the order they came; tests clear it before a step to count only that
    // step's boxes.
    std::vector<CString> m_boxes;
};

TEST_F(Wired, AFirstRunOpensOnTheTransferScreenAndClosesThroughTheHouse) {
    // Both values are shell commands: the dial command reports failure and the hang-up command
    // success, so no real connection is made.
    WriteSettings("dial.command=exit 1\ndial.hangup_command=true\n");
    ASSERT_TRUE(Start());
    AnswerBoxes(IDYES);
    CMainFrame* frame = Frame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->m_currentScreen, (UINT)kScreenOnline);
    auto* online = dynamic_cast<COnline*>(frame->GetActiveView());
    ASSERT_TRUE(online) << "the transfer screen itself, not a plain one";
    EXPECT_EQ(online->GetDoc(), frame->GetHuxDoc());
    TestPump();
    // Exactly one box may have come from start-up and the pump together.
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0], Str(1151)) << "the first run's notice";
    EXPECT_TRUE(IsRemoteAccessInstalled()) << "the dial command comes from the settings";
    EXPECT_EQ(GetOnlineDialer(), RemoteAccessDialer());
    EXPECT_TRUE(g_sessionHooks.hangUp && g_sessionHooks.playSound && g_sessionHooks.postCloseRequest);

    // Closing before the enrolment asks; a yes ends the program without the close question.
    for (int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer);
        m_boxes.clear();
        AnswerBoxes(answer);
        // The close is posted, not sent, so it is handled inside the pump like a user's click.
        frame->PostMessage(WM_CLOSE);
        TestPump(6);
        ASSERT_EQ(m_boxes.size(), 1u);
        EXPECT_EQ(m_boxes[0], Str(34010));
        // After a No the same frame must still stand on the same screen, because the second round
        // closes that very window.
        if (answer == IDNO) {
            ASSERT_EQ(Frame(), frame);
            EXPECT_TRUE(dynamic_cast<COnline*>(frame->GetActiveView()));
        }
    }
    EXPECT_EQ(AfxGetMainWnd(), nullptr);
}

TEST_F(Wired, AnEnrolledProgramLeavesTheTransferScreenForTheHouseBeforeItCloses) {
    ASSERT_NO_FATAL_FAILURE(Enrol());
    // Start-up chooses the first screen, so the house must be registered before Start().
    RegisterHouseScreen();
    WriteSettings("");
    ASSERT_TRUE(Start());
    AnswerBoxes(IDYES);
    CMainFrame* frame = Frame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->m_currentScreen, (UINT)kScreenHouse);
    EXPECT_TRUE(dynamic_cast<CWelcome*>(frame->GetActiveView()));
    frame->SendMessage(WM_COMMAND, kTransferCommand, 0);
    TestPump();
    ASSERT_TRUE(dynamic_cast<COnline*>(frame->GetActiveView()));

    frame->PostMessage(WM_CLOSE);
    TestPump(6);
    // Two closes are needed from the transfer screen: the first leads back to the house, the
    // second asks the question and ends the program.
    ASSERT_EQ(Frame(), frame) << "the first close only leaves the transfer screen";
    EXPECT_EQ(frame->m_currentScreen, (UINT)kScreenHouse);
    EXPECT_TRUE(dynamic_cast<CWelcome*>(frame->GetActiveView()));
    // The house screen may greet with its introduction; the close question has not come yet.
    for (const CString& b : m_boxes)
        EXPECT_NE(b, CHuxDoc::CloseQuestion(0));
    // Drops any greeting, so that the count below covers the second close alone.
    m_boxes.clear();
    frame->PostMessage(WM_CLOSE);
    TestPump(6);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0], CHuxDoc::CloseQuestion(0));
    EXPECT_EQ(AfxGetMainWnd(), nullptr);
}

TEST_F(Wired, WithoutADialCommandThereIsNoRemoteAccess) {
    WriteSettings("");
    ASSERT_TRUE(Start());
    EXPECT_FALSE(IsRemoteAccessInstalled());
    ASSERT_TRUE(Frame());
    EXPECT_TRUE(dynamic_cast<COnline*>(Frame()->GetActiveView()));
}

TEST_F(Wired, TheDocumentOwnsItsMailSenderAndPop3Client) {
    WriteSettings("");
    ASSERT_TRUE(Start());
    AnswerBoxes(IDOK);
    ASSERT_TRUE(Frame());
    CHuxDoc* doc = Frame()->GetHuxDoc();
    ASSERT_TRUE(doc);
    ASSERT_TRUE(doc->m_mailSender);
    ASSERT_TRUE(doc->m_pop3);
    // The sender and the client point back to the document that owns them.
    EXPECT_EQ(doc->m_mailSender->m_pDoc, doc);
    EXPECT_EQ(doc->m_pop3->m_pDoc, doc);
    EXPECT_TRUE(CMailSender::s_pumpMessages);
    for (const UserSlot& flat : doc->m_flats)
        EXPECT_TRUE(flat.m_secProfile) << "every flat has its security profile";
    EXPECT_TRUE(g_reklamPictureHooks.loadBanner) << "adverts are decoded into the screens' pictures";

    // The document writes single mails to files through the sender's file mode.
    MailRecord mail;
    mail.m_from = "anna@pelda.hu";
    mail.m_to = "bela@pelda.hu";
    mail.m_subject = "wired";
    mail.m_body = "first line\r\n";
    mail.SetKind(kMailPosted);
    mail.m_date.Parse("Mon, 4 Mar 2024 10:00:00 +0100");
    // The body was filled in by hand above, so the state is set by hand to match.
    mail.m_state = MailState::kBodyLoaded;
    const std::string path = m_dir + "export.mbx";
    {
        // The arguments are the line end and its length, so the body's CRLF comes out as a bare
        // LF. The inner scope ends the file object before the export is read back.
        CLineFile file("\n", 1);
        ASSERT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite));
        EXPECT_EQ(doc->ExportMail(mail, file, TRUE), 0);
    }
    std::ifstream in(path, std::ios::binary);
    std::string out((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(out.find("Subject: wired\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nfirst line\n"), std::string::npos) << out;
}

// The program itself, put together by its own main(): it comes up in a fresh folder with
// settings that reach nothing and keeps running until it is told to stop.
TEST_F(Wired, TheRealProgramComesUpOnAFirstRun) {
    // The child gets a folder of its own below m_dir, so TearDown() removes it along with the
    // rest.
    std::string folder = m_dir + "program/";
    mkdir(folder.c_str(), 0700);
    std::ofstream(folder + CInstallSettings::kFileName) << "service.address=127.0.0.1\n"
                                                           "service.port=1\n"
                                                           "dial.command=exit 1\n";
    // Until exec the child only changes its folder and environment. It leaves with _exit so that
    // it neither runs the test program's exit handlers nor flushes its copied buffers. The
    // messages below print the raw wait status: exit code 3 (no folder) shows as 768 and 4 (no
    // exec) as 1024.
    pid_t child = fork();
    if (child == 0) {
        if (chdir(folder.c_str()) != 0)
            _exit(3);
        // The folder given to SetUserConfigFolder() lives in this process's memory and is lost on
        // exec; the environment carries over.
        setenv("XDG_CONFIG_HOME", (folder + "config").c_str(), 1);
        execl(SIRKANTO_BINARY_DIR "/app/sirkanto", "sirkanto", (char*)nullptr);
        _exit(4);
    }
    ASSERT_GT(child, 0);
    std::string lock = m_dir + "run/sirkanto.lock";
    int status = 0;
    bool held = false, ended = false;
    // At 25 ms a round this waits a minute at most, and stops as soon as the lock is held or the
    // child has ended.
    for (int i = 0; i < 2400 && !held && !ended; ++i) {
        usleep(25000);
        // With WNOHANG the call gives 0 while the child runs and its pid once it has ended. That
        // also reaps it, so the pid must not be waited for or signalled again.
        ended = waitpid(child, &status, WNOHANG) == child;
        // Opened without O_CREAT, so the probe cannot make the file itself; until the program has
        // created it, the open fails and the loop goes on.
        int fd = open(lock.c_str(), O_RDWR);
        if (fd >= 0) {
            // Failing to get the lock is the sign looked for: someone else holds it. If the probe
            // does get it, it gives it back at once.
            held = flock(fd, LOCK_EX | LOCK_NB) != 0;
            if (!held)
                flock(fd, LOCK_UN);
            close(fd);
        }
    }
    ASSERT_FALSE(ended) << "the program ended with status " << status;
    ASSERT_TRUE(held) << "the program is up";
    // Past start-up the first screen is made; a fault in it ends the process.
    for (int i = 0; i < 20 && !ended; ++i) {
        // Twenty rounds of 25 ms watch the child for another half second.
        usleep(25000);
        ended = waitpid(child, &status, WNOHANG) == child;
    }
    EXPECT_FALSE(ended) << "the program ended with status " << status;
    EXPECT_TRUE(std::ifstream(folder + "hux_prof.dat").good());
    // Signalled only while it is still ours to reap; the blocking wait then makes sure it is gone
    // before its folder is deleted.
    if (!ended) {
        kill(child, SIGTERM);
        waitpid(child, &status, 0);
    }
}

// The program's keys, pressed on the screens that answer them.
TEST_F(Wired, TheKeysOfTheHouseAndTheTransferScreen) {
    ASSERT_NO_FATAL_FAILURE(Enrol());
    RegisterHouseScreen();
    WriteSettings("");
    ASSERT_TRUE(Start());
    AnswerBoxes(IDNO);
    CMainFrame* frame = Frame();
    ASSERT_TRUE(frame);
    TestPump();
    // Both look up the active view anew on each call, since changing screens replaces it and a
    // kept pointer would go stale.
    auto house = [&] { return dynamic_cast<CWelcome*>(frame->GetActiveView()); };
    auto online = [&] { return dynamic_cast<COnline*>(frame->GetActiveView()); };
    ASSERT_TRUE(house());

    // Start-up may have shown notices of its own, which must not count as the answer to Esc.
    m_boxes.clear();
    TestKey(VK_ESCAPE, false, false, house());
    TestPump(6);
    ASSERT_EQ(Frame(), frame) << "No keeps the program";
    ASSERT_EQ(m_boxes.size(), 1u) << "Esc on the house asks to close";
    EXPECT_EQ(m_boxes[0], CHuxDoc::CloseQuestion(0));

    // With nothing to send or fetch the zurrog's keys say so, as its click does.
    for (UINT key : {'F', 'K'}) {
        SCOPED_TRACE(key);
        m_boxes.clear();
        // The third argument is Ctrl, so these are Ctrl+F and Ctrl+K.
        TestKey(key, false, true, house());
        TestPump(6);
        ASSERT_EQ(m_boxes.size(), 1u);
        EXPECT_EQ(m_boxes[0], Str(1157));
    }

    frame->SendMessage(WM_COMMAND, kTransferCommand, 0);
    TestPump();
    ASSERT_TRUE(online());
    TestKey(VK_ESCAPE, false, false, online());
    TestPump(6);
    EXPECT_TRUE(house()) << "Esc leaves the transfer screen";

    frame->SendMessage(WM_COMMAND, kTransferCommand, 0);
    TestPump();
    ASSERT_TRUE(online());
    // Checked first, so that leaving the idle state below can only be the key's doing.
    ASSERT_EQ(online()->m_transfer->m_sceneState, kSceneIdle);
    TestKey('S', false, true, online());
    TestPump();
    EXPECT_NE(online()->m_transfer->m_sceneState, kSceneIdle) << "Ctrl+S starts the transfer";
}

// The splash, the house's introduction and the tips come one after the other, not over each other.
TEST_F(Wired, StartUpWindowsComeOneAfterTheOther) {
    ASSERT_NO_FATAL_FAILURE(Enrol());
    InstallHouseWindows();
    WriteSettings("");
    ASSERT_TRUE(Start());
    std::vector<std::string> order;
    // Used in place of AnswerBoxes() so that box texts and dialogs land in one list and their
    // order can be compared.
    SetMessageBoxHandler([&order](const CString& text, UINT, int) {
        order.push_back(text.str());
        return IDOK;
    });
    CSplashWindow* splash = CSplashWindow::Current();
    ASSERT_TRUE(splash) << "an enrolled program greets with its splash";
    CRect s, m;
    splash->GetWindowRect(&s);
    Frame()->GetWindowRect(&m);
    // Two pixels either way leave room for rounding when odd sizes are halved.
    EXPECT_LE(std::abs(s.CenterPoint().x - m.CenterPoint().x), 2) << "over the middle of the window";
    EXPECT_LE(std::abs(s.CenterPoint().y - m.CenterPoint().y), 2);
    TestPump(10);
    EXPECT_TRUE(order.empty()) << "nothing comes over the splash";

    // Set up before the splash goes, because the tips run a modal loop inside the pump, and the
    // pump cannot return until something ends that dialog.
    TestWhenModal([&order] {
        if (CDialog* d = AfxGetModalDialog()) {
            order.push_back(dynamic_cast<CTipsDlg*>(d) ? "tips" : "another dialog");
            d->EndDialog(IDCANCEL);
        }
    });
    // From here the waiting windows may come: the tips first, and the introduction's box only
    // after they are closed.
    CSplashWindow::HideSplashScreen();
    TestPump(20);
    EXPECT_EQ(order, (std::vector<std::string>{"tips", Str(1160).str()}));

    // Puts the hooks back as SetUp() left them, without the ones the house windows added.
    g_appWindowHooks = {};
    g_appWindowHooks.beforeDocument = &WireProgram;
    CSplashWindow::EnableSplashScreen(FALSE);
}

// An unattended download has nobody to close the tips, so they do not come.
TEST_F(Wired, AnUnattendedDownloadShowsNoTips) {
    ASSERT_NO_FATAL_FAILURE(Enrol(true));
    InstallHouseWindows();
    WriteSettings("");
    int tips = 0;
    TestWhenModal([&tips] {
        if (CDialog* d = AfxGetModalDialog()) {
            tips += dynamic_cast<CTipsDlg*>(d) != nullptr;
            // Whatever dialog comes is closed, so the run cannot hang in a modal loop; only tips
            // are counted.
            d->EndDialog(IDCANCEL);
        }
    });
    // Start() passes just the program name, so the switch is handed over here by hand.
    m_args = {const_cast<char*>("sirkanto"), const_cast<char*>("-download")};
    m_app->m_argc = 2;
    m_app->m_argv = m_args.data();
    m_app->InitInstance();
    TestPump(20);
    EXPECT_EQ(tips, 0);
    g_appWindowHooks = {};
    g_appWindowHooks.beforeDocument = &WireProgram;
}

// The entrance's "further addresses" function opens the external-account dialog over the house.
TEST_F(Wired, TheFurtherAddressesFunctionOpensItsDialog) {
    ASSERT_NO_FATAL_FAILURE(Enrol(true));
    RegisterHouseScreen();
    WriteSettings("");
    ASSERT_TRUE(Start());
    AnswerBoxes(IDOK);
    CMainFrame* frame = Frame();
    ASSERT_TRUE(frame);
    TestPump();
    auto* house = dynamic_cast<CWelcome*>(frame->GetActiveView());
    ASSERT_TRUE(house);
    std::vector<std::string> dialogs;
    // At the entrance: the key, and the function "További címek"; then the dialog it opens.
    TestWhenModal([&dialogs] {
        CDialog* d = AfxGetModalDialog();
        dialogs.push_back(dynamic_cast<CLoginDlg*>(d) ? "entrance" : "another");
        if (!d)
            return;
        // The inner callback is set before OK is pressed, since the next dialog opens as a result
        // of that press and would otherwise wait for input.
        TestWhenModal([&dialogs] {
            CDialog* next = AfxGetModalDialog();
            dialogs.push_back(dynamic_cast<CMoreAddressesDlg*>(next) ? "further addresses" : "another");
            if (next)
                next->EndDialog(IDCANCEL);
        });
        // Control 1003 takes the key and 1012 is the list of functions; the WM_COMMAND below then
        // acts as a press of OK.
        d->SetDlgItemText(1003, "titok");
        static_cast<CComboBox*>(d->GetDlgItem(1012))->SetCurSel(kMoreAddresses);
        d->SendMessage(WM_COMMAND, IDOK, 0);
    });
    TestKey('1', false, false, house);
    TestPump(6);
    EXPECT_EQ(dialogs, (std::vector<std::string>{"entrance", "further addresses"}));
    // Using this function does not enter the flat, so none may be current afterwards.
    EXPECT_EQ(frame->GetHuxDoc()->m_currentFlat, nullptr);
}

TEST_F(Wired, AFlatIsEnteredWithItsKeyAndLeftWithEsc) {
    ASSERT_NO_FATAL_FAILURE(Enrol(true));
    {
        // Two letters in the flat's mail cabinet.
        CHuxFolder cabinet;
        // Folder 3 of flat 1, the same index the desk is expected to open on below. The letters
        // are written before Start(), so the program finds them on disk.
        cabinet.m_path = (m_dir + std::string(FolderFileName(1, 3))).c_str();
        cabinet.SetKey(4242);
        cabinet.LoadMBox(0);
        for (const char* subject : {"Szia", "Holnap"}) {
            MailRecord mail;
            mail.m_subject = subject;
            mail.m_from = "bela@pelda.hu";
            mail.m_to = "anna@pelda.hu";
            mail.m_body = "Hello";
            mail.m_date.Parse("Mon, 4 Mar 2024 10:00:00 +0100");
            mail.m_state = MailState::kBodyLoaded;
            ASSERT_TRUE(cabinet.WriteMail(&mail));
        }
    }
    RegisterHouseScreen();
    RegisterFolderScreen();
    WriteSettings("");
    ASSERT_TRUE(Start());
    AnswerBoxes(IDOK);
    CMainFrame* frame = Frame();
    ASSERT_TRUE(frame);
    TestPump();
    auto* house = dynamic_cast<CWelcome*>(frame->GetActiveView());
    ASSERT_TRUE(house);
    TestWhenModal([] {
        CDialog* d = AfxGetModalDialog();
        if (!d)
            return;
        // A flat without a key is told so at its door; the notice is put off.
        TestWhenModal([] {
            if (CDialog* notice = AfxGetModalDialog())
                notice->EndDialog(IDCANCEL);
        });
        d->SetDlgItemText(1003, "titok");
        static_cast<CComboBox*>(d->GetDlgItem(1012))->SetCurSel(kEnterFlat);
        d->SendMessage(WM_COMMAND, IDOK, 0);
    });
    TestKey('1', false, false, house);
    TestPump(10);
    auto* desk = dynamic_cast<CSelView*>(frame->GetActiveView());
    ASSERT_TRUE(desk) << "the flat opens on its desk";
    EXPECT_EQ(frame->m_currentScreen, (UINT)kScreenFolder);
    ASSERT_TRUE(desk->Working());
    // The desk must show the folder filled above, hence index 3 and two letters.
    EXPECT_EQ(desk->WorkingIndex(), 3);
    EXPECT_EQ(desk->Working()->GetCount(), 2);
    TestKey(VK_ESCAPE, false, false, desk);
    TestPump(6);
    EXPECT_EQ(frame->m_currentScreen, (UINT)kScreenHouse) << "Esc leads back to the house";
    EXPECT_EQ(frame->GetHuxDoc()->m_currentFlat, nullptr);
    // The registration belongs to the frame class, not to this window, and would otherwise reach
    // later tests.
    CMainFrame::RegisterScreen(kScreenFolder, nullptr);
}

} // namespace
