// Trusted issuer lists, the text forms of certificate times and names, the pass-phrase rule and
// the encryption report of a received letter.
#include "tests/mailsec/SecTestPki.h"

#include <openssl/asn1.h>

#include "core/CMemStream.h"
#include "core/HuxDoc.h"
#include "core/ProfileKey.h"
#include "core/UserSlot.h"
#include "platform/base/Cp1250.h"

using namespace sectest;

namespace {

class SecOpsTest : public SecTest {};

std::string Concat(std::initializer_list<const char*> names) {
    std::string out;
    for (const char* n : names) {
        X509* c = LoadCert(n);
        out += Der(c);
        X509_free(c);
    }
    return out;
}

} // namespace

// The server's list of signers: a damaged tail keeps what came before it, the list is stored at
// once, and the flats drop what is now trusted program-wide.
TEST_F(SecOpsTest, ServerListOfSigners) {
    UserSlot::SecProfileHooks saved = UserSlot::s_secProfileHooks;
    UserSlot::s_secProfileHooks.destroy = [](CSecProfile* p) { delete p; };
    {
        CHuxDoc doc;
        UserSlot& flat = doc.m_flats[1];
        flat.m_occupied = 1;
        flat.m_secProfile = new CSecProfile;
        flat.m_secProfile->Clear();
        flat.m_secProfile->m_issuers->Add(LoadCert("ca"), "");
        flat.m_secProfile->m_issuers->Add(LoadCert("rogue"), "");
        std::string item = Concat({"ca", "selfie"}) + std::string("\x30\x82\x05\x00garbage", 12);
        StoreServerIssuers(doc, (const BYTE*)item.data(), (int)item.size());
        EXPECT_EQ(GetGlobalIssuerList()->GetCount(), 2);
        ASSERT_EQ(flat.m_secProfile->m_issuers->GetCount(), 1);
        EXPECT_EQ(flat.m_secProfile->m_issuers->GetAt(0)->m_name, CString("Rogue CA"));
        FreeGlobalIssuerList();
        ReloadGlobalIssuerList();
        ASSERT_EQ(GetGlobalIssuerList()->GetCount(), 2);
        EXPECT_EQ(GetGlobalIssuerList()->GetAt(0)->m_name, CString("Teszt CA"));
        EXPECT_EQ(GetGlobalIssuerList()->GetAt(1)->m_name, CString("Selfie Teszt"));
    }
    UserSlot::s_secProfileHooks = saved;
}

// Removing by name stays in the flat's list unless asked; removing the entry the user chose
// removes that one even when an earlier entry has the same name.
TEST_F(SecOpsTest, IssuerRemoval) {
    CIssuerList* global = GetGlobalIssuerList();
    global->Add(LoadCert("ca"), "Kozos");
    CIssuerList flat(global);
    flat.Add(LoadCert("rogue"), "Kozos");
    IssuerEntry* second = flat.Add(LoadCert("selfie"), "Kozos");
    EXPECT_EQ(flat.GetCount(), 2);
    EXPECT_TRUE(flat.Remove(second));
    ASSERT_EQ(flat.GetCount(), 1);
    EXPECT_EQ(CertSubjectEntry(flat.GetAt(0)->m_certificate, NID_commonName, 100), CString("Rogue CA"));
    EXPECT_FALSE(flat.Remove(global->GetAt(0))) << "not this list's entry";

    EXPECT_EQ(flat.Remove(CString("Kozos"), FALSE), 1);
    EXPECT_EQ(flat.Remove(CString("Kozos"), FALSE), 0);
    EXPECT_EQ(global->GetCount(), 1) << "the program-wide list is left alone";
    EXPECT_EQ(flat.Remove(CString("Kozos"), TRUE), 1);
    EXPECT_EQ(global->GetCount(), 0);
}

