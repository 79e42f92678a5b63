/*
 * Checks how the document owns its speller: SelectSpeller replaces it for a new language and drops
 * it for 0 or a language without a dictionary, returning the language in force. Added words must
 * land in the file of the current flat. The fixture builds on HouseTest for the data folder and
 * resets the dictionary folders, which outlive a single document.
 */
#include <gtest/gtest.h>

#include "core/HuxDoc.h"
#include "platform/base/Cp1250.h"
#include "screens/Speller.h"
#include "tests/core/HouseFixture.h"
#include "tests/TestSupport.h"

namespace {

struct SpellerDocTest : HouseTest {
    void TearDown() override {
        SetSpellDictionaryFolders({});
        HouseTest::TearDown();
    }
};

TEST_F(SpellerDocTest, TheDocumentHoldsOneSpellerForTheChosenLanguage) {
    CHuxDoc doc;
    ASSERT_EQ(doc.GetSpellLanguages().size(), 3u);
    EXPECT_EQ(doc.GetSpellLanguages()[0].m_id, 1038u);
    EXPECT_EQ(doc.SelectSpeller(1038), 1038);
    ASSERT_TRUE(doc.m_speller);
    EXPECT_EQ(doc.m_speller->GetLanguage(), 1038u);
    EXPECT_EQ(doc.SelectSpeller(2057), 2057);
    EXPECT_EQ(doc.m_speller->GetLanguage(), 2057u);
    EXPECT_EQ(doc.SelectSpeller(0), 0) << "off";
    EXPECT_FALSE(doc.m_speller);
    EXPECT_EQ(doc.SelectSpeller(1031), 0) << "no dictionary for the language";
    EXPECT_FALSE(doc.m_speller);
    EXPECT_EQ(doc.m_spellLanguage, 0);

    // The current flat's words go to its own file in the data folder.
    doc.m_currentFlat = &doc.m_flats[1];
    // Set before the speller is made: flat number 2 leads to Szotar2.dic.
    doc.m_flats[1].m_flatNumber = 2;
    ASSERT_EQ(doc.SelectSpeller(1038), 1038);
    std::string word = cp1250::FromUtf8("Zurrogó");
    EXPECT_TRUE(doc.m_speller->AddWord(word.c_str()));
    EXPECT_EQ(testsupport::ReadFile(Path("Szotar2.dic")), word + "\r\n");
}

TEST_F(SpellerDocTest, WithoutInstalledDictionariesTheListIsEmptyAndNoEngineIsMade) {
    // A writable array, because mkdtemp puts the generated name in place of the X characters.
    char empty[] = "/tmp/nodictXXXXXX";
    std::string folder = mkdtemp(empty);
    SetSpellDictionaryFolders({folder});
    CHuxDoc doc;
    EXPECT_TRUE(doc.GetSpellLanguages().empty());
    EXPECT_EQ(doc.SelectSpeller(1038), 0);
    EXPECT_FALSE(doc.m_speller);
    rmdir(folder.c_str());
}

} // namespace
