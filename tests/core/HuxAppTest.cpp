/*
 * Checks the application object: its option parsing, log, purge of data files, window geometry,
 * temporary folder and message box routing. A test that writes into the program directory first
 * points m_programDir at a new one from TempDir, so no two tests share files there. The message
 * box handler outlives a CHuxApp, so its test takes it out again.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/HuxApp.h"
#include "platform/base/CFile.h"
#include "platform/base/FileSystem.h"

namespace {

std::string TempDir() {
    char dir[] = "/tmp/appXXXXXX";
    return std::string(mkdtemp(dir)) + "/";
}

void Touch(const std::string& path) {
    std::ofstream(path) << "x";
}

// Only the o of "auto" has to be lower case: AUTolog and autoLOG pass, autOlog does not. Both
// dashes are needed and nothing may follow the word.
TEST(HuxApp, OptionsFollowTheirCaseRules) {
    struct Case {
        const char* arg;
        bool logs;
    } cases[] = {{"--autolog", true},  {"--AUTolog", true},   {"--autoLOG", true},
                 {"--autOlog", false}, {"--autologx", false}, {"-autolog", false}};
    for (const Case& c : cases) {
        CHuxApp app;
        app.m_programDir = TempDir().c_str();
        const char* argv[] = {c.arg};
        app.ParseOptions(1, argv);
        EXPECT_EQ(app.m_logOn != 0, c.logs) << c.arg;
    }
    CHuxApp app;
    const char* argv[] = {"-NOTOOLTIP", "-download", "-szin_olv", "FF0000", "-szin_hatter"};
    app.ParseOptions(5, argv);
    EXPECT_EQ(app.m_noTooltips, 1);
    EXPECT_EQ(app.m_downloadMode, 1);
    EXPECT_EQ(app.m_colorReadText, 0x0000FFu) << "red with the bytes exchanged";
    EXPECT_EQ(app.m_colorReadBack, RGB(255, 255, 255)) << "a colour option last changes nothing";
}

// A number longer than an integer holds must not stop at its maximum: the 26 digits still give
// 0000FF, blue, from their last six.
TEST(HuxApp, ColourArgumentsAreReadAsHexDigitsFromTheirFirstCharacter) {
    struct Case {
        const char* text;
        COLORREF colour;
    } cases[] = {
        {"40A0FF", RGB(0x40, 0xA0, 0xFF)},
        {"40a0ffzz", RGB(0x40, 0xA0, 0xFF)}, // the digits end the number
        {"zz", 0},
        {"", 0},
        {" 40A0FF", 0}, // leading text that is no digit gives 0: blanks, signs, a "0x" prefix
        {"+40A0FF", 0},
        {"-1", 0},
        {"0x40A0FF", 0},
        {"1140A0FF", RGB(0x40, 0xA0, 0xFF)}, // only the low six digits make the colour
        {"FFFFFFFFFFFFFFFFFFFF0000FF", RGB(0, 0, 0xFF)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CHuxApp::ParseColorOption(c.text), c.colour) << c.text;
}

TEST(HuxApp, LogWritesBytesUnchangedUnlessSuppressed) {
    CHuxApp app;
    app.m_programDir = TempDir().c_str();
    app.OpenLogFile();
    ASSERT_TRUE(app.m_logOn);
    app.Log("one\r\n");
    {
        // Lives for this block only; its end lets the next line be logged again.
        CLogSuppressor quiet;
        app.Log("PASS secret\r\n");
    }
    app.Log("two\r\n");
    // Closed first so that the whole log is in the file before it is read.
    app.m_logFile.Close();
    std::ifstream f(std::string(app.MakePath("hux.log")), std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(f)), {});
    EXPECT_EQ(all, "one\r\ntwo\r\n");
}

// A name goes only if it is huxa, four digits and .dat, in either case.
TEST(HuxApp, PurgeDeletesOnlyAdvertFileNames) {
    CHuxApp app;
    std::string d = TempDir();
    app.m_programDir = d.c_str();
    for (const char* n : {"huxa0001.dat", "HUXA0002.DAT", "huxa001.dat", "huxa00x1.dat", "huxb0001.dat"})
        Touch(d + n);
    app.PurgeOldDataFiles();
    EXPECT_FALSE(FileExists((d + "huxa0001.dat").c_str()));
    EXPECT_FALSE(FileExists((d + "HUXA0002.DAT").c_str()));
    EXPECT_TRUE(FileExists((d + "huxa001.dat").c_str()));
    EXPECT_TRUE(FileExists((d + "huxa00x1.dat").c_str()));
    EXPECT_TRUE(FileExists((d + "huxb0001.dat").c_str()));
}

// A screen under 640x480 gives an empty rectangle. On one of just that size the frame hangs
// outside: left is -5, top -(20 + 5), right 640 + 5 and bottom 480 + 5, which leaves the client
// area at 0,0.
TEST(HuxApp, MainWindowRectangle) {
    EXPECT_EQ(CHuxApp::MainWindowRectFor(639, 480, 4, 4, 20, 0), (RECT{0, 0, 0, 0}));
    EXPECT_EQ(CHuxApp::MainWindowRectFor(640, 479, 4, 4, 20, 0), (RECT{0, 0, 0, 0}));
    EXPECT_EQ(CHuxApp::MainWindowRectFor(640, 480, 5, 4, 20, 0), (RECT{-5, -25, 645, 485}));
    RECT r = CHuxApp::MainWindowRectFor(1024, 768, 5, 4, 20, 0);
    EXPECT_EQ(r.right - r.left, 650);
    EXPECT_EQ(r.bottom - r.top, 480 + 20 + 10);
}

TEST(HuxApp, TempFolderIsPrivateAndCleared) {
    CHuxApp app;
    CString dir = GetTempDir();
    ASSERT_FALSE(dir.IsEmpty());
    struct stat st;
    ASSERT_EQ(stat(dir, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    Touch(std::string(dir) + "a.txt");
    ASSERT_EQ(symlink("/etc/hostname", (std::string(dir) + "link").c_str()), 0);
    app.ClearTempDir();
    EXPECT_FALSE(FileExists(dir));
    EXPECT_TRUE(FileExists("/etc/hostname")) << "a link is removed, never followed";
}

TEST(HuxApp, MessageBoxesGoThroughTheHandler) {
    EXPECT_EQ(HuxMessageBoxText("q", MB_YESNO, 0), IDNO) << "no handler: a question is not answered yes";
    CString seen;
    SetMessageBoxHandler([&](const CString& t, UINT b, int p) {
        seen.Format("%s/%u/%d", (const char*)t, b, p);
        return IDYES;
    });
    // The handler gets the button bits without the icon: 0x34 goes in and 4 arrives.
    EXPECT_EQ(HuxMessageBoxText("q", MB_YESNO | MB_ICONEXCLAMATION, 3), IDYES);
    EXPECT_EQ(seen, "q/4/3");
    // The handler refers to the local seen, so it must not stay installed past this test.
    SetMessageBoxHandler(nullptr);
}

} // namespace
