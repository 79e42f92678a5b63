// Key files both ways: ours read by openssl and imported by gpgsm, theirs (the current AES form
// and the legacy one) read by ours, and the flows that save and load them.
#include "tests/mailsec/SecTestPki.h"

#include <openssl/err.h>
#include <openssl/pkcs12.h>

#include <sys/stat.h>

#include "core/CMemStream.h"
#include "core/InstallSettings.h"
#include "core/MailRecord.h"
#include "platform/base/CFile.h"
#include "platform/base/Cp1250.h"

using namespace sectest;

namespace {

std::string Gpgsm(const std::string& home, const std::string& args, int* status) {
    return Sh("GNUPGHOME='" + home + "' gpgsm --batch --pinentry-mode loopback --passphrase-fd 0 " + args +
                  " < pass.txt",
              status);
}

class KeyFileTest : public SecTest {
protected:
    // Own key alice with the CA above it, and bob's key loaded earlier.
    void MakeProfile(CSecProfile& p) {
        p.Clear();
        p.m_ownKey = LoadKey("alice");
        p.m_ownCert = LoadCert("alice");
        sk_X509_push(p.m_ownChain, LoadCert("alice"));
        sk_X509_push(p.m_ownChain, LoadCert("ca"));
        auto bob = std::make_unique<CKeyEntry>();
        bob->m_key = LoadKey("bob");
        bob->SetCertificate(LoadCert("bob"));
        sk_X509_push(bob->m_chain, LoadCert("ca"));
        p.m_keyEntries.push_back(std::move(bob));
    }
    std::string Export(CSecProfile& p, const CString& pass, const std::string& name) {
        std::string path = PkiDir() + "/" + name;
        CFile f;
        EXPECT_TRUE(f.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite));
        EXPECT_EQ(p.ExportKeys(f, pass, TRUE, {p.m_keyEntries[0].get()}), 1);
        f.Close();
        return path;
    }
    int Parse(const std::string& path, const CString& pass, CKeyEntryList& entries, int* certs = nullptr) {
        std::string bytes = testsupport::ReadFile(path);
        STACK_OF(X509)* all = sk_X509_new_null();
        int r = ParsePkcs12((const BYTE*)bytes.data(), bytes.size(), pass, all, entries);
        if (certs)
            *certs = sk_X509_num(all);
        sk_X509_pop_free(all, X509_free);
        return r;
    }
};

// Builds a key file bag by bag, as a program that pairs things its own way might.
std::string HandMade(const std::vector<std::pair<X509*, int>>& certs,
                     const std::vector<std::pair<EVP_PKEY*, int>>& keys) {
    STACK_OF(PKCS12_SAFEBAG)* cb = nullptr;
    STACK_OF(PKCS12_SAFEBAG)* kb = nullptr;
    for (auto [c, id] : certs) {
        PKCS12_SAFEBAG* b = PKCS12_add_cert(&cb, c);
        unsigned char le[4] = {(unsigned char)id, (unsigned char)(id >> 8), 0, 0};
        PKCS12_add_localkeyid(b, le, 4);
    }
    for (auto [k, id] : keys) {
        PKCS12_SAFEBAG* b = PKCS12_add_key(&kb, k, 0, 2048, NID_aes_256_cbc, "secret");
        unsigned char le[4] = {(unsigned char)id, (unsigned char)(id >> 8), 0, 0};
        PKCS12_add_localkeyid(b, le, 4);
    }
    STACK_OF(PKCS7)* safes = nullptr;
    PKCS12_add_safe(&safes, cb, -1, 0, nullptr);
    if (kb)
        PKCS12_add_safe(&safes, kb, -1, 0, nullptr);
    PKCS12* p12 = PKCS12_add_safes(safes, 0);
    PKCS12_set_mac(p12, "secret", -1, nullptr, 0, 2048, EVP_sha256());
    unsigned char* der = nullptr;
    int n = i2d_PKCS12(p12, &der);
    std::string out((const char*)der, (size_t)n);
    OPENSSL_free(der);
    PKCS12_free(p12);
    sk_PKCS7_pop_free(safes, PKCS7_free);
    sk_PKCS12_SAFEBAG_pop_free(cb, PKCS12_SAFEBAG_free);
    sk_PKCS12_SAFEBAG_pop_free(kb, PKCS12_SAFEBAG_free);
    return out;
}

} // namespace

