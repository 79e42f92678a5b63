#pragma once
// A program directory of its own for each test: the application object, the profile store in
// it, and the program's strings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "core/CProfileStore.h"
#include "core/HuxApp.h"
#include "platform/base/FileSystem.h"
#include "res/ProgramResources.h"

class HouseTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/houseXXXXXX";
        m_dir = std::string(mkdtemp(dir)) + "/";
        m_app = std::make_unique<CHuxApp>();
        m_app->m_programDir = m_dir.c_str();
        SetResourceModules({&ProgramResources()});
        ASSERT_TRUE(HuxProfile().Open((m_dir + "hux_prof.dat").c_str()));
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + m_dir + "'";
        (void)std::system(cmd.c_str());
    }
    std::string Path(const std::string& name) const { return m_dir + name; }
    bool Exists(const std::string& name) const { return FileExists(Path(name).c_str()); }
    void Touch(const std::string& name, const std::string& content = "x") const {
        std::ofstream(Path(name), std::ios::binary) << content;
    }
    // Reopens the store from its file, as a restart of the program would.
    void Restart() { ASSERT_TRUE(HuxProfile().Open(Path("hux_prof.dat").c_str())); }

    std::string m_dir;
    std::unique_ptr<CHuxApp> m_app;
};
