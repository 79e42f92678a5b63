// The security profile against real peers: its records in the profile store, keys sealed at
// rest, the certification request checked by openssl and read by Python's email package, the
// certificate that comes back in a certs-only mail, the chain above it and the certificate check
// on entering a flat.
#include "tests/mailsec/SecTestPki.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include "core/CMemStream.h"
#include "core/HuxDoc.h"
#include "core/HuxFolder.h"
#include "core/InstallSettings.h"
#include "core/MailRecord.h"
#include "core/ProfileKey.h"
#include "core/UserSlot.h"
#include "mailsec/MimeText.h"
#include "platform/base/FileSystem.h"

using namespace sectest;

namespace {

DWORD Field(int flat, WORD field) {
    return ProfileKey::Flat(flat, field);
}

bool SameKey(EVP_PKEY* a, EVP_PKEY* b) {
    return a && b && EVP_PKEY_eq(a, b) == 1;
}

// A certs-only part as the certificate authority mails it, made by the openssl command.
CString CertsOnlyMail(const std::vector<std::string>& pems) {
    std::string args;
    for (const auto& p : pems)
        args += " -certfile " + p + ".pem";
    Sh("openssl crl2pkcs7 -nocrl" + args + " -outform DER -out certs.p7c");
    std::string der = testsupport::ReadFile(PkiDir() + "/certs.p7c");
    CMimeText text;
    text.AppendSmimePartHeaders(kPartCertsOnly);
    text.Base64Encode((const BYTE*)der.data(), (int)der.size());
    return text;
}

// Signs the request (PEM) with a CA of the test PKI.
void Certify(const std::string& request, const std::string& ca, const std::string& out) {
    Sh("openssl x509 -req -in " + request + " -CA " + ca + ".pem -CAkey " + ca +
       ".key -days 365 -sha256 -out " + out + ".pem -set_serial 0x" + std::to_string(1000 + (int)out.size()));
}

std::string RequestPem(X509_REQ* req) {
    BIO* b = BIO_new(BIO_s_mem());
    PEM_write_bio_X509_REQ(b, req);
    char* data = nullptr;
    long n = BIO_get_mem_data(b, &data);
    std::string out(data, (size_t)n);
    BIO_free(b);
    return out;
}

class SecProfileTest : public SecTest {
protected:
    // A profile whose own key and certificate are alice's, with the CA above it.
    void MakeAlice(CSecProfile& p) {
        p.m_ownKey = LoadKey("alice");
        p.m_ownCert = LoadCert("alice");
        sk_X509_push(p.m_ownChain, LoadCert("alice"));
        sk_X509_push(p.m_ownChain, LoadCert("ca"));
    }
    static BOOL Seeded(CSecProfile& p) {
        BYTE seed[2000];
        for (int i = 0; i < (int)sizeof seed; ++i)
            seed[i] = (BYTE)(i * 7);
        int calls = 0;
        BOOL ok = p.MakeNewKey(seed, sizeof seed, [&] { ++calls; });
        EXPECT_GT(calls, 0) << "the progress is shown while the key is made";
        return ok;
    }
};

} // namespace

// A profile without keys leaves no key, subject or certificate records, and a flat that never
// had a profile loads as an empty one whose issuers continue in the program-wide list.
TEST_F(SecProfileTest, EmptyProfileRecords) {
    CSecProfile p;
    p.Clear();
    HuxProfile().SetString(Field(2, FlatField::CertificateTag), "old");
    p.Save(2);
    for (WORD f : {FlatField::OwnKey, FlatField::RequestSubject, FlatField::OwnCertificate,
                   FlatField::ReceivedCertificate, FlatField::PendingKey})
        EXPECT_FALSE(HuxProfile().GetBlob(Field(2, f))) << "field " << f;
    for (WORD f : {FlatField::OwnChain, FlatField::KeyEntries, FlatField::TrustedIssuers}) {
        std::unique_ptr<CMemStream> blob = HuxProfile().GetBlob(Field(2, f));
        ASSERT_TRUE(blob) << "field " << f;
        DWORD count = 9;
        blob->ReadLong(count);
        EXPECT_EQ(count, 0u) << "field " << f;
    }
    EXPECT_EQ(HuxProfile().GetString(Field(2, FlatField::CertificateTag), "missing"), CString(""));

    CSecProfile fresh;
    fresh.Load(4);
    EXPECT_FALSE(fresh.m_ownKey || fresh.m_ownCert || fresh.m_pendingKey || fresh.m_receivedCert ||
                 fresh.m_requestSubject);
    EXPECT_EQ(sk_X509_num(fresh.m_ownChain), 0);
    ASSERT_TRUE(fresh.m_issuers);
    EXPECT_EQ(fresh.m_issuers->GetParent(), GetGlobalIssuerList());
}

