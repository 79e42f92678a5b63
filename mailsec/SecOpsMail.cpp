// The security operations that meet the rest of the program: the mails to the certificate
// authority, the processing of received secure mail, the certificate check on entering a flat,
// new key pairs and the server's list of signers.
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include "core/HuxApp.h"
#include "core/HuxDoc.h"
#include "core/HuxFolder.h"
#include "core/InstallSettings.h"
#include "core/MailRecord.h"
#include "core/UserSlot.h"
#include "mailsec/MimeText.h"
#include "mailsec/SecProfile.h"
#include "platform/base/Resource.h"

namespace {

constexpr UINT kNewKeyCommand = 2350;
constexpr UINT kExpiredAskNew = 57366;
constexpr UINT kCertificateArrived = 35683;
constexpr UINT kEntryActivated = 35682;
constexpr UINT kPendingAskNew = 35676;
constexpr UINT kOwnAskNew = 35609;
constexpr UINT kKeyGenerated = 35679;
constexpr UINT kRequestCommonName = 57807;
constexpr int kKeyBits = 2048;

// Builds a mail ready for the folder: posted, marked as S/MIME and dated now. The recipient comes
// from the installation setting named by toKey. The caller owns the result.
MailRecord* NewCaMail(const CString& from, const char* toKey, const char* subject, const CString& body) {
    auto* mail = new MailRecord;
    mail->m_from = from;
    mail->m_to = InstallSettings().Get(toKey);
    mail->m_subject = subject;
    mail->m_body = body;
    mail->m_flags = ((DWORD)kMailPosted << 1) | MailFlags::kSmime;
    mail->m_state = MailState::kBodyLoaded;
    mail->m_date.SetNow();
    return mail;
}

// The library calls this repeatedly during key generation. Returning 1 lets it go on; 0 would
// abort it.
int KeygenProgress(EVP_PKEY_CTX* ctx) {
    auto* progress = (const std::function<void()>*)EVP_PKEY_CTX_get_app_data(ctx);
    if (progress && *progress)
        (*progress)();
    return 1;
}

} // namespace

// Null if no request can be made. The sender is the e-mail entry of the request subject, so
// SetRequestSubject has to come first.
MailRecord* CSecProfile::MailCertRequest() const {
    X509_REQ* req = MakeRequest();
    if (!req)
        return nullptr;
    CMimeText text;
    text.AppendRequestPart(req);
    X509_REQ_free(req);
    return NewCaMail(NameEntry(m_requestSubject, NID_pkcs9_emailAddress, 1000), InstallKey::kCaRequestAddress,
                     "Certification request (PKCS#10)", text);
}

BOOL CSecProfile::QueueRequestMail(CHuxDoc& doc, UserSlot& flat) {
    // The key goes to the store before its request can leave: a certificate for a key that no
    // longer exists is of no use.
    Save((int)flat.m_flatNumber);
    // The mail stays owned here until WriteMail succeeds; only then does the folder take it over,
    // and otherwise it is deleted on return.
    std::unique_ptr<MailRecord> mail(MailCertRequest());
    CHuxFolder* folder = mail ? doc.GetSystemFolder() : nullptr;
    BOOL queued = folder && folder->WriteMail(mail.get());
    if (queued)
        folder->AddMail(mail.release());
    // Closed as the session closes it (its closing lives above this floor).
    delete doc.m_systemFolder;
    doc.m_systemFolder = nullptr;
    return queued;
}

