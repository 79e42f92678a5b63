#pragma once
// Helpers of the security operations over OpenSSL objects: certificate equality and names,
// text forms of certificate times, the pass-phrase rule, key files and the library's start-up.
#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <ctime>
#include <memory>
#include <vector>

#include "platform/base/CString.h"

class CKeyEntry;

// Loads the library's default and legacy providers once; run at start-up before any key file.
void InitSecurityLibrary();

// Equal issuer and serial number, and equal signatures byte for byte.
BOOL CertsEqual(const X509* a, const X509* b);
BOOL IsSelfSigned(const X509* cert);
// TRUE when the certificate's public key belongs to the private key.
BOOL KeyMatchesCert(X509* cert, EVP_PKEY* key);
// The first subject (or issuer) entry of the kind, as Windows-1250 text, at most limit bytes.
CString CertSubjectEntry(const X509* cert, int nid, int limit);
CString CertIssuerEntry(const X509* cert, int nid, int limit);
CString NameEntry(const X509_NAME* name, int nid, int limit);

// The time as the certificate stores it, "2000.5.4 13:05:09"; empty when it cannot be read.
CString FormatUtcTime(const ASN1_TIME* time);
// Common name, e-mail, unit, organization, locality, state and country, each present one on a
// line of its own.
CString FormatX509Name(const X509_NAME* name);
// Seconds since 1970 (UTC); 0 when the time cannot be read.
time_t UtcTimeToTime(const ASN1_TIME* time);
// b - a in seconds.
long long CompareUtcTimes(const ASN1_TIME* a, const ASN1_TIME* b);

// At least 6 bytes of at least two of: capital, small letter, digit, other.
BOOL CheckPassphrase(const CString& text);

// Private keys in the profile: PKCS#1 DER sealed with the user's secret store. An unsealed DER
// record from an earlier store is still read. Null when the bytes hold no RSA key.
CString SealPrivateKey(EVP_PKEY* key);
EVP_PKEY* UnsealPrivateKey(const BYTE* bytes, int length);

// Key file results.
enum : int { kKeyFileOk = 0, kKeyFileDamaged = 1, kKeyFileWrongPassphrase = 2 };
// Reads a PKCS#12 key file: every certificate goes to allCerts (copies), every key paired with
// its certificate by local key id becomes an entry. A key that does not belong to its
// certificate marks the file damaged.
int ParsePkcs12(const BYTE* bytes, size_t length, const CString& passphrase, STACK_OF(X509) * allCerts,
                std::vector<std::unique_ptr<CKeyEntry>>& entries);
