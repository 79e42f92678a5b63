// The transfer's control driven as the transfer screen drives it, against the double of the
// central server over TLS on loopback, a scripted dialler and real name lookups.
#include <algorithm>
#include <deque>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "SessionFixture.h"
#include "core/CProfileStore.h"
#include "core/ProfileKey.h"
#include "platform/base/Cp1250.h"
#include "platform/net/EventLoop.h"
#include "session/HuxSocket.h"
#include "session/OnlineDial.h"
#include "session/OnlineLookup.h"
#include "session/OnlineTransfer.h"
#include "session/SessionFile.h"
#include "session/SessionPhases.h"

namespace {

// Compares whole entries, so a text that is only part of a longer line does not count as present.
bool Has(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

// A port on loopback that nobody listens on.
int ClosedPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in a is still zero from the braces, so bind makes the system choose a free one, and
    // getsockname below reads back which it was.
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    // The socket never listened, and it is gone before the number is used, so a connect to that
    // port is refused at once instead of waiting for an answer.
    close(fd);
    return ntohs(a.sin_port);
}

// A dialler that plays a script of connection events after the dial.
struct ScriptedDialer : COnlineDialer {
    // One later step of the connection, passed to OnlineRasCallback as it stands. The failing
    // scripts use state 0 with an error number, or the disconnected state with error 0.
    struct Event {
        UINT state;
        DWORD error;
    };
    // Load copies this into loaded. With FALSE it plays a machine without remote access, and
    // IsLoaded goes on answering FALSE.
    BOOL loadable = TRUE;
    BOOL loaded = FALSE;
    // Any value but 0 makes Dial itself fail, and the script is then not played.
    DWORD immediateError = 0;
    std::vector<Event> script;
    std::vector<OnlineDialParams> dials;
    int hangUps = 0;
    // Only the address is used: it gives the transfer a handle that is not null, so a test can see
    // whether m_dialHandle is cleared again.
    int handle = 0;

