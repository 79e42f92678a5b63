#pragma once
// What the security profile's tests share: a test CA and users made by the openssl command, a
// household folder with its profile store and secret key, and the message boxes and dialogs
// answered by script.
#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/CProfileStore.h"
#include "core/HuxApp.h"
#include "mailsec/SecProfile.h"
#include "platform/base/Resource.h"
#include "platform/base/SecretStore.h"
#include "platform/base/UserFolders.h"
#include "res/ProgramResources.h"
#include "tests/TestSupport.h"
#include "tests/mailsec/SharedPki.h"

namespace sectest {

inline std::string& PkiDir() {
    static std::string dir;
    return dir;
}

inline std::string Sh(const std::string& command, int* status = nullptr) {
    int st = 0;
    std::string out = testsupport::RunCommand("cd '" + PkiDir() + "' && " + command + " 2>&1", st);
    if (status)
        *status = st;
    else
        EXPECT_EQ(st, 0) << command << "\n" << out;
    return out;
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A new reference the caller frees.
inline X509* LoadCert(const std::string& name) {
    X509* c = nullptr;
    if (FILE* f = fopen((PkiDir() + "/" + name + ".pem").c_str(), "r")) {
        c = PEM_read_X509(f, nullptr, nullptr, nullptr);
        fclose(f);
    }
    return c;
}

inline EVP_PKEY* LoadKey(const std::string& name) {
    EVP_PKEY* k = nullptr;
    if (FILE* f = fopen((PkiDir() + "/" + name + ".key").c_str(), "r")) {
        k = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
        fclose(f);
    }
    return k;
}

inline std::string Der(X509* cert) {
    unsigned char* der = nullptr;
    int n = i2d_X509(cert, &der);
    std::string out(n > 0 ? (const char*)der : "", n > 0 ? (size_t)n : 0);
    OPENSSL_free(der);
    return out;
}

// The CA, users and odd certificates of the S/MIME tests, made once for the whole run.
class PkiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        char dir[] = "/tmp/secpkiXXXXXX";
        PkiDir() = mkdtemp(dir);
        int st;
        std::string out = testsupport::CopyTestPki(PkiDir(), st);
        ASSERT_EQ(st, 0) << out;
    }
    void TearDown() override {
        int st;
        testsupport::RunCommand("GNUPGHOME='" + PkiDir() +
                                    "/gnupg' gpgconf --kill all 2>/dev/null; rm -rf '" + PkiDir() + "'",
                                st);
    }
};

// One set for all the suites of the run.
inline ::testing::Environment* const g_pkiEnvironment =
    ::testing::AddGlobalTestEnvironment(new PkiEnvironment);

// A household folder of its own for each test, with the program's texts and the answers of the
// message boxes recorded.
class SecTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/secXXXXXX";
        m_dir = std::string(mkdtemp(dir)) + "/";
        m_app = std::make_unique<CHuxApp>();
        m_app->m_programDir = m_dir.c_str();
        SetResourceModules({&ProgramResources()});
        SetUserConfigFolder((m_dir + "config").c_str());
        ForgetSecretKey();
        ASSERT_TRUE(HuxProfile().Open((m_dir + "hux_prof.dat").c_str()));
        ReloadGlobalIssuerList();
        SetMessageBoxHandler([this](const CString& text, UINT buttons, int picture) {
            m_boxes.push_back({text.str(), picture});
            return buttons == MB_YESNO ? m_answer : IDOK;
        });
        g_secDialogs = SecDialogHooks();
    }
    void TearDown() override {
        g_secDialogs = SecDialogHooks();
        SetMessageBoxHandler(nullptr);
        FreeGlobalIssuerList();
        m_app.reset();
        SetUserConfigFolder("");
        ForgetSecretKey();
        int st;
        testsupport::RunCommand("rm -rf '" + m_dir + "'", st);
    }
    // Trusts the test CA program-wide, as the server's list of signers would.
    void TrustCa(const char* name = "ca") {
        X509* ca = LoadCert(name);
        std::string der = Der(ca);
        X509_free(ca);
        GetGlobalIssuerList()->AddFromDer((const BYTE*)der.data(), (int)der.size());
    }
    bool Shown(UINT id) const {
        CString text = LoadResourceString(id);
        EXPECT_FALSE(text.IsEmpty()) << "string " << id;
        for (const auto& b : m_boxes)
            if (b.text.find(text.str()) != std::string::npos)
                return true;
        return false;
    }

    struct Box {
        std::string text;
        int picture;
    };
    std::string m_dir;
    std::unique_ptr<CHuxApp> m_app;
    std::vector<Box> m_boxes;
    int m_answer = IDNO;
};

} // namespace sectest
