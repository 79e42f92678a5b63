#pragma once
// The user's configuration folder of the program: $XDG_CONFIG_HOME/sirkanto, or
// ~/.config/sirkanto. It holds the user's registry file and the key that seals secrets.
#include "platform/base/CString.h"

// The folder's name; empty when neither XDG_CONFIG_HOME nor HOME is set.
CString GetUserConfigFolder();
// Creates the folder (and the configuration folder above it) readable by the user alone.
BOOL EnsureUserConfigFolder();
// Puts the folder elsewhere (tests); an empty name returns to the default.
void SetUserConfigFolder(const char* folder);
