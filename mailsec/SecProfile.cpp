/*
 * Holds the keys, certificates and issuers of one flat in memory and moves them between there and
 * the profile store. Load starts from a cleared state and Save writes back or deletes each record,
 * except that a key which cannot be sealed leaves its stored record alone. Certification runs
 * through the pending key: SetRequestSubject and MakeRequest produce the request, and
 * MergeCertsOnly later matches the answer to that key and subject, archives the old pair, promotes
 * the new one, rebuilds the chain and saves. The raw pointers are owned references, so each
 * replacement has to free or hand over the old object first.
 */
#include "mailsec/SecProfile.h"

#include <openssl/err.h>
#include <openssl/x509_vfy.h>

#include "core/CMemStream.h"
#include "core/CProfileStore.h"
#include "core/HuxApp.h"
#include "core/ProfileKey.h"
#include "mailsec/MimeText.h"
#include "platform/base/Resource.h"

SecDialogHooks g_secDialogs;

namespace {

constexpr UINT kNoCertifiedKey = 35672;
constexpr UINT kKeyBeingCertified = 35673;
constexpr int kLineLimit = 200;
// Chains of the service are three deep; anything far longer is a loop or a plant.
constexpr int kMaxChainDepth = 10;
constexpr DWORD kMaxChainCount = 64;
constexpr DWORD kMaxDerLength = 1u << 20;

DWORD Key(int flat, WORD field) {
    return ProfileKey::Flat(flat, field);
}

// Works with OpenSSL's i2d functions, which allocate the buffer themselves when der starts as
// null; hence OPENSSL_free. Returns null when nothing was encoded, and clears the error queue so
// that a later OpenSSL check does not meet this failure.
template <typename T>
std::unique_ptr<CMemStream> DerBlob(T* object, int (*encode)(const T*, unsigned char**)) {
    unsigned char* der = nullptr;
    int n = encode(object, &der);
    if (n <= 0) {
        ERR_clear_error();
        return nullptr;
    }
    auto blob = std::make_unique<CMemStream>(der, (UINT)n);
    OPENSSL_free(der);
    return blob;
}

X509* BlobCert(const CMemStream& blob) {
    const unsigned char* p = blob.GetData();
    X509* cert = p ? d2i_X509(nullptr, &p, (long)blob.GetLength()) : nullptr;
    if (!cert)
        ERR_clear_error();
    return cert;
}

// A certificate that is absent or does not encode removes the record, so that an outdated one is
// not loaded next time.
void WriteCertOrDelete(CProfileStore& store, DWORD key, X509* cert) {
    std::unique_ptr<CMemStream> blob = cert ? DerBlob<X509>(cert, &i2d_X509) : nullptr;
    if (blob)
        store.SetBlob(key, *blob);
    else
        store.Delete(key);
}

// A sealed private key; when the user's secret store cannot seal it the stored record stays as
// it was rather than losing the key. Without a key, a record that could not be opened when it
// was read goes back as it was.
void WriteKeyOrDelete(CProfileStore& store, DWORD key, EVP_PKEY* pkey, const std::vector<BYTE>& kept) {
    if (!pkey) {
        if (kept.empty()) {
            store.Delete(key);
        } else {
            CMemStream blob(kept.data(), (UINT)kept.size());
            store.SetBlob(key, blob);
        }
        return;
    }
    CString sealed = SealPrivateKey(pkey);
    if (sealed.IsEmpty()) {
        if (CHuxApp* app = HuxApp())
            app->Log("WARNING! A private key could not be sealed; its record is kept as it was.\r\n");
        return;
    }
    CMemStream blob(sealed.c_str(), (UINT)sealed.GetLength());
    store.SetBlob(key, blob);
}

// A record that does not open is kept in `kept` instead of being taken for no key.
EVP_PKEY* ReadKey(CProfileStore& store, DWORD key, std::vector<BYTE>& kept) {
    // Null with kept empty means that there is no key; null with kept filled means that there is
    // one that did not open. Load counts the second case and Save relies on the difference.
    kept.clear();
    std::unique_ptr<CMemStream> blob = store.GetBlob(key);
    if (!blob || blob->GetLength() == 0)
        return nullptr;
    EVP_PKEY* pkey = UnsealPrivateKey(blob->GetData(), (int)blob->GetLength());
    if (!pkey)
        kept.assign(blob->GetData(), blob->GetData() + blob->GetLength());
    return pkey;
}

X509* ReadCert(CProfileStore& store, DWORD key) {
    std::unique_ptr<CMemStream> blob = store.GetBlob(key);
    return blob ? BlobCert(*blob) : nullptr;
}

BOOL ChainHolds(STACK_OF(X509) * chain, const X509* cert) {
    for (int i = 0; i < sk_X509_num(chain); ++i)
        if (CertsEqual(sk_X509_value(chain, i), cert))
            return TRUE;
    return FALSE;
}

X509* FindBySubject(STACK_OF(X509) * certs, const X509_NAME* name) {
    for (int i = 0; i < sk_X509_num(certs); ++i)
        if (X509_NAME_cmp(X509_get_subject_name(sk_X509_value(certs, i)), name) == 0)
            return sk_X509_value(certs, i);
    return nullptr;
}

// Shares the certificate by raising its reference count instead of duplicating it, so the holder
// of the result owes one X509_free.
X509* Copy(X509* cert) {
    return cert && X509_up_ref(cert) ? cert : nullptr;
}

} // namespace

