/*
 * Drives the entrance dialogs through their real windows, with control ids and WM_COMMAND messages
 * in place of a user. Each test registers a callback with TestWhenModal and then calls DoModal,
 * which blocks until the callback has closed the dialog; the result and the dialog's public
 * members are checked afterwards. A refused OK leaves the dialog open, so one callback can try
 * wrong input first and right input next. The fixture supplies the flat's key and collects message
 * boxes, whose order is part of what is checked.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/FlatKey.h"
#include "core/HuxApp.h"
#include "platform/base/Resource.h"
#include "platform/gui/GuiTest.h"
#include "res/ProgramResources.h"
#include "screens/EntranceDlgs.h"
#include "tests/ui/SkinFixture.h"

namespace {

// Set during static initialisation, before a test can bring up Qt, so no display is needed.
const int kOffscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1);

struct EntranceDlgsTest : ::testing::Test {
    void SetUp() override {
        // The skin first, as the program has it: the dialogs' pictures are the skin's.
        SetResourceModules({TestSkin().module.get(), &ProgramResources()});
        CDibBitmap::SetDefaultPalette(&TestPalette());
        key.SetText("titok");
        // The handler keeps the fixture's address and is process-wide, so TearDown has to remove
        // it.
        SetMessageBoxHandler([this](const CString& text, UINT, int) {
            messages.push_back(text.str());
            return IDOK;
        });
    }
    void TearDown() override {
        SetMessageBoxHandler(nullptr);
        CDibBitmap::SetDefaultPalette(nullptr);
    }
    FlatKey key;
    std::vector<std::string> messages;
};

TEST_F(EntranceDlgsTest, TheEntranceRefusesAWrongKeyAndTakesTheRightOne) {
    CString notice;
    LoadStringAnyModule(notice, 1057);
    CLoginDlg dlg("Kiss Anna", "kiss.anna@pelda.hu", key, notice);
    TestWhenModal([&] {
        CString greeting, shown;
        dlg.GetDlgItemText(1005, greeting);
        EXPECT_EQ(greeting, CString("Kedves Kiss Anna!"));
        EXPECT_EQ(((CComboBox*)dlg.GetDlgItem(1012))->GetCount(), 7);
        dlg.SetDlgItemText(1003, "rossz");
        dlg.SendMessage(WM_COMMAND, IDOK, 0);
        EXPECT_TRUE(dlg.IsWindowVisible());
        dlg.GetDlgItemText(1045, shown);
        EXPECT_EQ(shown, CString("Hib\xe1s kulcs!"));
        EXPECT_EQ(CWnd::GetFocus(), dlg.GetDlgItem(1003));
        // Differs from the stored "titok" only in case, and the OK below accepts it.
        dlg.SetDlgItemText(1003, "TiToK");
        TestPump();
        EXPECT_TRUE(TestGrab(&dlg, ShotPath("entrance.png").c_str()));
        dlg.SendMessage(WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_function, 0);
}

TEST_F(EntranceDlgsTest, TheForgottenKeyNeedsNoKey) {
    CLoginDlg dlg("Kiss Anna", "kiss.anna@pelda.hu", key, "");
    TestWhenModal([&] {
        ((CComboBox*)dlg.GetDlgItem(1012))->SetCurSel(2);
        // The key field is left empty. Entry 2 of the function list is accepted without it, and
        // the same index comes back in m_function.
        dlg.SendMessage(WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_function, 2);
}

TEST_F(EntranceDlgsTest, KeysTypedTwiceMustBeGivenAndAgree) {
    CNewFlatKeyDlg dlg;
    TestWhenModal([&] {
        // Three attempts: both fields empty, then "egy" against "kettő", then "egy" twice. The
        // first two each leave one message, in this order, and keep the dialog open.
        dlg.SendMessage(WM_COMMAND, IDOK, 0);
        dlg.SetDlgItemText(1273, "egy");
        dlg.SetDlgItemText(1015, "kett\xf5");
        dlg.SendMessage(WM_COMMAND, IDOK, 0);
        EXPECT_TRUE(dlg.IsWindowVisible());
        dlg.SetDlgItemText(1015, "egy");
        dlg.SendMessage(WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_text, CString("egy"));
    EXPECT_EQ(messages, (std::vector<std::string>{"A lak\xe1skulcs megad\xe1sa k\xf6telez\xf5.",
                                                  "A be\xedrt lak\xe1skulcsok nem azonosak."}));

    CForgotKeyDlg forgot;
    messages.clear();
    TestWhenModal([&] {
        forgot.SendMessage(WM_COMMAND, IDOK, 0);
        // The refused OK leaves the dialog up, so it takes a cancel to let DoModal return.
        forgot.SendMessage(WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(forgot.DoModal(), IDCANCEL);
    EXPECT_EQ(messages, (std::vector<std::string>{"A biztons\xe1gi jelsz\xf3 megad\xe1sa k\xf6telez\xf5."}));
}

TEST_F(EntranceDlgsTest, NamePlateTakesAnyText) {
    CNamePlateDlg dlg("R\xe9gi");
    TestWhenModal([&] {
        CString shown;
        dlg.GetDlgItemText(1273, shown);
        EXPECT_EQ(shown, CString("R\xe9gi"));
        dlg.SetDlgItemText(1273, "");
        dlg.SendMessage(WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(dlg.m_namePlate.IsEmpty());
}

} // namespace
