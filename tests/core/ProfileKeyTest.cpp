/*
 * Checks how profile keys are composed, how the key table answers lookups, and what a reader gets
 * for a record the store does not hold. FindKey leads from a key, plus a type where two records
 * share that key, to the table entry that carries the default. ReadInt and ReadString join that
 * table to a CProfileStore, so the tests that need a store open one in a temporary directory and
 * delete its file before the directory. InstallSettings is shared state that one test changes and
 * then clears again.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <unistd.h>

#include "core/CProfileStore.h"
#include "core/InstallSettings.h"
#include "core/ProfileKey.h"
#include "res/ProgramResources.h"

using namespace ProfileKey;

namespace {

// A flat's key has 100 plus the flat number in the high word and the field in the low word: flat 1
// gives 0x65, flat 5 gives 0x69. Drawer names start at field 0x32, so index 11 lands on 0x3D. A
// registration has 0xC8 in the high word and the flat number in the low one. In the last case
// 65436 + 100 is 65536, which wraps to 0 and leaves the bare field.
TEST(ProfileKey, KeysAreBuiltFromFlatAndField) {
    struct Case {
        DWORD key, expected;
    } cases[] = {
        {Flat(1, FlatField::Lamp), 0x00650001},
        {Flat(5, FlatField::DrawerName(0)), 0x00690032},
        {Flat(2, FlatField::AddressBookLastId), 0x0066002B},
        {Flat(3, FlatField::DrawerName(11)), 0x0067003D},
        {Registration(3), 0x00C80003},
        {Registration(5), 0x00C80005},
        {Flat(0xFFFF - 99, 7), 0x00000007}, // the sum is taken in 16 bits
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.key, c.expected) << std::hex << c.expected;
}

// Every entry is found again under its name and under each of its keys.
TEST(ProfileKey, TableAnswersByNameAndByKey) {
    std::set<std::string> names;
    std::set<std::pair<DWORD, int>> keys;
    for (const KeyInfo& k : AllKeys()) {
        EXPECT_TRUE(names.insert(k.name).second) << "name twice: " << k.name;
        // Addresses are compared, so FindKey must hand back the table's own entry and not an equal
        // copy.
        EXPECT_EQ(FindKey(k.name), &k) << k.name;
        std::vector<DWORD> forms;
        // A house entry's id is already the complete key, while a flat or registration entry
        // stands for one key per flat from 1 to 5.
        switch (k.scope) {
        case Scope::House:
            forms = {k.id};
            break;
        case Scope::Flat:
            for (int flat = 1; flat <= 5; ++flat)
                forms.push_back(Flat(flat, (WORD)k.id));
            break;
        case Scope::Registration:
            for (int flat = 1; flat <= 5; ++flat)
                forms.push_back(Registration(flat));
            break;
        }
        for (DWORD key : forms) {
            EXPECT_EQ(FindKey(key, k.type), &k) << k.name << " " << std::hex << key;
            // Two entries may share a key as long as their types differ, which is why the type is
            // part of the set's element.
            EXPECT_TRUE(keys.insert({key, (int)k.type}).second) << "key and type twice: " << k.name;
        }
        // A Setting entry counts as having a default only when it brings a non-empty text to fall
        // back on.
        bool hasDefault = k.missing == Missing::Number || k.missing == Missing::Text ||
                          k.missing == Missing::TextId ||
                          (k.missing == Missing::Setting && k.text && *k.text);
        if (k.type == Type::Int) {
            EXPECT_TRUE(hasDefault || k.missing == Missing::NeverRead) << k.name;
        }
        if (k.missing == Missing::Words) {
            EXPECT_FALSE(k.words.empty()) << k.name;
        }
    }
    EXPECT_EQ(FindKey("NoSuchKey"), nullptr);
    // The misses include the neighbours of the valid range: 0x640001 would be flat 0, 0x6A0001
    // flat 6, and the last two are registrations 0 and 6.
    for (DWORD unknown :
         {0x20003u, 0x30008u, 0x640001u, 0x6A0001u, 0x650004u, 0x65001Cu, 0xC80000u, 0xC80006u})
        EXPECT_EQ(FindKey(unknown), nullptr) << std::hex << unknown;
    // One entry covers a run of drawer fields: index 37 is field 87 and still resolves to the same
    // name.
    EXPECT_EQ(FindKey(Flat(4, FlatField::DrawerName(37)))->name, std::string("DrawerName"));
}

TEST(ProfileKey, FieldFifteenIsANumberAndABlob) {
    EXPECT_STREQ(FindKey(Flat(2, 15), Type::Int)->name, "DefaultDrawer");
    EXPECT_STREQ(FindKey(Flat(2, 15), Type::Blob)->name, "DrawerLetters");

    // mkdtemp fills in the X's in place, so the array has to be writable, and afterwards it holds
    // the real name that rmdir needs.
    char dir[] = "/tmp/profkeyXXXXXX";
    std::string path = std::string(mkdtemp(dir)) + "/hux_prof.dat";
    CProfileStore store;
    ASSERT_TRUE(store.Open(path.c_str()));
    DWORD key = Flat(2, FlatField::DefaultDrawer);
    store.SetInt(key, 6);
    CMemStream letters;
    letters.Write("abcd", 4);
    store.SetBlob(key, letters);
    // Writing the number again after the blob shows that a rewrite under the shared key leaves the
    // other type's record alone.
    store.SetInt(key, 7);
    EXPECT_EQ(store.GetInt(key, 0), 7u);
    std::unique_ptr<CMemStream> back = store.GetBlob(key);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::string((const char*)back->GetData(), back->GetLength()), "abcd");
    // rmdir removes only an empty directory, so the store's file has to go first.
    store.DeleteFile();
    rmdir(dir);
}

// A flat that has never been occupied has no records at all.
TEST(ProfileKey, FlatWithoutRecordsReadsAsAnEmptyFlat) {
    SetResourceModules({&ProgramResources()});
    char dir[] = "/tmp/profkeyXXXXXX";
    std::string path = std::string(mkdtemp(dir)) + "/hux_prof.dat";
    CProfileStore store;
    ASSERT_TRUE(store.Open(path.c_str()));
    store.SetInt(Flat(1, FlatField::UserId), 4711); // a neighbour's records change nothing
    store.SetString(Flat(3, FlatField::NamePlate), "Kiss");
    const int flat = 2;
    struct IntCase {
        WORD field;
        DWORD expected;
    } ints[] = {
        {FlatField::UserId, 0},
        {FlatField::Lamp, 1},
        {FlatField::DrawerRows, 1},
        {FlatField::PostedCount, 0},
        {FlatField::InboxCount, 0},
        {FlatField::SpellLanguage, 0xFFFFFFFF},
        {FlatField::MailSort, 2},
        {FlatField::AddressSort, 2},
        {FlatField::ForwardAttachments, 1},
        {FlatField::AddressBookLastId, 100},
    };
    for (const IntCase& c : ints)
        EXPECT_EQ(ReadInt(store, Flat(flat, c.field)), c.expected) << FindKey(Flat(flat, c.field))->name;
    // Drawer indices count from 0 but the default names from 1, so index 3 reads as number 4.
    struct TextCase {
        WORD field;
        const char* expected;
    } texts[] = {
        {FlatField::NamePlate, "--"},
        {FlatField::UserName, "--"},
        {FlatField::FlatKey, "*"},
        {FlatField::MailAddress, "--"},
        {FlatField::Signature, ""},
        {FlatField::ReplyTo, ""},
        {FlatField::DrawerName(0), "Fi\xF3k 1."},
        {FlatField::DrawerName(3), "Fi\xF3k 4."},
    };
    for (const TextCase& c : texts)
        EXPECT_EQ(ReadString(store, Flat(flat, c.field)), c.expected) << FindKey(Flat(flat, c.field))->name;
    // The store itself reports an absent blob as a null pointer, so a caller has to test for it
    // before use.
    for (WORD field : {FlatField::DrawerLetters, FlatField::ExternalAccounts, FlatField::FilterList})
        EXPECT_EQ(store.GetBlob(Flat(flat, field)), nullptr);
    EXPECT_EQ(ReadInt(store, Flat(1, FlatField::UserId)), 4711u);

    // The default column values sit in the table entry's words and not in the store, so they are
    // fetched through FindKey.
    const KeyInfo* columns = FindKey(Flat(flat, FlatField::MailColumns), Type::Blob);
    ASSERT_NE(columns, nullptr);
    EXPECT_EQ(std::vector<LONG>(columns->words.begin(), columns->words.end()),
              (std::vector<LONG>{60, 169, 274, 127}));
    store.DeleteFile();
    rmdir(dir);
}

TEST(ProfileKey, HouseDefaults) {
    struct Case {
        DWORD key;
        DWORD expected;
    } cases[] = {
        {InstallationNumber, 0},      {IntroductionFlags, 0xFFF}, {ServerPort, 24}, {DialUp, 1},
        {LastConnection, 0xFFFFFFFF}, {UpdateState, 0},
    };
    // This loop has to run before the installation's port is set below, or ServerPort would no
    // longer give 24.
    for (const Case& c : cases)
        EXPECT_EQ(MissingNumber(c.key), c.expected) << FindKey(c.key)->name;
    EXPECT_EQ(MissingText(InstallationPassword), "");
    EXPECT_EQ(FindKey(ServerAddress)->missing, Missing::BuiltIn);
    // The installation's port, where it names one, stands in for the delivered one.
    InstallSettings().Set(InstallKey::kServicePort, "2525");
    EXPECT_EQ(MissingNumber(ServerPort), 2525u);
    // The settings outlive this test; left in place, the port would change what later tests read
    // as the default.
    InstallSettings().Clear();
}

// The posted-letter count and the address book's id counter live apart, so that saving a
// flat's settings cannot reset the counter and hand out an id twice.
TEST(ProfileKey, PostedCountAndAddressBookCounterAreSeparateRecords) {
    // Both keys carry the same flat word, so the difference lies in the fields and holds for the
    // other flats too.
    EXPECT_NE(Flat(1, FlatField::PostedCount), Flat(1, FlatField::AddressBookLastId));
    EXPECT_EQ(FindKey(Flat(1, FlatField::AddressBookLastId))->type, Type::Int);
}

} // namespace
