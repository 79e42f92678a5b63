// The filter rule dialogs driven as a user does: the list of a flat's rules and the dialog of
// one rule, with the rules stored in the profile and matched against mails afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/FlatKey.h"
#include "core/HuxApp.h"
#include "core/HuxDoc.h"
#include "core/ProfileKey.h"
#include "core/MailFilter.h"
#include "core/UserSlot.h"
#include "platform/gui/CommonDialogs.h"
#include "platform/gui/GuiTest.h"
#include "screens/FilterDlgs.h"
#include "screens/HouseRules.h"
#include "screens/Welcome.h"
#include "tests/core/HouseFixture.h"
#include "tests/ui/SkinFixture.h"

namespace {

// Runs before main, so Qt sees the offscreen platform when the first window is made.
const int kOffscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1);

// Gives each test a flat with three rules, the second switched off, on top of the house and
// profile of HouseTest. The base is set up first and torn down last, because loading the flat's
// settings needs what it provides.
class FilterDlgsTest : public HouseTest {
protected:
    void SetUp() override {
        HouseTest::SetUp();
        SetMessageBoxHandler([this](const CString& text, UINT, int) {
            boxes.push_back(text.str());
            return IDOK;
        });
        // Loading comes before the rules are put in, since the settings include the flat's filters
        // and a later load would replace this list.
        Load(flat);
        flat.m_filters = std::make_unique<CMailFilterList>();
        for (const char* name : {"Els\xf5", "M\xe1sodik", "Harmadik"}) {
            auto rule = std::make_unique<CMailFilterRule>(name);
            // A newly made rule already has one condition, so index 0 exists. Its text is set to
            // the rule's own name, which keeps the rules from matching the mails used below.
            rule->m_conditions[0]->m_text = name;
            flat.m_filters->m_rules.push_back(std::move(rule));
        }
        flat.m_filters->GetAt(1)->m_enabled = 0;
    }
    void TearDown() override {
        SetMessageBoxHandler(nullptr);
        HouseTest::TearDown();
    }
    // Used both for the fixture's flat and for a fresh slot that reads the same flat 3 back from
    // the profile. The drawer names are set by hand after the load, so they don't depend on what
    // is stored.
    void Load(UserSlot& slot) {
        slot.SetFlatNumber(3);
        slot.LoadSettings();
        slot.m_drawerNames.RemoveAll();
        slot.m_drawerNames.Add("Munka");
        // The d is written as \x64 because it is a hex digit itself: "\xe1d" would be read as one
        // escape that is too large for a char.
        slot.m_drawerNames.Add("Csal\xe1\x64");
    }
    // Marks a disabled rule with " (ki)", just as Lines does for an unchecked line, so the rules
    // in memory and the list on the screen can be compared with the same strings.
    static std::vector<std::string> Names(const CMailFilterList& list) {
        std::vector<std::string> names;
        for (int i = 0; i < list.GetCount(); ++i)
            names.push_back(list.GetAt(i)->m_name.str() + (list.GetAt(i)->m_enabled ? "" : " (ki)"));
        return names;
    }
    static std::vector<std::string> Lines(CCheckListBox* list) {
        std::vector<std::string> lines;
        for (int i = 0; i < list->GetCount(); ++i) {
            CString text;
            list->GetText(i, text);
            lines.push_back(text.str() + (list->GetCheck(i) ? "" : " (ki)"));
        }
        return lines;
    }
    // Requires the button to be visible and enabled before clicking, so a test can't press
    // something that a user couldn't reach.
    static void Click(CWnd* dlg, UINT id) {
        CWnd* button = dlg->GetDlgItem((int)id);
        ASSERT_TRUE(button && button->IsWindowEnabled() && button->IsWindowVisible()) << id;
        TestClick(button);
        TestPump();
    }
    // Chooses a combo entry from the keyboard: Home, then Down `index` times.
    static void Choose(CWnd* dlg, UINT id, int index) {
        auto* combo = static_cast<CComboBox*>(dlg->GetDlgItem((int)id));
        ASSERT_TRUE(combo) << id;
        combo->SetFocus();
        // Home makes the number of Down keys independent of the entry chosen before. Going by
        // keyboard also brings the notifications that a bare SetCurSel would not send.
        TestKey(VK_HOME, false, false, combo);
        for (int i = 0; i < index; ++i)
            TestKey(VK_DOWN, false, false, combo);
        TestPump();
        ASSERT_EQ(combo->GetCurSel(), index) << id;
    }
    // Yields null when the topmost modal dialog is of another kind.
    static CFilterRuleDlg* RuleDlg() { return dynamic_cast<CFilterRuleDlg*>(AfxGetModalDialog()); }
    // Converted to the dialog's client coordinates, so positions can be compared wherever the
    // window stands.
    static CRect Rect(CWnd* dlg, UINT id) {
        CRect r;
        dlg->GetDlgItem((int)id)->GetWindowRect(&r);
        dlg->ScreenToClient(&r);
        return r;
    }
    static bool Shown(CWnd* dlg, UINT id) { return dlg->GetDlgItem((int)id)->IsWindowVisible(); }

