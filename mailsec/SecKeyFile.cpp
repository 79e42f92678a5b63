// Key files (PKCS#12) written and read, the flows that save and load them, and the trusting of
// issuers that a letter carried.
#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>

#include <cstring>
#include <map>
#include <string>

#include "core/HuxApp.h"
#include "mailsec/SecProfile.h"
#include "platform/base/CFile.h"
#include "platform/base/Cp1250.h"
#include "platform/base/FileSystem.h"
#include "platform/base/Resource.h"

namespace {

// Ids of string resources, passed to HuxMessageBox, to Text or to the file dialogs as their title.
constexpr UINT kReadError = 35651;
constexpr UINT kWrongPassphrase = 35655;
constexpr UINT kDuplicates = 35680;
constexpr UINT kActivated = 35702;
constexpr UINT kSendToCentre = 35681;
constexpr UINT kLoaded = 35652;
constexpr UINT kTrustQuestion = 35685;
constexpr UINT kNothingToSave = 35671;
constexpr UINT kSaveTitle = 35602;
constexpr UINT kLoadTitle = 35603;
constexpr UINT kOpenFailed = 35606;
constexpr UINT kWriteFailed = 35607;
constexpr UINT kSaved = 35608;
constexpr UINT kOpenForLoadFailed = 35650;
// Caps the distinct local key ids taken from one file. Once 100 slots exist, a bag with a new id
// gets no slot, so its key is skipped and its certificate goes only to allCerts.
constexpr int kMaxKeyIds = 100;
// Ends the climb from a key's certificate to its issuers in ImportKeys after 10 certificates.
constexpr int kMaxChainDepth = 10;
// Iterations of the key derivation and the MAC; the library's own default.
constexpr int kIterations = PKCS12_DEFAULT_ITER;
constexpr int kPrf = NID_hmacWithSHA1;
// A key file larger than this is not one.
constexpr ULONGLONG kMaxKeyFileLength = 16u << 20;

// The hook is optional: without one installed the cursor simply stays as it is.
void Wait(BOOL on) {
    if (g_secDialogs.waitCursor)
        g_secDialogs.waitCursor(on);
}

// Scope guard: the destructor takes the wait cursor off again even when file reading or writing
// throws.
struct WaitCursor {
    WaitCursor() { Wait(TRUE); }
    ~WaitCursor() { Wait(FALSE); }
};

// Pass phrases are typed as the program's Windows-1250; the file holds their Unicode form, as
// other programs write it.
std::string Utf8Passphrase(const CString& passphrase) {
    return cp1250::ToUtf8(passphrase.view());
}

// Holds the UTF-8 form of a pass phrase for one export or import and wipes it at the end of its
// scope. The size counts UTF-8 bytes, so it can exceed the number of typed characters.
struct PassBytes {
    explicit PassBytes(const CString& p) : text(Utf8Passphrase(p)) {}
    ~PassBytes() { OPENSSL_cleanse(text.data(), text.size()); }
    const char* c_str() const { return text.c_str(); }
    int size() const { return (int)text.size(); }
    std::string text;
};

// Stores the id as four bytes, lowest first: id 1 becomes 01 00 00 00 and id 258 becomes 02 01 00
// 00. The key bag and its certificate bag must carry the same bytes, since SlotOf pairs them by
// comparing these.
void LocalKeyId(PKCS12_SAFEBAG* bag, DWORD id) {
    unsigned char le[4] = {(unsigned char)id, (unsigned char)(id >> 8), (unsigned char)(id >> 16),
                           (unsigned char)(id >> 24)};
    PKCS12_add_localkeyid(bag, le, 4);
}

// Adds the certificate to the stack, which the library creates on the first call while bags is
// still null. Id 0 stands for a chain certificate, which gets no local key id and so pairs with no
// key when read back.
bool AddCert(STACK_OF(PKCS12_SAFEBAG) * &bags, X509* cert, DWORD id) {
    PKCS12_SAFEBAG* bag = PKCS12_add_cert(&bags, cert);
    if (!bag)
        return false;
    if (id)
        LocalKeyId(bag, id);
    return true;
}

// PBES2 with AES-128-CBC and PBKDF2 under HMAC-SHA-1: the standard password-based scheme in the
// form that every S/MIME program here reads (gpgsm takes no other PBES2 parameters), with the
// library's default iteration count.
X509_ALGOR* NewPbe() {
    // With no IV and no salt given, the library draws random ones, so each call returns different
    // parameters even for the same pass phrase.
    return PKCS5_pbe2_set_iv(EVP_aes_128_cbc(), kIterations, nullptr, 0, nullptr, kPrf);
}

// Encrypts the key as PKCS#8 under the pass phrase and appends it as a shrouded bag. Ownership
// moves forward at each step that succeeds: pbe into sig, sig into bag, bag into bags. Each
// failure branch therefore frees only the object that was not yet handed on.
bool AddKey(STACK_OF(PKCS12_SAFEBAG) * &bags, EVP_PKEY* key, DWORD id, const PassBytes& pass) {
    PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(key);
    X509_ALGOR* pbe = p8 ? NewPbe() : nullptr;
    X509_SIG* sig = pbe ? PKCS8_set0_pbe(pass.c_str(), pass.size(), p8, pbe) : nullptr;
    // PKCS8_set0_pbe takes over pbe only on success. The free functions accept null, so this also
    // covers a failure before pbe was made.
    if (!sig)
        X509_ALGOR_free(pbe);
    // The unencrypted form of the key is no longer needed once sig holds the encrypted one.
    PKCS8_PRIV_KEY_INFO_free(p8);
    PKCS12_SAFEBAG* bag = sig ? PKCS12_SAFEBAG_create0_pkcs8(sig) : nullptr;
    if (!bag) {
        X509_SIG_free(sig);
        return false;
    }
    // Unlike PKCS12_add_cert, the plain push needs an existing stack, so the first key creates it.
    if (!bags)
        bags = sk_PKCS12_SAFEBAG_new_null();
    if (!bags || !sk_PKCS12_SAFEBAG_push(bags, bag)) {
        PKCS12_SAFEBAG_free(bag);
        return false;
    }
    LocalKeyId(bag, id);
    return true;
}

// The certificate bags as encrypted data under the same scheme as the keys.
PKCS7* EncryptedSafe(STACK_OF(PKCS12_SAFEBAG) * bags, const PassBytes& pass) {
    PKCS7* p7 = PKCS7_new();
    X509_ALGOR* pbe = NewPbe();
    if (!p7 || !pbe || !PKCS7_set_type(p7, NID_pkcs7_encrypted)) {
        PKCS7_free(p7);
        X509_ALGOR_free(pbe);
        return nullptr;
    }
    // PKCS7_set_type has filled in default content. The parts replaced below are freed first, and
    // from the assignment of pbe on, p7 owns it, so the last failure branch frees p7 alone.
    PKCS7_ENC_CONTENT* enc = p7->d.encrypted->enc_data;
    ASN1_OBJECT_free(enc->content_type);
    enc->content_type = OBJ_nid2obj(NID_pkcs7_data);
    X509_ALGOR_free(enc->algorithm);
    enc->algorithm = pbe;
    ASN1_OCTET_STRING_free(enc->enc_data);
    // The final 1 makes the library wipe the unencrypted encoding of the bags after encrypting it.
    enc->enc_data =
        PKCS12_item_i2d_encrypt(pbe, ASN1_ITEM_rptr(PKCS12_SAFEBAGS), pass.c_str(), pass.size(), bags, 1);
    if (!enc->enc_data) {
        PKCS7_free(p7);
        return nullptr;
    }
    return p7;
}

// Collects the key and the certificate that share one local key id while the bags are read. The
// pointers are owned references without a destructor: they must either move to an entry and be set
// to null, or go through FreeSlots.
struct Slot {
    std::string id;
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
};

void FreeSlots(std::vector<Slot>& slots) {
    for (Slot& s : slots) {
        EVP_PKEY_free(s.key);
        X509_free(s.cert);
    }
    slots.clear();
}

// The slot of a bag's local key id; -1 without one, or when the table is full.
int SlotOf(std::vector<Slot>& slots, const PKCS12_SAFEBAG* bag) {
    const ASN1_TYPE* attr = PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID);
    if (!attr || attr->type != V_ASN1_OCTET_STRING)
        return -1;
    // The id is compared as raw bytes with an explicit length, because ids such as 01 00 00 00
    // contain zero bytes.
    std::string id((const char*)ASN1_STRING_get0_data(attr->value.octet_string),
                   (size_t)ASN1_STRING_length(attr->value.octet_string));
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i].id == id)
            return (int)i;
    if ((int)slots.size() >= kMaxKeyIds)
        return -1;
    // An id seen for the first time opens a slot. Callers get an index and not a pointer, since a
    // later push can move the whole table.
    slots.push_back(Slot{id});
    return (int)slots.size() - 1;
}

