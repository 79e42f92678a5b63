/*
 * Makes and checks S/MIME signatures, builds and opens encrypted envelopes, and feeds what
 * verified letters reveal into the address book. SmimeVerifySignatures produces the signer list;
 * SmimeMarkForeignSigners and SmimeStoreSenderCertificates must come after it, since both act on
 * the kValid flag it sets. SmimeOpenEnvelope matches recipients to private keys and leaves the
 * decryption itself to OpenWithKey. The PKCS7 objects returned by the signing and encrypting
 * functions belong to the caller, and null means failure. OpenSSL's error queue is shared by the
 * whole thread, so it is cleared around operations whose errors must not be mistaken for later
 * ones.
 */
#include "mailsec/Smime.h"

#include <openssl/err.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <cstring>
#include <mutex>
#include <string>

#include "core/AddressList.h"
#include "core/Notesz.h"
#include "platform/base/Resource.h"

namespace {

constexpr UINT kUnknownCipher = 35706;

// Loaded once and kept for the life of the process.
OSSL_PROVIDER* g_defaultProvider = nullptr;
OSSL_PROVIDER* g_legacyProvider = nullptr;

// The contents of the capability identifiers that tell what a signer's program decrypts.
const unsigned char kDesEde3Oid[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x03, 0x07};
const unsigned char kAes256Oid[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x2A};

// A plain byte search that does not parse the DER structure. Data shorter than the needle gives
// false without a comparison.
bool Contains(const unsigned char* data, int length, const unsigned char* needle, size_t n) {
    for (int i = 0; length >= (int)n && i <= length - (int)n; ++i)
        if (memcmp(data + i, needle, n) == 0)
            return true;
    return false;
}

// Compares the names only; the certificate's signature is not checked against its own key.
bool IsSelfSigned(X509* cert) {
    return X509_NAME_cmp(X509_get_subject_name(cert), X509_get_issuer_name(cert)) == 0;
}

// Issuer name and serial number together identify a certificate in PKCS #7, so both must agree. A
// null on either side is no match, which lets callers pass an absent own certificate.
bool IssuedTo(PKCS7_ISSUER_AND_SERIAL* ias, X509* cert) {
    return cert && ias && X509_NAME_cmp(ias->issuer, X509_get_issuer_name(cert)) == 0 &&
           ASN1_INTEGER_cmp(ias->serial, X509_get0_serialNumber(cert)) == 0;
}

// The status of a signer whose certificate the store refused, by the error and its depth.
DWORD StatusFromVerifyError(int error, int depth) {
    // Depth 0 is the signer's own certificate and higher depths are its issuers. An expired
    // certificate thus gives kExpired (1) at depth 0 and kIssuerExpired (5) at depth 1.
    bool own = depth <= 0;
    switch (error) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return own ? CSignerStatus::kExpired : CSignerStatus::kIssuerExpired;
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return own ? CSignerStatus::kNotYetValid : CSignerStatus::kIssuerNotYetValid;
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
        return own ? CSignerStatus::kBadDate : CSignerStatus::kIssuerBadDate;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
        return own ? CSignerStatus::kBadSignatureOnCert : CSignerStatus::kBadSignatureOnIssuer;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        return CSignerStatus::kIssuerNotFound;
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
        return CSignerStatus::kIssuerKeyUndecodable;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        return CSignerStatus::kSelfSigned;
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        return CSignerStatus::kUntrustedRoot;
    // This also takes the case where the verification context could not be set up and holds no
    // specific error.
    default:
        return CSignerStatus::kOtherFailure;
    }
}

// Whether the library's first error says the content's digest differs from the signed one.
bool DigestMismatchQueued() {
    // Peeking returns the oldest queued error and leaves it there, so the answer is meaningful
    // only if the queue was cleared just before the signature check.
    unsigned long e = ERR_peek_error();
    return ERR_GET_LIB(e) == ERR_LIB_PKCS7 && ERR_GET_REASON(e) == PKCS7_R_DIGEST_FAILURE;
}

struct CipherInfo {
    int nid;
    const char* name;
};
// The ciphers accepted for reading: SmimeOpenEnvelope gives up on any that is not listed. RC2 has
// no fixed name because its strength varies by letter, and SmimeCipherName builds the text
// instead.
const CipherInfo kReadCiphers[] = {
    {NID_des_ede3_cbc, "TripleDES ede3-cbc (168 bit)"},
    {NID_rc2_cbc, nullptr},
    {NID_des_cbc, "DES cbc (56 bit)"},
    {NID_aes_128_cbc, "AES-128 cbc (128 bit)"},
    {NID_aes_192_cbc, "AES-192 cbc (192 bit)"},
    {NID_aes_256_cbc, "AES-256 cbc (256 bit)"},
};