// Our file: the current PBES2/AES form with a SHA-256 MAC; the own key and the chosen entry with
// key ids 1 and 2; read back in that order.
TEST_F(KeyFileTest, OursReadByOpenssl) {
    CSecProfile p;
    MakeProfile(p);
    std::string path = Export(p, "Jelsz1", "ours.p12");
    std::string info = Sh("openssl pkcs12 -in ours.p12 -info -nodes -passin pass:Jelsz1");
    EXPECT_NE(info.find("MAC: sha256"), std::string::npos) << info;
    EXPECT_NE(info.find("PKCS7 Encrypted data: PBES2, PBKDF2, AES-128-CBC"), std::string::npos) << info;
    EXPECT_NE(info.find("Shrouded Keybag: PBES2, PBKDF2, AES-128-CBC"), std::string::npos) << info;
    EXPECT_EQ(info.find("friendlyName"), std::string::npos);
    size_t id1 = info.find("localKeyID: 01 00 00 00");
    size_t id2 = info.find("localKeyID: 02 00 00 00");
    EXPECT_NE(id1, std::string::npos);
    EXPECT_NE(id2, std::string::npos);
    // Certificates first: the CA without an id, alice with 1, bob with 2, the CA again after bob.
    size_t alice = info.find("subject=CN = Alice Teszt");
    size_t bob = info.find("subject=CN = Bob Teszt");
    EXPECT_LT(info.find("subject=O = Sirkanto Teszt"), alice);
    EXPECT_LT(alice, bob);
    EXPECT_EQ(
        Sh("openssl pkcs12 -in ours.p12 -nocerts -nodes -passin pass:Jelsz1 | grep -c 'BEGIN PRIVATE KEY'"),
        "2\n");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    CKeyEntryList entries;
    int certs = 0;
    ASSERT_EQ(Parse(path, "Jelsz1", entries, &certs), kKeyFileOk);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]->m_email, CString("alice@example.test"));
    EXPECT_EQ(entries[1]->m_email, CString("bob@example.test"));
    EXPECT_TRUE(KeyMatchesCert(entries[1]->m_certificate, entries[1]->m_key));
    EXPECT_EQ(certs, 4);
}

// An accented pass phrase is written in its Unicode form, as other programs read it.
TEST_F(KeyFileTest, AccentedPassphrase) {
    CSecProfile p;
    MakeProfile(p);
    CString pass(cp1250::FromUtf8("T\xc3\xbck\xc3\xb6rF\xc3\xbar\xc3\xb3"));
    Export(p, pass, "accent.p12");
    WriteBytes(PkiDir() + "/accent.txt", "T\xc3\xbck\xc3\xb6rF\xc3\xbar\xc3\xb3\n");
    Sh("openssl pkcs12 -in accent.p12 -noout -passin file:accent.txt");
    CKeyEntryList entries;
    EXPECT_EQ(Parse(PkiDir() + "/accent.p12", pass, entries), kKeyFileOk);
}

// gpgsm imports the keys of our files (it takes the first key of a file).
TEST_F(KeyFileTest, OursImportedByGpgsm) {
    CSecProfile p;
    MakeProfile(p);
    Export(p, "secret", "forgpgsm.p12");
    {
        CFile f((PkiDir() + "/bobonly.p12").c_str(), CFile::modeCreate | CFile::modeWrite);
        ASSERT_EQ(p.ExportKeys(f, "secret", FALSE, {p.m_keyEntries[0].get()}), 1);
    }
    std::string home = PkiDir() + "/gnupg-ours";
    Sh("rm -rf '" + home + "' && mkdir -m 700 '" + home + "' && echo allow-loopback-pinentry > '" + home +
       "/gpg-agent.conf' && echo secret > pass.txt");
    int st = 0;
    std::string out = Gpgsm(home, "--import forgpgsm.p12", &st);
    EXPECT_EQ(st, 0) << out;
    std::string keys = Gpgsm(home, "--list-secret-keys", &st);
    EXPECT_NE(keys.find("alice@example.test"), std::string::npos) << out << keys;
    out = Gpgsm(home, "--import bobonly.p12", &st);
    EXPECT_EQ(st, 0) << out;
    keys = Gpgsm(home, "--list-secret-keys", &st);
    EXPECT_NE(keys.find("bob@example.test"), std::string::npos) << out << keys;
    Sh("GNUPGHOME='" + home + "' gpgconf --kill all");
}

