#pragma once
// Per-user sealing of secrets that the program keeps in its own files: AES-256-GCM under a
// random key in the user's configuration folder, readable by the user alone. Sealed data is
// printable text, so that it fits in a profile string; data sealed by another user, another
// key or changed on the way does not unseal.
#include <vector>

#include "platform/base/CString.h"

BOOL SealSecret(const CString& plain, CString& sealed);
BOOL UnsealSecret(const CString& sealed, CString& plain);
BOOL SealSecret(const void* data, size_t length, CString& sealed);
BOOL UnsealSecret(const CString& sealed, std::vector<BYTE>& plain);

// Forgets the key read so far, so that the next use reads the configuration folder again.
void ForgetSecretKey();

// Told once when no secret was found and a new one was made, so that the program's log can say
// why things sealed before no longer open. The text holds nothing but that fact.
void SetSecretStoreNotice(void (*notice)(const char* text));
