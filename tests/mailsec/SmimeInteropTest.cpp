// S/MIME against two independent implementations: letters that openssl and gpgsm sign and
// encrypt are opened here, and what this code signs and encrypts is opened by them.
#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/TestSupport.h"
#include "tests/mailsec/SharedPki.h"
#include "core/CProfileStore.h"
#include "core/HuxApp.h"
#include "core/Notesz.h"
#include "mailsec/MimeText.h"
#include "mailsec/Smime.h"
#include "platform/base/Resource.h"
#include "res/ProgramResources.h"

using testsupport::ReadFile;
using testsupport::RunCommand;

namespace {

// Scratch folder of this process, made by SetUpTestSuite and removed by TearDownTestSuite. Shell
// changes into it before each command, so the tests name certificates, keys and letters by bare
// file name, while the helpers that open files directly put it in front themselves.
std::string g_dir;
// Home of gpgsm, with its own keys, agent and trust list. It lies inside g_dir, so it disappears
// with it.
std::string g_gnupg;
// Set as the very last step of the setup. An early return there leaves it false, and SetUp then
// fails each test.
bool g_ready = false;
// Output of the setup step that ran last, or the name of the file gpgsm refused; SetUp prints it
// when g_ready is false.
std::string g_setupError;

// Runs a command line inside g_dir and returns its output, which is often the letter under test.
// With a status pointer the exit code goes to the caller and nothing is checked. Without one, a
// nonzero code is recorded as a failure, but the test goes on with whatever output there was.
std::string Shell(const std::string& command, int* status = nullptr) {
    int st = 0;
    // A failed cd stops the command from running in some other folder. In a pipeline the exit code
    // is that of the last command alone.
    std::string out = RunCommand("cd '" + g_dir + "' && " + command, st);
    if (status)
        *status = st;
    else
        EXPECT_EQ(st, 0) << command << "\n" << out;
    return out;
}

std::string Gpgsm(const std::string& args, int* status = nullptr) {
    return Shell("echo secret | GNUPGHOME='" + g_gnupg +
                     "' gpgsm --batch --pinentry-mode loopback --passphrase-fd 0 " + args + " 2>/dev/null",
                 status);
}

void WriteFile(const std::string& name, const std::string& bytes) {
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the next command reads it.
    std::ofstream(g_dir + "/" + name, std::ios::binary) << bytes;
}

// What mail transport does to a letter: every line ends in CR LF.
std::string Transported(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A line feed that already follows a carriage return is left alone, so "a\nb\r\n" becomes
        // "a\r\nb\r\n" and a second run changes nothing. The test for i == 0 comes first because
        // there is no earlier character to look at.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out += '\r';
        out += text[i];
    }
    return out;
}

// Certificates and keys by file name, loaded on first use. The maps own them until
// TearDownTestSuite, so what Cert and Key return is borrowed and must not be freed by a test.
std::map<std::string, X509*> g_certs;
std::map<std::string, EVP_PKEY*> g_keys;

X509* Cert(const std::string& name) {
    // A reference into the map: a new name starts as null, and the assignment below fills the
    // cache itself. A file that could not be read stays null and is tried again on the next call.
    X509*& c = g_certs[name];
    if (!c) {
        FILE* f = fopen((g_dir + "/" + name + ".pem").c_str(), "r");
        if (f) {
            c = PEM_read_X509(f, nullptr, nullptr, nullptr);
            fclose(f);
        }
    }
    return c;
}

// Works as Cert does, but reads the private key from the .key file of the same name.
EVP_PKEY* Key(const std::string& name) {
    EVP_PKEY*& k = g_keys[name];
    if (!k) {
        FILE* f = fopen((g_dir + "/" + name + ".key").c_str(), "r");
        if (f) {
            k = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
            fclose(f);
        }
    }
    return k;
}

// A complete MIME entity, headers included, already with CR LF line ends. It can thus be signed as
// it stands, and the text that comes out of an envelope can be compared with it exactly.
const std::string kBody =
    "Content-Type: text/plain; charset=us-ascii\r\n\r\nSzia Bob, ez egy alairt level.\r\n";

// What the processing of a received letter finds, layer by layer.
struct Opened {
    // What is left once the layers are off: the innermost entity, or empty text when an envelope
    // did not open.
    CString text;
    // The tests expect 0 for a letter without a signature, 2 when the signatures hold, and 1 as
    // soon as one layer has failed, even if another layer is valid.
    DWORD signatureState = 0;
    CSignerList signers;
    // Collects the certificates found during verification. The destructor frees the stack together
    // with its elements, so an Opened is handed on by reference: a copy would free the same stack
    // twice.
    STACK_OF(X509) * certificates = sk_X509_new_null();
    SmimeEnvelopeOutcome envelope;
    ~Opened() { sk_X509_pop_free(certificates, X509_free); }
    // Null when there is no such signer, so the tests assert the number of signers before they use
    // the result.
    const CSignerStatus* Signer(size_t i = 0) const {
        return i < signers.size() ? signers[i].get() : nullptr;
    }
};

// Names are those of the files in g_dir. An empty Keys is enough for letters that are signed but
// not encrypted; {"bob", false, {"carol", "bob"}} means Bob's certificate without its key, plus
// two stored keys to try.
struct Keys {
    const char* own = nullptr;             // the flat's own certificate and key
    bool ownKey = true;                    // false: the certificate only
    std::vector<const char*> entries = {}; // stored keys
};