CSecProfile::CSecProfile() : m_ownChain(sk_X509_new_null()) {}

CSecProfile::~CSecProfile() {
    EVP_PKEY_free(m_ownKey);
    EVP_PKEY_free(m_pendingKey);
    X509_free(m_ownCert);
    X509_free(m_receivedCert);
    X509_NAME_free(m_requestSubject);
    sk_X509_pop_free(m_ownChain, X509_free);
}

// Returns the profile to an empty but usable state: the pointers are set to null after the frees
// so that nothing is freed twice, and the chain is made anew because other methods push to it
// without a test. The issuer list is first created here, not in the constructor, which is why Save
// and RebuildChain test it for null.
void CSecProfile::Clear() {
    m_certTag.Empty();
    EVP_PKEY_free(m_ownKey);
    EVP_PKEY_free(m_pendingKey);
    X509_free(m_ownCert);
    X509_free(m_receivedCert);
    X509_NAME_free(m_requestSubject);
    m_ownKey = m_pendingKey = nullptr;
    m_ownKeyStored.clear();
    m_pendingKeyStored.clear();
    m_ownCert = m_receivedCert = nullptr;
    m_requestSubject = nullptr;
    sk_X509_pop_free(m_ownChain, X509_free);
    m_ownChain = sk_X509_new_null();
    m_keyEntries.clear();
    m_issuers = std::make_unique<CIssuerList>(GetGlobalIssuerList());
}

void CSecProfile::Load(int flat) {
    Clear();
    m_flat = flat;
    CProfileStore& store = HuxProfile();
    m_certTag = store.GetString(Key(flat, FlatField::CertificateTag), "");
    m_ownKey = ReadKey(store, Key(flat, FlatField::OwnKey), m_ownKeyStored);
    m_pendingKey = ReadKey(store, Key(flat, FlatField::PendingKey), m_pendingKeyStored);
    if (std::unique_ptr<CMemStream> blob = store.GetBlob(Key(flat, FlatField::RequestSubject))) {
        const unsigned char* p = blob->GetData();
        m_requestSubject = p ? d2i_X509_NAME(nullptr, &p, (long)blob->GetLength()) : nullptr;
        if (!m_requestSubject)
            ERR_clear_error();
    }
    m_ownCert = ReadCert(store, Key(flat, FlatField::OwnCertificate));
    m_receivedCert = ReadCert(store, Key(flat, FlatField::ReceivedCertificate));
    if (std::unique_ptr<CMemStream> blob = store.GetBlob(Key(flat, FlatField::OwnChain))) {
        DWORD count = 0;
        blob->ReadLong(count);
        // The record is a count followed by a length and DER bytes for each certificate. Both come
        // from storage, so the count is capped at 64 and a length is checked against the bytes
        // left before a pointer into the blob is used.
        for (DWORD i = 0; i < count && i < kMaxChainCount && !blob->IsOverrun(); ++i) {
            DWORD n = 0;
            blob->ReadLong(n);
            if (blob->IsOverrun() || n > blob->GetRemaining() || n > kMaxDerLength)
                break;
            const unsigned char* p = blob->GetData() + blob->GetPosition();
            if (X509* c = d2i_X509(nullptr, &p, (long)n))
                sk_X509_push(m_ownChain, c);
            else
                ERR_clear_error();
            // Advances by the stored length, not by what the decoder consumed, so a certificate
            // that does not decode is skipped and the next one is still found.
            blob->SetPosition(blob->GetPosition() + n);
        }
    }
    if (std::unique_ptr<CMemStream> blob = store.GetBlob(Key(flat, FlatField::KeyEntries))) {
        DWORD count = 0;
        blob->ReadLong(count);
        for (DWORD i = 0; i < count && !blob->IsOverrun(); ++i) {
            auto entry = std::make_unique<CKeyEntry>();
            if (!entry->Read(*blob))
                break;
            m_keyEntries.push_back(std::move(entry));
        }
    }
    int unopened = (int)!m_ownKeyStored.empty() + (int)!m_pendingKeyStored.empty();
    for (const auto& e : m_keyEntries)
        unopened += (int)!e->m_storedKey.empty();
    if (unopened > 0)
        if (CHuxApp* app = HuxApp()) {
            CString line;
            line.Format("WARNING! %d stored private key(s) of flat %d could not be opened; they are kept as "
                        "stored.\r\n",
                        unopened, flat);
            app->Log(line);
        }
    m_issuers->Load(Key(flat, FlatField::TrustedIssuers), GetGlobalIssuerList());
    m_issuers->RemoveKnown();
}

