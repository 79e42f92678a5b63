// The certificate and key dialogs on the offscreen platform, driven by clicks and keys over real
// profiles whose keys and certificates the openssl command made.
#include "tests/mailsec/SecTestPki.h"

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/HuxDoc.h"
#include "core/HuxFolder.h"
#include "core/UserSlot.h"
#include "mailsec/MimeText.h"
#include "mailsec/SecProfile.h"
#include "platform/base/FileSystem.h"
#include "platform/gui/CommonDialogs.h"
#include "platform/gui/GuiTest.h"
#include "screens/SecDlgs.h"
#include "screens/Welcome.h"
#include "ui/MainFrame.h"
#include "tests/ui/SkinFixture.h"

using namespace sectest;

namespace {

// The initializer runs during static initialization, ahead of any test body, so the platform name
// is in the environment before a test opens a window. The last argument, 1, replaces a value that
// is already set there.
const int kOffscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1);

// Expected wording is fetched by resource id, so a check fails when a dialog shows the wrong
// string but not when the wording itself is edited.
std::string Text(UINT id) {
    return LoadResourceString(id).str();
}

std::string ItemText(CWnd* dlg, int id) {
    CString t;
    dlg->GetDlgItemText(id, t);
    return t.str();
}

// Returns the rows in display order, so comparing the result with a vector checks order and count
// as well as the texts. The cast is unchecked: id must name a list box.
std::vector<std::string> Lines(CWnd* dlg, int id) {
    auto* box = static_cast<CListBox*>(dlg->GetDlgItem(id));
    std::vector<std::string> out;
    for (int i = 0; i < box->GetCount(); ++i) {
        CString t;
        box->GetText(i, t);
        out.push_back(t.str());
    }
    return out;
}

// Clicks the middle of the row with the mouse instead of setting the selection, so the dialog
// reacts as it does for a user and its buttons follow. In a list box that allows several choices a
// second click on a row takes the choice back, which the key saving test relies on.
void ClickLine(CWnd* dlg, int id, int index) {
    auto* box = static_cast<CListBox*>(dlg->GetDlgItem(id));
    CRect r;
    box->GetItemRect(index, &r);
    TestClick(box, r.CenterPoint());
}

bool Enabled(CWnd* dlg, int id) {
    return dlg->GetDlgItem(id)->IsWindowEnabled();
}

bool Visible(CWnd* dlg, int id) {
    return dlg->GetDlgItem(id)->IsWindowVisible();
}

// Selecting from 0 to -1 marks the whole content and Backspace removes it, so the text replaces
// what was there. The pass phrase steps type into the same field several times and would otherwise
// append to the refused phrase.
void TypeInto(CWnd* dlg, int id, const char* text) {
    CWnd* c = dlg->GetDlgItem(id);
    c->SetFocus();
    c->SendMessage(EM_SETSEL, 0, -1);
    TestKey(VK_BACK, false, false, c);
    TestType(text, c);
}

// The pump lets pending paint messages run before the window is grabbed; without it the picture
// could show the state before the last click.
void Shot(CWnd* dlg, const char* name) {
    TestPump();
    EXPECT_TRUE(TestGrab(dlg, ShotPath(name).c_str())) << name;
}

FileDialogAnswer Chosen(const std::string& path) {
    FileDialogAnswer a;
    a.result = IDOK;
    a.paths.push_back(path.c_str());
    return a;
}

// Gives each test a document with two occupied flats, numbered 1 and 2 with user ids 101 and 102,
// both with empty security profiles and the first one current. SetUp writes process-wide state
// (resource modules, palette, hooks, dialog callbacks), so whatever a later test could trip over
// has to be undone in TearDown.
class SecDlgsTest : public SecTest {
protected:
    void SetUp() override {
        SecTest::SetUp();
        SetResourceModules({TestSkin().module.get(), &ProgramResources()});
        CDibBitmap::SetDefaultPalette(&TestPalette());
        // This comes before the document is made because the hooks are what make a document give
        // its flats security profiles. The null check in the loop below covers a flat that still
        // has none.
        InstallSecProfileHooks();
        doc = std::make_unique<CHuxDoc>();
        for (int i = 0; i < 2; ++i) {
            UserSlot& f = doc->m_flats[i];
            f.SetFlatNumber(i + 1);
            f.m_occupied = 1;
            f.m_userId = 101 + i;
            f.m_mailAddress = i == 0 ? "alice@example.test" : "Carol@Example.test";
            if (!f.m_secProfile)
                f.m_secProfile = new CSecProfile;
            f.m_secProfile->Clear();
        }
        doc->m_currentFlat = &Flat();
        // The callback reads doc at the moment a dialog asks, and it captures the fixture itself.
        // It must therefore be taken out again before the fixture goes away, which TearDown does.
        InstallSecurityDialogs([this] { return doc.get(); });
        // Questions are answered Yes unless a test sets another answer, as the entrance test does
        // before its second round.
        m_answer = IDYES;
    }
    void TearDown() override {
        doc.reset();
        // The hooks would make every later document of this process give its flats security
        // profiles, and the dialogs would ask this test's document.
        UserSlot::s_secProfileHooks = UserSlot::SecProfileHooks{};
        CHuxFolder::s_processSecureMessage = nullptr;
        g_caInfoAddress = nullptr;
        InstallSecurityDialogs(nullptr);
        g_secDialogs = SecDialogHooks{};
        CDibBitmap::SetDefaultPalette(nullptr);
        SecTest::TearDown();
    }
    UserSlot& Flat(int i = 0) { return doc->m_flats[i]; }
    CSecProfile& Prof(int i = 0) { return *Flat(i).m_secProfile; }
    // Alice's own key with the CA above it, and bob's key loaded earlier.
    void AliceWithBob() {
        CSecProfile& p = Prof();
        p.m_ownKey = LoadKey("alice");
        p.m_ownCert = LoadCert("alice");
        // sk_X509_push stores the pointer without taking a reference, so alice's certificate is
        // loaded a second time here instead of sharing the object held in m_ownCert.
        sk_X509_push(p.m_ownChain, LoadCert("alice"));
        sk_X509_push(p.m_ownChain, LoadCert("ca"));
        AddEntry(p, "bob");
    }
    // Entries are appended, so their index follows the order of the calls: after AliceWithBob, bob
    // is entry 0 and a further entry is 1. The tests count on these positions when they click
    // rows.
    static void AddEntry(CSecProfile& p, const char* name) {
        auto e = std::make_unique<CKeyEntry>();
        e->m_key = LoadKey(name);
        e->SetCertificate(LoadCert(name));
        p.m_keyEntries.push_back(std::move(e));
    }
    // Collects the message box texts in the order they appeared. Comparing the whole list also
    // proves that no unexpected box came in between.
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> out;
        for (const auto& b : m_boxes)
            out.push_back(b.text);
        return out;
    }

    std::unique_ptr<CHuxDoc> doc;
    // Holds the prepared answers in files.files and records the file dialogs that were opened in
    // files.filesSeen, with their title and whether they were for opening or saving.
    CScriptedDialogs files;
};

} // namespace

