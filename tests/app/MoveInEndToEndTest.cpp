// Moving in, clicked through in the running program: an empty flat of the house, the moving-in
// dialog, the proposal page, the contract and every questionnaire page with Next and Back, then
// the registration transfer against the double of the central server.
#include "RunningProgram.h"

#include <algorithm>

#include "adverts/KerdoivForm.h"
#include "core/UserSlot.h"
#include "screens/KerdoivView.h"
#include "screens/MoveInPages.h"
#include "screens/Welcome.h"

namespace {

class MoveInEndToEnd : public RunningProgram {
protected:
    // From the click on flat 1 to the transfer screen, with the pages' controls as a user fills
    // them. Answers what the questionnaire stored for the server.
    std::string MoveInThroughThePages() {
        CWelcome* house = Screen<CWelcome>();
        EXPECT_TRUE(house);
        if (!house)
            return "";
        CHuxDoc* doc = Doc();
        EXPECT_FALSE(doc->m_flats[0].IsOccupied());
        WhenDialogs({{211,
                      [](CDialog& d) {
                          d.SetDlgItemText(1273, "Szab\xf3 \xc9va");
                          d.SetDlgItemText(1015, "kulcs");
                          d.SetDlgItemText(1016, "kulcs");
                          Shot(&d, "e2e_movein_dialog.png");
                          Press(&d, IDOK);
                      }},
                     {181, [](CDialog& d) { Press(&d, 1027); }}});
        TestClick(house->m_flats[0]);
        TestPump(6);

        // The proposal page: the names make the proposals as they are typed.
        auto* page = Screen<CQFormB>();
        EXPECT_TRUE(page) << "the proposal page";
        if (!page)
            return "";
        EXPECT_EQ(doc->m_currentFlat, &doc->m_flats[0]);
        page->SetDlgItemText(1273, "szab\xf3");
        page->SetDlgItemText(1015, "\xc9va");
        CString label;
        page->GetDlgItemText(1024, label);
        EXPECT_EQ(label, CString("Szabo.Eva@pelda.hu"));
        EXPECT_EQ(page->GetDlgItem(1024)->SendMessage(BM_GETCHECK), BST_CHECKED) << "the first is ticked";
        TestClick(page->GetDlgItem(1032));
        page->SetDlgItemText(1035, "Titok12");
        page->SetDlgItemText(2371, "Titok12");
        Shot(page, "e2e_movein_proposal.png");
        Press(page, 1014);

        // The contract with the introduction over it; Back shows the proposal page as it was left.
        auto* kerdoiv = Screen<CKerdoiv>();
        EXPECT_TRUE(kerdoiv) << "the contract page";
        if (!kerdoiv)
            return "";
        EXPECT_TRUE(Shown(Str(1170)));
        CKerdoivForm& form = *doc->GetForm();
        EXPECT_EQ(form.m_currentPage, form.m_pageCount - 1) << "the contract is the last page";
        Press(kerdoiv, 32780);
        page = Screen<CQFormB>();
        EXPECT_TRUE(page) << "back on the proposal page";
        if (!page)
            return "";
        CString typed;
        page->GetDlgItemText(1015, typed);
        EXPECT_EQ(typed, CString("\xc9va"));
        EXPECT_EQ(page->GetDlgItem(1032)->SendMessage(BM_GETCHECK), BST_CHECKED);
        Press(page, 1014);
        kerdoiv = Screen<CKerdoiv>();
        EXPECT_TRUE(kerdoiv);
        if (!kerdoiv)
            return "";
        Shot(kerdoiv, "e2e_movein_contract.png");
        Press(kerdoiv, 1014);

        // The question pages: the first with a postcode and a town typed, Next and Back, then
        // every other page with values that pass its checks.
        const int questionPages = (int)form.m_pageCount - 1;
        for (int p = 0; p < questionPages; ++p) {
            kerdoiv = Screen<CKerdoiv>();
            EXPECT_TRUE(kerdoiv) << "page " << p;
            if (!kerdoiv || form.m_currentPage != p) {
                ADD_FAILURE() << "page " << form.m_currentPage << " instead of " << p;
                return "";
            }
            Fill(*kerdoiv, form);
            if (p == 1) {
                Press(kerdoiv, 32780);
                kerdoiv = Screen<CKerdoiv>();
                EXPECT_EQ(form.m_currentPage, 0);
                CString town;
                if (CFormEdit* e = EditNamed(form, "HELYSEG"))
                    kerdoiv->GetDlgItemText(e->m_id, town);
                EXPECT_EQ(town, CString("Gy\xf5r")) << "Back keeps what was typed";
                Press(kerdoiv, 1014);
                kerdoiv = Screen<CKerdoiv>();
                Fill(*kerdoiv, form);
            }
            const size_t before = m_boxes.size();
            const bool last = p + 1 == questionPages;
            Shot(kerdoiv, "e2e_movein_page" + std::to_string(p) + ".png");
            // The last page ends with the key-generation dialog, put off here.
            if (last)
                WhenDialogs({{346, [](CDialog& d) { Press(&d, IDCANCEL); }}});
            Press(kerdoiv, 1014);
            TestPump(6);
            // After the last page only the transfer screen's notice comes.
            EXPECT_EQ(m_boxes.size(), before + (last ? 1 : 0)) << "page " << p << ": " << LastBox();
        }
        EXPECT_TRUE(doc->m_flats[0].HasPendingRegistration());
        return doc->m_flats[0].m_registration ? doc->m_flats[0].m_registration->m_answers.str() : "";
    }
    static CFormEdit* EditNamed(CKerdoivForm& form, const char* name) {
        for (CFormItem* item : form.GetPage((int)form.m_currentPage))
            if (auto* e = dynamic_cast<CFormEdit*>(item))
                if (e->m_name == name)
                    return e;
        return nullptr;
    }
    // Types into the page's edits and sets its choices so that the page passes its checks.
    static void Fill(CKerdoiv& page, CKerdoivForm& form) {
        for (CFormItem* item : form.GetPage((int)form.m_currentPage)) {
            if (!item->m_host || !item->m_control)
                continue;
            if (auto* e = dynamic_cast<CFormEdit*>(item)) {
                if (e->m_name == "IRSZ")
                    page.SetDlgItemText(e->m_id, "9021");
                else if (e->m_name == "HELYSEG")
                    page.SetDlgItemText(e->m_id, "Gy\xf5r");
                else if (e->m_subtype == CFormEdit::kRange)
                    page.SetDlgItemText(e->m_id, std::to_string(std::max<long>(e->m_min, 0)).c_str());
            } else if (auto* d = dynamic_cast<CFormDate*>(item)) {
                d->m_host->SetDate(d->m_control, 1980, 5, 17);
            } else if (auto* r = dynamic_cast<CFormRadio*>(item)) {
                if (r->m_subtype == CFormRadio::kFirst)
                    page.CheckDlgButton(r->m_id, BST_CHECKED);
            } else if (auto* c = dynamic_cast<CFormCombo*>(item)) {
                page.GetDlgItem(c->m_id)->SendMessage(CB_SETCURSEL, 1);
            }
        }
    }
    static std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> out;
        for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
            out.push_back(text.substr(at, end - at));
        return out;
    }
    COnline* TransferScreen() {
        auto* online = Screen<COnline>();
        EXPECT_TRUE(online) << "the questionnaire leads to the transfer screen";
        return online;
    }
};

