/*
 * Turns a signer's certificate and verification outcome into the text shown for that signer. A
 * caller puts the certificate first in the status's list and runs FillNames, then sets the flags
 * and status, and calls FormatReport last, because the report is built purely from those stored
 * fields. CertNameEntry does the reading of the certificate and also works on its own, without a
 * status object.
 */
#include "mailsec/SignerStatus.h"

#include <openssl/x509v3.h>

#include "mailsec/MimeCharset.h"
#include "platform/base/Resource.h"

namespace {

constexpr UINT kSignedBy = 35664;
constexpr UINT kVerified = 35666;
constexpr UINT kInvalid = 35667;
constexpr UINT kFromDiffersText = 35707;

// UTF-8 from a certificate as the program's Windows-1250, at most limit bytes of the source.
CString Limited(const unsigned char* data, int length, int limit) {
    // A failed ASN1_STRING_to_UTF8 gives a negative length, which ends here as an empty text.
    if (!data || length <= 0)
        return CString();
    std::string out;
    std::string_view utf8((const char*)data, (size_t)(length < limit ? length : limit));
    // When the conversion fails, the UTF-8 bytes are kept as they are, so the name is not lost.
    if (!mimecharset::AppendAsCp1250("utf-8", utf8, out))
        out.assign(utf8);
    return CString(std::move(out));
}

} // namespace

CString CertNameEntry(X509* cert, int nid, int limit) {
    if (!cert)
        return CString();
    X509_NAME* name = X509_get_subject_name(cert);
    int at = name ? X509_NAME_get_index_by_NID(name, nid, -1) : -1;
    // A subject entry settles the result even if its text is empty; the alternative names are read
    // only when the subject has no such entry.
    if (at >= 0) {
        ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at));
        unsigned char* utf8 = nullptr;
        int n = ASN1_STRING_to_UTF8(&utf8, value);
        CString out = Limited(utf8, n, limit);
        OPENSSL_free(utf8);
        return out;
    }
    if (nid != NID_pkcs9_emailAddress)
        return CString();
    // Certificates of other programs often carry the address only as an alternative name.
    CString out;
    auto* names = (GENERAL_NAMES*)X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr);
    // The loop stops at the first e-mail name that yields text. A certificate without the
    // extension gives null names and an empty result.
    for (int i = 0; names && i < sk_GENERAL_NAME_num(names) && out.IsEmpty(); ++i) {
        GENERAL_NAME* g = sk_GENERAL_NAME_value(names, i);
        if (g->type == GEN_EMAIL)
            out = Limited(ASN1_STRING_get0_data(g->d.rfc822Name), ASN1_STRING_length(g->d.rfc822Name), limit);
    }
    GENERAL_NAMES_free(names);
    return out;
}

CSignerStatus::CSignerStatus() : m_certificates(sk_X509_new_null()) {}

CSignerStatus::~CSignerStatus() {
    sk_X509_pop_free(m_certificates, X509_free);
}

X509* CSignerStatus::Certificate() const {
    return sk_X509_num(m_certificates) > 0 ? sk_X509_value(m_certificates, 0) : nullptr;
}

// Without a certificate kNamesRead stays clear, and FormatReport then leaves out the signed-by
// text.
void CSignerStatus::FillNames() {
    X509* cert = Certificate();
    if (!cert || !X509_get_subject_name(cert))
        return;
    m_name = CertNameEntry(cert, NID_commonName, 1000);
    m_email = CertNameEntry(cert, NID_pkcs9_emailAddress, 1000);
    m_flags |= kNamesRead;
}

CString CSignerStatus::StatusText(DWORD status) {
    // Values above 16 fall back to the text of kOtherFailure: status 16 loads 35628, while 17
    // loads 35627.
    return LoadResourceString(kStatusTextBase + (status <= kNoCertificate ? status : kOtherFailure));
}

void CSignerStatus::FormatReport() {
    m_report.Empty();
    if (m_flags & kNamesRead)
        m_report.Format(LoadResourceString(kSignedBy), m_name.c_str(), m_email.c_str());
    if (m_flags & kValid) {
        m_report += LoadResourceString(kVerified);
        if (m_flags & kFromDiffers)
            m_report += " " + LoadResourceString(kFromDiffersText);
    } else {
        m_report += LoadResourceString(kInvalid) + StatusText(m_status);
    }
}