void CSecProfile::Save(int flat) const {
    CProfileStore& store = HuxProfile();
    WriteKeyOrDelete(store, Key(flat, FlatField::OwnKey), m_ownKey, m_ownKeyStored);
    std::unique_ptr<CMemStream> subject =
        m_requestSubject ? DerBlob<X509_NAME>(m_requestSubject, &i2d_X509_NAME) : nullptr;
    if (subject)
        store.SetBlob(Key(flat, FlatField::RequestSubject), *subject);
    else
        store.Delete(Key(flat, FlatField::RequestSubject));
    WriteCertOrDelete(store, Key(flat, FlatField::OwnCertificate), m_ownCert);

    CMemStream chain;
    chain.WriteLong((DWORD)sk_X509_num(m_ownChain));
    for (int i = 0; i < sk_X509_num(m_ownChain); ++i) {
        unsigned char* der = nullptr;
        int n = i2d_X509(sk_X509_value(m_ownChain, i), &der);
        // A certificate that does not encode is written with length 0, which keeps the count true.
        // Of three certificates with lengths 900, 0 and 1100, Load reads three records and keeps
        // two.
        n = n < 0 ? 0 : n;
        chain.WriteLong((DWORD)n);
        chain.Write(der, (UINT)n);
        OPENSSL_free(der);
    }
    store.SetBlob(Key(flat, FlatField::OwnChain), chain);

    CMemStream entries;
    entries.WriteLong((DWORD)m_keyEntries.size());
    bool sealed = true;
    for (const auto& e : m_keyEntries)
        sealed = e->Write(entries) && sealed;
    // As with the own key: a list whose keys could not be sealed must not replace the stored one.
    if (sealed)
        store.SetBlob(Key(flat, FlatField::KeyEntries), entries);
    else if (CHuxApp* app = HuxApp())
        app->Log("WARNING! A private key could not be sealed; its record is kept as it was.\r\n");

    if (m_issuers)
        m_issuers->Save(Key(flat, FlatField::TrustedIssuers));
    else
        store.Delete(Key(flat, FlatField::TrustedIssuers));
    WriteCertOrDelete(store, Key(flat, FlatField::ReceivedCertificate), m_receivedCert);
    WriteKeyOrDelete(store, Key(flat, FlatField::PendingKey), m_pendingKey, m_pendingKeyStored);
    store.SetString(Key(flat, FlatField::CertificateTag), m_certTag);
}

