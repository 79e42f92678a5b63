#pragma once
// The outcome for one signer of a received letter, with the texts the reading screen shows.
#include <openssl/x509.h>

#include <memory>
#include <vector>

#include "platform/base/CString.h"

class CSignerStatus final {
public:
    enum Flags : DWORD {
        kNamesRead = 1,
        kValid = 2,
        kTripleDes = 4,      // the signer announced des-ede3-cbc
        kAes = 8,            // the signer announced aes256-cbc
        kFromDiffers = 0x10, // a valid signer whose address is not the letter's From
    };
    enum Status : DWORD {
        kOk = 0,
        kExpired = 1,
        kNotYetValid = 2,
        kBadDate = 3,
        kBadSignatureOnCert = 4,
        kIssuerExpired = 5,
        kIssuerNotYetValid = 6,
        kIssuerBadDate = 7,
        kBadSignatureOnIssuer = 8,
        kIssuerNotFound = 9,
        kIssuerKeyUndecodable = 11,
        kSelfSigned = 12,
        kUntrustedRoot = 13,
        kContentChanged = 14,
        kOtherFailure = 15,
        kNoCertificate = 16,
    };
    static constexpr UINT kStatusTextBase = 35612;

    CSignerStatus();
    ~CSignerStatus();
    CSignerStatus(const CSignerStatus&) = delete;
    CSignerStatus& operator=(const CSignerStatus&) = delete;

    // Name and e-mail address from the first certificate of the list.
    void FillNames();
    void FormatReport();
    // The signer's own certificate, or null.
    X509* Certificate() const;
    static CString StatusText(DWORD status);

    CString m_report;
    STACK_OF(X509) * m_certificates; // owned copies
    CString m_email;
    CString m_name;
    DWORD m_flags = 0;
    DWORD m_status = kOk;
};

using CSignerList = std::vector<std::unique_ptr<CSignerStatus>>;

// The subject's first entry of the given kind (NID_commonName, NID_pkcs9_emailAddress), at most
// limit bytes; empty when absent.
CString CertNameEntry(X509* cert, int nid, int limit);
