// Filter rules at work in the running program: a flat's user sets two rules in the rule dialogs,
// a transfer downloads the flat's mail from the double of the central server, and entering the
// flat sorts the new mail by the rules.
#include "RunningProgram.h"

#include <dirent.h>

#include "core/HuxFolder.h"
#include "core/MailFilter.h"
#include "core/MailRecord.h"
#include "core/UserSlot.h"
#include "platform/base/Cp1250.h"
#include "screens/EntranceDlgs.h"
#include "screens/FilterDlgs.h"
#include "screens/HouseRules.h"
#include "screens/SelView.h"
#include "screens/Welcome.h"

namespace {

std::string Message(const std::string& subject, size_t size = 0) {
    std::string m = "From: kuldo@kint.example\r\nTo: anna@pelda.hu\r\nSubject: " + subject +
                    "\r\nDate: Mon, 4 Mar 2024 10:00:00 +0100\r\n\r\nfirst line\r\n";
    while (m.size() + 2 < size)
        m += std::string(std::min<size_t>(70, size - m.size() - 2), 'x') + "\r\n";
    return m;
}

int CountFiles(const std::string& dir) {
    int n = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

class FilterRulesEndToEnd : public RunningProgram {
protected:
    // Chooses a combo entry from the keyboard, as a user does: Home, then Down `index` times.
    static void Choose(CWnd* dlg, UINT id, int index) {
        auto* combo = static_cast<CComboBox*>(dlg->GetDlgItem((int)id));
        ASSERT_TRUE(combo) << id;
        combo->SetFocus();
        TestKey(VK_HOME, false, false, combo);
        for (int i = 0; i < index; ++i)
            TestKey(VK_DOWN, false, false, combo);
        TestPump();
        ASSERT_EQ(combo->GetCurSel(), index)
            << id << " of " << combo->GetCount() << " enabled " << combo->IsWindowEnabled() << " visible "
            << combo->IsWindowVisible();
    }
    static void Click(CWnd* dlg, UINT id) {
        CWnd* button = dlg->GetDlgItem((int)id);
        ASSERT_TRUE(button && button->IsWindowEnabled() && button->IsWindowVisible()) << id;
        TestClick(button);
        TestPump();
    }
    // A new rule whose subject condition contains the text; the rest is the caller's.
    static void NewSubjectRule(CWnd& rule, const char* name, const char* text) {
        rule.SetDlgItemText(CFilterRuleDlg::kName, name);
        Choose(&rule, 1298, kFieldSubject - 1);
        Choose(&rule, 2301, 0); // tartalmazza
        rule.GetDlgItem(1284)->SetFocus();
        TestType(text, rule.GetDlgItem(1284));
    }
    // At the flat's door: its key and one of the entrance's functions.
    void AtTheDoor(int function, std::vector<std::pair<UINT, std::function<void(CDialog&)>>> then) {
        CWelcome* house = Screen<CWelcome>();
        ASSERT_TRUE(house);
        std::function<void(CDialog&)> login = [function](CDialog& d) {
            d.SetDlgItemText(1003, "titok");
            static_cast<CComboBox*>(d.GetDlgItem(1012))->SetCurSel(function);
            Press(&d, IDOK);
        };
        then.insert(then.begin(), std::make_pair((UINT)CLoginDlg::IDD, login));
        WhenDialogs(std::move(then));
        TestKey('1', false, false, house);
        TestPump(10);
    }
    std::vector<std::string> Subjects(CHuxFolder* folder) {
        std::vector<std::string> s;
        if (!folder)
            return s;
        for (int i = 0; i < folder->GetCount(); ++i)
            s.push_back(folder->GetMail(i)->m_subject.str());
        std::sort(s.begin(), s.end());
        return s;
    }
};

TEST_F(FilterRulesEndToEnd, DownloadedMailIsSortedByTheRulesSetInTheDialogs) {
    ASSERT_NO_FATAL_FAILURE(Enrol(true));
    // The flat's service mailbox: a report for the work drawer, a large advertisement that the
    // user does not want to download, and two other letters.
    const std::string out = m_dir + "relay-out", root = m_dir + "relay-mail";
    for (const std::string& d : {out, root, root + "/4242"})
        mkdir(d.c_str(), 0700);
    WriteWholeFile(root + "/4242/1.eml", Message("Heti jelentes"));
    WriteWholeFile(root + "/4242/2.eml", Message("SPAM ajanlat", 9000));
    WriteWholeFile(root + "/4242/3.eml", Message("Szia Anna"));
    WriteWholeFile(root + "/4242/4.eml", Message(cp1250::FromUtf8("Újabb jelentés"), 6000));
    CentralDouble server(R"({"relay": {"out_dir": ")" + out + R"(", "mail_root": ")" + root + R"("}})");
    WriteSettings(server.Port());
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Screen<CWelcome>());
    m_boxes.clear(); // the house may greet with its introduction

    // The rules, through the entrance's filter function and the rule dialogs.
    AtTheDoor(kMailFilter, {{CMailFilterDlg::IDD,
                             [](CDialog& list) {
                                 Click(&list, CMailFilterDlg::kNew);
                                 Click(&list, CMailFilterDlg::kNew);
                                 Shot(&list, "e2e_filter_list.png");
                                 Click(&list, IDOK);
                             }},
                            {CFilterRuleDlg::IDD,
                             [](CDialog& rule) {
                                 NewSubjectRule(rule, "Munka", "jelent");
                                 Choose(&rule, CFilterRuleDlg::kTarget, 5); // the drawer "Munka"
                                 EXPECT_TRUE(rule.IsDlgButtonChecked(CFilterRuleDlg::kMoveOrCopyOn));
                                 Shot(&rule, "e2e_filter_move_rule.png");
                                 Click(&rule, IDOK);
                             }},
                            {CFilterRuleDlg::IDD, [](CDialog& rule) {
                                 NewSubjectRule(rule, "Szemet", "SPAM");
                                 Click(&rule, CFilterRuleDlg::kDeleteAtCentre);
                                 EXPECT_TRUE(rule.IsDlgButtonChecked(CFilterRuleDlg::kDeleteAtCentre));
                                 Shot(&rule, "e2e_filter_delete_rule.png");
                                 Click(&rule, IDOK);
                             }}});
    ASSERT_FALSE(HasFatalFailure());
    CHuxDoc* doc = Doc();
    UserSlot& flat = doc->m_flats[0];
    ASSERT_TRUE(flat.m_filters);
    ASSERT_GE(flat.m_filters->GetCount(), 2);
    const CMailFilterRule* move = flat.m_filters->GetAt(flat.m_filters->GetCount() - 2);
    const CMailFilterRule* drop = flat.m_filters->GetAt(flat.m_filters->GetCount() - 1);
    EXPECT_EQ(move->m_name, CString("Munka"));
    EXPECT_EQ(move->m_targetDrawer, 6u);
    EXPECT_EQ(drop->m_name, CString("Szemet"));
    EXPECT_EQ(drop->m_deleteAtCentre, 1u);
    EXPECT_TRUE(m_boxes.empty()) << LastBox();

    // The transfer, with the zurrog's key on the house.
    TestKey('F', false, true, Screen<CWelcome>());
    auto* online = Screen<COnline>();
    ASSERT_TRUE(online);
    ASSERT_TRUE(RunTransfer(online, server)) << "the transfer did not end";
    Shot(online, "e2e_filter_transfer.png");
    EXPECT_TRUE(m_boxes.empty()) << LastBox();

    // The large advertisement was judged by its head and deleted unread; the rest was fetched
    // and deleted after it had been stored.
    std::vector<std::string> lines = server.Lines();
    auto at = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) - lines.begin(); };
    ASSERT_LT(at("POP3 [4242]"), (long)lines.size()) << testing::PrintToString(lines);
    std::vector<std::string> pop(lines.begin() + at("POP3 [4242]"), lines.begin() + at("EXIT"));
    std::sort(pop.begin() + 2, pop.end());
    EXPECT_EQ(
        (std::vector<std::string>{"POP3 [4242]", "P:LIST", "P:DELE 1", "P:DELE 2", "P:DELE 3", "P:DELE 4",
                                  "P:QUIT", "P:RETR 1", "P:RETR 3", "P:RETR 4", "P:TOP 2 0", "P:TOP 4 0"}),
        pop);
    EXPECT_EQ(CountFiles(root + "/4242"), 0) << "nothing is left on the server";
    CString log;
    online->m_log.GetWindowText(log);
    EXPECT_NE(log.Find(cp1250::FromUtf8("Letöröltünk 1 levelet.").c_str()), -1) << log.c_str();

    // Entering the flat sorts the new mail: the reports into the work drawer, the rest stays in
    // the mail cabinet, the advertisement is nowhere.
    Frame()->SendMessage(WM_COMMAND, kScreenHouse, 0);
    ASSERT_TRUE(Screen<CWelcome>());
    // A flat without a key of its own is told so at its door; the user puts it off.
    AtTheDoor(kEnterFlat, {{CNoKeyDlg::IDD, [](CDialog& d) { Press(&d, IDCANCEL); }}});
    ASSERT_FALSE(HasFatalFailure());
    auto* desk = Screen<CSelView>();
    ASSERT_TRUE(desk) << "the flat opens on its desk";
    Shot(desk, "e2e_filter_desk.png");
    EXPECT_EQ(Subjects(flat.GetFolder(kFolderCabinet)), (std::vector<std::string>{"Szia Anna"}));
    CHuxFolder* work = flat.GetFolder(6);
    ASSERT_TRUE(work);
    EXPECT_EQ(Subjects(work),
              (std::vector<std::string>{"Heti jelentes", cp1250::FromUtf8("Újabb jelentés")}));
    for (int n = 0; n < flat.GetFolderCount(); ++n) {
        for (const std::string& s : Subjects(flat.GetFolder(n)))
            EXPECT_EQ(s.find("SPAM"), std::string::npos) << "folder " << n;
    }
    // The sorting is kept: the mails are not filtered again at the next visit.
    for (int i = 0; i < work->GetCount(); ++i)
        EXPECT_FALSE(work->GetMail(i)->m_flags & MailFlags::kUnfiltered);
}

} // namespace