void CSecProfile::SetRequestSubject(const CString& commonName, const CString& email) {
    X509_NAME_free(m_requestSubject);
    m_requestSubject = X509_NAME_new();
    // Position -1 appends and set 0 gives each entry a level of its own, so the order of the calls
    // is the order in the name. MergeCertsOnly compares the whole name with the certificate's
    // subject, so changing entries or their order affects which answers match.
    auto add = [this](int nid, int type, const CString& value) {
        X509_NAME_add_entry_by_NID(m_requestSubject, nid, type, (const unsigned char*)value.c_str(),
                                   value.GetLength(), -1, 0);
    };
    add(NID_commonName, V_ASN1_T61STRING, commonName);
    add(NID_pkcs9_emailAddress, V_ASN1_IA5STRING, email);
    add(NID_organizationName, V_ASN1_T61STRING, "HUX");
    add(NID_localityName, V_ASN1_T61STRING, "Budapest");
    add(NID_countryName, V_ASN1_T61STRING, "HU");
    ERR_clear_error();
}

X509_REQ* CSecProfile::MakeRequest() const {
    if (!m_pendingKey || !m_requestSubject)
        return nullptr;
    X509_REQ* req = X509_REQ_new();
    // Version 0 is the encoding of PKCS#10 version 1. The request is signed with the pending key
    // itself, which proves possession of it; X509_REQ_sign returns the signature's length, so
    // success is a value above 0.
    bool ok = req && X509_REQ_set_version(req, 0) && X509_REQ_set_subject_name(req, m_requestSubject) &&
              X509_REQ_set_pubkey(req, m_pendingKey) && X509_REQ_sign(req, m_pendingKey, EVP_sha256()) > 0;
    if (!ok) {
        X509_REQ_free(req);
        ERR_clear_error();
        return nullptr;
    }
    return req;
}

// Works in two stages: it looks for a matching certificate without changing the profile, then
// swaps the new pair in. Each return of 0 therefore leaves the keys, certificates and store as
// they were.
int CSecProfile::MergeCertsOnly(const CString& mimeText) {
    if (!m_requestSubject || !m_pendingKey)
        return 0;
    CMimeText text(mimeText);
    SmimeKind kind = kSmimeNone;
    PKCS7* p7 = text.DecodeSmimePart(kind);
    if (!p7 || kind != kSmimeCertsOnly || !PKCS7_type_is_signed(p7) || !p7->d.sign ||
        sk_X509_num(p7->d.sign->cert) == 0) {
        PKCS7_free(p7);
        return 0;
    }
    STACK_OF(X509)* carried = p7->d.sign->cert;
    // Only a certificate for the key waiting here, issued by the service's authority, counts:
    // the subject alone is predictable and anybody can mail a certs-only part.
    X509* match = nullptr;
    // The trust anchors are those of the program-wide list, not the flat's own; the carried
    // certificates only serve as untrusted links between them.
    X509_STORE* store = GetGlobalIssuerList()->MakeStore();
    for (int i = 0; i < sk_X509_num(carried) && !match; ++i) {
        X509* c = sk_X509_value(carried, i);
        if (X509_NAME_cmp(X509_get_subject_name(c), m_requestSubject) != 0 ||
            !KeyMatchesCert(c, m_pendingKey))
            continue;
        X509_STORE_CTX* ctx = X509_STORE_CTX_new();
        if (ctx && store && X509_STORE_CTX_init(ctx, store, c, carried) == 1 && X509_verify_cert(ctx) == 1)
            match = c;
        X509_STORE_CTX_free(ctx);
    }
    X509_STORE_free(store);
    ERR_clear_error();
    if (!match) {
        PKCS7_free(p7);
        return 0;
    }
    // Archiving comes first because the lines below replace the own pair. It leaves both pointers
    // null when it moved them; when it returned early, the frees release whatever half of a pair
    // remained.
    ArchiveOwnKey();
    X509_free(m_ownCert);
    m_ownCert = Copy(match);
    EVP_PKEY_free(m_ownKey);
    m_ownKey = m_pendingKey;
    m_pendingKey = nullptr;
    // The carried certificates are put in as they came, only as a supply of issuers: RebuildChain
    // then picks from them and sets the order. Each gets its own reference, since PKCS7_free
    // releases those of the message.
    sk_X509_pop_free(m_ownChain, X509_free);
    m_ownChain = sk_X509_new_null();
    for (int i = 0; i < sk_X509_num(carried); ++i)
        if (X509* c = Copy(sk_X509_value(carried, i)))
            sk_X509_push(m_ownChain, c);
    PKCS7_free(p7);
    RebuildChain();
    if (m_flat > 0)
        Save(m_flat);
    return 1;
}