// Everything a profile holds comes back after a restart; private keys are stored sealed, so the
// profile file (only XOR-scrambled) never holds them in the clear, and a plain key record of an
// earlier store is still read.
TEST_F(SecProfileTest, RecordsSurviveARestartWithKeysSealed) {
    TrustCa();
    {
        CSecProfile p;
        p.Clear();
        MakeAlice(p);
        p.m_pendingKey = LoadKey("bob");
        p.m_receivedCert = LoadCert("carol");
        p.m_certTag = "tag-17";
        p.SetRequestSubject("HUX felhasznalo", "anna@pelda.hu");
        auto entry = std::make_unique<CKeyEntry>();
        entry->m_key = LoadKey("carol");
        entry->SetCertificate(LoadCert("carol"));
        sk_X509_push(entry->m_chain, LoadCert("ca"));
        p.m_keyEntries.push_back(std::move(entry));
        p.m_issuers->Add(LoadCert("rogue"), "Rogue");
        p.m_issuers->Add(LoadCert("ca"), ""); // program-wide already: dropped when loaded
        p.Save(3);
    }
    EVP_PKEY* alice = LoadKey("alice");
    unsigned char* der = nullptr;
    int n = i2d_PrivateKey(alice, &der);
    std::string plainKey((const char*)der, (size_t)n);
    OPENSSL_free(der);
    for (WORD f : {FlatField::OwnKey, FlatField::PendingKey}) {
        std::unique_ptr<CMemStream> blob = HuxProfile().GetBlob(Field(3, f));
        ASSERT_TRUE(blob);
        std::string stored((const char*)blob->GetData(), blob->GetLength());
        EXPECT_EQ(stored.rfind("SKS1:", 0), 0u) << "sealed, field " << f;
    }
    std::string file = testsupport::ReadFile(m_dir + "hux_prof.dat");
    HuxProfile().Open((m_dir + "hux_prof.dat").c_str());

    CSecProfile q;
    q.Load(3);
    EXPECT_TRUE(SameKey(q.m_ownKey, alice));
    X509* carol = LoadCert("carol");
    EXPECT_TRUE(CertsEqual(q.m_receivedCert, carol));
    EXPECT_EQ(q.m_certTag, CString("tag-17"));
    ASSERT_TRUE(q.m_requestSubject);
    EXPECT_EQ(NameEntry(q.m_requestSubject, NID_pkcs9_emailAddress, 100), CString("anna@pelda.hu"));
    EXPECT_EQ(sk_X509_num(q.m_ownChain), 2);
    ASSERT_EQ(q.m_keyEntries.size(), 1u);
    EXPECT_EQ(q.m_keyEntries[0]->m_email, CString("carol@example.test"));
    EXPECT_EQ(sk_X509_num(q.m_keyEntries[0]->m_chain), 1);
    EXPECT_TRUE(KeyMatchesCert(q.m_keyEntries[0]->m_certificate, q.m_keyEntries[0]->m_key));
    ASSERT_EQ(q.m_issuers->GetCount(), 1);
    EXPECT_EQ(q.m_issuers->GetAt(0)->m_name, CString("Rogue"));

    // An earlier store kept the key as plain DER.
    CMemStream plain(plainKey.data(), (UINT)plainKey.size());
    HuxProfile().SetBlob(Field(3, FlatField::OwnKey), plain);
    CSecProfile legacy;
    legacy.Load(3);
    EXPECT_TRUE(SameKey(legacy.m_ownKey, alice));
    // Another user's secret key opens nothing: the key is missing, nothing breaks.
    q.Save(3);
    SetUserConfigFolder((m_dir + "other").c_str());
    ForgetSecretKey();
    CSecProfile other;
    other.Load(3);
    EXPECT_EQ(other.m_ownKey, nullptr);
    EXPECT_TRUE(CertsEqual(other.m_ownCert, q.m_ownCert));
    EVP_PKEY_free(alice);
    X509_free(carol);
}

