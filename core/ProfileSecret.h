#pragma once
// Secrets that the profile keeps (passwords the program must send again) are stored sealed
// with the user's secret store and unsealed only where they are used.
#include "platform/base/CString.h"

// An empty text stays empty, so a missing record still reads as no secret; an empty text is
// also the answer when the user's key cannot be had (the secret is then not kept).
CString SealProfileSecret(const CString& plain);
// An empty text when the sealed text cannot be opened (another user's, or damaged).
CString UnsealProfileSecret(const CString& sealed);