int ReadBags(const STACK_OF(PKCS12_SAFEBAG) * bags, const PassBytes& pass, STACK_OF(X509) * allCerts,
             std::vector<Slot>& slots) {
    for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
        const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
        int nid = PKCS12_SAFEBAG_get_nid(bag);
        if (nid == NID_keyBag || nid == NID_pkcs8ShroudedKeyBag) {
            int slot = SlotOf(slots, bag);
            // Without a local key id a key cannot be matched to a certificate, so it is left out
            // without an error.
            if (slot < 0)
                continue;
            PKCS8_PRIV_KEY_INFO* p8 = nullptr;
            if (nid == NID_pkcs8ShroudedKeyBag) {
                p8 = PKCS12_decrypt_skey(bag, pass.c_str(), pass.size());
                // A shrouded key that does not decrypt is put down to the pass phrase, while one
                // that decrypts but does not parse counts as damage.
                if (!p8)
                    return kKeyFileWrongPassphrase;
            }
            // An unencrypted key bag only lends its PKCS#8 data, whereas p8 from the decryption is
            // owned. The code below frees p8 alone, which is null in the first case.
            const PKCS8_PRIV_KEY_INFO* info = p8 ? p8 : PKCS12_SAFEBAG_get0_p8inf(bag);
            EVP_PKEY* key = info ? EVP_PKCS82PKEY(info) : nullptr;
            PKCS8_PRIV_KEY_INFO_free(p8);
            if (!key)
                return kKeyFileDamaged;
            // The first key under an id wins; a repeated one is freed.
            if (!slots[(size_t)slot].key)
                slots[(size_t)slot].key = key;
            else
                EVP_PKEY_free(key);
        } else if (nid == NID_certBag && PKCS12_SAFEBAG_get_bag_nid(bag) == NID_x509Certificate) {
            X509* cert = PKCS12_SAFEBAG_get1_cert(bag);
            if (!cert)
                return kKeyFileDamaged;
            int slot = SlotOf(slots, bag);
            // The slot takes a reference of its own, because the one from get1_cert goes to
            // allCerts. Certificates without an id, such as chain issuers, end up in allCerts
            // only.
            if (slot >= 0 && !slots[(size_t)slot].cert && X509_up_ref(cert))
                slots[(size_t)slot].cert = cert;
            sk_X509_push(allCerts, cert);
        }
    }
    return kKeyFileOk;
}

