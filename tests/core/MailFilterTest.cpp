/*
 * Checks mail filter rules from the single condition up to the list that chooses a rule, and the
 * helpers that fill the editing combos. A condition compares one field of FilterMailFields using a
 * numbered operator, a rule joins its conditions by all or any, and the list returns the first
 * enabled match for the side asked about. Times are passed in by the caller, so the age tests
 * control the current moment. Rule order decides the outcome, so tests build their lists in a
 * fixed order. The tests that expect built-in Hungarian texts register ProgramResources first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/MailFilter.h"
#include "res/ProgramResources.h"

namespace {

FilterCondition Cond(DWORD field, DWORD op, const char* text = "", LONG number = 0, DWORD scope = 0) {
    FilterCondition c;
    c.m_field = field;
    c.m_operator = op;
    c.m_text = text;
    c.m_number = number;
    c.m_scope = scope;
    return c;
}

// The common test mail. Cc addresses travel inside the To text, in a "(cc: ...)" part on a
// continued line, and the quoted sender name contains a comma that must not split it. The 0x200
// flag is needed for the built-in rules to match. Accented text is in Windows-1250 bytes.
FilterMailFields Mail() {
    FilterMailFields m;
    m.from = "\"Kiss, Anna\" <anna@pelda.hu>";
    m.to = "bela@pelda.hu, Cecil <cecil@masik.hu>\r\n (cc: dora@pelda.hu)";
    m.subject = "Re: \xc1rv\xedzt\xfbr\xf5 t\xfck\xf6rf\xfar\xf3g\xe9p";
    m.body = "Hello";
    m.channel = "HUX";
    m.flags = 0x200;
    m.size = 1234;
    return m;
}

// The mail's date fields for a moment `ago` seconds before now, in local time.
void DateAgo(FilterMailFields& m, time_t now, double ago) {
    time_t t = now - (time_t)ago;
    struct tm local;
    localtime_r(&t, &local);
    m.year = local.tm_year + 1900;
    m.month = local.tm_mon + 1;
    m.day = local.tm_mday;
    m.hour = local.tm_hour;
    m.minute = local.tm_min;
    m.second = local.tm_sec;
}

time_t LocalNoon(int y, int m, int d, int hour = 12) {
    struct tm t = {};
    t.tm_year = y - 1900;
    t.tm_mon = m - 1;
    t.tm_mday = d;
    t.tm_hour = hour;
    // -1 lets mktime work out whether summer time applies on that date; the 0 from the initialiser
    // would claim standard time and could shift the hour.
    t.tm_isdst = -1;
    return mktime(&t);
}

// The text operators come in pairs, an odd number and its negation: 1 and 2 for equality, 3 and 4
// for containing, 5 and 6 for the start, 7 and 8 for the end. The scope decides whether one
// address, one name or all addresses must satisfy the test. An operator of the wrong kind for the
// field makes the condition false rather than raising an error.
TEST(MailFilter, TextAndAddressConditions) {
    const FilterMailFields m = Mail();
    struct Case {
        FilterCondition c;
        bool holds;
    } cases[] = {
        {Cond(kFieldFrom, 3, "KISS, ANNA"), true}, // a quoted name with a comma is one name
        {Cond(kFieldFrom, 1, "anna@pelda.hu", 0, kScopeAnyAddress), true},
        {Cond(kFieldFrom, 1, "anna@pelda.hu", 0, kScopeAnyName), false},
        {Cond(kFieldTo, 7, "pelda.hu", 0, kScopeAnyAddress), true},
        {Cond(kFieldTo, 7, "pelda.hu", 0, kScopeAllAddresses), false}, // cecil@masik.hu
        {Cond(kFieldCc, 1, "dora@pelda.hu", 0, kScopeAnyAddress), true},
        {Cond(kFieldTo, 1, "dora@pelda.hu", 0, kScopeAnyAddress), false},
        {Cond(kFieldToOrCc, 5, "dora", 0, kScopeAnyAddress), true},
        {Cond(kFieldToOrCc, 4, "xyz", 0, kScopeAllAddresses), true},
        {Cond(kFieldSubject, 3, "\xe1rv\xcdzt\xdbr\xd5"), true}, // Hungarian case folding
        {Cond(kFieldSubject, 5, "re:"), true},
        {Cond(kFieldSubject, 6, "re:"), false},
        {Cond(kFieldSubject, 8, "G\xc9P"), false},
        {Cond(kFieldSubject, 3, ""), false}, // an empty text is never contained
        {Cond(kFieldSubject, 4, ""), true},
        {Cond(kFieldBody, 2, "hello"), false},
        {Cond(kFieldChannel, 1, "hux"), true},
        {Cond(kFieldChannel, 15), true},
        {Cond(kFieldChannel, 16), false},
        {Cond(kFieldSize, 11, "", 1233), true},
        {Cond(kFieldSize, 12, "", 1234), false},
        {Cond(kFieldSubject, 11, "", 1), false}, // a number operator on a text field
        {Cond(kFieldSize, 3, "1"), false},       // a text operator on a number field
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.c.Matches(m, time(nullptr)) != 0, c.holds)
            << "field " << c.c.m_field << " op " << c.c.m_operator << " scope " << c.c.m_scope << " '"
            << c.c.m_text.c_str() << "'";
}

TEST(MailFilter, AllAddressesNeedsAtLeastOneAddress) {
    FilterMailFields m;
    EXPECT_FALSE(Cond(kFieldToOrCc, 7, "hu", 0, kScopeAllAddresses).Matches(m, 0));
    EXPECT_FALSE(Cond(kFieldToOrCc, 8, "hu", 0, kScopeAnyAddress).Matches(m, 0));
    m.to = "a@x.hu\r\n (cc: b@y.hu)";
    EXPECT_TRUE(Cond(kFieldToOrCc, 7, "hu", 0, kScopeAllAddresses).Matches(m, 0));
    m.to = "a@x.hu\r\n (cc: b@y.de)";
    EXPECT_FALSE(Cond(kFieldToOrCc, 7, "hu", 0, kScopeAllAddresses).Matches(m, 0));
}

// For 17 and 18 the age counts in completed days: 2.95 days is 2, 1.9 is 1 and 3.05 is 3. Operator
// 11 holds for 2.5 days against 2 although 17 does as well, so it can't be a strict comparison of
// completed days.
TEST(MailFilter, AgeInWholeDays) {
    time_t now = time(nullptr);
    struct Case {
        double daysAgo;
        DWORD op;
        LONG number;
        bool holds;
    } cases[] = {
        {2.0 + 1.0 / 24, 17, 2, true},
        {2.5, 17, 2, true},
        {2.95, 17, 2, true},
        {1.9, 17, 2, false},
        {3.05, 17, 2, false},
        {3.05, 18, 2, true},
        {2.5, 11, 2, true},
        {2.5, 12, 2, false},
        {0.5, 12, 1, true},
    };
    for (const Case& c : cases) {
        FilterMailFields m;
        DateAgo(m, now, c.daysAgo * 86400);
        EXPECT_EQ(Cond(kFieldAge, c.op, "", c.number).Matches(m, now) != 0, c.holds)
            << c.daysAgo << " days, op " << c.op;
    }
}

// The mail is dated 23:00 and the picked value 14:00. On day 15 a comparison with times would call
// the mail later and make operator 10 hold; by days alone only 13 does.
TEST(MailFilter, DatesCompareWholeDays) {
    // The picker's value carries the time of day it was set at; the day alone counts.
    LONG picked = (LONG)LocalNoon(2024, 3, 15, 14);
    struct Case {
        int day;
        DWORD op;
        bool holds;
    } cases[] = {
        {14, 9, true},  {15, 9, false},  {16, 10, true}, {15, 10, false},
        {15, 13, true}, {16, 13, false}, {16, 14, true}, {15, 14, false},
    };
    for (const Case& c : cases) {
        FilterMailFields m;
        m.year = 2024;
        m.month = 3;
        m.day = c.day;
        m.hour = 23;
        EXPECT_EQ(Cond(kFieldDate, c.op, "", picked).Matches(m, 0) != 0, c.holds)
            << "day " << c.day << " op " << c.op;
    }
}

// The negated operators 14 and 18 must fail as well, or an undated mail would be caught by every
// "not on this day" rule.
TEST(MailFilter, MailWithoutDateMatchesNoDateOrAgeCondition) {
    FilterMailFields m; // year -1: no usable date
    for (DWORD op : {9u, 10u, 13u, 14u})
        EXPECT_FALSE(Cond(kFieldDate, op, "", 0).Matches(m, time(nullptr))) << op;
    for (DWORD op : {11u, 12u, 17u, 18u})
        EXPECT_FALSE(Cond(kFieldAge, op, "", 5).Matches(m, time(nullptr))) << op;
}

TEST(MailFilter, RulesJoinConditionsAndListPicksFirstOfItsSide) {
    CMailFilterList list;
    auto add = [&](const char* name, DWORD all, std::vector<FilterCondition> conds, DWORD centre,
                   DWORD enabled = 1) {
        auto r = std::make_unique<CMailFilterRule>(name);
        // Drops whatever conditions a new rule starts with, so that it holds just those listed.
        r->m_conditions.clear();
        for (auto& c : conds)
            r->m_conditions.push_back(std::make_unique<FilterCondition>(c));
        r->m_all = all;
        r->m_deleteAtCentre = centre;
        r->m_enabled = enabled;
        list.m_rules.push_back(std::move(r));
    };
    FilterMailFields m = Mail();
    add("disabled", 1, {Cond(kFieldBody, 1, "hello")}, 0, 0);
    add("all fails", 1, {Cond(kFieldBody, 1, "hello"), Cond(kFieldSize, 11, "", 5000)}, 0);
    add("server", 1, {Cond(kFieldBody, 1, "hello")}, 1);
    add("any holds", 0, {Cond(kFieldSize, 11, "", 5000), Cond(kFieldBody, 1, "hello")}, 0);
    add("later", 1, {}, 0);
    ASSERT_NE(list.FindMatch(m, FALSE, 0), nullptr);
    // "disabled" is skipped, "all fails" needs a size above 5000 but the mail has 1234, and
    // "server" belongs to the other side. "any holds" then succeeds on its body condition.
    EXPECT_EQ(list.FindMatch(m, FALSE, 0)->m_name, "any holds");
    ASSERT_NE(list.FindMatch(m, TRUE, 0), nullptr);
    EXPECT_EQ(list.FindMatch(m, TRUE, 0)->m_name, "server");
    EXPECT_TRUE(list.HasServerRules());
    list.m_rules[2]->m_enabled = 0;
    EXPECT_FALSE(list.HasServerRules());
    EXPECT_EQ(list.FindMatch(m, TRUE, 0), nullptr);
    m.body = "other";
    EXPECT_EQ(list.FindMatch(m, FALSE, 0)->m_name, "later") << "a rule without conditions matches";
    CMailFilterRule none;
    none.m_conditions.clear();
    none.m_all = 0;
    EXPECT_FALSE(none.Matches(m, 0)) << "'any' of no conditions";
}

// The cases fit a row number of target / 4. Deleting row 2 clears target 9 (9 / 4 = 2) and
// switches its move or copy off, while 13 in row 3 drops by 4 to 9. Inserting at row 1 leaves rows
// 0 and 1 alone, so 7 stays, and pushes 8 to 12.
TEST(MailFilter, DrawerRowsShiftTargets) {
    struct Case {
        DWORD target;
        int row;
        BOOL insert;
        DWORD after;
        DWORD moveOn;
    } cases[] = {
        {9, 2, FALSE, 0, 0}, {13, 2, FALSE, 9, 1}, {5, 1, TRUE, 5, 1},  {9, 1, TRUE, 13, 1},
        {8, 1, TRUE, 12, 1}, {7, 1, TRUE, 7, 1},   {3, 1, FALSE, 3, 1}, {9, 1, FALSE, 5, 1},
        {4, 1, FALSE, 0, 0}, {3, 1, TRUE, 3, 1},
    };
    for (const Case& c : cases) {
        CMailFilterList list;
        list.m_rules.push_back(std::make_unique<CMailFilterRule>("r"));
        list.m_rules[0]->m_targetDrawer = c.target;
        list.m_rules[0]->m_moveOrCopyOn = 1;
        list.ShiftDrawers(c.row, c.insert);
        EXPECT_EQ(list.m_rules[0]->m_targetDrawer, c.after)
            << c.target << " row " << c.row << " " << c.insert;
        EXPECT_EQ(list.m_rules[0]->m_moveOrCopyOn, c.moveOn) << c.target;
    }
}

TEST(MailFilter, BuiltinRulesNamesAndClone) {
    SetResourceModules({&ProgramResources()});
    auto list = CMailFilterList::AddBuiltinRules();
    ASSERT_EQ(list->GetCount(), 2);
    EXPECT_EQ(list->GetAt(0)->m_name, "A Wq csatorna");
    EXPECT_EQ(list->GetAt(0)->m_colour, 255u);
    EXPECT_TRUE(list->GetAt(0)->m_important && list->GetAt(0)->m_iconOn && list->GetAt(0)->m_colourOn);
    EXPECT_EQ(list->GetAt(1)->m_conditions[0]->m_operator, 15u);
    EXPECT_EQ(list->GetAt(1)->m_colour, 140u);
    EXPECT_FALSE(list->GetAt(1)->m_important);

    FilterMailFields m = Mail();
    // Both built-in rules accept this mail, as operator 15 holds for HUX too, so the specific rule
    // must stand ahead of the general one. With another channel the second rule matches, and
    // without the flag neither does.
    EXPECT_EQ(list->FindMatch(m, FALSE, 0), list->GetAt(0));
    m.channel = "Sport";
    EXPECT_EQ(list->FindMatch(m, FALSE, 0), list->GetAt(1));
    m.flags = 0;
    EXPECT_EQ(list->FindMatch(m, FALSE, 0), nullptr);

    auto copy = list->Clone();
    copy->GetAt(0)->m_conditions[0]->m_text = "changed";
    EXPECT_EQ(list->GetAt(0)->m_conditions[0]->m_text, "HUX") << "the copy is deep";
    EXPECT_EQ(copy->GetAt(0)->m_note, list->GetAt(0)->m_note);

    CMailFilterList names;
    for (int n : {1, 3}) {
        CString name;
        name.Format("Sz\xfbr\xf5 szab\xe1ly #%d", n);
        names.m_rules.push_back(std::make_unique<CMailFilterRule>(name));
    }
    // The first free number is used, filling the gap between 1 and 3 instead of continuing with 4.
    EXPECT_EQ(names.MakeRuleName(), "Sz\xfbr\xf5 szab\xe1ly #2");
}

// The last argument sets the direction: 0 turns a combo position into an operator, 1 turns an
// operator into its position. For dates, position 0 is operator 13 and operator 10 sits at
// position 3.
TEST(MailFilter, OperatorComboMapping) {
    EXPECT_EQ(MapOperatorIndex(kFieldDate, 0, 0), 13);
    EXPECT_EQ(MapOperatorIndex(kFieldDate, 10, 1), 3);
    EXPECT_EQ(MapOperatorIndex(kFieldToOrCc, 1, 1), 6) << "not offered: the list's length";
    EXPECT_EQ(MapOperatorIndex(kFieldSize, 1, 0), 12);

    // Provides the two calls the fill functions make on a combo. The "stale" entry shows that
    // filling clears the old items first, and reusing the object for the later lists checks the
    // same.
    struct FakeCombo {
        std::vector<std::string> items{"stale"};
        void ResetContent() { items.clear(); }
        void AddString(const char* s) { items.push_back(s); }
    } combo;
    SetResourceModules({&ProgramResources()});
    FillOperatorCombo(combo, kFieldChannel);
    EXPECT_EQ(combo.items, (std::vector<std::string>{"ak\xe1rmelyik csatorna", "nem csatorn\xe1n \xe9rkezett",
                                                     "megegyezik", "nem egyezik meg"}));
    FillFieldCombo(combo);
    ASSERT_EQ(combo.items.size(), 10u);
    EXPECT_EQ(combo.items[0], "Felad\xf3");
    FillAddressScopeCombo(combo);
    EXPECT_EQ(combo.items.back(), "az \xf6sszes c\xedm");
}

} // namespace
