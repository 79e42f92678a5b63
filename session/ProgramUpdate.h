#pragma once
// The integrity check of a downloaded program update. The update file is a CMS signed-data
// structure (DER) that carries the new program; it is accepted only when it is signed with the
// key of the installation's code-signing certificate. The program is taken from the bytes that
// were checked and written to a private folder, so that nothing can be swapped in between.
#include "platform/base/CString.h"

// TRUE when the file verifies; the program then is at programPath (a new private file).
BOOL VerifyProgramUpdate(const CString& updateFile, CString& programPath);
// Starts the program detached from this one.
BOOL LaunchProgram(const CString& program);