CString Text(UINT id) {
    return LoadResourceString(id);
}

// Returns the first certificate whose subject name equals the issuer name of cert, or null. The
// pointer still belongs to the stack, so a caller that keeps it must take a reference.
X509* FindIssuerIn(STACK_OF(X509) * certs, const X509* cert) {
    const X509_NAME* name = X509_get_issuer_name(cert);
    for (int i = 0; i < sk_X509_num(certs); ++i)
        if (X509_NAME_cmp(X509_get_subject_name(sk_X509_value(certs, i)), name) == 0)
            return sk_X509_value(certs, i);
    return nullptr;
}

BOOL StackHolds(STACK_OF(X509) * certs, const X509* cert) {
    for (int i = 0; i < sk_X509_num(certs); ++i)
        if (CertsEqual(sk_X509_value(certs, i), cert))
            return TRUE;
    return FALSE;
}

} // namespace

// Works in two passes: the safes are first unpacked into slots, then each slot with both a key and
// a certificate becomes an entry. Pairing has to wait until the end because the two halves usually
// lie in different safes. On failure entries is emptied, but allCerts may already hold
// certificates, which the caller frees in either case.
int ParsePkcs12(const BYTE* bytes, size_t length, const CString& passphrase, STACK_OF(X509) * allCerts,
                std::vector<std::unique_ptr<CKeyEntry>>& entries) {
    InitSecurityLibrary();
    // The upper bound also keeps the cast to long below within range.
    if (!bytes || length == 0 || length > (size_t)kMaxKeyFileLength)
        return kKeyFileDamaged;
    // d2i_PKCS12 moves the pointer it is given, so it works on a copy.
    const unsigned char* p = bytes;
    PKCS12* p12 = d2i_PKCS12(nullptr, &p, (long)length);
    if (!p12) {
        ERR_clear_error();
        return kKeyFileDamaged;
    }
    PassBytes pass(passphrase);
    int result = kKeyFileOk;
    // A failed MAC check is reported as a wrong pass phrase before any safe is opened. A file
    // without a MAC goes on, and a wrong phrase then shows when something fails to decrypt.
    if (PKCS12_mac_present(p12) && !PKCS12_verify_mac(p12, pass.c_str(), pass.size()))
        result = kKeyFileWrongPassphrase;
    STACK_OF(PKCS7)* safes = result == kKeyFileOk ? PKCS12_unpack_authsafes(p12) : nullptr;
    if (result == kKeyFileOk && !safes)
        result = kKeyFileDamaged;
    std::vector<Slot> slots;
    // Stops at the first safe that sets an error. Safes of other types leave bags null and are
    // skipped.
    for (int i = 0; result == kKeyFileOk && i < sk_PKCS7_num(safes); ++i) {
        PKCS7* safe = sk_PKCS7_value(safes, i);
        STACK_OF(PKCS12_SAFEBAG)* bags = nullptr;
        int nid = OBJ_obj2nid(safe->type);
        if (nid == NID_pkcs7_data) {
            bags = PKCS12_unpack_p7data(safe);
            if (!bags)
                result = kKeyFileDamaged;
        } else if (nid == NID_pkcs7_encrypted) {
            bags = PKCS12_unpack_p7encdata(safe, pass.c_str(), pass.size());
            if (!bags)
                result = kKeyFileWrongPassphrase;
        }
        if (bags)
            result = ReadBags(bags, pass, allCerts, slots);
        sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
    }
    sk_PKCS7_pop_free(safes, PKCS7_free);
    PKCS12_free(p12);
    ERR_clear_error();
    for (Slot& s : slots) {
        // Half-filled slots make no entry; a certificate without a key is still in allCerts, where
        // ImportKeys looks for issuers.
        if (result != kKeyFileOk || !s.key || !s.cert)
            continue;
        // A key file that pairs a key with somebody else's certificate is not usable.
        if (EVP_PKEY_get_base_id(s.key) != EVP_PKEY_RSA || !KeyMatchesCert(s.cert, s.key)) {
            result = kKeyFileDamaged;
            break;
        }
        auto entry = std::make_unique<CKeyEntry>();
        entry->m_key = s.key;
        entry->SetCertificate(s.cert);
        // The entry owns both objects from here on; clearing the slot keeps FreeSlots from freeing
        // them again.
        s.key = nullptr;
        s.cert = nullptr;
        entries.push_back(std::move(entry));
    }
    FreeSlots(slots);
    if (result != kKeyFileOk)
        entries.clear();
    return result;
}

