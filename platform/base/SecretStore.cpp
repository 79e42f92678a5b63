/*
 * Seals secrets into text made of the prefix SKS1: and the Base64 form of nonce, ciphertext and
 * tag, and opens such text again. Both directions get the key from UserKey, which caches it
 * together with its path and has the key file created on first use. Unsealing checks prefix,
 * Base64 and length before it asks for the key, and hands out plaintext only after the tag has
 * matched.
 */
#include "platform/base/SecretStore.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/Cp1250.h"
#include "platform/base/UserFolders.h"

namespace {

constexpr char kPrefix[] = "SKS1:";
constexpr size_t kPrefixLength = sizeof kPrefix - 1;
constexpr size_t kKeySize = 32, kNonceSize = 12, kTagSize = 16;

// The path is kept beside the key so that a changed configuration folder leads to a new read.
struct KeyCache {
    std::string path;
    BYTE key[kKeySize];
    bool valid = false;
    ~KeyCache() { OPENSSL_cleanse(key, sizeof key); }
};

void (*g_notice)(const char*) = nullptr;

KeyCache& Cache() {
    static KeyCache cache;
    return cache;
}

// Tells a missing file from an unusable one through error: ENOENT lets UserKey make a new key,
// while a wrong size, type or owner gives EINVAL. O_NOFOLLOW refuses a symbolic link as the last
// part of the path.
bool ReadKeyFile(const std::string& path, BYTE* key, int& error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == (off_t)kKeySize &&
              st.st_uid == ::geteuid() && ::read(fd, key, kKeySize) == (ssize_t)kKeySize;
    ::close(fd);
    error = ok ? 0 : EINVAL;
    return ok;
}

// Makes a new key and puts it in place only when no key is there yet, so that two processes
// starting at once end up with the same key.
bool CreateKeyFile(const std::string& path, BYTE* key) {
    if (!EnsureUserConfigFolder())
        return false;
    BYTE fresh[kKeySize];
    if (RAND_bytes(fresh, (int)sizeof fresh) != 1)
        return false;
    // The temporary file lies in the same folder because a hard link cannot cross file systems.
    std::string tmp = path + ".tmpXXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0)
        return false;
    bool written = ::fchmod(fd, 0600) == 0 && ::write(fd, fresh, sizeof fresh) == (ssize_t)sizeof fresh &&
                   ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    // Unlike rename, link fails with EEXIST when the name is taken, so an existing key is not
    // overwritten.
    bool linked = written && ::link(tmp.c_str(), path.c_str()) == 0;
    // Saved at once because unlink may change errno.
    int linkError = errno;
    ::unlink(tmp.c_str());
    if (linked) {
        memcpy(key, fresh, sizeof fresh);
        OPENSSL_cleanse(fresh, sizeof fresh);
        if (g_notice)
            g_notice("WARNING! No secret key was found for this user; a new one was made.\r\n");
        return true;
    }
    OPENSSL_cleanse(fresh, sizeof fresh);
    // If another process linked its key first, that key is read back, so that both seal with the
    // same one.
    int error = 0;
    return written && linkError == EEXIST && ReadKeyFile(path, key, error);
}

const BYTE* UserKey() {
    CString folder = GetUserConfigFolder();
    if (folder.IsEmpty())
        return nullptr;
    std::string path = cp1250::ToUtf8(folder.view()) + "/secret.key";
    KeyCache& cache = Cache();
    if (cache.valid && cache.path == path)
        return cache.key;
    // ReadKeyFile writes straight into the cache, so the old entry stops being valid before the
    // attempt.
    cache.valid = false;
    int error = 0;
    // Only a missing file leads to a new key. Replacing one that merely cannot be read would leave
    // everything sealed with it impossible to open.
    if (!ReadKeyFile(path, cache.key, error) && (error != ENOENT || !CreateKeyFile(path, cache.key)))
        return nullptr;
    cache.path = path;
    cache.valid = true;
    return cache.key;
}

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64(const BYTE* p, size_t n) {
    std::string out;
    out.reserve((n + 2) / 3 * 4);
    for (size_t i = 0; i < n; i += 3) {
        // Three bytes make 24 bits, read off as four groups of six. A lone byte 0x4D gives
        // 0x4D0000, then groups 19 and 16, and so TQ==.
        DWORD v = (DWORD)p[i] << 16 | (i + 1 < n ? (DWORD)p[i + 1] << 8 : 0) | (i + 2 < n ? p[i + 2] : 0);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=';
        out += i + 2 < n ? kAlphabet[v & 63] : '=';
    }
    return out;
}

// Accepts only the form that Base64 above produces, with padding just at the end and no line
// breaks. TR== is refused, because its value 0x4D1000 has a bit set below the single byte it
// stands for.
bool FromBase64(std::string_view text, std::vector<BYTE>& out) {
    if (text.size() % 4 != 0)
        return false;
    out.clear();
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        DWORD v = 0;
        int pad = 0;
        for (size_t j = 0; j < 4; ++j) {
            char c = text[i + j];
            const char* at = c ? strchr(kAlphabet, c) : nullptr;
            if (c == '=' && i + 4 == text.size() && j >= 2) {
                ++pad;
                v <<= 6;
                continue;
            }
            if (!at || pad)
                return false;
            v = v << 6 | (DWORD)(at - kAlphabet);
        }
        // Bits that no byte uses must be zero: one sealed value has one text.
        if ((pad == 1 && (v & 0xFF) != 0) || (pad == 2 && (v & 0xFFFF) != 0))
            return false;
        out.push_back((BYTE)(v >> 16));
        if (pad < 2)
            out.push_back((BYTE)(v >> 8));
        if (pad < 1)
            out.push_back((BYTE)v);
    }
    return true;
}

