#pragma once
// Folder and file operations of the program on Windows-1250 names, answering TRUE or FALSE and
// leaving the cause for GetLastError as an errno value.
#include "platform/base/CString.h"

#ifndef ERROR_FILE_NOT_FOUND
#define ERROR_FILE_NOT_FOUND 2
#endif

int GetLastError(); // errno of the last failed call here; ENOENT answers ERROR_FILE_NOT_FOUND
BOOL DeleteFile(const char* name);
BOOL CreateDirectory(const char* name); // readable by the user alone
BOOL RemoveDirectory(const char* name);
BOOL SetCurrentDirectory(const char* name);
CString GetCurrentDirectory();
BOOL FileExists(const char* name);
BOOL IsDirectoryPath(const char* name);
// Writes a whole file through a temporary file in the same folder that is renamed over it
// only once it is complete and flushed; FALSE leaves the old file as it was.
BOOL WriteFileAtomically(const char* name, const void* data, size_t length);

// Creates a new file readable by the user alone and writes the bytes: 0 done, 1 the name is
// taken (never followed through a link), -1 any other failure (a part-written file is removed).
int CreateNewFile(const char* name, const void* data, size_t length);
