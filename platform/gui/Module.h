#pragma once
// Shared libraries loaded at run time by absolute path, and the folder of the executable.
#include "platform/base/CString.h"

// Loads only a path that names a file; a bare name is refused, so that no search path or
// current folder can supply the library.
void* LoadLibraryFromPath(const char* path);
void* GetProcAddress(void* module, const char* name);
BOOL FreeLibrary(void* module);
// The folder of the running executable, with the separator at its end.
CString GetModuleDirectory();
