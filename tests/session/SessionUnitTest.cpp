/*
 * Drives a document object directly and checks what it logs, shows and leaves in its fields.
 * Server lines go in through ProcessLine, disconnect reasons through Disconnet, and a loopback TCP
 * pair feeds one socket's OnReceive. Results are read back from what the fixture gathers: the log,
 * the online texts, the message boxes and the hint counts. Hooks and the receive depth are global,
 * so the tests that change them put them back.
 */
#include <ctime>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "SessionFixture.h"
#include "core/CProfileStore.h"
#include "core/ProfileKey.h"
#include "platform/net/EventLoop.h"
#include "mailsec/Pop3Client.h"
#include "session/HuxSocket.h"
#include "session/MailSender.h"
#include "session/SessionFile.h"
#include "session/SessionPhases.h"

namespace {

// Replaces the first match only and returns the text unchanged if there is none. Nested calls
// therefore fill repeated placeholders from left to right: the inner call puts 1 in the first %d,
// the outer one puts 5 in the second.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

std::vector<UINT> g_sounds;
int g_hangUps = 0, g_closeRequests = 0;

} // namespace

// For session 0 the prefix S: or P: picks the protocol and is cut off before logging; session 1 is
// read as POP and keeps its text, so "S:+OK" gets id 0 there. POP replies map +OK to 1, -ERR to 2
// and the rest to 0. Elsewhere the id is read from at most five leading digits, so 123456 gives
// 12345.
TEST_F(SessionTest, RepliesAreClassifiedByRelayPrefixAndLeadingDigits) {
    struct Case {
        const char* line;
        int session;
        const char* logged;
    } cases[] = {
        {"S:250 ok", 0, "Processing line (SMTP, id=250): 250 ok\r\n"},
        {"P:+OK ready", 0, "Processing line (POP, id=1): +OK ready\r\n"},
        {"P:-ERR no", 0, "Processing line (POP, id=2): -ERR no\r\n"},
        {"P:1 120", 0, "Processing line (POP, id=0): 1 120\r\n"},
        {"+OK own", 1, "Processing line (POP, id=1): +OK own\r\n"},
        {"S:+OK", 1, "Processing line (POP, id=0): S:+OK\r\n"},
        {"123456 x", 0, "Processing line (NORM, id=12345): 123456 x\r\n"},
        {"X:1", 0, "Processing line (NORM, id=0): X:1\r\n"},
        {"220 [ok]\r", 0, "Processing line (NORM, id=220): 220 [ok]\r\n"},
        {"301 [1] [secret-pw] [x] [1]", 0, "Processing line (NORM, id=301): 301 [...]\r\n"},
        {"", 0, "Processing line (NORM, id=0): \r\n"},
    };
    CHuxDoc& doc = Doc();
    for (const Case& c : cases) {
        doc.ProcessLine(c.line, c.session);
        EXPECT_NE(std::string::npos, Log().find(c.logged)) << c.line;
    }
    // Nothing runs, so every line is only logged as late.
    EXPECT_NE(std::string::npos, Log().find("ERROR in state 0:301 [...]\r\n"));
    // Searches the whole log so far, so the bracketed fields must be masked in both the processing
    // line and the error line of the 301 reply.
    EXPECT_EQ(std::string::npos, Log().find("secret-pw"));
    // A 295 line reaches the online texts without its number and leaves no processing line, while
    // 297 is logged as skipped and shows nothing.
    doc.ProcessLine("295 shown text", 0);
    doc.ProcessLine("297 init", 0);
    EXPECT_EQ(std::vector<std::string>{"shown text"}, m_online);
    EXPECT_NE(std::string::npos, Log().find("Skipping initstring:297 init\r\n"));
    EXPECT_EQ(std::string::npos, Log().find("id=295"));
}

