/*
 * Loads an installation settings file written to a temporary folder and checks how its keys,
 * values and referenced files are read. The one settings object is loaded twice, so the last
 * checks also show that a failed load drops the earlier keys.
 */
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/InstallSettings.h"

TEST(InstallSettings, ReadsKeysValuesCommentsAndFileSettingsBesideTheFile) {
    char dir[] = "/tmp/sirkanto-install-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::string folder = dir;
    {
        std::ofstream f(folder + "/install.ini");
        f << "# delivered with the installation\n"
             "service.port = 24\r\n"
             "service.host=szerver.example\n"
             "  mail.domain1 =  h\xC3\xA1z.example  \n"
             "broken line without equals\n"
             "service.address=\n"
             "tls.ca_certificate=ca.der\n"
             "update.signing_certificate=/abs/sign.pem\n";
        // The explicit length 4 keeps the zero byte, at which a plain C string would end.
        std::ofstream(folder + "/ca.der", std::ios::binary) << std::string("\x30\x82\x00\x01", 4);
    }
    CInstallSettings s;
    ASSERT_TRUE(s.Load((folder + "/install.ini").c_str()));
    EXPECT_EQ(24, s.GetInt(InstallKey::kServicePort, 0));
    EXPECT_EQ(CString("szerver.example"), s.Get(InstallKey::kServiceHost));
    EXPECT_EQ(CString("h\xE1z.example"), s.Get(InstallKey::kMailDomain1)); // Windows-1250 bytes
    EXPECT_TRUE(s.Has(InstallKey::kServiceAddress));
    EXPECT_EQ(CString(), s.Get(InstallKey::kServiceAddress, "x"));
    // The key is present but empty: Get returns the empty value instead of its default, while
    // GetInt finds no number and falls back to 7.
    EXPECT_EQ(7, s.GetInt(InstallKey::kServiceAddress, 7));
    EXPECT_EQ(CString("d"), s.Get(InstallKey::kDialUser, "d"));
    EXPECT_EQ(CString("/abs/sign.pem"), s.GetPath(InstallKey::kUpdateSigningCertificate));
    std::string bytes;
    ASSERT_TRUE(s.ReadFileSetting(InstallKey::kTlsCaCertificate, bytes));
    EXPECT_EQ(std::string("\x30\x82\x00\x01", 4), bytes);
    EXPECT_FALSE(s.ReadFileSetting(InstallKey::kTlsClientKey, bytes));

    EXPECT_FALSE(s.Load((folder + "/missing.ini").c_str()));
    EXPECT_FALSE(s.Has(InstallKey::kServiceHost));
    // rmdir removes only an empty folder, so both files go first.
    unlink((folder + "/install.ini").c_str());
    unlink((folder + "/ca.der").c_str());
    rmdir(dir);
}
