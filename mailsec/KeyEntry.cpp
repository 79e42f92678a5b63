/*
 * Holds one private key with its certificate and chain, turns it into a stored record and back,
 * and builds the mail that sends the certificate to the authority. Write and Read mirror each
 * other field by field, with a mark word telling the newer layout from the older one. The e-mail
 * address and name are derived from the certificate, so whatever replaces the certificate has to
 * run FillNames, which also drops the cached display line. A key that cannot be unsealed travels
 * as raw bytes from Read to the next Write.
 */
#include "mailsec/KeyEntry.h"

#include <openssl/err.h>
#include <openssl/pkcs7.h>

#include "core/CMemStream.h"
#include "core/InstallSettings.h"
#include "core/MailRecord.h"
#include "mailsec/MimeText.h"
#include "mailsec/SecOps.h"

namespace {

// Stands where the older record has the key's length. It cannot be taken for a valid one, since
// lengths above kMaxItemLength are refused.
constexpr DWORD kChainMark = 0xFFFFFFFF;
constexpr int kNameLimit = 1000;
constexpr int kIssuerLimit = 200;
// No certificate, key or chain of a flat comes near these; a larger length is a damaged record.
constexpr DWORD kMaxItemLength = 1u << 20;
constexpr DWORD kMaxChain = 64;

// A missing or unencodable certificate still writes its length word, as 0, so a reader stays in
// step and the chain count written beforehand remains right.
void WriteDer(CMemStream& blob, X509* cert) {
    unsigned char* der = nullptr;
    int n = cert ? i2d_X509(cert, &der) : 0;
    if (n < 0)
        n = 0;
    blob.WriteLong((DWORD)n);
    if (n)
        blob.Write(der, (UINT)n);
    OPENSSL_free(der);
}

// FALSE when the length runs past the record; a certificate that does not decode is left out.
BOOL ReadDer(CMemStream& blob, X509*& cert) {
    DWORD n = 0;
    blob.ReadLong(n);
    if (blob.IsOverrun() || n > blob.GetRemaining() || n > kMaxItemLength)
        return FALSE;
    if (n) {
        const unsigned char* p = blob.GetData() + blob.GetPosition();
        cert = d2i_X509(nullptr, &p, (long)n);
        if (!cert)
            ERR_clear_error();
        // Skips by the stored length, so an undecodable certificate does not shift the fields
        // after it.
        blob.SetPosition(blob.GetPosition() + n);
    }
    return TRUE;
}

// On success at most one of key and stored is filled: the opened key, or the sealed bytes when
// unsealing failed. With n 0 both stay empty.
BOOL ReadKey(CMemStream& blob, DWORD n, EVP_PKEY*& key, std::vector<BYTE>& stored) {
    if (n > blob.GetRemaining() || n > kMaxItemLength)
        return FALSE;
    if (n) {
        const BYTE* bytes = blob.GetData() + blob.GetPosition();
        key = UnsealPrivateKey(bytes, (int)n);
        if (!key)
            stored.assign(bytes, bytes + n);
        blob.SetPosition(blob.GetPosition() + n);
    }
    return TRUE;
}

} // namespace

CKeyEntry::CKeyEntry() : m_chain(sk_X509_new_null()) {}

CKeyEntry::~CKeyEntry() {
    EVP_PKEY_free(m_key);
    X509_free(m_certificate);
    sk_X509_pop_free(m_chain, X509_free);
}

// Frees the old certificate before taking the new one, so cert must not be the pointer already
// held.
void CKeyEntry::SetCertificate(X509* cert) {
    X509_free(m_certificate);
    m_certificate = cert;
    FillNames();
}

void CKeyEntry::FillNames() {
    m_email = CertSubjectEntry(m_certificate, NID_pkcs9_emailAddress, kNameLimit);
    m_name = CertSubjectEntry(m_certificate, NID_commonName, kNameLimit);
    // Emptied so that FormatCertLine builds the line again from the new names.
    m_displayLine.Empty();
}

const CString& CKeyEntry::FormatCertLine() {
    if (m_displayLine.IsEmpty())
        m_displayLine = m_name + " <" + m_email + "> - " +
                        CertIssuerEntry(m_certificate, NID_organizationName, kIssuerLimit);
    return m_displayLine;
}