TEST_F(SessionTest, DisconnectClosesTellsAndFinishesByReason) {
    g_sessionHooks.playSound = [](UINT id) { g_sounds.push_back(id); };
    g_sessionHooks.hangUp = [](CHuxDoc&) { ++g_hangUps; };
    g_sessionHooks.postCloseRequest = [] { ++g_closeRequests; };
    struct Case {
        // Each row gives the state before the disconnect, then the expected output. A dial time of
        // 65 seconds is shown as 1 and 5 (65 / 60 and 65 % 60), 30 seconds uses the text with a
        // single number, and 5 seconds adds no text.
        int reason;
        BOOL open0, open1;
        int running;
        LONG serverError;
        LONGLONG dialSeconds; // < 0: not dialled
        BYTE download;
        std::vector<std::string> online;
        std::vector<std::string> boxes;
        std::vector<UINT> sounds;
        int hint10000;
    } cases[] = {
        {CHuxDoc::DISC_ALL, TRUE, FALSE, 1, 0, -1, 0, {Text(1126)}, {}, {57842}, 1},
        {3, TRUE, FALSE, 1, 0, -1, 0, {Text(1150)}, {}, {57843}, 1},
        {5, FALSE, TRUE, 1, 0, -1, 0, {Text(1126)}, {}, {57842}, 1},
        {3, TRUE, FALSE, 0, 0, -1, 0, {}, {}, {}, 0}, // not running: only logged
        {3, TRUE, FALSE, 1, 1, -1, 0, {Text(1150)}, {Text(1122)}, {57843}, 1},
        {3, TRUE, FALSE, 1, 550, -1, 1, {Text(1150), Replace(Text(1294), "%ld", "550")}, {}, {57843}, 1},
        {CHuxDoc::DISC_ALL,
         TRUE,
         FALSE,
         1,
         0,
         65,
         0,
         {Text(1126), Replace(Replace(Text(1249), "%d", "1"), "%d", "5")},
         {},
         {57842},
         1},
        {CHuxDoc::DISC_ALL,
         TRUE,
         FALSE,
         1,
         0,
         30,
         0,
         {Text(1126), Replace(Text(1250), "%d", "30")},
         {},
         {57842},
         1},
        {CHuxDoc::DISC_ALL, TRUE, FALSE, 1, 0, 5, 0, {Text(1126)}, {}, {57842}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        // Restarting the fixture gives each row fresh recorders, so the document is fetched after
        // SetUp and not once before the loop.
        TearDown();
        SetUp();
        g_sounds.clear();
        g_hangUps = g_closeRequests = 0;
        CHuxDoc& doc = Doc();
        doc.m_sessionFileOpen[0] = c.open0;
        doc.m_sessionFileOpen[1] = c.open1;
        doc.m_transferState = c.running;
        doc.m_serverError = c.serverError;
        m_app->m_downloadMode = c.download;
        if (c.dialSeconds >= 0) {
            // Any non-null handle marks the link as dialled; the hangUp hook only counts, so the
            // document's own address will do. Moving the start back gives the wanted duration
            // without waiting.
            doc.m_dialHandle = &doc;
            doc.m_dialStart = (LONGLONG)time(nullptr) - c.dialSeconds;
        }
        doc.Disconnet(c.reason);
        EXPECT_EQ(c.online, m_online);
        EXPECT_EQ(c.boxes, m_boxes);
        EXPECT_EQ(c.sounds, g_sounds);
        EXPECT_EQ(c.hint10000, HintCount(10000));
        // A running transfer must end in state 2, while an idle one stays at 0 and may keep its
        // file slot marked open.
        EXPECT_EQ(c.running ? 2 : 0, doc.m_transferState);
        EXPECT_FALSE(doc.m_sessionFileOpen[0] && c.running);
        EXPECT_EQ(c.dialSeconds >= 0 ? 1 : 0, g_hangUps);
        EXPECT_EQ(c.download && c.running ? 1 : 0, g_closeRequests);
        // 0xFFFFFFFF is the default for a missing entry, so any other value shows that the
        // connection time was stored.
        if (c.running && c.serverError == 0 && c.reason != 3) {
            EXPECT_NE(0xFFFFFFFFu, HuxProfile().GetInt(ProfileKey::LastConnection, 0xFFFFFFFF));
        }
        EXPECT_EQ(c.running ? 0 : c.serverError, doc.m_serverError);
    }
    EXPECT_NE(std::string::npos, Log().find("Disconnect(-2), connected:1  pop ext:0\r\n"));
    g_sessionHooks = SessionHooks{};
}

// The receive depth guards against nested notifications: at depth 1 OnReceive must return without
// reading, and at depth 0 the same bytes are read.
TEST_F(SessionTest, ANotificationDuringAnotherIsRefusedAndItsBytesStayForLater) {
    int l = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(l, (sockaddr*)&a, sizeof a));
    ASSERT_EQ(0, listen(l, 1));
    socklen_t len = sizeof a;
    getsockname(l, (sockaddr*)&a, &len);
    CHuxDoc& doc = Doc();
    auto* s = new CHuxSocket(&doc, 1);
    ASSERT_TRUE(s->Create());
    ASSERT_TRUE(s->Connect("127.0.0.1", ntohs(a.sin_port)));
    doc.m_sessionFiles[1] = new CSessionFile(s);
    int peer = accept(l, nullptr, nullptr);
    ASSERT_EQ(3, write(peer, "+OK", 3));
    DWORD queued = 0;
    // Waits until all three bytes are queued, so the refused call has something it could wrongly
    // consume.
    GetEventLoop()->RunUntil([&] { return s->IOCtl(FIONREAD, &queued) && queued == 3; }, 30000);

    CHuxSocket::s_receiveDepth = 1; // a line of another notification is being handled
    s->OnReceive(0);
    EXPECT_EQ(1, CHuxSocket::s_receiveDepth);
    EXPECT_NE(std::string::npos, Log().find("WARNING: Socket-receive reenter\r\n"));
    EXPECT_TRUE(s->IOCtl(FIONREAD, &queued));
    EXPECT_EQ(3u, queued);
    CHuxSocket::s_receiveDepth = 0;
    s->OnReceive(0);
    EXPECT_EQ(0, CHuxSocket::s_receiveDepth);
    // The text has no line end, so it is held as session 1's partial line instead of being
    // processed.
    EXPECT_EQ(CString("+OK"), doc.m_partialLine[1]);
    close(peer);
    close(l);
}

