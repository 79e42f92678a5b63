/*
 * Checks the entrance's rules without a window. EntranceLogic reports its effects through the
 * EntranceHost interface, and a recording host turns these calls into a log of strings, so both
 * the calls and their order can be compared. Timers don't run by themselves here: a test calls
 * Timer with an id and looks at what the logic asked for next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/FlatKey.h"
#include "platform/base/Resource.h"
#include "res/ProgramResources.h"
#include "screens/EntranceLogic.h"

namespace {

// Notices are kept apart from the log and only the last one is stored, so the log expectations
// don't mention them.
class RecordingEntrance : public EntranceHost {
public:
    void StartTimer(UINT id, UINT ms) override {
        log.push_back("timer " + std::to_string(id) + " " + std::to_string(ms));
    }
    void StopTimer(UINT id) override { log.push_back("kill " + std::to_string(id)); }
    void ShowNotice(const CString& text) override { notice = text.str(); }
    void SelectKey() override { log.push_back("select key"); }
    void PlaySound(UINT id) override { log.push_back("sound " + std::to_string(id)); }
    std::vector<std::string> log;
    std::string notice;
};

using Log = std::vector<std::string>;

struct EntranceLogicTest : ::testing::Test {
    void SetUp() override {
        SetResourceModules({&ProgramResources()});
        key.SetText("titok");
    }
    FlatKey key;
    RecordingEntrance host;
};

TEST_F(EntranceLogicTest, FunctionsAndGreeting) {
    CStringArray names;
    EntranceLogic::GetFunctionNames(names);
    ASSERT_EQ(names.GetSize(), 7);
    EXPECT_EQ(names[0], CString("Bel\xe9p\xe9s"));
    EXPECT_EQ(names[2], CString("Elfelejtettem a kulcsom"));
    EXPECT_EQ(names[6], CString("Lev\xe9lsz\xfbr\xf5"));

    // The name carries percent signs on purpose: it must be inserted as plain text and not be read
    // as a format itself.
    EntranceLogic logic(host, key, "100% Kiss %s", "");
    EXPECT_EQ(logic.FormatGreeting("Kedves %s!"), CString("Kedves 100% Kiss %s!"));
}

TEST_F(EntranceLogicTest, TheNoticeScrollsAfterTwoSecondsThenEvery300ms) {
    CString notice;
    LoadStringAnyModule(notice, 1057);
    EntranceLogic logic(host, key, "Kiss Anna", notice);
    logic.Start();
    EXPECT_EQ(host.log, (Log{"timer 1 2000", "sound 57839"}));
    EXPECT_TRUE(logic.Timer(1));
    EXPECT_EQ(host.log, (Log{"timer 1 2000", "sound 57839", "kill 1", "timer 2 300"}));
    EXPECT_TRUE(host.notice.empty()); // the first move comes with the next tick

    EXPECT_TRUE(logic.Timer(2));
    // A notice shorter than 100 characters is refilled at once.
    EXPECT_EQ(host.notice, (notice.Mid(1) + "         " + notice).str());
    EXPECT_FALSE(logic.Timer(3));

    // With an empty notice no timer is started, only the sound is played.
    RecordingEntrance quiet;
    EntranceLogic none(quiet, key, "Kiss Anna", "");
    none.Start();
    EXPECT_EQ(quiet.log, (Log{"sound 57839"}));
}

TEST_F(EntranceLogicTest, OkNeedsTheFlatsKeyUnlessItIsForgotten) {
    EntranceLogic logic(host, key, "Kiss Anna", "");
    EXPECT_FALSE(logic.Accept("rossz", 0));
    EXPECT_EQ(host.notice, "Hib\xe1s kulcs!");
    EXPECT_EQ(host.log, (Log{"select key"}));
    // The case of the key doesn't matter. Below, function 2 passes with an empty key, and it is
    // also the one whose key field is greyed.
    EXPECT_TRUE(logic.Accept("TITOK", 0));
    EXPECT_TRUE(logic.Accept("", 2));
    EXPECT_TRUE(EntranceLogic::KeyEditGreyed(2));
    EXPECT_FALSE(EntranceLogic::KeyEditGreyed(0));
}

} // namespace
