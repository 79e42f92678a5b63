#pragma once
// Pictures made by the real encoders (cjpeg, ImageMagick, gifsicle) in a folder of the test's
// own, and the expected palette indexes from djpeg's own quantiser on the 216-colour cube.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "../TestSupport.h"
#include "adverts/PictureDecode.h"

class PictureTest : public ::testing::Test {
public:
    void SetUp() override {
        char dir[] = "/tmp/pictXXXXXX";
        m_dir = std::string(mkdtemp(dir)) + "/";
        // The cube in index order, as djpeg reads a colour map from an image.
        std::ofstream cube(Path("cube.ppm"), std::ios::binary);
        cube << "P6\n216 1\n255\n";
        const int levels[6] = {0, 55, 110, 160, 205, 250};
        for (int i = 0; i < 216; ++i)
            cube << (char)levels[i / 36] << (char)levels[i / 6 % 6] << (char)levels[i % 6];
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + m_dir + "'";
        (void)std::system(cmd.c_str());
    }
    std::string Path(const std::string& name) const { return m_dir + name; }
    // Runs a shell command in the folder; the test fails when it does.
    std::string Run(const std::string& command) const {
        int status = 0;
        std::string out = testsupport::RunCommand("cd '" + m_dir + "' && " + command + " 2>&1", status);
        EXPECT_EQ(0, status) << command << "\n" << out;
        return out;
    }
    // The palette indexes djpeg's own quantiser gives on the cube (it writes the map's colours,
    // which are all different, so each names its index).
    std::vector<BYTE> DjpegIndexes(const std::string& jpeg, int& w, int& h) const {
        Run("djpeg -rgb -map cube.ppm -pnm -outfile expected.ppm " + jpeg);
        std::string ppm = testsupport::ReadFile(Path("expected.ppm"));
        int maxval = 0, consumed = 0;
        if (sscanf(ppm.c_str(), "P6 %d %d %d%n", &w, &h, &maxval, &consumed) != 3)
            return {};
        size_t pos = (size_t)consumed + 1;
        std::vector<BYTE> out;
        auto level = [](int v) {
            const int levels[6] = {0, 55, 110, 160, 205, 250};
            for (int i = 0; i < 6; ++i)
                if (levels[i] == v)
                    return i;
            return -1000;
        };
        for (int i = 0; i < w * h; ++i, pos += 3) {
            int r = level((BYTE)ppm[pos]), g = level((BYTE)ppm[pos + 1]), b = level((BYTE)ppm[pos + 2]);
            out.push_back((BYTE)((r * 6 + g) * 6 + b));
        }
        return out;
    }
    // The first three bytes of a GIF made "FTR".
    void MakeFtr(const std::string& gif, const std::string& ftr) const {
        std::string bytes = testsupport::ReadFile(Path(gif));
        ASSERT_GE(bytes.size(), 6u);
        ASSERT_EQ("GIF", bytes.substr(0, 3));
        bytes.replace(0, 3, "FTR");
        std::ofstream(Path(ftr), std::ios::binary) << bytes;
    }

    std::string m_dir;
};