// Builds the whole file in memory and writes it with one call. Certificates go into one encrypted
// safe, keys into a second safe whose bags are each encrypted. Returns 1 when written and 0 when
// building failed or there was nothing to export; exceptions from the file pass on to the caller.
int CSecProfile::ExportKeys(CFile& file, const CString& passphrase, BOOL includeOwnKey,
                            const std::vector<CKeyEntry*>& chosen) const {
    InitSecurityLibrary();
    // The own key is exported only if both its halves are present.
    includeOwnKey = includeOwnKey && m_ownKey && m_ownCert;
    PassBytes pass(passphrase);
    STACK_OF(PKCS12_SAFEBAG)* certBags = nullptr;
    STACK_OF(PKCS12_SAFEBAG)* keyBags = nullptr;
    bool ok = true;
    // Each exported pair gets the next id, shared by its certificate and its key: the own key and
    // two entries become 1, 2 and 3, and without the own key the two entries are 1 and 2.
    DWORD id = 1;
    if (includeOwnKey) {
        // The own chain may contain the own certificate itself, which is added separately with its
        // id and must not appear twice.
        for (int i = 0; ok && i < sk_X509_num(m_ownChain); ++i)
            if (!CertsEqual(sk_X509_value(m_ownChain, i), m_ownCert))
                ok = AddCert(certBags, sk_X509_value(m_ownChain, i), 0);
        ok = ok && AddCert(certBags, m_ownCert, id) && AddKey(keyBags, m_ownKey, id, pass);
        ++id;
    }
    for (CKeyEntry* e : chosen) {
        // Incomplete entries are skipped without using up an id. After a failure the remaining
        // rounds do nothing.
        if (!ok || !e || !e->m_certificate || !e->m_key)
            continue;
        ok = AddCert(certBags, e->m_certificate, id);
        for (int i = 0; ok && i < sk_X509_num(e->m_chain); ++i)
            ok = AddCert(certBags, sk_X509_value(e->m_chain, i), 0);
        ok = ok && AddKey(keyBags, e->m_key, id, pass);
        ++id;
    }
    STACK_OF(PKCS7)* safes = nullptr;
    PKCS7* certSafe = ok && certBags ? EncryptedSafe(certBags, pass) : nullptr;
    ok = ok && certSafe && (safes = sk_PKCS7_new_null()) && sk_PKCS7_push(safes, certSafe);
    // A successful push gives certSafe to safes, which is freed further down, so it is freed here
    // only if it never got there.
    if (!ok)
        PKCS7_free(certSafe);
    // The -1 asks for a safe without encryption of its own, as AddKey has already encrypted every
    // key in it.
    if (ok && keyBags)
        ok = PKCS12_add_safe(&safes, keyBags, -1, 0, nullptr) != 0;
    PKCS12* p12 = ok ? PKCS12_add_safes(safes, 0) : nullptr;
    // The MAC covers the packed safes, so it can be set only after they are all in place.
    ok = p12 && PKCS12_set_mac(p12, pass.c_str(), pass.size(), nullptr, 0, kIterations, EVP_sha256());
    unsigned char* der = nullptr;
    int n = ok ? i2d_PKCS12(p12, &der) : -1;
    sk_PKCS12_SAFEBAG_pop_free(certBags, PKCS12_SAFEBAG_free);
    sk_PKCS12_SAFEBAG_pop_free(keyBags, PKCS12_SAFEBAG_free);
    sk_PKCS7_pop_free(safes, PKCS7_free);
    PKCS12_free(p12);
    ERR_clear_error();
    if (n <= 0)
        return 0;
    // The encoded buffer is released on the exception path too; the exception then goes on to
    // SaveKeyFile, which reports the failed write.
    try {
        file.Write(der, (UINT)n);
    } catch (...) {
        OPENSSL_free(der);
        throw;
    }
    OPENSSL_free(der);
    return 1;
}

