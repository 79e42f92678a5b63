/*
 * Checks how sound events are registered under the current user's registry keys and which of them
 * play. Each event has a label and a .current subkey naming its sound file. Playing ends in a
 * recording function instead of the sound system, so the tests compare lists of file names.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/base/Registry.h"
#include "platform/gui/Sound.h"
#include "tests/core/HouseFixture.h"
#include "ui/SoundEvents.h"

namespace {

// Global because the sound starter is a plain function, which cannot reach the fixture; SetUp
// clears it so that one test's sounds do not show up in the next.
std::vector<std::string> g_played;
BOOL RecordSound(const CString& file) {
    g_played.push_back(file.str());
    return TRUE;
}

class SoundEventsTest : public HouseTest {
protected:
    void SetUp() override {
        HouseTest::SetUp();
        g_played.clear();
        SetSoundStarter(&RecordSound);
        app = "AppEvents\\Schemes\\Apps\\" + std::string(GetProgramKeyName());
    }
    void TearDown() override {
        // The recorder is taken out before the base fixture is torn down, so later code no longer
        // reaches it.
        SetSoundStarter(nullptr);
        HouseTest::TearDown();
    }
    std::string Value(const std::string& path) {
        CString v;
        if (RegGetString(HKEY_CURRENT_USER, path.c_str(), nullptr, v) != ERROR_SUCCESS)
            return "<none>";
        return v.str();
    }
    void Choose(const char* event, const std::string& file) {
        RegSetString(HKEY_CURRENT_USER, (app + "\\" + event + "\\.current").c_str(), nullptr, file.c_str());
    }
    std::string app;
    CSoundEvents events;
};

TEST_F(SoundEventsTest, RegistersEveryEventForTheSoundSettings) {
    events.RegisterAll(kSoundEventIds, TRUE);
    EXPECT_EQ(Value(app), "Sirkanto");
    // The connectend label is split in two literals because a hex escape takes every hex digit
    // after it: the d would otherwise become part of \xf5.
    struct {
        const char* name;
        const char* label;
    } expected[] = {
        {"hux_start", "A HUX indul\xe1sa"},
        {"hux_enter", "Bel\xe9p\xe9s a lak\xe1sba"},
        {"hux_passwd", "Lak\xe1sbej\xe1rat"},
        {"hux_online", "Adat\xe1tviteli k\xe9perny\xf5"},
        {"hux_connect", "A kapcsolat l\xe9trej\xf6tt"},
        {"hux_connectend", "A kapcsolat befejez\xf5"
                           "d\xf6tt"},
        {"hux_connectlost", "A kapcsolat megszakadt"},
    };
    for (const auto& e : expected) {
        EXPECT_EQ(Value(app + "\\" + e.name), e.label) << e.name;
        EXPECT_EQ(Value(app + "\\" + e.name + "\\.current"), "") << e.name;
        EXPECT_EQ(Value(std::string("AppEvents\\EventLabels\\") + e.name), e.label) << e.name;
    }
}

TEST_F(SoundEventsTest, TheUsersChoiceSurvivesRegistering) {
    // A choice stored under the HUX key is carried over to the program's own key at the first
    // registering.
    RegSetString(HKEY_CURRENT_USER, "AppEvents\\Schemes\\Apps\\HUX\\hux_start\\.current", nullptr,
                 "/old/start.wav");
    events.RegisterAll(kSoundEventIds, TRUE);
    EXPECT_EQ(Value(app + "\\hux_start\\.current"), "/old/start.wav"); // taken over once

    // Now both keys hold a choice; registering again must keep the newer one in the program's key
    // and not copy the HUX one over it.
    Choose("hux_start", "/mine/start.wav");
    // Labels follow the same rule: one that is already there is not written again.
    RegSetString(HKEY_CURRENT_USER, "AppEvents\\EventLabels\\hux_enter", nullptr, "renamed");
    events.RegisterAll(kSoundEventIds, TRUE);
    EXPECT_EQ(Value(app + "\\hux_start\\.current"), "/mine/start.wav");
    EXPECT_EQ(Value("AppEvents\\EventLabels\\hux_enter"), "renamed");
}

TEST_F(SoundEventsTest, PlaysOnlyEventsWithAnExistingSound) {
    events.RegisterAll(kSoundEventIds, TRUE);
    // Only hux_enter gets a file that exists, so it alone may reach the recorder, although all
    // three events are registered and played.
    Touch("enter.wav", "RIFF");
    Choose("hux_enter", Path("enter.wav"));
    Choose("hux_passwd", Path("missing.wav"));

    events.Play(kSoundStart);  // no sound chosen
    events.Play(kSoundPasswd); // its file is gone: no default sound either
    events.Play(kSoundEnter);
    EXPECT_EQ(g_played, std::vector<std::string>{Path("enter.wav")});
}

TEST_F(SoundEventsTest, AStringWithoutSemicolonIsNoEvent) {
    events.RegisterFromString(kSoundAppName, TRUE);
    CStringArray names;
    // The enumeration must fail: a string that is no event leaves even the top AppEvents key
    // uncreated.
    EXPECT_NE(RegEnumSubKeys(HKEY_CURRENT_USER, "AppEvents", names), ERROR_SUCCESS);
    events.Play(kSoundAppName);
    EXPECT_TRUE(g_played.empty());
}

} // namespace
