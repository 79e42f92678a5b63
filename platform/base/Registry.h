#pragma once
// The registry's stand-in: string and DWORD values under keys, kept for HKEY_CURRENT_USER in
// the user's configuration folder and for HKEY_LOCAL_MACHINE in a folder beside the program.
// Key paths are separated by backslashes; key and value names are compared without regard to
// case. Every change rewrites the root's file atomically.
#include "platform/base/Collections.h"
#include "platform/base/FileSystem.h"

typedef struct HKEY__* HKEY;
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)0x80000001)
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)0x80000002)

#ifndef ERROR_SUCCESS
#define ERROR_SUCCESS 0L
#endif
#ifndef ERROR_ACCESS_DENIED
#define ERROR_ACCESS_DENIED 5L
#endif
#ifndef ERROR_INVALID_DATA
#define ERROR_INVALID_DATA 13L
#endif
#ifndef ERROR_INVALID_PARAMETER
#define ERROR_INVALID_PARAMETER 87L
#endif

// A null or empty name is the key's default value. Setting a value creates its key and the
// keys above it; a value has one type, and setting the other type replaces it.
LONG RegSetString(HKEY root, const char* path, const char* name, const CString& value);
LONG RegSetDword(HKEY root, const char* path, const char* name, DWORD value);
// ERROR_FILE_NOT_FOUND when there is no such value, ERROR_INVALID_DATA when it has the other
// type; the output is left alone then.
LONG RegGetString(HKEY root, const char* path, const char* name, CString& value);
LONG RegGetDword(HKEY root, const char* path, const char* name, DWORD& value);
// The key with its values and every key below it.
LONG RegDeleteKeyTree(HKEY root, const char* path);
// The names of the keys right below the key, in order without regard to case.
LONG RegEnumSubKeys(HKEY root, const char* path, CStringArray& names);

// The folder of HKEY_LOCAL_MACHINE's file, set by the program at start-up.
void SetMachineRegistryFolder(const char* folder);