// Lookups continue into the parent only when asked; a list's record round-trips, and a missing
// one loads empty.
TEST_F(SecOpsTest, IssuerLookupAndRecord) {
    CIssuerList* global = GetGlobalIssuerList();
    global->Add(LoadCert("ca"), "");
    CIssuerList flat(global);
    flat.Add(LoadCert("rogue"), "Sajat");
    X509* ca = LoadCert("ca");
    X509* alice = LoadCert("alice");
    EXPECT_EQ(flat.FindByName(X509_get_subject_name(ca), FALSE), nullptr);
    EXPECT_EQ(flat.FindByName(X509_get_subject_name(ca), TRUE), global->GetAt(0));
    EXPECT_EQ(flat.FindByCert(ca, TRUE), global->GetAt(0));
    EXPECT_EQ(flat.FindByCert(alice, TRUE), nullptr);

    flat.GetAt(0)->m_flag = 7;
    flat.Save(ProfileKey::Flat(1, FlatField::TrustedIssuers));
    CIssuerList back;
    back.Load(ProfileKey::Flat(1, FlatField::TrustedIssuers), global);
    ASSERT_EQ(back.GetCount(), 1);
    EXPECT_EQ(back.GetAt(0)->m_name, CString("Sajat"));
    EXPECT_EQ(back.GetAt(0)->m_flag, 7u);
    EXPECT_TRUE(CertsEqual(back.GetAt(0)->m_certificate, flat.GetAt(0)->m_certificate));
    back.Load(ProfileKey::Flat(2, FlatField::TrustedIssuers), global);
    EXPECT_EQ(back.GetCount(), 0);

    X509_STORE* store = flat.MakeStore();
    EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(store)), 2);
    X509_STORE_free(store);
    X509_free(ca);
    X509_free(alice);
}

// Certificate times as stored, read by the library with the century rule of certificates, so
// that a two-digit year 50 is 1950 and times after 2049 (GeneralizedTime) read right.
TEST(SecTextForms, CertificateTimes) {
    struct Case {
        const char* stored;
        const char* shown;
        time_t seconds;
    } cases[] = {
        {"991231235959Z", "1999.12.31 23:59:59", 946684799},
        {"000504130509Z", "2000.5.4 13:05:09", 957445509},
        {"491231235959Z", "2049.12.31 23:59:59", 2524607999},
        {"500101000000Z", "1950.1.1 0:00:00", -631152000},
        {"20500101000000Z", "2050.1.1 0:00:00", 2524608000},
        {"9912312359Z", "1999.12.31 23:59:00", 946684740}, // no seconds: read as :00, nothing past the end
        {"99123123595", "", 0},
        {"garbage", "", 0},
    };
    for (const auto& c : cases) {
        ASN1_TIME* t = ASN1_TIME_new();
        ASN1_STRING_set(t, c.stored, -1);
        t->type = strlen(c.stored) == 15 ? V_ASN1_GENERALIZEDTIME : V_ASN1_UTCTIME;
        EXPECT_EQ(FormatUtcTime(t), CString(c.shown)) << c.stored;
        EXPECT_EQ(UtcTimeToTime(t), c.seconds) << c.stored;
        ASN1_TIME_free(t);
    }
    ASN1_TIME* a = ASN1_TIME_new();
    ASN1_TIME* b = ASN1_TIME_new();
    ASN1_TIME_set_string(a, "240101000000Z");
    ASN1_TIME_set_string(b, "20500101000100Z");
    EXPECT_EQ(CompareUtcTimes(a, b), 2524608060LL - 1704067200LL);
    EXPECT_EQ(CompareUtcTimes(b, a), -(2524608060LL - 1704067200LL));
    ASN1_TIME_free(a);
    ASN1_TIME_free(b);
    EXPECT_EQ(FormatUtcTime(nullptr), CString(""));
}

TEST_F(SecOpsTest, NamesAsLines) {
    X509* alice = LoadCert("alice");
    EXPECT_EQ(FormatX509Name(X509_get_subject_name(alice)), CString("Alice Teszt\nalice@example.test\n"));
    EXPECT_EQ(FormatX509Name(X509_get_issuer_name(alice)), CString("Teszt CA\nSirkanto Teszt\n"));
    X509_free(alice);
    // A UTF-8 name comes out in the program's code page.
    X509_NAME* n = X509_NAME_new();
    X509_NAME_add_entry_by_NID(n, NID_commonName, MBSTRING_UTF8, (const unsigned char*)"K\xc5\x91r\xc3\xb6si",
                               -1, -1, 0);
    X509_NAME_add_entry_by_NID(n, NID_countryName, MBSTRING_ASC, (const unsigned char*)"HU", -1, -1, 0);
    EXPECT_EQ(FormatX509Name(n), CString(cp1250::FromUtf8("K\xc5\x91r\xc3\xb6si\nHU\n")));
    X509_NAME_free(n);
}