struct CipherContext {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

} // namespace

void SetSecretStoreNotice(void (*notice)(const char* text)) {
    g_notice = notice;
}

void ForgetSecretKey() {
    KeyCache& cache = Cache();
    OPENSSL_cleanse(cache.key, sizeof cache.key);
    cache.valid = false;
    cache.path.clear();
}

BOOL SealSecret(const void* data, size_t length, CString& sealed) {
    const BYTE* key = UserKey();
    if (!key || length > 0x7FFFFFF0)
        return FALSE;
    // GCM ciphertext is as long as its input: a secret of 5 bytes gives 12 + 5 + 16 = 33 bytes,
    // which are 44 Base64 characters, or 49 with the prefix.
    std::vector<BYTE> out(kNonceSize + length + kTagSize);
    // GCM must not meet the same nonce twice under one key, so each call draws a new one.
    if (RAND_bytes(out.data(), (int)kNonceSize) != 1)
        return FALSE;
    CipherContext c;
    int n = 0, tail = 0;
    // The version text is bound in, so that a sealed text is taken only in the form it was made.
    if (!c.ctx || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key, out.data()) != 1 ||
        EVP_EncryptUpdate(c.ctx, nullptr, &n, (const BYTE*)kPrefix, (int)kPrefixLength) != 1 ||
        EVP_EncryptUpdate(c.ctx, out.data() + kNonceSize, &n, (const BYTE*)data, (int)length) != 1 ||
        EVP_EncryptFinal_ex(c.ctx, out.data() + kNonceSize + n, &tail) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, (int)kTagSize, out.data() + kNonceSize + length) !=
            1)
        return FALSE;
    sealed = CString(kPrefix + Base64(out.data(), out.size()));
    return TRUE;
}

BOOL UnsealSecret(const CString& sealed, std::vector<BYTE>& plain) {
    plain.clear();
    std::string_view text = sealed.view();
    if (text.substr(0, kPrefixLength) != kPrefix)
        return FALSE;
    std::vector<BYTE> raw;
    if (!FromBase64(text.substr(kPrefixLength), raw) || raw.size() < kNonceSize + kTagSize)
        return FALSE;
    const BYTE* key = UserKey();
    if (!key)
        return FALSE;
    size_t length = raw.size() - kNonceSize - kTagSize;
    // The spare byte keeps the buffer pointer non-null for an empty secret; OpenSSL takes a null
    // output to mean associated data.
    std::vector<BYTE> out(length + 1);
    CipherContext c;
    int n = 0, tail = 0;
    // The steps mirror SealSecret: the prefix goes in first as associated data, and the tag must
    // be set before the final call, which checks it.
    bool ok = c.ctx && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key, raw.data()) == 1 &&
              EVP_DecryptUpdate(c.ctx, nullptr, &n, (const BYTE*)kPrefix, (int)kPrefixLength) == 1 &&
              EVP_DecryptUpdate(c.ctx, out.data(), &n, raw.data() + kNonceSize, (int)length) == 1 &&
              EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, (int)kTagSize,
                                  raw.data() + kNonceSize + length) == 1 &&
              EVP_DecryptFinal_ex(c.ctx, out.data() + n, &tail) == 1;
    if (!ok) {
        // Decrypted bytes are already here before the tag is checked, so a failure wipes them.
        OPENSSL_cleanse(out.data(), out.size());
        return FALSE;
    }
    out.resize(length);
    plain.swap(out);
    return TRUE;
}

BOOL SealSecret(const CString& plain, CString& sealed) {
    return SealSecret(plain.c_str(), (size_t)plain.GetLength(), sealed);
}

BOOL UnsealSecret(const CString& sealed, CString& plain) {
    std::vector<BYTE> bytes;
    if (!UnsealSecret(sealed, bytes))
        return FALSE;
    plain = CString((const char*)bytes.data(), (int)bytes.size());
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return TRUE;
}