const CipherInfo* FindCipher(int nid) {
    for (const CipherInfo& c : kReadCiphers)
        if (c.nid == nid)
            return &c;
    return nullptr;
}

// The effective key bits that an RC2 parameter block's version stands for (RFC 2268).
int Rc2EffectiveBits(ASN1_TYPE* parameter, int fallback) {
    // The version is a code for small sizes and the bit count itself from 256 up: 58 means 128
    // bits, 256 means 256. Other values, or a parameter without an 8-byte IV, give the fallback.
    // The result only serves the displayed cipher name.
    long version = 0;
    unsigned char iv[8];
    if (!parameter || ASN1_TYPE_get_int_octetstring(parameter, &version, iv, sizeof iv) != (int)sizeof iv)
        return fallback;
    switch (version) {
    case 160:
        return 40;
    case 120:
        return 64;
    case 58:
        return 128;
    default:
        return version >= 256 ? (int)version : fallback;
    }
}

// Decrypts the content key and the content; false on any failure. The key must have the
// length the cipher takes (RC2 takes any length, which the cipher is then set to).
bool OpenWithKey(PKCS7_ENVELOPE* env, PKCS7_RECIP_INFO* ri, EVP_PKEY* pkey, const EVP_CIPHER* cipher,
                 CString& plaintext, int& rc2Bits) {
    // The RSA key's size is the upper bound for what it can decrypt, so the buffer holds any
    // content key. keyLen enters as the capacity and leaves as the actual length.
    std::vector<unsigned char> key((size_t)EVP_PKEY_get_size(pkey) + 1);
    size_t keyLen = key.size();
    bool ok = false;
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new(pkey, nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    do {
        if (!pctx || !ctx || EVP_PKEY_decrypt_init(pctx) <= 0 ||
            EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) <= 0)
            break;
        if (EVP_PKEY_decrypt(pctx, key.data(), &keyLen, ASN1_STRING_get0_data(ri->enc_key),
                             (size_t)ASN1_STRING_length(ri->enc_key)) <= 0)
            break;
        // The context is set up in stages: first the cipher, then the IV from the envelope's
        // parameter, then the key length, and the key last. The length must be settled before the
        // key is loaded, because the cipher reads that many bytes from the buffer.
        if (EVP_DecryptInit_ex(ctx, cipher, nullptr, nullptr, nullptr) <= 0 ||
            EVP_CIPHER_asn1_to_param(ctx, env->enc_data->algorithm->parameter) <= 0)
            break;
        // For the fixed-length ciphers a mismatch means a wrong or damaged content key, and trying
        // to use it could read past the decrypted bytes. RC2 is instead set to the length
        // received, within its limit of 128 bytes.
        if ((int)keyLen != EVP_CIPHER_CTX_get_key_length(ctx)) {
            if (EVP_CIPHER_get_nid(cipher) != NID_rc2_cbc || keyLen < 1 || keyLen > 128 ||
                EVP_CIPHER_CTX_set_key_length(ctx, (int)keyLen) <= 0)
                break;
        }
        if (EVP_CIPHER_get_nid(cipher) == NID_rc2_cbc)
            rc2Bits = Rc2EffectiveBits(env->enc_data->algorithm->parameter, (int)keyLen * 8);
        if (EVP_DecryptInit_ex(ctx, nullptr, nullptr, key.data(), nullptr) <= 0)
            break;
        ASN1_OCTET_STRING* data = env->enc_data->enc_data;
        int inLen = data ? ASN1_STRING_length(data) : 0;
        // Decryption can write up to a block more than its input, hence the extra room. The string
        // is cut to the real length once the padding has been removed.
        std::string out((size_t)inLen + (size_t)EVP_CIPHER_CTX_get_block_size(ctx) + 1, '\0');
        int n = 0, tail = 0;
        if (inLen > 0 &&
            EVP_DecryptUpdate(ctx, (unsigned char*)out.data(), &n, ASN1_STRING_get0_data(data), inLen) <= 0)
            break;
        // The final step checks the padding, so a wrong key or damaged content usually fails here.
        if (EVP_DecryptFinal_ex(ctx, (unsigned char*)out.data() + n, &tail) <= 0)
            break;
        out.resize((size_t)(n + tail));
        // The caller's text is assigned only after complete success; a failed key leaves it
        // untouched for the next attempt.
        plaintext = SmimeCrlfLines(CString(std::move(out)));
        ok = true;
    } while (false);
    // The content key is wiped on success and failure alike, since each exit from the block above
    // leads here.
    OPENSSL_cleanse(key.data(), key.size());
    EVP_CIPHER_CTX_free(ctx);
    EVP_PKEY_CTX_free(pctx);
    ERR_clear_error();
    return ok;
}

} // namespace

