#pragma once
// The main frame over a document in a program directory of the test's own, with the skin.
#include <cstdlib>
#include <memory>
#include <string>

#include "core/CProfileStore.h"
#include "core/HuxApp.h"
#include "core/HuxDoc.h"
#include "core/ProfileKey.h"
#include "platform/base/SecretStore.h"
#include "platform/base/UserFolders.h"
#include "platform/gui/DocView.h"
#include "tests/ui/SkinFixture.h"
#include "ui/MainFrame.h"

class FrameTest : public SkinTest {
protected:
    void SetUp() override {
        SkinTest::SetUp();
        char dir[] = "/tmp/frameXXXXXX";
        m_dir = std::string(mkdtemp(dir)) + "/";
        m_app = std::make_unique<CHuxApp>();
        m_app->m_programDir = m_dir.c_str();
        SetUserConfigFolder((m_dir + "config").c_str());
        ForgetSecretKey();
        ASSERT_TRUE(HuxProfile().Open((m_dir + "hux_prof.dat").c_str()));
        HuxProfile().SetInt(ProfileKey::InstallationNumber, 4711);
        CHuxDoc::s_hooks = CHuxDoc::Hooks();
        ForgetTip();
    }
    void TearDown() override {
        if (CWnd* main = AfxGetMainWnd())
            main->DestroyWindow();
        m_app.reset();
        SetUserConfigFolder("");
        ForgetSecretKey();
        CHuxDoc::s_hooks = CHuxDoc::Hooks();
        ForgetTip();
        std::string cmd = "rm -rf '" + m_dir + "'";
        (void)std::system(cmd.c_str());
        SkinTest::TearDown();
    }
    CMainFrame* Open() {
        AfxAddDocTemplate(new CSingleDocTemplate(
            128, [] { return (CDocument*)new CHuxDoc; }, [] { return (CFrameWnd*)new CMainFrame; },
            [](void*) { return CMainFrame::MakeScreen(kScreenHouse); }));
        if (!AfxOnFileNew())
            return nullptr;
        return dynamic_cast<CMainFrame*>(AfxGetMainWnd());
    }
    // The tip under the cursor is the process's, as in the program; a frame made by another
    // test would otherwise start over the last test's spot and arm no hover timer.
    static void ForgetTip() {
        g_tipUnderCursor = -1;
        g_tipShownAt = POINT{0, 0};
    }
    std::string m_dir;
    std::unique_ptr<CHuxApp> m_app;
};
