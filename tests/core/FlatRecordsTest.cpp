/*
 * Checks that mail filter rules, registration records, search settings and external accounts
 * survive being saved to a byte stream or the profile and loaded again. Most tests fill an object,
 * save it, load it into a fresh one and compare. Others cut the blob short or write it by hand, to
 * pin the layout and what a failed load leaves behind. A stream has one position for writing and
 * reading, so it must be rewound between Save and Load.
 */
#include "tests/core/HouseFixture.h"

#include <vector>

#include "core/CMemStream.h"
#include "core/FlatRecords.h"
#include "core/DocText.h"
#include "core/MailFilter.h"
#include "core/ProfileKey.h"

namespace {

// The alias gives these tests the set-up of HouseTest under a suite name of their own.
typedef HouseTest FlatRecords;

std::unique_ptr<CMailFilterList> SampleRules() {
    auto list = std::make_unique<CMailFilterList>();
    auto rule = std::make_unique<CMailFilterRule>("T\xe9ma");
    rule->m_note = "megjegyz\xe9s";
    // A new rule already holds one condition, so the first is filled in place and only the later
    // two are pushed.
    rule->m_conditions[0]->m_text = "\xe1rv\xedz";
    auto second = std::make_unique<FilterCondition>();
    second->m_field = kFieldTo;
    second->m_operator = 7;
    second->m_scope = kScopeAllAddresses;
    second->m_text = ".hu";
    rule->m_conditions.push_back(std::move(second));
    auto date = std::make_unique<FilterCondition>();
    date->m_field = kFieldDate;
    date->m_operator = 9;
    // A negative number shows that the sign survives the trip through an unsigned word.
    date->m_number = -86400;
    rule->m_conditions.push_back(std::move(date));
    rule->m_all = 0;
    rule->m_colour = RGB(1, 2, 3);
    rule->m_icon = 4;
    rule->m_targetDrawer = 9;
    rule->m_important = 1;
    rule->m_markRead = 1;
    rule->m_colourOn = 1;
    rule->m_iconOn = 1;
    rule->m_moveOrCopyOn = 1;
    rule->m_copy = 1;
    list->m_rules.push_back(std::move(rule));
    auto server = std::make_unique<CMailFilterRule>("k\xf6zpont");
    server->m_deleteAtCentre = 1;
    server->m_enabled = 0;
    list->m_rules.push_back(std::move(server));
    return list;
}

void ExpectSameRules(const CMailFilterList& a, const CMailFilterList& b) {
    // The counts must agree before the loop indexes both lists. ASSERT returns from this function
    // only, which is why it has to be void and why the calling test runs on after a failure.
    ASSERT_EQ(a.GetCount(), b.GetCount());
    for (int i = 0; i < a.GetCount(); ++i) {
        const CMailFilterRule &x = *a.GetAt(i), &y = *b.GetAt(i);
        EXPECT_EQ(x.m_name, y.m_name);
        EXPECT_EQ(x.m_note, y.m_note);
        ASSERT_EQ(x.m_conditions.size(), y.m_conditions.size());
        for (size_t k = 0; k < x.m_conditions.size(); ++k) {
            EXPECT_EQ(x.m_conditions[k]->m_field, y.m_conditions[k]->m_field);
            EXPECT_EQ(x.m_conditions[k]->m_operator, y.m_conditions[k]->m_operator);
            EXPECT_EQ(x.m_conditions[k]->m_scope, y.m_conditions[k]->m_scope);
            EXPECT_EQ(x.m_conditions[k]->m_number, y.m_conditions[k]->m_number);
            EXPECT_EQ(x.m_conditions[k]->m_text, y.m_conditions[k]->m_text);
        }
        // Both arrays must list the fields in the same order, and the loop bound of 12 must follow
        // their length when a field is added.
        DWORD xw[] = {x.m_all,          x.m_enabled,   x.m_colour,         x.m_icon,
                      x.m_targetDrawer, x.m_important, x.m_deleteAtCentre, x.m_markRead,
                      x.m_colourOn,     x.m_iconOn,    x.m_moveOrCopyOn,   x.m_copy};
        DWORD yw[] = {y.m_all,          y.m_enabled,   y.m_colour,         y.m_icon,
                      y.m_targetDrawer, y.m_important, y.m_deleteAtCentre, y.m_markRead,
                      y.m_colourOn,     y.m_iconOn,    y.m_moveOrCopyOn,   y.m_copy};
        for (int w = 0; w < 12; ++w)
            EXPECT_EQ(xw[w], yw[w]) << "rule " << i << " word " << w;
    }
}

TEST(FilterBlob, LayoutAndRoundTrip) {
    auto list = SampleRules();
    CMemStream s;
    list->Save(s);
    // The second condition packs scope 3 and operator 7 into one word 307.
    const BYTE* d = s.GetData();
    // Strings are stored as a length byte and their characters, numbers as four bytes. This first
    // sum is 24, and the first condition adds 22, so the second condition starts at byte 46.
    UINT at = 4 + (1 + 4) + (1 + 10) + 4;       // count, name, note, condition count
    at += 4 + 4 + 4 + 1 + 5 + 4;                // first condition
    EXPECT_EQ(d[at + 4] | d[at + 5] << 8, 307); // field, then the packed word
    EXPECT_EQ(d[s.GetLength() - 4], 0) << "the list ends with a zero word";

    s.SeekToBegin();
    CMailFilterList back;
    ASSERT_TRUE(back.Load(s));
    ExpectSameRules(*list, back);
}

TEST(FilterBlob, PackedScopeWordIsSplit) {
    CMemStream s;
    s.WriteLong(1);
    s.WriteString("r");
    s.WriteString("");
    s.WriteLong(1);
    // The word 203 is scope times 100 plus operator, so loading must split it into scope 2 and
    // operator 3.
    s.WriteLong(kFieldFrom).WriteLong(203).WriteLong(0);
    s.WriteString("x");
    s.WriteLong(0);
    // Thirteen words close a rule behind its conditions. The zero after them ends the whole list.
    for (int i = 0; i < 13; ++i)
        s.WriteLong(1);
    s.WriteLong(0);
    s.SeekToBegin();
    CMailFilterList list;
    ASSERT_TRUE(list.Load(s));
    EXPECT_EQ(list.GetAt(0)->m_conditions[0]->m_scope, 2u);
    EXPECT_EQ(list.GetAt(0)->m_conditions[0]->m_operator, 3u);
}

TEST(FilterBlob, DamagedBlobsKeepWholeRulesOnly) {
    auto list = SampleRules();
    CMemStream full;
    list->Save(full);
    // Cut inside the second rule: the first stays, the second is dropped.
    CMemStream cut(full.GetData(), full.GetLength() - 20);
    CMailFilterList back;
    EXPECT_FALSE(back.Load(cut));
    ASSERT_EQ(back.GetCount(), 1);
    EXPECT_EQ(back.GetAt(0)->m_name, "T\xe9ma");

    // Counts that the bytes cannot hold are refused before anything is allocated.
    for (DWORD count : {0xFFFFFFFFu, 1000000u}) {
        CMemStream s;
        s.WriteLong(count);
        s.WriteString("r");
        CMailFilterList none;
        EXPECT_FALSE(none.Load(s));
        EXPECT_EQ(none.GetCount(), 0);
    }
    CMemStream s;
    // The rule is written byte by byte: one rule, the name "r" with its length byte, an empty
    // note, then a condition count far beyond the 80 bytes that follow.
    s.WriteLong(1).WriteByte(1).WriteByte('r').WriteByte(0).WriteLong(0x7FFFFFFF);
    for (int i = 0; i < 20; ++i)
        s.WriteLong(0);
    CMailFilterList none;
    EXPECT_FALSE(none.Load(s)) << "a condition count beyond the blob";
}

TEST_F(FlatRecords, RegistrationStaysPendingAcrossRestart) {
    RegistrationRecord r;
    r.m_fullName = "Kiss Anna";
    r.SetSecurityPassword("titok123");
    r.m_namePlate = "Kiss";
    r.m_flatKey = "1a2b";
    r.m_addresses[0] = "anna@pelda.hu";
    // Address 1 stays empty between two filled ones, which shows that loading keeps positions and
    // does not close gaps.
    r.m_addresses[2] = "anna.k@pelda.hu";
    r.m_answers = "keresztnev='Anna'\r\n";
    r.m_kind = RegistrationRecord::kImport;
    r.Save(3);
    EXPECT_FALSE(HuxProfile().GetBlob(ProfileKey::Registration(3))) << "not pending: nothing stored";
    r.m_pending = 1;
    r.m_changed = 1;
    // A pending record is really stored: Save sets m_stored and clears m_changed.
    r.Save(3);
    EXPECT_TRUE(r.m_stored);
    EXPECT_FALSE(r.m_changed);

    Restart();
    RegistrationRecord back;
    ASSERT_TRUE(back.Load(3));
    EXPECT_TRUE(back.m_pending);
    EXPECT_TRUE(back.m_stored);
    EXPECT_EQ(back.m_fullName, "Kiss Anna");
    EXPECT_EQ(back.GetSecurityPassword(), "titok123");
    EXPECT_EQ(back.m_namePlate, "Kiss");
    EXPECT_EQ(back.m_flatKey, "1a2b");
    EXPECT_EQ(back.m_addresses[0], "anna@pelda.hu");
    EXPECT_EQ(back.m_addresses[1], "");
    EXPECT_EQ(back.m_addresses[2], "anna.k@pelda.hu");
    EXPECT_EQ(back.m_answers, "keresztnev='Anna'\r\n");
    EXPECT_EQ(back.m_kind, RegistrationRecord::kImport);

    back.Erase(3);
    RegistrationRecord gone;
    EXPECT_FALSE(gone.Load(3));

    CMemStream truncated;
    // The blob ends after its first string, so Load runs out of data at the next field and must
    // return false.
    truncated.WriteString("a@b.hu");
    HuxProfile().SetBlob(ProfileKey::Registration(4), truncated);
    EXPECT_FALSE(RegistrationRecord().Load(4)) << "an overrunning blob gives no record";
}

TEST(SearchSettings, HistoriesKeepTenAndDoNotReorder) {
    SearchSettings s;
    // Eleven texts go in and ten stay. The newest is at the head, and "1", the oldest, falls off
    // the tail.
    for (int i = 1; i <= 11; ++i)
        s.AddFindText(FormatLong(i));
    ASSERT_EQ(s.m_findHistory.GetCount(), 10);
    EXPECT_EQ(s.m_findHistory.GetHead(), "11");
    EXPECT_EQ(s.m_findHistory.GetTail(), "2");
    s.AddFindText("5");
    EXPECT_EQ(s.m_findHistory.GetHead(), "11") << "a known text keeps its place";
    s.AddFindText("Abc");
    s.AddFindText("abc");
    EXPECT_EQ(s.m_findHistory.GetHead(), "abc") << "the history is case-sensitive";

    struct FakeCombo {
        std::vector<std::string> items;
        void AddString(const char* t) { items.push_back(t); }
    } find, replace;
    s.FillFindCombo(find);
    EXPECT_EQ(find.items.size(), 10u);
    EXPECT_EQ(find.items[0], "abc");
    s.FillReplaceCombo(replace);
    // An empty history still gives the box one blank entry.
    EXPECT_EQ(replace.items, std::vector<std::string>{""});
}

TEST(SearchSettings, BlobRoundTripAndDamage) {
    SearchSettings s;
    s.m_replaceX = 10;
    s.m_replaceY = 20;
    s.m_findX = -30;
    s.m_findY = 40;
    s.m_searchBodies = 1;
    s.m_matchCase = 1;
    s.m_wholeWords = 1;
    s.AddFindText("egy");
    s.AddFindText("kett\xf5");
    s.AddReplaceText("h\xe1rom");
    CMemStream blob;
    s.Save(blob);
    blob.SeekToBegin();
    SearchSettings back;
    ASSERT_TRUE(back.Load(blob));
    EXPECT_EQ(back.m_replaceX, 10);
    EXPECT_EQ(back.m_replaceY, 20);
    EXPECT_EQ(back.m_findX, -30);
    EXPECT_EQ(back.m_findY, 40);
    EXPECT_EQ(back.m_searchBodies, 1u);
    EXPECT_EQ(back.m_matchCase, 1u);
    // The one flag that was not set lies among flags that were, so a mix-up in their order would
    // show here.
    EXPECT_EQ(back.m_searchEncrypted, 0u);
    EXPECT_EQ(back.m_wholeWords, 1u);
    ASSERT_EQ(back.m_findHistory.GetCount(), 2);
    EXPECT_EQ(back.m_findHistory.GetHead(), "kett\xf5");
    EXPECT_EQ(back.m_replaceHistory.GetHead(), "h\xe1rom");

    // The loss of nine bytes makes Load fail. The text added before must be gone, and m_findX must
    // be -1 and not the -30 from the blob, so no half-read values remain.
    CMemStream cut(blob.GetData(), blob.GetLength() - 9);
    SearchSettings damaged;
    damaged.AddFindText("old");
    EXPECT_FALSE(damaged.Load(cut));
    EXPECT_EQ(damaged.m_findHistory.GetCount(), 0);
    EXPECT_EQ(damaged.m_findX, -1);
}

TEST(ExternalAccount, DrawerByExactName) {
    CStringArray names;
    // The d and b are written as escapes because both are hexadecimal digits and would otherwise
    // be read as part of the escape before them.
    for (const char* n : {"Csal\xe1\x64", "Bar\xe1tok", "Munka", "Egy\xe9\x62"})
        names.Add(n);
    struct Case {
        const char* drawer;
        int count;
        DWORD expected;
    } cases[] = {{"Munka", 4, 6}, {"munka", 4, 3}, {"Egy\xe9\x62", 3, 3}, {"", 4, 3}, {"Csal\xe1\x64", 4, 4}};
    for (const Case& c : cases) {
        ExternalAccount a;
        a.m_drawerName = c.drawer;
        a.ResolveDrawer(names, c.count);
        EXPECT_EQ(a.m_drawer, c.expected) << c.drawer;
    }
}

} // namespace