// Takes a letter apart from the outside in. Each pass classifies the current text, verifies or
// decrypts that layer, and puts the content in its place for the next pass. It ends at text that
// is no S/MIME layer, at a signed letter that cannot be split, or at a part that is neither
// envelope nor signed data.
void Open(const std::string& letter, const Keys& keys, Opened& o) {
    X509_STORE* store = X509_STORE_new();
    // The store takes its own reference, so the cached certificate survives the X509_STORE_free
    // below. This CA is the one trusted root; every other root counts as untrusted.
    X509_STORE_add_cert(store, Cert("ca"));
    std::vector<SmimeKeyCandidate> entries;
    for (const char* e : keys.entries)
        entries.push_back({Cert(e), Key(e), CString(std::string(e) + "@example.test")});
    X509* ownCert = keys.own ? Cert(keys.own) : nullptr;
    // Stays null when ownKey is false, which gives the case of an own certificate whose key is
    // missing.
    EVP_PKEY* ownKey = keys.own && keys.ownKey ? Key(keys.own) : nullptr;
    CMimeText t(letter.c_str());
    // The limit bounds the work on deeply nested letters. A signed and encrypted letter needs two
    // passes and a third that finds plain text and stops.
    for (int layer = 0; layer < 8; ++layer) {
        SmimeKind kind = t.ClassifySmimeMessage(0);
        if (kind == kSmimeMultipartSigned) {
            // Splitting also changes t: afterwards it holds just the signed entity. That is why t
            // can be given to the verification as the signed content, and why the next pass goes
            // on with what was inside.
            PKCS7* sig = t.SmimeSplitSigned(FALSE);
            if (!sig)
                break;
            SmimeVerifySignatures(&t, sig, store, o.certificates, o.signers, o.signatureState);
            PKCS7_free(sig);
            continue;
        }
        if (kind != kSmimeEnveloped && kind != kSmimeSignedData && kind != kSmimeUnknownPkcs7)
            break;
        // The kind is passed in and may be changed by the decoding, so a part first seen as
        // unknown PKCS7 can still turn out to be an envelope or signed data. The checks below use
        // the new value.
        PKCS7* p7 = t.DecodeSmimePart(kind);
        if (kind == kSmimeEnveloped) {
            CString plain;
            SmimeOpenEnvelope(p7, ownCert, ownKey, entries, plain, o.envelope);
            // The decrypted text becomes the letter of the next pass, so a signature inside the
            // envelope is verified in the same run. After a failed decryption it is empty and the
            // loop finds nothing more.
            t = CMimeText(plain);
        } else if (kind == kSmimeSignedData) {
            CString inside;
            // An opaque signature carries its content within itself, hence no separate text. The
            // content is taken out below whatever the verdict was; the verdict stays in
            // o.signatureState.
            SmimeVerifySignatures(nullptr, p7, store, o.certificates, o.signers, o.signatureState);
            SmimeSignedContent(p7, inside);
            t = CMimeText(inside);
        }
        PKCS7_free(p7);
        if (kind != kSmimeEnveloped && kind != kSmimeSignedData)
            break;
    }
    o.text = t;
    X509_STORE_free(store);
}

// Turns a raw DER file, as gpgsm writes it, into a MIME entity that Open can classify. The empty
// line ends the headers, so the Base64 text must come after it.
std::string Base64Part(const std::string& derFile, const char* type) {
    CMimeText t;
    t.AppendLine((std::string("Content-Type: ") + type).c_str());
    t.AppendLine("Content-Transfer-Encoding: base64");
    t.AppendLine("");
    std::string der = ReadFile(g_dir + "/" + derFile);
    t.Base64Encode((const BYTE*)der.data(), (int)der.size());
    return t.str();
}

std::string Der(PKCS7* p7) {
    unsigned char* der = nullptr;
    // With a null pointer passed in, the library allocates the buffer, which must go back through
    // OPENSSL_free. A failed encoding gives an empty string.
    int n = i2d_PKCS7(p7, &der);
    std::string out(n > 0 ? (const char*)der : "", n > 0 ? (size_t)n : 0);
    OPENSSL_free(der);
    return out;
}

// The stack borrows its certificates from the cache. Callers release it with sk_X509_free;
// sk_X509_pop_free would free the cached certificates too.
STACK_OF(X509) * Certs(std::initializer_list<const char*> names) {
    STACK_OF(X509)* s = sk_X509_new_null();
    for (const char* n : names)
        sk_X509_push(s, Cert(n));
    return s;
}

// A letter signed here as the writing screen signs it: the signed entity, headers above it.
std::string OurSignedLetter(const char* signer, const std::string& body = kBody) {
    STACK_OF(X509)* chain = Certs({signer, "ca"});
    // Both the signer and the CA are offered, but the last argument says that the letter stays
    // inside the service, so the self-signed CA is left out of the signature.
    PKCS7* sig = SmimeSignContent(CString(body.c_str()), Cert(signer), Key(signer), chain, TRUE, FALSE);
    sk_X509_free(chain);
    // An EXPECT, since a fatal assertion cannot be used in a function that returns a value.
    EXPECT_NE(sig, nullptr);
    // The multipart is built from the same body that was signed. A difference of a single byte
    // between the two would make the signature fail.
    CMimeText t(body.c_str());
    t.BuildMultipartSigned(sig);
    PKCS7_free(sig);
    return t.str();
}

// A letter signed by the library's own signing, announcing exactly the given ciphers.
std::string SignedAnnouncing(const char* signer, std::initializer_list<int> ciphers) {
    // PARTIAL puts off the signing until PKCS7_final, so that a signer and its attribute can be
    // added first. NOSMIMECAP keeps the library's own cipher list out. BINARY hashes the bytes
    // unchanged, and DETACHED leaves the content out, as it travels in the first part of the
    // multipart.
    const int flags = PKCS7_DETACHED | PKCS7_BINARY | PKCS7_PARTIAL | PKCS7_NOSMIMECAP;
    PKCS7* p7 = PKCS7_sign(nullptr, nullptr, nullptr, nullptr, flags);
    PKCS7_SIGNER_INFO* si =
        p7 ? PKCS7_sign_add_signer(p7, Cert(signer), Key(signer), EVP_sha256(), flags) : nullptr;
    EXPECT_NE(si, nullptr);
    STACK_OF(X509_ALGOR)* caps = sk_X509_ALGOR_new_null();
    for (int nid : ciphers)
        PKCS7_simple_smimecap(caps, nid, -1);
    // The list is encoded into the signer's signed attributes, so it has to be there before
    // PKCS7_final signs them. The list itself can be freed right afterwards.
    EXPECT_EQ(PKCS7_add_attrib_smimecap(si, caps), 1);
    sk_X509_ALGOR_pop_free(caps, X509_ALGOR_free);
    BIO* in = BIO_new_mem_buf(kBody.data(), (int)kBody.size());
    EXPECT_EQ(PKCS7_final(p7, in, flags), 1);
    BIO_free(in);
    CMimeText t(kBody.c_str());
    t.BuildMultipartSigned(p7);
    PKCS7_free(p7);
    return t.str();
}

