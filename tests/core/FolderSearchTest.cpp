#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sys/stat.h>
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

// A plain mail with this body, written and added; where its body starts in the file.
LONGLONG AddPlain(CHuxFolder& f, const std::string& body, const char* subject = "s",
                  MailKind kind = kMailRead) {
    auto* m = new MailRecord;
    m->m_from = "anna@example.hu";
    m->m_to = "bela@example.hu";
    m->m_subject = subject;
    m->m_body = CString(body.data(), (int)body.size());
    m->SetKind(kind);
    m->SetDisplayAddress();
    m->m_state = MailState::kBodyLoaded;
    EXPECT_TRUE(f.WriteMail(m));
    m->UnloadBody();
    f.AddMail(m);
    return (LONGLONG)m->m_fileOffset + kRecordHeadSize + m->m_headerLength;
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
        AddPlain(f, b);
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

LONGLONG FileLength(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (LONGLONG)st.st_size : -1;
}

// The find rule on the body as a reader sees it: up to its first NUL.
bool FindRule(const std::string& body, const CString& word, BOOL matchCase, BOOL whole) {
    return FindTextForward(CString(body.c_str()), word, 0, matchCase != FALSE, whole != FALSE) >= 0;
}

// The places where a search of the scrambled bytes in place can go wrong: the ends of a body, a
// body shorter than the word, a NUL next to it, and the word across the scan's blocks, the
// file's 2048-byte write pieces and its pages. The word begins and ends with accented letters,
// found in the other case only without match case.
TEST(FolderSearchBodies, MatchesAtTheEdgesOfTheStoredBytes) {
    const std::string path = TempDir("searchedges") + "Folder15.dat";
    const CString word = W("ékkő");
    const std::string same = word.c_str(), other = W("ÉKKŐ").c_str();
    const int m = (int)same.size();
    constexpr int kEnd = -1;   // the last place the word fits
    constexpr int kNone = -2;  // no word
    constexpr int kShort = -3; // at the end, its last byte cut off by the end of the body
    struct Case {
        const char* what;
        int length, at; // at: in the body; with boundary, bytes of the word before the boundary
        int boundary;   // a file offset multiple, or 0
        bool otherCase;
        int nul; // a NUL in the body there, or -1
        bool anyCase, exactCase;
    } cases[] = {
        {"the whole body", 4, 0, 0, false, -1, true, true},
        {"the whole body, other case", 4, 0, 0, true, -1, true, false},
        {"at the start", 100, 0, 0, false, -1, true, true},
        {"at the end", 100, kEnd, 0, false, -1, true, true},
        {"at the start, other case", 100, 0, 0, true, -1, true, false},
        {"at the end, other case", 100, kEnd, 0, true, -1, true, false},
        {"cut by the end of the body", 100, kShort, 0, false, -1, false, false},
        {"body shorter than the word", 3, kShort, 0, false, -1, false, false},
        {"empty body", 0, kNone, 0, false, -1, false, false},
        {"nowhere", 5000, kNone, 0, false, -1, false, false},
        {"last place of the only block", 35, 31, 0, false, -1, true, true},
        {"first place after the blocks", 36, 32, 0, false, -1, true, true},
        {"across two blocks", 64, 30, 0, true, -1, true, false},
        {"NUL just before", 100, 50, 0, false, 49, false, false},
        {"NUL just after", 100, 50, 0, false, 54, true, true},
        {"NUL inside", 100, 50, 0, false, 52, false, false},
        {"NUL in the last byte", 100, kEnd, 0, false, 99, false, false},
        {"1 byte before a piece", 5000, 1, 2048, false, -1, true, true},
        {"2 bytes before a piece", 5000, 2, 2048, true, -1, true, false},
        {"3 bytes before a piece", 5000, 3, 2048, false, -1, true, true},
        {"right at a piece", 5000, 0, 2048, false, -1, true, true},
        {"across a page", 5000, 2, 4096, true, -1, true, false},
    };
    CHuxFolder f;
    f.m_path = path.c_str();
    f.SetKey(0x6B29E3D5);
    f.LoadMBox(0);
    // Every record has the same header, so a body's place in the file is known before it is written.
    LONGLONG before = FileLength(path);
    LONGLONG head = AddPlain(f, "") - before;
    std::vector<std::string> bodies = {""};
    for (const Case& c : cases) {
        LONGLONG start = FileLength(path) + head;
        std::string b((size_t)c.length, '.');
        const std::string& w = c.otherCase ? other : same;
        int at = c.at == kEnd ? c.length - m : c.at == kShort ? c.length - m + 1 : c.at;
        if (c.boundary) {
            LONGLONG edge = (start + 64 + c.boundary - 1) / c.boundary * c.boundary;
            at = (int)(edge - c.at - start);
        }
        if (c.at != kNone)
            for (int k = 0; k < m; ++k)
                if (at + k >= 0 && at + k < c.length)
                    b[(size_t)(at + k)] = w[(size_t)k];
        if (c.nul >= 0)
            b[(size_t)c.nul] = '\0';
        ASSERT_EQ(AddPlain(f, b), start) << c.what;
        bodies.push_back(b);
    }
    for (BOOL whole : {FALSE, TRUE}) {
        for (BOOL matchCase : {FALSE, TRUE}) {
            FolderSearchOptions o;
            o.bodies = TRUE;
            o.wholeWords = whole;
            o.matchCase = matchCase;
            f.Search(word, o, nullptr);
            for (size_t i = 0; i < bodies.size(); ++i) {
                bool hit = f.GetMail((int)i)->m_selected != 0;
                const char* what = i == 0 ? "the first, empty body" : cases[i - 1].what;
                EXPECT_EQ(hit, FindRule(bodies[i], word, matchCase, whole))
                    << what << ", whole " << whole << ", case " << matchCase;
                if (i > 0) { // filled with dots: whole words change nothing
                    EXPECT_EQ(hit, matchCase ? cases[i - 1].exactCase : cases[i - 1].anyCase)
                        << what << ", whole " << whole << ", case " << matchCase;
                }
            }
        }
    }
    unlink(path.c_str());
}

// A folder large enough to be searched by several threads, its mails sorted away from their
// order in the file, bodies of many lengths with the word anywhere, in either case, cut by a NUL:
// every mail is marked as the find rule says, with the counts, and a body in memory or a header
// match is taken as before.
TEST(FolderSearchBodies, ALargeFolderSearchedInRangesAgrees) {
    const std::string path = TempDir("searchlarge") + "Folder16.dat";
    const CString word = W("Őszi");
    const std::string same = word.c_str(), other = W("őSZI").c_str();
    CHuxFolder f;
    f.m_path = path.c_str();
    f.SetKey(0x13579BDF);
    f.LoadMBox(0);
    unsigned seed = 99;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    const std::string fill[] = {"a", " ", "x", cp1250::FromUtf8("ő"), "1", "\r\n", cp1250::FromUtf8("Ő")};
    std::map<const MailRecord*, std::string> bodyOf;
    const MailKind kinds[] = {kMailNew, kMailRead, kMailPosted, kMailFiled};
    // 1400 bodies of 4000 to 11000 bytes: about 10 MB.
    for (int i = 0; i < 1400; ++i) {
        size_t length = 4000 + next() % 7001;
        std::string b;
        while (b.size() < length)
            b += fill[next() % 7];
        b.resize(length);
        if (i % 3 == 0) {
            const std::string& w = next() % 2 ? same : other;
            b.replace(next() % (length - w.size() + 1), w.size(), w);
        }
        if (i % 11 == 5)
            b[next() % length] = '\0';
        std::string subject = std::to_string(next() % 100000);
        if (i == 700)
            subject = "Őszi levél"; // found by its subject
        AddPlain(f, b, subject.c_str(), kinds[i % 4]);
        bodyOf[f.GetMail(f.GetCount() - 1)] = b;
    }
    ASSERT_GT(FileLength(path), 9 * 1024 * 1024);
    f.Sort(1);
    const int shown = 321;
    f.SelectMail(shown); // its body is in memory
    ASSERT_TRUE(f.GetMail(shown)->IsBodyLoaded());
    for (BOOL whole : {FALSE, TRUE}) {
        for (BOOL matchCase : {FALSE, TRUE}) {
            FolderSearchOptions o;
            o.bodies = TRUE;
            o.wholeWords = whole;
            o.matchCase = matchCase;
            f.Search(word, o, nullptr);
            int expected = 0, readable = 0;
            for (int i = 0; i < f.GetCount(); ++i) {
                const MailRecord* m = f.GetMail(i);
                bool hit = FindRule(bodyOf[m], word, matchCase, whole) ||
                           FindTextForward(m->m_subject, word, 0, matchCase != FALSE, whole != FALSE) >= 0;
                expected += hit;
                readable += hit && (m->GetKind() == kMailNew || m->GetKind() == kMailRead ||
                                    m->GetKind() == kMailFiled);
                EXPECT_EQ(m->m_selected != 0, hit)
                    << "mail " << i << " whole " << whole << " case " << matchCase;
            }
            EXPECT_EQ(f.m_selectedCount, expected);
            EXPECT_EQ(f.m_selectedReadable, readable);
            EXPECT_GT(expected, 30) << "the cases reach the matches";
        }
    }
    EXPECT_TRUE(f.GetMail(shown)->IsBodyLoaded());
    unlink(path.c_str());
}

} // namespace
