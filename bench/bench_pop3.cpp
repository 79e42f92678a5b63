// Downloading one external mailbox of 2 000 mails of mixed size (about 200 MB) from Dovecot on
// loopback into a folder file, next to a Python poplib loop that fetches and deletes the same
// mailbox in the same run. Every iteration starts from the same filled mailbox.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/CProfileStore.h"
#include "core/HuxApp.h"
#include "core/HuxDoc.h"
#include "core/HuxFolder.h"
#include "mailsec/Pop3Client.h"
#include "platform/net/EventLoop.h"
#include "res/ProgramResources.h"
#include "session/Pop3Session.h"

namespace {

// The POP3 client and a poplib script take turns at draining one Dovecot mailbox of kMails
// letters. A single Bench, built on first use, writes master copies of the letters, starts the
// server and sets up the application, document and account that the client needs. Before an
// iteration Refill links the master copies into the server's inbox with the clock stopped. The
// client is event driven: it is started, and the event loop then runs until the endTransfer hook
// sets a flag. The counters tell how many mails were stored and left behind, so that an incomplete
// run shows.
constexpr int kMails = 2000;

// The content depends on i alone, so runs are comparable. Since 7919 shares no factor with 200,
// any 200 consecutive numbers take each of the 200 size steps once. Mail 1 gets step 119 and a
// target of 2000 + 119 * 990 = 119810 bytes.
std::string Mail(int i) {
    // Sizes from about 2 KB to 200 KB; every third mail carries a base64 attachment.
    size_t size = 2000 + (size_t)((i * 7919) % 200) * 990;
    std::string m = "From: sender" + std::to_string(i % 37) +
                    "@kint.example\nTo: bench@pelda.hu\nSubject: level " + std::to_string(i) +
                    "\nDate: Mon, 4 Mar 2024 10:00:00 +0100\nMIME-Version: 1.0\n";
    if (i % 3 == 0) {
        m += "Content-Type: multipart/mixed; boundary=\"b\"\n\n--b\nContent-Type: text/plain\n\nszoveg\n--b\n"
             "Content-Type: application/octet-stream; name=\"a.bin\"\nContent-Transfer-Encoding: base64\n\n";
        while (m.size() + 80 < size)
            m += "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9wcXJzdHV2d3h5ejAxMjM0\n";
        m += "--b--\n";
    } else {
        m += "Content-Type: text/plain; charset=us-ascii\n\n";
        // A line is 80 bytes with its newline, so the text stops at or just below the target size.
        while (m.size() + 80 < size)
            m += "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor.\n";
    }
    return m;
}

// Holds what both benchmarks share. The letters, the server's files, the profile and the folder
// file all live below dir, so removing that one directory clears up everything.
struct Bench {
    std::string dir, dovecot, master, inbox;
    int port = 0;
    int64_t total = 0;
    std::unique_ptr<CHuxApp> app;
    std::unique_ptr<CHuxDoc> doc;

    Bench() {
        // In memory where the machine has it, so that the disk's flush time is not what is
        // measured; SIRKANTO_BENCH_DIR chooses another place.
        const char* base = getenv("SIRKANTO_BENCH_DIR");
        if (!base)
            base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/sirkanto_pop3XXXXXX";
        // mkdtemp writes the final name into its argument, hence a writable, zero-terminated copy.
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back(0);
        dir = std::string(mkdtemp(buf.data())) + "/";
        // mkdtemp creates the directory with mode 0700; this lets processes of other accounts
        // enter it.
        chmod(dir.c_str(), 0755);
        dovecot = dir + "dovecot";
        master = dir + "master/";
        mkdir(dovecot.c_str(), 0755);
        mkdir(master.c_str(), 0755);
        for (int i = 0; i < kMails; ++i) {
            std::string m = Mail(i);
            // Counts the bytes as written here, with bare newlines. Both benchmarks compute their
            // speed from this sum, not from the bytes on the wire.
            total += (int64_t)m.size();
            // Starting at 100000 keeps the number six digits wide, so names sort in mail order.
            std::ofstream(master + std::to_string(100000 + i) + ".eml", std::ios::binary) << m;
        }
        std::string cmd =
            "python3 " SIRKANTO_SOURCE_DIR "/tests/peers/dovecot.py start " + dovecot + " bench:jelszo";
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char buf[64] = {};
            // The script prints the port on its first line. No output or no number leaves 0, which
            // the benchmarks take to mean that the server is not there.
            port = fgets(buf, sizeof buf, p) ? atoi(buf) : 0;
            pclose(p);
        }
        inbox = dovecot + "/mail/bench/new/";
        app = std::make_unique<CHuxApp>();
        app->m_programDir = dir.c_str();
        // Points configuration kept under this variable at the scratch directory instead of the
        // user's own.
        setenv("XDG_CONFIG_HOME", (dir + "config").c_str(), 1);
        SetResourceModules({&ProgramResources()});
        HuxProfile().Open((dir + "hux_prof.dat").c_str());
        doc = std::make_unique<CHuxDoc>();
        UserSlot& flat = doc->m_flats[0];
        flat.m_occupied = 1;
        flat.m_userId = 101;
        flat.m_lamp = 1;
        ExternalAccount a;
        a.m_address = "bench@kint.example";
        a.m_server = ("127.0.0.1:" + std::to_string(port)).c_str();
        a.m_userName = "bench";
        a.SetPassword("jelszo");
        flat.m_accounts.push_back(a);
    }
    ~Bench() {
        // The document goes first, while its files and the server still exist. The server is
        // stopped before its directory is removed.
        doc.reset();
        (void)std::system(("python3 " SIRKANTO_SOURCE_DIR "/tests/peers/dovecot.py stop " + dovecot).c_str());
        (void)std::system(("rm -rf '" + dir + "'").c_str());
    }
    // Puts the whole mailbox back as the server's new mail.
    // New names every time: the server remembers the names it has seen and expunged.
    void Refill() {
        ++round;
        for (int i = 0; i < kMails; ++i) {
            std::string name = std::to_string(100000 + i) + ".eml";
            // A hard link copies no data, and when the server deletes its name the master copy
            // remains. Both directories must be on one file system, which holds as both are below
            // dir. In round 2 the first mail is called 2.100000.eml.
            link((master + name).c_str(), (inbox + std::to_string(round) + "." + name).c_str());
        }
    }
    int round = 0;
    // Looks in cur as well as new, because a Maildir server moves mails there once it has seen
    // them. A directory that can't be opened adds nothing.
    int Remaining() {
        int n = 0;
        for (const char* sub : {"/mail/bench/new", "/mail/bench/cur"})
            if (DIR* d = opendir((dovecot + sub).c_str())) {
                while (dirent* e = readdir(d))
                    n += e->d_name[0] != '.';
                closedir(d);
            }
        return n;
    }
};

