/*
 * Turns stored DER settings into OpenSSL objects and hands them out from one shared record, g_tls.
 * The getters follow one pattern: test the read flag, set it, load the bytes, decode them and keep
 * the result. The record keeps ownership, so callers must not free what they get, and pointers
 * handed out earlier are dead once FreeTlsCredentials has run.
 */
#include "session/TlsCredentials.h"

#include <string>

#include "core/InstallSettings.h"

namespace {
struct Credentials {
    bool caRead = false, certRead = false, keyRead = false, subjectRead = false;
    X509* ca = nullptr;
    X509* cert = nullptr;
    EVP_PKEY* key = nullptr;
    X509_NAME* subject = nullptr;
};
Credentials g_tls;

// An empty setting counts as missing, so the decoders are not called without data.
bool ReadDer(const char* key, std::string& der) {
    return InstallSettings().ReadFileSetting(key, der) && !der.empty();
}

X509* DecodeCertificate(const char* key) {
    std::string der;
    if (!ReadDer(key, der))
        return nullptr;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    return d2i_X509(nullptr, &p, (long)der.size());
}
} // namespace

X509* GetCaCertificate() {
    if (!g_tls.caRead) {
        // Set before decoding, so a setting that fails is tried once and null stays the answer on
        // later calls.
        g_tls.caRead = true;
        g_tls.ca = DecodeCertificate(InstallKey::kTlsCaCertificate);
    }
    return g_tls.ca;
}

X509* GetClientCertificate() {
    if (!g_tls.certRead) {
        g_tls.certRead = true;
        g_tls.cert = DecodeCertificate(InstallKey::kTlsClientCertificate);
    }
    return g_tls.cert;
}

EVP_PKEY* GetClientKey() {
    if (!g_tls.keyRead) {
        g_tls.keyRead = true;
        std::string der;
        if (ReadDer(InstallKey::kTlsClientKey, der)) {
            // RSAPrivateKey as delivered; a PKCS#8 key decodes as well.
            const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
            g_tls.key = d2i_AutoPrivateKey(nullptr, &p, (long)der.size());
        }
    }
    return g_tls.key;
}

X509_NAME* GetServerSubjectName() {
    if (!g_tls.subjectRead) {
        g_tls.subjectRead = true;
        std::string der;
        if (ReadDer(InstallKey::kTlsServerSubject, der)) {
            const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
            g_tls.subject = d2i_X509_NAME(nullptr, &p, (long)der.size());
        }
    }
    return g_tls.subject;
}

void FreeTlsCredentials() {
    X509_free(g_tls.ca);
    X509_free(g_tls.cert);
    EVP_PKEY_free(g_tls.key);
    X509_NAME_free(g_tls.subject);
    // Resets the read flags along with the freed pointers, so the next getter reads its setting
    // again.
    g_tls = Credentials{};
}