    UserSlot flat;
    std::vector<std::string> boxes;
};

TEST_F(FilterDlgsTest, RulesAreAddedEditedReorderedAndDeletedAndKeptInTheProfile) {
    // Callbacks are nested here: the outer one runs while the list is open, and an inner one is
    // registered just before each action that opens the rule dialog. That action returns only
    // after the inner callback has closed the rule dialog.
    CMailFilterDlg dlg(&flat);
    TestWhenModal([&] {
        CCheckListBox* list = dlg.List();
        EXPECT_EQ(Lines(list), (std::vector<std::string>{"Els\xf5", "M\xe1sodik (ki)", "Harmadik"}));
        for (UINT id :
             {CMailFilterDlg::kUp, CMailFilterDlg::kDown, CMailFilterDlg::kDelete, CMailFilterDlg::kChange})
            EXPECT_FALSE(dlg.GetDlgItem((int)id)->IsWindowEnabled()) << "nothing selected yet";

        // A new rule: the sender contains "bank", moved into the first sorting drawer.
        TestWhenModal([&] {
            CFilterRuleDlg* rule = RuleDlg();
            ASSERT_TRUE(rule);
            CString name;
            rule->GetDlgItemText(CFilterRuleDlg::kName, name);
            // The number isn't the length of the list: three rules exist already, yet the proposal
            // is #1.
            EXPECT_EQ(name, CString("Sz\xfbr\xf5 szab\xe1ly #1"));
            // The last remaining row can't be deleted, so a rule keeps at least one condition.
            EXPECT_FALSE(rule->Row(0).Control(FilterConditionRow::kDelete)->IsWindowEnabled());
            // Control ids grow by 1000 with each row. Row 0 has its field at 1298, text 1284,
            // number 1295, operator 2301, date 2403, scope 2414 and delete button 2366; row 1 has
            // 2298, 2284 and so on.
            EXPECT_TRUE(Shown(rule, 1284)) << "Subject contains: a text";
            rule->SetDlgItemText(CFilterRuleDlg::kName, "Bank");
            Choose(rule, 1298, 0);
            EXPECT_TRUE(Shown(rule, 2414)) << "the sender has a scope";
            // The operator combo moves aside to make room for the scope, with a gap of 3 pixels.
            EXPECT_EQ(Rect(rule, 2301).left, Rect(rule, 2414).right + 3);
            Choose(rule, 2414, 1); // valamelyik cím
            Choose(rule, 2301, 0); // tartalmazza
            rule->GetDlgItem(1284)->SetFocus();
            TestType("bank", rule->GetDlgItem(1284));
            EXPECT_FALSE(rule->IsDlgButtonChecked(CFilterRuleDlg::kMoveOrCopyOn));
            // Entry 3 is stored as drawer 4, as the check after the restart shows: the combo
            // counts from 0 and the drawers from 1.
            Choose(rule, CFilterRuleDlg::kTarget, 3);
            EXPECT_TRUE(rule->IsDlgButtonChecked(CFilterRuleDlg::kMoveOrCopyOn))
                << "choosing a drawer checks it";
            Click(rule, IDOK);
        });
        Click(&dlg, CMailFilterDlg::kNew);
        // The new rule is appended behind the three old ones and selected, which also enables the
        // buttons that need a selection.
        EXPECT_EQ(list->GetCurSel(), 3);
        EXPECT_TRUE(dlg.GetDlgItem(CMailFilterDlg::kChange)->IsWindowEnabled());

        // A second new rule, cancelled: nothing is added.
        TestWhenModal([&] { Click(RuleDlg(), IDCANCEL); });
        Click(&dlg, CMailFilterDlg::kNew);
        EXPECT_EQ(list->GetCount(), 4);

        // The second rule switched on by the user, then moved up: it keeps the check.
        CRect line;
        list->GetItemRect(1, &line);
        // The check box sits at the left end of the line and is about as wide as the line is high,
        // so half the height hits it. The click at left + 60 further down lands on the text and
        // selects the line instead.
        TestClick(list, CPoint(line.left + line.Height() / 2 + 2, line.CenterPoint().y));
        TestPump();
        EXPECT_EQ(list->GetCheck(1), 1) << "a click on the box switches the rule on";
        TestClick(list, CPoint(line.left + 60, line.CenterPoint().y));
        TestPump();
        EXPECT_EQ(list->GetCurSel(), 1);
        EXPECT_TRUE(dlg.GetDlgItem(CMailFilterDlg::kUp)->IsWindowEnabled());
        Click(&dlg, CMailFilterDlg::kUp);
        // The selection follows the moved rule. The order is now Második, Első, Harmadik, Bank.
        EXPECT_EQ(list->GetCurSel(), 0);
        // The last one down goes nowhere.
        list->SetCurSel(3);
        // Click insists on an enabled button, so this also shows that Down stays enabled on the
        // last line and simply does nothing there.
        Click(&dlg, CMailFilterDlg::kDown);
        EXPECT_EQ(list->GetCurSel(), 3);

        // Up to the third line by key, and a double click edits it.
        list->SetFocus();
        TestKey(VK_UP, false, false, list);
        TestPump();
        EXPECT_EQ(list->GetCurSel(), 2);
        TestWhenModal([&] {
            CFilterRuleDlg* rule = RuleDlg();
            ASSERT_TRUE(rule);
            rule->SetDlgItemText(CFilterRuleDlg::kName, "Harmadik, \xfajra");
            Click(rule, IDOK);
        });
        list->GetItemRect(2, &line);
        // The callback above must already be registered, because the double click opens the rule
        // dialog at once.
        TestDoubleClick(list, CPoint(line.left + 60, line.CenterPoint().y));
        TestPump();
        // The first line (now "Első") goes without a question.
        list->SetCurSel(1);
        Click(&dlg, CMailFilterDlg::kDelete);
        // Deleting leaves no line selected, so a second click on the button can't remove the next
        // rule by accident.
        EXPECT_FALSE(dlg.GetDlgItem(CMailFilterDlg::kDelete)->IsWindowEnabled());
        EXPECT_EQ(Lines(list), (std::vector<std::string>{"M\xe1sodik", "Harmadik, \xfajra", "Bank"}));
        TestGrab(&dlg, ShotPath("filter_list.png").c_str());
        Click(&dlg, IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Names(*flat.m_filters), (std::vector<std::string>{"M\xe1sodik", "Harmadik, \xfajra", "Bank"}));

    // Read back from the profile after a restart; the new rule matches as the matcher says.
    Restart();
    // A fresh slot shares nothing with the one that was edited, so what it holds after Load must
    // have come from the profile.
    UserSlot again;
    Load(again);
    ASSERT_TRUE(again.m_filters);
    ASSERT_EQ(Names(*again.m_filters), (std::vector<std::string>{"M\xe1sodik", "Harmadik, \xfajra", "Bank"}));
    const CMailFilterRule* bank = again.m_filters->GetAt(2);
    ASSERT_EQ(bank->m_conditions.size(), 1u);
    EXPECT_EQ(bank->m_conditions[0]->m_field, (DWORD)kFieldFrom);
    EXPECT_EQ(bank->m_conditions[0]->m_operator, 3u);
    EXPECT_EQ(bank->m_conditions[0]->m_text, CString("bank"));
    EXPECT_EQ(bank->m_conditions[0]->m_scope, (DWORD)kScopeAnyAddress);
    EXPECT_EQ(bank->m_targetDrawer, 4u) << "the first sorting drawer";
    EXPECT_EQ(bank->m_moveOrCopyOn, 1u);
    EXPECT_EQ(bank->m_copy, 0u);
    FilterMailFields mail;
    // "bank" occurs only in the address here, which is the part that the chosen scope looks at.
    mail.from = "Ugyf\xe9lszolg\xe1lat <info@bank.pelda.hu>";
    mail.subject = "Havi kivonat";
    mail.year = 2026, mail.month = 12, mail.day = 1;
    EXPECT_EQ(again.m_filters->FindMatch(mail, FALSE, time(nullptr)), bank);
    // Now the word is only in the display name, and the address has none of it. The rule must not
    // match, and neither do the other two, so the result is null.
    mail.from = "Bank <anna@pelda.hu>";
    EXPECT_EQ(again.m_filters->FindMatch(mail, FALSE, time(nullptr)), nullptr);
}

TEST_F(FilterDlgsTest, CancelLeavesTheFlatsRulesAsTheyWere) {
    const std::vector<std::string> before = Names(*flat.m_filters);
    CMailFilterDlg dlg(&flat);
    TestWhenModal([&] {
        // A new rule makes four lines, the first then moves down one, and the line at index 2,
        // Harmadik, is deleted. All three kinds of change must vanish with the cancel, so the
        // dialog may not touch the flat's own list before OK.
        TestWhenModal([&] { Click(RuleDlg(), IDOK); });
        Click(&dlg, CMailFilterDlg::kNew);
        dlg.List()->SetCurSel(0);
        Click(&dlg, CMailFilterDlg::kDown);
        dlg.List()->SetCurSel(2);
        Click(&dlg, CMailFilterDlg::kDelete);
        Click(&dlg, IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(Names(*flat.m_filters), before);
}

TEST_F(FilterDlgsTest, ConditionRowsComeAndGoAndShowTheValueTheirOperatorNeeds) {
    CMailFilterRule rule("Sorok");
    rule.m_targetDrawer = 3;
    rule.m_moveOrCopyOn = 1;
    // The dialog writes into the rule it is given, so the results are read from this object after
    // OK. The flat supplies the drawer names.
    CFilterRuleDlg dlg(&rule, &flat);
    TestWhenModal([&] {
        CComboBox* target = static_cast<CComboBox*>(dlg.GetDlgItem(CFilterRuleDlg::kTarget));
        CString shown;
        target->GetLBText(target->GetCurSel(), shown);
        EXPECT_EQ(shown, CString("Lev\xe9lszekr\xe9ny")) << "drawer 3 is the mail cabinet";
        CRect window, grown;
        dlg.GetWindowRect(&window);
        // Taken before rows are added, as the reference for all later positions of the button.
        const int okTop = Rect(&dlg, IDOK).top;
        for (int i = 1; i < 5; ++i)
            Click(&dlg, CFilterRuleDlg::kAddRow);
        EXPECT_FALSE(dlg.GetDlgItem(CFilterRuleDlg::kAddRow)->IsWindowEnabled()) << "five rows at most";
        dlg.GetWindowRect(&grown);
        // Four added rows make the window taller by four pitches, and the buttons below the rows
        // move down by the same distance.
        EXPECT_EQ(grown.Height() - window.Height(), 4 * CFilterRuleDlg::kRowPitch);
        EXPECT_EQ(Rect(&dlg, IDOK).top - okTop, 4 * CFilterRuleDlg::kRowPitch);
        EXPECT_EQ(Rect(&dlg, 5298).top - Rect(&dlg, 1298).top, 4 * CFilterRuleDlg::kRowPitch);
        CString join;
        dlg.GetDlgItemText(3402, join);
        EXPECT_EQ(join, CString("\xe9s"));
        dlg.CheckRadioButton(CFilterRuleDlg::kAll, CFilterRuleDlg::kAny, CFilterRuleDlg::kAny);
        // CheckRadioButton changes the buttons but sends no click notification, so it is sent by
        // hand. Without it the word between the rows would stay "és".
        dlg.SendMessage(WM_COMMAND, MAKEWPARAM(CFilterRuleDlg::kAny, BN_CLICKED), 0);
        dlg.GetDlgItemText(3402, join);
        EXPECT_EQ(join, CString("vagy"));

        // The value controls follow the field and the operator, row by row.
        Choose(&dlg, 2298, kFieldAge - 1); // row 1: Kor (napokban)
        // The field combo's index is the field constant minus 1. For an age the row shows a number
        // with its spin, and hides text, date and scope.
        EXPECT_TRUE(Shown(&dlg, 2295) && Shown(&dlg, 3405));
        EXPECT_FALSE(Shown(&dlg, 2284) || Shown(&dlg, 3403) || Shown(&dlg, 3414));
        CRect spin;
        dlg.GetDlgItem(3405)->GetClientRect(&spin);
        // Two pixels from the top is the upper half of the spin, its up arrow, and two clicks
        // bring the number to 2.
        TestClick(dlg.GetDlgItem(3405), CPoint(spin.Width() / 2, 2));
        TestClick(dlg.GetDlgItem(3405), CPoint(spin.Width() / 2, 2));
        TestPump();
        CString days;
        dlg.GetDlgItemText(2295, days);
        EXPECT_EQ(days, CString("2")) << "the spin writes into its number edit";
        Choose(&dlg, 3298, kFieldDate - 1); // row 2: Dátum
        EXPECT_TRUE(Shown(&dlg, 4403));
        EXPECT_FALSE(Shown(&dlg, 3284) || Shown(&dlg, 3295));
        Choose(&dlg, 4298, kFieldChannel - 1); // row 3: the channel
        Choose(&dlg, 5301, 0);                 // akármelyik csatorna
        EXPECT_FALSE(Shown(&dlg, 4284) || Shown(&dlg, 5403) || Shown(&dlg, 4295));
        // Marks the last row, so that its text can be found again after the row before it has
        // moved.
        dlg.SetDlgItemText(5284, "utols\xf3");

        // Deleting the middle row moves the later rows up with their values.
        Click(&dlg, 4366);
        // The date row is gone. The controls of later rows keep their ids and only move, so 4298,
        // once the fourth row, now stands two pitches below the first. The OK button is three
        // pitches below its starting place, one for each row beyond the first.
        EXPECT_EQ(dlg.UsedRows(), 4);
        EXPECT_EQ(Rect(&dlg, 4298).top - Rect(&dlg, 1298).top, 2 * CFilterRuleDlg::kRowPitch);
        EXPECT_FALSE(Shown(&dlg, 3298));
        EXPECT_EQ(Rect(&dlg, IDOK).top - okTop, 3 * CFilterRuleDlg::kRowPitch);
        EXPECT_TRUE(dlg.GetDlgItem(CFilterRuleDlg::kAddRow)->IsWindowEnabled());
        dlg.GetDlgItemText(5402, join);
        EXPECT_EQ(join, CString("vagy"));
        TestGrab(&dlg, ShotPath("filter_rule.png").c_str());
        // The second sorting drawer, copied.
        Choose(&dlg, CFilterRuleDlg::kTarget, 4);
        // Entry 1 means copy, so the rule ends with m_copy set.
        Choose(&dlg, CFilterRuleDlg::kMoveOrCopy, 1);
        Click(&dlg, IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    // The four conditions are stored without a gap: the untouched first row, the age, the channel,
    // and the text that was typed into the fifth row.
    ASSERT_EQ(rule.m_conditions.size(), 4u);
    EXPECT_EQ(rule.m_conditions[1]->m_field, (DWORD)kFieldAge);
    EXPECT_EQ(rule.m_conditions[1]->m_number, 2);
    EXPECT_EQ(rule.m_conditions[2]->m_field, (DWORD)kFieldChannel);
    EXPECT_EQ(rule.m_conditions[2]->m_operator, 15u);
    EXPECT_EQ(rule.m_conditions[3]->m_text, CString("utols\xf3"));
    EXPECT_EQ(rule.m_all, 0u);
    EXPECT_EQ(rule.m_targetDrawer, 5u);
    EXPECT_EQ(rule.m_copy, 1u);
}

TEST_F(FilterDlgsTest, DeleteAtTheCentreDropsTheOtherActionsAndRefusesABodyCondition) {
    CMailFilterRule rule("K\xf6zpont");
    // Four other actions are switched on beforehand, so that the zero sum at the end shows that
    // they were really dropped.
    rule.m_important = rule.m_markRead = rule.m_colourOn = rule.m_moveOrCopyOn = 1;
    rule.m_colour = RGB(200, 30, 30);
    CFilterRuleDlg dlg(&rule, &flat);
    TestWhenModal([&] {
        Click(&dlg, CFilterRuleDlg::kDeleteAtCentre);
        EXPECT_TRUE(dlg.IsDlgButtonChecked(CFilterRuleDlg::kDeleteAtCentre));
        for (UINT id : {CFilterRuleDlg::kTarget, CFilterRuleDlg::kImportant, CFilterRuleDlg::kIconSpin,
                        CFilterRuleDlg::kChooseColour})
            EXPECT_FALSE(dlg.GetDlgItem((int)id)->IsWindowEnabled()) << id;
        Choose(&dlg, 1298, kFieldBody - 1);
        Click(&dlg, IDOK);
        // The refused OK leaves the dialog open with one message. Choosing the subject instead of
        // the body lets the second OK through.
        EXPECT_TRUE(dlg.IsWindowVisible()) << "no body condition without downloading";
        ASSERT_EQ(boxes.size(), 1u);
        // rfind with position 0 can match only at the very start, so this tests how the text
        // begins.
        EXPECT_EQ(boxes[0].rfind("Ha a levelet let\xf6lt\xe9s n\xe9lk\xfcl", 0), 0u);
        Choose(&dlg, 1298, kFieldSubject - 1);
        TestGrab(&dlg, ShotPath("filter_rule_centre.png").c_str());
        Click(&dlg, IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(rule.m_deleteAtCentre, 1u);
    // The flags are unsigned, so small values can't cancel out, and a sum of 0 means that each of
    // them is 0.
    EXPECT_EQ(rule.m_important + rule.m_markRead + rule.m_colourOn + rule.m_moveOrCopyOn + rule.m_iconOn, 0u);
}

TEST_F(FilterDlgsTest, TheSwatchAndTheIconSpinChooseTheLooksOfTheMails) {
    CScriptedDialogs script;
    ColorDialogAnswer answer;
    answer.result = IDOK;
    answer.color = RGB(20, 160, 60);
    // The answer has to be queued before the click on the swatch, which opens the colour dialog
    // and takes it from here.
    script.colors.push_back(answer);
    CMailFilterRule rule("Sz\xedn");
    rule.m_colour = RGB(0, 0, 200);
    CFilterRuleDlg dlg(&rule, &flat);
    TestWhenModal([&] {
        const CRect swatch = Rect(&dlg, CFilterRuleDlg::kSwatch);
        // The click goes to the dialog itself at the swatch's position, and the colour is read
        // back from the dialog's pixels there.
        TestClick(&dlg, swatch.CenterPoint());
        TestPump();
        ASSERT_EQ(script.colorsSeen.size(), 1u);
        // The colour dialog starts from the rule's present colour, and a chosen colour also ticks
        // the box that applies it.
        EXPECT_EQ(script.colorsSeen[0].initial, RGB(0, 0, 200));
        EXPECT_EQ(script.colorsSeen[0].flags, (DWORD)(CC_FULLOPEN | CC_RGBINIT));
        EXPECT_TRUE(dlg.IsDlgButtonChecked(CFilterRuleDlg::kColourOn));
        EXPECT_EQ(TestPixel(&dlg, swatch.CenterPoint()), RGB(20, 160, 60));
        // One step down from the first picture wraps around to the last one.
        CWnd* spin = dlg.GetDlgItem(CFilterRuleDlg::kIconSpin);
        CRect r;
        spin->GetClientRect(&r);
        // Two pixels from the bottom is the spin's down arrow. The icon starts at 0, so one step
        // down gives 5, the last of six, and also ticks the icon box.
        TestClick(spin, CPoint(r.Width() / 2, r.Height() - 2));
        TestPump();
        EXPECT_TRUE(dlg.IsDlgButtonChecked(CFilterRuleDlg::kIconOn));
        Click(&dlg, IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(rule.m_colour, (DWORD)RGB(20, 160, 60));
    EXPECT_EQ(rule.m_colourOn, 1u);
    EXPECT_EQ(rule.m_iconOn, 1u);
    EXPECT_EQ(rule.m_icon, 5u) << "six pictures in the strip";
}

TEST_F(FilterDlgsTest, ConditionsBeyondTheFifthRowSurviveAnEdit) {
    CMailFilterRule rule("Hossz\xfa");
    rule.m_conditions.clear();
    // Each condition's text is its index, so a lost or reordered one shows up in the final list.
    for (int i = 0; i < 7; ++i) {
        auto c = std::make_unique<FilterCondition>();
        c->m_text = std::to_string(i).c_str();
        rule.m_conditions.push_back(std::move(c));
    }
    CFilterRuleDlg dlg(&rule, &flat);
    TestWhenModal([&] {
        // Five rows show conditions 0 to 4. Conditions 5 and 6 have no row and must be kept behind
        // them when OK writes the rows back.
        EXPECT_EQ(dlg.UsedRows(), 5);
        EXPECT_FALSE(dlg.GetDlgItem(CFilterRuleDlg::kAddRow)->IsWindowEnabled());
        dlg.SetDlgItemText(1284, "nulla");
        Click(&dlg, IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    std::vector<std::string> texts;
    for (const auto& c : rule.m_conditions)
        texts.push_back(c->m_text.str());
    EXPECT_EQ(texts, (std::vector<std::string>{"nulla", "1", "2", "3", "4", "5", "6"}));
}

TEST_F(FilterDlgsTest, TheEntrancesFilterFunctionOpensTheRulesOfThatFlat) {
    flat.m_userId = 103;
    flat.m_occupied = 1;
    flat.m_userName = flat.m_namePlate = "Nagy P\xe9ter";
    flat.m_flatKey.SetText("titok");
    // The document below has its own slots, so the flat must be in the profile before the view can
    // open it: its identity with the key, and its settings with the rules.
    flat.SaveIdentity();
    flat.SaveSettings();
    CHuxDoc doc;
    CWnd top;
    ASSERT_TRUE(
        top.CreateEx(0, nullptr, "Sirkanto", WS_POPUP | WS_VISIBLE, 0, 0, 642, 482, nullptr, nullptr));
    auto* view = new CWelcome;
    CCreateContext context;
    context.m_pCurrentDoc = &doc;
    ASSERT_TRUE(
        view->Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{0, 0, 642, 482}, &top, 0xE900, &context));
    TestPump();
    std::vector<std::string> seen;
    TestWhenModal([&] {
        CWnd* login = CWnd::GetActiveWindow();
        ASSERT_TRUE(login);
        static_cast<CComboBox*>(login->GetDlgItem(1012))->SetCurSel(kMailFilter);
        login->SetDlgItemText(1003, "titok");
        // Registered before the login's OK, because accepting the key leads straight on to the
        // rules dialog.
        TestWhenModal([&] {
            auto* rules = dynamic_cast<CMailFilterDlg*>(AfxGetModalDialog());
            ASSERT_TRUE(rules);
            seen = Lines(rules->List());
            // Switches the first rule off, a change that must reach the profile through the
            // dialog's OK.
            rules->List()->SetCheck(0, 0);
            Click(rules, IDOK);
        });
        login->SendMessage(WM_COMMAND, IDOK, 0);
    });
    view->OnFlat(3);
    // Filled inside the inner callback and compared out here, so the test also fails if the rules
    // dialog never opened.
    EXPECT_EQ(seen, (std::vector<std::string>{"Els\xf5", "M\xe1sodik (ki)", "Harmadik"}));
    EXPECT_EQ(doc.m_currentFlat, nullptr) << "the flat is left after the function";
    top.DestroyWindow();
    UserSlot again;
    Load(again);
    // Read through a new slot, so the unchecked first rule can only come from the stored settings.
    EXPECT_EQ(Names(*again.m_filters),
              (std::vector<std::string>{"Els\xf5 (ki)", "M\xe1sodik (ki)", "Harmadik"}));
}

} // namespace
