#include <gtest/gtest.h>

#include <unistd.h>

#include "FolderFixture.h"
#include "core/HuxFolder.h"
#include "core/TextSearch.h"
#include "platform/base/Cp1250.h"

using namespace folderfx;

namespace {

CString W(const char* utf8) {
    return CString(cp1250::FromUtf8(utf8));
}

int g_hookCalls = 0;
// Stands in for the security code: opens the "encrypted" body in clear.
void FakeDecrypt(UserSlot*, MailRecord* m) {
    ++g_hookCalls;
    if (m->m_flags & MailFlags::kSmime) {
        m->m_body = W("titkos: Tihany és Balaton");
        m->m_flags |= MailFlags::kDecoded;
    }
}

class FolderSearch : public ::testing::Test {
protected:
    void SetUp() override {
        m_path = TempDir("search") + "Folder13.dat";
        m_folder.m_path = m_path.c_str();
        m_folder.SetKey(0xBEEF);
        m_folder.LoadMBox(0);
        Add("Nyári szünet", "semmi", kMailNew);                            // 0
        Add("Hello", "Üdv a Balatonról!", kMailRead);                      // 1
        Add("Terv", "BALATONFÜRED a cél", kMailPosted);                    // 2
        Add("Képek", "", kMailFiled, "a balaton partján");                 // 3
        Add("Nulla", std::string("eleje\0Balaton", 13), kMailRead);        // 4
        Add("Titkos", "MIME-Version: 1.0 base64 ...", kMailNew, "", true); // 5
        Add("Balaton", "x", kMailUnfinished);                              // 6
        CHuxFolder::s_processSecureMessage = FakeDecrypt;
        g_hookCalls = 0;
    }
    void TearDown() override { CHuxFolder::s_processSecureMessage = nullptr; }
    void Add(const char* subject, const std::string& body, MailKind kind, const char* textPart = "",
             bool smime = false) {
        auto* m = new MailRecord;
        m->m_from = "Anna <anna@example.hu>";
        m->m_to = "Béla <bela@example.hu>";
        m->m_subject = W(subject);
        m->m_body = CString(cp1250::FromUtf8(body));
        m->SetKind(kind);
        m->SetDisplayAddress();
        m->m_state = MailState::kBodyLoaded;
        if (*textPart) {
            m->m_flags |= MailFlags::kParts;
            m->m_parts = new CAttachmentList;
            auto* p = new AttachmentRecord;
            p->m_partFlags = AttachmentRecord::kTextPart;
            CString t = W(textPart);
            p->SetData(t.c_str(), (DWORD)t.GetLength());
            m->m_parts->AddTail(p);
        }
        if (smime)
            m->m_flags |= MailFlags::kSmime;
        ASSERT_TRUE(m_folder.WriteMail(m));
        m_folder.AddMail(m);
        m->UnloadBody();
    }
    std::string Selected() {
        std::string s;
        for (int i = 0; i < m_folder.GetCount(); ++i)
            s += m_folder.GetMail(i)->m_selected ? '1' : '0';
        return s;
    }
    MessageCatcher m_boxes;
    std::string m_path;
    CHuxFolder m_folder;
};

TEST_F(FolderSearch, MarksAndCountsTheMatches) {
    struct Case {
        const char* text;
        BOOL bodies, encrypted, matchCase, wholeWords;
        const char* selected;
        int readable, outbox;
    } cases[] = {
        {"balaton", FALSE, FALSE, FALSE, FALSE, "0000001", 0, 1},
        {"balaton", TRUE, FALSE, FALSE, FALSE, "0111001", 2, 2},
        {"balaton", TRUE, TRUE, FALSE, FALSE, "0111011", 3, 2},
        {"Balaton", TRUE, TRUE, TRUE, FALSE, "0100011", 2, 1},
        {"balaton", TRUE, TRUE, FALSE, TRUE, "0001011", 2, 1},
        {"NYÁRI", FALSE, FALSE, FALSE, FALSE, "1000000", 1, 0},
        {"NYÁRI", FALSE, FALSE, TRUE, FALSE, "0000000", 0, 0},
        {"anna", FALSE, FALSE, FALSE, FALSE, "1101110", 5, 0}, // the display address
        {"eleje", TRUE, FALSE, FALSE, FALSE, "0000100", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FolderSearchOptions o;
        o.bodies = c.bodies;
        o.encrypted = c.encrypted;
        o.matchCase = c.matchCase;
        o.wholeWords = c.wholeWords;
        m_folder.Search(W(c.text), o, reinterpret_cast<UserSlot*>(this));
        EXPECT_EQ(Selected(), c.selected);
        EXPECT_EQ(m_folder.m_selectedReadable, c.readable);
        EXPECT_EQ(m_folder.m_selectedOutbox, c.outbox);
        EXPECT_EQ(m_folder.m_selectedCount, c.readable + c.outbox);
    }
    // Nothing of the searches stays in memory: bodies dropped, the decoded mail back in its form.
    for (int i = 0; i < m_folder.GetCount(); ++i) {
        EXPECT_FALSE(m_folder.GetMail(i)->IsBodyLoaded()) << i;
        EXPECT_EQ(m_folder.GetMail(i)->m_flags & MailFlags::kDecoded, 0u) << i;
    }
    EXPECT_NE(m_folder.GetMail(5)->m_flags & MailFlags::kSmime, 0u);
    EXPECT_EQ(m_boxes.Total(), 0u);
}

TEST_F(FolderSearch, HeaderSearchNeedsNoFile) {
    ASSERT_EQ(unlink(m_path.c_str()), 0);
    FolderSearchOptions o;
    m_folder.Search("Terv", o, nullptr);
    EXPECT_EQ(Selected(), "0010000");
    EXPECT_EQ(m_boxes.Total(), 0u);
}

TEST_F(FolderSearch, SubjectMatchesReadNoBody) {
    FolderSearchOptions o;
    o.bodies = o.encrypted = TRUE;
    m_folder.Search("Titkos", o, reinterpret_cast<UserSlot*>(this));
    EXPECT_EQ(Selected(), "0000010");
    // The secure mail matched by its subject, so only the parts mail went to the security code.
    EXPECT_EQ(g_hookCalls, 1);
    m_folder.Search("Tihany", o, reinterpret_cast<UserSlot*>(this));
    EXPECT_EQ(Selected(), "0000010");
    EXPECT_EQ(g_hookCalls, 3);
}

TEST_F(FolderSearch, ABodyInMemoryStaysThere) {
    m_folder.SelectMail(1);
    FolderSearchOptions o;
    o.bodies = TRUE;
    m_folder.Search(W("Üdv"), o, nullptr);
    EXPECT_TRUE(m_folder.GetMail(1)->IsBodyLoaded());
    EXPECT_EQ(Selected(), "0100000");
}

// Bodies of every length around the scan's block sizes, with the word at every place, cut by a
// NUL, at word edges and in other case: the search of the stored bytes agrees with the find
// rule run on the body as a reader sees it.
TEST(FolderSearchBodies, AgreeWithTheFindRuleOnThePlainText) {
    const std::string path = TempDir("searchbodies") + "Folder14.dat";
    const CString word = W("Őszi");
    const std::string plainWord = word.c_str();
    CHuxFolder f;
    f.m_path = path.c_str();
    f.SetKey(0x9D3C5A17);
    f.LoadMBox(0);
    unsigned seed = 7;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    const std::string fill[] = {"a", " ", "x", cp1250::FromUtf8("ő"), "1", "\r\n"};
    std::vector<std::string> bodies;
    for (int i = 0; i < 600; ++i) {
        size_t length = (size_t)(i < 200 ? i : next() % 300);
        std::string b;
        while (b.size() < length)
            b += fill[next() % 6];
        b.resize(length);
        if (i % 3 != 2 && length >= plainWord.size()) {
            std::string w = next() % 2 ? plainWord : std::string(W("őSZI").c_str());
            b.replace(next() % (length - plainWord.size() + 1), w.size(), w);
        }
        if (i % 7 == 3 && length > 0)
            b[next() % length] = '\0';
        bodies.push_back(b);
        auto* m = new MailRecord;
        m->m_from = "anna@example.hu";
        m->m_to = "bela@example.hu";
        m->m_subject = "s";
        m->m_body = CString(b.data(), (int)b.size());
        m->SetKind(kMailRead);
        m->SetDisplayAddress();
        m->m_state = MailState::kBodyLoaded;
        ASSERT_TRUE(f.WriteMail(m));
        m->UnloadBody();
        f.AddMail(m);
    }
    for (BOOL whole : {FALSE, TRUE}) {
        for (BOOL matchCase : {FALSE, TRUE}) {
            FolderSearchOptions o;
            o.bodies = TRUE;
            o.wholeWords = whole;
            o.matchCase = matchCase;
            f.Search(word, o, nullptr);
            int expected = 0;
            for (size_t i = 0; i < bodies.size(); ++i) {
                CString text(bodies[i].c_str()); // up to its first NUL, as the reader shows it
                bool hit = FindTextForward(text, word, 0, matchCase != FALSE, whole != FALSE) >= 0;
                expected += hit;
                EXPECT_EQ(f.GetMail((int)i)->m_selected != 0, hit)
                    << "body " << i << " whole " << whole << " case " << matchCase;
            }
            EXPECT_EQ(f.m_selectedCount, expected);
            EXPECT_GT(expected, 20) << "the cases reach the matches";
        }
    }
    unlink(path.c_str());
}

} // namespace