// Encrypts content for the named recipients and returns it as a MIME part. The tests expect
// AES-256 when strong is true and TripleDES when it is false. Content should be a whole MIME
// entity, because that is what the reader gets after decrypting.
std::string OurEnvelopePart(const std::string& content, std::initializer_list<const char*> to, bool strong) {
    STACK_OF(X509)* recipients = Certs(to);
    PKCS7* env = EncryptEnvelope(CString(content.c_str()), recipients, strong);
    sk_X509_free(recipients);
    EXPECT_NE(env, nullptr);
    CMimeText t;
    t.AppendSmimePartHeaders(kPartEnveloped);
    t.AppendPkcs7(env);
    PKCS7_free(env);
    return t.str();
}

} // namespace

// The folder, the gpgsm home and the loaded certificates are set up once and shared by the tests.
// Each test writes the files it reads, so it can run alone or in any order, even though names such
// as body.txt are used again.
class SmimeInteropTest : public ::testing::Test {
protected:
    // Nothing here fails the suite by itself (that would only skip its tests): each test's
    // SetUp fails instead when the peers could not be set up.
    static void SetUpTestSuite() {
        // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
        // six X characters.
        char dir[] = "/tmp/smimeXXXXXX";
        g_dir = mkdtemp(dir);
        g_gnupg = g_dir + "/gnupg";
        int st;
        g_setupError = testsupport::CopyTestPki(g_dir, st);
        if (st != 0)
            return;
        // CRL checks, policy checks and dirmngr are switched off, so gpgsm needs no network. The
        // trust list takes the SHA-1 fingerprint of the CA, the text after "=" in openssl's
        // output; without that entry gpgsm would not accept the CA as a root. The folder is open
        // to its owner alone, as GnuPG expects of its home.
        g_setupError = RunCommand(
            "mkdir -m 700 '" + g_gnupg + "' && cd '" + g_gnupg +
                "' && printf 'disable-crl-checks\\ndisable-policy-checks\\ndisable-dirmngr\\n' > gpgsm.conf"
                " && echo allow-loopback-pinentry > gpg-agent.conf"
                " && echo \"$(openssl x509 -in ../ca.pem -noout -fingerprint -sha1 | cut -d= -f2) S relax\""
                " > trustlist.txt",
            st);
        if (st != 0)
            return;
        // The agent is started first and each import tried again: on a busy machine a fresh
        // agent can miss gpgsm's first call.
        RunCommand("GNUPGHOME='" + g_gnupg + "' gpgconf --launch gpg-agent 2>&1", st);
        // The CA goes first so that the users' chains can be completed. The two .p12 files bring
        // Alice's key for signing and Bob's for decrypting.
        for (const char* file : {"ca.pem", "alice-legacy.p12", "bob-legacy.p12"}) {
            // Starts as a failure so that the loop is entered. There are up to five attempts with
            // half a second before each one after the first, so at most two seconds of waiting per
            // file. Passing the pointer also keeps Shell from recording a failed attempt as a test
            // failure.
            int imported = -1;
            for (int attempt = 0; attempt < 5 && imported != 0; ++attempt) {
                if (attempt)
                    usleep(500000);
                Gpgsm(std::string("--import ") + file, &imported);
            }
            if (imported != 0) {
                g_setupError = std::string("gpgsm could not import ") + file;
                return;
            }
        }
        g_ready = true;
    }
    static void TearDownTestSuite() {
        // Entries that never loaded are null, which the free functions accept.
        for (auto& [name, cert] : g_certs)
            X509_free(cert);
        for (auto& [name, key] : g_keys)
            EVP_PKEY_free(key);
        g_certs.clear();
        g_keys.clear();
        int st;
        // The agent is stopped before its home is deleted, or it would be left running without
        // one. The semicolon lets the deletion go ahead even when gpgconf fails.
        RunCommand("GNUPGHOME='" + g_gnupg + "' gpgconf --kill all 2>/dev/null; rm -rf '" + g_dir + "'", st);
    }
    void SetUp() override {
        // A peer that could not be set up fails every test rather than skipping it.
        ASSERT_TRUE(g_ready) << "the certificate authority or gpgsm could not be set up:\n" << g_setupError;
        // The status texts and cipher names that the tests compare are loaded from these
        // resources.
        SetResourceModules({&ProgramResources()});
    }
};

