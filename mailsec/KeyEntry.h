#pragma once
// A private key with its certificate that a flat holds besides its own key: loaded from a key
// file, or an earlier own key. Its record lives in the flat's key-entry list.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <vector>

#include "platform/base/CString.h"

class CMemStream;
class MailRecord;

class CKeyEntry final {
public:
    CKeyEntry();
    ~CKeyEntry();
    CKeyEntry(const CKeyEntry&) = delete;
    CKeyEntry& operator=(const CKeyEntry&) = delete;

    // Takes the certificate and reads the names from it again.
    void SetCertificate(X509* cert);
    void FillNames();
    // name <e-mail> - issuer's organization; built on first use and kept.
    const CString& FormatCertLine();
    // The certificate upload mail to the certificate authority; null when it cannot be made.
    MailRecord* MailCertUpload() const;

    // The record inside the flat's key-entry list; the key is sealed with the user's secret
    // store (Write: FALSE when it could not be sealed and went out without it). Read accepts the
    // older form without a chain; FALSE when the record is damaged.
    BOOL Write(CMemStream& blob) const;
    BOOL Read(CMemStream& blob);

    EVP_PKEY* m_key = nullptr; // owned
    // The key's bytes as stored when they could not be opened (another secret store): written
    // back unchanged, so that the key comes back once the right secret is there again.
    std::vector<BYTE> m_storedKey;
    X509* m_certificate = nullptr; // owned
    CString m_email;
    CString m_name;
    CString m_displayLine;
    STACK_OF(X509) * m_chain; // owned, never null
};