// The static is destroyed at normal exit, which is when the server stops and the scratch directory
// goes.
Bench& TheBench() {
    static Bench bench;
    return bench;
}

void BM_Pop3Download(benchmark::State& state) {
    Bench& b = TheBench();
    if (!b.port) {
        state.SkipWithError("Dovecot did not start");
        return;
    }
    std::string folderFile = std::string(b.app->MakePath(FolderFileName(1, kFolderCabinet)));
    int stored = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Without this the next iteration would find the folder file of the one before.
        unlink(folderFile.c_str());
        b.Refill();
        bool ended = false;
        // Installed before the transfer starts, so that its end can't be missed. The hook refers
        // to this iteration's flag and is therefore set again in the next one.
        Pop3Hooks().endTransfer = [&](CHuxDoc&) { ended = true; };
        CPop3Client pop3;
        pop3.m_pDoc = b.doc.get();
        state.ResumeTiming();
        // Connecting and logging in belong to the timed part, as they do in the script.
        pop3.Reset();
        pop3.Start();
        pop3.NextAccount(TRUE);
        GetEventLoop()->RunUntil([&] { return ended; }, 600000);
        state.PauseTiming();
        // Read before the folder is closed below. A value of -1 means that there was no working
        // folder at all.
        stored = b.doc->m_flats[0].m_workingFolder ? b.doc->m_flats[0].m_workingFolder->GetCount() : -1;
        b.doc->m_flats[0].CloseWorkingFolder();
        // The condition never holds; the call just gives the loop some time for leftover events,
        // off the clock.
        GetEventLoop()->RunUntil([] { return false; }, 50);
        // The clock has to be running when the loop comes round, since the next iteration begins
        // by pausing it.
        state.ResumeTiming();
    }
    state.counters["stored"] = stored;
    state.counters["left_on_server"] = b.Remaining();
    state.SetBytesProcessed((int64_t)state.iterations() * b.total);
}

void BM_PythonPoplib(benchmark::State& state) {
    Bench& b = TheBench();
    if (!b.port) {
        state.SkipWithError("Dovecot did not start");
        return;
    }
    const std::string script = b.dir + "poplib_loop.py";
    // The temporary stream is closed at the end of this statement, so the script is complete
    // before it is run. In POP3 dele merely marks a mail; the server removes the marked ones at
    // quit, so the script must reach its last line to empty the mailbox.
    std::ofstream(script) << "import poplib, sys\n"
                             "p = poplib.POP3('127.0.0.1', " +
                                 std::to_string(b.port) +
                                 ")\n"
                                 "p.user('bench'); p.pass_('jelszo')\n"
                                 "n = len(p.list()[1])\n"
                                 "with open(sys.argv[1], 'wb') as out:\n"
                                 "    for i in range(1, n + 1):\n"
                                 "        out.write(b'\\r\\n'.join(p.retr(i)[1]) + b'\\r\\n')\n"
                                 "        p.dele(i)\n"
                                 "p.quit()\n";
    const std::string cmd = "python3 " + script + " " + b.dir + "poplib.out";
    for (auto _ : state) {
        state.PauseTiming();
        b.Refill();
        state.ResumeTiming();
        // The time includes starting the Python interpreter.
        if (std::system(cmd.c_str()) != 0)
            state.SkipWithError("the poplib loop failed");
    }
    state.counters["left_on_server"] = b.Remaining();
    state.SetBytesProcessed((int64_t)state.iterations() * b.total);
}

// Much of the work happens in other processes, whose processor time is not counted here, so the
// wall clock is used. The fixed count limits how often the big mailbox is refilled.
BENCHMARK(BM_Pop3Download)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PythonPoplib)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