TEST_F(MoveInEndToEnd, TheNewUserIsRegisteredWithTheAnswersAndMovesInAtTheServersAddress) {
    ASSERT_NO_FATAL_FAILURE(Enrol());
    CentralDouble server("{}");
    WriteSettings(server.Port());
    ASSERT_TRUE(Start());
    const std::string answers = MoveInThroughThePages();
    ASSERT_FALSE(HasFatalFailure());
    std::vector<std::string> lines = Lines(answers);
    ASSERT_GE(lines.size(), 4u) << answers;
    EXPECT_EQ(lines[0], "keresztnev='\xc9va'");
    EXPECT_EQ(lines[1], "vezeteknev='Szab\xf3'");
    EXPECT_EQ(lines[2], "IRSZ=9021");
    EXPECT_EQ(lines[3], "HELYSEG='Gy\xf5r'");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "SZULIDO='1980-05-17'"), lines.end()) << answers;

    COnline* online = TransferScreen();
    ASSERT_TRUE(online);
    EXPECT_EQ(Doc()->m_connectionType, 3);
    EXPECT_TRUE(Shown(Str(1152))) << "the registration's notice";
    m_boxes.clear();
    ASSERT_TRUE(RunTransfer(online, server)) << "the transfer did not end";
    Shot(online, "e2e_movein_transfer.png");
    EXPECT_TRUE(m_boxes.empty()) << LastBox();

    // What the server received: the greeting, the addresses chosen and the answers typed.
    std::vector<std::string> sent = server.Lines();
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[0].rfind("HELLO [4711]", 0), 0u) << sent[0];
    EXPECT_EQ(sent[1], "NEW USER [Titok12] [Szabo.Eva@pelda.hu,eszabo@pelda.hu]");
    EXPECT_EQ(sent[2], "SEND PROFILE [" + std::to_string(answers.size()) + "]");
    ASSERT_EQ(server.Binary().size(), 1u);
    EXPECT_EQ(server.Binary()[0], answers);
    EXPECT_EQ(sent.back(), "EXIT");

    // The flat is occupied at the address the server chose, and so it is stored.
    UserSlot& flat = Doc()->m_flats[0];
    EXPECT_TRUE(flat.IsOccupied());
    EXPECT_EQ(flat.m_mailAddress, CString("user1@example.test"));
    EXPECT_EQ(flat.m_userId, 101u);
    EXPECT_EQ(flat.m_userName, CString("Szab\xf3 \xc9va"));
    EXPECT_EQ(flat.m_namePlate, CString("Szab\xf3 \xc9va"));
    EXPECT_TRUE(FlatKeyMatches(flat.m_flatKey.m_text, "kulcs"));
    EXPECT_FALSE(flat.HasPendingRegistration());
    CProfileStore& profile = HuxProfile();
    EXPECT_EQ(profile.GetString(ProfileKey::Flat(1, FlatField::MailAddress), ""),
              CString("user1@example.test"));
    Frame()->SendMessage(WM_COMMAND, kScreenHouse, 0);
    CWelcome* house = Screen<CWelcome>();
    ASSERT_TRUE(house);
    Shot(house, "e2e_movein_house_after.png");
}