// At least 6 bytes of two classes; accented letters of the code page count as letters.
TEST(SecTextForms, PassphraseRule) {
    struct Case {
        std::string text;
        bool ok;
    } cases[] = {
        {"abcdef", false},
        {"abcde1", true},
        {cp1250::FromUtf8("abcde\xc3\x81"), true},                                     // capital A acute
        {cp1250::FromUtf8("\xc3\xa1\xc3\xa9\xc3\xad\xc3\xb3\xc3\xb6\xc5\x91"), false}, // six small letters
        {"aB1!x", false},
        {"ABCDEF", false},
        {"123456", false},
        {"12345!", true},
        {"      ", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckPassphrase(CString(c.text)) != 0, c.ok) << c.text;
}

// The encryption report of a received letter, for each way it can end.
TEST_F(SecOpsTest, EncryptionReport) {
    struct Case {
        DWORD flags;
        DWORD state;
        std::vector<UINT> parts;
    } cases[] = {
        {0, CSecResult::kNotEncrypted, {35662}},
        {CSecResult::kEncrypted, CSecResult::kDecrypted, {35663}},
        {CSecResult::kEncrypted | CSecResult::kNotDecrypted | CSecResult::kForOwnCertificate,
         CSecResult::kDecryptFailed,
         {35663, 35669}},
        {CSecResult::kEncrypted | CSecResult::kNotDecrypted, CSecResult::kDecryptFailed, {35663, 35668}},
    };
    for (const auto& c : cases) {
        CSecResult r;
        r.m_flags = c.flags;
        r.m_decryptionState = c.state;
        r.m_cipherName = "AES-256";
        r.m_decryptor = "anna@pelda.hu";
        r.FormatReport();
        for (UINT id : c.parts)
            EXPECT_NE(r.m_report.Find(LoadResourceString(id)), -1) << id;
        EXPECT_FALSE(r.m_flags & CSecResult::kHasSigners);
        if (c.state == CSecResult::kDecrypted) {
            CString expected = LoadResourceString(35663) + "AES-256 ";
            CString with;
            with.Format(LoadResourceString(35670), "anna@pelda.hu");
            EXPECT_EQ(r.m_report, expected + with);
        }
    }
    CSecResult signedOne;
    signedOne.m_signers.push_back(std::make_unique<CSignerStatus>());
    signedOne.FormatReport();
    EXPECT_TRUE(signedOne.m_flags & CSecResult::kHasSigners);
}

// A letter's self-signed issuers that are not trusted yet are offered one by one; the accepted
// one joins the flat's list, and is not offered again.
TEST_F(SecOpsTest, TrustingIssuersOfALetter) {
    TrustCa();
    CSecProfile p;
    p.Clear();
    CSecResult r;
    for (const char* n : {"alice", "ca", "selfie", "rogue"})
        sk_X509_push(r.m_certificates, LoadCert(n));
    std::vector<std::string> asked;
    g_secDialogs.trustIssuer = [&](X509* cert, UINT question) {
        EXPECT_EQ(question, 35685u);
        CString cn = CertSubjectEntry(cert, NID_commonName, 100);
        asked.push_back(cn.str());
        return cn == CString("Selfie Teszt") ? IDYES : IDNO;
    };
    EXPECT_EQ(p.AskTrustIssuer(r), 1);
    EXPECT_EQ(asked, (std::vector<std::string>{"Selfie Teszt", "Rogue CA"}));
    ASSERT_EQ(p.m_issuers->GetCount(), 1);
    asked.clear();
    EXPECT_EQ(p.AskTrustIssuer(r), 0);
    EXPECT_EQ(asked, (std::vector<std::string>{"Rogue CA"}));
}