MailRecord* CKeyEntry::MailCertUpload() const {
    if (!m_certificate)
        return nullptr;
    // Signed data without signers: the standard certs-only form.
    PKCS7* p7 = PKCS7_new();
    // The order matters: the type has to be set before the content can be created, and the content
    // before a certificate is added. The structure takes its own reference, so PKCS7_free leaves
    // m_certificate alive.
    bool ok = p7 && PKCS7_set_type(p7, NID_pkcs7_signed) && PKCS7_content_new(p7, NID_pkcs7_data) &&
              PKCS7_add_certificate(p7, m_certificate);
    if (!ok) {
        PKCS7_free(p7);
        ERR_clear_error();
        return nullptr;
    }
    CMimeText text;
    text.AppendSmimePartHeaders(kPartCertsOnly);
    text.AppendPkcs7(p7);
    PKCS7_free(p7);

    auto* mail = new MailRecord;
    mail->m_from = m_email;
    mail->m_to = InstallSettings().Get(InstallKey::kCaUploadAddress);
    mail->m_subject = "Certificate upload request (PKCS#7)";
    mail->m_body = text;
    // The mail kind sits one bit up in the flag word, beside the S/MIME flag.
    mail->m_flags = ((DWORD)kMailPosted << 1) | MailFlags::kSmime;
    mail->m_state = MailState::kBodyLoaded;
    mail->m_date.SetNow();
    return mail;
}

BOOL CKeyEntry::Write(CMemStream& blob) const {
    blob.WriteString(m_email);
    blob.WriteString(m_name);
    WriteDer(blob, m_certificate);
    blob.WriteLong(kChainMark);
    CString sealed = SealPrivateKey(m_key);
    // Without an opened key, the bytes kept by Read go back as they were. An opened key takes
    // precedence over them.
    if (!m_key && !m_storedKey.empty()) {
        blob.WriteLong((DWORD)m_storedKey.size());
        blob.Write(m_storedKey.data(), (UINT)m_storedKey.size());
    } else {
        blob.WriteLong((DWORD)sealed.GetLength());
        if (!sealed.IsEmpty())
            blob.Write(sealed.c_str(), (UINT)sealed.GetLength());
    }
    blob.WriteLong((DWORD)sk_X509_num(m_chain));
    for (int i = 0; i < sk_X509_num(m_chain); ++i)
        WriteDer(blob, sk_X509_value(m_chain, i));
    // Having no key counts as success; FALSE means there was one and sealing gave nothing, so its
    // length went out as 0.
    return !m_key || !sealed.IsEmpty();
}

// A FALSE may leave the entry partly replaced: damage in the chain is noticed after the
// certificate and the key have been taken over.
BOOL CKeyEntry::Read(CMemStream& blob) {
    blob.ReadString(m_email);
    blob.ReadString(m_name);
    X509* cert = nullptr;
    if (!ReadDer(blob, cert))
        return FALSE;
    X509_free(m_certificate);
    m_certificate = cert;
    DWORD word = 0;
    blob.ReadLong(word);
    if (blob.IsOverrun())
        return FALSE;
    // In the older form the word just read is already the key's length; in the newer one the
    // length follows the mark.
    const bool withChain = word == kChainMark;
    if (withChain) {
        blob.ReadLong(word);
        if (blob.IsOverrun())
            return FALSE;
    }
    EVP_PKEY* key = nullptr;
    std::vector<BYTE> stored;
    if (!ReadKey(blob, word, key, stored))
        return FALSE;
    // The old key is released after the new one has been read, so a bad key length leaves it in
    // place.
    EVP_PKEY_free(m_key);
    m_key = key;
    m_storedKey.swap(stored);
    if (withChain) {
        DWORD count = 0;
        blob.ReadLong(count);
        if (blob.IsOverrun() || count > kMaxChain)
            return FALSE;
        for (DWORD i = 0; i < count; ++i) {
            X509* c = nullptr;
            if (!ReadDer(blob, c))
                return FALSE;
            if (c)
                sk_X509_push(m_chain, c);
        }
    }
    // The certificate's own names override the stored strings; those stay in use when no
    // certificate was decoded.
    if (m_certificate)
        FillNames();
    return TRUE;
}