TEST_F(SecDlgsTest, CertificateDetailsShowTheCertificateAndAskYesOrNo) {
    // A certificate with a one-byte serial number and a comment, beside one without a comment.
    Sh("openssl req -x509 -newkey rsa:2048 -nodes -keyout noted.key -out noted.pem -days 30 -set_serial 10 "
       "-subj '/CN=Noted Teszt/emailAddress=noted@example.test/O=Jegyzet' -addext 'nsComment=Teszt "
       "megjegyzes'");
    X509* noted = LoadCert("noted");
    X509* alice = LoadCert("alice");
    ASSERT_TRUE(noted && alice);
    // The expected serial comes from openssl, so the dialog is checked against an independent
    // reader. The text after the equals sign is cut out, stripped of its line end and regrouped by
    // two digits: 0A1B gives "0a" at i = 0, then ":1b" at i = 2, so "0a:1b". The loop reads two
    // digits a turn and needs an even number of them.
    std::string serial = Sh("openssl x509 -in alice.pem -noout -serial");
    serial = serial.substr(serial.find('=') + 1);
    serial.erase(serial.find_last_not_of("\r\n") + 1);
    std::string expected;
    for (size_t i = 0; i < serial.size(); i += 2)
        expected += (i ? ":" : "") + std::string(1, (char)tolower(serial[i])) + (char)tolower(serial[i + 1]);

    {
        CCertDataDlg dlg(alice, "", FALSE);
        // DoModal does not return until the dialog closes, so the script has to be registered
        // first and then runs while the dialog is up. It must end by closing the dialog, or
        // DoModal below would keep waiting.
        TestWhenModal([&] {
            EXPECT_EQ(ItemText(&dlg, 2394), "Alice Teszt\r\nalice@example.test\r\n");
            EXPECT_EQ(ItemText(&dlg, 1063), "Teszt CA\r\nSirkanto Teszt\r\n");
            EXPECT_EQ(ItemText(&dlg, 1064), "2024.1.1 0:00:00 - 2045.1.1 0:00:00");
            EXPECT_EQ(ItemText(&dlg, 1065), expected);
            EXPECT_EQ(ItemText(&dlg, 1093), "2048 bit");
            EXPECT_EQ(ItemText(&dlg, 1276), "") << "no comment extension";
            EXPECT_TRUE(Visible(&dlg, IDOK));
            EXPECT_FALSE(Visible(&dlg, 1070));
            EXPECT_FALSE(Visible(&dlg, 2342));
            Shot(&dlg, "sec_cert_data.png");
            TestClick(dlg.GetDlgItem(IDOK));
        });
        EXPECT_EQ(dlg.DoModal(), IDOK);
    }
    // With TRUE as its last argument the dialog asks a question: the 1070 and 2342 buttons take
    // the place of OK. Leaving with Escape has to count as No, so that a certificate is not
    // accepted by dismissing the window.
    struct Case {
        int press; // a button, or 0 for Escape
        INT_PTR result;
    } cases[] = {{1070, IDYES}, {2342, IDNO}, {0, IDNO}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.press);
        CCertDataDlg dlg(noted, LoadResourceString(35685), TRUE);
        TestWhenModal([&] {
            EXPECT_EQ(ItemText(&dlg, 1065), "0a");
            EXPECT_EQ(ItemText(&dlg, 1276), "Teszt megjegyzes");
            EXPECT_EQ(ItemText(&dlg, 1071), Text(35685));
            EXPECT_FALSE(Visible(&dlg, IDOK));
            EXPECT_TRUE(Visible(&dlg, 1070));
            if (c.press == 1070)
                Shot(&dlg, "sec_cert_question.png");
            if (c.press)
                TestClick(dlg.GetDlgItem(c.press));
            else
                TestKey(VK_ESCAPE);
        });
        EXPECT_EQ(dlg.DoModal(), c.result);
    }
    // The test still owns both certificates after the dialogs have used them, and they must
    // outlive the last dialog that shows them.
    X509_free(noted);
    X509_free(alice);
}