void SmimeLoadProviders() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Loading any provider explicitly stops OpenSSL from loading the default one by itself, so
        // it must be named here as well.
        g_defaultProvider = OSSL_PROVIDER_load(nullptr, "default");
        // A failed load is not fatal. RC2 and single DES then cannot be fetched in
        // SmimeOpenEnvelope, and such letters stay not decrypted.
        g_legacyProvider = OSSL_PROVIDER_load(nullptr, "legacy");
        ERR_clear_error();
    });
}

PKCS7* SmimeSignContent(const CString& content, X509* cert, EVP_PKEY* key, STACK_OF(X509) * chain,
                        BOOL detached, BOOL allCerts) {
    if (!cert || !key || X509_check_private_key(cert, key) != 1) {
        ERR_clear_error();
        return nullptr;
    }
    PKCS7* p7 = PKCS7_new();
    // The type must be set first, because it creates the signed-data part that the inner content
    // and the signer are attached to.
    bool ok = p7 && PKCS7_set_type(p7, NID_pkcs7_signed) && PKCS7_content_new(p7, NID_pkcs7_data);
    PKCS7_SIGNER_INFO* si = ok ? PKCS7_add_signature(p7, cert, key, EVP_sha256()) : nullptr;
    ok = si != nullptr;
    if (ok) {
        // X509_gmtime_adj chooses the encoding by year, UTCTime through 2049 and GeneralizedTime
        // from 2050, and the attribute must be given the matching type. The attribute takes
        // ownership of the time only on success, so a failure has to free it.
        ASN1_TIME* now = X509_gmtime_adj(nullptr, 0);
        ok = now &&
             PKCS7_add_signed_attribute(
                 si, NID_pkcs9_signingTime,
                 ASN1_STRING_type(now) == V_ASN1_UTCTIME ? V_ASN1_UTCTIME : V_ASN1_GENERALIZEDTIME, now);
        if (!ok)
            ASN1_TIME_free(now);
    }
    // The content type must accompany any signed attributes. The message digest attribute is added
    // later by PKCS7_dataFinal, when the content has been read.
    ok = ok &&
         PKCS7_add_signed_attribute(si, NID_pkcs9_contentType, V_ASN1_OBJECT, OBJ_nid2obj(NID_pkcs7_data));
    if (ok) {
        // What this program decrypts, strongest first; nothing weaker than TripleDES is asked for.
        STACK_OF(X509_ALGOR)* caps = sk_X509_ALGOR_new_null();
        ok = caps && PKCS7_simple_smimecap(caps, NID_aes_256_cbc, -1) &&
             PKCS7_simple_smimecap(caps, NID_aes_128_cbc, -1) &&
             PKCS7_simple_smimecap(caps, NID_des_ede3_cbc, -1) && PKCS7_add_attrib_smimecap(si, caps);
        // The attribute holds its own encoding of the list, so the list is freed whether or not
        // adding it succeeded.
        sk_X509_ALGOR_pop_free(caps, X509_ALGOR_free);
    }
    bool ownAdded = false;
    // A null chain counts as -1 elements and skips the loop.
    for (int i = 0; ok && i < sk_X509_num(chain); ++i) {
        X509* c = sk_X509_value(chain, i);
        if (!allCerts && IsSelfSigned(c))
            continue;
        // Remembers whether the chain already brought the signer's certificate, to avoid adding it
        // twice. If it is self-signed and was skipped above, it is still added after the loop,
        // since a reader needs it to check the signature.
        ownAdded = ownAdded || X509_cmp(c, cert) == 0;
        ok = PKCS7_add_certificate(p7, c);
    }
    if (ok && !ownAdded)
        ok = PKCS7_add_certificate(p7, cert);
    // This must precede PKCS7_dataInit, which then sends the content to a sink that discards it:
    // the content is digested but not stored in the object.
    if (ok && detached)
        PKCS7_set_detached(p7, 1);
    if (ok) {
        BIO* bio = PKCS7_dataInit(p7, nullptr);
        // Empty content skips the write, because a write of zero bytes cannot be told from a
        // failure. PKCS7_dataFinal computes the signature, so it has to follow the complete write
        // and the flush.
        ok = bio &&
             (content.IsEmpty() ||
              BIO_write(bio, content.c_str(), content.GetLength()) == content.GetLength()) &&
             BIO_flush(bio) > 0 && PKCS7_dataFinal(p7, bio);
        BIO_free_all(bio);
    }
    if (!ok) {
        PKCS7_free(p7);
        p7 = nullptr;
    }
    ERR_clear_error();
    return p7;
}