// Signed letters of both peers, detached and opaque, with SHA-256 and SHA-1.
TEST_F(SmimeInteropTest, TheirSignaturesVerify) {
    WriteFile("body.txt", kBody);
    // The value -1 includes the whole chain in the signature. One output is a detached signature,
    // the other carries the body within it.
    Gpgsm("-u alice@example.test --detach-sign --include-certs -1 body.txt > g.p7s");
    Gpgsm("-u alice@example.test --sign --include-certs -1 body.txt > g.p7m");
    std::string boundary = "gpgsm-b0undary";
    // gpgsm writes the bare signature, so the multipart is put together by hand. The line break in
    // front of a boundary belongs to the boundary and not to the signed text; kBody therefore
    // keeps its own final CR LF and is followed by another.
    std::string gpgsmMultipart = "Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; "
                                 "micalg=sha-256; boundary=" +
                                 boundary + "\r\n\r\n--" + boundary + "\r\n" + kBody + "\r\n--" + boundary +
                                 "\r\n" + Base64Part("g.p7s", "application/pkcs7-signature") + "--" +
                                 boundary + "--\r\n";
    // Boundary lines followed by blanks, as some relays leave them.
    std::string blanks = Shell("openssl smime -sign -in body.txt -signer alice.pem -inkey alice.key");
    // The 10 is the length of boundary=" with its opening quote, so b is where the boundary's
    // value starts.
    size_t b = blanks.find("boundary=\"") + 10;
    std::string line = "\n--" + blanks.substr(b, blanks.find('"', b) - b);
    // The search wants a line end right after the boundary, so it finds the separating lines but
    // not the closing one, which goes on with "--". A changed line no longer matches, and the
    // search moves on from there.
    for (size_t at = blanks.find(line + "\n"); at != std::string::npos; at = blanks.find(line + "\n", at + 1))
        blanks.insert(at + line.size(), " \t");
    // Without this check, a change in openssl's line ends could leave the letter untouched, and
    // the case would quietly test nothing new.
    ASSERT_NE(blanks.find(" \t\n"), std::string::npos);
    struct Case {
        const char* name;
        std::string letter;
    } cases[] = {
        {"boundary lines with blanks", blanks},
        {"smime",
         Shell(
             "openssl smime -sign -in body.txt -signer alice.pem -inkey alice.key -from alice@example.test")},
        {"smime sha1", Shell("openssl smime -sign -md sha1 -in body.txt -signer alice.pem -inkey alice.key")},
        {"smime md5", Shell("openssl smime -sign -md md5 -in body.txt -signer alice.pem -inkey alice.key")},
        {"cms", Shell("openssl cms -sign -in body.txt -signer alice.pem -inkey alice.key -certfile ca.pem")},
        {"cms opaque", Shell("openssl cms -sign -nodetach -in body.txt -signer alice.pem -inkey alice.key")},
        {"gpgsm", gpgsmMultipart},
        {"gpgsm opaque", Base64Part("g.p7m", "application/pkcs7-mime; smime-type=signed-data")},
    };
    // SHA-1 and MD5 signatures are expected to verify like the others. Just one of these letters
    // has a From line, so the name and address must come from the certificate.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opened o;
        Open(Transported(c.letter), {}, o);
        ASSERT_EQ(o.signers.size(), 1u);
        EXPECT_EQ(o.Signer()->m_status, 0u) << CSignerStatus::StatusText(o.Signer()->m_status);
        EXPECT_EQ(o.Signer()->m_email, "alice@example.test");
        EXPECT_EQ(o.Signer()->m_name, "Alice Teszt");
        EXPECT_EQ(o.signatureState, 2u);
        EXPECT_NE(o.text.Find("ez egy alairt level"), -1);
    }
}

