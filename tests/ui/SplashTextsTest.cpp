/*
 * Checks the texts of the about box's identifier, version and skin lines, with the program's
 * resources registered first.
 */
#include <gtest/gtest.h>

#include "platform/base/Resource.h"
#include "res/ProgramResources.h"
#include "ui/SplashTexts.h"

namespace {

TEST(SplashTextsTest, AboutBoxLines) {
    SetResourceModules({&ProgramResources()});
    EXPECT_EQ(SplashIdentifierLine(123456), CString("Azonos\xedt\xf3: [123456]"));
    // The last two digits are the minor part: 305 gives 3.05, 1210 gives 12.10, while 0 falls back
    // to 3.00.
    struct {
        DWORD version;
        const char* line;
    } versions[] = {
        {0, "Verzi\xf3sz\xe1m: 3.00 "}, {305, "Verzi\xf3sz\xe1m: 3.05 "}, {1210, "Verzi\xf3sz\xe1m: 12.10 "}};
    for (const auto& v : versions)
        EXPECT_EQ(SplashVersionLine(v.version), CString(v.line)) << v.version;
    EXPECT_EQ(SplashSkinLine("Alap", "1001003"), CString("Alap - 1.1.3"));
    EXPECT_EQ(SplashSkinLine("Alap", ""), CString("Alap - 0.0.0"));
}

} // namespace