namespace {

TEST_F(FlatRecords, PasswordsAreSealedInTheProfile) {
    RegistrationRecord r;
    r.SetSecurityPassword("regisztracios-jelszo");
    // Save stores nothing for a record that is not pending, and the searches below would then pass
    // without proving anything.
    r.m_pending = r.m_changed = 1;
    r.Save(1);
    ExternalAccount a;
    a.SetPassword("pop3-jelszo");
    CMemStream accounts;
    accounts.WriteLong(1);
    a.Save(accounts);
    HuxProfile().SetBlob(ProfileKey::Flat(1, FlatField::ExternalAccounts), accounts);

    std::string plain = PlainProfile();
    EXPECT_EQ(plain.find("regisztracios-jelszo"), std::string::npos);
    EXPECT_EQ(plain.find("pop3-jelszo"), std::string::npos);
    EXPECT_NE(a.m_sealedPassword, "pop3-jelszo");

    RegistrationRecord back;
    ASSERT_TRUE(back.Load(1));
    EXPECT_EQ(back.GetSecurityPassword(), "regisztracios-jelszo");

    // Another user's key opens nothing.
    SetUserConfigFolder((m_dir + "other").c_str());
    ForgetSecretKey();
    EXPECT_EQ(back.GetSecurityPassword(), "");
    EXPECT_EQ(a.GetPassword(), "");
}

} // namespace