// Parses the file and then settles each key in one of four ways: it restores a held certificate
// that lacks its key, is dropped as a duplicate, becomes the own key, or joins m_keyEntries. The
// profile stays untouched if parsing fails. Results are shown to the user here, so the caller
// handles only file exceptions.
void CSecProfile::ImportKeys(CFile& file, const CString& passphrase, CString& report,
                             const CString& flatAddress) {
    std::vector<BYTE> bytes;
    STACK_OF(X509)* allCerts = sk_X509_new_null();
    CKeyEntryList entries;
    int result;
    {
        // The inner block ends the wait cursor before any message box opens.
        WaitCursor wait;
        ULONGLONG length = file.GetLength();
        result = kKeyFileDamaged;
        if (length > 0 && length <= kMaxKeyFileLength) {
            bytes.resize((size_t)length);
            // A short read leaves the result at damaged, as set above.
            if (file.Read(bytes.data(), (UINT)length) == (UINT)length)
                result = ParsePkcs12(bytes.data(), bytes.size(), passphrase, allCerts, entries);
        }
    }
    if (result != kKeyFileOk) {
        sk_X509_pop_free(allCerts, X509_free);
        HuxMessageBox(result == kKeyFileWrongPassphrase ? kWrongPassphrase : kReadError, MB_OK,
                      result == kKeyFileWrongPassphrase ? 8 : 9);
        return;
    }
    CString duplicates;
    report.Empty();
    for (auto& entry : entries) {
        const CString email = entry->m_email;
        // The chain above the key's certificate, from the file first, then the trusted issuers.
        X509* current = entry->m_certificate;
        // Climbs one issuer per round and ends at a self-signed certificate. For a key certificate
        // issued by an intermediate under a root, the chain receives the intermediate, then the
        // root, and stops there.
        while (current && !IsSelfSigned(current) && sk_X509_num(entry->m_chain) < kMaxChainDepth) {
            X509* issuer = FindIssuerIn(allCerts, current);
            if (!issuer && m_issuers)
                if (IssuerEntry* e = m_issuers->FindByName(X509_get_issuer_name(current), TRUE))
                    issuer = e->m_certificate;
            // Besides a missing issuer, a certificate already met ends the climb; without this,
            // two certificates naming each other as issuer would go round until the depth limit.
            if (!issuer || CertsEqual(issuer, entry->m_certificate) || StackHolds(entry->m_chain, issuer) ||
                !X509_up_ref(issuer))
                break;
            sk_X509_push(entry->m_chain, issuer);
            current = issuer;
        }
        // A key held only sealed with another user's secret (a data folder brought from
        // another machine) takes the file's copy: that is how such a key comes back.
        bool restored = false;
        // This must come before the duplicate test. There the same certificate would count as
        // already held, and the key that was wanted would be thrown away.
        if (entry->m_key && !m_ownKey && m_ownCert && CertsEqual(entry->m_certificate, m_ownCert)) {
            m_ownKey = entry->m_key;
            // The profile owns the key now, and the entry must not free it when it is reset.
            entry->m_key = nullptr;
            m_ownKeyStored.clear();
            restored = true;
        }
        // The same for the other held entries; the restored flag lets only one of them take the
        // key.
        for (const auto& held : m_keyEntries)
            if (!restored && entry->m_key && !held->m_key &&
                CertsEqual(entry->m_certificate, held->m_certificate)) {
                held->m_key = entry->m_key;
                entry->m_key = nullptr;
                held->m_storedKey.clear();
                restored = true;
            }
        if (restored) {
            if (report.IsEmpty())
                report = Text(kLoaded);
            report += "    " + email + "\n";
            entry.reset();
            continue;
        }
        // CertsEqual is false when either side is null, so a profile without an own certificate is
        // no special case.
        bool duplicate = CertsEqual(entry->m_certificate, m_ownCert);
        for (const auto& held : m_keyEntries)
            duplicate = duplicate || CertsEqual(entry->m_certificate, held->m_certificate);
        if (duplicate) {
            if (duplicates.IsEmpty())
                duplicates = Text(kDuplicates);
            duplicates += "    " + email + "\n";
            entry.reset();
            continue;
        }
        if (m_receivedCert && CertsEqual(entry->m_certificate, m_receivedCert)) {
            EVP_PKEY_free(m_ownKey);
            X509_free(m_ownCert);
            m_ownKey = entry->m_key;
            m_ownCert = entry->m_certificate;
            // Both pointers now belong to the profile, so they are cleared before the entry is
            // destroyed.
            entry->m_key = nullptr;
            entry->m_certificate = nullptr;
            entry.reset();
            RebuildChain();
            HuxMessageBox(kActivated, MB_OK, 4);
            continue;
        }
        const X509* cert = entry->m_certificate;
        bool own = cp1250::StrICmp(email.c_str(), flatAddress.c_str()) == 0;
        // Worked out before the entry moves into the list. For the user's own address, a key
        // counts if there is no received certificate, if the issuer differs, or if it starts no
        // earlier. With a received certificate starting in January 2001, one from the same issuer
        // starting in June 2001 qualifies, one from June 2000 does not.
        bool advise =
            own && (!m_receivedCert ||
                    X509_NAME_cmp(X509_get_issuer_name(m_receivedCert), X509_get_issuer_name(cert)) != 0 ||
                    ASN1_TIME_compare(X509_get0_notBefore(cert), X509_get0_notBefore(m_receivedCert)) >= 0);
        m_keyEntries.push_back(std::move(entry));
        // Such a key gets its own message at once and is not listed in the closing report.
        if (advise) {
            HuxMessageBox(kSendToCentre, MB_OK, 4);
        } else {
            if (report.IsEmpty())
                report = Text(kLoaded);
            report += "    " + email + "\n";
        }
    }
    sk_X509_pop_free(allCerts, X509_free);
    if (!bytes.empty())
        OPENSSL_cleanse(bytes.data(), bytes.size());
    // Loaded keys and duplicates come in one message, each group under its own heading, and there
    // is none when every key was announced separately.
    if (!report.IsEmpty() || !duplicates.IsEmpty())
        HuxMessageBoxText(report + duplicates, MB_OK, 4);
}

