/*
 * Seals texts and byte blocks with the per-user key, unseals them again and checks what happens
 * when the sealed text or the key file has changed. The key is kept in secret.key under the user
 * config folder and is also held in memory, so a test that switches folders or damages the file
 * must call ForgetSecretKey before the store looks at the disk again. The last test leaves secrets
 * aside and checks how the config folder itself is chosen from the environment.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/base/SecretStore.h"
#include "platform/base/UserFolders.h"

namespace {

// Gives a test its own folder and with it its own key, so nothing touches the real key of the user
// who runs the tests.
class SecretStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/secretXXXXXX";
        root = mkdtemp(dir);
        Use(root + "/config/sirkanto");
    }
    void TearDown() override {
        SetUserConfigFolder("");
        ForgetSecretKey();
        std::string cmd = "rm -rf '" + root + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
    // The two calls belong together: with the folder changed but the key still in memory, sealing
    // would go on with the key of the previous folder.
    void Use(const std::string& folder) {
        SetUserConfigFolder(folder.c_str());
        ForgetSecretKey();
    }
    std::string root;
};

TEST_F(SecretStoreTest, SealedTextsComeBackAndArePrintable) {
    // 131 is odd, so i * 131 taken modulo 256 runs through all 256 byte values before it repeats;
    // for example i = 2 gives 262, stored as 6.
    std::string big(100000, 0);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = (char)(i * 131);
    // The third text begins and ends with a NUL, so its length of 4 is passed explicitly; a C
    // string would end before its first byte.
    const std::string cases[] = {"", "a",
                                 "jelsz\xF3 \xE1rv\xED"
                                 "zt\xFBr\xF5",
                                 std::string("\0\x01\xFF\0", 4), big};
    for (const std::string& text : cases) {
        CString sealed, back("stale");
        ASSERT_TRUE(SealSecret(CString(text), sealed)) << text.size();
        EXPECT_EQ(sealed.Left(5), "SKS1:");
        // Bytes from 0x80 up fail this check whether char is signed or not: as negative values
        // they miss the lower bound, as positive ones the upper.
        for (char c : sealed.view())
            ASSERT_TRUE(c > 0x20 && c < 0x7F) << "not printable in a sealed text of " << text.size();
        ASSERT_TRUE(UnsealSecret(sealed, back)) << text.size();
        EXPECT_EQ(back.str(), text);

        // The overload for bytes must give the same content as the one for text.
        std::vector<BYTE> bytes;
        ASSERT_TRUE(UnsealSecret(sealed, bytes));
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);
    }
    CString a, b;
    ASSERT_TRUE(SealSecret(CString("same"), a));
    ASSERT_TRUE(SealSecret(CString("same"), b));
    EXPECT_NE(a, b) << "every seal takes a fresh nonce";

    // Binary data with zeros inside; the size argument, and not a terminator, decides how much is
    // sealed.
    const BYTE der[] = {0x30, 0x82, 0x00, 0x00, 0x02, 0x01};
    CString sealed;
    ASSERT_TRUE(SealSecret(der, sizeof der, sealed));
    std::vector<BYTE> back;
    ASSERT_TRUE(UnsealSecret(sealed, back));
    EXPECT_EQ(back, std::vector<BYTE>(der, der + sizeof der));
}

// Kept at namespace scope so that the notice callback can reach it without capturing anything.
std::vector<std::string> g_notices;

// The first seal makes the key and says so (nothing else: no path, no key bytes); reading it
// back later says nothing.
TEST_F(SecretStoreTest, KeyIsMadeOnceAndReadableByTheUserAlone) {
    g_notices.clear();
    SetSecretStoreNotice([](const char* text) { g_notices.push_back(text); });
    CString sealed;
    ASSERT_TRUE(SealSecret(CString("x"), sealed));
    ASSERT_EQ(g_notices.size(), 1u);
    EXPECT_EQ(g_notices[0], "WARNING! No secret key was found for this user; a new one was made.\r\n");
    std::string folder = root + "/config/sirkanto", keyFile = folder + "/secret.key";
    struct stat st;
    ASSERT_EQ(stat(keyFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A later process reads the same key.
    ForgetSecretKey();
    // The key was dropped from memory just before, so this succeeds only if the key file was read
    // back correctly.
    CString back;
    EXPECT_TRUE(UnsealSecret(sealed, back));
    EXPECT_EQ(back, "x");
    EXPECT_EQ(g_notices.size(), 1u) << "an existing key is no news";
    // The callback is a process-wide setting; removing it keeps later tests from adding to the
    // list.
    SetSecretStoreNotice(nullptr);
}

TEST_F(SecretStoreTest, ChangedOrForeignTextsDoNotUnseal) {
    CString sealed;
    ASSERT_TRUE(SealSecret(CString("the installation password"), sealed));
    const std::string s = sealed.str();
    EXPECT_EQ(s.find("installation"), std::string::npos);
    // Replaces one character at a time, the prefix included, so no position of the sealed text may
    // go unchecked. An 'A' becomes 'B' because writing 'A' again would change nothing.
    for (size_t i = 0; i < s.size(); ++i) {
        std::string changed = s;
        changed[i] = changed[i] == 'A' ? 'B' : 'A';
        CString plain("untouched");
        EXPECT_FALSE(UnsealSecret(CString(changed), plain)) << "changed at " << i;
    }
    // Covers missing content, a prefix of other case, number or none at all, four characters too
    // few or too many, and characters outside the encoding. The prefix has five characters, so
    // substr(9) drops the first four behind it to make room for "!!!!".
    const std::string bad[] = {"",
                               "SKS1:",
                               "SKS1:AAAA",
                               "sks1:" + s.substr(5),
                               s.substr(0, s.size() - 4),
                               s + "AAAA",
                               "SKS2:" + s.substr(5),
                               s.substr(5),
                               "SKS1:!!!!" + s.substr(9)};
    for (const std::string& b : bad) {
        CString plain;
        EXPECT_FALSE(UnsealSecret(CString(b), plain)) << b;
    }

    Use(root + "/other/sirkanto");
    CString plain;
    EXPECT_FALSE(UnsealSecret(sealed, plain)) << "another user's key";
    // Returning to the first folder must find its key unharmed by the work done in the other one.
    Use(root + "/config/sirkanto");
    EXPECT_TRUE(UnsealSecret(sealed, plain));
}

// A damaged key file is never replaced: that would lose every secret sealed under it.
TEST_F(SecretStoreTest, DamagedKeyFileIsLeftAlone) {
    std::string folder = root + "/config/sirkanto";
    CString sealed;
    ASSERT_TRUE(SealSecret(CString("x"), sealed));
    // The stream is a temporary that closes at the end of the statement, so the five bytes are on
    // disk before the store reads the file.
    std::ofstream(folder + "/secret.key", std::ios::binary | std::ios::trunc) << "short";
    ForgetSecretKey();
    CString again;
    EXPECT_FALSE(SealSecret(CString("y"), again));
    struct stat st;
    ASSERT_EQ(stat((folder + "/secret.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 5);
}

TEST(UserFolders, FollowXdgConfigHomeThenHome) {
    SetUserConfigFolder("");
    const char* oldXdg = getenv("XDG_CONFIG_HOME");
    const char* oldHome = getenv("HOME");
    // The values are copied because the setenv calls below may invalidate the pointers that getenv
    // returned.
    std::string savedXdg = oldXdg ? oldXdg : "", savedHome = oldHome ? oldHome : "";
    setenv("XDG_CONFIG_HOME", "/srv/cfg", 1);
    EXPECT_EQ(GetUserConfigFolder(), "/srv/cfg/sirkanto");
    setenv("XDG_CONFIG_HOME", "relative", 1); // not absolute: ignored
    setenv("HOME", "/home/anna", 1);
    EXPECT_EQ(GetUserConfigFolder(), "/home/anna/.config/sirkanto");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(GetUserConfigFolder(), "/home/anna/.config/sirkanto");
    SetUserConfigFolder("/elsewhere");
    // A folder set explicitly is taken as it stands; "sirkanto" is appended only to folders
    // derived from the environment.
    EXPECT_EQ(GetUserConfigFolder(), "/elsewhere");
    SetUserConfigFolder("");
    // XDG_CONFIG_HOME is unset at this point, so only a former value needs putting back. HOME
    // still holds the test's value and must be removed if it did not exist before.
    if (oldXdg)
        setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
    if (oldHome)
        setenv("HOME", savedHome.c_str(), 1);
    else
        unsetenv("HOME");
}

} // namespace