// A flat opened with another secret store (another machine, a restored data folder, another
// configuration folder) cannot open its keys. Saving it must not lose them: the records go back
// as they were, and with the first secret back every key is there again. A key replaced on
// purpose still replaces the one that could not be opened.
TEST_F(SecProfileTest, KeysThatDoNotOpenAreKeptUntilTheSecretIsBack) {
    TrustCa();
    X509* carolCert = LoadCert("carol");
    {
        CSecProfile p;
        p.Clear();
        MakeAlice(p);
        p.m_pendingKey = LoadKey("bob");
        for (const char* who : {"carol", "bob"}) {
            auto entry = std::make_unique<CKeyEntry>();
            entry->m_key = LoadKey(who);
            entry->SetCertificate(LoadCert(who));
            p.m_keyEntries.push_back(std::move(entry));
        }
        p.Save(3);
    }
    auto stored = [](WORD field) {
        std::unique_ptr<CMemStream> blob = HuxProfile().GetBlob(Field(3, field));
        return blob ? std::string((const char*)blob->GetData(), blob->GetLength()) : std::string("<none>");
    };
    const std::string own = stored(FlatField::OwnKey), pending = stored(FlatField::PendingKey),
                      entries = stored(FlatField::KeyEntries);

    SetUserConfigFolder((m_dir + "other").c_str());
    ForgetSecretKey();
    m_app->OpenLogFile();
    {
        CSecProfile q;
        q.Load(3);
        EXPECT_EQ(q.m_ownKey, nullptr) << "the flat goes on as if it had no key";
        EXPECT_EQ(q.m_pendingKey, nullptr);
        ASSERT_EQ(q.m_keyEntries.size(), 2u);
        for (const auto& e : q.m_keyEntries)
            EXPECT_EQ(e->m_key, nullptr);
        EXPECT_TRUE(CertsEqual(q.m_keyEntries[0]->m_certificate, carolCert));
        q.Save(3);
    }
    m_app->m_logFile.Close();
    std::string log = testsupport::ReadFile(m_dir + "hux.log");
    EXPECT_NE(log.find("WARNING! 4 stored private key(s) of flat 3 could not be opened; they are kept as "
                       "stored.\r\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("SKS1:"), std::string::npos) << "no key bytes in the log";
    EXPECT_EQ(stored(FlatField::OwnKey), own);
    EXPECT_EQ(stored(FlatField::PendingKey), pending);
    EXPECT_EQ(stored(FlatField::KeyEntries), entries);

    SetUserConfigFolder((m_dir + "config").c_str());
    ForgetSecretKey();
    {
        CSecProfile back;
        back.Load(3);
        EVP_PKEY* alice = LoadKey("alice");
        EVP_PKEY* bob = LoadKey("bob");
        EXPECT_TRUE(SameKey(back.m_ownKey, alice));
        EXPECT_TRUE(SameKey(back.m_pendingKey, bob));
        ASSERT_EQ(back.m_keyEntries.size(), 2u);
        for (const auto& e : back.m_keyEntries)
            EXPECT_TRUE(KeyMatchesCert(e->m_certificate, e->m_key)) << e->m_email.str();
        EXPECT_TRUE(back.m_ownKeyStored.empty() && back.m_pendingKeyStored.empty());
        EVP_PKEY_free(alice);
        EVP_PKEY_free(bob);
    }

    // Under the other secret again: a new key replaces the pending one, and the own key, archived
    // when its certificate is superseded, goes into the key entries as it was stored.
    SetUserConfigFolder((m_dir + "other").c_str());
    ForgetSecretKey();
    {
        CSecProfile r;
        r.Load(3);
        ASSERT_TRUE(Seeded(r));
        r.ArchiveOwnKey();
        EXPECT_EQ(r.m_ownCert, nullptr);
        ASSERT_EQ(r.m_keyEntries.size(), 3u);
        r.Save(3);
    }
    EXPECT_EQ(stored(FlatField::OwnKey), "<none>");
    EXPECT_NE(stored(FlatField::PendingKey), pending);
    SetUserConfigFolder((m_dir + "config").c_str());
    ForgetSecretKey();
    {
        CSecProfile s;
        s.Load(3);
        EXPECT_EQ(s.m_pendingKey, nullptr) << "the new key is sealed with the other secret";
        ASSERT_EQ(s.m_keyEntries.size(), 3u);
        EVP_PKEY* alice = LoadKey("alice");
        EXPECT_TRUE(SameKey(s.m_keyEntries[2]->m_key, alice));
        EVP_PKEY_free(alice);
        X509* aliceCert = LoadCert("alice");
        EXPECT_TRUE(CertsEqual(s.m_keyEntries[2]->m_certificate, aliceCert));
        X509_free(aliceCert);
        // Moving out empties the flat for good.
        s.Clear();
        s.Save(3);
    }
    EXPECT_EQ(stored(FlatField::PendingKey), "<none>");
    X509_free(carolCert);
}

// A new key, its request as openssl and Python's email package read it, and the certificate
// that comes back in a certs-only mail becoming the flat's own, saved at once.
TEST_F(SecProfileTest, KeyRequestAndCertificateRoundTrip) {
    TrustCa();
    InstallSettings().Set(InstallKey::kCaRequestAddress, "keres@ca.pelda.hu");
    UserSlot::SecProfileHooks saved = UserSlot::s_secProfileHooks;
    UserSlot::s_secProfileHooks.destroy = [](CSecProfile* p) { delete p; };
    {
        CHuxDoc doc;
        UserSlot& flat = doc.m_flats[0];
        flat.m_flatNumber = 1;
        flat.m_mailAddress = "anna@pelda.hu";
        flat.m_secProfile = new CSecProfile;
        flat.m_secProfile->Load(1);
        doc.m_currentFlat = &flat;
        CSecProfile& p = *flat.m_secProfile;
        g_secDialogs.generateKey = [](CSecProfile& prof) { return Seeded(prof); };
        p.GenerateKeyPair(doc);
        ASSERT_TRUE(p.m_pendingKey);
        EXPECT_EQ(EVP_PKEY_get_bits(p.m_pendingKey), 2048);
        EXPECT_TRUE(Shown(35679));

        // The key is in the store before its request can leave.
        CSecProfile stored;
        stored.Load(1);
        EXPECT_TRUE(SameKey(stored.m_pendingKey, p.m_pendingKey));

        CHuxFolder system;
        system.m_path = m_dir + kSystemFolderFileName;
        system.SetKey(doc.m_installNumber);
        system.LoadMBox(0);
        ASSERT_EQ(system.GetCount(), 1);
        MailRecord* mail = system.GetMail(0);
        ASSERT_TRUE(system.LoadBody(mail));
        EXPECT_EQ(mail->m_from, CString("anna@pelda.hu"));
        EXPECT_EQ(mail->m_to, CString("keres@ca.pelda.hu"));
        EXPECT_EQ(mail->m_subject, CString("Certification request (PKCS#10)"));
        EXPECT_EQ(mail->m_flags & 0x1F, 0x16u);

        WriteBytes(PkiDir() + "/request.eml", "From: " + mail->m_from.str() + "\r\nTo: " + mail->m_to.str() +
                                                  "\r\nSubject: " + mail->m_subject.str() +
                                                  "\r\nMIME-Version: 1.0\r\n" + mail->m_body.str());
        std::string py =
            Sh("python3 -c \"import email,sys;m=email.message_from_binary_file(open('request.eml','rb'));"
               "print(m.get_content_type());open('request.der','wb').write(m.get_payload(decode=True))\"");
        EXPECT_EQ(py, "application/pkcs10\n");
        std::string checked =
            Sh("openssl req -inform DER -in request.der -verify -noout -text -nameopt RFC2253");
        EXPECT_NE(checked.find("verify OK"), std::string::npos) << checked;
        EXPECT_NE(checked.find("C=HU,L=Budapest,O=HUX,emailAddress=anna@pelda.hu,CN=HUX felhasznalo"),
                  std::string::npos)
            << checked;
        EXPECT_NE(checked.find("sha256WithRSAEncryption"), std::string::npos);
        EXPECT_NE(Sh("openssl asn1parse -inform DER -in request.der").find("T61STRING"), std::string::npos);

        // The authority answers with the certificate and itself in a certs-only mail.
        Sh("openssl req -inform DER -in request.der -out request.pem");
        Certify("request.pem", "ca", "anna");
        ASSERT_EQ(p.MergeCertsOnly(CertsOnlyMail({"anna", "ca"})), 1);
        EXPECT_EQ(p.m_pendingKey, nullptr);
        ASSERT_TRUE(p.m_ownCert);
        EXPECT_TRUE(KeyMatchesCert(p.m_ownCert, p.m_ownKey));
        ASSERT_EQ(sk_X509_num(p.m_ownChain), 2);
        EXPECT_TRUE(CertsEqual(sk_X509_value(p.m_ownChain, 0), p.m_ownCert));
        EXPECT_TRUE(IsSelfSigned(sk_X509_value(p.m_ownChain, 1)));
        EXPECT_EQ(p.FormatKeyEntryLine(), CString("HUX felhasznalo <anna@pelda.hu> - Sirkanto Teszt"));
        // A second look at the same mail changes nothing.
        EXPECT_EQ(p.MergeCertsOnly(CertsOnlyMail({"anna", "ca"})), 0);

        // After a restart the flat has its certified key.
        CSecProfile restarted;
        restarted.Load(1);
        EXPECT_TRUE(CertsEqual(restarted.m_ownCert, p.m_ownCert));
        EXPECT_TRUE(KeyMatchesCert(restarted.m_ownCert, restarted.m_ownKey));
        EXPECT_EQ(restarted.m_pendingKey, nullptr);
        EXPECT_EQ(sk_X509_num(restarted.m_ownChain), 2);
    }
    UserSlot::s_secProfileHooks = saved;
}

// A certs-only mail counts only when it certifies the key waiting here and comes from an issuer
// the program trusts; the subject alone is predictable.
TEST_F(SecProfileTest, CertsOnlyMailsThatDoNotCount) {
    TrustCa();
    CSecProfile p;
    p.Clear();
    ASSERT_TRUE(Seeded(p));
    p.SetRequestSubject("HUX felhasznalo", "anna@pelda.hu");
    X509_REQ* req = p.MakeRequest();
    ASSERT_TRUE(req);
    WriteBytes(PkiDir() + "/own.csr", RequestPem(req));
    X509_REQ_free(req);
    Sh("openssl req -new -key bob.key -subj '/CN=HUX "
       "felhasznalo/emailAddress=anna@pelda.hu/O=HUX/L=Budapest/C=HU'"
       " -out foreign.csr");
    Certify("foreign.csr", "ca", "foreignkey");
    Certify("own.csr", "rogue", "rogueissued");
    struct Case {
        const char* what;
        std::vector<std::string> certs;
    } cases[] = {
        {"another subject", {"alice", "ca"}},
        {"the subject with another key", {"foreignkey", "ca"}},
        {"the key from an untrusted issuer", {"rogueissued", "rogue"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(p.MergeCertsOnly(CertsOnlyMail(c.certs)), 0) << c.what;
        EXPECT_EQ(p.m_ownCert, nullptr) << c.what;
        EXPECT_TRUE(p.m_pendingKey) << c.what;
        EXPECT_EQ(sk_X509_num(p.m_ownChain), 0) << c.what;
    }
    CSecProfile noRequest;
    noRequest.Clear();
    EXPECT_EQ(noRequest.MergeCertsOnly(CertsOnlyMail({"alice", "ca"})), 0);
}

// The chain stops at an issuer known nowhere, climbs through the trusted issuers, and ends even
// when issuer names run in a circle.
TEST_F(SecProfileTest, ChainRebuild) {
    CSecProfile p;
    p.Clear();
    p.m_ownCert = LoadCert("alice");
    p.RebuildChain();
    EXPECT_EQ(sk_X509_num(p.m_ownChain), 1);
    TrustCa();
    p.RebuildChain();
    ASSERT_EQ(sk_X509_num(p.m_ownChain), 2);
    EXPECT_TRUE(IsSelfSigned(sk_X509_value(p.m_ownChain, 1)));

    // X and Y certify each other; the leaf is X's.
    for (const char* n : {"x", "y", "leaf"})
        Sh(std::string("openssl req -new -newkey rsa:2048 -nodes -keyout ") + n + ".key -subj /CN=" + n +
           " -out " + n + ".csr");
    Sh("openssl req -x509 -key x.key -subj /CN=x -out x.pem && openssl req -x509 -key y.key -subj /CN=y -out "
       "y.pem");
    Certify("x.csr", "y", "xbyy");
    Certify("y.csr", "x", "ybyx");
    Certify("leaf.csr", "x", "leafbyx");
    CSecProfile loop;
    loop.Clear();
    loop.m_issuers->Add(LoadCert("xbyy"), "");
    loop.m_issuers->Add(LoadCert("ybyx"), "");
    loop.m_ownCert = LoadCert("leafbyx");
    loop.RebuildChain();
    EXPECT_EQ(sk_X509_num(loop.m_ownChain), 3);
}

// The certificate check on entering a flat, step by step.
TEST_F(SecProfileTest, CertificateCheckOnEntering) {
    TrustCa();
    CHuxDoc doc;
    int noKeyShown = 0, withoutKeyShown = 0, saveOffered = 0;
    int noKeyAnswer = 0;
    g_secDialogs.noKey = [&](CSecProfile&) {
        ++noKeyShown;
        return noKeyAnswer;
    };
    g_secDialogs.certificateWithoutKey = [&](CSecProfile&) { ++withoutKeyShown; };
    g_secDialogs.chooseKeys = [&](CSecProfile&, BOOL&, std::vector<CKeyEntry*>&) {
        ++saveOffered;
        return FALSE;
    };

    CSecProfile none;
    none.Clear();
    EXPECT_EQ(none.CheckCertificate(doc), 0);
    EXPECT_EQ(none.CheckCertificate(doc), 0);
    EXPECT_EQ(noKeyShown, 2) << "every time until a key exists";
    noKeyAnswer = 2350;
    EXPECT_EQ(none.CheckCertificate(doc), 1);

    CSecProfile waiting;
    waiting.Clear();
    waiting.m_pendingKey = LoadKey("bob");
    EXPECT_EQ(waiting.CheckCertificate(doc), 0);
    EXPECT_EQ(noKeyShown, 3);

    CSecProfile expired;
    expired.Clear();
    expired.m_receivedCert = LoadCert("dave");
    m_answer = IDYES;
    EXPECT_EQ(expired.CheckCertificate(doc), 1);
    EXPECT_TRUE(Shown(57366));
    m_answer = IDNO;
    EXPECT_EQ(expired.CheckCertificate(doc), 0);

    // The certificate for the key waiting here: activated, announced, and the save offered.
    CSecProfile arrived;
    arrived.Load(2);
    arrived.m_pendingKey = LoadKey("alice");
    arrived.m_receivedCert = LoadCert("alice");
    EXPECT_EQ(arrived.CheckCertificate(doc), 0);
    EXPECT_TRUE(CertsEqual(arrived.m_ownCert, arrived.m_receivedCert));
    EXPECT_TRUE(KeyMatchesCert(arrived.m_ownCert, arrived.m_ownKey));
    EXPECT_EQ(arrived.m_pendingKey, nullptr);
    EXPECT_EQ(sk_X509_num(arrived.m_ownChain), 2);
    EXPECT_TRUE(Shown(35683));
    EXPECT_EQ(saveOffered, 1);
    CSecProfile reloaded;
    reloaded.Load(2);
    EXPECT_TRUE(CertsEqual(reloaded.m_ownCert, arrived.m_receivedCert)) << "saved at once";
    // Entering again: nothing new.
    m_boxes.clear();
    EXPECT_EQ(arrived.CheckCertificate(doc), 0);
    EXPECT_TRUE(m_boxes.empty());

    // The certificate of a loaded key: the entry becomes the own key, the old own key an entry.
    CSecProfile entry;
    entry.Clear();
    entry.m_ownKey = LoadKey("alice");
    entry.m_ownCert = LoadCert("alice");
    auto bob = std::make_unique<CKeyEntry>();
    bob->m_key = LoadKey("bob");
    bob->SetCertificate(LoadCert("bob"));
    entry.m_keyEntries.push_back(std::move(bob));
    entry.m_receivedCert = LoadCert("bob");
    EXPECT_EQ(entry.CheckCertificate(doc), 0);
    EXPECT_TRUE(Shown(35682));
    EXPECT_TRUE(KeyMatchesCert(entry.m_receivedCert, entry.m_ownKey));
    ASSERT_EQ(entry.m_keyEntries.size(), 1u);
    EXPECT_EQ(entry.m_keyEntries[0]->m_email, CString("alice@example.test"));

    // A certificate whose key is on no machine here.
    CSecProfile elsewhere;
    elsewhere.Clear();
    elsewhere.m_ownKey = LoadKey("alice");
    elsewhere.m_ownCert = LoadCert("alice");
    elsewhere.m_receivedCert = LoadCert("carol");
    EXPECT_EQ(elsewhere.CheckCertificate(doc), 0);
    EXPECT_EQ(withoutKeyShown, 1);
    EXPECT_EQ(elsewhere.m_ownCert, nullptr);
    EXPECT_EQ(elsewhere.m_keyEntries.size(), 1u);
}

TEST_F(SecProfileTest, NewKeyConfirmation) {
    CSecProfile p;
    p.Clear();
    EXPECT_TRUE(p.ConfirmNewKey());
    EXPECT_TRUE(m_boxes.empty());
    p.m_ownCert = LoadCert("alice");
    m_answer = IDYES;
    EXPECT_TRUE(p.ConfirmNewKey());
    EXPECT_TRUE(Shown(35609));
    p.m_pendingKey = LoadKey("bob");
    m_answer = IDNO;
    EXPECT_FALSE(p.ConfirmNewKey());
    EXPECT_TRUE(Shown(35676));
}

TEST_F(SecProfileTest, KeyStateLines) {
    CSecProfile p;
    p.Clear();
    EXPECT_EQ(p.FormatKeyEntryLine(), LoadResourceString(35672));
    p.m_pendingKey = LoadKey("bob");
    EXPECT_EQ(p.FormatKeyEntryLine(), LoadResourceString(35673));
    p.m_ownCert = LoadCert("alice");
    EXPECT_EQ(p.FormatKeyEntryLine(), CString("Alice Teszt <alice@example.test> - Sirkanto Teszt"));
    EXPECT_FALSE(p.IsCertExpired());
    EXPECT_FALSE(p.IsCertNotYetValid());
    X509_free(p.m_ownCert);
    p.m_ownCert = LoadCert("dave");
    EXPECT_TRUE(p.IsCertExpired());
    X509_free(p.m_ownCert);
    p.m_ownCert = LoadCert("erin");
    EXPECT_TRUE(p.IsCertNotYetValid());
    EXPECT_FALSE(p.IsCertExpired());
}

// The session's certificate reply: a new received certificate replaces the old one and its tag;
// one that does not decode changes nothing.
TEST_F(SecProfileTest, ReceivedCertificate) {
    CSecProfile p;
    p.Clear();
    X509* alice = LoadCert("alice");
    std::string der = Der(alice);
    EXPECT_TRUE(p.StoreReceivedCert((const BYTE*)der.data(), (int)der.size(), "t1"));
    EXPECT_TRUE(CertsEqual(p.m_receivedCert, alice));
    EXPECT_EQ(p.m_certTag, CString("t1"));
    EXPECT_FALSE(p.StoreReceivedCert((const BYTE*)der.data(), 20, "t2"));
    EXPECT_EQ(p.m_certTag, CString("t1"));
    p.ClearReceivedCert();
    EXPECT_EQ(p.m_receivedCert, nullptr);
    EXPECT_TRUE(p.m_certTag.IsEmpty());
    X509_free(alice);
}

// Leaving the key generation without a key changes nothing and sends nothing.
TEST_F(SecProfileTest, KeyGenerationLeftWithoutAKey) {
    CHuxDoc doc;
    doc.m_currentFlat = &doc.m_flats[0];
    doc.m_flats[0].m_flatNumber = 1;
    CSecProfile p;
    p.Clear();
    g_secDialogs.generateKey = [](CSecProfile&) { return FALSE; };
    p.GenerateKeyPair(doc);
    EXPECT_EQ(p.m_pendingKey, nullptr);
    EXPECT_EQ(p.m_requestSubject, nullptr);
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_FALSE(FileExists((m_dir + kSystemFolderFileName).c_str()));
    EXPECT_EQ(p.MailCertRequest(), nullptr) << "no request without a key and a subject";
}
