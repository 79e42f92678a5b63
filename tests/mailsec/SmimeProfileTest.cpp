// The security profile's signing and envelope operations on mail records, checked with openssl.
#include <gtest/gtest.h>

#include <openssl/pem.h>

#include <memory>
#include <string>
#include <unistd.h>

#include "core/CProfileStore.h"
#include "core/MailRecord.h"
#include "mailsec/MimeText.h"
#include "mailsec/Pop3Client.h"
#include "mailsec/SecProfile.h"
#include "mailsec/Smime.h"
#include "platform/base/Resource.h"
#include "res/ProgramResources.h"
#include "tests/TestSupport.h"
#include "tests/mailsec/SharedPki.h"

using testsupport::ReadFile;
using testsupport::RunCommand;

namespace {

// The scratch directory of the suite. SetUpTestSuite fills it with a copy of the test certificates
// and keys, and the helpers that read, write or run openssl build their paths from it.
std::string g_pki;

// Takes the PEM reader as a parameter because PEM_read_X509 and PEM_read_PrivateKey share this
// signature. A file that cannot be opened or parsed gives null, and the caller owns what is
// returned.
template <class T> T* ReadPem(const std::string& name, T* (*read)(FILE*, T**, pem_password_cb*, void*)) {
    FILE* f = fopen((g_pki + "/" + name).c_str(), "r");
    T* t = f ? read(f, nullptr, nullptr, nullptr) : nullptr;
    if (f)
        fclose(f);
    return t;
}

X509* Cert(const char* name) {
    return ReadPem<X509>(std::string(name) + ".pem", PEM_read_X509);
}

EVP_PKEY* Key(const char* name) {
    return ReadPem<EVP_PKEY>(std::string(name) + ".key", PEM_read_PrivateKey);
}

// A flat's profile with the given own key, the CA trusted and the CA in its chain.
std::unique_ptr<CSecProfile> Profile(const char* own, bool withKey = true) {
    auto p = std::make_unique<CSecProfile>();
    p->Clear();
    if (own) {
        // Nothing here or in the tests frees the certificate or the key again: the profile holds
        // them from now on.
        p->m_ownCert = Cert(own);
        if (withKey)
            p->m_ownKey = Key(own);
    }
    p->m_issuers->Add(Cert("ca"), CString());
    return p;
}

// Runs the command inside g_pki, so that commands can use bare file names. The error stream is
// merged in because openssl reports a successful verification there. A failing command marks the
// test as failed but does not stop it.
std::string Shell(const std::string& command) {
    int st;
    std::string out = RunCommand("cd '" + g_pki + "' && " + command + " 2>&1", st);
    EXPECT_EQ(st, 0) << command << "\n" << out;
    return out;
}

void WriteFile(const std::string& name, const std::string& bytes) {
    FILE* f = fopen((g_pki + "/" + name).c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// The state is assigned and not or-ed, so kBodyLoaded is all that is set: the body is already in
// memory.
void Letter(MailRecord& mail, const char* text) {
    mail.m_from = "alice@example.test";
    mail.m_to = "bob@example.test";
    mail.m_subject = "Teszt";
    mail.m_body = text;
    mail.m_state = MailState::kBodyLoaded;
}

} // namespace

class SmimeProfileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer
        // to a literal.
        char dir[] = "/tmp/smimeprofXXXXXX";
        g_pki = mkdtemp(dir);
        int st;
        std::string out = testsupport::CopyTestPki(g_pki, st);
        ASSERT_EQ(st, 0) << out;
        // The global settings store works on a file in the scratch directory, so it disappears
        // with it in TearDownTestSuite.
        ASSERT_TRUE(HuxProfile().Open((g_pki + "/hux_prof.dat").c_str()));
    }
    static void TearDownTestSuite() {
        int st;
        RunCommand("rm -rf '" + g_pki + "'", st);
    }
    void SetUp() override {
        SetResourceModules({&ProgramResources()});
        SmimeLoadProviders();
    }
};