TEST_F(MoveInEndToEnd, TheServersRefusalLeavesTheFlatEmptyWithItsMessage) {
    ASSERT_NO_FATAL_FAILURE(Enrol());
    CentralDouble server(
        R"({"replies": {"NEW USER": [["295 A kert cimek mar foglaltak.", "550 [foglalt]"]]}})");
    WriteSettings(server.Port());
    ASSERT_TRUE(Start());
    MoveInThroughThePages();
    ASSERT_FALSE(HasFatalFailure());
    COnline* online = TransferScreen();
    ASSERT_TRUE(online);
    const CString emptyAddress = Doc()->m_flats[0].m_mailAddress;
    m_boxes.clear();
    ASSERT_TRUE(RunTransfer(online, server)) << "the transfer did not end";
    Shot(online, "e2e_movein_refused.png");

    std::vector<std::string> sent = server.Lines();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[1], "NEW USER [Titok12] [Szabo.Eva@pelda.hu,eszabo@pelda.hu]");
    EXPECT_EQ(std::find(sent.begin(), sent.end(), "SEND PROFILE"), sent.end());
    EXPECT_TRUE(server.Binary().empty()) << "no answers after a refusal";
    // The server's own words in the transfer log, its error code in the box.
    CString shown;
    online->m_log.GetWindowText(shown);
    EXPECT_NE(shown.Find("A kert cimek mar foglaltak."), -1) << shown.c_str();
    CString message = LoadResourceString(1294);
    message.Replace("%ld", "550");
    EXPECT_TRUE(Shown(message.str())) << testing::PrintToString(m_boxes);

    // The flat stays empty; the registration waits for the next transfer.
    UserSlot& flat = Doc()->m_flats[0];
    EXPECT_FALSE(flat.IsOccupied());
    EXPECT_EQ(flat.m_mailAddress, emptyAddress);
    EXPECT_TRUE(flat.HasPendingRegistration());
    CProfileStore& profile = HuxProfile();
    EXPECT_EQ(profile.GetInt(ProfileKey::Flat(1, FlatField::UserId), 0), 0u);
}

} // namespace
