#pragma once
// A document with its own profile, log and settings in a private folder, and a session run over
// real TLS against the double of the central server.
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "SessionPeers.h"
#include "core/HuxApp.h"
#include "core/HuxDoc.h"

class SessionTest : public ::testing::Test {
protected:
    // Every test of the suite starts, and leaves, the process-wide hooks as a fresh process has
    // them; SetUp and TearDown do not, since tests call them again between their cases.
    SessionTest();
    ~SessionTest() override;
    void SetUp() override;
    void TearDown() override;

    CHuxDoc& Doc();
    // Connects to the double, starts TLS and the session of the connection type, and pumps until
    // the transfer is over; false when it was not over in time.
    bool Run(CentralDouble& server, int connectionType, int timeoutMs = 60000);
    std::string Log() const;
    // Occupies flat index i with a user id, a name and a mail address.
    void Occupy(int i, DWORD userId, const char* name);
    int HintCount(LPARAM hint) const;

    TempDir m_dir;
    std::unique_ptr<CHuxApp> m_app;
    std::unique_ptr<CHuxDoc> m_doc;
    std::vector<std::string> m_online;
    std::vector<std::string> m_boxes;
    std::vector<LPARAM> m_hints;

private:
    struct Spy : CDocumentObserver {
        SessionTest* test = nullptr;
        void OnUpdate(CDocumentObserver*, LPARAM hint, CObject*) override { test->m_hints.push_back(hint); }
    } m_spy;
};

std::string Text(UINT id);
