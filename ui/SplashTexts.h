#pragma once
// The three lines the about box writes over the splash picture.
#include "platform/base/CString.h"

// "Azonosító: [n]"
CString SplashIdentifierLine(LONG installationNumber);
// "Verziószám: 3.00 " from the profile's version word (0 reads as 300).
CString SplashVersionLine(DWORD version);
// "<skin name> - 1.1.3" from the skin's name and its version number 1001003.
CString SplashSkinLine(const CString& skinName, const CString& skinVersion);

enum : UINT { kSplashIdentifier = 1046, kSplashVersion = 1140, kSkinName = 57942, kSkinVersion = 57943 };