TEST_F(SecDlgsTest, KeysSavedAndLoadedThroughThePassPhraseDialogsActivateTheDeliveredCertificate) {
    AliceWithBob();
    // The process id in the name keeps test processes that run at the same time from writing the
    // same file.
    const std::string path = PkiDir() + "/" + std::to_string(getpid()) + "-alice-bob.p12";
    files.files.push_back(Chosen(path));
    int steps = 0;
    // The scripts are nested in the order the dialogs open: options, choice of keys, pass phrase.
    // Each inner script is registered just before the click that opens its dialog, and that click
    // returns only when the inner dialog has closed. So the Cancel at the end of the outer script
    // comes after the whole save.
    TestWhenModal([&] {
        CDialog* options = AfxGetModalDialog();
        Shot(options, "sec_crypt_options.png");
        TestWhenModal([&] {
            CDialog* choose = AfxGetModalDialog();
            ASSERT_NE(choose, options);
            EXPECT_EQ(Lines(choose, 1040),
                      (std::vector<std::string>{Prof().FormatKeyEntryLine().str(),
                                                Prof().m_keyEntries[0]->FormatCertLine().str()}));
            auto* box = static_cast<CListBox*>(choose->GetDlgItem(1040));
            EXPECT_EQ(box->GetSel(0), 1) << "the own key is chosen at the start";
            // The own key is already chosen, so this click takes the choice away and OK must then
            // refuse to go on. The two clicks after that choose both rows for the file.
            ClickLine(choose, 1040, 0);
            TestClick(choose->GetDlgItem(IDOK));
            EXPECT_TRUE(choose->IsWindowVisible()) << "nothing chosen";
            ClickLine(choose, 1040, 0);
            ClickLine(choose, 1040, 1);
            Shot(choose, "sec_save_keys.png");
            TestWhenModal([&] {
                CDialog* pass = AfxGetModalDialog();
                TestClick(pass->GetDlgItem(IDOK));
                // Both fields hold the same text here, so this refusal concerns the phrase itself.
                // Next only the second field changes, which makes the two differ, and finally the
                // first is brought in line with it and the dialog accepts.
                TypeInto(pass, 1277, "abcdef");
                TypeInto(pass, 1283, "abcdef");
                TestClick(pass->GetDlgItem(IDOK));
                TypeInto(pass, 1283, "Abcdef1");
                TestKey(VK_RETURN, false, false, pass->GetDlgItem(1283));
                EXPECT_TRUE(pass->IsWindowVisible());
                TypeInto(pass, 1277, "Abcdef1");
                Shot(pass, "sec_new_passphrase.png");
                TestKey(VK_RETURN, false, false, pass->GetDlgItem(1277));
                ++steps;
            });
            TestClick(choose->GetDlgItem(IDOK));
        });
        TestClick(options->GetDlgItem(2357));
        TestClick(options->GetDlgItem(IDCANCEL));
    });
    CCryptOptionsDlg options(nullptr, doc.get());
    EXPECT_EQ(options.DoModal(), IDCANCEL);
    EXPECT_EQ(steps, 1);
    // One box for each step, in order: OK with no key chosen gives 35677, the empty pass phrase
    // 35601, "abcdef" in both fields 35678, the differing fields 35600, and the finished save
    // 35608.
    EXPECT_EQ(BoxTexts(),
              (std::vector<std::string>{Text(35677), Text(35601), Text(35678), Text(35600), Text(35608)}));
    ASSERT_EQ(files.filesSeen.size(), 1u);
    EXPECT_FALSE(files.filesSeen[0].open);
    EXPECT_EQ(files.filesSeen[0].title, LoadResourceString(35602));
    // The other S/MIME program reads both keys with the pass phrase typed.
    std::string listed = Sh("openssl pkcs12 -in '" + path + "' -passin pass:Abcdef1 -nokeys -info 2>&1");
    EXPECT_NE(listed.find("alice@example.test"), std::string::npos) << listed;
    EXPECT_NE(listed.find("bob@example.test"), std::string::npos) << listed;
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask 077 covers the permission bits of group and others. Mode 0600 leaves 0, while 0644
    // would leave 044 and fail.
    EXPECT_EQ(st.st_mode & 077, 0u) << "a key file is its user's alone";

    // Another household got alice's certificate from the server meanwhile: loading the file
    // activates it, and bob's key becomes a key entry.
    Flat(1).m_mailAddress = "alice@example.test";
    // The options dialog receives the document and no flat, so the current flat decides whose
    // profile the file is loaded into. The checks below look at the second flat's profile for that
    // reason.
    doc->m_currentFlat = &Flat(1);
    Prof(1).m_receivedCert = LoadCert("alice");
    TrustCa();
    // The save above has already shown text 35601. Unless the list is emptied, that old box would
    // be taken for the complaint about the empty pass phrase in this load.
    m_boxes.clear();
    files.files.push_back(Chosen(path));
    TestWhenModal([&] {
        CDialog* options2 = AfxGetModalDialog();
        TestWhenModal([&] {
            CDialog* pass = AfxGetModalDialog();
            EXPECT_NE(pass, options2);
            TestClick(pass->GetDlgItem(IDOK));
            EXPECT_TRUE(pass->IsWindowVisible()) << "an empty pass phrase";
            TypeInto(pass, 1278, "Abcdef1");
            Shot(pass, "sec_passphrase.png");
            TestClick(pass->GetDlgItem(IDOK));
        });
        TestClick(options2->GetDlgItem(2364));
        TestClick(options2->GetDlgItem(IDCANCEL));
    });
    CCryptOptionsDlg again(nullptr, doc.get());
    again.DoModal();
    EXPECT_EQ(files.filesSeen.size(), 2u);
    EXPECT_TRUE(files.filesSeen[1].open);
    EXPECT_TRUE(Shown(35601));
    EXPECT_TRUE(Shown(35702)) << "the delivered certificate's key is active";
    EXPECT_TRUE(CertsEqual(Prof(1).m_ownCert, Prof(1).m_receivedCert));
    ASSERT_TRUE(Prof(1).m_ownKey);
    EXPECT_TRUE(KeyMatchesCert(Prof(1).m_ownCert, Prof(1).m_ownKey));
    // The file holds two keys. Alice's fits the received certificate and becomes the own key, so
    // bob's alone may remain here; a count of 2 would mean that alice's key was stored twice.
    ASSERT_EQ(Prof(1).m_keyEntries.size(), 1u);
    EXPECT_EQ(Prof(1).m_keyEntries[0]->m_email, CString("bob@example.test"));
    std::remove(path.c_str());
}