// Offers each self-signed certificate of the letter that the issuer list does not know by name.
// Without an issuer list or a question hook nothing is added. Returns 1 if at least one was
// accepted, not how many.
int CSecProfile::AskTrustIssuer(CSecResult& result) {
    int added = 0;
    for (int i = 0; i < sk_X509_num(result.m_certificates); ++i) {
        X509* cert = sk_X509_value(result.m_certificates, i);
        if (!IsSelfSigned(cert) || !m_issuers || m_issuers->FindByName(X509_get_subject_name(cert), TRUE))
            continue;
        if (!g_secDialogs.trustIssuer || g_secDialogs.trustIssuer(cert, kTrustQuestion) != IDYES)
            continue;
        // The issuer list gets a reference of its own, since the result keeps the one it has.
        if (X509_up_ref(cert)) {
            m_issuers->Add(cert, CString());
            added = 1;
        }
    }
    return added;
}

// Asks for the keys, the pass phrase and the path in turn. A missing hook or a cancelled dialog
// ends the flow silently, and no file is touched before all three are answered.
void CSecProfile::SaveKeyFile() {
    if (!m_ownCert && m_keyEntries.empty()) {
        HuxMessageBox(kNothingToSave, MB_OK, 8);
        return;
    }
    BOOL includeOwn = FALSE;
    std::vector<CKeyEntry*> chosen;
    if (!g_secDialogs.chooseKeys || !g_secDialogs.chooseKeys(*this, includeOwn, chosen))
        return;
    CString passphrase;
    if (!g_secDialogs.newPassphrase || !g_secDialogs.newPassphrase(passphrase))
        return;
    CString path;
    if (!g_secDialogs.saveFile || !g_secDialogs.saveFile(kSaveTitle, path))
        return;
    CFile file;
    // A key file is made anew, so that it is readable by its user alone even where an older
    // file of that name was not.
    if (FileExists(path.c_str()))
        DeleteFile(path.c_str());
    if (!file.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite)) {
        HuxMessageBox(kOpenFailed, MB_OK, 1);
        return;
    }
    int written = 0;
    try {
        WaitCursor wait;
        written = ExportKeys(file, passphrase, includeOwn, chosen);
        // Closing belongs inside the try, so that a file exception at this point also counts as a
        // failed write.
        file.Close();
    } catch (const CFileException&) {
        written = -1;
    }
    // Both 0, when the file could not be built, and -1, after an exception, lead to the failure
    // message.
    if (written == 1)
        HuxMessageBox(kSaved, MB_OK, 4);
    else
        HuxMessageBox(kWriteFailed, MB_OK, 9);
}

// Opens the file before asking for the pass phrase, so that a file that cannot be opened is
// reported before the user types anything.
void CSecProfile::LoadKeyFile(const CString& flatAddress) {
    CString path;
    if (!g_secDialogs.openFile || !g_secDialogs.openFile(kLoadTitle, path))
        return;
    CFile file;
    if (!file.Open(path.c_str(), CFile::modeRead)) {
        HuxMessageBox(kOpenForLoadFailed, MB_OK, 1);
        return;
    }
    CString passphrase;
    if (!g_secDialogs.passphrase || !g_secDialogs.passphrase(passphrase)) {
        file.Close();
        return;
    }
    CString report;
    try {
        // ImportKeys reports wrong pass phrases and damaged files itself; only exceptions from
        // reading are left to handle here.
        ImportKeys(file, passphrase, report, flatAddress);
    } catch (const CFileException&) {
        HuxMessageBox(kReadError, MB_OK, 9);
    }
    file.Close();
}
