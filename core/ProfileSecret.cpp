#include "core/ProfileSecret.h"

#include "core/HuxApp.h"
#include "platform/base/SecretStore.h"

CString SealProfileSecret(const CString& plain) {
    if (plain.IsEmpty())
        return CString();
    CString sealed;
    if (SealSecret(plain, sealed))
        return sealed;
    // Never the secret in the clear: without the user's key it is not kept at all.
    if (CHuxApp* app = HuxApp())
        app->Log("ERROR: a password could not be sealed and is not stored\r\n");
    return CString();
}

CString UnsealProfileSecret(const CString& sealed) {
    CString plain;
    if (sealed.IsEmpty() || !UnsealSecret(sealed, plain))
        return CString();
    return plain;
}