TEST_F(SecDlgsTest, TrustedIssuersRemoveTheSelectedOwnEntryAndKeepTheBuiltInOnes) {
    TrustCa();
    // Two issuers of the flat under one name, then the program-wide one.
    Prof().m_issuers->Add(LoadCert("selfie"), "Teszt CA");
    // All three issuers share one name, so the dialog has to number them: selfie is "Teszt CA",
    // rogue "Teszt CA #2", and the program-wide one comes last as "Teszt CA #3". Row 1, clicked
    // below, is therefore rogue.
    Prof().m_issuers->Add(LoadCert("rogue"), "Teszt CA");
    CKeyIssuersDlg dlg(Prof().m_issuers.get());
    TestWhenModal([&] {
        EXPECT_EQ(Lines(&dlg, 2377), (std::vector<std::string>{"Teszt CA", "Teszt CA #2", "Teszt CA #3"}));
        EXPECT_FALSE(Enabled(&dlg, 2341));
        EXPECT_FALSE(Enabled(&dlg, 1068));
        ClickLine(&dlg, 2377, 1);
        EXPECT_TRUE(Enabled(&dlg, 2341));
        EXPECT_TRUE(Enabled(&dlg, 1068));
        Shot(&dlg, "sec_issuers.png");
        TestWhenModal([&] {
            CDialog* ask = AfxGetModalDialog();
            EXPECT_EQ(ItemText(ask, 1071), Text(35658));
            EXPECT_NE(ItemText(ask, 2394).find("Rogue CA"), std::string::npos)
                << "the selected one is asked about";
            TestClick(ask->GetDlgItem(1070));
        });
        TestClick(dlg.GetDlgItem(2341));
        // The remaining rows keep their labels: the last one is still "#3" after "#2" has gone.
        EXPECT_EQ(Lines(&dlg, 2377), (std::vector<std::string>{"Teszt CA", "Teszt CA #3"}));
        // The selection stays at index 1, where the built-in issuer now stands. The next click on
        // the delete button therefore aims at that one without another click in the list, and is
        // refused with text 35611.
        EXPECT_EQ(static_cast<CListBox*>(dlg.GetDlgItem(2377))->GetCurSel(), 1);
        TestClick(dlg.GetDlgItem(2341));
        EXPECT_EQ(Lines(&dlg, 2377).size(), 2u) << "a built-in issuer stays";
        TestClick(dlg.GetDlgItem(IDOK));
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    // Removal must go by the entry and not by its name: of two issuers called "Teszt CA" in the
    // flat's list, exactly the one that was not selected is left.
    ASSERT_EQ(Prof().m_issuers->GetCount(), 1);
    X509* selfie = LoadCert("selfie");
    EXPECT_TRUE(CertsEqual(Prof().m_issuers->GetAt(0)->m_certificate, selfie))
        << "the other of the name stays";
    X509_free(selfie);
    EXPECT_EQ(GetGlobalIssuerList()->GetCount(), 1);
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{Text(35611)}));
}

