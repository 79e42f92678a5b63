#include "core/ProfileSecret.h"

CString SealProfileSecret(const CString& plain) {
    return plain;
}

CString UnsealProfileSecret(const CString& sealed) {
    return sealed;
}