TEST_F(SessionTest, ALineNoPhaseTakesIsLoggedWithTheStateOfThePhaseThatRuns) {
    CHuxDoc& doc = Doc();
    auto sender = std::make_unique<CMailSender>(&doc);
    auto pop3 = std::make_unique<CPop3Client>();
    pop3->m_pDoc = &doc;
    // The document only borrows these pointers from the local owners. They are cleared at the end
    // because the fixture's document outlives both locals.
    doc.m_mailSender = sender.get();
    doc.m_pop3 = pop3.get();
    struct Case {
        int state, own;
        const char* logged;
    } cases[] = {
        {100, 103, "ERROR in state 103:777 odd\r\n"},
        {200, 7, "ERROR in state 7:777 odd\r\n"},
        {3, 0, "ERROR in state 3:777 odd\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        // Both phases get the same number, so the logged value shows whether the session state or
        // a phase's own state was used. In the last row both are 0 and the log must show 3.
        sender->m_state = c.own;
        pop3->m_pop3State = c.own;
        doc.m_sessionState = c.state;
        doc.m_serverError = 0;
        size_t before = Log().size();
        doc.ProcessLine("777 odd", 0);
        EXPECT_NE(std::string::npos, Log().find(c.logged, before)) << Log().substr(before);
    }
    doc.m_mailSender = nullptr;
    doc.m_pop3 = nullptr;
}