TEST_F(SecDlgsTest, SecurityDataShowsEachSignerAndItsCertificates) {
    CSecResult result;
    for (auto [name, status] : {std::pair{"alice", CSignerStatus::kOk}, {"dave", CSignerStatus::kExpired}}) {
        auto s = std::make_unique<CSignerStatus>();
        // The certificate is loaded once for the signer and once for the whole result, because the
        // two stacks hold plain pointers and must not share one object. It has to be in the
        // signer's stack before FillNames, since nothing else here supplies the signer's name and
        // address.
        sk_X509_push(s->m_certificates, LoadCert(name));
        sk_X509_push(result.m_certificates, LoadCert(name));
        s->FillNames();
        s->m_status = status;
        if (status == CSignerStatus::kOk)
            s->m_flags |= CSignerStatus::kValid;
        result.m_signers.push_back(std::move(s));
    }
    result.m_signatureState = CSecResult::kSignatureFailed;
    result.m_flags = CSecResult::kEncrypted;
    result.m_decryptionState = CSecResult::kDecrypted;
    result.m_cipherName = "AES-256";
    result.m_decryptor = "alice@example.test";
    CSecurityDataDlg dlg(&result);
    // Counts the runs of the inner script. If the certificate dialog did not open, the checks
    // inside that script would be skipped without a failure, and the count is what reveals it.
    // Other tests use steps, offered and generated in the same way.
    int certsShown = 0;
    TestWhenModal([&] {
        EXPECT_EQ(Lines(&dlg, 1040), (std::vector<std::string>{"Alice Teszt <alice@example.test>",
                                                               "Dave Teszt <dave@example.test>"}));
        EXPECT_EQ(ItemText(&dlg, 1073), Text(35661));
        // The test fills in the cipher and the decryptor but not m_report, so the report must have
        // been composed from them by the time the dialog is up. The next check looks for the
        // decryptor's address in it.
        EXPECT_EQ(ItemText(&dlg, 1075), result.m_report.str());
        EXPECT_NE(ItemText(&dlg, 1075).find("alice@example.test"), std::string::npos);
        EXPECT_NE(ItemText(&dlg, 1074).find(Text(35666)), std::string::npos) << "the first signer is valid";
        Shot(&dlg, "sec_security_data.png");
        ClickLine(&dlg, 1040, 1);
        EXPECT_NE(ItemText(&dlg, 1074).find(Text(35613)), std::string::npos) << "dave's certificate expired";
        TestWhenModal([&] {
            CDialog* cert = AfxGetModalDialog();
            EXPECT_NE(ItemText(cert, 2394).find("dave@example.test"), std::string::npos);
            ++certsShown;
            TestClick(cert->GetDlgItem(IDOK));
        });
        TestClick(dlg.GetDlgItem(1069));
        TestClick(dlg.GetDlgItem(IDOK));
    });
    dlg.DoModal();
    EXPECT_EQ(certsShown, 1);

    // Letters without signers of ours: the explanation says why.
    struct Case {
        DWORD flags;
        UINT text;
    } cases[] = {{0, 35660}, {CSecResult::kPgpSigned, 1088}, {CSecResult::kOtherSigned, 1089}};
    for (const Case& c : cases) {
        // This result has no signers and no certificates, so the flags alone select the
        // explanation, and the button that would show a certificate has to be disabled.
        CSecResult plain;
        plain.m_flags = c.flags;
        CSecurityDataDlg shown(&plain);
        TestWhenModal([&] {
            EXPECT_EQ(ItemText(&shown, 1073), Text(c.text));
            EXPECT_EQ(ItemText(&shown, 1075), Text(35662));
            EXPECT_FALSE(Enabled(&shown, 1069)) << "no certificates came";
            TestKey(VK_ESCAPE);
        });
        shown.DoModal();
    }
}

TEST_F(SecDlgsTest, KeyListDeletesAKeyAndSendsOnlyTheFlatsOwnToTheCentre) {
    AliceWithBob();
    // Adds alice's key as a list entry besides her own key in the profile, so that the list has
    // one row that may be sent to the centre and one that may not.
    AddEntry(Prof(), "alice");
    CKeyListDlg dlg(&Flat(), doc.get());
    TestWhenModal([&] {
        EXPECT_EQ(ItemText(&dlg, 1078), Prof().FormatKeyEntryLine().str());
        const std::string bob = Prof().m_keyEntries[0]->FormatCertLine().str();
        const std::string alice = Prof().m_keyEntries[1]->FormatCertLine().str();
        EXPECT_EQ(Lines(&dlg, 1040), (std::vector<std::string>{bob, alice}));
        // This button shows the own certificate and needs no row, so it is enabled from the start.
        // The three checked next act on the selected row and must wait for one.
        EXPECT_TRUE(Enabled(&dlg, 2398));
        for (int id : {1068, 2341, 1077})
            EXPECT_FALSE(Enabled(&dlg, id)) << id;
        ClickLine(&dlg, 1040, 0);
        EXPECT_TRUE(Enabled(&dlg, 1068));
        EXPECT_FALSE(Enabled(&dlg, 1077)) << "bob's key is not this flat's";
        ClickLine(&dlg, 1040, 1);
        EXPECT_TRUE(Enabled(&dlg, 1077));
        Shot(&dlg, "sec_key_list.png");
        TestClick(dlg.GetDlgItem(1077));
        ClickLine(&dlg, 1040, 0);
        TestClick(dlg.GetDlgItem(2341));
        EXPECT_EQ(Lines(&dlg, 1040), (std::vector<std::string>{alice}));
        // Unlike in the issuer dialog, no row is selected after a deletion, so the buttons that
        // act on a row are disabled again.
        for (int id : {1068, 2341, 1077})
            EXPECT_FALSE(Enabled(&dlg, id)) << id;
        TestWhenModal([&] {
            CDialog* cert = AfxGetModalDialog();
            EXPECT_NE(ItemText(cert, 2394).find("alice@example.test"), std::string::npos);
            TestClick(cert->GetDlgItem(IDOK));
        });
        TestClick(dlg.GetDlgItem(2398));
        TestClick(dlg.GetDlgItem(IDOK));
    });
    dlg.DoModal();
    // Follows the order of the clicks: alice's key is sent first and bob's deleted afterwards.
    // Viewing the own certificate at the end adds no box.
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{Text(59143), Text(59144), Text(35657)}));
    ASSERT_EQ(Prof().m_keyEntries.size(), 1u);
    EXPECT_EQ(Prof().m_keyEntries[0]->m_email, CString("alice@example.test"));
    // The upload mail waits in the system folder for the next transfer.
    CHuxFolder* system = doc->GetSystemFolder();
    ASSERT_TRUE(system);
    system->LoadMBox(0);
    ASSERT_EQ(system->GetCount(), 1);
    EXPECT_EQ(system->GetMail(0)->m_subject, CString("Certificate upload request (PKCS#7)"));
    EXPECT_EQ(system->GetMail(0)->m_from, CString("alice@example.test"));
}

