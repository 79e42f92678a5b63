// Received secure letters made by openssl, processed by the flat's profile in one run: every
// layer opened, each kind of letter with its own outcome, and what an export keeps. The profile
// also travels with the flat's settings.
#include "tests/mailsec/SecTestPki.h"

#include "core/HuxFolder.h"
#include "core/MailRecord.h"
#include "core/UserSlot.h"
#include "mailsec/MimeText.h"

using namespace sectest;

namespace {

// Feeds S/MIME letters made by openssl through ProcessSecureMessage and checks the mail record
// that comes back. The fixture plays the receiver: the profile holds bob's key and certificate,
// the test CA is trusted, and Letter wraps text in a record that is flagged S/MIME with its body
// loaded. Outcomes are read from the record's m_secResult, its flags and its body. Two tests go
// further: a certs-only letter completes a pending key, and a profile is saved and reloaded
// through UserSlot by way of the hooks installed in SetUp.
const std::string kBody =
    "Content-Type: text/plain; charset=us-ascii\r\n\r\nSzia Bob, ez egy titkos level.\r\n";

// What mail transport does to a letter: every line ends in CR LF.
std::string Crlf(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a bare LF gains a CR, so "a\nb\r\n" becomes "a\r\nb\r\n" and text already in CR LF
        // form passes unchanged. The export test relies on this, because its text goes through
        // here twice.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out += '\r';
        out += text[i];
    }
    return out;
}

class SecProcessTest : public SecTest {
protected:
    void SetUp() override {
        SecTest::SetUp();
        TrustCa();
        InstallSecProfileHooks();
        m_flat.m_mailAddress = "bob@example.test";
        m_profile.Clear();
        m_profile.m_ownKey = LoadKey("bob");
        m_profile.m_ownCert = LoadCert("bob");
    }
    void TearDown() override {
        // The hooks are static members and would outlive this fixture, so both are emptied here
        // before the base class tears down.
        UserSlot::s_secProfileHooks = UserSlot::SecProfileHooks();
        CHuxFolder::s_processSecureMessage = nullptr;
        SecTest::TearDown();
    }
    std::unique_ptr<MailRecord> Letter(const std::string& text) {
        auto m = std::make_unique<MailRecord>();
        m->m_from = "Alice <alice@example.test>";
        m->m_body = CString(Crlf(text));
        // The record starts as S/MIME and not yet decoded; the tests watch how processing changes
        // these two flags.
        m->m_flags = MailFlags::kSmime;
        m->m_state = MailState::kBodyLoaded;
        return m;
    }
    UserSlot m_flat;
    CSecProfile m_profile;
};

} // namespace

// Signed by alice, then encrypted for bob: decrypted and verified in one run.
TEST_F(SecProcessTest, SignedThenEncrypted) {
    // kBody has its own Content-Type header and blank line, so it is a complete MIME part, and the
    // signature covers those headers as well as the text.
    WriteBytes(PkiDir() + "/body.txt", kBody);
    Sh("openssl smime -sign -in body.txt -signer alice.pem -inkey alice.key -out signed.txt && "
       "openssl smime -encrypt -aes256 -in signed.txt -out se.txt bob.pem");
    auto m = Letter(testsupport::ReadFile(PkiDir() + "/se.txt"));
    m_profile.ProcessSecureMessage(m.get(), &m_flat, FALSE);
    ASSERT_TRUE(m->m_secResult);
    const CSecResult& r = *m->m_secResult;
    EXPECT_EQ(r.m_decryptionState, (DWORD)CSecResult::kDecrypted);
    EXPECT_EQ(r.m_signatureState, (DWORD)CSecResult::kAllSignaturesValid);
    ASSERT_EQ(r.m_signers.size(), 1u);
    EXPECT_NE(r.m_signers[0]->m_report.Find(LoadResourceString(35666)), -1);
    CString with;
    with.Format(LoadResourceString(35670), "bob@example.test");
    EXPECT_NE(r.m_report.Find(with), -1);
    EXPECT_TRUE(r.m_flags & CSecResult::kHasSigners);
    EXPECT_NE(m->m_body.Find("Szia Bob"), -1);
    // Masking with both flags checks two things at once: kDecoded has been set and kSmime has been
    // cleared.
    EXPECT_EQ(m->m_flags & (MailFlags::kSmime | MailFlags::kDecoded), MailFlags::kDecoded);
}

