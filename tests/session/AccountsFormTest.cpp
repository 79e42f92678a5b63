// The external-account dialogs' rules: the user name that follows the address, the checks of OK,
// the target drawers, the list texts and the flat's accounts, and the stored password.
#include "SessionFixture.h"
#include "platform/base/Cp1250.h"
#include "session/AccountForms.h"

namespace {

// Each test starts with flat 0 occupied and four drawers in it. The tests then call the form
// objects directly and compare their fields, their message ids and the accounts kept in the flat.
class AccountsTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        Occupy(0, 101, "anna");
        UserSlot& flat = Doc().m_flats[0];
        flat.m_drawerRows = 1;
        // Clearing first puts the four names at indexes 0 to 3, which the drawer test relies on
        // when it reads m_drawerNames[3] as the last one.
        flat.m_drawerNames.RemoveAll();
        for (const char* name : {"Munka", "Család", "Hírek", "Egyéb"})
            flat.m_drawerNames.Add(CString(cp1250::FromUtf8(name).c_str()));
    }
    UserSlot& Flat() { return Doc().m_flats[0]; }
    // The drawer name is converted in the same way as in SetUp, so accented names compare equal.
    // The reference is to the element inside m_accounts, so don't use it after the accounts are
    // changed.
    ExternalAccount& AddStored(const char* drawer, BOOL suspended = FALSE) {
        ExternalAccount a;
        a.m_address = "anna@pop.example";
        a.m_server = "pop.example";
        a.m_userName = "anna";
        a.SetPassword("stored-secret");
        a.m_drawerName = CString(cp1250::FromUtf8(drawer).c_str());
        a.m_suspended = suspended;
        Flat().m_accounts.push_back(a);
        return Flat().m_accounts.back();
    }
};

} // namespace

TEST_F(AccountsTest, UserNameFollowsTheAddressUntilEditedOtherwise) {
    // The rows are one editing session, and each builds on the state left by the row before. After
    // "kk" is typed, a new address leaves it alone. Emptying the name clears the flag but fills in
    // nothing; "zoli" appears only at the next address edit. An address with no "@" keeps the name
    // as it was.
    struct Step {
        char field; // 'a' address edit, 'u' user-name edit
        const char* text;
        const char* userName;
        BOOL changed;
    } steps[] = {
        {'a', "kat", "", FALSE},
        {'a', "kati@", "kati", FALSE},
        {'a', "kati@mail.example", "kati", FALSE},
        {'a', "@mail.example", "kati", FALSE}, // an "@" in front names nobody
        {'a', "kati@mail.example", "kati", FALSE},
        {'u', "kati", "kati", FALSE}, // typed as it follows: still following
        {'u', "kk", "kk", TRUE},
        {'a', "zoli@mail.example", "kk", TRUE},
        {'u', "", "", FALSE}, // emptied: follows again
        {'a', "zoli@mail.example.hu", "zoli", FALSE},
        {'a', "nobody", "zoli", FALSE},
        {'u', "x", "x", TRUE}, // the address has no "@": any user name is an edit
    };
    // Made once, outside the loop, because the rows depend on each other.
    CMailAddressForm form(&Doc(), &Flat(), -1);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.text);
        if (s.field == 'a')
            form.SetAddress(s.text);
        else
            form.SetUserName(s.text);
        EXPECT_EQ(CString(s.userName), form.m_userName);
        EXPECT_EQ(s.changed, form.m_userNameChanged);
    }
}

TEST_F(AccountsTest, OkNeedsEveryFieldUnlessSuspended) {
    // Message 0 means OK is accepted. The four rows with 1239 each blank a single field, so every
    // check is proved on its own.
    struct Case {
        const char *address, *server, *user, *password;
        BOOL suspended;
        UINT message;
    } cases[] = {
        {"a@b.example", "pop.b.example", "a", "pw", FALSE, 0},
        {"", "pop.b.example", "a", "pw", FALSE, 1239},
        {"a@b.example", "", "a", "pw", FALSE, 1239},
        {"a@b.example", "pop.b.example", "", "pw", FALSE, 1239},
        {"a@b.example", "pop.b.example", "a", "", FALSE, 1239},
        {"", "", "", "", TRUE, 0},
    };
    for (const Case& c : cases) {
        CMailAddressForm form(&Doc(), &Flat(), -1);
        form.SetAddress(c.address);
        form.SetServer(c.server);
        form.SetUserName(c.user);
        form.SetTypedPassword(c.password);
        form.SetSuspended(c.suspended);
        EXPECT_EQ(c.message, form.CheckOk()) << c.address << "/" << c.server << "/" << c.user;
    }
    // A suspended account with empty fields is stored and listed in brackets.
    CMailAddressForm empty(&Doc(), &Flat(), -1);
    empty.SetSuspended(TRUE);
    CMoreAddressesForm list(&Doc(), &Flat());
    list.Add(empty);
    // Added after the empty account, so it is at index 1 and the empty one at index 0.
    ExternalAccount& stored = AddStored("Munka");
    CStringArray texts;
    list.ListTexts(texts);
    ASSERT_EQ(2, texts.GetSize());
    // The two spaces after the bracket are what is left around the empty address.
    EXPECT_EQ("[  - " + Text(1241) + " ]", texts[0].str());
    EXPECT_EQ(stored.m_address, texts[1]);
    // Suspends a copy, so the account in the flat keeps its state.
    EXPECT_EQ(CString("[ anna@pop.example - ") + Text(1241).c_str() + " ]", CMoreAddressesForm::ListText([&] {
                  ExternalAccount a = stored;
                  a.m_suspended = 1;
                  return a;
              }()));
    // An empty reply address is allowed; one that is filled in needs an "@".
    EXPECT_EQ(0u, CMoreAddressesForm::CheckReplyTo(""));
    EXPECT_EQ(0u, CMoreAddressesForm::CheckReplyTo("anna@home.example"));
    EXPECT_EQ(1240u, CMoreAddressesForm::CheckReplyTo("anna.home.example"));
}

