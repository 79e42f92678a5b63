/*
 * Checks how tips are taken one by one from tippek.txt, with the place kept in the profile.
 * Constructing a CTipsFile reads a tip, so objects made one after another act like successive
 * starts of the program, while GetNextTipString moves on within one object. Reading wraps at the
 * end of the file, and a changed time stamp sends it back to the beginning.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/ProfileKey.h"
#include "tests/core/HouseFixture.h"
#include "ui/TipsFile.h"

namespace {

class TipsFileTest : public HouseTest {
protected:
    // The tip that a start of the program shows, as a new dialog object reads it.
    std::string NextStartTip() {
        CTipsFile tips([this](UINT id) { reports.push_back(id); });
        return tips.m_tipText.str();
    }
    // Ids handed to the callback; the tests of ordinary reading expect none.
    std::vector<UINT> reports;
};

// Lines that are empty or begin with a semicolon, a space or a tab are skipped, which leaves three
// tips of the seven lines.
const char kTips[] = "; comment\n"
                     "first tip\n"
                     "\n"
                     " indented\n"
                     "\tsecond line skipped\n"
                     "second tip\n"
                     "third tip\n";

TEST_F(TipsFileTest, EachStartShowsTheNextTipAndWrapsAround) {
    Touch("tippek.txt", kTips);
    std::vector<std::string> shown;
    for (int i = 0; i < 4; ++i)
        shown.push_back(NextStartTip());
    EXPECT_EQ(shown, (std::vector<std::string>{"first tip\n", "second tip\n", "third tip\n", "first tip\n"}));
    EXPECT_TRUE(reports.empty());
}

TEST_F(TipsFileTest, NextTipWithinOneDialogWrapsToTheFirstTip) {
    Touch("tippek.txt", kTips);
    CTipsFile tips;
    std::vector<std::string> shown{tips.m_tipText.str()};
    for (int i = 0; i < 3; ++i) {
        tips.GetNextTipString();
        shown.push_back(tips.m_tipText.str());
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"first tip\n", "second tip\n", "third tip\n", "first tip\n"}));
}

TEST_F(TipsFileTest, AChangedFileIsReadFromItsBeginning) {
    Touch("tippek.txt", kTips);
    EXPECT_EQ(NextStartTip(), "first tip\n");
    EXPECT_EQ(NextStartTip(), "second tip\n");
    Restart();
    EXPECT_EQ(NextStartTip(), "third tip\n"); // unchanged stamp: goes on across starts

    Touch("tippek.txt", "new one\nnew two\n");
    auto path = std::filesystem::path(Path("tippek.txt"));
    // Two writes in quick succession could carry the same stamp, and the old place would then
    // still count. An hour's difference rules that out.
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::hours(1));
    EXPECT_EQ(NextStartTip(), "new one\n");
}

TEST_F(TipsFileTest, MissingOrEmptyFileShowsTheNoticeAndStoresNoPlace) {
    // The missing file has to come first, because Touch creates it for the second pass.
    for (const char* content : {(const char*)nullptr, ""}) {
        if (content)
            Touch("tippek.txt", content);
        CTipsFile* tips = new CTipsFile;
        EXPECT_FALSE(tips->IsOpen());
        EXPECT_EQ(tips->m_tipText,
                  CString("valaki elt\xfcntette a tippek \xe9s tr\xfckk\xf6k \xe1llom\xe1ny\xe1t."));
        delete tips;
        // Getting the unusual default back proves that no place was written, not even by the
        // destructor.
        EXPECT_EQ(HuxProfile().GetInt(ProfileKey::TipsPosition, 12345), 12345u);
    }
}

TEST_F(TipsFileTest, LongLinesAreReadInPiecesAndAFileWithoutTipsEnds) {
    std::string longLine(1500, 'a');
    // The 1501 characters come in two pieces: 999 without a line end, then 501 and the newline.
    Touch("tippek.txt", longLine + "\n");
    CTipsFile tips;
    EXPECT_EQ(tips.m_tipText.str(), std::string(999, 'a'));
    tips.GetNextTipString();
    EXPECT_EQ(tips.m_tipText.str(), std::string(501, 'a') + "\n");

    Touch("tippek.txt", "; only\n  comments\n");
    Restart();
    // With nothing but skipped lines the search has to give up with an empty text instead of
    // wrapping forever.
    CTipsFile none;
    EXPECT_TRUE(none.m_tipText.IsEmpty());
}

TEST_F(TipsFileTest, ShowAtStartupFollowsTheProfile) {
    Touch("tippek.txt", kTips);
    {
        CTipsFile tips;
        EXPECT_TRUE(tips.m_showAtStartup);
        tips.m_showAtStartup = FALSE;
        tips.SaveShowAtStartup();
    }
    Restart();
    EXPECT_EQ(HuxProfile().GetInt(ProfileKey::TipsOff, 0), 1u);
    EXPECT_FALSE(CTipsFile().m_showAtStartup);
}

// The tips file that comes with the program: Windows-1250 text whose every tip a start can show.
TEST_F(TipsFileTest, TheShippedTipsFileReadsTipAfterTip) {
    std::ifstream in(SIRKANTO_BINARY_DIR "/app/tippek.txt", std::ios::binary);
    ASSERT_TRUE(in) << "the build puts the tips file beside the program";
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // In UTF-8 this byte begins most Hungarian accented letters; in Windows-1250 it is a letter
    // Hungarian does not use.
    EXPECT_EQ(all.find("\xc3"), std::string::npos) << "no UTF-8 left in it";
    Touch("tippek.txt", all.c_str());
    std::vector<std::string> shown;
    // Goes on until the first tip comes round again. The empty() test comes first because front()
    // needs an element, and the limit of 100 below ends the loop if that tip never returns.
    for (std::string tip = NextStartTip(); shown.empty() || tip != shown.front(); tip = NextStartTip()) {
        ASSERT_LT(tip.size(), 999u);
        ASSERT_FALSE(tip.empty());
        shown.push_back(tip);
        ASSERT_LT(shown.size(), 100u);
    }
    EXPECT_GE(shown.size(), 10u);
    EXPECT_TRUE(reports.empty());
}

} // namespace