void CSecProfile::ArchiveOwnKey() {
    // A key that could not be opened goes along as stored, to open once the secret is back.
    if ((!m_ownKey && m_ownKeyStored.empty()) || !m_ownCert)
        return;
    // The key and certificate are handed over, not copied, so both members must be null
    // afterwards. The entry's chain leaves out the own certificate, which the entry holds
    // separately.
    auto entry = std::make_unique<CKeyEntry>();
    entry->m_key = m_ownKey;
    // The stored bytes move with the entry; left here, Save would write them back as the own key's
    // record.
    if (!m_ownKey)
        entry->m_storedKey.swap(m_ownKeyStored);
    m_ownKeyStored.clear();
    entry->SetCertificate(m_ownCert);
    for (int i = 0; i < sk_X509_num(m_ownChain); ++i) {
        X509* c = sk_X509_value(m_ownChain, i);
        if (!CertsEqual(c, m_ownCert))
            if (X509* copy = Copy(c))
                sk_X509_push(entry->m_chain, copy);
    }
    m_keyEntries.push_back(std::move(entry));
    m_ownKey = nullptr;
    m_ownCert = nullptr;
}

void CSecProfile::RebuildChain() {
    if (!m_ownCert)
        return;
    STACK_OF(X509)* previous = m_ownChain;
    m_ownChain = sk_X509_new_null();
    sk_X509_push(m_ownChain, Copy(m_ownCert));
    X509* current = m_ownCert;
    // The depth limit and the test against what the chain holds end any loop of issuer names.
    while (!IsSelfSigned(current) && sk_X509_num(m_ownChain) < kMaxChainDepth) {
        const X509_NAME* issuerName = X509_get_issuer_name(current);
        X509* issuer = nullptr;
        if (IssuerEntry* e = m_issuers ? m_issuers->FindByName(issuerName, TRUE) : nullptr)
            issuer = e->m_certificate;
        if (!issuer)
            issuer = FindBySubject(previous, issuerName);
        if (!issuer || ChainHolds(m_ownChain, issuer))
            break;
        sk_X509_push(m_ownChain, Copy(issuer));
        current = issuer;
    }
    // Freed only now, because current and issuer may point into the previous chain during the
    // loop.
    sk_X509_pop_free(previous, X509_free);
}

void CSecProfile::ClearReceivedCert() {
    if (!m_receivedCert)
        return;
    X509_free(m_receivedCert);
    m_receivedCert = nullptr;
    m_certTag.Empty();
}

// Decodes before it clears, so data that does not decode leaves the earlier certificate and tag in
// place. The tag passed in must not be m_certTag itself, as ClearReceivedCert can empty that
// before it is copied.
BOOL CSecProfile::StoreReceivedCert(const BYTE* der, int length, const CString& tag) {
    if (!der || length <= 0)
        return FALSE;
    const unsigned char* p = der;
    X509* cert = d2i_X509(nullptr, &p, length);
    if (!cert) {
        ERR_clear_error();
        return FALSE;
    }
    ClearReceivedCert();
    m_receivedCert = cert;
    m_certTag = tag;
    return TRUE;
}

// X509_cmp_current_time gives 1 for a time still ahead, -1 for one reached and 0 for one it cannot
// read. An end date of tomorrow gives 1 and so FALSE; yesterday's, or an unreadable one, gives
// TRUE. Without an own certificate the answer is FALSE.
BOOL CSecProfile::IsCertExpired() const {
    return m_ownCert && X509_cmp_current_time(X509_get0_notAfter(m_ownCert)) != 1;
}

// The mirror case: a start date already reached gives -1 and so FALSE, while a future or
// unreadable one gives TRUE.
BOOL CSecProfile::IsCertNotYetValid() const {
    return m_ownCert && X509_cmp_current_time(X509_get0_notBefore(m_ownCert)) != -1;
}

CString CSecProfile::FormatKeyEntryLine() const {
    if (!m_ownCert)
        return LoadResourceString(m_pendingKey ? kKeyBeingCertified : kNoCertifiedKey);
    return CertSubjectEntry(m_ownCert, NID_commonName, kLineLimit) + " <" +
           CertSubjectEntry(m_ownCert, NID_pkcs9_emailAddress, kLineLimit) + "> - " +
           CertIssuerEntry(m_ownCert, NID_organizationName, kLineLimit);
}