// Files that openssl writes, the current form and the legacy one, read by ours; a wrong pass
// phrase and a damaged file each give their own answer.
TEST_F(KeyFileTest, TheirsReadByOurs) {
    struct Case {
        const char* file;
        const char* pass;
        int result;
        size_t entries;
    } cases[] = {
        {"alice.p12", "secret", kKeyFileOk, 1},
        {"alice-legacy.p12", "secret", kKeyFileOk, 1},
        {"alice.p12", "wrong1", kKeyFileWrongPassphrase, 0},
        {"alice-legacy.p12", "wrong1", kKeyFileWrongPassphrase, 0},
        {"alice.pem", "secret", kKeyFileDamaged, 0},
    };
    for (const auto& c : cases) {
        CKeyEntryList entries;
        int certs = 0;
        EXPECT_EQ(Parse(PkiDir() + "/" + c.file, c.pass, entries, &certs), c.result)
            << c.file << " " << c.pass;
        ASSERT_EQ(entries.size(), c.entries) << c.file;
        if (c.entries) {
            EXPECT_EQ(entries[0]->m_email, CString("alice@example.test"));
            EXPECT_EQ(entries[0]->m_name, CString("Alice Teszt"));
            EXPECT_TRUE(KeyMatchesCert(entries[0]->m_certificate, entries[0]->m_key));
            EXPECT_EQ(certs, 2) << "the CA comes along";
        }
    }
    std::string whole = testsupport::ReadFile(PkiDir() + "/alice.p12");
    WriteBytes(PkiDir() + "/short.p12", whole.substr(0, whole.size() / 2));
    CKeyEntryList entries;
    EXPECT_EQ(Parse(PkiDir() + "/short.p12", "secret", entries), kKeyFileDamaged);
}

// A key paired with somebody else's certificate makes the file unusable; more key ids than the
// table holds are passed over without harm.
TEST_F(KeyFileTest, BadPairingsAndTooManyIds) {
    X509* alice = LoadCert("alice");
    EVP_PKEY* bob = LoadKey("bob");
    EVP_PKEY* aliceKey = LoadKey("alice");
    WriteBytes(PkiDir() + "/mixed.p12", HandMade({{alice, 1}}, {{bob, 1}}));
    CKeyEntryList entries;
    EXPECT_EQ(Parse(PkiDir() + "/mixed.p12", "secret", entries), kKeyFileDamaged);
    EXPECT_TRUE(entries.empty());

    std::vector<std::pair<X509*, int>> many;
    for (int i = 1; i <= 150; ++i)
        many.push_back({alice, i});
    WriteBytes(PkiDir() + "/many.p12", HandMade(many, {{aliceKey, 150}}));
    EXPECT_EQ(Parse(PkiDir() + "/many.p12", "secret", entries), kKeyFileOk);
    EXPECT_TRUE(entries.empty()) << "id 150 has no slot";
    WriteBytes(PkiDir() + "/many.p12", HandMade(many, {{aliceKey, 100}}));
    EXPECT_EQ(Parse(PkiDir() + "/many.p12", "secret", entries), kKeyFileOk);
    EXPECT_EQ(entries.size(), 1u);
    X509_free(alice);
    EVP_PKEY_free(bob);
    EVP_PKEY_free(aliceKey);
}

// A key held only sealed with another user's secret (a data folder from another machine) is
// taken from a key file of the same certificate, the own key and a loaded one alike.
TEST_F(KeyFileTest, AKeyFileBringsBackKeysThatDoNotOpenHere) {
    CSecProfile p;
    p.Clear();
    p.m_ownCert = LoadCert("alice");
    p.m_ownKeyStored = {1, 2, 3};
    auto bob = std::make_unique<CKeyEntry>();
    bob->SetCertificate(LoadCert("bob"));
    bob->m_storedKey = {4, 5, 6};
    p.m_keyEntries.push_back(std::move(bob));
    CString report;
    for (const char* file : {"/bob.p12", "/alice-legacy.p12"}) {
        CFile f((PkiDir() + file).c_str(), CFile::modeRead);
        p.ImportKeys(f, "secret", report, "anna@pelda.hu");
    }
    ASSERT_EQ(p.m_keyEntries.size(), 1u) << "no second entry for bob";
    EXPECT_TRUE(KeyMatchesCert(p.m_keyEntries[0]->m_certificate, p.m_keyEntries[0]->m_key));
    EXPECT_TRUE(p.m_keyEntries[0]->m_storedKey.empty());
    EXPECT_TRUE(KeyMatchesCert(p.m_ownCert, p.m_ownKey));
    EXPECT_TRUE(p.m_ownKeyStored.empty());
    ASSERT_EQ(m_boxes.size(), 2u);
    EXPECT_EQ(m_boxes[0].text, (LoadResourceString(35652) + "    bob@example.test\n").str());
    EXPECT_EQ(m_boxes[1].text, (LoadResourceString(35652) + "    alice@example.test\n").str());
}

