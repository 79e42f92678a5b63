#include "tests/session/MailSenderRelay.h"

#include "platform/base/Cp1250.h"
#include "platform/base/FileSystem.h"
#include "platform/net/EventLoop.h"
#include "session/Dialup.h"
#include "session/HostRequests.h"

using namespace relayfx;

namespace {

using Events = std::vector<std::pair<UINT, DWORD>>;

class DialupTest : public TransferHouse {
protected:
    void SetUp() override {
        TransferHouse::SetUp();
        InstallSettings().Set(InstallKey::kDialUser, "client");
        InstallSettings().Set(InstallKey::kDialPassword, "abc");
        Dialling().dialling = [this](UINT state, DWORD error) { m_events.push_back({state, error}); };
    }
    void TearDown() override {
        HangUpDial(*m_doc);
        Dialling().dialling = nullptr;
        SetRemoteAccessCommands("", "");
        RasApi::Free();
        TransferHouse::TearDown();
    }
    // Dials through the scripted dialler and waits until the events stop or `until` of them came.
    void Dial(const std::string& args, size_t until) {
        SetRemoteAccessCommands(("sh " SIRKANTO_SOURCE_DIR "/tests/peers/dialler.sh " + args).c_str(),
                                "true");
        ASSERT_EQ(StartDial(*m_doc, "0612345"), 0u);
        GetEventLoop()->RunUntil([&] { return m_events.size() >= until; }, 5000);
    }
    Events m_events;
};

TEST_F(DialupTest, ScriptedDiallerReportsTheEventsTheTransferExpects) {
    struct Case {
        std::string args;
        Events events;
    };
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
        HangUpDial(*m_doc);
    }
}

TEST_F(DialupTest, LineStaysUpUntilHungUpAndGetsTheDialData) {
    const std::string seen = m_dir + "seen.txt";
    Dial("succeed " + seen, 2);
    EXPECT_EQ(m_events, (Events{{4, 0}, {RASCS_Connected, 0}}));
    GetEventLoop()->RunUntil([&] { return FileExists(seen.c_str()) && !ReadAll(seen).empty(); }, 5000);
    EXPECT_EQ(ReadAll(seen), "Zurrog|0612345|client|abc\n");
    HangUpDial(*m_doc);
    EXPECT_EQ(m_doc->m_dialHandle, nullptr);
    GetEventLoop()->RunUntil([] { return false; }, 200);
    EXPECT_EQ(m_events.size(), 2u) << "a hung-up line reports nothing more";
}

TEST_F(DialupTest, WithoutADialCommandThereIsNoRemoteAccess) {
    EXPECT_FALSE(RasApi::Load());
    EXPECT_EQ(StartDial(*m_doc, "0612345"), ERROR_CANNOT_FIND_PHONEBOOK_ENTRY);
}

TEST_F(DialupTest, ErrorTextsAndDialledNumbers) {
    auto utf8 = [](const CString& s) { return cp1250::ToUtf8(s.view()); };
    EXPECT_EQ(utf8(DialErrorText(676)), "A vonal foglalt. Próbálkozzon egy kicsit később.");
    EXPECT_EQ(utf8(DialErrorText(605)),
              "A telefonos kapcsolat során hiba történt.\n(605: Remote access error)");
    struct Case {
        const char* prefix;
        const char* access;
        const char* number;
    };
    const Case cases[] = {
        {"06$", "0612345", "06"}, {"9,", "0612345", "9,0612345"}, {"", "0612345", "0612345"}};
    for (const Case& c : cases)
        EXPECT_EQ(std::string(DialNumber(c.prefix, c.access).c_str()), c.number) << c.prefix;
}

TEST(HostLookup, OnlyTheNewestLookupIsDelivered) {
    std::vector<int> delivered;
    HostLookupRecord().transferScreen = [&](int request) { delivered.push_back(request); };
    int first = StartHostLookup("localhost");
    int second = StartHostLookup("localhost");
    EXPECT_EQ(second, first + 1);
    GetEventLoop()->RunUntil([&] { return !delivered.empty(); }, 5000);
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
    HostLookupRecord().transferScreen = nullptr;
}

} // namespace