// Checks one signature twice, first with openssl as an outside judge and then with
// VerifySignatures of two other profiles, one that trusts the CA and one that does not.
TEST_F(SmimeProfileTest, SignedMailVerifiesWithOpenssl) {
    auto alice = Profile("alice");
    MailRecord mail;
    Letter(mail, "Szia Bob!\r\nAlairt level.\r\n");
    ASSERT_TRUE(alice->SignMail(&mail, FALSE, FALSE));
    EXPECT_TRUE(mail.m_flags & MailFlags::kSmime);
    CMimeText body(mail.m_body);
    EXPECT_EQ(body.ClassifySmimeMessage(0), kSmimeMultipartSigned);
    // After signing, m_body itself begins with the MIME header lines of the multipart, so a single
    // From line in front of it makes a whole message that openssl can parse.
    WriteFile("mail-signed.txt", "From: alice@example.test\r\n" + mail.m_body.str());
    std::string out = Shell("openssl smime -verify -CAfile ca.pem -in mail-signed.txt");
    EXPECT_NE(out.find("Verification successful"), std::string::npos) << out;
    EXPECT_NE(out.find("Alairt level."), std::string::npos);

    // The profile's own check: its issuers trust the CA.
    PKCS7* sig = body.SmimeSplitSigned(FALSE);
    ASSERT_NE(sig, nullptr);
    CSecResult result;
    auto bob = Profile("bob");
    bob->VerifySignatures(&body, sig, result);
    PKCS7_free(sig);
    ASSERT_EQ(result.m_signers.size(), 1u);
    // Status 0 goes with a trusted issuer. The result is read after PKCS7_free, so it must not
    // lean on the freed structure.
    EXPECT_EQ(result.m_signers[0]->m_status, 0u);
    EXPECT_EQ(result.m_signatureState, 2u);
    // The same letter without the CA among the flat's issuers: the issuer is unknown.
    CSecResult untrusted;
    CSecProfile stranger;
    // The second check starts from the whole letter again, whatever the first split did to the
    // text object.
    body = CMimeText(mail.m_body);
    sig = body.SmimeSplitSigned(FALSE);
    stranger.VerifySignatures(&body, sig, untrusted);
    PKCS7_free(sig);
    ASSERT_EQ(untrusted.m_signers.size(), 1u);
    EXPECT_EQ(untrusted.m_signers[0]->m_status, (DWORD)CSignerStatus::kIssuerNotFound);
}

// The first profile has neither certificate nor key, the second a certificate without its key.
// Both must refuse, and a refusal must leave the body exactly as it was, so that no half-signed
// letter can go out.
TEST_F(SmimeProfileTest, SigningNeedsOwnKeyAndCertificate) {
    std::unique_ptr<CSecProfile> profiles[] = {Profile(nullptr), Profile("alice", false)};
    for (auto& p : profiles) {
        MailRecord mail;
        Letter(mail, "Szia!\r\n");
        EXPECT_FALSE(p->SignMail(&mail, FALSE, FALSE));
        EXPECT_EQ(mail.m_body, "Szia!\r\n");
        EXPECT_EQ(p->SignMessage(CString("x"), TRUE, FALSE), nullptr);
    }
}

TEST_F(SmimeProfileTest, EncryptedMailOpensForEachRecipient) {
    auto alice = Profile("alice");
    MailRecord mail;
    Letter(mail, "Titkos level.\r\n");
    ASSERT_TRUE(alice->SignMail(&mail, FALSE, FALSE));
    STACK_OF(X509)* to = sk_X509_new_null();
    X509* bobCert = Cert("bob");
    // The stack stores bare pointers and takes no reference. sk_X509_free below therefore frees
    // just the stack; freeing its elements too would take alice's certificate away from her
    // profile.
    sk_X509_push(to, bobCert);
    sk_X509_push(to, alice->m_ownCert);
    ASSERT_TRUE(alice->EncryptMail(&mail, to, TRUE));
    sk_X509_free(to);
    X509_free(bobCert);
    CMimeText part(mail.m_body);
    ASSERT_EQ(part.ClassifySmimeMessage(0), kSmimeEnveloped);
    WriteFile("mail-env.txt", mail.m_body.str());
    // What comes out of the envelope is itself a signed message, so it is stored and verified in a
    // second openssl run.
    std::string inner = Shell("openssl cms -decrypt -recip bob.pem -inkey bob.key -in mail-env.txt");
    WriteFile("mail-inner.txt", inner);
    std::string out = Shell("openssl smime -verify -CAfile ca.pem -in mail-inner.txt");
    EXPECT_NE(out.find("Titkos level."), std::string::npos) << out;

    // In these rows bit 4 of the flags goes with a failed decryption: 0x06 and 0x0E contain it,
    // 0x12 and 0x0A do not. The loop derives the expected state and the kind of the plain text
    // from that bit.
    struct Case {
        const char* name;
        std::unique_ptr<CSecProfile> profile;
        DWORD flags;
        const char* decryptor;
    } cases[] = {
        {"recipient", Profile("bob"), 0x12, "bob@example.test"},
        {"sender's own copy", Profile("alice"), 0x12, "alice@example.test"},
        {"stored key, no own certificate", Profile(nullptr), 0x0A, "bob@example.test"},
        {"not for this flat", Profile("carol"), 0x06, ""},
        {"a stored key that matches but does not open it", Profile(nullptr), 0x0E, "bob@example.test"},
    };
    // The stored keys are attached by index, so 2 and 4 have to follow the order of the table.
    // Both entries carry bob's certificate, but the second has carol's key: the entry is found by
    // its certificate, then fails to open the letter.
    auto entry = std::make_unique<CKeyEntry>();
    entry->m_key = Key("bob");
    entry->SetCertificate(Cert("bob"));
    cases[2].profile->m_keyEntries.push_back(std::move(entry));
    entry = std::make_unique<CKeyEntry>();
    entry->m_key = Key("carol"); // bob's certificate, a damaged or swapped key
    entry->SetCertificate(Cert("bob"));
    cases[4].profile->m_keyEntries.push_back(std::move(entry));
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmimeKind kind;
        // Each profile gets a newly decoded structure, so no case sees what an earlier decryption
        // left in it.
        PKCS7* p7 = part.DecodeSmimePart(kind);
        ASSERT_NE(p7, nullptr);
        CString plain;
        CSecResult r;
        c.profile->DecryptEnvelope(p7, plain, r);
        PKCS7_free(p7);
        EXPECT_EQ(r.m_flags, c.flags);
        EXPECT_EQ(r.m_decryptor, c.decryptor);
        EXPECT_EQ(r.m_cipherName, "AES-256 cbc (256 bit)");
        EXPECT_EQ(r.m_decryptionState, c.flags & 4 ? 1u : 2u);
        EXPECT_EQ(CMimeText(plain).ClassifySmimeMessage(0), c.flags & 4 ? kSmimeNone : kSmimeMultipartSigned);
    }
}

