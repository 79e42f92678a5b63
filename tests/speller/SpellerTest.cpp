/*
 * Checks the speller apart from any control: which languages are offered, which words pass, how
 * suggestions are packed into a caller's buffer, and how added words last. Words go in and out in
 * code page 1250, so literals pass through Cp first. Most tests use the installed hunspell
 * dictionaries; others point the search at the fixture's own folder. That setting is shared by all
 * spellers, so TearDown resets it after each test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "platform/base/Cp1250.h"
#include "platform/base/Resource.h"
#include "res/ProgramResources.h"
#include "screens/Speller.h"
#include "tests/TestSupport.h"

namespace {

std::string Cp(const char* utf8) {
    return cp1250::FromUtf8(utf8);
}

struct SpellerTest : ::testing::Test {
    void SetUp() override {
        SetResourceModules({&ProgramResources()});
        dir = std::filesystem::temp_directory_path() / ("speller-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        // An empty list brings the installed dictionaries back for the tests that follow.
        SetSpellDictionaryFolders({});
        SetResourceModules({});
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir;
};

TEST_F(SpellerTest, TheInstalledDictionariesAreTheLanguageList) {
    std::vector<SpellLanguage> languages;
    ASSERT_EQ(ListSpellLanguages(languages), 3)
        << "hunspell-hu, hunspell-en-us and hunspell-en-gb are installed";
    EXPECT_EQ(languages[0].m_id, 1038u);
    EXPECT_EQ(languages[0].m_name, Cp("Magyar"));
    EXPECT_EQ(languages[1].m_id, 1033u);
    EXPECT_EQ(languages[1].m_name, Cp("Angol (USA)"));
    EXPECT_EQ(languages[2].m_id, 2057u);
    EXPECT_EQ(languages[2].m_name, Cp("Angol (GB)"));

    // Only what is there: a folder with the Hungarian pair alone lists Hungarian alone.
    std::filesystem::copy_file("/usr/share/hunspell/hu_HU.aff", dir / "hu_HU.aff");
    std::filesystem::copy_file("/usr/share/hunspell/hu_HU.dic", dir / "hu_HU.dic");
    // A language needs both its files, so this one must stay out of the list and CreateSpeller
    // must return null for it.
    std::filesystem::copy_file("/usr/share/hunspell/en_US.aff", dir / "en_US.aff"); // no .dic
    SetSpellDictionaryFolders({dir.string()});
    ASSERT_EQ(ListSpellLanguages(languages), 1);
    EXPECT_EQ(languages[0].m_id, 1038u);
    EXPECT_EQ(CreateSpeller(1033), nullptr);
}

TEST_F(SpellerTest, WithoutDictionariesThereIsNoSpeller) {
    SetSpellDictionaryFolders({dir.string()});
    std::vector<SpellLanguage> languages;
    EXPECT_EQ(ListSpellLanguages(languages), 0);
    EXPECT_EQ(CreateSpeller(1038), nullptr);
    // Constructed directly, since CreateSpeller would return null. Accepting each word means that
    // a missing dictionary never makes a text look wrong.
    CSpeller notReady(1038);
    EXPECT_FALSE(notReady.IsReady());
    EXPECT_TRUE(notReady.CheckWord("asztall")) << "a speller that is not ready accepts everything";
    char buffer[100];
    EXPECT_EQ(notReady.GetSuggestions("asztall", buffer, sizeof buffer), 0);
    // The buffer was not initialised, so this zero has to come from the call: even a failed one
    // leaves a valid empty list.
    EXPECT_EQ(buffer[0], 0);
}

TEST_F(SpellerTest, HungarianWordsInTheProgramsCodePage) {
    std::unique_ptr<CSpeller> s = CreateSpeller(1038);
    ASSERT_TRUE(s);
    // The last two are abbreviations passed with their point, which belongs to the word here.
    for (const char* good : {"alma", "Köszönöm", "őrültség", "tűzoltó", "Szegeden", "levelet", "u.", "Dr."})
        EXPECT_TRUE(s->CheckWord(Cp(good).c_str())) << good;
    for (const char* bad : {"asztall", "szóó", "iskolábann", "csalad"})
        EXPECT_FALSE(s->CheckWord(Cp(bad).c_str())) << bad;
    std::unique_ptr<CSpeller> en = CreateSpeller(1033);
    ASSERT_TRUE(en);
    EXPECT_TRUE(en->CheckWord("color"));
    EXPECT_FALSE(en->CheckWord("colour"));
    std::unique_ptr<CSpeller> gb = CreateSpeller(2057);
    ASSERT_TRUE(gb);
    EXPECT_TRUE(gb->CheckWord("colour"));
}

TEST_F(SpellerTest, SuggestionsStayInsideTheBufferWhateverItsSize) {
    std::unique_ptr<CSpeller> s = CreateSpeller(1038);
    ASSERT_TRUE(s);
    char big[1000];
    int all = s->GetSuggestions("asztall", big, sizeof big);
    ASSERT_GT(all, 1);
    // Suggestions lie one after another, each ended by a zero, so reading the buffer as one string
    // gives just the first.
    EXPECT_EQ(std::string(big), Cp("asztal")) << "the best suggestion first";
    // A word takes its length plus one byte, and the list one more zero. Size 2 therefore has room
    // for no word at all, as a single letter already needs 3 bytes.
    for (int size : {2, 5, 8, 12, 20, 40}) {
        // The 16 extra bytes lie beyond the size passed in and must keep their X.
        std::vector<char> buffer((size_t)size + 16, 'X');
        int n = s->GetSuggestions("lessz", buffer.data(), size);
        // Count the list as the menu does and see that it ends inside the buffer.
        int used = 0, seen = 0;
        // For "ab" and "cde" used goes 0, 3, 7 and stops at the closing zero, with seen at 2; such
        // a list just fits into 8 bytes.
        while (used < size && buffer[(size_t)used]) {
            used += (int)strlen(buffer.data() + used) + 1;
            ++seen;
        }
        EXPECT_EQ(seen, n) << size;
        EXPECT_LT(used, size) << size;
        EXPECT_EQ(buffer[(size_t)used], 0) << size;
        for (size_t k = (size_t)size; k < buffer.size(); ++k)
            ASSERT_EQ(buffer[k], 'X') << "written beyond a buffer of " << size;
    }
}

TEST_F(SpellerTest, AddedWordsLastInTheUsersDictionaryFile) {
    std::string user = (dir / "Szotar1.dic").string();
    std::string word = Cp("Sirkantós");
    {
        // The inner block destroys this speller before the file is read and the next one is made,
        // so the word can only come back through the file.
        std::unique_ptr<CSpeller> s = CreateSpeller(1038, user.c_str());
        ASSERT_TRUE(s);
        EXPECT_FALSE(s->CheckWord(word.c_str()));
        EXPECT_TRUE(s->AddWord(word.c_str()));
        EXPECT_TRUE(s->CheckWord(word.c_str()));
    }
    EXPECT_EQ(testsupport::ReadFile(user), word + "\r\n") << "the file carries the program's code page";
    std::unique_ptr<CSpeller> again = CreateSpeller(1038, user.c_str());
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->CheckWord(word.c_str())) << "read back by the next speller";
    // Its file has not been written, so a hit here would mean that added words leak between
    // spellers.
    std::unique_ptr<CSpeller> other = CreateSpeller(1038, (dir / "Szotar2.dic").string().c_str());
    EXPECT_FALSE(other->CheckWord(word.c_str())) << "another flat's dictionary does not have it";
}

} // namespace