    BOOL IsLoaded() const override { return loaded; }
    BOOL Load() override { return loaded = loadable; }
    DWORD Dial(const OnlineDialParams& params, void** h) override {
        // Recorded before the error is looked at, so a dial that fails at once is counted as well.
        dials.push_back(params);
        *h = &handle;
        // The handle has been given out by now, so even a dial that fails here leaves something to
        // hang up; the 676 case expects one hang-up.
        if (immediateError)
            return immediateError;
        // The events are posted in script order and not called from here, so the transfer gets
        // them from the event loop, after its dial. Each closure holds a copy of its event and
        // does not depend on the vector.
        for (const Event& e : script)
            GetEventLoop()->Post([e] { OnlineRasCallback(e.state, e.error); });
        return 0;
    }
    void HangUp(void*) override { ++hangUps; }
    // The number makes the text recognisable: 999 gives "platform error 999", which the
    // unknown-error case expects inside the brackets of its message.
    CString ErrorText(DWORD error) override {
        CString s;
        s.Format("platform error %lu", (unsigned long)error);
        return s;
    }
};

// Stands in for the transfer's screen. A state announced twice in a row is kept once, so 1, 1, 2
// is stored as 1, 2 and a test can compare the path without minding repeats.
struct SceneSpy : COnlineTransfer::Display {
    std::vector<int> states;
    std::string log;
    void SceneStateChanged(int a, int) override {
        if (states.empty() || states.back() != a)
            states.push_back(a);
    }
    // The texts are joined with nothing between them, so a CR LF that a test finds here came from
    // the transfer.
    void AppendLog(const CString& text) override { log += text.str(); }
};

// Globals outlive a single test, so SetUp empties both before it installs the hooks that fill
// them.
int g_closeRequests = 0;
std::vector<DWORD> g_helpTopics;

// Gives each test a document with one occupied flat, a transfer that draws on the scene spy, and
// hooks that record instead of closing the program or opening help.
class OnlineTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        g_closeRequests = 0;
        g_helpTopics.clear();
        g_sessionHooks.postCloseRequest = [] { ++g_closeRequests; };
        g_onlineHooks.openHelp = [](DWORD topic) { g_helpTopics.push_back(topic); };
        CHuxDoc& doc = Doc();
        doc.m_installNumber = 4711;
        doc.m_sessionCounter = 3;
        doc.SetInstallationPassword("inst-pw");
        doc.m_connectionType = 5;
        // With 0 the transfer goes straight to the server's address; the dial-up tests set 1 and
        // register a scripted dialler.
        doc.m_dialUp = 0;
        doc.m_serverAddress = "127.0.0.1";
        Occupy(0, 101, "anna");
        m_transfer = std::make_unique<COnlineTransfer>(&doc);
        m_transfer->m_display = &m_scene;
        // Each online text is kept for the test and then handed to the transfer as a log line, so
        // a test can look for it as a whole entry in m_online or as part of the scene's log.
        m_app->m_onlineTextSink = [this](const char* text) {
            m_online.push_back(text);
            m_transfer->AddLogLine(text);
        };
    }
    void TearDown() override {
        // The transfer was built on the document's address, so it goes before the base class takes
        // the fixture down.
        m_transfer.reset();
        // The dialler is a local object of the test's body, so its pointer must not stay
        // registered for the next test.
        SetOnlineDialer(nullptr);
        g_sessionHooks = SessionHooks{};
        g_onlineHooks = OnlineHooks{};
        SessionTest::TearDown();
    }
    // Starts the transfer as the start lamp does and pumps until it is no longer running.
    bool Start(int timeoutMs = 60000) {
        m_transfer->OnStart();
        // State 1 is running. Both 0, back at idle after a failure, and 2, finished, end the wait,
        // so true says only that the run is over and not that it succeeded.
        bool over = GetEventLoop()->RunUntil([&] { return Doc().m_transferState != 1; }, timeoutMs);
        // Posted messages of the end (the dial-up's message box) still run.
        GetEventLoop()->RunUntil([] { return false; }, 50);
        return over;
    }
    void OpenJournal() {
        // A failed assertion leaves only this helper: the journal then stays switched off and the
        // calling test runs on.
        ASSERT_TRUE(m_app->m_journalFile.Open((m_dir.path + "/naplo.txt").c_str(),
                                              CFile::modeCreate | CFile::modeWrite));
        m_app->m_journalOn = TRUE;
    }
    std::string Journal() {
        // The program still has the file open, so what it has buffered must be written out before
        // the file is read by its path.
        m_app->m_journalFile.Flush();
        return ReadWholeFile(m_dir.path + "/naplo.txt");
    }
    // The document and the transfer each keep a state of their own, so both are checked, together
    // with the lamps that belong to idle: start blinking, stop dark.
    void ExpectIdle() {
        EXPECT_EQ(0, Doc().m_transferState);
        EXPECT_EQ(kSceneIdle, m_transfer->m_sceneState);
        EXPECT_EQ(kLampBlinking, m_transfer->m_startLamp);
        EXPECT_EQ(kLampOff, m_transfer->m_stopLamp);
    }

    // Members are destroyed in reverse order, so the scene would go before the transfer that
    // points to it. The reset in TearDown keeps that from happening.
    std::unique_ptr<COnlineTransfer> m_transfer;
    SceneSpy m_scene;
};

} // namespace

TEST_F(OnlineTest, OrdinaryTransferRunsFromTheStartLampToTheFinishedScreen) {
    OpenJournal();
    CentralDouble server("{}");
    Doc().m_serverPort = (DWORD)server.Port();
    ASSERT_TRUE(Start());
    server.Wait();
    CHuxDoc& doc = Doc();
    EXPECT_EQ(2, doc.m_transferState);
    // Only the command word is compared, since more may follow it on the line. With no line at
    // all, at() throws and the test fails instead of reading past the end.
    EXPECT_EQ("HELLO", server.Lines().at(0).substr(0, 5));
    EXPECT_EQ("EXIT", server.Lines().back());
    // No dialling state is in the path, because m_dialUp is 0 here.
    EXPECT_EQ((std::vector<int>{kSceneStarting, kSceneConnected, kSceneEnding}), m_scene.states);
    EXPECT_EQ(kLampOff, m_transfer->m_startLamp);
    EXPECT_EQ(kLampOff, m_transfer->m_stopLamp);
    EXPECT_EQ(1000, m_transfer->m_progress[2]);
    // 10000 is the hint that puts both lamps out, see the table in HintsSetLampsAndProgress; it
    // must be given once and not repeated.
    EXPECT_EQ(1, HintCount(10000));
    EXPECT_TRUE(m_boxes.empty());
    // The log window, the debug log and the journal hold the same texts, each with CR LF.
    std::string shown = Text(1083) + "\r\n" + Text(1084) + "\r\n";
    // Position 0 demands that the log window begins with these two texts. In the journal they are
    // only searched for, because the time stamp stands before them.
    EXPECT_EQ(0u, m_scene.log.find(shown));
    EXPECT_NE(std::string::npos, m_scene.log.find(Text(1126) + "\r\n"));
    std::string journal = Journal();
    EXPECT_NE(std::string::npos, journal.find(shown + ""));
    EXPECT_NE(std::string::npos, journal.find(Text(1126) + "\r\n"));
    EXPECT_EQ("\r\n", journal.substr(0, 2)); // the time stamp of the start comes first
    EXPECT_NE(std::string::npos, Log().find("IP: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n"));
    // SetUp gave the document this installation password, and the session must not leave it in the
    // journal.
    EXPECT_EQ(std::string::npos, journal.find("inst-pw"));
    // The TLS test below reads the profile with this same value as the default for a missing
    // entry, so a successful transfer has to move off it.
    EXPECT_NE(0xFFFFFFFFu, doc.m_lastConnection);

    // A finished transfer can be started again from the same screen.
    CentralDouble again("{}");
    // The second double listens on a port of its own, so the document must be pointed at it before
    // the new start.
    doc.m_serverPort = (DWORD)again.Port();
    ASSERT_TRUE(Start());
    again.Wait();
    EXPECT_EQ(2, doc.m_transferState);
    EXPECT_EQ("EXIT", again.Lines().back());
}