// Loading: a new key is reported with its chain built from the file, the same file a second
// time reports only the duplicates, and a file with the key of the received certificate
// activates it.
TEST_F(KeyFileTest, ImportFlows) {
    CSecProfile p;
    p.Clear();
    CString report;
    {
        CFile f((PkiDir() + "/bob.p12").c_str(), CFile::modeRead);
        p.ImportKeys(f, "secret", report, "anna@pelda.hu");
    }
    ASSERT_EQ(p.m_keyEntries.size(), 1u);
    EXPECT_EQ(sk_X509_num(p.m_keyEntries[0]->m_chain), 1);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, (LoadResourceString(35652) + "    bob@example.test\n").str());
    m_boxes.clear();
    {
        CFile f((PkiDir() + "/bob.p12").c_str(), CFile::modeRead);
        p.ImportKeys(f, "secret", report, "anna@pelda.hu");
    }
    EXPECT_EQ(p.m_keyEntries.size(), 1u);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, (LoadResourceString(35680) + "    bob@example.test\n").str());

    m_boxes.clear();
    p.m_receivedCert = LoadCert("alice");
    {
        CFile f((PkiDir() + "/alice-legacy.p12").c_str(), CFile::modeRead);
        p.ImportKeys(f, "secret", report, "alice@example.test");
    }
    EXPECT_TRUE(Shown(35702));
    EXPECT_TRUE(CertsEqual(p.m_ownCert, p.m_receivedCert));
    EXPECT_TRUE(KeyMatchesCert(p.m_ownCert, p.m_ownKey));
    EXPECT_EQ(p.m_keyEntries.size(), 1u) << "no entry for the activated key";

    m_boxes.clear();
    {
        CFile f((PkiDir() + "/bob.p12").c_str(), CFile::modeRead);
        p.ImportKeys(f, "nemjo1", report, "anna@pelda.hu");
    }
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_TRUE(Shown(35655));
    EXPECT_EQ(m_boxes[0].picture, 8);

    // A key of the flat's own address from elsewhere: the user is advised to send it in.
    m_boxes.clear();
    CSecProfile carol;
    carol.Clear();
    CFile f((PkiDir() + "/carol.p12").c_str(), CFile::modeRead);
    carol.ImportKeys(f, "secret", report, "CAROL@example.test");
    EXPECT_TRUE(Shown(35681));
}

// The save and load flows with their dialogs: the file is private to its user even where an
// older file of that name was not, and loads into another flat.
TEST_F(KeyFileTest, SaveAndLoadFlows) {
    CSecProfile p;
    MakeProfile(p);
    std::string path = PkiDir() + "/flow.p12";
    WriteBytes(path, "old");
    chmod(path.c_str(), 0644);
    g_secDialogs.chooseKeys = [](CSecProfile& prof, BOOL& own, std::vector<CKeyEntry*>& chosen) {
        own = TRUE;
        chosen.push_back(prof.m_keyEntries[0].get());
        return TRUE;
    };
    g_secDialogs.newPassphrase = [](CString& pass) {
        pass = "Uj-jelszo";
        return TRUE;
    };
    UINT title = 0;
    g_secDialogs.saveFile = [&](UINT t, CString& out) {
        title = t;
        out = path.c_str();
        return TRUE;
    };
    p.SaveKeyFile();
    EXPECT_EQ(title, 35602u);
    EXPECT_TRUE(Shown(35608));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    g_secDialogs.openFile = [&](UINT t, CString& out) {
        title = t;
        out = path.c_str();
        return TRUE;
    };
    g_secDialogs.passphrase = [](CString& pass) {
        pass = "Uj-jelszo";
        return TRUE;
    };
    CSecProfile other;
    other.Clear();
    other.LoadKeyFile("nobody@pelda.hu");
    EXPECT_EQ(title, 35603u);
    EXPECT_EQ(other.m_keyEntries.size(), 2u);

    // Nothing to save, and a file that cannot be opened.
    m_boxes.clear();
    CSecProfile empty;
    empty.Clear();
    empty.SaveKeyFile();
    EXPECT_TRUE(Shown(35671));
    path = PkiDir() + "/no/such/folder.p12";
    other.LoadKeyFile("nobody@pelda.hu");
    EXPECT_TRUE(Shown(35650));
    p.SaveKeyFile();
    EXPECT_TRUE(Shown(35606));
}

