/*
 * Tests the client's TLS link against loopback peers: a CentralDouble with a chosen certificate or
 * mode, a Python server limited to old protocol versions, and a bare listener. A link starts as
 * plain TCP, and only StartTLS returning 1 makes it active; refusals must close it and log their
 * cause. Further tests cover how writes are grouped into records and what happens when a close or
 * abort comes during a blocked call. Credentials, the abort flag and the handshake timeout are
 * shared by the process, so they are reset around the tests.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "SessionPeers.h"
#include "core/HuxApp.h"
#include "platform/net/EventLoop.h"
#include "session/SSLSocket.h"
#include "session/SessionFile.h"
#include "session/TlsCredentials.h"
#include "tests/TestSupport.h"

#include <functional>
#include <optional>

using namespace std::string_literals;

namespace {

class TlsConnection : public ::testing::Test {
protected:
    void SetUp() override {
        InstallTestSettings(m_dir.path);
        // The abort flag is static, so one left set by an earlier test would interrupt this test's
        // connects.
        CHuxSocket::ClearAbort();
    }
    // Frees the credentials so that the next test does not go on using those loaded under this
    // test's settings.
    void TearDown() override { FreeTlsCredentials(); }

    // A connected, not yet encrypted service link.
    CSSLSocket* Connect(int port) {
        // The caller takes over the socket, through a unique_ptr or a CSessionFile. The checks are
        // EXPECT because ASSERT cannot be used in a function that returns a value.
        auto* s = new CSSLSocket(nullptr, 0);
        s->m_nTimeOut = 200;
        EXPECT_TRUE(s->Create());
        EXPECT_TRUE(s->Connect("127.0.0.1", port));
        return s;
    }
    TempDir m_dir;
};

} // namespace

// A certificate from the right issuer is not enough, and neither is the right name from another
// one: only the good row returns 1.
TEST_F(TlsConnection, HandshakeAcceptsOnlyTheServiceCertificateWithItsExactSubject) {
    struct Case {
        ServerCert cert;
        int expected;
    } cases[] = {{ServerCert::good, 1}, {ServerCert::otherSubject, 0}, {ServerCert::foreignCa, 0}};
    for (const Case& c : cases) {
        CentralDouble server(R"({"mode": "echo"})", c.cert);
        std::unique_ptr<CSSLSocket> s(Connect(server.Port()));
        EXPECT_EQ(c.expected, s->StartTLS()) << (int)c.cert;
        EXPECT_FALSE(s->IsCompressed());
        if (c.expected) {
            EXPECT_EQ(1u, s->m_active);
            // Closing first lets the echo server reach the end of the stream and finish, so that
            // Wait can return and its report can be read.
            s->Close();
            server.Wait();
            // The server saw the installation's client certificate.
            EXPECT_NE(std::string::npos, server.Info("client_subject").find("commonName=telepites"));
            EXPECT_EQ("None", server.Info("compression"));
        } else {
            EXPECT_EQ(0u, s->m_active);
            EXPECT_EQ(nullptr, s->m_connection);
            EXPECT_EQ(INVALID_SOCKET, s->m_hSocket); // refused links are closed
        }
    }
}

TEST_F(TlsConnection, PlainAndSilentServersAreRefused) {
    // Shortened because the silent server never answers: StartTLS would otherwise wait out the
    // normal 30000 ms, which is set again at the end.
    CSSLSocket::s_handshakeTimeoutMs = 500;
    for (const char* mode : {R"({"mode": "plain"})", R"({"mode": "silent"})"}) {
        CentralDouble server(mode);
        std::unique_ptr<CSSLSocket> s(Connect(server.Port()));
        EXPECT_EQ(0, s->StartTLS()) << mode;
        EXPECT_EQ(INVALID_SOCKET, s->m_hSocket);
    }
    CSSLSocket::s_handshakeTimeoutMs = 30000;
}

// A TLS server of the test's own that offers only TLS 1.1, older than the link accepts.
const char* const kOldProtocolServer = R"(
import socket, ssl, sys
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.set_ciphers("DEFAULT:@SECLEVEL=0")
ctx.minimum_version = ssl.TLSVersion.TLSv1
ctx.maximum_version = ssl.TLSVersion.TLSv1_1
ctx.load_cert_chain(sys.argv[1], sys.argv[2])
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(1)
print(s.getsockname()[1], flush=True)
c, _ = s.accept()
try:
    ctx.wrap_socket(c, server_side=True)
except (ssl.SSLError, OSError):
    pass
)";

// Every refusal shows the user the same message; the debug log names its cause.
TEST_F(TlsConnection, RefusalsLogTheirCause) {
    CHuxApp app;
    // The log file's name is appended to this directory, so the trailing slash is needed for
    // hux.log to land inside the test's folder.
    app.m_programDir = CString(m_dir.path.c_str()) + "/";
    app.OpenLogFile();
    CSSLSocket::s_handshakeTimeoutMs = 500;
    struct Case {
        const char* name;
        // Starts one kind of peer and returns its port. The peer is put in one of the two objects
        // passed in, which live until the end of the row, so it is still there during the
        // handshake.
        std::function<int(std::unique_ptr<CentralDouble>&, testsupport::PeerProcess&)> serve;
        const char* cause;
    } cases[] = {
        {"wrong subject",
         [](auto& d, auto&) {
             d = std::make_unique<CentralDouble>(R"({"mode": "echo"})", ServerCert::otherSubject);
             return d->Port();
         },
         "is not the expected one"},
        {"foreign CA",
         [](auto& d, auto&) {
             d = std::make_unique<CentralDouble>(R"({"mode": "echo"})", ServerCert::foreignCa);
             return d->Port();
         },
         "certificate verification failed: unable to get local issuer certificate"},
        {"plain TCP",
         [](auto& d, auto&) {
             d = std::make_unique<CentralDouble>(R"({"mode": "plain"})");
             return d->Port();
         },
         "wrong version number"},
        {"no answer",
         [](auto& d, auto&) {
             d = std::make_unique<CentralDouble>(R"({"mode": "silent"})");
             return d->Port();
         },
         "no handshake within the time allowed"},
        {"old protocol",
         [this](auto&, testsupport::PeerProcess& p) {
             const TlsMaterial& t = TlsMaterial::Get();
             WriteWholeFile(m_dir.path + "/old.py", kOldProtocolServer);
             if (!p.Start({"python3", m_dir.path + "/old.py", t.serverPem, t.serverKey}, false, true))
                 return 0;
             // The script prints its port only after listen, so reading the line also waits until
             // the server can be reached. If it fails to start or prints nothing, the port is 0
             // and the row stops at the check for a positive port.
             std::optional<std::string> port = p.ReadLine();
             return port ? atoi(port->c_str()) : 0;
         },
         "protocol version"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CentralDouble> server;
        testsupport::PeerProcess peer;
        int port = c.serve(server, peer);
        ASSERT_GT(port, 0);
        std::unique_ptr<CSSLSocket> s(Connect(port));
        EXPECT_EQ(0, s->StartTLS());
        // The log is still open and may hold buffered text, so it is flushed before the file is
        // read.
        app.m_logFile.Flush();
        std::string log = ReadWholeFile(m_dir.path + "/hux.log");
        // All rows share one log. Searching backwards finds this row's refusal, and the cause is
        // looked for only from there on.
        size_t at = log.rfind("ERROR: TLS connection refused: ");
        ASSERT_NE(at, std::string::npos);
        EXPECT_NE(log.find(c.cause, at), std::string::npos) << log.substr(at);
    }
    CSSLSocket::s_handshakeTimeoutMs = 30000;
}

TEST_F(TlsConnection, MissingCredentialsRefuseTheServer) {
    InstallTestSettings(m_dir.path, "tls.server_subject=missing.der\n");
    // The later line wins: the subject setting names a file that is not there.
    CentralDouble server(R"({"mode": "echo"})");
    std::unique_ptr<CSSLSocket> s(Connect(server.Port()));
    // Without an expected subject there is nothing to compare the certificate with, so the link
    // must refuse even a server whose certificate is good.
    EXPECT_EQ(nullptr, GetServerSubjectName());
    EXPECT_EQ(0, s->StartTLS());
}

TEST_F(TlsConnection, LinesAndBinaryBlocksLeaveInOneRecordEach) {
    CentralDouble server(R"({"mode": "echo"})");
    CSessionFile file(Connect(server.Port()));
    auto* s = static_cast<CSSLSocket*>(file.GetSocket());
    ASSERT_EQ(1, s->StartTLS());
    file.SendLine("HELLO [1] [p\xE9ter]");
    file.SendLine("");
    // The length is given because the block begins with a zero byte, which would end it as a C
    // string; the 5 counts that byte, the three letters and the line end.
    file.SendBinary("\0bin\n", 5);
    // With coalescing already on, lines collect until it is switched off.
    file.SetBuffering(TRUE);
    file.SendLine("A");
    file.SendLine("B");
    EXPECT_TRUE(file.IsBuffering());
    file.SetBuffering(FALSE);
    file.SendLine("END");

    // The echo comes back through the file's reads.
    std::string echoed;
    char buf[65000];
    // A read may yield nothing when its record carried no data (a session ticket).
    for (int reads = 0; echoed.find("END\n") == std::string::npos && reads < 100; ++reads) {
        UINT n = file.Read(buf, sizeof buf);
        echoed.append(buf, n);
    }
    EXPECT_EQ("HELLO [1] [p\xE9ter]\n\n\0bin\nA\nB\nEND\n"s, echoed);
    s->Close();
    server.Wait();
    // One entry per TLS record: each line or block sent on its own makes one, even the empty line,
    // while A and B were collected and share one.
    std::vector<std::string> expected = {"HELLO [1] [p\xE9ter]\n", "\n", "\0bin\n"s, "A\nB\n", "END\n"};
    EXPECT_EQ(expected, server.Records());
    EXPECT_EQ(0u, file.m_broken);
}

TEST_F(TlsConnection, CoalescingWritesOutAtCapacityAndSendsLongWritesDirectly) {
    CentralDouble server(R"({"mode": "echo"})");
    std::unique_ptr<CSSLSocket> s(Connect(server.Port()));
    ASSERT_EQ(1, s->StartTLS());
    // A capacity of 10 lets a few short writes reach the limits.
    s->m_capacity = 10;
    s->SetBuffering(TRUE);
    EXPECT_EQ(0, s->Flush()); // nothing buffered: nothing sent
    // Zero means that nothing has gone out yet; the four bytes are only buffered.
    EXPECT_EQ(0, s->Send("abcd", 4));
    EXPECT_GT(s->Send("efghij", 6), 0); // 4 + 6 reaches the capacity: "abcd" leaves first
    EXPECT_EQ(6, s->m_buffered);
    // Twelve bytes cannot fit into ten, so the waiting "efghij" is written first and the long text
    // follows as its own record. Sending the long text straight away would swap the order.
    EXPECT_GT(s->Send("0123456789AB", 12), 0); // longer than the buffer: after the write-out
    EXPECT_EQ(0, s->m_buffered);
    // The single byte stays in the buffer until coalescing is switched off, which writes it out as
    // the last record.
    s->Send("\n", 1);
    s->SetBuffering(FALSE);
    s->Close();
    server.Wait();
    std::vector<std::string> expected = {"abcd", "efghij", "0123456789AB", "\n"};
    EXPECT_EQ(expected, server.Records());
}

TEST_F(TlsConnection, AFailedWriteBreaksTheFileAndLaterSendsAreSkippedUnlogged) {
    CHuxApp app;
    app.m_programDir = CString(m_dir.path.c_str()) + "/";
    app.OpenLogFile();
    CentralDouble server(R"({"mode": "echo"})");
    CSessionFile file(Connect(server.Port()));
    auto* s = static_cast<CSSLSocket*>(file.GetSocket());
    ASSERT_EQ(1, s->StartTLS());
    file.SendLine("FIRST");
    // The qualified call skips the TLS class's own Close, so the TLS connection still looks active
    // while the socket below it is gone. The next write then has to fail.
    s->CSocket::Close(); // the link is gone under the TLS connection
    file.SendLine("LOST");
    EXPECT_NE(0u, file.m_broken);
    file.SendLine("LATER");
    file.SendBinary("xyz", 3);
    app.m_logFile.Close();
    std::string log = ReadWholeFile(m_dir.path + "/hux.log");
    // Finding FIRST proves that sends are logged at all, so the missing LATER and binary entries
    // really mean skipped sends.
    EXPECT_NE(std::string::npos, log.find("Send:FIRST\r\n"));
    EXPECT_EQ(std::string::npos, log.find("LATER"));
    EXPECT_EQ(std::string::npos, log.find("Send binary data:"));
}

TEST_F(TlsConnection, CloseDuringABlockedReadIsDeferredUntilTheReadReturns) {
    CentralDouble server(R"({"mode": "echo"})");
    std::unique_ptr<CSSLSocket> s(Connect(server.Port()));
    ASSERT_EQ(1, s->StartTLS());
    bool closedAtOnce = false, pendingInside = false;
    // Receive runs the event loop while it waits, so this one-shot timer fires inside the blocked
    // read. The socket must close at once, but the connection object has to stay, because the read
    // further up the stack is still using it.
    GetEventLoop()->StartTimer(50, false, [&] {
        s->Close();
        closedAtOnce = s->m_hSocket == INVALID_SOCKET;
        pendingInside = s->m_closePending && s->m_connection != nullptr;
    });
    char buf[100];
    int r;
    // A result of 0 is a record without data, so the loop reads on; it ends only with the -1 that
    // the close causes.
    while ((r = s->Receive(buf, sizeof buf)) == 0) {
    }
    EXPECT_EQ(-1, r);
    EXPECT_TRUE(closedAtOnce);
    EXPECT_TRUE(pendingInside);
    // The postponed release has happened by the time Receive returns, and the pending flag is
    // cleared with it.
    EXPECT_EQ(nullptr, s->m_connection);
    EXPECT_EQ(0u, s->m_active);
    EXPECT_EQ(0u, s->m_closePending);
    s->Close(); // changes nothing
    EXPECT_EQ(0u, s->m_active);
}

TEST_F(TlsConnection, AbortFlagEndsAPendingConnectWithInterrupted) {
    // A listener whose backlog is full drops further connection attempts, so they stay pending.
    int l = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(l, (sockaddr*)&a, sizeof a));
    ASSERT_EQ(0, listen(l, 0));
    socklen_t len = sizeof a;
    getsockname(l, (sockaddr*)&a, &len);
    std::vector<int> fillers;
    for (int i = 0; i < 3; ++i) {
        // The fillers are non-blocking, so connect returns at once even for those the full backlog
        // leaves waiting.
        int f = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect(f, (sockaddr*)&a, sizeof a);
        fillers.push_back(f);
    }
    // Gives the fillers time to take up the backlog before the tested connect starts.
    usleep(50000);
    CHuxSocket s(nullptr, 1);
    s.m_nTimeOut = 100;
    ASSERT_TRUE(s.Create());
    // The abort has to come from a timer because Connect does not return in the meantime; it runs
    // the event loop while it waits.
    GetEventLoop()->StartTimer(300, false, [] { CHuxSocket::AbortSockets(); });
    EXPECT_FALSE(s.Connect("127.0.0.1", ntohs(a.sin_port)));
    EXPECT_EQ(WSAEINTR, CAsyncSocket::GetLastError());
    EXPECT_EQ(WSAEINTR, s.m_nConnectError);
    // The flag stays set after an abort, so it is cleared here for whatever connects next.
    CHuxSocket::ClearAbort();
    for (int f : fillers)
        close(f);
    close(l);
}

TEST(MakeSockAddr, DottedAddressesOnly) {
    SOCKADDR* a = MakeSockAddr("127.0.0.1", 24);
    ASSERT_NE(nullptr, a);
    auto* in = reinterpret_cast<SOCKADDR_IN*>(a);
    EXPECT_EQ(kAddressFamilyInet, in->sin_family);
    EXPECT_EQ(HostToNetShort(24), in->sin_port);
    EXPECT_EQ(InetAddr("127.0.0.1"), in->sin_addr);
    for (const char* text : {"kozpont.example", "255.255.255.255", ""})
        EXPECT_EQ(nullptr, MakeSockAddr(text, 24)) << text;
}
