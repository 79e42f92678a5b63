/*
 * Builds the about box's text lines from string resources, the skin's name and numbers formatted
 * here.
 */
#include "ui/SplashTexts.h"

#include <cstdlib>

#include "platform/base/Resource.h"

namespace {

CString Load(UINT id) {
    CString text;
    LoadStringAnyModule(text, id);
    return text;
}

} // namespace

CString SplashIdentifierLine(LONG installationNumber) {
    CString number;
    number.Format("[%ld]", (long)installationNumber);
    return Load(kSplashIdentifier) + number;
}

CString SplashVersionLine(DWORD version) {
    // 312 gives "3.12" and 305 gives "3.05", the hundredths being padded to two digits.
    long v = version ? (long)version : 300;
    CString number;
    number.Format(" %ld.%02ld %s", v / 100, v % 100, "");
    return Load(kSplashVersion) + number;
}

CString SplashSkinLine(const CString& skinName, const CString& skinVersion) {
    // Text that does not start with a number reads as 0 and shows 0.0.0; 2015042 shows 2.15.42.
    long v = strtol(skinVersion, nullptr, 10);
    CString line;
    line.Format("%s - %d.%d.%d", (const char*)skinName, (int)(v / 1000000), (int)((v / 1000) % 1000),
                (int)(v % 1000));
    return line;
}
