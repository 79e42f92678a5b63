// The external-account dialogs on the offscreen platform, driven by clicks and keys: a new
// account, a changed one, a removed one, and the checks that keep each dialog open.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/CProfileStore.h"
#include "core/HuxApp.h"
#include "core/HuxDoc.h"
#include "platform/base/Cp1250.h"
#include "platform/base/SecretStore.h"
#include "platform/base/UserFolders.h"
#include "platform/gui/GuiTest.h"
#include "session/screen/AccountDlgs.h"
#include "tests/ui/SkinFixture.h"

namespace {

// Runs as a static initializer, ahead of the test bodies, because Qt reads the variable when its
// application object is built. The last argument, 1, replaces a value already in the environment.
const int kOffscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1);

// The test source holds accented names as UTF-8 while the dialogs work with Windows-1250 bytes, so
// a name like "Család" has to pass through here before it is stored or compared.
CString Cp(const char* utf8) {
    return CString(cp1250::FromUtf8(utf8).c_str());
}

std::string Text(UINT id) {
    CString s;
    s.LoadString(id);
    return s.str();
}

// A message box as the handler saw it. The defaulted comparison lets a test compare the whole
// vector, which checks the number and order of the boxes as well as their content.
struct Box {
    std::string text;
    UINT buttons;
    int picture;
    bool operator==(const Box&) const = default;
};

// Each test gets its own temporary directory, profile, app and document with one occupied flat.
// Message boxes do not wait for a user: the handler records them in boxes and returns answer,
// which a test may change between two clicks.
class AccountDlgsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal.
        char name[] = "/tmp/sirkanto-accounts-XXXXXX";
        ASSERT_TRUE(mkdtemp(name));
        dir = name;
        SetResourceModules({TestSkin().module.get(), &ProgramResources()});
        CDibBitmap::SetDefaultPalette(&TestPalette());
        SetUserConfigFolder((dir + "/config").c_str());
        // The key is forgotten whenever the config folder changes, here and in TearDown, so that a
        // key from one test's folder is not carried into the next.
        ForgetSecretKey();
        app = std::make_unique<CHuxApp>();
        app->m_programDir = CString(dir.c_str()) + "/";
        SetMessageBoxHandler([this](const CString& text, UINT buttons, int picture) {
            boxes.push_back({text.str(), buttons, picture});
            return answer;
        });
        HuxProfile().Open((dir + "/hux.pro").c_str());
        doc = std::make_unique<CHuxDoc>();
        // The two maps are parallel arrays: entry i of m_mapFrom belongs to entry i of m_mapTo, so
        // names must be added in pairs. Here pop.pelda.hu leads to pelda.hu and mail.masik.hu to
        // masik.hu.
        doc->m_mapFrom.Add("pop.pelda.hu");
        doc->m_mapTo.Add("pelda.hu");
        doc->m_mapFrom.Add("mail.masik.hu");
        doc->m_mapTo.Add("masik.hu");
        UserSlot& f = Flat();
        f.m_userId = 101;
        f.m_occupied = 1;
        f.m_userName = "Kiss Anna";
        f.m_drawerRows = 1;
        f.m_drawerNames.RemoveAll();
        // The order decides the indices in the dialog's target list. The mail cabinet is entry 0
        // there, so Munka is 1, Család 2, Hírek 3 and Egyéb 4.
        for (const char* n : {"Munka", "Család", "Hírek", "Egyéb"})
            f.m_drawerNames.Add(Cp(n));
        doc->m_currentFlat = &f;
    }
    void TearDown() override {
        // The handler goes first because it holds a pointer to this fixture. The document then
        // goes before the app, the reverse of SetUp, and the directory last.
        SetMessageBoxHandler(nullptr);
        doc.reset();
        app.reset();
        SetUserConfigFolder("");
        ForgetSecretKey();
        CDibBitmap::SetDefaultPalette(nullptr);
        std::filesystem::remove_all(dir);
    }
    UserSlot& Flat() { return doc->m_flats[0]; }
    // Puts an account straight into the flat, past the dialogs' checks, so a test can start from a
    // drawer name that does not exist.
    void Store(const char* address, const char* drawer, DWORD suspended) {
        ExternalAccount a;
        a.m_address = address;
        a.m_server = "pop.pelda.hu";
        a.m_userName = "anna";
        a.SetPassword("stored-secret");
        a.m_drawerName = Cp(drawer);
        a.m_suspended = suspended;
        Flat().m_accounts.push_back(a);
    }
    static std::vector<std::string> ListItems(CDialog* dlg) {
        auto* list = static_cast<CListBox*>(dlg->GetDlgItem(2376));
        std::vector<std::string> out;
        for (int i = 0; i < list->GetCount(); ++i) {
            CString t;
            list->GetText(i, t);
            out.push_back(t.str());
        }
        return out;
    }
    static CPoint ItemPoint(CDialog* dlg, int index) {
        CRect box;
        static_cast<CListBox*>(dlg->GetDlgItem(2376))->GetItemRect(index, &box);
        return box.CenterPoint();
    }
    static std::string ItemText(CDialog* dlg, int id) {
        CString t;
        dlg->GetDlgItemText(id, t);
        return t.str();
    }
    // Puts the focus in the control and types the text as keys.
    static void TypeInto(CDialog* dlg, int id, const char* text) {
        CWnd* c = dlg->GetDlgItem(id);
        c->SetFocus();
        TestType(text, c);
    }
    // Selecting from 0 to -1 marks the whole text and one Backspace deletes it, so the dialog gets
    // the change as from a user. The focus stays here for the typing that follows.
    static void ClearItem(CDialog* dlg, int id) {
        CWnd* c = dlg->GetDlgItem(id);
        c->SetFocus();
        c->SendMessage(EM_SETSEL, 0, -1);
        TestKey(VK_BACK, false, false, c);
    }

    std::string dir;
    std::unique_ptr<CHuxApp> app;
    std::unique_ptr<CHuxDoc> doc;
    std::vector<Box> boxes;
    int answer = IDOK;
};

} // namespace