// Each kind of letter ends with its own outcome.
TEST_F(SecProcessTest, OutcomesByKind) {
    WriteBytes(PkiDir() + "/body.txt", kBody);
    WriteBytes(PkiDir() + "/pgp.txt",
               "Content-Type: multipart/signed; protocol=\"application/pgp-signature\"; "
               "micalg=pgp-sha256; boundary=\"b1\"\r\n\r\n--b1\r\n" +
                   kBody +
                   "\r\n--b1\r\nContent-Type: application/pgp-signature\r\n\r\n"
                   "-----BEGIN PGP SIGNATURE-----\r\nxx\r\n-----END PGP "
                   "SIGNATURE-----\r\n--b1--\r\n");
    // With -nodetach the text travels inside the PKCS#7 structure, so it has to be taken out of
    // there to be shown. The second letter is signed by mallory instead of alice, the third is
    // encrypted for carol, whose key this profile lacks, and the last uses triple DES for bob.
    Sh("openssl smime -sign -nodetach -in body.txt -signer alice.pem -inkey alice.key -out opaque.txt && "
       "openssl smime -sign -in body.txt -signer mallory.pem -inkey mallory.key -out untrusted.txt && "
       "openssl smime -encrypt -aes256 -in body.txt -out forcarol.txt carol.pem && "
       "openssl smime -encrypt -des3 -in body.txt -out forbob3des.txt bob.pem");
    // The states are the plain numbers the result should hold. Signature state 1 covers both
    // mallory's signature and the PGP one; the flags column tells these two apart.
    struct Case {
        const char* file;
        DWORD signatureState;
        DWORD decryptionState;
        DWORD flags;
        UINT reportPart;
        bool bodyShown;
    } cases[] = {
        {"opaque.txt", 2, 0, CSecResult::kHasSigners, 35662, true},
        {"untrusted.txt", 1, 0, CSecResult::kHasSigners, 35662, true},
        {"pgp.txt", 1, 0, CSecResult::kPgpSigned, 35662, true},
        {"forcarol.txt", 0, 1, CSecResult::kEncrypted | CSecResult::kNotDecrypted, 35668, false},
        {"forbob3des.txt", 0, 2, CSecResult::kEncrypted | CSecResult::kTripleDes, 35663, true},
    };
    for (const auto& c : cases) {
        auto m = Letter(testsupport::ReadFile(PkiDir() + "/" + c.file));
        m_profile.ProcessSecureMessage(m.get(), &m_flat, FALSE);
        ASSERT_TRUE(m->m_secResult) << c.file;
        const CSecResult& r = *m->m_secResult;
        EXPECT_EQ(r.m_signatureState, c.signatureState) << c.file;
        EXPECT_EQ(r.m_decryptionState, c.decryptionState) << c.file;
        // Only the listed flags must be present; a result may carry others without failing the
        // case.
        EXPECT_EQ(r.m_flags & c.flags, c.flags) << c.file;
        EXPECT_NE(r.m_report.Find(LoadResourceString(c.reportPart)), -1) << c.file;
        EXPECT_EQ(m->m_body.Find("Szia Bob") != -1, c.bodyShown) << c.file;
        // This holds even for carol's letter, which stays closed: with FALSE as the last argument
        // it still counts as decoded, unlike in the export test below.
        EXPECT_TRUE(m->m_flags & MailFlags::kDecoded) << c.file;
    }
}

// An export keeps a letter it cannot open as it came, S/MIME and all.
TEST_F(SecProcessTest, UndecryptableLetterKeptForExport) {
    WriteBytes(PkiDir() + "/body.txt", kBody);
    Sh("openssl smime -encrypt -aes256 -in body.txt -out forcarol.txt carol.pem");
    // The expected text is converted first, because Letter stores the body with CR LF line ends
    // and the comparison is byte for byte.
    std::string raw = Crlf(testsupport::ReadFile(PkiDir() + "/forcarol.txt"));
    auto m = Letter(raw);
    m_profile.ProcessSecureMessage(m.get(), &m_flat, TRUE);
    EXPECT_EQ(m->m_body.str(), raw);
    EXPECT_TRUE(m->m_flags & MailFlags::kSmime);
    EXPECT_FALSE(m->m_flags & MailFlags::kDecoded);
}

