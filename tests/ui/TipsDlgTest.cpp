/*
 * Runs the tips dialog modally and works its controls by messages while it is open. The first test
 * then restarts the house fixture and checks that the check box and the place in the tips file
 * were kept.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/ProfileKey.h"
#include "platform/gui/GuiTest.h"
#include "tests/core/HouseFixture.h"
#include "ui/TipsDlg.h"

namespace {

// Set while the program loads, before main, so that Qt finds it when its application object
// starts; the 1 overwrites a value already set.
const int kOffscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1);

std::string ShotPath(const std::string& name) {
    std::string dir = std::string(SIRKANTO_BINARY_DIR) + "/screenshots";
    std::filesystem::create_directories(dir);
    return dir + "/" + name;
}

class TipsDlgTest : public HouseTest {};

TEST_F(TipsDlgTest, NextTipAndCloseKeepTheirSettings) {
    Touch("tippek.txt", "; tippek\n"
                        "A Shift+1 .. Shift+5 billenty\xfbkkel a l\xe1mp\xe1kat kapcsolhatja.\n"
                        "A zurrogra kattintva indul a k\xe9zbes\xedt\xe9s.\n");
    {
        CTipsDlg dlg;
        // DoModal blocks, so the steps are handed over beforehand. They must end with a command
        // that closes the dialog.
        TestWhenModal([&] {
            CString tip;
            dlg.GetDlgItemText(1264, tip);
            EXPECT_EQ(tip.Left(9), CString("A Shift+1"));
            EXPECT_TRUE(dlg.GetDlgItem(1262)->IsWindowEnabled());
            TestPump();
            EXPECT_TRUE(TestGrab(&dlg, ShotPath("tips.png").c_str()));
            dlg.SendMessage(WM_COMMAND, 1262, 0);
            dlg.GetDlgItemText(1264, tip);
            EXPECT_EQ(tip.Left(11), CString("A zurrogra "));
            // The profile stores the opposite of the box: unchecked becomes TipsOff = 1.
            dlg.CheckDlgButton(1261, 0);
            dlg.SendMessage(WM_COMMAND, IDOK, 0);
        });
        EXPECT_EQ(dlg.DoModal(), IDOK);
    }
    Restart();
    EXPECT_EQ(HuxProfile().GetInt(ProfileKey::TipsOff, 0), 1u);
    CTipsDlg next; // the next start goes on after the last tip shown
    // Both tips were shown, so the place has wrapped round to the first.
    EXPECT_EQ(next.m_tipText.Left(9), CString("A Shift+1"));
    EXPECT_EQ(next.m_showAtStartup, 0);
}

TEST_F(TipsDlgTest, WithoutATipsFileNextIsDisabled) {
    CTipsDlg dlg;
    TestWhenModal([&] {
        CString tip;
        dlg.GetDlgItemText(1264, tip);
        EXPECT_EQ(tip, CString("valaki elt\xfcntette a tippek \xe9s tr\xfckk\xf6k \xe1llom\xe1ny\xe1t."));
        EXPECT_FALSE(dlg.GetDlgItem(1262)->IsWindowEnabled());
        dlg.SendMessage(WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

} // namespace
