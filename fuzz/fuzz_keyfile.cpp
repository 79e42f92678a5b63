// Reads arbitrary bytes as a key file (pass phrase "secret", the seeds' own) and as the key-entry
// and issuer records a flat keeps in the profile. Whatever reads must be whole: every entry
// holds a key that belongs to its certificate.
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

#include "core/CMemStream.h"
#include "mailsec/IssuerList.h"
#include "mailsec/KeyEntry.h"
#include "mailsec/SecOps.h"
#include "platform/base/UserFolders.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Unsealing needs a secret key; a private folder keeps it away from the user's own.
    static char dir[] = "/tmp/fuzzkeyXXXXXX";
    if (mkdtemp(dir))
        SetUserConfigFolder(dir);
    InitSecurityLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        STACK_OF(X509)* all = sk_X509_new_null();
        std::vector<std::unique_ptr<CKeyEntry>> entries;
        int r = ParsePkcs12(data, size, "secret", all, entries);
        if (r != kKeyFileOk && !entries.empty())
            abort();
        for (const auto& e : entries)
            if (!KeyMatchesCert(e->m_certificate, e->m_key))
                abort();
        sk_X509_pop_free(all, X509_free);
    }
    {
        CMemStream in(data, (UINT)size);
        CKeyEntry entry;
        if (entry.Read(in)) {
            CMemStream out;
            entry.Write(out);
        }
    }
    {
        CMemStream in(data, (UINT)size);
        CIssuerList list;
        list.Read(in);
        CMemStream out;
        list.Write(out);
        out.SeekToBegin();
        CIssuerList again;
        again.Read(out);
        if (again.GetCount() != list.GetCount())
            abort();
    }
    return 0;
}