TEST_F(OnlineTest, AHostNameGoesToTheLookupAtOnceAndConnectsToItsAddress) {
    CentralDouble server("{}");
    // The name that is looked up comes from this setting and not from the document's address:
    // localhost leads to the double although the address itself can never resolve.
    InstallTestSettings(m_dir.path, "service.host=localhost\n");
    Doc().m_serverAddress = "central.example.invalid";
    Doc().m_serverPort = (DWORD)server.Port();
    ASSERT_TRUE(Start());
    server.Wait();
    EXPECT_EQ(2, Doc().m_transferState);
    EXPECT_EQ("EXIT", server.Lines().back());
    std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("Default ip wrong format:central.example.invalid\r\n"));
    // A name is not tried as an address first, so no failed attempt may be logged before the
    // lookup.
    EXPECT_EQ(std::string::npos, log.find("Connect failed"));
    EXPECT_NE(std::string::npos, log.find("Starting name-resolving\r\n"));
}

// Every way a start fails ends at the idle screen with its message, in a box for a person and
// in the log alone in the unattended run, which then ends the program once.
TEST_F(OnlineTest, StartFailuresReturnToIdleWithTheirMessage) {
    struct Case {
        const char* name;
        const char* address;
        const char* host;
        bool refused;
        // Number of the message: 1257 when the name does not resolve, 1256 when the address that
        // was looked up refuses as well.
        UINT text;
        // Each refusing address is tried three times. A lookup that fails after that leaves 3,
        // while localhost leads to a second round of refusals and makes 6.
        int connectFailures;
    } cases[] = {
        {"unresolvable host", "central.example.invalid", "central.example.invalid", false, 1257, 0},
        {"refused, looked up, refused", "127.0.0.1", "localhost", true, 1256, 6},
        {"refused, host unknown", "127.0.0.1", "central.example.invalid", true, 1257, 3},
    };
    for (bool download : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (download ? " (unattended)" : ""));
            m_app->m_downloadMode = download;
            // All cases share one SetUp, so whatever an earlier case may have changed is put back
            // by hand.
            Doc().m_closeWithoutAsking = 0;
            g_closeRequests = 0;
            m_online.clear();
            m_boxes.clear();
            InstallTestSettings(m_dir.path, std::string("service.host=") + c.host + "\n");
            Doc().m_serverAddress = c.address;
            Doc().m_serverPort = (DWORD)ClosedPort();
            // The log keeps growing from case to case, so only the part added after this point is
            // searched.
            size_t logBefore = Log().size();
            ASSERT_TRUE(Start());
            ExpectIdle();
            EXPECT_TRUE(Has(m_online, Text(c.text)));
            std::string log = Log().substr(logBefore);
            int failures = 0;
            for (size_t at = log.find("Connect failed"); at != std::string::npos;
                 at = log.find("Connect failed", at + 1))
                ++failures;
            EXPECT_EQ(c.connectFailures, failures);
            // These failures open no box in either mode; their text is looked for among the online
            // texts above.
            EXPECT_TRUE(m_boxes.empty());
            // Only the unattended run asks the program to close, and it does so once per failed
            // start.
            EXPECT_EQ(download ? 1 : 0, g_closeRequests);
            EXPECT_EQ(download ? 1 : 0, Doc().m_closeWithoutAsking);
        }
    }
}

