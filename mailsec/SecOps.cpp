/*
 * Compares certificates, turns their names and times into text, checks pass phrases and converts
 * private keys to and from their stored form. The functions keep no state of their own and mostly
 * answer bad input with an empty string, FALSE, 0 or null. Many clear the OpenSSL error queue
 * after a failure, so that stale errors do not confuse a later call. The time functions all go
 * through TimeFields, and sealing and unsealing are each other's inverse.
 */
#include "mailsec/SecOps.h"

#include <openssl/err.h>
#include <openssl/rsa.h>

#include <cstring>

#include "mailsec/SignerStatus.h"
#include "mailsec/Smime.h"
#include "platform/base/Cp1250.h"
#include "platform/base/SecretStore.h"

void InitSecurityLibrary() {
    SmimeLoadProviders();
}

BOOL CertsEqual(const X509* a, const X509* b) {
    if (!a || !b)
        return FALSE;
    // The cheaper comparison comes first. The signatures then tell apart two certificates that
    // share issuer name and serial number.
    if (X509_issuer_and_serial_cmp(a, b) != 0)
        return FALSE;
    const ASN1_BIT_STRING* sa = nullptr;
    const ASN1_BIT_STRING* sb = nullptr;
    X509_get0_signature(&sa, nullptr, a);
    X509_get0_signature(&sb, nullptr, b);
    return sa && sb && ASN1_STRING_cmp(sa, sb) == 0;
}

BOOL IsSelfSigned(const X509* cert) {
    // Compares the two names only; the signature is not verified.
    return cert && X509_NAME_cmp(X509_get_issuer_name(cert), X509_get_subject_name(cert)) == 0;
}

BOOL KeyMatchesCert(X509* cert, EVP_PKEY* key) {
    if (!cert || !key)
        return FALSE;
    BOOL ok = X509_check_private_key(cert, key) == 1;
    // A mismatch is an ordinary answer here, yet the library records it as an error.
    ERR_clear_error();
    return ok;
}

CString NameEntry(const X509_NAME* name, int nid, int limit) {
    int at = name ? X509_NAME_get_index_by_NID(name, nid, -1) : -1;
    if (at < 0)
        return CString();
    // The value belongs to the name and is not freed; only the UTF-8 copy made from it is.
    ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at));
    unsigned char* utf8 = nullptr;
    int n = ASN1_STRING_to_UTF8(&utf8, value);
    if (n < 0) {
        ERR_clear_error();
        return CString();
    }
    std::string text = cp1250::FromUtf8(std::string_view((const char*)utf8, (size_t)n));
    OPENSSL_free(utf8);
    // Cut after the conversion: Windows-1250 uses one byte per character, so the cut cannot split
    // one.
    if ((int)text.size() > limit)
        text.resize((size_t)limit);
    return CString(std::move(text));
}

CString CertSubjectEntry(const X509* cert, int nid, int limit) {
    return CertNameEntry(const_cast<X509*>(cert), nid, limit);
}

CString CertIssuerEntry(const X509* cert, int nid, int limit) {
    return cert ? NameEntry(X509_get_issuer_name(cert), nid, limit) : CString();
}

namespace {

// The library reads both UTCTime (with the RFC 5280 century rule) and GeneralizedTime.
bool TimeFields(const ASN1_TIME* time, struct tm& out) {
    memset(&out, 0, sizeof out);
    if (!time || ASN1_TIME_check(time) != 1 || ASN1_TIME_to_tm(time, &out) != 1) {
        ERR_clear_error();
        return false;
    }
    return true;
}

} // namespace

CString FormatUtcTime(const ASN1_TIME* time) {
    struct tm t;
    if (!TimeFields(time, t))
        return CString();
    CString out;
    // struct tm counts years from 1900 and months from 0, so tm_year 100 and tm_mon 4 print as
    // 2000 and 5.
    out.Format("%d.%d.%d %d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
               t.tm_sec);
    return out;
}

CString FormatX509Name(const X509_NAME* name) {
    // The array sets the order of the lines, whatever the order inside the certificate.
    static const int kOrder[] = {NID_commonName,       NID_pkcs9_emailAddress, NID_organizationalUnitName,
                                 NID_organizationName, NID_localityName,       NID_stateOrProvinceName,
                                 NID_countryName};
    CString out;
    for (int nid : kOrder) {
        if (name && X509_NAME_get_index_by_NID(name, nid, -1) >= 0) {
            out += NameEntry(name, nid, 1000);
            out += "\n";
        }
    }
    return out;
}

time_t UtcTimeToTime(const ASN1_TIME* time) {
    struct tm t;
    if (!TimeFields(time, t))
        return 0;
    // timegm reads the fields as UTC, whereas mktime would shift them by the local time zone.
    return timegm(&t);
}

long long CompareUtcTimes(const ASN1_TIME* a, const ASN1_TIME* b) {
    return (long long)UtcTimeToTime(b) - (long long)UtcTimeToTime(a);
}

BOOL CheckPassphrase(const CString& text) {
    if (text.GetLength() < 6)
        return FALSE;
    bool upper = false, lower = false, digit = false, other = false;
    for (int i = 0; i < text.GetLength(); ++i) {
        // Without the cast, letters above 127 could come out negative where char is signed.
        int c = (BYTE)text.GetAt(i);
        if (cp1250::IsUpper(c))
            upper = true;
        else if (cp1250::IsLower(c))
            lower = true;
        else if (cp1250::IsDigit(c))
            digit = true;
        else
            other = true;
    }
    // "abc123" has small letters and digits, which makes 2, and passes; "abcdef" makes 1 and fails
    // despite its six bytes.
    return (int)upper + (int)lower + (int)digit + (int)other >= 2;
}

CString SealPrivateKey(EVP_PKEY* key) {
    CString sealed;
    if (!key)
        return sealed;
    unsigned char* der = nullptr;
    int n = i2d_PrivateKey(key, &der);
    if (n <= 0) {
        ERR_clear_error();
        return sealed;
    }
    // An empty result tells the caller that nothing was sealed.
    if (!SealSecret(der, (size_t)n, sealed))
        sealed.Empty();
    // The buffer holds the key unencrypted, so it is wiped as it is freed.
    OPENSSL_clear_free(der, (size_t)n);
    return sealed;
}

EVP_PKEY* UnsealPrivateKey(const BYTE* bytes, int length) {
    if (!bytes || length <= 0)
        return nullptr;
    std::vector<BYTE> plain;
    const BYTE* der = bytes;
    long derLength = length;
    // A sealed record is printable text; a plain DER key from an earlier store starts with a
    // SEQUENCE tag, which no sealed text does.
    if (bytes[0] != 0x30) {
        if (!UnsealSecret(CString((const char*)bytes, length), plain))
            return nullptr;
        der = plain.data();
        derLength = (long)plain.size();
    }
    const unsigned char* p = der;
    EVP_PKEY* key = d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, derLength);
    if (!key)
        ERR_clear_error();
    // Only the unsealed copy is wiped; the bytes passed in belong to the caller.
    if (!plain.empty())
        OPENSSL_cleanse(plain.data(), plain.size());
    return key;
}
