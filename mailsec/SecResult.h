#pragma once
// The security outcome of one received letter, held by its mail record: who decrypted it, the
// certificates its signature carried, one status per signer, and the texts the reading screen
// shows.
#include <openssl/x509.h>

#include "mailsec/SignerStatus.h"
#include "platform/base/CString.h"

class CNotesz;

class CSecResult final {
public:
    enum Flags : DWORD {
        kHasSigners = 1,
        kEncrypted = 2,
        kNotDecrypted = 4,
        kNoOwnCertificate = 8,
        kForOwnCertificate = 0x10,
        kPgpSigned = 0x20,
        kOtherSigned = 0x40,
        kTripleDes = 0x80,
    };
    enum SignatureState : DWORD { kNotSigned = 0, kSignatureFailed = 1, kAllSignaturesValid = 2 };
    enum DecryptionState : DWORD { kNotEncrypted = 0, kDecryptFailed = 1, kDecrypted = 2 };

    CSecResult();
    ~CSecResult();
    CSecResult(const CSecResult&) = delete;
    CSecResult& operator=(const CSecResult&) = delete;

    // The signers' reports and the encryption report.
    void FormatReport();
    // Teaches the address book what the valid signers' certificates say; answers the entries
    // created.
    int StoreSenderCertificates(const CString& from, CNotesz* book);

    CString m_decryptor;
    STACK_OF(X509) * m_certificates; // owned copies, never null
    CSignerList m_signers;
    CString m_report;
    DWORD m_flags = 0;
    CString m_cipherName;
    DWORD m_signatureState = kNotSigned;
    DWORD m_decryptionState = kNotEncrypted;
};