TEST_F(OnlineTest, AServerThatFailsTlsIsNoSuccessfulConnection) {
    // The certificate names another subject: the port answers, but the TLS handshake must not
    // count as a connection.
    CentralDouble server("{}", ServerCert::otherSubject);
    Doc().m_serverPort = (DWORD)server.Port();
    ASSERT_TRUE(Start());
    ExpectIdle();
    // Unlike the refused starts above, this failure does open a box, and exactly one.
    EXPECT_EQ(std::vector<std::string>{Text(59142)}, m_boxes);
    EXPECT_FALSE(Has(m_online, Text(1126)));
    EXPECT_EQ(0xFFFFFFFFu, HuxProfile().GetInt(ProfileKey::LastConnection, 0xFFFFFFFF));
}

// The link lost mid-session ends the whole transfer, also for a flat with external mailboxes
// still to fetch: the lamps, the hang-up of the line, hint 10000, and the unattended exit.
TEST_F(OnlineTest, ALostLinkEndsTheWholeTransferEvenWithExternalAccounts) {
    CHuxDoc& doc = Doc();
    ExternalAccount account;
    account.m_address = "anna@pop.example";
    account.m_server = "pop.example";
    account.m_userName = "anna";
    account.SetPassword("pop-secret");
    doc.m_flats[0].m_accounts.push_back(account);
    // The mail pass skips a flat whose lamp is out, so the lamp is lit to make the account count
    // as still to fetch.
    doc.m_flats[0].m_lamp = 1;
    ScriptedDialer dialer;
    // The line comes up by script alone; the session itself still runs over loopback to the
    // double.
    dialer.script = {{kRasStateAuthenticate, 0}, {kRasStateConnected, 0}};
    SetOnlineDialer(&dialer);
    doc.m_dialUp = 1;
    m_app->m_downloadMode = 1;
    OpenJournal();
    // The double closes the connection when it gets CHAT, so the link breaks inside a running
    // session and not during the start.
    CentralDouble server(R"({"replies": {"CHAT": [[{"close": true}]]}})");
    doc.m_serverPort = (DWORD)server.Port();
    ASSERT_TRUE(Start());
    server.Wait();
    // A link lost in mid-session ends in state 2, finished, and not in the idle state of a failed
    // start.
    EXPECT_EQ(2, doc.m_transferState);
    EXPECT_EQ(1, HintCount(10000));
    EXPECT_EQ(kLampOff, m_transfer->m_stopLamp);
    EXPECT_EQ(1, dialer.hangUps);
    EXPECT_EQ(nullptr, doc.m_dialHandle);
    EXPECT_TRUE(Has(m_online, Text(1150)));
    EXPECT_FALSE(Has(m_online, Text(1255)));
    EXPECT_EQ(1, g_closeRequests);
    EXPECT_TRUE(m_boxes.empty());
    std::string journal = Journal();
    EXPECT_NE(std::string::npos, journal.find(Text(2001) + "\r\n" + Text(2002) + "\r\n"));
    EXPECT_NE(std::string::npos, journal.find(Text(1150) + "\r\n"));
    EXPECT_EQ(std::string::npos, journal.find("pop-secret"));
    EXPECT_EQ(std::string::npos, Log().find("pop-secret"));
}

