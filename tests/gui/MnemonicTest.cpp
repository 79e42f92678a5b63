// Mnemonics without Alt in dialogs: a letter presses the button, ticks the box or moves to the
// labelled control, unless the focus is in a control that takes letters.
#include <gtest/gtest.h>

#include "tests/gui/ControlDialog.h"

using namespace controltest;

namespace {

enum : int { kLabel = 100, kName = 101, kImportant = 102, kDelete = 103, kOff = 104, kList = 105 };

ControlDialog MakeDialog() {
    return ControlDialog(
        {Item("Static", kLabel, SS_LEFT, 5, 5, 40, 10, "&N\xE9v:"),
         Item("Edit", kName, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 50, 5, 100, 12),
         Item("Button", kImportant, BS_AUTOCHECKBOX | WS_TABSTOP, 5, 25, 80, 10, "&Fontos"),
         Item("Button", kDelete, BS_PUSHBUTTON | WS_TABSTOP, 5, 40, 50, 14, "&T\xF6rl\xE9s"),
         Item("Button", kOff, BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED, 60, 40, 50, 14, "&Ki"),
         Item("ListBox", kList, WS_BORDER | WS_TABSTOP | LBS_NOTIFY, 120, 25, 60, 30),
         Item("Button", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 5, 60, 50, 14, "OK")},
        200, 80);
}

TEST(Mnemonic, LettersActWhenNoEditHasTheFocus) {
    ControlDialog dlg = MakeDialog();
    dlg.Run([](ControlDialog* d) {
        d->Item(IDOK)->SetFocus();
        TestKey('F');
        EXPECT_EQ(d->Item<CButton>(kImportant)->GetCheck(), BST_CHECKED);
        EXPECT_EQ(CWnd::GetFocus(), d->Item(kImportant));
        TestKey('T');
        EXPECT_EQ(d->Codes(WM_COMMAND, kDelete), (std::vector<UINT>{BN_CLICKED}));
        // A disabled button's letter does nothing.
        TestKey('K');
        EXPECT_TRUE(d->Codes(WM_COMMAND, kOff).empty());
        // A label's letter goes to the control after it.
        TestKey('N');
        EXPECT_EQ(CWnd::GetFocus(), d->Item(kName));
        EXPECT_FALSE(d->ended);
    });
}

TEST(Mnemonic, ControlsThatTakeLettersKeepThem) {
    ControlDialog dlg = MakeDialog();
    dlg.Run([](ControlDialog* d) {
        d->Item(kName)->SetFocus();
        TestKey('T');
        TestKey('F');
        CString text;
        d->Item(kName)->GetWindowText(text);
        EXPECT_EQ(text, CString("tf"));
        d->Item<CListBox>(kList)->AddString("Tavasz");
        d->Item(kList)->SetFocus();
        TestKey('T');
        EXPECT_TRUE(d->Codes(WM_COMMAND, kDelete).empty());
        EXPECT_EQ(d->Item<CButton>(kImportant)->GetCheck(), BST_UNCHECKED);
        EXPECT_TRUE(TestGrab(d, ShotPath("mnemonics.png").c_str()));
    });
}

} // namespace