// TestWhenModal leaves a callback for the next modal dialog. It must be registered before the
// click that opens the dialog, since that click returns only after the dialog has closed. The
// inner callback therefore runs in the middle of the outer one.
TEST_F(AccountDlgsTest, ANewAccountIsTypedInAndTheReplyToIsChecked) {
    Flat().m_replyTo = "";
    bool innerRan = false;
    TestWhenModal([&] {
        CDialog* outer = AfxGetModalDialog();
        ASSERT_TRUE(outer);
        EXPECT_TRUE(ListItems(outer).empty());
        TestWhenModal([&] {
            innerRan = true;
            CDialog* dlg = AfxGetModalDialog();
            ASSERT_NE(dlg, outer);
            auto* target = static_cast<CComboBox*>(dlg->GetDlgItem(1290));
            std::vector<std::string> entries;
            for (int i = 0; i < target->GetCount(); ++i) {
                CString t;
                target->GetLBText(i, t);
                entries.push_back(t.str());
            }
            // The leading space belongs to the display only: the drawer name saved in the account,
            // checked further down, is plain "Család".
            EXPECT_EQ(entries, (std::vector<std::string>{" " + Text(1174), " Munka", Cp(" Család").str(),
                                                         Cp(" Hírek").str(), Cp(" Egyéb").str()}));
            EXPECT_EQ(target->GetCurSel(), 0) << "a new account goes to the mail cabinet";

            // Only the part before the at sign is taken over, so "kati@" gives "kati" and typing
            // the domain afterwards changes nothing.
            TypeInto(dlg, 2383, "kati@");
            EXPECT_EQ(ItemText(dlg, 1282), "kati") << "the user name follows the address";
            TestType("pelda.hu", dlg->GetDlgItem(2383));
            EXPECT_EQ(ItemText(dlg, 1282), "kati");

            TypeInto(dlg, 1012, "POP.pelda.hu");
            EXPECT_EQ(ItemText(dlg, 2390), "pelda.hu") << "the map's address, found ignoring case";
            // The lookup runs again as the text changes: the added x makes the name POP.pelda.hux,
            // which has no entry, and the address shown a moment ago disappears.
            TestType("x", dlg->GetDlgItem(1012));
            EXPECT_EQ(ItemText(dlg, 2390), "") << "a name not in the map shows nothing";
            auto* server = static_cast<CComboBox*>(dlg->GetDlgItem(1012));
            server->SetFocus();
            TestKey(VK_DOWN, false, false, server);
            EXPECT_EQ(ItemText(dlg, 2390), "masik.hu") << "a server picked from the list";

            TestClick(dlg->GetDlgItem(IDOK));
            EXPECT_TRUE(dlg->IsWindowVisible()) << "no password yet";
            EXPECT_EQ(boxes, (std::vector<Box>{{Text(1239), MB_OK, 2}}));

            TypeInto(dlg, 1286, "titok");
            target->SetFocus();
            TestKey(VK_DOWN, false, false, target);
            TestKey(VK_DOWN, false, false, target);
            EXPECT_EQ(target->GetCurSel(), 2);
            TestGrab(dlg, ShotPath("mail_address.png").c_str());
            EXPECT_TRUE(TestGrab(dlg, ShotPath("mail_address.png").c_str()));
            dlg->GetDlgItem(1286)->SetFocus();
            TestKey(VK_RETURN, false, false, dlg->GetDlgItem(1286));
        });
        TestClick(outer->GetDlgItem(2322));
        EXPECT_EQ(ListItems(outer), (std::vector<std::string>{"kati@pelda.hu"}));

        boxes.clear();
        TypeInto(outer, 1275, "valasz.pelda.hu");
        TestClick(outer->GetDlgItem(IDOK));
        EXPECT_TRUE(outer->IsWindowVisible()) << "a reply-to address without an at sign";
        EXPECT_EQ(boxes, (std::vector<Box>{{Text(1240), MB_OK, 2}}));
        ClearItem(outer, 1275);
        TestType("valasz@pelda.hu", outer->GetDlgItem(1275));
        EXPECT_TRUE(TestGrab(outer, ShotPath("more_addresses.png").c_str()));
        TestClick(outer->GetDlgItem(IDOK));
    });
    EXPECT_EQ(EditFurtherAddresses(nullptr, doc.get(), Flat()), IDOK);
    EXPECT_TRUE(innerRan);
    EXPECT_EQ(Flat().m_replyTo, CString("valasz@pelda.hu"));
    ASSERT_EQ(Flat().m_accounts.size(), 1u);
    const ExternalAccount& a = Flat().m_accounts[0];
    EXPECT_EQ(a.m_address, CString("kati@pelda.hu"));
    EXPECT_EQ(a.m_server, CString("mail.masik.hu"));
    EXPECT_EQ(a.m_userName, CString("kati"));
    EXPECT_EQ(a.GetPassword(), CString("titok"));
    EXPECT_EQ(a.m_drawerName, Cp("Család"));
    EXPECT_EQ(a.m_suspended, 0u);

    // The flat's settings went to the profile.
    UserSlot again;
    // A fresh slot loaded as flat 1 takes its settings from the profile, so this proves that OK
    // saved them, the password included, and did not just change the flat in memory.
    again.SetFlatNumber(1);
    again.LoadSettings();
    EXPECT_EQ(again.m_replyTo, CString("valasz@pelda.hu"));
    ASSERT_EQ(again.m_accounts.size(), 1u);
    EXPECT_EQ(again.m_accounts[0].GetPassword(), CString("titok"));
}