TEST_F(SecDlgsTest, AFlatWithoutAKeyIsToldEachTimeAndMayAskForANewPair) {
    // CheckCertificate returns 1 when the user asks for a new key pair and 0 otherwise. The
    // profile stays without a key through all the rounds, so the notice has to appear again each
    // time. No file answer is queued: for 2344 it is enough that the file dialog was asked for.
    struct Case {
        int press;
        int result;
    } cases[] = {{2350, 1}, {2344, 0}, {IDCANCEL, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.press);
        TestWhenModal([&] {
            CDialog* dlg = AfxGetModalDialog();
            if (c.press == 2350)
                Shot(dlg, "sec_no_key.png");
            TestClick(dlg->GetDlgItem(c.press));
        });
        const size_t before = files.filesSeen.size();
        EXPECT_EQ(Prof().CheckCertificate(*doc), c.result);
        EXPECT_EQ(files.filesSeen.size(), before + (c.press == 2344 ? 1 : 0)) << "loading asks for the file";
    }
}

TEST_F(SecDlgsTest, ACertificateWhoseKeyIsElsewhereIsActivatedByLoadingItsKeyFile) {
    Flat().m_mailAddress = "carol@example.test";
    // The profile has a received certificate but no key that fits it, neither an own nor a pending
    // one, which leads to a different notice from the case without any certificate.
    Prof().m_receivedCert = LoadCert("carol");
    files.files.push_back(Chosen(PkiDir() + "/carol.p12"));
    TestWhenModal([&] {
        CDialog* dlg = AfxGetModalDialog();
        Shot(dlg, "sec_no_cert_key.png");
        TestWhenModal([&] {
            CDialog* cert = AfxGetModalDialog();
            EXPECT_NE(ItemText(cert, 2394).find("carol@example.test"), std::string::npos);
            TestClick(cert->GetDlgItem(IDOK));
        });
        TestClick(dlg->GetDlgItem(1068));
        // Registered only after the certificate dialog has come and gone, since a script is taken
        // by the next modal dialog to open. The notice itself stays open while the certificate is
        // viewed.
        TestWhenModal([&] {
            CDialog* pass = AfxGetModalDialog();
            TypeInto(pass, 1278, "secret");
            TestKey(VK_RETURN, false, false, pass->GetDlgItem(1278));
        });
        TestClick(dlg->GetDlgItem(2344));
    });
    EXPECT_EQ(Prof().CheckCertificate(*doc), 0);
    EXPECT_TRUE(Shown(35702));
    EXPECT_TRUE(CertsEqual(Prof().m_ownCert, Prof().m_receivedCert));
    // The loaded key became the own key and must not turn up a second time as a separate entry.
    EXPECT_TRUE(Prof().m_keyEntries.empty());
    // Active now: entering again asks nothing.
    m_boxes.clear();
    EXPECT_EQ(Prof().CheckCertificate(*doc), 0);
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(SecDlgsTest, KeyGenerationNeedsAllItsRandomnessAndCanBeLeft) {
    CKeyGenDlg dlg(&Prof());
    TestWhenModal([&] {
        EXPECT_FALSE(Enabled(&dlg, 2323));
        EXPECT_FALSE(Visible(&dlg, 1072));
        CRect area;
        // Control 1072 is hidden and serves as a placeholder: its rectangle marks where the
        // squares are painted on the dialog itself. It is converted to the dialog's coordinates
        // because the pixels are read from the dialog.
        dlg.GetDlgItem(1072)->GetWindowRect(&area);
        dlg.ScreenToClient(&area);
        // Each movement adds 8, so 249 of them give 1992 and the 250th, made further down, brings
        // the 2000 that enable the button. The coordinates change with i so that successive points
        // differ.
        for (int i = 0; i < 249; ++i)
            TestMouseMove(&dlg, CPoint(5 + i % 200, 5 + i % 7));
        EXPECT_EQ(dlg.Collected(), 1992);
        EXPECT_EQ(dlg.SquareCount(), 9);
        EXPECT_FALSE(Enabled(&dlg, 2323)) << "249 movements are not enough";
        // Nine squares blue, the tenth still grey.
        const int h = area.Height(), step = 5 * h / 4;
        // Squares are h wide with gaps of a quarter of h, and the row of ten is centred in the
        // area. For h = 16 the step is 20 and the row 9 * 20 + 16 = 196 wide, so an area of 200
        // leaves 2 on the left. Adding h / 2 below hits the middle of a square.
        const int left = area.left + (area.Width() - (9 * step + h)) / 2;
        TestPump();
        EXPECT_EQ(TestPixel(&dlg, CPoint(left + h / 2, area.top + h / 2)), RGB(0, 0, 255));
        EXPECT_EQ(TestPixel(&dlg, CPoint(left + 9 * step + h / 2, area.top + h / 2)), RGB(128, 128, 128));
        Shot(&dlg, "sec_key_gen.png");
        TestMouseMove(&dlg, CPoint(40, 6));
        EXPECT_TRUE(Enabled(&dlg, 2323));
        // While collecting, the dialog captures the mouse to see all movements. It must let go
        // once it has enough, or the click on the button below would go to the dialog instead.
        EXPECT_EQ(CWnd::GetCapture(), nullptr) << "the mouse is free again";
        TestClick(dlg.GetDlgItem(2323));
    });
    EXPECT_EQ(dlg.DoModal(), 1);
    ASSERT_TRUE(Prof().m_pendingKey);
    EXPECT_EQ(EVP_PKEY_get_bits(Prof().m_pendingKey), 2048);

    // Keys fill it too, and Escape leaves it without a new key.
    EVP_PKEY* before = Prof().m_pendingKey;
    CKeyGenDlg keys(&Prof());
    TestWhenModal([&] {
        // A key press counts 16, twice as much as a movement: 124 presses give 1984, still too
        // few, and the 125th reaches 2000.
        for (int i = 0; i < 124; ++i)
            TestKey('A' + i % 26);
        EXPECT_FALSE(Enabled(&keys, 2323));
        TestKey(VK_SPACE);
        EXPECT_TRUE(Enabled(&keys, 2323)) << "125 key presses are enough";
        TestKey(VK_ESCAPE);
    });
    EXPECT_EQ(keys.DoModal(), IDCANCEL);
    EXPECT_EQ(Prof().m_pendingKey, before);

    // A click on the cancel button while the dialog holds the mouse leaves it too.
    CKeyGenDlg clicked(&Prof());
    TestWhenModal([&] {
        TestMouseMove(&clicked, CPoint(10, 10));
        CRect r;
        // With the mouse captured, a user's click arrives at the dialog and not at the button
        // under the pointer. So the test sends it to the dialog, at the button's centre in dialog
        // coordinates, and the dialog has to recognise the place.
        clicked.GetDlgItem(IDCANCEL)->GetWindowRect(&r);
        clicked.ScreenToClient(&r);
        TestClick(&clicked, r.CenterPoint());
    });
    EXPECT_EQ(clicked.DoModal(), IDCANCEL);
}

TEST_F(SecDlgsTest, SquaresRunAlongTheRowWhileTheKeyIsMade) {
    // Up to 10 the squares light up from the left, and after that they go out from the left: at 13
    // the first three are dark and seven still lit. The pattern repeats after 20, so 23 looks like
    // 3.
    struct Case {
        int count;
        const char* lit;
    } cases[] = {
        {0, "----------"}, {3, "###-------"}, {10, "##########"}, {13, "---#######"}, {23, "###-------"}};
    for (const Case& c : cases) {
        std::string row;
        for (int i = 0; i < 10; ++i)
            row += CKeyGenDlg::SquareLit(i, c.count) ? '#' : '-';
        EXPECT_EQ(row, c.lit) << c.count;
    }
}

TEST_F(SecDlgsTest, TheDoorsEncryptionLeadsAFlatWithoutAKeyToANewKeyPair) {
    Flat().m_flatKey.SetText("titok");
    Flat().m_userName = "Alice Teszt";
    CWnd top;
    ASSERT_TRUE(
        top.CreateEx(0, nullptr, "Sirkanto", WS_POPUP | WS_VISIBLE, 0, 0, 642, 482, nullptr, nullptr));
    auto* view = new CWelcome;
    CCreateContext context;
    context.m_pCurrentDoc = doc.get();
    ASSERT_TRUE(
        view->Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{0, 0, 642, 482}, &top, 0xE900, &context));
    TestPump();
    m_boxes.clear();
    // The entrance with the encryption function, the no-key notice, then the key generation.
    auto enterForEncryption = [&](std::function<void()> then) {
        // The outer script runs later, inside OnFlat, when enterForEncryption has already
        // returned. Its parameter is gone by then, so then is captured by copy; a reference would
        // dangle.
        TestWhenModal([&, then] {
            CDialog* login = AfxGetModalDialog();
            login->SetDlgItemText(1003, "titok");
            static_cast<CComboBox*>(login->GetDlgItem(1012))->SetCurSel(5);
            // Registered before OK is clicked, because the next dialog opens while that click is
            // still being handled.
            TestWhenModal(then);
            TestClick(login->GetDlgItem(IDOK));
        });
    };
    int generated = 0;
    enterForEncryption([&] {
        CDialog* notice = AfxGetModalDialog();
        EXPECT_EQ(notice->m_templateId, 303u);
        TestWhenModal([&] {
            auto* gen = static_cast<CKeyGenDlg*>(AfxGetModalDialog());
            // The cast above is unchecked, and the template id is the evidence that the open
            // dialog really is the key generation one.
            EXPECT_EQ(gen->m_templateId, 346u);
            for (int i = 0; i < 250; ++i)
                TestMouseMove(gen, CPoint(3 + i % 150, 4 + i % 5));
            TestClick(gen->GetDlgItem(2323));
            ++generated;
        });
        TestClick(notice->GetDlgItem(2350));
    });
    view->OnFlat(1);
    EXPECT_EQ(generated, 1);
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{Text(1085), Text(35679)}));
    // SetUp made the first flat current, so a null here shows that entering for the encryption
    // function reset it and left nobody in a flat.
    EXPECT_EQ(doc->m_currentFlat, nullptr) << "the user stays in the house";
    // The new key is in the store before its request leaves.
    CSecProfile stored;
    // A fresh profile is filled from the store for flat 1, so the check concerns what was written
    // there and not what the document holds in memory.
    stored.Load(1);
    ASSERT_TRUE(stored.m_pendingKey);
    // EVP_PKEY_eq gives 1 for equal keys, 0 for different ones and a negative number when they
    // cannot be compared. Comparing with 1 keeps a negative result from passing as true.
    EXPECT_TRUE(EVP_PKEY_eq(stored.m_pendingKey, Prof().m_pendingKey) == 1);
    CHuxFolder* system = doc->GetSystemFolder();
    system->LoadMBox(0);
    ASSERT_EQ(system->GetCount(), 1);
    EXPECT_EQ(system->GetMail(0)->m_subject, CString("Certification request (PKCS#10)"));
    EXPECT_EQ(system->GetMail(0)->m_from, CString("alice@example.test"));
    doc->CloseSystemFolder();

    // Waiting for the certificate: the options open, and a new pair is asked about first.
    m_boxes.clear();
    // Answering No to the question about a new pair, text 35676, must end the matter there: no
    // script for a key generation dialog is registered in this round.
    m_answer = IDNO;
    enterForEncryption([&] {
        CDialog* options = AfxGetModalDialog();
        EXPECT_EQ(options->m_templateId, 296u);
        TestClick(options->GetDlgItem(2350));
    });
    view->OnFlat(1);
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{Text(35676)}));
    EXPECT_EQ(doc->m_currentFlat, nullptr);
    top.DestroyWindow();
}