CString SmimeCrlfLines(const CString& text) {
    const std::string& in = text.str();
    // The first pass counts the bare LFs so that text already in CR LF form is returned as it came
    // and other text is built with one allocation. "a\nb\r\nc" has one bare LF and grows from 6 to
    // 7 bytes. A lone CR is left alone.
    size_t bare = 0;
    for (size_t i = 0; i < in.size(); ++i)
        if (in[i] == '\n' && (i == 0 || in[i - 1] != '\r'))
            ++bare;
    if (!bare)
        return text;
    std::string out;
    out.reserve(in.size() + bare);
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '\n' && (i == 0 || in[i - 1] != '\r'))
            out += '\r';
        out += in[i];
    }
    return CString(std::move(out));
}

BOOL SmimeSignedContent(PKCS7* p7, CString& content) {
    // A detached object has no content inside, so it is refused here and the output keeps its
    // former value.
    if (!p7 || !PKCS7_type_is_signed(p7) || PKCS7_get_detached(p7))
        return FALSE;
    ASN1_OCTET_STRING* os = PKCS7_get_octet_string(p7->d.sign->contents);
    if (!os)
        return FALSE;
    content =
        CString(std::string_view((const char*)ASN1_STRING_get0_data(os), (size_t)ASN1_STRING_length(os)));
    return TRUE;
}

void SmimeVerifySignatures(const CString* content, PKCS7* p7, X509_STORE* trusted,
                           STACK_OF(X509) * certificates, CSignerList& signers, DWORD& signatureState) {
    if (!p7 || !PKCS7_type_is_signed(p7) || !p7->d.sign)
        return;
    SmimeLoadProviders();
    // A failure of an earlier layer stands.
    if (signatureState == 0)
        signatureState = 2;
    STACK_OF(X509)* carried = p7->d.sign->cert;
    for (int i = 0; i < sk_X509_num(carried); ++i) {
        X509* c = sk_X509_value(carried, i);
        // Each certificate gets a reference of its own, so the caller's list remains usable after
        // p7 is freed.
        if (X509_up_ref(c))
            sk_X509_push(certificates, c);
    }
    // Every digest runs over the content once; each signer then checks its own.
    ERR_clear_error();
    // The memory BIO reads the caller's text in place without copying it, so content must stay
    // unchanged until the chain is freed below.
    BIO* in = content ? BIO_new_mem_buf(content->c_str(), content->GetLength()) : nullptr;
    BIO* chain = PKCS7_dataInit(p7, in);
    bool digested = chain != nullptr;
    // On success the chain includes the input BIO and frees it later; on failure it still belongs
    // to this function.
    if (!chain)
        BIO_free(in);
    if (digested) {
        char buf[65536];
        int n;
        // The loop body is empty on purpose: reading pulls the content through the digest filters,
        // and the bytes themselves are not needed.
        while ((n = BIO_read(chain, buf, sizeof buf)) > 0) {
        }
        digested = n == 0 || BIO_eof(chain);
    }
    STACK_OF(PKCS7_SIGNER_INFO)* infos = PKCS7_get_signer_info(p7);
    for (int i = 0; i < sk_PKCS7_SIGNER_INFO_num(infos); ++i) {
        PKCS7_SIGNER_INFO* si = sk_PKCS7_SIGNER_INFO_value(infos, i);
        auto status = std::make_unique<CSignerStatus>();
        X509* cert = nullptr;
        if (carried && si->issuer_and_serial)
            cert = X509_find_by_issuer_and_serial(carried, si->issuer_and_serial->issuer,
                                                  si->issuer_and_serial->serial);
        // The signature cannot be checked without the certificate, so the signer is listed with no
        // names and the whole letter counts as failed. The remaining signers are still examined.
        if (!cert) {
            status->m_status = CSignerStatus::kNoCertificate;
            signatureState = 1;
            signers.push_back(std::move(status));
            continue;
        }
        // The lookup returns a pointer borrowed from p7; the extra reference lets the status free
        // its list independently.
        X509_up_ref(cert);
        sk_X509_push(status->m_certificates, cert);
        status->FillNames();
        // The capabilities are read before anything has been verified, so these flags can also be
        // set on a signer that fails. Whoever uses them must test kValid too, as
        // SmimeStoreSenderCertificates does.
        ASN1_TYPE* cap = PKCS7_get_signed_attribute(si, NID_SMIMECapabilities);
        if (cap && cap->type == V_ASN1_SEQUENCE) {
            const unsigned char* bytes = ASN1_STRING_get0_data(cap->value.sequence);
            int length = ASN1_STRING_length(cap->value.sequence);
            if (Contains(bytes, length, kDesEde3Oid, sizeof kDesEde3Oid))
                status->m_flags |= CSignerStatus::kTripleDes;
            if (Contains(bytes, length, kAes256Oid, sizeof kAes256Oid))
                status->m_flags |= CSignerStatus::kAes;
        }
        ERR_clear_error();
        X509_STORE_CTX* ctx = X509_STORE_CTX_new();
        // The carried certificates are offered only as links for building the chain; trust has to
        // come from the trusted store. The smime_sign defaults also require that the certificate
        // may be used for signing mail. A failed setup counts as a refusal through -1.
        int verified = ctx && X509_STORE_CTX_init(ctx, trusted, cert, carried) &&
                               X509_STORE_CTX_set_default(ctx, "smime_sign")
                           ? X509_verify_cert(ctx)
                           : -1;
        // The certificate is judged before the signature, and its error hides any later one: an
        // expired signer of altered content is reported as kExpired, not as kContentChanged.
        if (verified <= 0) {
            int error = ctx ? X509_STORE_CTX_get_error(ctx) : X509_V_ERR_UNSPECIFIED;
            status->m_status = StatusFromVerifyError(error, ctx ? X509_STORE_CTX_get_error_depth(ctx) : 0);
        } else {
            // Leftover errors must go first, or DigestMismatchQueued could report one that belongs
            // to something else.
            ERR_clear_error();
            if (digested && PKCS7_signatureVerify(chain, p7, si, cert) > 0) {
                status->m_flags |= CSignerStatus::kValid;
                status->m_status = CSignerStatus::kOk;
            } else {
                status->m_status =
                    DigestMismatchQueued() ? CSignerStatus::kContentChanged : CSignerStatus::kOtherFailure;
            }
        }
        X509_STORE_CTX_free(ctx);
        // One failed signer is enough, and a later valid signer does not raise the state again.
        if (status->m_status != CSignerStatus::kOk)
            signatureState = 1;
        signers.push_back(std::move(status));
    }
    BIO_free_all(chain);
    ERR_clear_error();
}

