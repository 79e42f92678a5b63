// The security profile's signing, verification and envelope operations, over the flat's own
// key, chain, key entries and trusted issuers.
#include <openssl/err.h>

#include "core/MailRecord.h"
#include "mailsec/MimeText.h"
#include "mailsec/SecProfile.h"
#include "mailsec/SecResult.h"
#include "mailsec/Smime.h"

// Answers null when the profile lacks its own certificate or key, which is how SignMail learns
// that it can't sign. The caller owns the returned structure and releases it with PKCS7_free.
PKCS7* CSecProfile::SignMessage(const CString& content, BOOL detached, BOOL allCerts) {
    if (!m_ownCert || !m_ownKey)
        return nullptr;
    return SmimeSignContent(content, m_ownCert, m_ownKey, m_ownChain, detached, allCerts);
}

BOOL CSecProfile::SignMail(MailRecord* mail, BOOL base64Body, BOOL outside) {
    CMimeText text;
    text.ComposeMimeMessage(mail, base64Body, outside);
    // The chain must be rebuilt before signing, because SignMessage hands m_ownChain on as it
    // stands at that moment.
    RebuildChain();
    PKCS7* signature = SignMessage(text, TRUE, outside);
    if (!signature)
        return FALSE;
    text.BuildMultipartSigned(signature);
    PKCS7_free(signature);
    // The mail is reparsed only once a signature exists, so a failed signing returns before this
    // step.
    CMimeText::ReparseMail(text, mail);
    return TRUE;
}

void CSecProfile::VerifySignatures(const CString* content, PKCS7* p7, CSecResult& result) {
    if (!p7 || !PKCS7_type_is_signed(p7))
        return;
    // Without an issuer list the check still runs, against an empty store. Either way the store
    // belongs to this method and is freed below.
    X509_STORE* store = m_issuers ? m_issuers->MakeStore() : X509_STORE_new();
    if (!store)
        return;
    SmimeVerifySignatures(content, p7, store, result.m_certificates, result.m_signers,
                          result.m_signatureState);
    X509_STORE_free(store);
}

BOOL CSecProfile::EncryptMail(MailRecord* mail, STACK_OF(X509) * recipients, BOOL strong) {
    CMimeText text;
    text.ComposeMimeMessage(mail, FALSE, FALSE);
    PKCS7* envelope = EncryptEnvelope(text, recipients, strong);
    if (!envelope)
        return FALSE;
    CMimeText part;
    part.AppendSmimePartHeaders(kPartEnveloped);
    part.AppendPkcs7(envelope);
    PKCS7_free(envelope);
    CMimeText::ReparseMail(part, mail);
    return TRUE;
}

void CSecProfile::DecryptEnvelope(PKCS7* p7, CString& plaintext, CSecResult& result) {
    std::vector<SmimeKeyCandidate> entries;
    // Entries that lack either the key or the certificate can't open an envelope and are not
    // offered as candidates.
    for (const auto& e : m_keyEntries)
        if (e->m_key && e->m_certificate)
            entries.push_back({e->m_certificate, e->m_key, e->m_email});
    SmimeEnvelopeOutcome outcome;
    SmimeOpenEnvelope(p7, m_ownCert, m_ownKey, entries, plaintext, outcome);
    result.m_flags |= outcome.flags;
    // OR can only add flags, so a not-decrypted mark already in the result has to be cleared
    // explicitly once this envelope opens.
    if (!(outcome.flags & SmimeEnvelopeOutcome::kNotDecrypted))
        result.m_flags &= ~(DWORD)CSecResult::kNotDecrypted;
    // Named also when the key that matched did not open the letter.
    if (!outcome.decryptor.IsEmpty())
        result.m_decryptor = outcome.decryptor;
    if (!outcome.cipherName.IsEmpty())
        result.m_cipherName = outcome.cipherName;
    result.m_decryptionState = outcome.state;
}

int CSecResult::StoreSenderCertificates(const CString& from, CNotesz* book) {
    // Marking comes first because the storing step receives the same m_signers list.
    SmimeMarkForeignSigners(from, m_signers);
    return SmimeStoreSenderCertificates(from, m_signers, book);
}