TEST_F(AccountDlgsTest, AnAccountIsChangedByADoubleClickAndRemovedAfterTheQuestion) {
    Store("anna@pelda.hu", "Hírek", 0);
    Store("zoli@masik.hu", "Nincs ilyen", 1);
    std::string suspendedLine = "[ zoli@masik.hu - " + Text(1241) + " ]";
    CMoreAddressesDlg dlg(nullptr, doc.get());
    TestWhenModal([&] {
        EXPECT_EQ(ListItems(&dlg), (std::vector<std::string>{"anna@pelda.hu", suspendedLine}));

        TestWhenModal([&] {
            CDialog* edit = AfxGetModalDialog();
            EXPECT_EQ(ItemText(edit, 2383), "anna@pelda.hu");
            EXPECT_EQ(ItemText(edit, 1012), "pop.pelda.hu");
            EXPECT_EQ(ItemText(edit, 2390), "pelda.hu");
            EXPECT_EQ(ItemText(edit, 1282), "anna");
            EXPECT_EQ(ItemText(edit, 1286), "") << "the stored password is never shown";
            EXPECT_TRUE(edit->GetDlgItem(1286)->GetStyle() & ES_PASSWORD) << "typing is masked";
            EXPECT_EQ(static_cast<CComboBox*>(edit->GetDlgItem(1290))->GetCurSel(), 3) << "Hírek";
            // A changed address no longer follows into a user name typed before.
            ClearItem(edit, 1282);
            TestType("anna.k", edit->GetDlgItem(1282));
            // The address is emptied and retyped unchanged. If the user name still followed it,
            // the field would read "anna" again; "anna.k" staying shows that a name of the user's
            // own is left alone.
            ClearItem(edit, 2383);
            TestType("anna@pelda.hu", edit->GetDlgItem(2383));
            EXPECT_EQ(ItemText(edit, 1282), "anna.k");
            CButton* check = static_cast<CButton*>(edit->GetDlgItem(2311));
            CRect box;
            check->GetClientRect(&box);
            TestClick(check, CPoint(6, box.Height() / 2));
            EXPECT_EQ(check->GetCheck(), BST_CHECKED);
            TestClick(edit->GetDlgItem(IDOK));
        });
        TestDoubleClick(dlg.GetDlgItem(2376), ItemPoint(&dlg, 0));
        EXPECT_EQ(ListItems(&dlg),
                  (std::vector<std::string>{"[ anna@pelda.hu - " + Text(1241) + " ]", suspendedLine}));

        // The drawer that is gone puts the second account into the mail cabinet; Cancel keeps it.
        TestWhenModal([&] {
            CDialog* edit = AfxGetModalDialog();
            EXPECT_EQ(static_cast<CComboBox*>(edit->GetDlgItem(1290))->GetCurSel(), 0);
            EXPECT_EQ(edit->IsDlgButtonChecked(2311), (UINT)BST_CHECKED);
            // Empties the address before Escape, so that an edit leaking through Cancel would show
            // in the list and in the account.
            ClearItem(edit, 2383);
            TestKey(VK_ESCAPE, false, false, edit->GetDlgItem(2383));
        });
        TestClick(dlg.GetDlgItem(2376), ItemPoint(&dlg, 1));
        TestClick(dlg.GetDlgItem(2340));
        EXPECT_EQ(ListItems(&dlg)[1], suspendedLine);
        EXPECT_EQ(Flat().m_accounts[1].m_address, CString("zoli@masik.hu"));

        boxes.clear();
        answer = IDNO;
        TestClick(dlg.GetDlgItem(2349));
        EXPECT_EQ(ListItems(&dlg).size(), 2u) << "No keeps the account";
        answer = IDYES;
        // Nothing is selected anew after the No, so the row must have stayed selected for this
        // second question to concern the same account.
        TestClick(dlg.GetDlgItem(2349));
        EXPECT_EQ(ListItems(&dlg), (std::vector<std::string>{"[ anna@pelda.hu - " + Text(1241) + " ]"}));
        EXPECT_EQ(boxes, (std::vector<Box>{{Text(1238), MB_YESNO, 8}, {Text(1238), MB_YESNO, 8}}));

        // Without a selection neither button does anything.
        boxes.clear();
        TestClick(dlg.GetDlgItem(2349));
        TestClick(dlg.GetDlgItem(2340));
        EXPECT_TRUE(boxes.empty());
        // The list dialog is still the topmost modal one, so the edit button opened no editor.
        EXPECT_EQ(AfxGetModalDialog(), &dlg);
        TestKey(VK_RETURN, false, false, dlg.GetDlgItem(1275));
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    ASSERT_EQ(Flat().m_accounts.size(), 1u);
    const ExternalAccount& a = Flat().m_accounts[0];
    EXPECT_EQ(a.m_userName, CString("anna.k"));
    EXPECT_EQ(a.m_suspended, 1u);
    EXPECT_EQ(a.GetPassword(), CString("stored-secret")) << "an empty password edit keeps the stored one";
    EXPECT_EQ(a.m_drawerName, Cp("Hírek"));
}

// Both cases leave the address, server and password empty. Suspension lifts the check that stopped
// OK in the first test, so the empty account is added; Escape drops it without a question.
TEST_F(AccountDlgsTest, ASuspendedAccountMayBeEmptyAndCancelAddsNothing) {
    struct Case {
        const char* name;
        bool suspend;
        UINT key;
        INT_PTR result;
        size_t accounts;
    } cases[] = {
        {"suspended and empty", true, VK_RETURN, IDOK, 1},
        {"escape", false, VK_ESCAPE, IDCANCEL, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so the account added by the first must go before the second
        // is counted.
        Flat().m_accounts.clear();
        boxes.clear();
        CMoreAddressesDlg dlg(nullptr, doc.get());
        TestWhenModal([&] {
            TestWhenModal([&] {
                CDialog* edit = AfxGetModalDialog();
                if (c.suspend)
                    edit->CheckDlgButton(2311, BST_CHECKED);
                // The request counter runs on across the cases, so only its increase by one is
                // compared.
                int helps = AfxGetLastHelpRequest().count;
                TestClick(edit->GetDlgItem(2385));
                EXPECT_EQ(AfxGetLastHelpRequest().count, helps + 1);
                EXPECT_EQ(AfxGetLastHelpRequest().data, 0x50940u) << "the help button's topic";
                EXPECT_EQ(AfxGetModalDialog(), edit);
                TestKey(c.key, false, false, edit->GetDlgItem(2383));
            });
            TestClick(dlg.GetDlgItem(2322));
            // The outer dialog ends with OK in both cases, so the number of accounts depends only
            // on how the inner one was closed.
            dlg.EndDialog(IDOK);
        });
        dlg.DoModal();
        EXPECT_TRUE(boxes.empty());
        ASSERT_EQ(Flat().m_accounts.size(), c.accounts);
        if (c.accounts) {
            EXPECT_EQ(Flat().m_accounts[0].m_suspended, 1u);
        }
    }
}