namespace {

// The first address of an address list, and the display name written with it.
bool FirstAddress(const CString& from, CString& address, CString& displayName) {
    CString text = from;
    CRecipientList list;
    ParseAddressList(text, TRUE, &list, FALSE, nullptr, kindTo, nullptr);
    // Only the head of the list counts: if it is malformed, the result is false even when a usable
    // address follows.
    bool ok = !list.IsEmpty() && !list.GetHead()->m_malformed && !list.GetHead()->m_address.IsEmpty();
    if (ok) {
        address = list.GetHead()->m_address;
        displayName = list.GetHead()->m_displayName;
    }
    // The address and name were copied out above, so the parsed entries can be released on success
    // and failure alike.
    DeleteRecipients(list);
    return ok;
}

bool SameAddress(const CString& a, const CString& b) {
    return a.CompareNoCase(b) == 0;
}

} // namespace

void SmimeMarkForeignSigners(const CString& from, CSignerList& signers) {
    CString address, name;
    bool known = FirstAddress(from, address, name);
    // A From without a usable address marks each valid signer, and so does a certificate that
    // names no address. Signers that failed are left unmarked, since their report gives the
    // failure instead.
    for (auto& s : signers)
        if ((s->m_flags & CSignerStatus::kValid) && (!known || !SameAddress(s->m_email, address)))
            s->m_flags |= CSignerStatus::kFromDiffers;
}

