#pragma once
// S/MIME over OpenSSL objects: detached signatures made and verified per signer, and
// enveloped data built from the library's primitives and opened with one of several keys.
// The security profile feeds these with its own key, chain, key entries and trusted issuers.
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <vector>

#include "mailsec/SignerStatus.h"
#include "platform/base/CString.h"

class CNotesz;

// Loads the legacy provider beside the default one, once, so that RC2 and DES mail can be read.
void SmimeLoadProviders();

// A signed-data object over the content with SHA-256 and the signing time, content type and
// capabilities attributes; the chain's self-signed certificates only with allCerts. Null when
// the library refuses (no key, a key that does not match the certificate).
PKCS7* SmimeSignContent(const CString& content, X509* cert, EVP_PKEY* key, STACK_OF(X509) * chain,
                        BOOL detached, BOOL allCerts);

// The text with every bare LF made CR LF: what other programs wrap can mix the two, and the
// text layer reads CR LF lines.
CString SmimeCrlfLines(const CString& text);

// The content that an opaque signed-data object carries, in CR LF lines; false when it carries
// none (the signatures are verified over the content inside, not over this text).
BOOL SmimeSignedContent(PKCS7* p7, CString& content);

// Verifies each signer of a signed-data object over the content (null: the content inside)
// against the trusted store. Copies of the carried certificates go to certificates, one status
// per signer to signers. State becomes 2 only when it was still 0; any failed signer makes it 1.
void SmimeVerifySignatures(const CString* content, PKCS7* p7, X509_STORE* trusted,
                           STACK_OF(X509) * certificates, CSignerList& signers, DWORD& signatureState);

// Marks the valid signers whose address is not the first address of from.
void SmimeMarkForeignSigners(const CString& from, CSignerList& signers);

// Teaches the address book the certificates of the valid signers whose address equals the first
// address of from, and the capability of each valid signer; answers the entries created.
int SmimeStoreSenderCertificates(const CString& from, const CSignerList& signers, CNotesz* book);

// An enveloped-data object for the recipients, in AES-256-CBC when strong, else TripleDES; null
// when a recipient's key cannot take a content key.
PKCS7* EncryptEnvelope(const CString& content, STACK_OF(X509) * recipients, BOOL strong);

// A private key that may open an envelope, with its certificate and the address it names.
struct SmimeKeyCandidate {
    X509* certificate; // not owned
    EVP_PKEY* key;     // not owned; null when the certificate has no key on this machine
    CString email;
};

// What opening an envelope found, in the letter result's terms.
struct SmimeEnvelopeOutcome {
    enum : DWORD {
        kEncrypted = 2,
        kNotDecrypted = 4,
        kNoOwnCertificate = 8,
        kForOwnCertificate = 0x10,
        kTripleDes = 0x80
    };
    DWORD flags = 0;
    CString decryptor;
    CString cipherName;
    DWORD state = 0; // 1 not decrypted, 2 decrypted
};

// Opens the envelope with the own key when it is addressed to the own certificate, else with
// the first candidate addressed; a content key of the wrong length, a wrong key or damaged data
// leaves it not decrypted.
void SmimeOpenEnvelope(PKCS7* p7, X509* ownCertificate, EVP_PKEY* ownKey,
                       const std::vector<SmimeKeyCandidate>& entries, CString& plaintext,
                       SmimeEnvelopeOutcome& outcome);

// The name a content-encryption algorithm is shown by; "(ismeretlen)" for one not read.
CString SmimeCipherName(int nid, int effectiveBits);
