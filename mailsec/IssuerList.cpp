/*
 * Keeps X.509 issuer certificates in lists that can be chained to a parent, and stores each list
 * as one profile record. Load and Save move that record through Read and Write, which must agree
 * on the field order. The lookups start in the list they are called on and climb m_parent on
 * request, so the nearest match wins. Entries are heap objects owned by their list: a pointer
 * handed out stays good while the list grows, until that entry is removed or the list is cleared
 * or loaded again. The program-wide list is made and loaded by its first getter call.
 */
#include "mailsec/IssuerList.h"

#include <openssl/err.h>

#include "core/CMemStream.h"
#include "core/CProfileStore.h"
#include "core/ProfileKey.h"
#include "mailsec/SecOps.h"

namespace {

constexpr int kNameLimit = 200;
// A record longer than this is damaged; no certificate is that large.
constexpr DWORD kMaxCertLength = 1u << 20;

// d2i_X509 moves the pointer it is given, so it works on a copy. Clearing the error queue after a
// failure keeps a later OpenSSL call from appearing to have failed.
X509* DecodeCert(const BYTE* bytes, long length) {
    const unsigned char* p = bytes;
    X509* cert = d2i_X509(nullptr, &p, length);
    if (!cert)
        ERR_clear_error();
    return cert;
}

} // namespace

IssuerEntry::~IssuerEntry() {
    X509_free(m_certificate);
}

CIssuerList::CIssuerList(CIssuerList* parent) : m_parent(parent) {}

CIssuerList::~CIssuerList() = default;

// Clearing comes first, so a missing record leaves an empty list; entry pointers taken earlier are
// dead after this call.
void CIssuerList::Load(DWORD profileKey, CIssuerList* parent) {
    RemoveAll();
    m_parent = parent;
    if (std::unique_ptr<CMemStream> blob = HuxProfile().GetBlob(profileKey))
        Read(*blob);
}

void CIssuerList::Save(DWORD profileKey) const {
    CMemStream blob;
    Write(blob);
    HuxProfile().SetBlob(profileKey, blob);
}

// Appends to what the list already holds; Load clears it first. Per entry the record has name,
// flag, certificate length and the DER bytes.
void CIssuerList::Read(CMemStream& blob) {
    DWORD count = 0;
    blob.ReadLong(count);
    for (DWORD i = 0; i < count && !blob.IsOverrun(); ++i) {
        auto entry = std::make_unique<IssuerEntry>();
        DWORD length = 0;
        blob.ReadString(entry->m_name);
        blob.ReadLong(entry->m_flag).ReadLong(length);
        // The length is checked before a pointer into the record goes to the decoder. The entry at
        // hand is dropped, the earlier ones stay.
        if (blob.IsOverrun() || length > blob.GetRemaining() || length > kMaxCertLength)
            return;
        if (length) {
            entry->m_certificate = DecodeCert(blob.GetData() + blob.GetPosition(), (long)length);
            // Moves on by the stored length whether or not decoding worked, so the next entry is
            // read from its proper place. An undecodable certificate leaves an entry with its name
            // and no certificate.
            blob.SetPosition(blob.GetPosition() + length);
        }
        m_entries.push_back(std::move(entry));
    }
}

void CIssuerList::Write(CMemStream& blob) const {
    blob.WriteLong((DWORD)m_entries.size());
    for (const auto& e : m_entries) {
        blob.WriteString(e->m_name);
        blob.WriteLong(e->m_flag);
        unsigned char* der = nullptr;
        int n = e->m_certificate ? i2d_X509(e->m_certificate, &der) : 0;
        // A failed encoding is stored as length 0, which Read takes as an entry without a
        // certificate.
        if (n < 0)
            n = 0;
        blob.WriteLong((DWORD)n);
        if (n)
            blob.Write(der, (UINT)n);
        OPENSSL_free(der);
    }
}

IssuerEntry* CIssuerList::FindByName(const X509_NAME* name, BOOL searchParents) const {
    for (const CIssuerList* list = this; list; list = searchParents ? list->m_parent : nullptr) {
        for (const auto& e : list->m_entries)
            if (e->m_certificate && name && X509_NAME_cmp(X509_get_subject_name(e->m_certificate), name) == 0)
                return e.get();
    }
    return nullptr;
}