int SmimeStoreSenderCertificates(const CString& from, const CSignerList& signers, CNotesz* book) {
    CString address, displayName;
    if (!book || !FirstAddress(from, address, displayName))
        return 0;
    auto learnCapabilities = [](const CSignerStatus& s, NoteszEntry* entry) {
        // The book's byte keeps its meaning (TripleDES accepted), which earlier files and readers
        // share; AES-256, the strong cipher sent from here, goes in a field of its own.
        UINT tripleDes = (s.m_flags & CSignerStatus::kTripleDes) ? 1 : 0;
        UINT aes = (s.m_flags & CSignerStatus::kAes) ? 1 : 0;
        // Tells whether anything differs, so that the second loop rewrites only changed entries. A
        // capability the signer no longer announces is cleared as well, not just newly announced
        // ones set.
        bool changed = entry->m_strongEncryption != tripleDes || entry->m_aesEncryption != aes;
        entry->m_strongEncryption = tripleDes;
        entry->m_aesEncryption = aes;
        return changed;
    };
    int created = 0;
    // Certificates come only from signers whose signature was verified, and only for the From
    // address that they name: a certificate that the letter merely carries was checked against
    // no issuer, and whatever is stored here is what later letters to that address are
    // encrypted to.
    for (auto& s : signers) {
        X509* cert = s->Certificate();
        // Self-signed certificates are passed over even when the signer is valid, so one trusted
        // directly in the store is not copied into the book.
        if (!(s->m_flags & CSignerStatus::kValid) || !cert || IsSelfSigned(cert))
            continue;
        CString email = CertNameEntry(cert, NID_pkcs9_emailAddress, 300);
        if (email.IsEmpty() || !SameAddress(email, address))
            continue;
        NoteszEntry* entry = book->FindByAddress(email);
        if (entry) {
            // Only a certificate whose validity starts strictly later replaces the stored one.
            // With one stored from March, a letter signed with one from January leaves it alone,
            // so reading old mail does not bring back an outdated certificate.
            if (entry->m_certificate &&
                ASN1_TIME_compare(X509_get0_notBefore(cert), X509_get0_notBefore(entry->m_certificate)) <= 0)
                continue;
            // This reference is meant for the entry; the signer's status keeps its own and drops
            // it when destroyed.
            X509_up_ref(cert);
            entry->SetCertificate(cert);
            learnCapabilities(*s, entry);
            if (book->DeleteEntry(entry))
                book->WriteEntry(entry);
            continue;
        }
        // The name written in the letter is preferred, then the certificate's common name, and "?"
        // when both are empty, so a new entry is not left nameless.
        CString name = !displayName.IsEmpty() ? displayName : CertNameEntry(cert, NID_commonName, 1000);
        entry = new NoteszEntry(name.IsEmpty() ? "?" : name.c_str(), email, "", "");
        X509_up_ref(cert);
        entry->SetCertificate(cert);
        learnCapabilities(*s, entry);
        entry->m_entryId = book->NextEntryId();
        book->AddEntry(entry);
        book->WriteEntry(entry);
        // Only new entries are counted; a replaced certificate does not add to the result.
        ++created;
    }
    // What a verified signer's program accepts holds for the address its certificate names,
    // whoever the letter says it is from; only an existing entry learns it.
    const DWORD checked = CSignerStatus::kNamesRead | CSignerStatus::kValid;
    for (auto& s : signers) {
        // Both bits must be set: flags of 2 (valid, names not read) masked by 3 give 2 and are
        // skipped.
        if ((s->m_flags & checked) != checked || s->m_email.IsEmpty())
            continue;
        NoteszEntry* entry = book->FindByAddress(s->m_email);
        // The order of the conditions matters: learning comes first, and an entry whose values
        // stay the same is neither deleted nor written. That also spares a second write when the
        // first loop has just stored the same values.
        if (entry && learnCapabilities(*s, entry) && book->DeleteEntry(entry))
            book->WriteEntry(entry);
    }
    return created;
}

