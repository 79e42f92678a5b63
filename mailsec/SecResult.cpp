/*
 * Owns the certificates gathered for a secure letter and turns its flags, cipher name, decryption
 * state and signers into report text. FormatReport reads these as they stand, so it belongs after
 * decryption and verification; it assigns m_report anew, so a repeated call does not append to the
 * old text.
 */
#include "mailsec/SecResult.h"

#include "platform/base/Resource.h"

namespace {
constexpr UINT kEncryptedTextId = 35663;
constexpr UINT kDecryptedWithId = 35670;
constexpr UINT kForYouNoKeyId = 35669;
constexpr UINT kNotForYouId = 35668;
constexpr UINT kNotEncryptedId = 35662;
} // namespace

CSecResult::CSecResult() : m_certificates(sk_X509_new_null()) {}

CSecResult::~CSecResult() {
    sk_X509_pop_free(m_certificates, X509_free);
}

void CSecResult::FormatReport() {
    if (!m_signers.empty()) {
        m_flags |= kHasSigners;
        for (auto& signer : m_signers)
            signer->FormatReport();
    }
    if (m_flags & kEncrypted) {
        m_report = LoadResourceString(kEncryptedTextId) + m_cipherName + " ";
        if (m_decryptionState == kDecrypted) {
            CString done;
            done.Format(LoadResourceString(kDecryptedWithId), m_decryptor.c_str());
            m_report += done;
        } else {
            // kForOwnCertificate separates a letter meant for the own certificate but left
            // undecrypted from one meant for others.
            m_report += LoadResourceString((m_flags & kForOwnCertificate) ? kForYouNoKeyId : kNotForYouId);
        }
    } else {
        m_report = LoadResourceString(kNotEncryptedId);
    }
}
