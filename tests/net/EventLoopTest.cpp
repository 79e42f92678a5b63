/*
 * Checks that timers, posted calls and watched descriptors are served by pumping the loop, and
 * that host lookups answer on the thread that pumps. The loop tests each make a CPollEventLoop of
 * their own and drive it with PumpOnce or RunUntil. The lookup tests pump the shared loop from
 * GetEventLoop, since LookupHostAsync is given none. The last test starts its own program again as
 * a child, which sees a prepared hosts file.
 */
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

#include "platform/net/EventLoop.h"

TEST(EventLoop, TimersFireOnceOrRepeatUntilKilled) {
    CPollEventLoop loop;
    int once = 0, repeat = 0;
    loop.StartTimer(5, false, [&] { ++once; });
    int r = loop.StartTimer(1, true, [&] { ++repeat; });
    EXPECT_TRUE(loop.RunUntil([&] { return repeat >= 3 && once == 1; }, 2000));
    loop.KillTimer(r);
    // The count is taken after the kill. A timer of 1 ms that was still alive would raise it many
    // times in the 20 ms that follow.
    int seen = repeat;
    loop.RunUntil([] { return false; }, 20);
    EXPECT_EQ(seen, repeat);
    EXPECT_EQ(1, once);
}

TEST(EventLoop, PostFromAnotherThreadWakesAWaitingPump) {
    CPollEventLoop loop;
    bool done = false;
    std::thread t([&] {
        usleep(20000);
        // The posted call runs inside PumpOnce on the main thread, so done needs no lock.
        loop.Post([&] { done = true; });
    });
    // Nothing else is pending: the pump blocks until the post arrives.
    while (!done)
        loop.PumpOnce(true);
    t.join();
    EXPECT_TRUE(done);
}

TEST(EventLoop, WatchIsLevelTriggeredAndCanBeDisabledOrRemovedFromItsCallback) {
    CPollEventLoop loop;
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    ASSERT_EQ(1, write(fds[1], "x", 1));
    int calls = 0;
    int id = 0;
    id = loop.AddWatch(fds[0], CEventLoop::watchRead, [&] {
        // The byte in the pipe is never read, so each pump finds the descriptor readable again.
        // The third call removes the watch, and the other seven of the ten pumps add nothing. The
        // callback captures id by reference because AddWatch has yet to return it.
        if (++calls == 3)
            loop.RemoveWatch(id);
    });
    for (int i = 0; i < 10; ++i)
        loop.PumpOnce(false);
    EXPECT_EQ(3, calls);

    int other = 0;
    int id2 = loop.AddWatch(fds[0], CEventLoop::watchRead, [&] { ++other; });
    loop.EnableWatch(id2, false);
    loop.PumpOnce(false);
    EXPECT_EQ(0, other);
    loop.EnableWatch(id2, true);
    loop.PumpOnce(false);
    EXPECT_EQ(1, other);
    close(fds[0]);
    close(fds[1]);
    loop.RemoveWatch(id2);
}

TEST(EventLoop, RunUntilAnswersFalseAtItsTimeOut) {
    CPollEventLoop loop;
    EXPECT_FALSE(loop.RunUntil([] { return false; }, 10));
}

#include "platform/net/HostLookup.h"

TEST(HostLookup, ResultsComeBackOnTheLoopThread) {
    struct Case {
        const char* host;
        int error;
    } cases[] = {{"localhost", 0}, {"127.0.0.2", 0}, {"", WSAHOST_NOT_FOUND}};
    for (const Case& c : cases) {
        bool done = false;
        int error = -1;
        CDWordArray found;
        std::thread::id thread;
        LookupHostAsync(c.host, [&](int e, const CDWordArray& a) {
            done = true;
            error = e;
            // The array is only lent by reference, so it is copied before the callback ends.
            found.Copy(a);
            thread = std::this_thread::get_id();
        });
        ASSERT_TRUE(GetEventLoop()->RunUntil([&] { return done; }, 30000)) << c.host;
        EXPECT_EQ(c.error, error) << c.host;
        EXPECT_EQ(std::this_thread::get_id(), thread);
        if (c.error == 0) {
            ASSERT_GT(found.GetSize(), 0);
            EXPECT_EQ(InetAddr(std::string(c.host) == "localhost" ? "127.0.0.1" : c.host), found[0]);
        }
    }
}

#include <cstdlib>
#include <fstream>

#include "tests/TestSupport.h"

// The hosts file of a fresh Debian lists localhost for IPv4 and IPv6; the test runs its lookup in
// a private mount namespace in which such a file stands for /etc/hosts.
TEST(HostLookup, AnAddressListedOnSeveralLinesComesOnce) {
    // The branch of the child process: it prints the number of addresses for the parent to read.
    // Without it the child would start another child in turn.
    if (getenv("SIRKANTO_HOSTS_CHILD")) {
        bool done = false;
        CDWordArray found;
        LookupHostAsync("localhost", [&](int, const CDWordArray& a) {
            done = true;
            found.Copy(a);
        });
        ASSERT_TRUE(GetEventLoop()->RunUntil([&] { return done; }, 30000));
        printf("addresses=%d\n", (int)found.GetSize());
        return;
    }
    char dir[] = "/tmp/sirkanto-hosts-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string hosts = std::string(dir) + "/hosts";
    std::ofstream(hosts) << "127.0.0.1 localhost\n::1 localhost ip6-localhost ip6-loopback\n";
    char self[4096] = {};
    // readlink writes no terminating zero; the zeroed buffer and the one byte held back supply it.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    int status = 0;
    // The -r option maps the user to root in a new namespace, which permits the mount, and -m
    // keeps the mount from the rest of the system.
    std::string out = testsupport::RunCommand(
        "unshare -rm sh -c 'mount --bind " + hosts + " /etc/hosts && SIRKANTO_HOSTS_CHILD=1 exec " +
            std::string(self) + " --gtest_filter=HostLookup.AnAddressListedOnSeveralLinesComesOnce' 2>&1",
        status);
    std::system(("rm -rf '" + std::string(dir) + "'").c_str());
    ASSERT_EQ(status, 0) << "a private mount namespace is needed (unshare, util-linux):\n" << out;
    EXPECT_NE(out.find("addresses=1\n"), std::string::npos) << out;
}
