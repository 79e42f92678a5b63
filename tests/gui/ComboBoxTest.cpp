// Combo boxes through the layer: drop-down lists and editable drop-downs with a history, and
// the dialog keys while a list is open (Escape and Enter only close the list).
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include "tests/gui/ControlDialog.h"

using namespace controltest;

namespace {

enum : int { kList = 1012, kHistory = 1272 };

// Neither box has CBS_SORT, so the items keep the order they were added in, which the index checks
// count on. The height of 80 given to a combo box includes its dropped list.
ControlDialog MakeDialog() {
    return ControlDialog({Item("ComboBox", kList, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 5, 5, 100, 80),
                          Item("ComboBox", kHistory, CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP,
                               110, 5, 100, 80),
                          Item("Button", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 5, 95, 50, 14, "OK"),
                          Item("Button", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 60, 95, 50, 14, "M\xE9gsem")},
                         220, 115);
}

// The indices the tests use follow from this order: 0 Bel\xE9p\xE9s, 1 Levelek, 2 C\xEDmek, 3
// Jelsz\xF3.
void FillFunctions(CComboBox* c) {
    for (const char* s : {"Bel\xE9p\xE9s", "Levelek", "C\xEDmek", "Jelsz\xF3"})
        c->AddString(s);
}

struct KeyCase {
    UINT vk;
    const char* name;
    // Both cases start at 0 and press Down, which moves to 1. Escape goes back to 0, Enter keeps
    // 1.
    int selection; // after Down and the key
};

class DroppedListKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(DroppedListKeys, OnlyCloseTheList) {
    ControlDialog dlg = MakeDialog();
    // The step runs inside the modal loop, where the keys pass through the same handling as a
    // user's would.
    dlg.Run([](ControlDialog* d) {
        auto* c = d->Item<CComboBox>(kList);
        FillFunctions(c);
        c->SetCurSel(0);
        c->SetFocus();
        c->ShowDropDown(TRUE);
        TestPump();
        ASSERT_TRUE(c->GetDroppedState());
        TestKey(VK_DOWN);
        TestKey(GetParam().vk);
        TestPump();
        // ended is set by the dialog's OnOK and OnCancel, so it tells whether the key got past the
        // list.
        EXPECT_FALSE(d->ended) << GetParam().name << " acted on the dialog";
        EXPECT_FALSE(c->GetDroppedState());
        EXPECT_EQ(c->GetCurSel(), GetParam().selection);
        // The dialog's keys work again once the list is closed.
        TestKey(VK_ESCAPE, false, false, c);
        EXPECT_TRUE(d->ended);
        EXPECT_EQ(d->endedWith, IDCANCEL);
    });
}

INSTANTIATE_TEST_SUITE_P(Keys, DroppedListKeys,
                         ::testing::Values(KeyCase{VK_ESCAPE, "Escape", 0}, KeyCase{VK_RETURN, "Enter", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ComboBox, DropDownListPicksAndTellsInOrder) {
    ControlDialog dlg = MakeDialog();
    dlg.Run([](ControlDialog* d) {
        auto* c = d->Item<CComboBox>(kList);
        FillFunctions(c);
        // Adding items selects nothing; the box stays without a selection until one is made.
        EXPECT_EQ(c->GetCurSel(), CB_ERR);
        EXPECT_EQ(c->SetCurSel(2), 2);
        CString t;
        c->GetWindowText(t);
        EXPECT_EQ(t, CString("C\xEDmek"));
        // The last index is 3. An index beyond it is not just refused: it also clears the
        // selection made before.
        EXPECT_EQ(c->SetCurSel(9), CB_ERR);
        EXPECT_EQ(c->GetCurSel(), CB_ERR);
        // The search ignores case, and -1 starts it from the first item.
        EXPECT_EQ(c->FindStringExact(-1, "levelek"), 1);
        EXPECT_EQ(c->FindString(1, "x"), CB_ERR);
        c->SetCurSel(0);
        // Drops what the calls above may have recorded, so that the next check sees the key's
        // effect alone. The focus change that follows is not recorded by the dialog.
        d->heard.clear();
        c->SetFocus();
        TestKey(VK_DOWN);
        EXPECT_EQ(c->GetCurSel(), 1);
        // With the list closed, Down picks the next item directly: one change is told and no
        // opening or closing.
        EXPECT_EQ(d->Codes(WM_COMMAND, kList), (std::vector<UINT>{CBN_SELCHANGE}));
        d->heard.clear();
        c->ShowDropDown(TRUE);
        TestPump();
        c->ShowDropDown(FALSE);
        // Opening and closing without a pick tells no selection change.
        EXPECT_EQ(d->Codes(WM_COMMAND, kList), (std::vector<UINT>{CBN_DROPDOWN, CBN_CLOSEUP}));
    });
}

TEST(ComboBox, EditableDropDownKeepsTypedTextBesideItsHistory) {
    ControlDialog dlg = MakeDialog();
    dlg.Run([](ControlDialog* d) {
        auto* c = d->Item<CComboBox>(kHistory);
        // The search history, newest first.
        for (const char* s : {"sz\xE1mla", "sz\xFClinap", "aj\xE1nlat"})
            c->AddString(s);
        c->SetWindowText("keres\xE9s");
        CString t;
        c->GetWindowText(t);
        EXPECT_EQ(t, CString("keres\xE9s"));
        // The typed text matches no item, and setting it does not select one.
        EXPECT_EQ(c->GetCurSel(), CB_ERR);
        c->SetCurSel(1);
        c->GetWindowText(t);
        EXPECT_EQ(t, CString("sz\xFClinap"));
        d->heard.clear();
        c->SetFocus();
        // 0 to -1 marks the whole text, so the typed letter replaces sz\xFClinap rather than
        // joining it.
        c->SetEditSel(0, -1);
        TestType("x");
        c->GetWindowText(t);
        EXPECT_EQ(t, CString("x"));
        // One letter typed gives exactly one edit notification, and the focus move before it is
        // filtered out.
        EXPECT_EQ(d->Codes(WM_COMMAND, kHistory), (std::vector<UINT>{CBN_EDITCHANGE}));
        // The history is refilled with the typed text kept.
        c->ResetContent();
        c->InsertString(0, "x");
        c->GetWindowText(t);
        // Emptying the list and inserting an item both leave the edit field as it was.
        EXPECT_EQ(t, CString("x"));
        EXPECT_EQ(c->GetCount(), 1);
        FillFunctions(d->Item<CComboBox>(kList));
        d->Item<CComboBox>(kList)->SetCurSel(1);
        EXPECT_TRUE(TestGrab(d, ShotPath("combo_boxes.png").c_str()));
    });
}

} // namespace

namespace {

// A window (not a dialog) whose own key handling would take Escape and Enter.
class KeyWatcher : public CWnd {
public:
    // Counts the Escape and Enter presses that get as far as this window's PreTranslateMessage.
    int keys = 0;
    BOOL PreTranslateMessage(MSG* msg) override {
        if (msg->message == WM_KEYDOWN && (msg->wParam == VK_ESCAPE || msg->wParam == VK_RETURN))
            ++keys;
        // FALSE lets the message go on to its normal handling; the window just watches.
        return FALSE;
    }
};

TEST(ComboBox, ListClosingKeysDoNotReachAWindowsAccelerators) {
    KeyWatcher top;
    ASSERT_TRUE(top.CreateEx(0, "AfxWnd", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr));
    CComboBox combo;
    ASSERT_TRUE(
        combo.Create(CBS_DROPDOWN | WS_VSCROLL | WS_VISIBLE | WS_TABSTOP, CRect(10, 10, 200, 150), &top, 7));
    FillFunctions(&combo);
    // The list is closed at the end of a round, so the next one has to open it again before its
    // key.
    for (UINT vk : {VK_ESCAPE, VK_RETURN}) {
        combo.SetFocus();
        combo.ShowDropDown(TRUE);
        TestPump();
        ASSERT_TRUE(combo.GetDroppedState());
        TestKey(vk);
        TestPump();
        EXPECT_FALSE(combo.GetDroppedState());
        // The count is not reset between rounds, so 0 after Enter covers the Escape before it too.
        EXPECT_EQ(top.keys, 0) << vk;
    }
    // With the list closed the keys go on as before.
    TestKey(VK_ESCAPE, false, false, &combo);
    EXPECT_EQ(top.keys, 1);
    top.DestroyWindow();
}

} // namespace