TEST_F(AccountsTest, TargetDrawerIsChosenByNameAndARenamedOneFallsBackToTheCabinet) {
    // The selection is the drawer's index plus one, so "Egyéb" at index 3 gives 4. Position 0 is
    // the cabinet, also used for a name no drawer has.
    struct Case {
        const char* drawer;
        int selection;
    } cases[] = {{"Munka", 1}, {"Egyéb", 4}, {"Levélszekrény", 0}, {"Régi fiók", 0}};
    for (const Case& c : cases) {
        // Keeps the new account at index 0, the one the form opens.
        Flat().m_accounts.clear();
        AddStored(c.drawer);
        CMailAddressForm form(&Doc(), &Flat(), 0);
        EXPECT_EQ(c.selection, form.TargetSelection()) << c.drawer;
    }
    CMailAddressForm form(&Doc(), &Flat(), -1);
    EXPECT_EQ(0, form.TargetSelection());
    CStringArray entries;
    form.TargetEntries(entries);
    ASSERT_EQ(5, entries.GetSize());
    EXPECT_EQ(" " + Text(1174), entries[0].str());
    EXPECT_EQ(CString(" ") + Flat().m_drawerNames[3], entries[4]);
    // Index 2 gives m_drawerNames[1]. The account stores the name without the leading space shown
    // in the list.
    for (int index : {0, 2}) {
        form.SetTargetIndex(index);
        ExternalAccount a;
        form.ApplyTo(a);
        EXPECT_EQ(index ? Flat().m_drawerNames[1] : CString(Text(1174).c_str()), a.m_drawerName);
    }
}

TEST_F(AccountsTest, AStoredPasswordIsNeverShownAndStaysUnlessRetyped) {
    ExternalAccount& stored = AddStored("Munka");
    // A copy, to compare with after Modify has written to the account.
    CString sealed = stored.m_sealedPassword;
    CMailAddressForm form(&Doc(), &Flat(), 0);
    EXPECT_TRUE(form.m_typedPassword.IsEmpty());
    EXPECT_EQ(0u, form.CheckOk()); // the stored password counts as given
    CMoreAddressesForm list(&Doc(), &Flat());
    // The changed server proves that Modify did write, so the unchanged password is not just a
    // skipped save.
    form.SetServer("pop2.example");
    list.Modify(0, form);
    EXPECT_EQ(sealed, Flat().m_accounts[0].m_sealedPassword);
    EXPECT_EQ(CString("stored-secret"), Flat().m_accounts[0].GetPassword());
    EXPECT_EQ(CString("pop2.example"), Flat().m_accounts[0].m_server);
    form.SetTypedPassword("new-secret");
    list.Modify(0, form);
    EXPECT_EQ(CString("new-secret"), Flat().m_accounts[0].GetPassword());
    // The sealed form must not contain the typed text.
    EXPECT_EQ(std::string::npos, Flat().m_accounts[0].m_sealedPassword.str().find("new-secret"));
}

TEST_F(AccountsTest, RemovingAsksFirst) {
    AddStored("Munka");
    CMoreAddressesForm list(&Doc(), &Flat());
    int answer = IDNO;
    // The answer is captured by reference, so setting it to IDYES later changes the reply without
    // installing a new handler.
    SetMessageBoxHandler([this, &answer](const CString& text, UINT buttons, int picture) {
        m_boxes.push_back(text.str());
        EXPECT_EQ((UINT)MB_YESNO, buttons);
        EXPECT_EQ(8, picture);
        return answer;
    });
    EXPECT_FALSE(list.Remove(0));
    EXPECT_EQ(1u, Flat().m_accounts.size());
    answer = IDYES;
    EXPECT_TRUE(list.Remove(0));
    EXPECT_TRUE(Flat().m_accounts.empty());
    // With no account left, Remove returns FALSE without asking, which is why only two boxes are
    // recorded for three calls.
    EXPECT_FALSE(list.Remove(0));
    EXPECT_EQ((std::vector<std::string>{Text(1238), Text(1238)}), m_boxes);
}