TEST_F(OnlineTest, DialUpFailuresHangUpAndReturnToIdle) {
    struct Case {
        const char* name;
        BOOL loadable;
        DWORD immediate;
        std::vector<ScriptedDialer::Event> script;
        // An error with a text of its own is shown by the text 2000 above its number: 676 gives
        // 2676 and 623 gives 2623. One without, like 999, gets the general sentence with its
        // number and the platform's words.
        std::string box;
        // The button that the message box handler answers with. It makes a difference for error
        // 623, where IDYES opens the help topic and IDNO opens nothing.
        int answer;
        std::vector<DWORD> help;
    } cases[] = {
        {"no remote access", FALSE, 0, {}, Text(57872), IDOK, {}},
        {"busy at once", TRUE, 676, {}, Text(2676), IDOK, {}},
        {"no answer later", TRUE, 0, {{kRasStateAuthenticate, 0}, {0, 678}}, Text(2678), IDOK, {}},
        {"no entry, help wanted", TRUE, 0, {{0, 623}}, Text(2623), IDYES, {kHelpDialUpEntry}},
        {"no entry, no help", TRUE, 0, {{0, 623}}, Text(2623), IDNO, {}},
        {"unknown error",
         TRUE,
         0,
         {{0, 999}},
         cp1250::FromUtf8("A telefonos kapcsolat során hiba történt.\n(999: platform error 999)"),
         IDOK,
         {}},
        {"line dropped",
         TRUE,
         0,
         {{kRasStateDisconnected, 0}},
         cp1250::FromUtf8("A telefonos kapcsolat során hiba történt.\n(0: platform error 0)"),
         IDOK,
         {}},
    };
    Doc().m_dialUp = 1;
    Doc().m_dialPrefix = "9,";
    // Numbers and towns in turn. The access number chosen below is the second pair's, and with the
    // prefix "9," the number dialled must be "9,06122222".
    Doc().m_dialNumbers = "06511111\\Pecs\\06122222\\Budapest";
    Doc().m_accessNumber = "06122222";
    for (bool download : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (download ? " (unattended)" : ""));
            m_app->m_downloadMode = download;
            Doc().m_closeWithoutAsking = 0;
            g_closeRequests = 0;
            m_scene.log.clear();
            // A new dialler for each case starts its counts at zero. Registering it below replaces
            // the pointer to the one of the case before, which no longer exists.
            ScriptedDialer dialer;
            dialer.loadable = c.loadable;
            dialer.immediateError = c.immediate;
            dialer.script = c.script;
            SetOnlineDialer(&dialer);
            m_boxes.clear();
            g_helpTopics.clear();
            int answer = c.answer;
            SetMessageBoxHandler([this, answer](const CString& text, UINT, int) {
                m_boxes.push_back(text.str());
                return answer;
            });
            ASSERT_TRUE(Start());
            ExpectIdle();
            if (download) {
                // Nobody answers: the text is in the log, no help opens, the program ends.
                EXPECT_TRUE(m_boxes.empty());
                EXPECT_NE(std::string::npos, m_scene.log.find(c.box + "\r\n"));
                EXPECT_TRUE(g_helpTopics.empty());
                EXPECT_EQ(1, g_closeRequests);
            } else {
                EXPECT_EQ(std::vector<std::string>{c.box}, m_boxes);
                EXPECT_EQ(c.help, g_helpTopics);
                EXPECT_EQ(0, g_closeRequests);
            }
            // Without remote access nothing is dialled. In every other case there is one dial and
            // one hang-up, also when the dial failed at once.
            if (c.loadable) {
                ASSERT_EQ(1u, dialer.dials.size());
                EXPECT_EQ(CString("9,06122222"), dialer.dials[0].phoneNumber);
                EXPECT_EQ(CString("Zurrog"), dialer.dials[0].entryName);
                EXPECT_EQ(1, dialer.hangUps);
            }
            EXPECT_EQ(nullptr, Doc().m_dialHandle);
        }
}

TEST_F(OnlineTest, StoppingADialAsksAndOnlyYesInterrupts) {
    ScriptedDialer dialer; // never answers
    SetOnlineDialer(&dialer);
    Doc().m_dialUp = 1;
    int answer = IDNO;
    // The answer is captured by reference, so the test can change it from No to Yes between the
    // two attempts to leave.
    SetMessageBoxHandler([this, &answer](const CString& text, UINT, int) {
        m_boxes.push_back(text.str());
        return answer;
    });
    // Called directly and not through Start, which would wait out its whole timeout, since this
    // dial never leaves state 1.
    m_transfer->OnStart();
    ASSERT_EQ(1, Doc().m_transferState);
    EXPECT_EQ(kSceneDialling, m_transfer->m_sceneState);
    // Ctrl+S while running does nothing.
    m_transfer->OnStart();
    EXPECT_EQ(1u, dialer.dials.size());
    // LeaveScreen answers 0 to stay and 1 to leave; the next test also meets 2, when the program
    // itself is to close.
    EXPECT_EQ(0, m_transfer->LeaveScreen());
    EXPECT_EQ(1, Doc().m_transferState);
    answer = IDYES;
    EXPECT_EQ(1, m_transfer->LeaveScreen());
    EXPECT_EQ((std::vector<std::string>{Text(34009), Text(34009)}), m_boxes);
    ExpectIdle();
    EXPECT_EQ(1u, Doc().m_interrupted);
    EXPECT_EQ(1, dialer.hangUps);
    // A late event of the abandoned dial reaches nobody.
    OnlineRasCallback(kRasStateConnected, 0);
    // The loop runs briefly, so that anything the late event may have posted is carried out before
    // the state is checked.
    GetEventLoop()->RunUntil([] { return false; }, 20);
    EXPECT_EQ(0, Doc().m_transferState);
    EXPECT_NE(std::string::npos, Log().find("RAS WARNING! Dispatching unavailable!\r\n"));
}

