/*
 * Runs the program's start-up inside the test process and checks what it leaves behind: the main
 * frame, the files in the program directory and the message boxes shown. The fixture makes a
 * temporary directory, enters it and builds an application object, and Start passes that object a
 * command line and calls InitInstance. Files that a test wants start-up to find must be in place
 * before Start, and the boxes recorded by the handlers are read after it. One test also launches
 * the built program as a child process to compete for the instance lock.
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

#include "core/CProfileStore.h"
#include "core/HuxApp.h"
#include "platform/base/FileSystem.h"
#include "platform/base/SecretStore.h"
#include "platform/base/UserFolders.h"
#include "platform/gui/App.h"
#include "platform/gui/GuiTest.h"
#include "ui/MainFrame.h"

namespace {

std::string Read(const std::string& path) {
    // Binary mode keeps "\r\n" and bytes such as 0xff exactly as stored. A file that cannot be
    // opened yields an empty string, so a comparison with expected text fails instead of crashing.
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), {});
}

// A program directory of its own, a runtime folder for the instance lock, and boxes that answer
// as the test says while noting what they showed.
class StartUp : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the six X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char dir[] = "/tmp/startXXXXXX";
        m_dir = std::string(mkdtemp(dir)) + "/";
        m_run = m_dir + "run";
        mkdir(m_run.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", m_run.c_str(), 1);
        SetUserConfigFolder((m_dir + "config").c_str());
        ForgetSecretKey();
        char cwd[4096];
        // Start-up moves the process into another folder, and TearDown deletes the temporary one,
        // so the old directory is kept to return to.
        m_oldCwd = getcwd(cwd, sizeof(cwd));
        ASSERT_EQ(chdir(m_dir.c_str()), 0);
        m_app = std::make_unique<CHuxApp>();
        m_app->m_startUp = &CHuxApp::StartUp;
        m_app->m_shutDown = &CHuxApp::ShutDown;
        m_app->m_filterMessage = &CHuxApp::FilterMessage;
        m_app->m_skinDir = SIRKANTO_BINARY_DIR "/app/";
        SetStandardMessageBoxHandler([this](const CString& text, const CString& caption, UINT type) {
            m_boxes.push_back(text);
            m_captions.push_back(caption);
            // Only yes/no questions get the test's m_answer; every other type is answered OK.
            return (type & MB_TYPEMASK) == MB_YESNO ? m_answer : IDOK;
        });
        // These boxes go into m_boxes but add nothing to m_captions, so the two vectors share
        // indexes only while no box has come through here.
        SetMessageBoxHandler([this](const CString& text, UINT, int) {
            m_boxes.push_back(text);
            return IDNO;
        });
    }
    void TearDown() override {
        if (CWnd* main = AfxGetMainWnd())
            main->DestroyWindow();
        m_app->ExitInstance();
        m_app.reset();
        // Both handlers capture this fixture, so they are removed before it is destroyed.
        SetStandardMessageBoxHandler(nullptr);
        SetMessageBoxHandler(nullptr);
        SetUserConfigFolder("");
        ForgetSecretKey();
        (void)chdir(m_oldCwd.c_str());
        std::string cmd = "rm -rf '" + m_dir + "'";
        (void)std::system(cmd.c_str());
    }
    BOOL Start(std::vector<const char*> args = {}) {
        // m_argv points into this vector, which is therefore a member that outlives the call. The
        // arguments are all added before data() is taken, because push_back may move the storage.
        m_args = {const_cast<char*>("sirkanto")};
        for (const char* a : args)
            m_args.push_back(const_cast<char*>(a));
        m_app->m_argc = (int)m_args.size();
        m_app->m_argv = m_args.data();
        return m_app->InitInstance();
    }
    static CString Str(UINT id) {
        CString s;
        s.LoadString(id);
        return s;
    }
    std::string m_dir, m_run, m_oldCwd;
    std::unique_ptr<CHuxApp> m_app;
    std::vector<char*> m_args;
    std::vector<CString> m_boxes, m_captions;
    int m_answer = IDYES;
};

TEST_F(StartUp, TheFrameOpensWith640By480AndItsTitleInTheDataFolder) {
    ASSERT_TRUE(Start());
    auto* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd());
    ASSERT_TRUE(frame);
    CRect client;
    frame->GetClientRect(&client);
    EXPECT_EQ(client.Size(), CSize(640, 480));
    CString title;
    frame->GetWindowText(title);
    EXPECT_EQ(title, "Sirkanto 3.00 ");
    EXPECT_TRUE(frame->IsWindowVisible());
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(frame->m_currentScreen, (UINT)kScreenOnline) << "the first run starts on the transfer screen";
    // Start-up has changed the current directory to Levelek, while m_programDir still names the
    // folder the program was started in.
    EXPECT_EQ(GetCurrentDirectory() + "/", CString((m_dir + "Levelek/").c_str()));
    EXPECT_EQ(m_app->m_programDir, CString(m_dir.c_str()));
    ASSERT_TRUE(m_app->m_palette);
    EXPECT_EQ(m_app->m_palette->GetEntryCount(), 216);
    EXPECT_EQ(m_app->m_fonts[0]->GetResolvedFamily(), "Liberation Sans");
    EXPECT_TRUE(FileExists((m_dir + "hux_prof.dat").c_str()));
}

TEST_F(StartUp, ASecondStartShows57830AndEnds) {
    // The first instance is the program itself, running in a folder of its own.
    std::string other = m_dir + "first/";
    mkdir(other.c_str(), 0700);
    pid_t child = fork();
    // The child leaves by execl or _exit only, so it never returns into the test framework or runs
    // the parent's exit handlers.
    if (child == 0) {
        if (chdir(other.c_str()) != 0)
            _exit(3);
        // The folder given to SetUserConfigFolder lives in this process's memory and is lost at
        // execl, so the child gets its own through the environment. XDG_RUNTIME_DIR is inherited
        // unchanged, which makes both instances use the same lock file.
        setenv("XDG_CONFIG_HOME", (other + "config").c_str(), 1);
        execl(SIRKANTO_BINARY_DIR "/app/sirkanto", "sirkanto", (char*)nullptr);
        _exit(4);
    }
    ASSERT_GT(child, 0);
    std::string lock = m_run + "/sirkanto.lock";
    bool held = false;
    // Waits up to 2400 × 25 ms, about 60 seconds, for the child to take the lock.
    for (int i = 0; i < 2400 && !held; ++i) {
        usleep(25000);
        int fd = open(lock.c_str(), O_RDWR);
        if (fd >= 0) {
            // A refused non-blocking lock shows that another process holds it. If the probe
            // succeeds, the lock is released at once so that the child can still get it.
            held = flock(fd, LOCK_EX | LOCK_NB) != 0;
            if (!held)
                flock(fd, LOCK_UN);
            close(fd);
        }
    }
    ASSERT_TRUE(held) << "the first instance holds the lock";
    EXPECT_FALSE(Start());
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0], Str(57830));
    EXPECT_EQ(m_captions[0], "");
    EXPECT_EQ(AfxGetMainWnd(), nullptr);
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child is still running.
    EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "the first instance is not disturbed";
    kill(child, SIGTERM);
    waitpid(child, &status, 0);
}

TEST_F(StartUp, AutologWritesTheDebugLog) {
    ASSERT_TRUE(Start({"--autolog"}));
    EXPECT_TRUE(m_app->m_logOn);
    m_app->Log("start-up test\r\n");
    EXPECT_EQ(Read(m_dir + "hux.log"), "start-up test\r\n");
}

TEST_F(StartUp, ADamagedProfileIsKeptShownWith1059AndTheProgramGoesOn) {
    const std::string junk = "these bytes are no profile store";
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // Start opens the store.
    std::ofstream(m_dir + "hux_prof.dat", std::ios::binary) << junk;
    ASSERT_TRUE(Start());
    ASSERT_EQ(m_boxes.size(), 1u);
    // Position 0 means the box begins with the text of 1059; the kept file's name is looked for
    // separately below.
    EXPECT_EQ(m_boxes[0].Find(Str(1059)), 0);
    CFileFind kept;
    ASSERT_TRUE(kept.FindFile((m_dir + "hux_prof.dat.*.bad").c_str())) << "the damaged store is kept";
    // CFileFind gives a path or name only after FindNextFile has been called, even for the first
    // match.
    kept.FindNextFile();
    EXPECT_EQ(Read(std::string(kept.GetFilePath())), junk);
    EXPECT_GE(m_boxes[0].Find(kept.GetFileName()), 0) << "the message names the kept file";
    EXPECT_TRUE(AfxGetMainWnd());
    CProfileStore fresh;
    EXPECT_TRUE(fresh.Open((m_dir + "hux_prof.dat").c_str())) << "a new store in its place";
}

TEST_F(StartUp, ADamagedTailIsCutAndTheGoodRecordsStay) {
    {
        // The store is closed at the end of this block, before its file is read and appended to.
        CProfileStore before;
        ASSERT_TRUE(before.Open((m_dir + "hux_prof.dat").c_str()));
        before.SetString(0x7F0001, "kept value");
    }
    const std::string good = Read(m_dir + "hux_prof.dat");
    std::ofstream(m_dir + "hux_prof.dat", std::ios::binary | std::ios::app) << "\xff\xff\xff\xff\xff\xff";
    ASSERT_TRUE(Start());
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].Find(Str(1059)), 0);
    CFileFind kept;
    ASSERT_TRUE(kept.FindFile((m_dir + "hux_prof.dat.*.bad").c_str())) << "the damaged store is kept";
    kept.FindNextFile();
    // The kept copy still includes the damaged tail, while the store in use has the earlier
    // record.
    EXPECT_EQ(Read(std::string(kept.GetFilePath())), good + "\xff\xff\xff\xff\xff\xff");
    EXPECT_GE(m_boxes[0].Find(kept.GetFileName()), 0) << "the message names the kept file";
    EXPECT_EQ(std::string(HuxProfile().GetString(0x7F0001, "").c_str()), "kept value");
    // The store was repaired from the existing file, not made anew.
    EXPECT_FALSE(HuxProfile().IsCreated());
}

TEST_F(StartUp, AStoreThatCannotBeOpenedAsksFirst) {
    struct Case {
        int answer;
        BOOL started;
    } cases[] = {{IDNO, FALSE}, {IDYES, TRUE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // A directory in the store's place cannot be opened as a file, whatever the user's
        // permissions.
        mkdir((m_dir + "hux_prof.dat").c_str(), 0700);
        m_answer = c.answer;
        m_boxes.clear();
        EXPECT_EQ(Start(), c.started);
        ASSERT_FALSE(m_boxes.empty());
        EXPECT_EQ(m_boxes[0], Str(1159));
        if (CWnd* main = AfxGetMainWnd())
            main->DestroyWindow();
        // The same application object is started again in the next round, so this one is shut down
        // fully and the current directory set back first.
        m_app->ExitInstance();
        (void)chdir(m_dir.c_str());
    }
}

TEST_F(StartUp, TheSkinComesOnlyFromBesideTheProgram) {
    // A skin in the data folder or the current folder is not taken.
    std::string empty = m_dir + "nothing/";
    mkdir(empty.c_str(), 0700);
    // The copy lands in the folder that is current when Start runs, where a lookup by current
    // directory would find it. m_skinDir names an empty folder, so start-up has to fail.
    std::string copy = "cp '" SIRKANTO_BINARY_DIR "/app/skin.so' '" + m_dir + "'";
    ASSERT_EQ(std::system(copy.c_str()), 0);
    m_app->m_skinDir = empty.c_str();
    EXPECT_FALSE(Start());
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0], "Hi\xE1nyzik a skin.so f\xE1jl. Telep\xEDtse \xFAjra a programot!");
    EXPECT_EQ(m_captions[0], "hux") << "the application title";
}

} // namespace
