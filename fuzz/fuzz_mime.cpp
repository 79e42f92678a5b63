// The MIME parser and text layer over arbitrary bytes: no crash, no hang, and no allocation
// beyond a small multiple of the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <sanitizer/allocator_interface.h>

#include <openssl/pkcs7.h>

#include "core/MailRecord.h"
#include "mailsec/MimeText.h"
#include "mailsec/Pop3Client.h"

namespace {

// Live heap bytes as the sanitizer's allocator reports every malloc and free, with their peak.
long g_live = 0;
long g_peak = 0;

void OnMalloc(const volatile void*, size_t n) {
    g_live += (long)n;
    if (g_live > g_peak)
        g_peak = g_live;
}

void OnFree(const volatile void* p) {
    g_live -= (long)__sanitizer_get_allocated_size(const_cast<const void*>(p));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    long base = g_live;
    g_peak = g_live;
    {
        CPop3Client parser;
        parser.AddText(reinterpret_cast<const char*>(data), size);
        delete parser.ParseMail(TRUE, nullptr);
        // Where it lies: nothing may be read past its end.
        delete parser.ParseText(reinterpret_cast<const char*>(data), size, TRUE, nullptr);

        CString text(reinterpret_cast<const char*>(data), (int)size);
        MailRecord mail;
        CMimeText::ReparseMail(text, &mail);

        CMimeText mime(text);
        SmimeKind kind;
        PKCS7_free(mime.DecodeSmimePart(kind));
        int pos = 0, length;
        delete[] mime.Base64Decode(pos, length);
        PKCS7_free(mime.SmimeSplitSigned(TRUE));
    }
    // The parse holds the lines, their decoded output and the record at once, each bounded by a
    // few times the input; the worst case is a mail of empty parts, one part record for every
    // few bytes of boundary lines.
    long used = g_peak - base;
    if (used > 48 * (long)size + (64 << 10)) {
        fprintf(stderr, "%zu bytes of input took %ld bytes\n", size, used);
        abort();
    }
    return 0;
}