PKCS7* EncryptEnvelope(const CString& content, STACK_OF(X509) * recipients, BOOL strong) {
    SmimeLoadProviders();
    const EVP_CIPHER* cipher = strong ? EVP_aes_256_cbc() : EVP_des_ede3_cbc();
    unsigned char key[EVP_MAX_KEY_LENGTH], iv[EVP_MAX_IV_LENGTH];
    int keyLen = EVP_CIPHER_get_key_length(cipher), ivLen = EVP_CIPHER_get_iv_length(cipher);
    PKCS7* p7 = PKCS7_new();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // One random content key and IV serve the whole envelope; the loop below wraps the same key
    // once for each recipient.
    bool ok = p7 && ctx && PKCS7_set_type(p7, NID_pkcs7_enveloped) && RAND_bytes(iv, ivLen) == 1 &&
              RAND_bytes(key, keyLen) == 1;
    PKCS7_ENVELOPE* env = ok ? p7->d.enveloped : nullptr;
    // Version 0: every recipient is named by issuer and serial number.
    ok = ok && ASN1_INTEGER_set(env->version, 0);
    // A failure for one recipient ends the loop and discards the envelope, so a letter is not
    // produced that some intended recipient cannot open.
    for (int i = 0; ok && i < sk_X509_num(recipients); ++i) {
        X509* cert = sk_X509_value(recipients, i);
        PKCS7_RECIP_INFO* ri = PKCS7_RECIP_INFO_new();
        EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new(X509_get0_pubkey(cert), nullptr);
        X509_ALGOR* keyAlg = nullptr;
        X509_PUBKEY_get0_param(nullptr, nullptr, nullptr, &keyAlg, X509_get_X509_PUBKEY(cert));
        unsigned char* wrapped = nullptr;
        size_t wrappedLen = 0;
        // The wrapping below uses RSA with PKCS #1 padding, so a certificate with another kind of
        // key is refused.
        ok = ri && pctx && keyAlg && EVP_PKEY_get_base_id(X509_get0_pubkey(cert)) == EVP_PKEY_RSA &&
             ASN1_INTEGER_set(ri->version, 0) &&
             X509_NAME_set(&ri->issuer_and_serial->issuer, X509_get_issuer_name(cert));
        if (ok) {
            // A new recipient record already owns a serial number and an algorithm; they are freed
            // before copies from the certificate take their place.
            ASN1_INTEGER_free(ri->issuer_and_serial->serial);
            ri->issuer_and_serial->serial = ASN1_INTEGER_dup(X509_get0_serialNumber(cert));
            X509_ALGOR_free(ri->key_enc_algor);
            ri->key_enc_algor = X509_ALGOR_dup(keyAlg);
            // Called without an output buffer, EVP_PKEY_encrypt only reports the size it needs,
            // 256 bytes for a 2048-bit RSA key. The second call does the wrapping.
            ok = ri->issuer_and_serial->serial && ri->key_enc_algor && EVP_PKEY_encrypt_init(pctx) > 0 &&
                 EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) > 0 &&
                 EVP_PKEY_encrypt(pctx, nullptr, &wrappedLen, key, (size_t)keyLen) > 0;
        }
        if (ok) {
            wrapped = (unsigned char*)OPENSSL_malloc(wrappedLen);
            ok = wrapped && EVP_PKEY_encrypt(pctx, wrapped, &wrappedLen, key, (size_t)keyLen) > 0;
        }
        if (ok) {
            // The record now owns the buffer, and clearing the pointer keeps the common cleanup
            // from freeing it again. The same is done with ri once the list has accepted it.
            ASN1_STRING_set0(ri->enc_key, wrapped, (int)wrappedLen);
            wrapped = nullptr;
            ok = sk_PKCS7_RECIP_INFO_push(env->recipientinfo, ri) > 0;
            if (ok)
                ri = nullptr;
        }
        OPENSSL_free(wrapped);
        PKCS7_RECIP_INFO_free(ri);
        EVP_PKEY_CTX_free(pctx);
    }
    if (ok) {
        PKCS7_ENC_CONTENT* ec = env->enc_data;
        ASN1_OBJECT_free(ec->content_type);
        ec->content_type = OBJ_nid2obj(NID_pkcs7_data);
        // The key and IV must be set before the parameter is written, since
        // EVP_CIPHER_param_to_asn1 takes the IV from the context. Recipients need it there to
        // decrypt.
        ok = EVP_EncryptInit_ex(ctx, cipher, nullptr, key, iv) > 0;
        if (ok) {
            ASN1_OBJECT_free(ec->algorithm->algorithm);
            ec->algorithm->algorithm = OBJ_nid2obj(EVP_CIPHER_get_type(cipher));
            ASN1_TYPE_free(ec->algorithm->parameter);
            ec->algorithm->parameter = ASN1_TYPE_new();
            ok = ec->algorithm->parameter && EVP_CIPHER_param_to_asn1(ctx, ec->algorithm->parameter) > 0;
        }
        int n = 0, tail = 0;
        // CBC padding adds between one byte and a full block, so length plus one block is enough.
        // With AES, 30 bytes become 32 and 32 become 48; empty content still yields one block of
        // 16.
        size_t cap = (size_t)content.GetLength() + (size_t)EVP_CIPHER_get_block_size(cipher);
        auto* out = ok ? (unsigned char*)OPENSSL_malloc(cap) : nullptr;
        ok = out &&
             (content.IsEmpty() || EVP_EncryptUpdate(ctx, out, &n, (const unsigned char*)content.c_str(),
                                                     content.GetLength()) > 0) &&
             EVP_EncryptFinal_ex(ctx, out + n, &tail) > 0;
        if (ok) {
            ASN1_OCTET_STRING_free(ec->enc_data);
            ec->enc_data = ASN1_OCTET_STRING_new();
            ok = ec->enc_data != nullptr;
        }
        if (ok) {
            // The envelope takes over the buffer, so the pointer is cleared to make the free below
            // harmless.
            ASN1_STRING_set0(ec->enc_data, out, n + tail);
            out = nullptr;
        }
        OPENSSL_free(out);
    }
    // After this the content key exists only in wrapped form inside the envelope.
    OPENSSL_cleanse(key, sizeof key);
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) {
        PKCS7_free(p7);
        p7 = nullptr;
    }
    ERR_clear_error();
    return p7;
}

