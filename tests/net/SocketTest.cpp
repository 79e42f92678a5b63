/*
 * Checks the blocking socket calls and the notifications against real loopback connections. Each
 * connection test opens a Listener, connects a socket to its port and plays the other side with
 * plain read and write on the accepted descriptor. Notifications arrive only while the shared
 * event loop is pumped, either by the test or by a blocking call that waits. So the tests pump up
 * to an expected event, then pump a few rounds more to show that nothing comes twice.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/net/CAsyncSocket.h"
#include "platform/net/EventLoop.h"

namespace {

// A listening loopback socket; connections wait in its backlog until accepted.
struct Listener {
    int fd = -1;
    UINT port = 0;
    Listener() {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The zeroed address asks for port 0, so the kernel picks a free one and getsockname reads
        // it back. With a backlog in place a Connect succeeds before Accept is called, which lets
        // one thread play both sides.
        bind(fd, (sockaddr*)&a, sizeof a);
        listen(fd, 4);
        socklen_t len = sizeof a;
        getsockname(fd, (sockaddr*)&a, &len);
        port = ntohs(a.sin_port);
    }
    int Accept() { return accept(fd, nullptr, nullptr); }
    ~Listener() { close(fd); }
};

UINT UnusedPort() {
    Listener l;
    return l.port; // closed again when l goes
}

struct CountingSocket : CSocket {
    int receives = 0, closes = 0, lastCloseError = -1;
    void OnReceive(int) override { ++receives; }
    void OnClose(int error) override {
        ++closes;
        lastCloseError = error;
    }
};

void Pump(int rounds = 5) {
    for (int i = 0; i < rounds; ++i)
        GetEventLoop()->PumpOnce(false);
}

} // namespace

TEST(Socket, BlockingConnectSendAndReceiveOverLoopback) {
    Listener l;
    CSocket s;
    ASSERT_TRUE(s.Create());
    ASSERT_TRUE(s.Connect("127.0.0.1", l.port));
    int peer = l.Accept();
    ASSERT_GE(peer, 0);
    EXPECT_EQ(5, s.Send("hello", 5));
    char buf[16] = {};
    ASSERT_EQ(5, read(peer, buf, sizeof buf));
    EXPECT_STREQ("hello", buf);

    ASSERT_EQ(3, write(peer, "abc", 3));
    DWORD queued = 0;
    // Written bytes may take a moment to arrive, so the queue length is polled until all three are
    // there; a single Receive can then be expected to return them together.
    GetEventLoop()->RunUntil([&] { return s.IOCtl(FIONREAD, &queued) && queued == 3; }, 30000);
    EXPECT_EQ(3u, queued);
    char in[8] = {};
    EXPECT_EQ(3, s.Receive(in, sizeof in));
    EXPECT_STREQ("abc", in);
    close(peer);
    EXPECT_EQ(0, s.Receive(in, sizeof in)); // orderly close
}

TEST(Socket, ConnectToAClosedPortIsRefused) {
    UINT port = UnusedPort();
    CSocket s;
    ASSERT_TRUE(s.Create());
    EXPECT_FALSE(s.Connect("127.0.0.1", port));
    // The error is read before the next Connect, which fails as well and may replace it.
    EXPECT_EQ(WSAECONNREFUSED, CAsyncSocket::GetLastError());
    EXPECT_FALSE(s.Connect("not.an.address", port));
}

TEST(Socket, ReceiveNotificationWaitsForReceiveAndCloseComesAfterTheData) {
    Listener l;
    CountingSocket s;
    ASSERT_TRUE(s.Create());
    ASSERT_TRUE(s.Connect("127.0.0.1", l.port));
    int peer = l.Accept();
    ASSERT_EQ(2, write(peer, "ab", 2));
    GetEventLoop()->RunUntil([&] { return s.receives > 0; }, 30000);
    Pump();
    EXPECT_EQ(1, s.receives); // not repeated while unread
    close(peer);
    Pump();
    EXPECT_EQ(0, s.closes); // bytes still queued
    char buf[4];
    // Taking the last two bytes is what lets the pending close through: OnClose follows once the
    // queue is empty.
    EXPECT_EQ(2, s.Receive(buf, sizeof buf));
    GetEventLoop()->RunUntil([&] { return s.closes > 0; }, 30000);
    EXPECT_EQ(1, s.closes);
    EXPECT_EQ(0, s.lastCloseError);
    EXPECT_EQ(1, s.receives);
    Pump();
    EXPECT_EQ(1, s.closes); // delivered once
}

TEST(Socket, OwnNotificationsAreHeldDuringABlockingWait) {
    Listener l;
    CountingSocket s;
    ASSERT_TRUE(s.Create());
    ASSERT_TRUE(s.Connect("127.0.0.1", l.port));
    int peer = l.Accept();
    ASSERT_EQ(1, write(peer, "x", 1));
    // The wait itself sees the byte but does not call OnReceive. The notification is kept and
    // delivered by the next ordinary pumping.
    EXPECT_TRUE(s.PumpMessages(FD_READ));
    EXPECT_EQ(0, s.receives);
    GetEventLoop()->RunUntil([&] { return s.receives > 0; }, 30000);
    EXPECT_EQ(1, s.receives);
    close(peer);
}

TEST(Socket, BlockingReceiveEndsWhenTheSocketIsClosedMeanwhile) {
    Listener l;
    CSocket s;
    ASSERT_TRUE(s.Create());
    ASSERT_TRUE(s.Connect("127.0.0.1", l.port));
    int peer = l.Accept();
    int nested = 0;
    // Receive pumps the loop while it waits, so this timer fires inside it. The nested Receive is
    // turned away, then Close ends the outer one with SOCKET_ERROR.
    GetEventLoop()->StartTimer(20, false, [&] {
        char b;
        nested = s.Receive(&b, 1) == SOCKET_ERROR ? CAsyncSocket::GetLastError() : 0;
        s.Close();
    });
    char buf[4];
    EXPECT_EQ(SOCKET_ERROR, s.Receive(buf, sizeof buf));
    EXPECT_EQ(WSAEINPROGRESS, nested); // one blocking call at a time
    close(peer);
}

TEST(Socket, SocketFileThrowsTheFileExceptionOnAFailedCall) {
    CSocket s;
    CSocketFile f(&s);
    char buf[4];
    try {
        // The socket was never created, so the read fails and the file turns the socket error into
        // an exception that carries it in m_lOsError.
        f.Read(buf, sizeof buf);
        FAIL() << "no exception";
    } catch (const CFileException& e) {
        EXPECT_EQ(CFileException::genericException, e.m_cause);
        EXPECT_EQ(WSAENOTSOCK, e.m_lOsError);
    }
    EXPECT_THROW(f.Write("x", 1), CFileException);
}
