/*
 * Runs the registry functions against real files in a scratch folder: values go in through the set
 * calls, come back through the get calls, and the resulting files are examined from outside. The
 * current-user hive is kept in user.reg under the user config folder, the machine hive in
 * machine.reg under a folder of its own. Both folders are process-wide settings, so the fixture
 * sets them before a test and clears them afterwards. Two tests write user.reg by hand, which ties
 * them to its format of "key", "sz" and "dword" lines with percent escapes.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/base/Registry.h"
#include "platform/base/UserFolders.h"

namespace {

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the generated name over the X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char dir[] = "/tmp/registryXXXXXX";
        root = mkdtemp(dir);
        // Neither config nor the folder below it exists yet, so the first set call of a test has
        // to create both levels.
        userFolder = root + "/config/sirkanto";
        SetUserConfigFolder(userFolder.c_str());
        SetMachineRegistryFolder("");
    }
    void TearDown() override {
        SetUserConfigFolder("");
        SetMachineRegistryFolder("");
        std::string cmd = "rm -rf '" + root + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
    // Returns the names in the order the enumeration delivers them. Nothing is sorted here, so the
    // vector comparisons in the tests check that order too.
    std::vector<std::string> SubKeys(HKEY hive, const char* path) {
        CStringArray names;
        EXPECT_EQ(RegEnumSubKeys(hive, path, names), ERROR_SUCCESS) << path;
        std::vector<std::string> v;
        for (int i = 0; i < names.GetSize(); ++i)
            v.push_back(names[i].str());
        return v;
    }
    std::string root, userFolder;
};

TEST_F(RegistryTest, ValuesComeBackWhateverTheirBytes) {
    // The texts aim at the line format of the file: line breaks and blanks would split a line,
    // "%41" would turn into "A" if the percent sign were stored unescaped, and "key fake" looks
    // like the start of a new key.
    const std::string texts[] = {"",
                                 "plain",
                                 "two words",
                                 "100%",
                                 "line\r\nbreak\ttab",
                                 "\xE1rv\xEDzt\xFBr\xF5",
                                 std::string(5000, 'x'),
                                 "%41 is not A",
                                 "key fake"};
    int i = 0;
    for (const std::string& t : texts) {
        std::string name = "Value " + std::to_string(i++);
        ASSERT_EQ(RegSetString(HKEY_CURRENT_USER, "Software\\Sirkanto", name.c_str(), CString(t)),
                  ERROR_SUCCESS);
    }
    i = 0;
    // Reading starts only after the last write, so each value must also have survived the
    // rewriting of the file for those after it.
    for (const std::string& t : texts) {
        std::string name = "Value " + std::to_string(i++);
        // The old content shows that a successful read replaces it, which matters for the empty
        // text.
        CString back("stale");
        ASSERT_EQ(RegGetString(HKEY_CURRENT_USER, "Software\\Sirkanto", name.c_str(), back), ERROR_SUCCESS);
        EXPECT_EQ(back.str(), t) << name;
    }
    // The edges of the unsigned range: 0xFFFFFFFF must not come back as a negative or clipped
    // number.
    for (DWORD n : {0u, 1u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        ASSERT_EQ(RegSetDword(HKEY_CURRENT_USER, "Software\\Sirkanto", "Number", n), ERROR_SUCCESS);
        DWORD back = 12345;
        ASSERT_EQ(RegGetDword(HKEY_CURRENT_USER, "Software\\Sirkanto", "Number", back), ERROR_SUCCESS);
        EXPECT_EQ(back, n);
    }
    // A null name on writing and an empty one on reading mean the same unnamed value of the key.
    ASSERT_EQ(RegSetString(HKEY_CURRENT_USER, "Software\\Sirkanto", nullptr, "default"), ERROR_SUCCESS);
    CString def;
    EXPECT_EQ(RegGetString(HKEY_CURRENT_USER, "Software\\Sirkanto", "", def), ERROR_SUCCESS);
    EXPECT_EQ(def, "default");

    struct stat st;
    ASSERT_EQ(stat((userFolder + "/user.reg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    DIR* d = opendir(userFolder.c_str());
    ASSERT_NE(d, nullptr);
    int files = 0;
    // Entries starting with a dot, among them "." and "..", are not counted, which leaves user.reg
    // as the one file expected.
    while (dirent* e = readdir(d))
        files += e->d_name[0] != '.';
    closedir(d);
    EXPECT_EQ(files, 1) << "no temporary file is left behind";
}

TEST_F(RegistryTest, NamesIgnoreCaseAndValuesKeepOneType) {
    ASSERT_EQ(RegSetDword(HKEY_CURRENT_USER, "AppEvents\\Schemes", "Count", 3), ERROR_SUCCESS);
    DWORD n = 0;
    // The path differs from the written one in case and by a backslash at its end, and still leads
    // to the same key.
    EXPECT_EQ(RegGetDword(HKEY_CURRENT_USER, "appevents\\SCHEMES\\", "count", n), ERROR_SUCCESS);
    EXPECT_EQ(n, 3u);
    // Setting a string under the same name in other case replaces the number. There are no two
    // values side by side, so the DWORD read below fails with ERROR_INVALID_DATA and not with
    // ERROR_FILE_NOT_FOUND.
    ASSERT_EQ(RegSetString(HKEY_CURRENT_USER, "APPEVENTS\\schemes", "COUNT", "three"), ERROR_SUCCESS);
    // The marker proves that a read of the wrong type leaves the caller's variable as it was.
    n = 77;
    EXPECT_EQ(RegGetDword(HKEY_CURRENT_USER, "AppEvents\\Schemes", "Count", n), ERROR_INVALID_DATA);
    EXPECT_EQ(n, 77u);
    CString s;
    EXPECT_EQ(RegGetString(HKEY_CURRENT_USER, "AppEvents\\Schemes", "Count", s), ERROR_SUCCESS);
    EXPECT_EQ(s, "three");
    // The later write spelled the key "schemes", but the spelling it was created with is the one
    // listed.
    EXPECT_EQ(SubKeys(HKEY_CURRENT_USER, "AppEvents"), std::vector<std::string>{"Schemes"});

    struct Missing {
        const char* path;
        // Three ways to miss: the key exists without the value, the key does not exist, and the
        // root of the hive holds no such value. They give the same error and leave the output
        // alone.
        const char* name;
    } missing[] = {{"AppEvents\\Schemes", "Other"}, {"AppEvents\\Nothing", "Count"}, {"", "Count"}};
    for (const Missing& m : missing) {
        CString v("untouched");
        EXPECT_EQ(RegGetString(HKEY_CURRENT_USER, m.path, m.name, v), ERROR_FILE_NOT_FOUND)
            << m.path << m.name;
        EXPECT_EQ(v, "untouched");
    }
}

TEST_F(RegistryTest, SubKeysAndTreeDeletion) {
    // The third path spells "sirkanto" in small letters and must land under the existing key,
    // while "SirkantoX" shares only the beginning of the name and is a separate key.
    const char* paths[] = {"Apps\\Sirkanto\\Open", "Apps\\Sirkanto\\Close", "Apps\\sirkanto\\Mail\\New",
                           "Apps\\SirkantoX\\Open", "Apps\\Other"};
    for (const char* p : paths)
        ASSERT_EQ(RegSetString(HKEY_CURRENT_USER, p, "", p), ERROR_SUCCESS);
    EXPECT_EQ(SubKeys(HKEY_CURRENT_USER, ""), std::vector<std::string>{"Apps"});
    // The expected order is alphabetical, unlike the order of writing, and each name appears once
    // although several paths run through it.
    EXPECT_EQ(SubKeys(HKEY_CURRENT_USER, "Apps"),
              (std::vector<std::string>{"Other", "Sirkanto", "SirkantoX"}));
    // "Mail" was never given a value; it is listed because a deeper key, Mail\New, exists below
    // it.
    EXPECT_EQ(SubKeys(HKEY_CURRENT_USER, "Apps\\Sirkanto"),
              (std::vector<std::string>{"Close", "Mail", "Open"}));
    CStringArray none;
    EXPECT_EQ(RegEnumSubKeys(HKEY_CURRENT_USER, "Apps\\Nope", none), ERROR_FILE_NOT_FOUND);

    ASSERT_EQ(RegDeleteKeyTree(HKEY_CURRENT_USER, "apps\\SIRKANTO"), ERROR_SUCCESS);
    EXPECT_EQ(SubKeys(HKEY_CURRENT_USER, "Apps"), (std::vector<std::string>{"Other", "SirkantoX"}));
    CString v;
    EXPECT_EQ(RegGetString(HKEY_CURRENT_USER, "Apps\\Sirkanto\\Mail\\New", "", v), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegGetString(HKEY_CURRENT_USER, "Apps\\SirkantoX\\Open", "", v), ERROR_SUCCESS)
        << "a key whose name only starts alike stays";
    EXPECT_EQ(RegDeleteKeyTree(HKEY_CURRENT_USER, "Apps\\Sirkanto"), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, MachineValuesLiveInTheProgramsFolderApart) {
    CString v;
    // Without a machine folder a write has nowhere to go and must report failure, while a read
    // behaves as if the value were simply not there.
    EXPECT_NE(RegSetString(HKEY_LOCAL_MACHINE, "Software\\Speller", "Dictionary", "hu_HU"), ERROR_SUCCESS)
        << "no machine folder set";
    EXPECT_EQ(RegGetString(HKEY_LOCAL_MACHINE, "Software\\Speller", "Dictionary", v), ERROR_FILE_NOT_FOUND);

    std::string machine = root + "/program";
    mkdir(machine.c_str(), 0755);
    SetMachineRegistryFolder(machine.c_str());
    ASSERT_EQ(RegSetString(HKEY_LOCAL_MACHINE, "Software\\Speller", "Dictionary", "hu_HU"), ERROR_SUCCESS);
    EXPECT_EQ(RegGetString(HKEY_CURRENT_USER, "Software\\Speller", "Dictionary", v), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegGetString(HKEY_LOCAL_MACHINE, "Software\\Speller", "Dictionary", v), ERROR_SUCCESS);
    EXPECT_EQ(v, "hu_HU");
    EXPECT_EQ(access((machine + "/machine.reg").c_str(), F_OK), 0);

    // A hive handle other than the two used above is refused as a parameter error.
    EXPECT_EQ(RegSetDword((HKEY)(ULONG_PTR)0x80000003, "X", "Y", 1), ERROR_INVALID_PARAMETER);
}

// A hand-edited or damaged file: what can be read is kept, also through later writes.
TEST_F(RegistryTest, UnreadableLinesAreSkipped) {
    mkdir((root + "/config").c_str(), 0700);
    mkdir(userFolder.c_str(), 0700);
    // Lines that must be skipped alone: text before the first key, an escape cut short in "bad%4",
    // a number with non-hex digits, an unknown word, and a last line with neither value nor line
    // end. The good lines among them still count: "kept%20value" reads as "kept value" and
    // 0000002A as 42.
    std::ofstream(userFolder + "/user.reg") << "garbage\n"
                                               "key Software\\Good\n"
                                               "sz Name kept%20value\n"
                                               "sz Broken bad%4\n"
                                               "dword Number 0000002A\n"
                                               "dword Wrong 12zz\n"
                                               "frob x y\n"
                                               "sz NoValue";
    CString v;
    ASSERT_EQ(RegGetString(HKEY_CURRENT_USER, "Software\\Good", "Name", v), ERROR_SUCCESS);
    EXPECT_EQ(v, "kept value");
    for (const char* bad : {"Broken", "Wrong", "NoValue"})
        EXPECT_EQ(RegGetString(HKEY_CURRENT_USER, "Software\\Good", bad, v), ERROR_FILE_NOT_FOUND) << bad;
    // This write makes the store save the file it has read, so the checks after it show that the
    // readable values of another key were carried over.
    ASSERT_EQ(RegSetDword(HKEY_CURRENT_USER, "Software\\New", "N", 1), ERROR_SUCCESS);
    DWORD n = 0;
    ASSERT_EQ(RegGetDword(HKEY_CURRENT_USER, "Software\\Good", "Number", n), ERROR_SUCCESS);
    EXPECT_EQ(n, 42u);
    EXPECT_EQ(RegGetString(HKEY_CURRENT_USER, "Software\\Good", "Name", v), ERROR_SUCCESS);
}

// Another program of the user (a second start) may change the file: what it wrote is read, and
// a value set again unchanged leaves the file untouched.
TEST_F(RegistryTest, AChangedFileIsReadAgainAndAnUnchangedValueWritesNothing) {
    ASSERT_EQ(RegSetString(HKEY_CURRENT_USER, "Software\\A", "V", "one"), ERROR_SUCCESS);
    CString v;
    ASSERT_EQ(RegGetString(HKEY_CURRENT_USER, "Software\\A", "V", v), ERROR_SUCCESS);
    EXPECT_EQ(v, "one");
    {
        // The block closes the stream, so the new text is on disk before the next read looks at
        // the file.
        std::ofstream out(userFolder + "/user.reg", std::ios::trunc);
        out << "key Software\\A\nsz V from%20elsewhere\n";
    }
    ASSERT_EQ(RegGetString(HKEY_CURRENT_USER, "Software\\A", "V", v), ERROR_SUCCESS);
    EXPECT_EQ(v, "from elsewhere");

    // Saving by way of a new file would show in the inode number, and saving in place in the
    // modification time, so both are compared.
    struct stat before {
    }, after{};
    ASSERT_EQ(stat((userFolder + "/user.reg").c_str(), &before), 0);
    ASSERT_EQ(RegSetString(HKEY_CURRENT_USER, "Software\\A", "V", "from elsewhere"), ERROR_SUCCESS);
    ASSERT_EQ(stat((userFolder + "/user.reg").c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino) << "not written again";
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
}

} // namespace
