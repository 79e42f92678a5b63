// Received S/MIME entities over arbitrary bytes: signed, enveloped and certs-only text and DER,
// and envelopes addressed to the fuzzer's own key whose parameters, content key or ciphertext
// come from the input. No crash, no hang, no leak.
#include <cstddef>
#include <cstdint>

#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include "mailsec/MimeText.h"
#include "mailsec/Smime.h"

namespace {

// Exercises the opening of envelopes and the checking of signatures with one key pair made at
// start-up. The certificate, key and store are shared by all inputs and are never freed between
// them. The low four bits of the first byte choose the route: walking the text layer by layer,
// decoding DER directly, or damaging a freshly made envelope. All routes end in the same library
// calls for opening and verifying.
X509* g_cert = nullptr;
EVP_PKEY* g_key = nullptr;
X509_STORE* g_store = nullptr;

// The certificate names itself as issuer, is signed with its own key and is put in the store, so
// it is its own trust anchor. It is valid for 3600 seconds from start-up.
void MakeOwnKey() {
    g_key = EVP_RSA_gen(1024);
    g_cert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(g_cert), 7);
    X509_gmtime_adj(X509_getm_notBefore(g_cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(g_cert), 3600);
    X509_NAME* name = X509_get_subject_name(g_cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, (const unsigned char*)"Fuzz", -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "emailAddress", MBSTRING_ASC, (const unsigned char*)"fuzz@example.test",
                               -1, -1, 0);
    X509_set_issuer_name(g_cert, name);
    X509_set_pubkey(g_cert, g_key);
    X509_sign(g_cert, g_key, EVP_sha256());
    g_store = X509_STORE_new();
    X509_STORE_add_cert(g_store, g_cert);
}

// The content is passed separately for a detached signature and is null when the PKCS7 structure
// carries it. Certificates collected in the stack are freed together with it.
void Verify(const CString* content, PKCS7* p7) {
    STACK_OF(X509)* certs = sk_X509_new_null();
    CSignerList signers;
    DWORD state = 0;
    SmimeVerifySignatures(content, p7, g_store, certs, signers, state);
    for (auto& s : signers)
        s->FormatReport();
    sk_X509_pop_free(certs, X509_free);
}

void OpenEnvelope(PKCS7* p7) {
    CString plain;
    SmimeEnvelopeOutcome r;
    // Offers the key through the candidate list and leaves the direct certificate and key null;
    // WalkText does the reverse, so both ways of supplying a key are run.
    std::vector<SmimeKeyCandidate> entries{{g_cert, g_key, CString("fuzz@example.test")}};
    SmimeOpenEnvelope(p7, nullptr, nullptr, entries, plain, r);
}

// The layers of a received letter, as the processing of secure mail walks them.
void WalkText(const CString& text) {
    CMimeText t(text);
    // Four rounds at most, so text that keeps unwrapping into another layer still ends.
    for (int layer = 0; layer < 4; ++layer) {
        SmimeKind kind = t.ClassifySmimeMessage(0);
        if (kind == kSmimeMultipartSigned) {
            PKCS7* sig = t.SmimeSplitSigned(FALSE);
            if (!sig)
                return;
            // After the split the text object itself serves as the signed content, and the next
            // round classifies it again.
            Verify(&t, sig);
            PKCS7_free(sig);
            continue;
        }
        PKCS7* p7 = t.DecodeSmimePart(kind);
        if (!p7)
            return;
        CString inner;
        if (kind == kSmimeEnveloped) {
            SmimeEnvelopeOutcome r;
            SmimeOpenEnvelope(p7, g_cert, g_key, {}, inner, r);
        } else {
            Verify(nullptr, p7);
            SmimeSignedContent(p7, inner);
        }
        PKCS7_free(p7);
        // The outcome of opening is not consulted: whatever was put in the inner text, even
        // nothing, becomes the next layer.
        t = CMimeText(inner);
    }
}

// An envelope for the own key, with one of its fields replaced by input bytes.
void MangledEnvelope(int field, const uint8_t* data, size_t size) {
    // The stack only borrows the shared certificate, so it is released below with sk_X509_free,
    // which leaves its elements alone.
    STACK_OF(X509)* to = sk_X509_new_null();
    sk_X509_push(to, g_cert);
    PKCS7* p7 = EncryptEnvelope(CString("Content-Type: text/plain\r\n\r\nfuzz\r\n"), to, field & 4);
    sk_X509_free(to);
    if (!p7)
        return;
    PKCS7_ENVELOPE* env = p7->d.enveloped;
    // The field runs from 0 to 5. Its low two bits choose the damage and bit 4 goes to
    // EncryptEnvelope, so 4 and 5 repeat cases 0 and 1 with that flag set.
    switch (field & 3) {
    case 0: {
        // The decoder advances the pointer it is given, hence the copy. If the bytes are no ASN.1
        // value, the envelope keeps its own parameters.
        const unsigned char* p = data;
        ASN1_TYPE* param = d2i_ASN1_TYPE(nullptr, &p, (long)size);
        if (param) {
            ASN1_TYPE_free(env->enc_data->algorithm->parameter);
            env->enc_data->algorithm->parameter = param;
        }
        break;
    }
    case 1:
        // ASN1_STRING_set copies the bytes, so the envelope never owns the input.
        ASN1_STRING_set(env->enc_data->enc_data, data, (int)size);
        break;
    case 2:
        // Index 0 is the sole recipient, the certificate pushed above.
        ASN1_STRING_set(sk_PKCS7_RECIP_INFO_value(env->recipientinfo, 0)->enc_key, data, (int)size);
        break;
    default: {
        // Another algorithm over the same parameters and data.
        static const int nids[] = {NID_rc2_cbc, NID_des_cbc, NID_des_ede3_cbc, NID_aes_128_cbc,
                                   NID_aes_256_cbc};
        ASN1_OBJECT_free(env->enc_data->algorithm->algorithm);
        // The size, counted without the mode byte, picks the algorithm: 7 gives index 2, triple
        // DES.
        env->enc_data->algorithm->algorithm = OBJ_nid2obj(nids[size % 5]);
        break;
    }
    }
    OpenEnvelope(p7);
    PKCS7_free(p7);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SmimeLoadProviders();
    MakeOwnKey();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    // Of 16 values 8 walk text, 2 decode DER and 6 damage an envelope; 15 becomes field 5.
    int mode = data[0] & 15;
    ++data, --size;
    if (mode < 8) {
        WalkText(CString(reinterpret_cast<const char*>(data), (int)size));
    } else if (mode < 10) {
        const unsigned char* p = data;
        PKCS7* p7 = d2i_PKCS7(nullptr, &p, (long)size);
        if (p7) {
            // Both calls get the structure whatever its type, so each also meets content meant for
            // the other.
            OpenEnvelope(p7);
            Verify(nullptr, p7);
            PKCS7_free(p7);
        }
    } else {
        MangledEnvelope(mode - 10, data, size);
    }
    return 0;
}
