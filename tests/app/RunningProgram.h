#pragma once
// The program as main() puts it together, started in a fresh folder whose installation settings
// point at the double of the central server; the test drives its screens and dialogs as a user.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "SessionPeers.h"
#include "tests/app/Enrolment.h"
#include "tests/app/ProgramReset.h"
#include "app/AppWindows.h"
#include "app/HouseWindows.h"
#include "app/ProgramWiring.h"
#include "core/CProfileStore.h"
#include "core/FlatKey.h"
#include "core/HuxApp.h"
#include "core/HuxDoc.h"
#include "core/InstallSettings.h"
#include "core/ProfileKey.h"
#include "mailsec/IssuerList.h"
#include "mailsec/SecProfile.h"
#include "adverts/ReklamRecord.h"
#include "adverts/ReklamSession.h"
#include "core/HuxFolder.h"
#include "adverts/gui/PictureHooks.h"
#include "platform/base/Resource.h"
#include "platform/base/SecretStore.h"
#include "platform/base/UserFolders.h"
#include "platform/gui/App.h"
#include "platform/gui/CDialog.h"
#include "platform/gui/GuiTest.h"
#include "platform/net/EventLoop.h"
#include "platform/net/RemoteAccess.h"
#include "screens/NoteszView.h"
#include "screens/ReadView.h"
#include "screens/SelView.h"
#include "screens/Welcome.h"
#include "screens/SecDlgs.h"
#include "screens/AddressBookAddDlg.h"
#include "session/HuxSocket.h"
#include "session/MailSender.h"
#include "session/OnlineDial.h"
#include "session/SessionPhases.h"
#include "session/TlsCredentials.h"
#include "session/screen/Online.h"
#include "ui/MainFrame.h"
#include "ui/Bases.h"
#include "core/NoteszExport.h"