IssuerEntry* CIssuerList::FindByCert(const X509* cert, BOOL searchParents) const {
    for (const CIssuerList* list = this; list; list = searchParents ? list->m_parent : nullptr) {
        for (const auto& e : list->m_entries)
            if (CertsEqual(e->m_certificate, cert))
                return e.get();
    }
    return nullptr;
}

// Owns cert from here on and does not look for duplicates.
IssuerEntry* CIssuerList::Add(X509* cert, const CString& name) {
    auto entry = std::make_unique<IssuerEntry>();
    entry->m_certificate = cert;
    entry->m_name = name;
    if (entry->m_name.IsEmpty())
        entry->m_name = CertSubjectEntry(cert, NID_commonName, kNameLimit);
    if (entry->m_name.IsEmpty())
        entry->m_name = CertSubjectEntry(cert, NID_organizationalUnitName, kNameLimit);
    m_entries.push_back(std::move(entry));
    return m_entries.back().get();
}

// d2i_X509 advances p past each certificate it decodes: with two of 900 and 1100 bytes, p goes
// from 0 to 900 to 2000 and the answer is 2. A null pointer or a length of 0 or less adds nothing.
int CIssuerList::AddFromDer(const BYTE* bytes, int length) {
    int added = 0;
    const unsigned char* p = bytes;
    const unsigned char* end = bytes + (length > 0 ? length : 0);
    while (bytes && p < end) {
        X509* cert = d2i_X509(nullptr, &p, (long)(end - p));
        if (!cert) {
            ERR_clear_error();
            break;
        }
        Add(cert, CString());
        ++added;
    }
    return added;
}

// With searchParent the match may be deleted from a parent's list. Later entries of the same name
// stay, and the stored record is unchanged until Save.
int CIssuerList::Remove(const CString& name, BOOL searchParent) {
    for (CIssuerList* list = this; list; list = searchParent ? list->m_parent : nullptr) {
        for (auto it = list->m_entries.begin(); it != list->m_entries.end(); ++it) {
            if ((*it)->m_name == name) {
                list->m_entries.erase(it);
                return 1;
            }
        }
    }
    return 0;
}

BOOL CIssuerList::Remove(const IssuerEntry* entry) {
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->get() == entry) {
            m_entries.erase(it);
            return TRUE;
        }
    }
    return FALSE;
}

void CIssuerList::RemoveAll() {
    m_entries.clear();
}

// Compares by certificate, not by name, and searches the whole chain above this list.
void CIssuerList::RemoveKnown() {
    if (!m_parent)
        return;
    std::erase_if(m_entries, [this](const std::unique_ptr<IssuerEntry>& e) {
        return m_parent->FindByCert(e->m_certificate, TRUE) != nullptr;
    });
}

// Adding a certificate takes a reference of the store's own, so the store may outlive the entries.
// Null when the store cannot be created.
X509_STORE* CIssuerList::MakeStore() const {
    X509_STORE* store = X509_STORE_new();
    for (const CIssuerList* list = this; store && list; list = list->m_parent)
        for (const auto& e : list->m_entries)
            if (e->m_certificate)
                X509_STORE_add_cert(store, e->m_certificate); // a duplicate is refused harmlessly
    ERR_clear_error();
    return store;
}

namespace {
std::unique_ptr<CIssuerList>& GlobalList() {
    static std::unique_ptr<CIssuerList> list;
    return list;
}
} // namespace

// Read from the store on first use, so that the flats' lists find their parent filled however
// the program starts.
CIssuerList* GetGlobalIssuerList() {
    if (!GlobalList()) {
        GlobalList() = std::make_unique<CIssuerList>();
        GlobalList()->Load(ProfileKey::HouseTrustedIssuers, nullptr);
    }
    return GlobalList().get();
}

// Refills the same object instead of making a new one, so the parent pointers of other lists stay
// valid.
void ReloadGlobalIssuerList() {
    CIssuerList* list = GetGlobalIssuerList();
    list->Load(ProfileKey::HouseTrustedIssuers, nullptr);
}

void SaveGlobalIssuerList() {
    GetGlobalIssuerList()->Save(ProfileKey::HouseTrustedIssuers);
}

// Lists that have this one as their parent must not search it afterwards. A later
// GetGlobalIssuerList would load it afresh.
void FreeGlobalIssuerList() {
    GlobalList().reset();
}
