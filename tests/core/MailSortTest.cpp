/*
 * Tests of the folder's sort keys and of the ShellSort template. Folder builds a CHuxFolder in
 * memory from a list of Spec rows, Sort reorders it, and Subjects reads the order back as UTF-8
 * text. The keys used are 0 for partner, 1 for subject, 2 for date and 10 for arrival, which means
 * file offset; -1 repeats the current key.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/HuxFolder.h"
#include "core/ShellSort.h"
#include "platform/base/Cp1250.h"

namespace {

CString W(const char* utf8) {
    return CString(cp1250::FromUtf8(utf8));
}

struct Spec {
    const char* subject;
    const char* from;
    const char* to;
    MailKind kind;
    const char* date;
};

// A folder of mails in memory; file offsets follow the order given.
std::unique_ptr<CHuxFolder> Folder(const std::vector<Spec>& specs) {
    auto f = std::make_unique<CHuxFolder>();
    int offset = 8;
    for (const Spec& s : specs) {
        auto* m = new MailRecord;
        m->m_subject = W(s.subject);
        m->m_from = W(s.from);
        m->m_to = W(s.to);
        m->SetKind(s.kind);
        m->m_date.Parse(s.date);
        // Without this step dates from different time zones could not be compared by their fields
        // alone.
        m->m_date.Normalize();
        m->m_fileOffset = offset;
        offset += 100;
        f->AddMail(m);
    }
    return f;
}

std::vector<std::string> Subjects(const CHuxFolder& f) {
    std::vector<std::string> out;
    for (int i = 0; i < f.GetCount(); ++i)
        out.push_back(cp1250::ToUtf8(f.GetMail(i)->m_subject.view()));
    return out;
}

const char* kDay = "1 Jan 2001 10:00:00 +0000";

// Sorting skips reply prefixes but keeps a bracket tag, so "Re: [hír] Nyár" sorts as "[hír] Nyár".
// The mails share one date, so nothing separates equal subjects, and they need not come out in
// arrival order.
TEST(MailSort, SubjectsSortWithoutReplyPrefixes) {
    auto f = Folder({{"Vá: Re: Nyár", "", "", kMailNew, kDay},
                     {"Zebra", "", "", kMailNew, kDay},
                     {"Re: [hír] Nyár", "", "", kMailNew, kDay},
                     {"Re: Nyár", "", "", kMailNew, kDay},
                     {"[hír] Nyár", "", "", kMailNew, kDay},
                     {"Nyár", "", "", kMailNew, kDay},
                     {"Ant: Alma", "", "", kMailNew, kDay},
                     {"[hír", "", "", kMailNew, kDay}});
    f->Sort(1);
    // Punctuation collates before letters, so the tagged subjects come first.
    EXPECT_EQ(Subjects(*f), (std::vector<std::string>{"[hír", "Re: [hír] Nyár", "[hír] Nyár", "Ant: Alma",
                                                      "Nyár", "Re: Nyár", "Vá: Re: Nyár", "Zebra"}));
    EXPECT_EQ(f->m_sortKey, 1);
}

TEST(MailSort, EqualSubjectsFollowTheirDates) {
    auto f = Folder({{"Hír", "", "", kMailNew, "3 Jan 2001 10:00:00 +0000"},
                     {"Hír", "", "", kMailNew, "1 Jan 2001 10:00:00 +0000"},
                     {"Hír", "", "", kMailNew, "2 Jan 2001 10:00:00 +0000"}});
    f->Sort(1);
    EXPECT_EQ(f->GetMail(0)->m_date.m_day, 1);
    EXPECT_EQ(f->GetMail(1)->m_date.m_day, 2);
    EXPECT_EQ(f->GetMail(2)->m_date.m_day, 3);
}

TEST(MailSort, PartnersInHungarianOrder) {
    // A letter written to Anna sorts among the mails received from her.
    auto f = Folder({{"1", "Béla", "én", kMailNew, kDay},
                     {"2", "én", "Anna", kMailPosted, kDay},
                     {"3", "Ábel", "én", kMailRead, kDay},
                     {"4", "Anna", "én", kMailNew, kDay},
                     {"5", "Csaba", "én", kMailNew, kDay},
                     {"6", "Cecil", "én", kMailNew, kDay},
                     {"7", "Abel", "én", kMailRead, kDay},
                     {"8", "én", "Zoltán", kMailFiled, kDay}});
    // Mails 2 and 8 sort by their To side, Anna and Zoltán, because of their kinds. "Cs" is a
    // letter of its own after "C", so Cecil comes before Csaba, and Abel precedes Ábel.
    f->Sort(0);
    EXPECT_EQ(Subjects(*f), (std::vector<std::string>{"7", "3", "2", "4", "1", "6", "5", "8"}));
}

TEST(MailSort, KeysByDateArrivalAndTheCurrentKey) {
    auto f = Folder({{"b", "", "", kMailNew, "Thu, 04 May 2000 00:30:00 +0100"},
                     {"a", "", "", kMailNew, "Wed, 03 May 2000 23:45:00 -0100"},
                     {"c", "", "", kMailNew, "Wed, 03 May 2000 23:00:00 +0000"}});
    f->SelectMail(-1);
    f->m_currentMail = 0; // mail "b" is being shown
    // In UTC "c" is 23:00 and "b" 23:30 on 3 May, while "a" is 00:45 on 4 May. Mail "b" moves from
    // index 0 to 1, and m_currentMail has to move with it.
    f->Sort(2);
    EXPECT_EQ(Subjects(*f), (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_EQ(f->GetMail(f->m_currentMail)->m_subject, "b");
    f->Sort(10);
    EXPECT_EQ(Subjects(*f), (std::vector<std::string>{"b", "a", "c"}));
    f->Sort(1);
    // Reorder by arrival again without changing the key, then -1 sorts by subject once more.
    ShellSort(f->m_mails, f->GetCount(),
              [](const MailRecord* a, const MailRecord* b) { return a->m_fileOffset < b->m_fileOffset; });
    f->Sort(-1);
    EXPECT_EQ(Subjects(*f), (std::vector<std::string>{"a", "b", "c"}));
    f->Sort(-2);
    EXPECT_EQ(f->m_sortKey, 1);
    // An unknown key is remembered and changes nothing.
    f->Sort(10);
    f->Sort(5);
    EXPECT_EQ(f->m_sortKey, 5);
    EXPECT_EQ(Subjects(*f), (std::vector<std::string>{"b", "a", "c"}));
    // An append forgets the order.
    f->AddMail(new MailRecord);
    // A mail added at the end may break the order, so the folder must not go on claiming a sort
    // key.
    EXPECT_EQ(f->m_sortKey, -1);
}

TEST(ShellSort, MovesOnlyStrictlySmallerAndHandlesEverySize) {
    // The keys repeat 0, 2, 4, 1, 3, so there are many duplicates; sizes 0 and 1 cover the cases
    // with nothing to compare.
    for (int n = 0; n < 70; ++n) {
        std::vector<std::pair<int, int>> v;
        for (int i = 0; i < n; ++i)
            v.push_back({(i * 37) % 5, i});
        ShellSort(v.data(), n, [](const auto& a, const auto& b) { return a.first < b.first; });
        for (int i = 1; i < n; ++i)
            ASSERT_LE(v[i - 1].first, v[i].first) << n;
    }
    // The sort's own order of equal keys: gap 2 then 1 over {b1, a, b2, a}.
    std::vector<std::pair<char, int>> v = {{'b', 1}, {'a', 2}, {'b', 3}, {'a', 4}};
    // Gap 2 compares b1 with b3 and a2 with a4 and moves nothing. Gap 1 takes a2 before b1, then
    // a4 back past b3 and b1, where it stops because a2 is not greater.
    ShellSort(v.data(), 4, [](const auto& a, const auto& b) { return a.first < b.first; });
    EXPECT_EQ(v, (std::vector<std::pair<char, int>>{{'a', 2}, {'a', 4}, {'b', 1}, {'b', 3}}));
}

} // namespace
