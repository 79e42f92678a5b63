/*
 * Gives tests one shared skin library and palette, both made on first use and kept until the
 * process ends. SkinTest installs them before each test and takes them out again afterwards, so no
 * test inherits them from another.
 */
#pragma once
// The skin library as the program loads it, ahead of the program's own resources, with the
// program palette made from its "IDP_WHITE".
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "platform/base/Resource.h"
#include "platform/gui/App.h"
#include "res/ProgramResources.h"
#include "ui/DibBitmap.h"
#include "ui/SkinLibrary.h"

// A failed load that leaves the handle null is tried again at the next call, so each test that
// needs the skin reports it.
inline SkinLibrary& TestSkin() {
    static SkinLibrary skin;
    if (!skin.handle) {
        EXPECT_TRUE(LoadSkinLibrary(SIRKANTO_BINARY_DIR "/app/", skin))
            << "the skin library is built beside the program";
    }
    return skin;
}

inline CPalette& TestPalette() {
    static CPalette palette;
    if (palette.GetEntryCount() == 0) {
        std::string raw;
        if (FindNamedResource("Palette", "IDP_WHITE", raw) && !raw.empty()) {
            // The first byte is the number of colours, followed by three bytes for each.
            int n = (unsigned char)raw[0];
            std::vector<BYTE> buf(sizeof(LOGPALETTE) + n * sizeof(PALETTEENTRY));
            auto* lp = reinterpret_cast<LOGPALETTE*>(buf.data());
            lp->palVersion = 0x300;
            lp->palNumEntries = (WORD)n;
            // Entry i uses bytes 1 + 3i to 3 + 3i; the loop stops where the data runs short, and
            // the remaining entries stay zero.
            for (int i = 0; i < n && 1 + i * 3 + 2 < (int)raw.size(); ++i)
                lp->palPalEntry[i] = {(BYTE)raw[1 + i * 3], (BYTE)raw[2 + i * 3], (BYTE)raw[3 + i * 3], 0};
            palette.CreatePalette(lp);
        }
    }
    return palette;
}

class SkinTest : public ::testing::Test {
protected:
    void SetUp() override {
        AfxPumpMessages();
        SetResourceModules({TestSkin().module.get(), &ProgramResources()});
        CDibBitmap::SetDefaultPalette(&TestPalette());
    }
    void TearDown() override {
        CDibBitmap::SetDefaultPalette(nullptr);
        SetResourceModules({});
    }
};

inline std::string ShotPath(const char* name) {
    std::string dir = SIRKANTO_BINARY_DIR "/screenshots";
    mkdir(dir.c_str(), 0755);
    return dir + "/" + name;
}