// Key entries keep their chain in their record; the older record form without one still reads.
TEST_F(KeyFileTest, KeyEntryRecords) {
    CKeyEntry e;
    e.m_key = LoadKey("bob");
    e.SetCertificate(LoadCert("bob"));
    sk_X509_push(e.m_chain, LoadCert("ca"));
    CMemStream blob;
    e.Write(blob);
    blob.SeekToBegin();
    CKeyEntry back;
    ASSERT_TRUE(back.Read(blob));
    EXPECT_EQ(back.m_email, CString("bob@example.test"));
    EXPECT_EQ(sk_X509_num(back.m_chain), 1);
    EXPECT_TRUE(KeyMatchesCert(back.m_certificate, back.m_key));
    EXPECT_EQ(back.FormatCertLine(), CString("Bob Teszt <bob@example.test> - Sirkanto Teszt"));

    // The older form: names, certificate, then the key (plain DER from an earlier store).
    CMemStream old;
    old.WriteString("bob@example.test");
    old.WriteString("Bob Teszt");
    std::string cert = Der(e.m_certificate);
    old.WriteLong((DWORD)cert.size());
    old.Write(cert.data(), (UINT)cert.size());
    unsigned char* der = nullptr;
    int n = i2d_PrivateKey(e.m_key, &der);
    old.WriteLong((DWORD)n);
    old.Write(der, (UINT)n);
    OPENSSL_free(der);
    old.SeekToBegin();
    CKeyEntry older;
    ASSERT_TRUE(older.Read(old));
    EXPECT_TRUE(KeyMatchesCert(older.m_certificate, older.m_key));
    EXPECT_EQ(sk_X509_num(older.m_chain), 0);

    // A length running past the record is damage, not a read past the end.
    CMemStream cut(blob.GetData(), 40);
    CKeyEntry damaged;
    EXPECT_FALSE(damaged.Read(cut));
}

// The certificate upload mail: a certs-only part that Python's email package and openssl read.
TEST_F(KeyFileTest, CertificateUploadMail) {
    InstallSettings().Set(InstallKey::kCaUploadAddress, "feltolt@ca.pelda.hu");
    CKeyEntry e;
    e.SetCertificate(LoadCert("bob"));
    std::unique_ptr<MailRecord> mail(e.MailCertUpload());
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->m_from, CString("bob@example.test"));
    EXPECT_EQ(mail->m_to, CString("feltolt@ca.pelda.hu"));
    EXPECT_EQ(mail->m_subject, CString("Certificate upload request (PKCS#7)"));
    EXPECT_EQ(mail->m_flags & 0x1F, 0x16u);
    WriteBytes(PkiDir() + "/upload.eml", "MIME-Version: 1.0\r\n" + mail->m_body.str());
    EXPECT_EQ(Sh("python3 -c \"import email;m=email.message_from_binary_file(open('upload.eml','rb'));"
                 "print(m.get_content_type(), m.get_param('smime-type'));"
                 "open('upload.p7c','wb').write(m.get_payload(decode=True))\""),
              "application/pkcs7-mime certs-only\n");
    std::string certs = Sh("openssl pkcs7 -inform DER -in upload.p7c -print_certs -noout");
    EXPECT_NE(certs.find("CN = Bob Teszt"), std::string::npos) << certs;
    EXPECT_EQ(certs.find("subject"), certs.rfind("subject")) << "the entry's certificate only";
}