TEST_F(OnlineTest, LeavingBeforeTheEnrolmentAsksAndQuitsQuietly) {
    CHuxDoc& doc = Doc();
    doc.m_connectionType = 2;
    // The question comes both before a start and after a finished transfer, as long as the
    // enrolment is not done.
    for (int state : {0, 2}) {
        SCOPED_TRACE(state);
        doc.m_transferState = state;
        doc.m_closeWithoutAsking = 0;
        g_closeRequests = 0;
        m_boxes.clear();
        SetMessageBoxHandler([this](const CString& text, UINT, int) {
            m_boxes.push_back(text.str());
            return IDNO;
        });
        EXPECT_EQ(0, m_transfer->LeaveScreen());
        SetMessageBoxHandler([this](const CString& text, UINT, int) {
            m_boxes.push_back(text.str());
            return IDYES;
        });
        EXPECT_EQ(2, m_transfer->LeaveScreen());
        EXPECT_EQ((std::vector<std::string>{Text(34010), Text(34010)}), m_boxes);
        EXPECT_EQ(1, doc.m_closeWithoutAsking);
        // The refused attempt before it must not have asked for a close, so the count is 1 and not
        // 2.
        EXPECT_EQ(1, g_closeRequests);
    }
    // With the enrolment done the same document leaves with 1 and without a question, although its
    // connection type is unchanged.
    doc.m_enrolmentDone = 1;
    m_boxes.clear();
    EXPECT_EQ(1, m_transfer->LeaveScreen());
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(OnlineTest, HintsSetLampsAndProgress) {
    // Each of the three bars covers 1000 of the hint and stays between 0 and 1000: 2500 fills the
    // first two and leaves 500 for the third. At 9999 the bars are full but the stop lamp still
    // burns; only 10000 puts it out.
    struct Case {
        LPARAM hint;
        int start, stop, p0, p1, p2;
    } cases[] = {
        {0, kLampBlinking, kLampOff, 0, 0, 0},           {1, kLampOff, kLampSteady, 1, 0, 0},
        {1000, kLampOff, kLampSteady, 1000, 0, 0},       {1500, kLampOff, kLampSteady, 1000, 500, 0},
        {2500, kLampOff, kLampSteady, 1000, 1000, 500},  {3000, kLampOff, kLampSteady, 1000, 1000, 1000},
        {9999, kLampOff, kLampSteady, 1000, 1000, 1000}, {10000, kLampOff, kLampOff, 1000, 1000, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hint);
        m_transfer->OnUpdate(c.hint);
        EXPECT_EQ(c.start, m_transfer->m_startLamp);
        EXPECT_EQ(c.stop, m_transfer->m_stopLamp);
        EXPECT_EQ(c.p0, m_transfer->m_progress[0]);
        EXPECT_EQ(c.p1, m_transfer->m_progress[1]);
        EXPECT_EQ(c.p2, m_transfer->m_progress[2]);
    }
}

TEST(OnlineText, AccessNumbersDialNumbersAndTimes) {
    // Numbers and names alternate, parted by backslashes or line ends. Doubled and trailing
    // separators make no empty entry, and a last number without a name is dropped, so the fourth
    // list yields only 061 with Pecs.
    struct ListCase {
        const char* list;
        std::vector<std::string> numbers, names;
    } lists[] = {
        {"061\\Pecs\\062\\Gyor", {"061", "062"}, {"Pecs", "Gyor"}},
        {"061\\Pecs\\\\062\\Gyor\\", {"061", "062"}, {"Pecs", "Gyor"}},
        {"061\r\nPecs\r\n\r\n062\nGyor\n\n", {"061", "062"}, {"Pecs", "Gyor"}},
        {"061\\Pecs\\062", {"061"}, {"Pecs"}},
        {"", {}, {}},
    };
    for (const ListCase& c : lists) {
        CStringArray numbers, names;
        COnlineTransfer::ParseAccessNumbers(c.list, numbers, names);
        std::vector<std::string> n, m;
        // Both lists are read by the same index, which relies on the parser filling them to equal
        // length.
        for (int i = 0; i < numbers.GetSize(); ++i) {
            n.push_back(numbers[i].str());
            m.push_back(names[i].str());
        }
        EXPECT_EQ(c.numbers, n) << c.list;
        EXPECT_EQ(c.names, m) << c.list;
    }
    // A prefix normally goes in front of the access number. One that ends in a dollar sign
    // replaces it: "0630123$" dials 0630123, and a lone "$" leaves the number empty.
    struct DialCase {
        const char *prefix, *access, *number;
    } dials[] = {
        {"", "0612", "0612"}, {"9,", "0612", "9,0612"}, {"0630123$", "0612", "0630123"}, {"$", "0612", ""}};
    for (const DialCase& c : dials)
        EXPECT_EQ(CString(c.number), COnlineTransfer::MakeDialNumber(c.prefix, c.access)) << c.prefix;

    // Day and hour have one digit, which shows the difference: %#d and %#H give 5 and 7, while %d
    // and %H give 05 and 07.
    CTime t(2026, 3, 5, 7, 8, 9);
    EXPECT_EQ(CString("\r\n2026. ") + CString(cp1250::FromUtf8("március").c_str()) + " 5., 7:08:09\r\n",
              COnlineTransfer::FormatTime("\r\n%Y. %B %#d., %#H:%M:%S\r\n", t));
    EXPECT_EQ(CString("05.07 100%"), COnlineTransfer::FormatTime("%d.%H 100%%", t));
}

// The unattended run: the screen's start begins an ordinary transfer by itself, messages go to
// the journal only, and the end asks the program to close without its questions.
TEST_F(OnlineTest, TheUnattendedRunTransfersOnceAndEndsTheProgram) {
    m_app->m_downloadMode = 1;
    OpenJournal();
    // The server turns the session down at its greeting. The transfer must still reach its
    // finished state and ask for the close.
    CentralDouble server(R"({"replies": {"HELLO": [["500 [busy]"]]}})");
    Doc().m_serverPort = (DWORD)server.Port();
    m_transfer->Begin();
    EXPECT_EQ(0, Doc().m_transferState); // the start is posted, not run inside the screen's creation
    // Waits by hand instead of using Start, which would press the start lamp itself and hide a
    // Begin that posted nothing.
    ASSERT_TRUE(GetEventLoop()->RunUntil([&] { return Doc().m_transferState == 2; }, 60000));
    server.Wait();
    // Gives a second close request or a late box the time to appear before they are counted.
    GetEventLoop()->RunUntil([] { return false; }, 50);
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(1, g_closeRequests);
    EXPECT_EQ(1, Doc().m_closeWithoutAsking);
    EXPECT_NE(std::string::npos, Journal().find(Text(1023) + "\r\n"));
    EXPECT_EQ(1, HintCount(10000));
}

// A lookup that a newer one superseded leaves the shared result alone, whichever ends first.
TEST_F(OnlineTest, OnlyTheNewestServiceLookupWritesItsResult) {
    struct Case {
        const char *first, *second;
        // Whether the second name resolves, since only that lookup may fill the record.
        bool resolved;
    } cases[] = {{"localhost", "central.example.invalid", false},
                 {"central.example.invalid", "localhost", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        ServiceLookup& record = ServiceLookupRecord();
        StartServiceLookup(c.first);
        int second = StartServiceLookup(c.second);
        // The record is shared by all lookups, so the wait relies on a new start clearing valid,
        // which the case before has left set.
        ASSERT_TRUE(GetEventLoop()->RunUntil([&] { return record.valid != FALSE; }, 30000));
        // Room for the superseded one to come back too.
        GetEventLoop()->RunUntil([] { return false; }, 300);
        EXPECT_EQ(second, record.requestNumber);
        EXPECT_EQ(c.resolved, record.addresses.GetSize() > 0);
        // The transfer started neither, so it connects nowhere.
        EXPECT_EQ(0, Doc().m_transferState);
    }
}