TEST_F(SmimeInteropTest, TheirEnvelopesDecrypt) {
    WriteFile("body.txt", kBody);
    // No cipher is named here, so the gpgsm row below expects what gpgsm chooses by itself,
    // AES-128.
    Gpgsm("-r bob@example.test --encrypt body.txt > g.env");
    // RC2 and single DES live in OpenSSL's legacy provider. Once a provider is named, the default
    // one is no longer loaded by itself, so both are listed.
    const std::string legacy = " -provider legacy -provider default";
    struct Case {
        const char* name;
        std::string letter;
        const char* cipher;
        bool tripleDes;
    } cases[] = {
        {"aes256", Shell("openssl cms -encrypt -aes256 -in body.txt bob.pem"), "AES-256 cbc (256 bit)",
         false},
        {"aes128", Shell("openssl smime -encrypt -aes128 -in body.txt bob.pem"), "AES-128 cbc (128 bit)",
         false},
        {"3des", Shell("openssl smime -encrypt -des3 -in body.txt bob.pem"), "TripleDES ede3-cbc (168 bit)",
         true},
        {"rc2-128", Shell("openssl smime -encrypt -rc2-128" + legacy + " -in body.txt bob.pem"),
         "RC2/128 (128 bit)", false},
        {"rc2-64", Shell("openssl smime -encrypt -rc2-64" + legacy + " -in body.txt bob.pem"),
         "RC2/64 (64 bit)", false},
        {"rc2-40", Shell("openssl smime -encrypt -rc2-40" + legacy + " -in body.txt bob.pem"),
         "RC2/40 (40 bit)", false},
        {"des", Shell("openssl smime -encrypt -des" + legacy + " -in body.txt bob.pem"), "DES cbc (56 bit)",
         false},
        {"gpgsm", Base64Part("g.env", "application/pkcs7-mime; smime-type=enveloped-data"),
         "AES-128 cbc (128 bit)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opened o;
        Open(Transported(c.letter), {"bob"}, o);
        EXPECT_EQ(o.envelope.state, 2u);
        EXPECT_EQ(o.envelope.cipherName, c.cipher);
        EXPECT_EQ(o.envelope.decryptor, "bob@example.test");
        // The two values differ in the bit 0x80, which is expected for TripleDES and for no other
        // cipher in the table.
        EXPECT_EQ(o.envelope.flags, c.tripleDes ? 0x92u : 0x12u);
        EXPECT_EQ(o.text.str(), kBody);
    }
}

TEST_F(SmimeInteropTest, TheirSignedThenEncryptedLettersOpenInOneRun) {
    WriteFile("body.txt", kBody);
    Shell("openssl smime -sign -in body.txt -signer alice.pem -inkey alice.key > signed.txt");
    Gpgsm("-u alice@example.test --sign --include-certs -1 body.txt > g.p7m");
    Gpgsm("-r bob@example.test --encrypt g.p7m > g.tmp");
    // The signed data is wrapped in MIME headers before it is encrypted, because Open classifies
    // the decrypted text by its headers.
    WriteFile("g-inner.txt", Base64Part("g.p7m", "application/pkcs7-mime; smime-type=signed-data"));
    Gpgsm("-r bob@example.test --encrypt g-inner.txt > g.env");
    std::string cases[] = {
        Shell("openssl smime -encrypt -aes256 -in signed.txt bob.pem"),
        Shell("openssl smime -sign -in body.txt -signer alice.pem -inkey alice.key | "
              "openssl cms -encrypt -des3 bob.pem alice.pem"),
        Base64Part("g.env", "application/pkcs7-mime; smime-type=enveloped-data"),
    };
    // In each letter the first pass of Open decrypts with Bob's key and the second verifies
    // Alice's signature. The envelope and the signature must therefore both report state 2 from
    // one call.
    for (const std::string& letter : cases) {
        Opened o;
        Open(Transported(letter), {"bob"}, o);
        EXPECT_EQ(o.envelope.state, 2u);
        ASSERT_EQ(o.signers.size(), 1u);
        EXPECT_EQ(o.Signer()->m_status, 0u) << CSignerStatus::StatusText(o.Signer()->m_status);
        EXPECT_EQ(o.signatureState, 2u);
        EXPECT_NE(o.text.Find("ez egy alairt level"), -1);
    }
}

TEST_F(SmimeInteropTest, OurSignaturesVerifyInBothPeers) {
    // There is no empty line after these headers: the signed entity starts with headers of its
    // own, and together they form one header block.
    std::string letter =
        "From: alice@example.test\r\nTo: bob@example.test\r\nSubject: alairt\r\nMIME-Version: 1.0\r\n" +
        OurSignedLetter("alice");
    EXPECT_NE(letter.find("micalg=sha-256;"), std::string::npos);
    WriteFile("ours-signed.txt", letter);
    // openssl reports the verdict on standard error, so that is merged into the output searched
    // below.
    std::string out = Shell("openssl smime -verify -CAfile ca.pem -in ours-signed.txt 2>&1");
    EXPECT_NE(out.find("Verification successful"), std::string::npos) << out;
    EXPECT_NE(out.find("ez egy alairt level"), std::string::npos);

    // The signature as gpgsm reads it, over the exact signed bytes.
    CMimeText t(letter.c_str());
    // After the split t holds the signed entity without the outer headers, and so it can be
    // written out as the content to check.
    PKCS7* sig = t.SmimeSplitSigned(FALSE);
    ASSERT_NE(sig, nullptr);
    WriteFile("ours.p7s", Der(sig));
    WriteFile("ours-content.txt", t.str());
    int st;
    // The status lines go to standard output, since Gpgsm throws standard error away.
    out = Gpgsm("--status-fd 1 --verify ours.p7s ours-content.txt", &st);
    EXPECT_EQ(st, 0) << out;
    EXPECT_NE(out.find("GOODSIG"), std::string::npos) << out;

    // SHA-256, and capabilities that ask for nothing weaker than TripleDES.
    out = Shell("openssl asn1parse -inform DER -in ours.p7s");
    EXPECT_NE(out.find(":sha256"), std::string::npos);
    EXPECT_NE(out.find(":S/MIME Capabilities"), std::string::npos);
    EXPECT_NE(out.find(":aes-256-cbc"), std::string::npos);
    EXPECT_NE(out.find(":des-ede3-cbc"), std::string::npos);
    EXPECT_EQ(out.find(":rc2-cbc"), std::string::npos);
    EXPECT_EQ(out.find(":des-cbc"), std::string::npos);
    PKCS7_free(sig);

    // The self-signed root travels only in letters that leave the service.
    for (BOOL outside : {FALSE, TRUE}) {
        STACK_OF(X509)* own = Certs({"alice", "ca"});
        PKCS7* p7 = SmimeSignContent(CString("x"), Cert("alice"), Key("alice"), own, TRUE, outside);
        sk_X509_free(own);
        ASSERT_NE(p7, nullptr);
        // The stack holds Alice and the CA in both passes, so the count shows whether the CA was
        // left out.
        EXPECT_EQ(sk_X509_num(p7->d.sign->cert), outside ? 2 : 1);
        EXPECT_TRUE(PKCS7_get_detached(p7));
        PKCS7_free(p7);
    }

    // A key that is not the certificate's signs nothing.
    STACK_OF(X509)* chain = Certs({"alice"});
    EXPECT_EQ(SmimeSignContent(CString("x"), Cert("alice"), Key("bob"), chain, TRUE, FALSE), nullptr);
    sk_X509_free(chain);
}

TEST_F(SmimeInteropTest, OurEnvelopesDecryptInBothPeers) {
    for (bool strong : {true, false}) {
        SCOPED_TRACE(strong ? "aes" : "3des");
        WriteFile("ours-env.txt", OurEnvelopePart(kBody, {"bob", "alice"}, strong));
        // If the letter cannot be read as PEM, openssl first extracts the PKCS7 structure from it.
        // The output is searched for the cipher's name.
        std::string out = Shell("openssl asn1parse -in ours-env.txt -inform PEM 2>/dev/null || "
                                "openssl smime -pk7out -in ours-env.txt | openssl asn1parse");
        EXPECT_NE(out.find(strong ? ":aes-256-cbc" : ":des-ede3-cbc"), std::string::npos);
        EXPECT_EQ(Shell("openssl cms -decrypt -recip bob.pem -inkey bob.key -in ours-env.txt"), kBody);
        EXPECT_EQ(Shell("openssl smime -decrypt -recip alice.pem -inkey alice.key -in ours-env.txt"), kBody);
        CMimeText part(ReadFile(g_dir + "/ours-env.txt").c_str());
        // Needs no starting value, as DecodeSmimePart sets it.
        SmimeKind kind;
        PKCS7* p7 = part.DecodeSmimePart(kind);
        ASSERT_NE(p7, nullptr);
        WriteFile("ours.env", Der(p7));
        // Version 0 and one recipient info each (a SET OF, so DER sorts them).
        ASSERT_EQ(ASN1_INTEGER_get(p7->d.enveloped->version), 0);
        ASSERT_EQ(sk_PKCS7_RECIP_INFO_num(p7->d.enveloped->recipientinfo), 2);
        // Comparing sets of serial numbers keeps the check independent of the order in which the
        // recipients were encoded.
        std::set<long> serials;
        for (int i = 0; i < 2; ++i)
            serials.insert(ASN1_INTEGER_get(
                sk_PKCS7_RECIP_INFO_value(p7->d.enveloped->recipientinfo, i)->issuer_and_serial->serial));
        EXPECT_EQ(serials, (std::set<long>{ASN1_INTEGER_get(X509_get0_serialNumber(Cert("alice"))),
                                           ASN1_INTEGER_get(X509_get0_serialNumber(Cert("bob")))}));
        PKCS7_free(p7);
        int st;
        out = Gpgsm("--decrypt ours.env", &st);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(out, kBody);
        // The sender reads its own copy.
        Opened o;
        Open(ReadFile(g_dir + "/ours-env.txt"), {"alice"}, o);
        EXPECT_EQ(o.envelope.state, 2u);
        EXPECT_EQ(o.envelope.decryptor, "alice@example.test");
        EXPECT_EQ(o.text.str(), kBody);
    }
}

TEST_F(SmimeInteropTest, OurSignedThenEncryptedLetterOpensInPeers) {
    WriteFile("ours-se.txt", OurEnvelopePart(OurSignedLetter("alice"), {"bob"}, true));
    // openssl removes the envelope and then checks the signature in the result, so the signed
    // letter must have come through encryption unchanged. Further down, Open does both steps in
    // one call.
    Shell("openssl cms -decrypt -recip bob.pem -inkey bob.key -in ours-se.txt > inner.txt");
    std::string out = Shell("openssl smime -verify -CAfile ca.pem -in inner.txt 2>&1");
    EXPECT_NE(out.find("Verification successful"), std::string::npos) << out;
    Opened o;
    Open(ReadFile(g_dir + "/ours-se.txt"), {"bob"}, o);
    EXPECT_EQ(o.envelope.state, 2u);
    EXPECT_EQ(o.signatureState, 2u);
    EXPECT_EQ(o.text.str(), kBody);
}

// Each way a signature fails has its own status and text.
TEST_F(SmimeInteropTest, FailedSignaturesHaveTheirOwnStatus) {
    WriteFile("body.txt", kBody);
    std::string tampered = Shell("openssl smime -sign -in body.txt -signer alice.pem -inkey alice.key");
    size_t at = tampered.find("alairt level");
    ASSERT_NE(at, std::string::npos);
    // The signature is detached, so the body can be read and changed in the letter. Both words
    // have six letters, so the rest of the letter stays where it was and the content alone
    // differs.
    tampered.replace(at, 6, "hamis!");
    // The two mallory rows differ in -certfile only. Without the rogue root the issuer cannot be
    // found; with it the chain is complete but ends in a root that is not in Open's store.
    struct Case {
        const char* name;
        std::string letter;
        DWORD status;
    } cases[] = {
        {"tampered", tampered, CSignerStatus::kContentChanged},
        {"expired", Shell("openssl smime -sign -in body.txt -signer dave.pem -inkey dave.key"),
         CSignerStatus::kExpired},
        {"not yet valid", Shell("openssl smime -sign -in body.txt -signer erin.pem -inkey erin.key"),
         CSignerStatus::kNotYetValid},
        {"untrusted issuer", Shell("openssl smime -sign -in body.txt -signer mallory.pem -inkey mallory.key"),
         CSignerStatus::kIssuerNotFound},
        {"untrusted root carried",
         Shell("openssl smime -sign -in body.txt -signer mallory.pem -inkey mallory.key -certfile rogue.pem"),
         CSignerStatus::kUntrustedRoot},
        {"self-signed", Shell("openssl smime -sign -in body.txt -signer selfie.pem -inkey selfie.key"),
         CSignerStatus::kSelfSigned},
        {"certificate missing",
         Shell("openssl smime -sign -nocerts -in body.txt -signer alice.pem -inkey alice.key"),
         CSignerStatus::kNoCertificate},
    };
    // Collects the finished reports. Equal texts would fall together in the set, so its size
    // matches the number of cases only if each report is different.
    std::set<std::string> texts;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opened o;
        Open(Transported(c.letter), {}, o);
        ASSERT_EQ(o.signers.size(), 1u);
        CSignerStatus& s = *o.signers[0];
        EXPECT_EQ(s.m_status, c.status) << CSignerStatus::StatusText(s.m_status);
        EXPECT_EQ(o.signatureState, 1u);
        EXPECT_FALSE(s.m_flags & CSignerStatus::kValid);
        s.FormatReport();
        EXPECT_NE(s.m_report.Find(CSignerStatus::StatusText(c.status)), -1);
        texts.insert(s.m_report.str());
    }
    EXPECT_EQ(texts.size(), std::size(cases));

    // An unsigned letter has no signer and stays "not signed".
    Opened plain;
    Open(kBody, {}, plain);
    EXPECT_EQ(plain.signatureState, 0u);
    EXPECT_TRUE(plain.signers.empty());

    // A later valid layer does not hide an earlier failure.
    Opened nested;
    // Takes the "expired" row by its position, so the order of the table matters. Alice signs
    // Dave's expired letter again: Open meets her valid signature first and his failed one second,
    // and the state must end at 1.
    WriteFile("expired.txt", cases[1].letter);
    Shell("openssl smime -sign -in expired.txt -signer alice.pem -inkey alice.key > nested.txt");
    Open(Transported(ReadFile(g_dir + "/nested.txt")), {}, nested);
    ASSERT_EQ(nested.signers.size(), 2u);
    EXPECT_EQ(nested.signatureState, 1u);
}