TEST_F(SecDlgsTest, EachHelpButtonOpensItsDialogsPage) {
    AfxSetHelpFile(SIRKANTO_BINARY_DIR "/app/sirkanto.hlp");
    CSecResult result;
    // The cases hold functions instead of finished dialogs, so each dialog is built just before it
    // is shown and destroyed before the next one. The help button has the same id, 2385, in all
    // five.
    struct Case {
        std::function<std::unique_ptr<CDialog>()> make;
        const char* page;
    } cases[] = {
        {[&] { return std::make_unique<CCryptOptionsDlg>(nullptr, doc.get()); }, "titkositas"},
        {[&] { return std::make_unique<CKeyIssuersDlg>(Prof().m_issuers.get()); }, "kulcskiadok"},
        {[&] { return std::make_unique<CSecurityDataDlg>(&result); }, "biztonsagi"},
        {[&] { return std::make_unique<CKeyListDlg>(&Flat(), doc.get()); }, "kulcslista"},
        {[&] { return std::make_unique<CNoKeyDlg>(doc.get(), &Prof()); }, "nincskulcs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        std::unique_ptr<CDialog> dlg = c.make();
        TestWhenModal([&] {
            TestClick(dlg->GetDlgItem(2385));
            TestPump();
            HelpView v = AfxGetHelpView();
            EXPECT_TRUE(v.shown);
            EXPECT_EQ(v.page, CString(c.page));
            // Closes the help view before the next round; otherwise its shown flag could come from
            // the page of the dialog before.
            AfxWinHelp(0, HELP_QUIT);
            TestPump();
            dlg->EndDialog(IDCANCEL);
        });
        dlg->DoModal();
    }
    // The help file is a process-wide setting and would stay in force for the tests that follow.
    AfxSetHelpFile(nullptr);
}

TEST_F(SecDlgsTest, TheArrivedCertificateOfTheAwaitedKeyIsActivatedAndItsKeyOfferedForSaving) {
    // The pending key and the received certificate belong together, so CheckCertificate can
    // activate them without asking for a key file.
    Prof().m_pendingKey = LoadKey("alice");
    Prof().m_receivedCert = LoadCert("alice");
    int offered = 0;
    TestWhenModal([&] {
        CDialog* choose = AfxGetModalDialog();
        EXPECT_EQ(choose->m_templateId, 302u);
        EXPECT_EQ(Lines(choose, 1040), (std::vector<std::string>{Prof().FormatKeyEntryLine().str()}));
        ++offered;
        TestClick(choose->GetDlgItem(IDCANCEL));
    });
    EXPECT_EQ(Prof().CheckCertificate(*doc), 0);
    EXPECT_EQ(offered, 1);
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{Text(35683)}));
    // The pending key has moved to the own key and the slot is empty. Cancelling the offer to save
    // does not undo the activation.
    EXPECT_EQ(Prof().m_pendingKey, nullptr);
    EXPECT_TRUE(KeyMatchesCert(Prof().m_ownCert, Prof().m_ownKey));
}