class RunningProgram : public ::testing::Test {
protected:
    void SetUp() override {
        mkdir(SIRKANTO_BINARY_DIR "/screenshots", 0755);
        m_dir = m_tmp.path + "/";
        std::string run = m_dir + "run";
        mkdir(run.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
        SetUserConfigFolder((m_dir + "config").c_str());
        ForgetSecretKey();
        char cwd[4096];
        m_oldCwd = getcwd(cwd, sizeof(cwd));
        ASSERT_EQ(chdir(m_dir.c_str()), 0);
        CHuxSocket::ClearAbort();
        m_app = std::make_unique<CHuxApp>();
        m_app->m_startUp = &CHuxApp::StartUp;
        m_app->m_shutDown = &CHuxApp::ShutDown;
        m_app->m_filterMessage = &CHuxApp::FilterMessage;
        m_app->m_skinDir = SIRKANTO_BINARY_DIR "/app/";
        // The screens main() installs, without the windows that greet at start-up.
        RegisterHouseScreen();
        RegisterFolderScreen();
        RegisterNoteszScreen();
        g_appWindowHooks.beforeDocument = &WireProgram;
        SetStandardMessageBoxHandler([this](const CString& text, const CString&, UINT) {
            m_boxes.push_back(text.str());
            return IDOK;
        });
    }
    void TearDown() override {
        m_polls.clear();
        if (CWnd* main = AfxGetMainWnd())
            main->DestroyWindow();
        m_app->ExitInstance();
        m_app.reset();
        ForgetProgramWiring();
        InstallSettings().Clear();
        FreeTlsCredentials();
        SetStandardMessageBoxHandler(nullptr);
        SetMessageBoxHandler(nullptr);
        SetUserConfigFolder("");
        ForgetSecretKey();
        (void)chdir(m_oldCwd.c_str());
    }

    // An installation the service has enrolled; with a flat, Kiss Anna (user 4242, lamp lit, the
    // four first drawers) lives in flat 1 behind the key "titok".
    void Enrol(bool withFlat = false) {
        CProfileStore store;
        ASSERT_TRUE(store.Open((m_dir + "hux_prof.dat").c_str()));
        EnrolInstallation(store, withFlat);
        if (!withFlat)
            return;
        store.SetInt(ProfileKey::Flat(1, FlatField::Lamp), 1);
        store.SetString(ProfileKey::Flat(1, FlatField::MailAddress), "anna@pelda.hu");
        // The drawers a registration gives.
        store.SetInt(ProfileKey::Flat(1, FlatField::DrawerRows), 1);
        const char* drawers[4] = {"Csal\xe1\x64", "Bar\xe1tok", "Munka", "Egy\xe9\x62"};
        for (int i = 0; i < 4; ++i)
            store.SetString(ProfileKey::Flat(1, FlatField::DrawerName(i)), drawers[i]);
    }
    // The installation settings: the TLS credentials of the test peers and the server's double.
    void WriteSettings(int port) {
        InstallTestSettings(m_tmp.path, "service.address=127.0.0.1\nservice.port=" + std::to_string(port) +
                                            "\nmail.domain1=pelda.hu\nmail.domain2=masik.hu\n"
                                            "mail.message_id_domain=posta.example\n");
    }
    BOOL Start() {
        m_args = {const_cast<char*>("sirkanto")};
        m_app->m_argc = 1;
        m_app->m_argv = m_args.data();
        const BOOL started = m_app->InitInstance();
        // The start-up installs the program's own boxes; here they answer OK and are noted.
        SetMessageBoxHandler([this](const CString& text, UINT, int) {
            m_boxes.push_back(text.str());
            return IDOK;
        });
        return started;
    }
    CMainFrame* Frame() { return dynamic_cast<CMainFrame*>(AfxGetMainWnd()); }
    CHuxDoc* Doc() { return Frame() ? Frame()->GetHuxDoc() : nullptr; }
    template <class T> T* Screen() {
        TestPump();
        return Frame() ? dynamic_cast<T*>(Frame()->GetActiveView()) : nullptr;
    }
    // Steps for the modal dialogs to come, one for each dialog, run when the dialog of its
    // template is up. A step may open dialogs of its own, whose steps then run inside it.
    void WhenDialogs(std::vector<std::pair<UINT, std::function<void(CDialog&)>>> steps) {
        struct State {
            std::deque<std::pair<UINT, std::function<void(CDialog&)>>> queue;
            std::vector<CDialog*> busy; // the dialogs whose steps are running
            CDialog* done = nullptr;    // handled, and still up until its loop returns
        };
        auto state = std::make_shared<State>();
        state->queue.assign(steps.begin(), steps.end());
        auto poll = std::make_shared<std::function<void(int)>>();
        std::weak_ptr<std::function<void(int)>> weak = poll;
        *poll = [state, weak](int left) {
            auto self = weak.lock();
            if (!self || state->queue.empty() || left <= 0)
                return;
            AfxPostTask([self, left] { (*self)(left - 1); });
            CDialog* d = AfxGetModalDialog();
            if (!d || !d->IsModalRunning())
                return;
            if (d != state->done)
                state->done = nullptr;
            if (d == state->done || std::find(state->busy.begin(), state->busy.end(), d) != state->busy.end())
                return;
            if (d->m_nIDHelp == state->queue.front().first) {
                auto step = state->queue.front().second;
                state->queue.pop_front();
                state->busy.push_back(d);
                step(*d);
                state->busy.pop_back();
                state->done = d;
            }
        };
        m_polls.push_back(poll);
        AfxPostTask([poll] { (*poll)(20000); });
    }
    // Clicks the start lamp of the transfer screen and pumps until the transfer is over.
    bool RunTransfer(COnline* online, CentralDouble& server) {
        TestClick(&online->m_startLamp);
        CHuxDoc* doc = Doc();
        bool ended = GetEventLoop()->RunUntil([doc] { return doc->m_transferState != 1; }, 60000);
        GetEventLoop()->RunUntil([] { return false; }, 200);
        server.Wait();
        TestPump();
        return ended;
    }
    static void Press(CWnd* wnd, UINT id) { wnd->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
    static void Shot(CWnd* wnd, const std::string& name) {
        EXPECT_TRUE(TestGrab(wnd, (SIRKANTO_BINARY_DIR "/screenshots/" + name).c_str())) << name;
    }
    static std::string Str(UINT id) {
        CString s;
        LoadStringAnyModule(s, id);
        return s.str();
    }
    std::string LastBox() const { return m_boxes.empty() ? std::string() : m_boxes.back(); }
    bool Shown(const std::string& text) const {
        for (const std::string& b : m_boxes)
            if (b == text)
                return true;
        return false;
    }

    TempDir m_tmp;
    std::string m_dir, m_oldCwd;
    std::unique_ptr<CHuxApp> m_app;
    std::vector<char*> m_args;
    std::vector<std::string> m_boxes;
    std::vector<std::shared_ptr<std::function<void(int)>>> m_polls;
};