TEST_F(SmimeInteropTest, ReportsNameTheSignerAndTheStatus) {
    Opened o;
    Open(OurSignedLetter("alice"), {}, o);
    ASSERT_EQ(o.signers.size(), 1u);
    CSignerStatus& s = *o.signers[0];
    s.FormatReport();
    // The report is compared as a whole: a line with name and address, followed by the text for a
    // valid signature and nothing else.
    CString expected;
    expected.Format(LoadResourceString(35664), "Alice Teszt", "alice@example.test");
    EXPECT_EQ(s.m_report, expected + LoadResourceString(35666));
    // OurSignedLetter announces both ciphers in the signature, and these flags show that they were
    // read back.
    EXPECT_TRUE(s.m_flags & CSignerStatus::kAes);
    EXPECT_TRUE(s.m_flags & CSignerStatus::kTripleDes);
    // Alice signed, but the sender given here is Bob. The report is text built from the flags, so
    // it has to be formatted again before the remark about the sender appears.
    SmimeMarkForeignSigners(CString("Bob <bob@example.test>"), o.signers);
    s.FormatReport();
    EXPECT_NE(s.m_report.Find(LoadResourceString(35707)), -1);
}

// Which key opens an envelope, and what counts as not decrypted.
TEST_F(SmimeInteropTest, EnvelopeKeysAndFailures) {
    std::string forBob = OurEnvelopePart(kBody, {"bob"}, true);
    // In the row with carol and bob, the first stored key does not fit and must be passed over.
    // The rows with state 1 are also those with the bit 0x04 in their flags.
    struct Case {
        const char* name;
        Keys keys;
        DWORD state, flags;
        const char* decryptor;
    } cases[] = {
        {"own key", {"bob"}, 2, 0x12, "bob@example.test"},
        {"another's key only", {"alice"}, 1, 0x06, ""},
        {"own certificate without its key", {"bob", false}, 1, 0x16, ""},
        {"own key missing, a stored key has it",
         {"bob", false, {"carol", "bob"}},
         2,
         0x12,
         "bob@example.test"},
        {"no own certificate, a stored key", {nullptr, true, {"bob"}}, 2, 0x0A, "bob@example.test"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opened o;
        Open(forBob, c.keys, o);
        EXPECT_EQ(o.envelope.state, c.state);
        EXPECT_EQ(o.envelope.flags, c.flags);
        EXPECT_EQ(o.envelope.decryptor, c.decryptor);
        // An envelope that did not open must leave no text at all, not even a part of it.
        EXPECT_EQ(o.text.str(), c.state == 2 ? kBody : "");
    }
}

// A damaged envelope stays undecrypted; the key that matched its recipient info is still named
// as the decryptor, and TripleDES still flagged, so that the security data shows what was tried.
TEST_F(SmimeInteropTest, DamagedEnvelopesAreNotDecrypted) {
    // Builds a good envelope for Bob, lets the caller damage it, and opens it with Bob's
    // certificate and key. A failure can thus come from the damage alone. In each case no plain
    // text may come out.
    auto mangled = [](const std::function<void(PKCS7_ENVELOPE*)>& change, BOOL strong = TRUE) {
        STACK_OF(X509)* to = Certs({"bob"});
        PKCS7* p7 = EncryptEnvelope(CString(kBody.c_str()), to, strong);
        sk_X509_free(to);
        change(p7->d.enveloped);
        CString plain;
        SmimeEnvelopeOutcome r;
        SmimeOpenEnvelope(p7, Cert("bob"), Key("bob"), {}, plain, r);
        PKCS7_free(p7);
        EXPECT_TRUE(plain.IsEmpty());
        return r;
    };
    // A content key of the wrong length, well wrapped for the recipient.
    SmimeEnvelopeOutcome r = mangled([](PKCS7_ENVELOPE* env) {
        // The seven bytes are encrypted correctly with Bob's public key, so unwrapping works and
        // yields a key too short for AES-256, which needs 32 bytes. The failure comes after the
        // recipient was matched, and so the decryptor is still named.
        PKCS7_RECIP_INFO* ri = sk_PKCS7_RECIP_INFO_value(env->recipientinfo, 0);
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(Key("bob"), nullptr);
        unsigned char out[512];
        // Holds the room in the buffer before the call and the length of the result after it. 512
        // bytes are enough for RSA keys of up to 4096 bits.
        size_t n = sizeof out;
        const unsigned char shortKey[7] = {1, 2, 3, 4, 5, 6, 7};
        ASSERT_GT(EVP_PKEY_encrypt_init(ctx), 0);
        ASSERT_GT(EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING), 0);
        ASSERT_GT(EVP_PKEY_encrypt(ctx, out, &n, shortKey, sizeof shortKey), 0);
        ASN1_STRING_set(ri->enc_key, out, (int)n);
        EVP_PKEY_CTX_free(ctx);
    });
    EXPECT_EQ(r.state, 1u);
    EXPECT_EQ(r.flags, 0x16u);
    EXPECT_EQ(r.decryptor, "bob@example.test");
    // Damaged ciphertext: cut inside a block, with either cipher.
    for (BOOL strong : {TRUE, FALSE}) {
        SCOPED_TRACE(strong ? "AES-256" : "TripleDES");
        r = mangled(
            [](PKCS7_ENVELOPE* env) {
                // kBody has 78 bytes, which padding brings to 80 with either cipher. Cutting five
                // leaves 75, a multiple of neither the 16-byte AES block nor the 8-byte TripleDES
                // block.
                ASN1_STRING_set(env->enc_data->enc_data, ASN1_STRING_get0_data(env->enc_data->enc_data),
                                ASN1_STRING_length(env->enc_data->enc_data) - 5);
            },
            strong);
        EXPECT_EQ(r.state, 1u);
        EXPECT_EQ(r.flags, strong ? 0x16u : 0x96u);
        EXPECT_EQ(r.decryptor, "bob@example.test");
    }
    // A damaged wrapped key.
    r = mangled([](PKCS7_ENVELOPE* env) {
        PKCS7_RECIP_INFO* ri = sk_PKCS7_RECIP_INFO_value(env->recipientinfo, 0);
        // An XOR with a nonzero value is certain to change the byte, which writing a fixed value
        // would not be.
        ri->enc_key->data[10] ^= 0x55;
    });
    EXPECT_EQ(r.state, 1u);
    // An algorithm this program does not read.
    r = mangled([](PKCS7_ENVELOPE* env) {
        // The old object is released before it is replaced. The new one comes from the library's
        // built-in table, which a later free leaves alone.
        ASN1_OBJECT_free(env->enc_data->algorithm->algorithm);
        env->enc_data->algorithm->algorithm = OBJ_nid2obj(NID_camellia_256_cbc);
    });
    EXPECT_EQ(r.state, 1u);
    EXPECT_EQ(r.cipherName, LoadResourceString(35706));
    EXPECT_EQ(r.decryptor, "") << "no recipient info was looked at";
}