// The footer of signed letters for outside recipients is not part of what the reader sees.
TEST_F(SecProcessTest, FooterCut) {
    // The footer below is formatted with this same address, so the text in the letter agrees with
    // the address the program reports.
    g_caInfoAddress = [] { return CString("https://ca.pelda.hu/"); };
    CString footer;
    footer.Format(LoadResourceString(57808), "https://ca.pelda.hu/");
    // The footer is followed by a line break and a line holding one space, so the cut has to work
    // when the footer is not the very end of the text.
    WriteBytes(PkiDir() + "/footed.txt",
               "Content-Type: text/plain; charset=us-ascii\r\n\r\nSzia Bob!" + footer.str() + "\r\n \r\n");
    Sh("openssl smime -sign -in footed.txt -signer alice.pem -inkey alice.key -out footsigned.txt");
    auto m = Letter(testsupport::ReadFile(PkiDir() + "/footsigned.txt"));
    m_profile.ProcessSecureMessage(m.get(), &m_flat, FALSE);
    // The footer was part of what alice signed, and the signature still counts as valid although
    // the shown body no longer contains it.
    EXPECT_EQ(m->m_secResult->m_signatureState, 2u);
    std::string body = m->m_body.str();
    EXPECT_EQ(body.find("Digit"), std::string::npos) << body;
    EXPECT_NE(body.find("Szia Bob!"), std::string::npos) << body;
}

// The certificate of the key waiting here, arriving by mail, becomes the own certificate; the
// letter stays as it came.
TEST_F(SecProcessTest, CertificateArrivesByMail) {
    CSecProfile p;
    p.Clear();
    p.m_pendingKey = LoadKey("carol");
    // The subject set here has the same name and address as the certificate issued below; a
    // matching key alone is not enough for the certificate to be taken over.
    p.SetRequestSubject("HUX felhasznalo", "carol@example.test");
    Sh("openssl req -new -key carol.key -subj '/CN=HUX "
       "felhasznalo/emailAddress=carol@example.test/O=HUX/L=Budapest/C=HU'"
       " -out carolhux.csr && openssl x509 -req -in carolhux.csr -CA ca.pem -CAkey ca.key -days 30 "
       "-set_serial 0x777"
       " -out carolhux.pem && openssl crl2pkcs7 -nocrl -certfile carolhux.pem -certfile ca.pem -outform DER"
       " -out carol.p7c");
    std::string der = testsupport::ReadFile(PkiDir() + "/carol.p7c");
    CMimeText text;
    text.AppendSmimePartHeaders(kPartCertsOnly);
    text.Base64Encode((const BYTE*)der.data(), (int)der.size());
    auto m = Letter(text.str());
    p.ProcessSecureMessage(m.get(), &m_flat, FALSE);
    EXPECT_TRUE(KeyMatchesCert(p.m_ownCert, p.m_ownKey));
    // The chain holds the new certificate and the CA above it.
    EXPECT_EQ(sk_X509_num(p.m_ownChain), 2);
    EXPECT_TRUE(m->m_flags & MailFlags::kSmime);
}

// The profile is loaded and saved with the flat's settings once the security code has given the
// flats their hooks; moving out empties it.
TEST_F(SecProcessTest, ProfileTravelsWithTheFlatSettings) {
    {
        // The first slot lives in its own block and is gone before the second one loads, so what
        // the second finds can only come from the stored settings of flat 2.
        UserSlot flat;
        flat.SetFlatNumber(2);
        flat.LoadSettings();
        // LoadSettings itself provides the profile; the test never creates one.
        ASSERT_TRUE(flat.m_secProfile);
        flat.m_secProfile->m_ownKey = LoadKey("alice");
        flat.m_secProfile->m_ownCert = LoadCert("alice");
        flat.m_secProfile->m_certTag = "t9";
        flat.SaveSettings();
    }
    UserSlot again;
    again.SetFlatNumber(2);
    again.LoadSettings();
    ASSERT_TRUE(again.m_secProfile);
    EXPECT_TRUE(KeyMatchesCert(again.m_secProfile->m_ownCert, again.m_secProfile->m_ownKey));
    EXPECT_EQ(again.m_secProfile->m_certTag, CString("t9"));
    UserSlot::s_secProfileHooks.clear(again.m_secProfile);
    EXPECT_EQ(again.m_secProfile->m_ownKey, nullptr);
    // Clearing drops the keys but leaves an issuer list that still continues in the program-wide
    // one.
    EXPECT_EQ(again.m_secProfile->m_issuers->GetParent(), GetGlobalIssuerList());
}