// Returns 1 when the user asked for a new key and 0 in every other case. It tries to find the
// private key for the received certificate, first the pending key, then the held entries, and
// makes the pair the own one.
int CSecProfile::CheckCertificate(CHuxDoc& doc) {
    (void)doc;
    if (!m_receivedCert) {
        // With a key already pending, the user is not asked to make another.
        if (m_pendingKey)
            return 0;
        return g_secDialogs.noKey && g_secDialogs.noKey(*this) == (int)kNewKeyCommand ? 1 : 0;
    }
    if (X509_cmp_current_time(X509_get0_notAfter(m_receivedCert)) < 0)
        return HuxMessageBox(kExpiredAskNew, MB_YESNO, 4) == IDYES ? 1 : 0;
    if (CertsEqual(m_ownCert, m_receivedCert))
        return 0;
    // The received certificate answers the pending key. The old own pair is archived before the
    // fields are overwritten.
    if (m_pendingKey && KeyMatchesCert(m_receivedCert, m_pendingKey)) {
        ArchiveOwnKey();
        X509_free(m_ownCert); // a certificate without its key, which the archive leaves
        // Own and received certificate share one object, so each field needs its own reference.
        X509_up_ref(m_receivedCert);
        m_ownCert = m_receivedCert;
        EVP_PKEY_free(m_ownKey);
        m_ownKey = m_pendingKey;
        m_pendingKey = nullptr;
        RebuildChain();
        if (m_flat > 0)
            Save(m_flat);
        HuxMessageBox(kCertificateArrived, MB_OK, 4);
        // Offers a key file right away, once the new pair is in the profile.
        SaveKeyFile();
        return 0;
    }
    for (auto it = m_keyEntries.begin(); it != m_keyEntries.end(); ++it) {
        if (!CertsEqual((*it)->m_certificate, m_receivedCert) ||
            !KeyMatchesCert(m_receivedCert, (*it)->m_key))
            continue;
        std::unique_ptr<CKeyEntry> entry = std::move(*it);
        // The entry is taken out before the erase, which invalidates the iterator; every path from
        // here returns, so the loop never uses it again.
        m_keyEntries.erase(it);
        ArchiveOwnKey();
        EVP_PKEY_free(m_ownKey);
        X509_free(m_ownCert);
        m_ownKey = entry->m_key;
        m_ownCert = entry->m_certificate;
        // Cleared so that the entry's destruction does not free what the profile now owns.
        entry->m_key = nullptr;
        entry->m_certificate = nullptr;
        RebuildChain();
        if (m_flat > 0)
            Save(m_flat);
        HuxMessageBox(kEntryActivated, MB_OK, 4);
        return 0;
    }
    // No private key fits the received certificate: the own pair is archived and the user is told
    // through the hook.
    ArchiveOwnKey();
    if (g_secDialogs.certificateWithoutKey)
        g_secDialogs.certificateWithoutKey(*this);
    return 0;
}

// A pending key is asked about before an own certificate, so at most one question appears.
BOOL CSecProfile::ConfirmNewKey() const {
    if (m_pendingKey)
        return HuxMessageBox(kPendingAskNew, MB_YESNO, 1) == IDYES;
    if (m_ownCert)
        return HuxMessageBox(kOwnAskNew, MB_YESNO, 1) == IDYES;
    return TRUE;
}

// The seed is optional and only adds to the library's random state. The new key is complete before
// the pending one is replaced, so a failure leaves the old pending key in place.
BOOL CSecProfile::MakeNewKey(const BYTE* seed, int length, const std::function<void()>& progress) {
    if (seed && length > 0)
        RAND_seed(seed, length);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
    bool ok = ctx && EVP_PKEY_keygen_init(ctx) > 0 && EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, kKeyBits) > 0;
    if (ok) {
        // The context keeps only a pointer to progress, which is valid because key generation
        // finishes within this call.
        EVP_PKEY_CTX_set_app_data(ctx, (void*)&progress);
        EVP_PKEY_CTX_set_cb(ctx, &KeygenProgress);
        ok = EVP_PKEY_keygen(ctx, &key) > 0;
    }
    EVP_PKEY_CTX_free(ctx);
    ERR_clear_error();
    if (!ok || !key)
        return FALSE;
    EVP_PKEY_free(m_pendingKey);
    m_pendingKey = key;
    m_pendingKeyStored.clear(); // the new key replaces one that could not be opened
    return TRUE;
}

void CSecProfile::GenerateKeyPair(CHuxDoc& doc) {
    UserSlot* flat = doc.m_currentFlat;
    if (!flat || !g_secDialogs.generateKey || !g_secDialogs.generateKey(*this))
        return;
    // The subject must be set before the request is queued, as MailCertRequest builds on it.
    SetRequestSubject(LoadResourceString(kRequestCommonName), flat->m_mailAddress);
    QueueRequestMail(doc, *flat);
    HuxMessageBox(kKeyGenerated, MB_OK, 4);
}

// Replaces the global issuer list with the server's data and saves it. Each loaded profile then
// runs RemoveKnown on its own list, which has to follow the refill.
void StoreServerIssuers(CHuxDoc& doc, const BYTE* data, int length) {
    CIssuerList* global = GetGlobalIssuerList();
    global->RemoveAll();
    global->AddFromDer(data, length);
    SaveGlobalIssuerList();
    for (UserSlot& flat : doc.m_flats)
        if (flat.IsOccupied() && flat.m_secProfile && flat.m_secProfile->m_issuers)
            flat.m_secProfile->m_issuers->RemoveKnown();
}