// The address book learns only the verified signer's certificate, and only for its own address.
TEST_F(SmimeInteropTest, SenderCertificatesTeachTheAddressBook) {
    std::string bookDir = g_dir + "/book";
    ASSERT_EQ(mkdir(bookDir.c_str(), 0700), 0);
    ASSERT_TRUE(HuxProfile().Open((bookDir + "/hux_prof.dat").c_str()));
    std::vector<std::string> messages;
    // The handler refers to the local list, so it is taken away again at the end of the test. The
    // list must still be empty then: learning certificates shows no message box.
    SetMessageBoxHandler([&](const CString& text, UINT, int) {
        messages.push_back(text.str());
        return IDOK;
    });
    CNotesz book(1, 0x1234, (bookDir + "/Notesz1.Dat").c_str());
    book.Load();

    auto verified = [](const std::string& letter, Opened& o) { Open(Transported(letter), {}, o); };
    WriteFile("body.txt", kBody);
    // Alice signs, carrying a certificate of Bob's: a letter "from Bob" teaches nothing.
    Opened forged;
    verified(Shell("openssl smime -sign -in body.txt -signer alice.pem -inkey alice.key -certfile bob.pem"),
             forged);
    ASSERT_EQ(forged.signatureState, 2u);
    EXPECT_EQ(SmimeStoreSenderCertificates(CString("Bob <bob@example.test>"), forged.signers, &book), 0);
    EXPECT_EQ(book.FindByAddress(CString("bob@example.test")), nullptr);
    SmimeMarkForeignSigners(CString("Bob <bob@example.test>"), forged.signers);
    EXPECT_TRUE(forged.signers[0]->m_flags & CSignerStatus::kFromDiffers);

    Opened ours;
    verified(OurSignedLetter("alice"), ours);
    // The address matches in spite of its capital letters, and the entry takes its name from the
    // From line, "Alice Levelezo", and not "Alice Teszt" from the certificate.
    EXPECT_EQ(
        SmimeStoreSenderCertificates(CString("Alice Levelezo <Alice@Example.test>"), ours.signers, &book), 1);
    NoteszEntry* entry = book.FindByAddress(CString("alice@example.test"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->m_name, "Alice Levelezo");
    EXPECT_EQ(X509_cmp(entry->m_certificate, Cert("alice")), 0);
    EXPECT_EQ(entry->m_strongEncryption, 1u) << "we announce TripleDES";
    EXPECT_EQ(entry->m_aesEncryption, 1u) << "and AES-256";
    // The same certificate again changes nothing.
    EXPECT_EQ(SmimeStoreSenderCertificates(CString("alice@example.test"), ours.signers, &book), 0);

    // The book's byte means TripleDES, as its file always has; AES-256 is learnt beside it.
    struct {
        const char* what;
        std::string letter;
        UINT tripleDes, aes;
    } announced[] = {
        {"nothing", Shell("openssl smime -sign -nosmimecap -in body.txt -signer alice.pem -inkey alice.key"),
         0, 0},
        {"TripleDES only", SignedAnnouncing("alice", {NID_des_ede3_cbc}), 1, 0},
        {"AES-256 only", SignedAnnouncing("alice", {NID_aes_256_cbc}), 0, 1},
        {"AES-128 and TripleDES", SignedAnnouncing("alice", {NID_aes_128_cbc, NID_des_ede3_cbc}), 1, 0},
        {"openssl's defaults", Shell("openssl smime -sign -in body.txt -signer alice.pem -inkey alice.key"),
         1, 1},
    };
    for (const auto& a : announced) {
        SCOPED_TRACE(a.what);
        Opened o;
        verified(a.letter, o);
        ASSERT_EQ(o.signatureState, 2u);
        // The result is 0 because the certificate is already known, yet the cipher values of the
        // entry are still brought up to date.
        EXPECT_EQ(SmimeStoreSenderCertificates(CString("alice@example.test"), o.signers, &book), 0);
        NoteszEntry* e = book.FindByAddress(CString("alice@example.test"));
        EXPECT_EQ(e->m_strongEncryption, a.tripleDes);
        EXPECT_EQ(e->m_aesEncryption, a.aes);
    }

    // A verified signer teaches its own address what its program accepts, whatever the From
    // line says; the certificate stays with the address it names.
    Opened fromBob;
    verified(OurSignedLetter("bob"), fromBob);
    EXPECT_EQ(SmimeStoreSenderCertificates(CString("bob@example.test"), fromBob.signers, &book), 1);
    Opened bobForAlice;
    // Bob's program now announces TripleDES alone, in a letter said to be from Alice. Bob's entry
    // loses its AES-256 mark, while Alice's entry keeps her own certificate.
    verified(SignedAnnouncing("bob", {NID_des_ede3_cbc}), bobForAlice);
    EXPECT_EQ(SmimeStoreSenderCertificates(CString("alice@example.test"), bobForAlice.signers, &book), 0);
    EXPECT_EQ(book.FindByAddress(CString("bob@example.test"))->m_aesEncryption, 0u);
    EXPECT_EQ(book.FindByAddress(CString("bob@example.test"))->m_strongEncryption, 1u);
    EXPECT_EQ(X509_cmp(book.FindByAddress(CString("alice@example.test"))->m_certificate, Cert("alice")), 0);

    // A failed signature teaches nothing.
    Opened expired;
    verified(Shell("openssl smime -sign -in body.txt -signer dave.pem -inkey dave.key"), expired);
    EXPECT_EQ(SmimeStoreSenderCertificates(CString("dave@example.test"), expired.signers, &book), 0);

    // A second book reads the same file. The test never saves explicitly, so what it finds must
    // have been written while the certificates were being stored.
    CNotesz again(1, 0x1234, (bookDir + "/Notesz1.Dat").c_str());
    again.Load();
    ASSERT_NE(again.FindByAddress(CString("alice@example.test")), nullptr);
    EXPECT_EQ(X509_cmp(again.FindByAddress(CString("alice@example.test"))->m_certificate, Cert("alice")), 0);
    EXPECT_EQ(again.FindByAddress(CString("alice@example.test"))->m_aesEncryption, 1u);
    ASSERT_NE(again.FindByAddress(CString("bob@example.test")), nullptr);
    EXPECT_EQ(again.FindByAddress(CString("bob@example.test"))->m_strongEncryption, 1u);
    EXPECT_EQ(again.FindByAddress(CString("bob@example.test"))->m_aesEncryption, 0u);
    EXPECT_TRUE(messages.empty());
    SetMessageBoxHandler(nullptr);
}
