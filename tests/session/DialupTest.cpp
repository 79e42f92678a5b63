/*
 * Exercises the dial-up layer and the host lookup on the shared event loop, with a shell script in
 * place of a real dialler. A dial-up case sets the dial command, starts a dial, pumps the loop
 * until the expected callbacks have come and compares what was collected. The lookup case starts
 * requests back to back and checks which one is delivered. Dial commands and the lookup record
 * outlive a single test, so they are reset at its end.
 */
#include "tests/session/MailSenderRelay.h"

#include "platform/base/Cp1250.h"
#include "platform/base/FileSystem.h"
#include "platform/net/EventLoop.h"
#include "session/Dialup.h"
#include "session/OnlineDial.h"
#include "session/HostRequests.h"

using namespace relayfx;

namespace {

using Events = std::vector<std::pair<UINT, DWORD>>;

class DialupTest : public TransferHouse {
protected:
    void TearDown() override {
        // The callback given to RasDial captures this fixture, so a line still open is hung up
        // before the fixture goes away.
        if (m_handle)
            RasHangUp(m_handle);
        SetRemoteAccessCommands("", "");
        RasApi::Free();
        TransferHouse::TearDown();
    }
    // Dials through the scripted dialler and waits until `until` events came.
    void Dial(const std::string& args, size_t until) {
        SetRemoteAccessCommands(("sh " SIRKANTO_SOURCE_DIR "/tests/peers/dialler.sh " + args).c_str(),
                                "true");
        RASDIALPARAMS p;
        p.entryName = "Zurrog";
        p.phoneNumber = "0612345";
        p.userName = "client";
        p.password = "abc";
        ASSERT_EQ(RasDial(
                      p,
                      [this](UINT state, DWORD error) {
                          m_events.push_back({state, error});
                      },
                      &m_handle),
                  0u);
        // Running out of time is no error here; the caller's comparison of m_events then shows
        // what is missing.
        PumpUntil([&] { return m_events.size() >= until; });
    }
    static void PumpUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 3000 && !done(); ++i)
            GetEventLoop()->RunUntil(done, 10);
    }
    Events m_events;
    HRASCONN m_handle = nullptr;
};

TEST_F(DialupTest, ScriptedDiallerReportsTheEventsTheTransferExpects) {
    struct Case {
        std::string args;
        Events events;
    };
    // An exit status of 78 is expected as error 678, that is 600 + 78, while 255 is expected as
    // 629.
    const Case cases[] = {
        {"fail 676", {{4, 0}, {0, 676}}},
        {"exit 78", {{0, 678}}},
        {"exit 255", {{0, 629}}},
        {"drop", {{RASCS_Connected, 0}, {RASCS_Disconnected, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        m_events.clear();
        Dial(c.args, c.events.size());
        EXPECT_EQ(m_events, c.events);
        RasHangUp(m_handle);
        // Cleared so that TearDown does not hang up the same handle again.
        m_handle = nullptr;
    }
}

TEST_F(DialupTest, LineStaysUpUntilHungUpAndGetsTheDialData) {
    const std::string seen = m_dir + "seen.txt";
    Dial("succeed " + seen, 2);
    EXPECT_EQ(m_events, (Events{{4, 0}, {RASCS_Connected, 0}}));
    // The file can exist before its line is written, so the wait also asks for content.
    PumpUntil([&] { return FileExists(seen.c_str()) && !ReadAll(seen).empty(); });
    EXPECT_EQ(ReadAll(seen), "Zurrog|0612345|client|abc\n");
    RasHangUp(m_handle);
    m_handle = nullptr;
    // The condition is never met, so the loop runs its full time and a late event would be
    // counted.
    GetEventLoop()->RunUntil([] { return false; }, 200);
    EXPECT_EQ(m_events.size(), 2u) << "a hung-up line reports nothing more";
}

TEST_F(DialupTest, TheTransfersDiallerReachesTheSink) {
    COnlineDialer* dialer = RemoteAccessDialer();
    EXPECT_FALSE(dialer->Load()) << "no dial command: no remote access";
    SetRemoteAccessCommands("sh " SIRKANTO_SOURCE_DIR "/tests/peers/dialler.sh fail 680", "true");
    ASSERT_TRUE(dialer->Load());
    m_app->OpenLogFile();
    OnlineDialParams p;
    p.entryName = "Zurrog";
    p.phoneNumber = "0612345";
    void* handle = nullptr;
    ASSERT_EQ(dialer->Dial(p, &handle), 0u);
    const std::string log = m_dir + "hux.log";
    PumpUntil([&] { return ReadAll(log).find("RAS callback: 0, 680") != std::string::npos; });
    EXPECT_NE(ReadAll(log).find("RAS callback: 4, 0"), std::string::npos);
    EXPECT_NE(ReadAll(log).find("RAS callback: 0, 680"), std::string::npos);
    dialer->HangUp(handle);
    EXPECT_EQ(std::string(dialer->ErrorText(680).c_str()), "There is no dial tone.");
}

TEST(HostLookup, OnlyTheNewestLookupIsDelivered) {
    std::vector<int> delivered;
    HostLookupRecord().transferScreen = [&](int request) { delivered.push_back(request); };
    int first = StartHostLookup("localhost");
    int second = StartHostLookup("localhost");
    EXPECT_EQ(second, first + 1);
    GetEventLoop()->RunUntil([&] { return !delivered.empty(); }, 30000);
    GetEventLoop()->RunUntil([] { return false; }, 300);
    EXPECT_EQ(delivered, std::vector<int>{second});
    ASSERT_EQ(HostLookupRecord().result.GetSize(), 1);
    EXPECT_EQ(HostLookupRecord().result[0], 0x0100007Fu);

    delivered.clear();
    int third = StartHostLookup("nincs.ilyen.invalid");
    GetEventLoop()->RunUntil([&] { return !delivered.empty(); }, 30000);
    EXPECT_EQ(delivered, std::vector<int>{third});
    EXPECT_EQ(HostLookupRecord().valid, 1u);
    EXPECT_EQ(HostLookupRecord().result.GetSize(), 0) << "a name that does not resolve leaves no address";
    // The callback refers to the local vector and must not outlive it.
    HostLookupRecord().transferScreen = nullptr;
}

} // namespace