// A letter that openssl signed and then encrypted, received and processed by the flat it is for.
TEST_F(SmimeProfileTest, ReceivedSignedAndEncryptedLetterIsReadAndReported) {
    // The file carries its own Content-Type line and blank line because openssl signs the input as
    // a finished MIME part.
    WriteFile("body.txt",
              "Content-Type: text/plain; charset=us-ascii\r\n\r\nKedves Bob, titkos es alairt.\r\n");
    std::string letter = Shell("openssl smime -sign -in body.txt -signer alice.pem -inkey alice.key | "
                               "openssl smime -encrypt -aes256 -from alice@example.test -to bob@example.test "
                               "-subject Teszt bob.pem");
    std::string crlf;
    // Gives bare line feeds the carriage return that mail lines have on the wire and leaves
    // existing pairs alone: "a\nb\r\n" becomes "a\r\nb\r\n". The test for i == 0 keeps the look
    // back inside the string.
    for (size_t i = 0; i < letter.size(); ++i) {
        if (letter[i] == '\n' && (i == 0 || letter[i - 1] != '\r'))
            crlf += '\r';
        crlf += letter[i];
    }
    CPop3Client parser;
    parser.AddText(crlf.data(), crlf.size());
    std::unique_ptr<MailRecord> mail(parser.ParseMail(TRUE, nullptr));
    ASSERT_TRUE(mail);
    ASSERT_TRUE(mail->m_flags & MailFlags::kSmime);
    auto bob = Profile("bob");
    // One call does the whole work: it opens the envelope, checks the signature inside, puts the
    // readable text into m_body and leaves the findings in m_secResult.
    bob->ProcessSecureMessage(mail.get(), nullptr, FALSE);
    ASSERT_TRUE(mail->m_secResult);
    CSecResult& r = *mail->m_secResult;
    EXPECT_EQ(r.m_decryptionState, 2u);
    EXPECT_EQ(r.m_signatureState, 2u);
    EXPECT_EQ(r.m_cipherName, "AES-256 cbc (256 bit)");
    EXPECT_NE(mail->m_body.Find("titkos es alairt"), -1);
    // The signers' reports are searched after this call, which writes them.
    r.FormatReport();
    ASSERT_EQ(r.m_signers.size(), 1u);
    EXPECT_NE(r.m_signers[0]->m_report.Find(LoadResourceString(35666)), -1);
    EXPECT_EQ(r.m_signers[0]->m_report.Find(LoadResourceString(35707)), -1);

    // The same letter for a flat without the key: nothing is shown, the result says why.
    CPop3Client again;
    // A second record is parsed from the same bytes, since the first one now holds the decrypted
    // text.
    again.AddText(crlf.data(), crlf.size());
    std::unique_ptr<MailRecord> other(again.ParseMail(TRUE, nullptr));
    auto carol = Profile("carol");
    carol->ProcessSecureMessage(other.get(), nullptr, FALSE);
    ASSERT_TRUE(other->m_secResult);
    EXPECT_EQ(other->m_secResult->m_decryptionState, 1u);
    EXPECT_TRUE(other->m_secResult->m_flags & CSecResult::kNotDecrypted);
}
