/*
 * Turns typed flat keys into stored text and checks typed keys against it. SetText draws a random
 * salt, derives a PBKDF2 hash from the case-folded key and writes prefix, iteration count, salt
 * and hash as one text. FlatKeyMatches lets the prefix choose the path: either it derives again
 * with the salt and count found in the stored text, or it compares with the older form of the
 * typed key.
 */
#include "core/FlatKey.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstring>

namespace {

// The count is written into each stored key and read back from there, so a new value here applies
// to keys set from then on and the older ones still open.
constexpr int kIterations = 100000;
// Unlike the count, the salt and hash sizes are not stored: Unhex demands exactly these lengths,
// so changing either makes the keys already stored unreadable.
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;

// Keys were always compared without regard to the case of a to z.
CString FoldKey(const CString& text) {
    CString folded = text;
    for (int i = 0; i < folded.GetLength(); ++i) {
        char c = folded[i];
        if (c >= 'a' && c <= 'z')
            folded.SetAt(i, (char)(c - 'a' + 'A'));
    }
    return folded;
}

CString Hex(const unsigned char* data, int length) {
    static const char digits[] = "0123456789abcdef";
    CString out;
    for (int i = 0; i < length; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

// Accepts just what Hex writes: exactly two lower-case digits a byte. After a failure out may be
// partly filled.
bool Unhex(const CString& text, unsigned char* out, int length) {
    if (text.GetLength() != length * 2)
        return false;
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    for (int i = 0; i < length; ++i) {
        int hi = value(text[2 * i]), lo = value(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out[i] = (unsigned char)(hi * 16 + lo);
    }
    return true;
}

bool Derive(const CString& text, const unsigned char* salt, int iterations, unsigned char* out) {
    CString folded = FoldKey(text);
    return PKCS5_PBKDF2_HMAC((const char*)folded, folded.GetLength(), salt, kSaltBytes, iterations,
                             EVP_sha256(), kHashBytes, out) == 1;
}

bool SameBytes(const void* a, int lengthA, const void* b, int lengthB) {
    // CRYPTO_memcmp needs equal lengths, so they are tested first; its running time does not tell
    // where the bytes differ.
    return lengthA == lengthB && CRYPTO_memcmp(a, b, (size_t)lengthA) == 0;
}

// "$p1$" iterations "$" salt "$" hash; FALSE for anything else.
bool ParseHashed(const CString& stored, int& iterations, unsigned char* salt, unsigned char* hash) {
    int prefix = (int)strlen(kFlatKeyHashPrefix);
    if (stored.Left(prefix) != kFlatKeyHashPrefix)
        return false;
    CString rest = stored.Mid(prefix);
    int first = rest.Find('$');
    // Refuses an empty count, and also the bare prefix that SetText leaves on failure, which
    // therefore matches no typed key.
    if (first <= 0)
        return false;
    int second = rest.Find('$', first + 1);
    if (second < 0)
        return false;
    CString count = rest.Left(first);
    iterations = 0;
    for (int i = 0; i < count.GetLength(); ++i) {
        // The limit is tested before the next digit is added, so the result is at most 100000009
        // and cannot overflow an int.
        if (count[i] < '0' || count[i] > '9' || iterations > 10000000)
            return false;
        iterations = iterations * 10 + (count[i] - '0');
    }
    return iterations > 0 && Unhex(rest.Mid(first + 1, second - first - 1), salt, kSaltBytes) &&
           Unhex(rest.Mid(second + 1), hash, kHashBytes);
}

} // namespace

CString LegacyFlatKeyText(const CString& text) {
    if (text == "*")
        return text;
    CString result;
    const int length = text.GetLength();
    // Each group of up to three bytes becomes one hex number, joined without padding. "a" and "A"
    // both enter as 65 and give "fa". Stored keys depend on this exact arithmetic.
    for (int start = 0; start < length; start += 3) {
        uint32_t v = 0;
        for (int i = start; i < start + 3 && i < length; ++i) {
            // Bytes above 127 count as negative here and wrap in the unsigned sum; reading them as
            // unsigned would change the result for accented letters.
            int b = (signed char)text[i];
            if (b >= 'a' && b <= 'z')
                b = b - 'a' + 'A';
            v = v * 256u + (uint32_t)b;
        }
        uint32_t state = v * 214013u + 2531011u;
        unsigned long r = ((state >> 16) & 0x7FFF) % 16777215ul;
        char digits[16];
        snprintf(digits, sizeof digits, "%lx", r);
        result += digits;
    }
    return result;
}

// A typed "*" is stored like any other key: the stored "*" that marks a flat without a key is
// never what a typed key turns into.
void FlatKey::SetText(const CString& text) {
    unsigned char salt[kSaltBytes], hash[kHashBytes];
    if (RAND_bytes(salt, kSaltBytes) != 1 || !Derive(text, salt, kIterations, hash)) {
        // Without a random source no key can be stored safely; the flat then stays locked
        // rather than holding a weak form.
        m_text = kFlatKeyHashPrefix;
        return;
    }
    CString stored;
    stored.Format("%s%d$", kFlatKeyHashPrefix, kIterations);
    // The result reads "$p1$100000$", 32 hex digits of salt, "$" and 64 hex digits of hash, which
    // is what ParseHashed takes apart.
    m_text = stored + Hex(salt, kSaltBytes) + "$" + Hex(hash, kHashBytes);
    OPENSSL_cleanse(hash, sizeof hash);
}

BOOL FlatKeyMatches(const CString& stored, const CString& typed) {
    int prefix = (int)strlen(kFlatKeyHashPrefix);
    if (stored.Left(prefix) == kFlatKeyHashPrefix) {
        int iterations = 0;
        unsigned char salt[kSaltBytes], expected[kHashBytes], got[kHashBytes];
        // A text with the prefix that does not parse is refused here and is not tried as the older
        // form.
        if (!ParseHashed(stored, iterations, salt, expected) || !Derive(typed, salt, iterations, got))
            return FALSE;
        BOOL same = SameBytes(expected, kHashBytes, got, kHashBytes);
        OPENSSL_cleanse(got, sizeof got);
        return same;
    }
    CString legacy = LegacyFlatKeyText(typed);
    return SameBytes((const char*)legacy, legacy.GetLength(), (const char*)stored, stored.GetLength());
}
