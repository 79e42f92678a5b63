// The test peers' process handling: a peer and whatever it started end with the object that
// started them, and with the test process when that dies first.
#include <gtest/gtest.h>
#include <signal.h>

#include "tests/TestSupport.h"

namespace {

// Running, that is: neither gone nor a zombie that nobody has reaped yet.
bool Alive(pid_t pid) {
    std::string stat = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

// Waits (within a generous bound) for the process to be gone.
bool GoneSoon(pid_t pid) {
    for (int i = 0; i < 3000 && Alive(pid); ++i)
        usleep(10000);
    return !Alive(pid);
}

TEST(PeerProcess, APeerAndWhatItStartedEndWithTheObject) {
    pid_t grandchild = 0;
    {
        testsupport::PeerProcess peer;
        // The peer leaves a process of its own behind in its group, as Dovecot's master does.
        ASSERT_TRUE(peer.Start({"sh", "-c", "sleep 600 & echo $!; exec sleep 600"}, false, true));
        std::optional<std::string> line = peer.ReadLine();
        ASSERT_TRUE(line);
        grandchild = atoi(line->c_str());
        ASSERT_GT(grandchild, 0);
        EXPECT_TRUE(Alive(grandchild));
    }
    EXPECT_TRUE(GoneSoon(grandchild));
}

TEST(PeerProcess, APeerEndsWhenTheTestProcessDies) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t test = fork();
    if (test == 0) {
        // A test process that starts its peer and dies without any clean-up.
        auto* peer = new testsupport::PeerProcess;
        if (!peer->Start({"sleep", "600"}))
            _exit(1);
        pid_t pid = peer->Pid();
        (void)!write(report[1], &pid, sizeof pid);
        _exit(0);
    }
    close(report[1]);
    pid_t peer = 0;
    ASSERT_EQ(read(report[0], &peer, sizeof peer), (ssize_t)sizeof peer);
    close(report[0]);
    waitpid(test, nullptr, 0);
    EXPECT_TRUE(GoneSoon(peer)) << "the peer outlived its test process";
    kill(peer, SIGKILL);
}

} // namespace
