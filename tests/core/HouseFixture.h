#pragma once
// A program directory of its own for each test: the application object, the profile store in
// it, and the program's strings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "core/CProfileStore.h"
#include "core/HuxApp.h"
#include "platform/base/FileSystem.h"
#include "platform/base/SecretStore.h"
#include "platform/base/UserFolders.h"
#include "res/ProgramResources.h"

class HouseTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/houseXXXXXX";
        m_dir = std::string(mkdtemp(dir)) + "/";
        m_app = std::make_unique<CHuxApp>();
        m_app->m_programDir = m_dir.c_str();
        SetResourceModules({&ProgramResources()});
        SetUserConfigFolder((m_dir + "config").c_str());
        ForgetSecretKey();
        ASSERT_TRUE(HuxProfile().Open((m_dir + "hux_prof.dat").c_str()));
    }
    void TearDown() override {
        SetUserConfigFolder("");
        ForgetSecretKey();
        std::string cmd = "rm -rf '" + m_dir + "'";
        (void)std::system(cmd.c_str());
    }
    std::string Path(const std::string& name) const { return m_dir + name; }
    bool Exists(const std::string& name) const { return FileExists(Path(name).c_str()); }
    void Touch(const std::string& name, const std::string& content = "x") const {
        std::ofstream(Path(name), std::ios::binary) << content;
    }
    // The profile file unscrambled, as anyone who can read it could do.
    std::string PlainProfile() const {
        std::ifstream f(Path("hux_prof.dat"), std::ios::binary);
        std::string raw((std::istreambuf_iterator<char>(f)), {});
        for (size_t i = 0; i < raw.size(); ++i)
            raw[i] = (char)(raw[i] ^ (BYTE)(kProfileFileKey >> (8 * (i % 4))));
        return raw;
    }
    // Reopens the store from its file, as a restart of the program would.
    void Restart() { ASSERT_TRUE(HuxProfile().Open(Path("hux_prof.dat").c_str())); }

    std::string m_dir;
    std::unique_ptr<CHuxApp> m_app;
};