CString SmimeCipherName(int nid, int effectiveBits) {
    const CipherInfo* c = FindCipher(nid);
    if (!c)
        return LoadResourceString(kUnknownCipher);
    if (c->name)
        return c->name;
    CString name;
    // For example, 40 effective bits give "RC2/40 (40 bit)". The bit count is ignored for the
    // other ciphers, whose names are fixed.
    name.Format("RC2/%d (%d bit)", effectiveBits, effectiveBits);
    return name;
}

void SmimeOpenEnvelope(PKCS7* p7, X509* ownCertificate, EVP_PKEY* ownKey,
                       const std::vector<SmimeKeyCandidate>& entries, CString& plaintext,
                       SmimeEnvelopeOutcome& r) {
    using O = SmimeEnvelopeOutcome;
    // The outcome starts as encrypted but not decrypted, so each early return below already
    // reports a failure correctly. Only a key that opens the content changes it.
    r.flags |= O::kEncrypted | O::kNotDecrypted;
    r.state = 1;
    // The flag tells only that no own certificate was given; one of the other candidates may still
    // open the letter.
    if (!ownCertificate)
        r.flags |= O::kNoOwnCertificate;
    plaintext.Empty();
    if (!p7 || !PKCS7_type_is_enveloped(p7) || !p7->d.enveloped || !p7->d.enveloped->enc_data ||
        !p7->d.enveloped->enc_data->algorithm)
        return;
    SmimeLoadProviders();
    PKCS7_ENVELOPE* env = p7->d.enveloped;
    int nid = OBJ_obj2nid(env->enc_data->algorithm->algorithm);
    const CipherInfo* info = FindCipher(nid);
    // The name is filled in before the cipher is checked, so that an unreadable letter still shows
    // one. The 40 is provisional for RC2 and stays if no key opens the content.
    r.cipherName = SmimeCipherName(nid, 40);
    if (!info)
        return;
    // The fetch searches the loaded providers, which is why SmimeLoadProviders had to run first.
    // The result is a reference owned here and is released at the end.
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, OBJ_nid2sn(nid), nullptr);
    if (!cipher) {
        ERR_clear_error();
        return;
    }
    STACK_OF(PKCS7_RECIP_INFO)* infos = env->recipientinfo;
    bool done = false, named = false;
    for (int i = 0; !done && i < sk_PKCS7_RECIP_INFO_num(infos); ++i) {
        PKCS7_RECIP_INFO* ri = sk_PKCS7_RECIP_INFO_value(infos, i);
        if (!ri->enc_key)
            continue;
        std::vector<std::pair<EVP_PKEY*, CString>> keys;
        if (IssuedTo(ri->issuer_and_serial, ownCertificate)) {
            // Set even when the own private key is absent, so the outcome can show that the letter
            // was meant for this certificate although it could not be opened with it.
            r.flags |= O::kForOwnCertificate;
            if (ownKey)
                keys.emplace_back(ownKey, CertNameEntry(ownCertificate, NID_pkcs9_emailAddress, 300));
        }
        // These follow the own key in the list, so it is tried first. Candidates without a private
        // key are left out.
        for (const SmimeKeyCandidate& e : entries)
            if (e.key && IssuedTo(ri->issuer_and_serial, e.certificate))
                keys.emplace_back(e.key, e.email);
        for (auto& [pkey, email] : keys) {
            // The first key that matches is named, and TripleDES flagged, whether or not it opens
            // the content: the security data then shows which key was tried. A later key that
            // does open it is named instead.
            if (!named)
                r.decryptor = email;
            named = true;
            if (nid == NID_des_ede3_cbc)
                r.flags |= O::kTripleDes;
            int rc2Bits = 40;
            if (OpenWithKey(env, ri, pkey, cipher, plaintext, rc2Bits)) {
                r.decryptor = email;
                // The real strength is known only after RC2 content has been opened, so the
                // provisional name is replaced here.
                if (nid == NID_rc2_cbc)
                    r.cipherName = SmimeCipherName(nid, rc2Bits);
                // The flag and the state express the same fact and must change together.
                r.flags &= ~(DWORD)O::kNotDecrypted;
                r.state = 2;
                done = true;
                break;
            }
        }
    }
    EVP_CIPHER_free(cipher);
}
