#include <gtest/gtest.h>

#include <unistd.h>

#include "FolderFixture.h"
#include "core/HuxFolder.h"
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

} // namespace
