/*
 * Checks how CPop3Client fetches mail in two ways: over connections of its own to external
 * mailboxes, and as "P:" lines relayed on the service link. External passes run in the event loop
 * against a private Dovecot or a misbehaving Python peer; relayed ones are fed line by line from
 * the relay double or by hand. In both, the endTransfer hook sets m_ended, which tells the test
 * that the pass is over. Results are then read from the cabinet folder, the texts shown, the
 * server's files and the logs.
 */
#include "tests/session/MailSenderRelay.h"

#include <dirent.h>
#include <sys/stat.h>

#include "core/MailFilter.h"
#include "mailsec/Pop3Client.h"
#include "platform/base/Cp1250.h"
#include "platform/base/FileSystem.h"
#include "platform/net/EventLoop.h"
#include "session/HostRequests.h"
#include "session/HuxSocket.h"
#include "session/Pop3Session.h"
#include "session/SessionPhases.h"
#include "tests/TestSupport.h"

using namespace relayfx;

namespace {

// A message of about the given size: a subject, lines that test the full-stop rules, padding.
std::string Message(const std::string& subject, size_t size) {
    // The body opens with a lone full stop, two full stops and a word behind one, the lines that
    // POP3 stuffs with an extra full stop. A client that unstuffs wrongly changes them or takes
    // the first for the end of the message.
    std::string m = "From: kuldo@kint.example\nTo: anna@pelda.hu\nSubject: " + subject +
                    "\nDate: Mon, 4 Mar 2024 10:00:00 +0100\n\n.\n..\n.pont\nfirst\n";
    // Pads with lines of up to 70 letters until the message is one or two bytes short of size; the
    // + 2 keeps the subtraction from wrapping and leaves room for a letter and its line end. Sizes
    // below the fixed part add nothing: "elso" asked for at 100 comes out at 112.
    while (m.size() + 2 < size)
        m += std::string(std::min<size_t>(70, size - m.size() - 2), 'x') + "\n";
    return m;
}

// Makes a list with a single rule that deletes matching mail on the server. Only the first
// condition gets a text, and the code relies on a new rule having that condition already.
std::unique_ptr<CMailFilterList> DeleteAtCentre(const char* subjectText) {
    auto list = std::make_unique<CMailFilterList>();
    auto rule = std::make_unique<CMailFilterRule>(CString("spam"));
    rule->m_conditions[0]->m_text = subjectText;
    rule->m_deleteAtCentre = 1;
    list->m_rules.push_back(std::move(rule));
    return list;
}

// Keeps the folder's order, so comparing the result with a list checks the order of arrival too.
std::vector<std::string> Subjects(const std::vector<std::unique_ptr<MailRecord>>& mails) {
    std::vector<std::string> s;
    for (auto& m : mails)
        s.push_back(m->m_subject.c_str());
    return s;
}

// Names that begin with a full stop are left out, "." and ".." among them. A directory that cannot
// be opened also counts as 0, so 0 alone does not prove that the mailbox was there.
int CountFiles(const std::string& dir) {
    int n = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

// POP3 servers that misbehave: "silent" accepts and never greets; "noend" greets, takes any user
// and lists one message whose RETR reply never ends; "endless" sends a greeting of 300 MB
// without a line end. It serves every connection until it is ended.
const char* const kHostilePeer = R"(
import socket, sys, threading, time
mode = sys.argv[1]
def serve(c):
    try:
        if mode == "silent":
            time.sleep(3600)
        if mode == "endless":
            c.sendall(b"+OK ")
            chunk = b"x" * 65536
            for _ in range(300 * 16):
                c.sendall(chunk)
            time.sleep(3600)
        f = c.makefile("rb")
        c.sendall(b"+OK ready\r\n")
        for line in f:
            cmd = line.strip().upper()
            if cmd.startswith(b"LIST"):
                c.sendall(b"+OK\r\n1 500\r\n.\r\n")
            elif cmd.startswith(b"RETR"):
                c.sendall(b"+OK\r\nSubject: never ends\r\n\r\n" + b"body line\r\n" * 20)
                time.sleep(3600)
            else:
                c.sendall(b"+OK\r\n")
    except OSError:
        pass
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", 0))
s.listen(8)
print(s.getsockname()[1], flush=True)
while True:
    c, _ = s.accept()
    threading.Thread(target=serve, args=(c,), daemon=True).start()
)";

// A service link that keeps what the client sends on it.
struct RecordingLink : CServiceLink {
    void SendLine(const CString& line) override { sent.push_back(line.c_str()); }
    // Buffering is ignored, so this link shows which lines were sent and in what order but not how
    // they were batched; the relay double's m_flushes shows that.
    void SetBuffering(BOOL) override {}
    void Abort() override {}
    int Count(const std::string& line) const { return (int)std::count(sent.begin(), sent.end(), line); }
    std::vector<std::string> sent;
};

// Wires one client to the document of the house and owns the server processes that a test starts.
// Tests of the external pass begin with StartDovecot, add accounts and then call RunExternalPass.
class Pop3Test : public TransferHouse {
protected:
    void SetUp() override {
        TransferHouse::SetUp();
        // Both bounds are shared by the whole process and some tests change them, so they are kept
        // here and put back in TearDown.
        m_savedSilence = g_sessionSilenceMs;
        m_savedLineLength = CPop3Connection::s_maxLineLength;
        CHuxSocket::ClearAbort(); // a stop of an earlier test is not this one's
        Occupy(0, 101, "Anna", "anna@pelda.hu");
        m_pop3.m_pDoc = m_doc.get();
        Pop3Hooks() = Pop3SessionHooks();
        // The only thing that sets m_ended. Every wait for the end of a pass depends on it, so a
        // test that replaces the whole hook set would have to install it again.
        Pop3Hooks().endTransfer = [this](CHuxDoc&) { m_ended = true; };
        // Takes the part of the transfer screen: the end of a host lookup is passed to the client
        // together with its request number.
        HostLookupRecord().transferScreen = [this](int request) { Pop3HostResolved(m_pop3, request); };
    }
    void TearDown() override {
        m_dovecotPeer.Stop();
        m_hostile.Stop();
        g_sessionSilenceMs = m_savedSilence;
        CPop3Connection::s_maxLineLength = m_savedLineLength;
        // The hooks capture this fixture, so they must not outlive it.
        Pop3Hooks() = Pop3SessionHooks();
        HostLookupRecord().transferScreen = nullptr;
        TransferHouse::TearDown();
    }

    // Starts the private Dovecot with the given user:password pairs; fails the test when it
    // cannot (Dovecot missing included).
    void StartDovecot(const std::vector<std::string>& users) {
        m_dovecot = m_dir + "dovecot";
        mkdir(m_dovecot.c_str(), 0755);
        // Opens the test's directory to other accounts, since Dovecot's processes may run under a
        // different user and have to pass through it.
        chmod(m_dir.c_str(), 0755);
        std::vector<std::string> argv = {"python3", SIRKANTO_SOURCE_DIR "/tests/peers/dovecot.py", "run",
                                         m_dovecot};
        argv.insert(argv.end(), users.begin(), users.end());
        // The two flags ask for a pipe to the peer's input and one from its output. Here only the
        // output is wanted, for the port; the lock holder further down needs only the input.
        ASSERT_TRUE(m_dovecotPeer.Start(argv, false, true));
        std::optional<std::string> port = m_dovecotPeer.ReadLine();
        // No line from the peer gives port 0, which the assertion below turns into a readable
        // failure.
        m_port = port ? atoi(port->c_str()) : 0;
        ASSERT_GT(m_port, 0) << "the Dovecot POP3 server did not start (package dovecot-pop3d)";
        ASSERT_TRUE(Greets(m_port)) << "Dovecot does not answer; see " << m_dovecot << "/dovecot.log";
    }
    // Whether a POP3 server answers on the port with its greeting (within a generous bound).
    static bool Greets(int port) {
        // Tries for up to 30 seconds, with each connection bounded by 5, and wants the greeting
        // itself, because an open port does not yet show that POP3 is being served.
        std::string probe = "import socket, sys, time\n"
                            "end = time.time() + 30\n"
                            "while time.time() < end:\n"
                            "    try:\n"
                            "        s = socket.create_connection(('127.0.0.1', " +
                            std::to_string(port) +
                            "), timeout=5)\n"
                            "        if s.recv(3) == b'+OK':\n"
                            "            sys.exit(0)\n"
                            "    except OSError:\n"
                            "        time.sleep(0.05)\n"
                            "sys.exit(1)\n";
        int status = 0;
        // The script travels between double quotes on a shell command line, so it must contain
        // only single quotes itself.
        testsupport::RunCommand("python3 -c \"" + probe + "\"", status);
        return status == 0;
    }
    // A server of the test's own that misbehaves in the given way; answers its port.
    int StartHostile(const std::string& mode) {
        // The temporary stream is closed at the end of this statement, so the script is complete
        // on disk before Python opens it.
        std::ofstream(m_dir + "hostile.py") << kHostilePeer;
        if (!m_hostile.Start({"python3", m_dir + "hostile.py", mode}, false, true))
            return 0;
        std::optional<std::string> port = m_hostile.ReadLine();
        return port ? atoi(port->c_str()) : 0;
    }
    // Writes the message straight into the mailbox's "new" directory without any mail transport.
    // The name is 1000 + n, so all names have four digits and sort in the order of n. The
    // directory must exist, which means StartDovecot comes first.
    void Deliver(const std::string& user, int n, const std::string& message) {
        std::ofstream(m_dovecot + "/mail/" + user + "/new/" + std::to_string(1000 + n) + ".eml",
                      std::ios::binary)
            << message;
    }
    int OnServer(const std::string& user) {
        // Mail that a session has seen may move from "new" to "cur" and is still on the server, so
        // both directories count.
        return CountFiles(m_dovecot + "/mail/" + user + "/new") +
               CountFiles(m_dovecot + "/mail/" + user + "/cur");
    }
    void AddAccount(int flat, const std::string& user, const std::string& password,
                    const std::string& server = "") {
        ExternalAccount a;
        a.m_address = (user + "@kint.example").c_str();
        // Without a server name the account points at the private Dovecot, so StartDovecot must
        // have set m_port before this is called.
        a.m_server = server.empty() ? CString(("127.0.0.1:" + std::to_string(m_port)).c_str())
                                    : CString(server.c_str());
        a.m_userName = user.c_str();
        a.SetPassword(password.c_str());
        m_doc->m_flats[flat].m_accounts.push_back(a);
    }
    void RunExternalPass() {
        m_pop3.Reset();
        m_pop3.Start();
        m_pop3.NextAccount(TRUE);
        // m_ended is not cleared here. A test that runs a second pass has to reset it first, as
        // the hostile-server test does, or the wait returns before the pass has done its work.
        ASSERT_TRUE(GetEventLoop()->RunUntil([this] { return m_ended; }, 30000)) << "the pass did not end";
        // Let the last connection's deferred clean-up run.
        GetEventLoop()->RunUntil([] { return false; }, 100);
        // The pass leaves the flat's working folder open; it is closed before a test reads the
        // mail back with ReadFolder.
        m_doc->m_flats[0].CloseWorkingFolder();
    }
    bool Shown(const char* utf8) const {
        // The client's texts are in code page 1250 and this source is in UTF-8, so the wanted text
        // is converted and then compared as a whole.
        std::string want = cp1250::FromUtf8(utf8);
        return std::find(m_shown.begin(), m_shown.end(), want) != m_shown.end();
    }
    std::string DovecotLog() const { return ReadAll(m_dovecot + "/dovecot.log"); }

    CPop3Client m_pop3;
    bool m_ended = false;
    std::string m_dovecot;
    int m_port = 0;
    testsupport::PeerProcess m_dovecotPeer, m_hostile;
    int m_savedSilence = 0, m_savedLineLength = 0;
};

TEST_F(Pop3Test, ExternalMailboxLandsInItsFolderAndRulesDropWhatTheyMatch) {
    StartDovecot({"anna:titok1", "masik:titok2"});
    // Small and large messages around the header-check size, one large and one small caught
    // by the delete-at-centre rule.
    Deliver("anna", 1, Message("elso", 100));
    Deliver("anna", 2, Message("SPAM nagy", 6000));
    Deliver("anna", 3, Message("harmadik", 200));
    Deliver("anna", 4, Message("SPAM kicsi", 300));
    Deliver("anna", 5, Message("otodik", 120000));
    // Twelve messages do not fit into one batch of ten, the limit that the relayed test below
    // spells out.
    for (int i = 0; i < 12; ++i)
        Deliver("masik", i, Message("masik " + std::to_string(i), 500));
    m_doc->m_flats[0].m_filters = DeleteAtCentre("SPAM");
    AddAccount(0, "anna", "titok1");
    AddAccount(0, "masik", "titok2");
    RunExternalPass();

    auto cabinet = ReadFolder(0, kFolderCabinet);
    // The accounts are fetched in the order they were added and the messages in the order of their
    // numbers; the two SPAM messages are missing.
    std::vector<std::string> expected = {"elso", "harmadik", "otodik"};
    for (int i = 0; i < 12; ++i)
        expected.push_back("masik " + std::to_string(i));
    EXPECT_EQ(Subjects(cabinet), expected);
    ASSERT_FALSE(cabinet.empty());
    // The 19 characters are 3 for the lone full stop with its CR LF, 4 for the two full stops, 7
    // for ".pont" and 5 for "first".
    EXPECT_EQ(std::string(cabinet[0]->m_body.c_str()).substr(0, 19), ".\r\n..\r\n.pont\r\nfirst")
        << "a line the server stuffed loses exactly one full stop";
    EXPECT_EQ(OnServer("anna"), 0) << "every examined message is deleted, the rule's included";
    EXPECT_EQ(OnServer("masik"), 0);
    // Two of the five were dropped by the rule, yet the arrival text below still counts all five.
    EXPECT_TRUE(Shown("Letöröltünk 2 levelet."));
    EXPECT_TRUE(Shown("5 levél érkezett anna@kint.example részére."));
    std::string log = DovecotLog();
    // Five messages, two of them large: TOP is sent for the 6000 and the 120000 byte one. The
    // first is dropped on its header, so four are retrieved; the small SPAM is dropped after that,
    // and all five are deleted.
    EXPECT_NE(log.find("top=2/"), std::string::npos) << "only the large messages' headers are checked";
    EXPECT_NE(log.find("retr=4/"), std::string::npos);
    EXPECT_NE(log.find("del=5/5"), std::string::npos);
    EXPECT_NE(log.find("retr=12/"), std::string::npos);
    EXPECT_NE(log.find("del=12/12"), std::string::npos);
}

TEST_F(Pop3Test, RefusedAndLockedMailboxesKeepTheirMailAndThePassGoesOn) {
    StartDovecot({"anna:titok1", "zart:titok3", "jo:titok4"});
    Deliver("anna", 1, Message("anna level", 300));
    Deliver("zart", 1, Message("zart level", 300));
    Deliver("jo", 1, Message("jo level", 300));
    // Three accounts that fail in different ways stand before the good one: a wrong password, a
    // locked mailbox and a host name that cannot resolve. The last is reached only if none of them
    // stops the pass.
    AddAccount(0, "anna", "rossz");
    AddAccount(0, "zart", "titok3");
    AddAccount(0, "nincs", "x", "nincs.ilyen.invalid");
    AddAccount(0, "jo", "titok4");
    // Another session holds the second mailbox's lock.
    std::string holder = "import poplib, sys, time\n"
                         "p = poplib.POP3('127.0.0.1', " +
                         std::to_string(m_port) +
                         ")\n"
                         "p.user('zart'); p.pass_('titok3')\n"
                         "print('locked', flush=True)\n"
                         "sys.stdin.read()\n";
    std::ofstream(m_dir + "holder.py") << holder;
    testsupport::PeerProcess lock;
    // The holder logs in and then blocks on reading its input, so the pipe to it keeps the lock in
    // place until CloseInput.
    ASSERT_TRUE(lock.Start({"python3", m_dir + "holder.py"}, true, false));
    // Waits up to 30 seconds, 600 times 50 ms, until Dovecot's log names the locked user. Without
    // that the pass could reach the mailbox before the holder does.
    for (int i = 0; i < 600 && DovecotLog().find("user=<zart>") == std::string::npos; ++i)
        usleep(50000);
    RunExternalPass();
    lock.CloseInput();

    EXPECT_EQ(Subjects(ReadFolder(0, kFolderCabinet)), (std::vector<std::string>{"jo level"}));
    EXPECT_TRUE(Shown("Sajnos anna@kint.example levelei nem hozzáférhetők.")) << "refused password";
    EXPECT_TRUE(Shown("Sajnos zart@kint.example levelei nem hozzáférhetők.")) << "locked mailbox";
    EXPECT_TRUE(Shown("A távoli géppel (nincs.ilyen.invalid) való kapcsolatfelvétel nem lehetséges."));
    EXPECT_EQ(OnServer("anna"), 1);
    EXPECT_EQ(OnServer("zart"), 1);
    EXPECT_EQ(OnServer("jo"), 0);
    std::string log = DovecotLog();
    // Every correct password here begins with these letters, so one search covers them all.
    EXPECT_EQ(log.find("titok"), std::string::npos);
}

TEST_F(Pop3Test, MailThatCannotBeStoredStaysOnTheServer) {
    StartDovecot({"anna:titok1"});
    Deliver("anna", 1, Message("egy", 300));
    Deliver("anna", 2, Message("ketto", 300));
    // The cabinet's file cannot be written: a directory stands in its place.
    mkdir(m_app->MakePath(FolderFileName(1, kFolderCabinet)), 0700);
    // "localhost" in place of the number sends this account through the host lookup as well.
    AddAccount(0, "anna", "titok1", "localhost:" + std::to_string(m_port));
    RunExternalPass();
    EXPECT_EQ(OnServer("anna"), 2);
    // A message is deleted on the server only once it is stored here; with nothing stored, no
    // deletion may be sent.
    EXPECT_NE(DovecotLog().find("del=0/"), std::string::npos);
}

TEST_F(Pop3Test, EveryConnectionEndsWithItsMailboxAndNoPasswordReachesTheLog) {
    StartDovecot({"anna:titok1", "ures:titok2"});
    Deliver("anna", 1, Message("level", 300));
    m_app->OpenLogFile();
    // The empty mailbox comes first, so the pass also has to get past one that has nothing to
    // list.
    AddAccount(0, "ures", "titok2");
    AddAccount(0, "anna", "titok1");
    RunExternalPass();
    std::string log = DovecotLog();
    size_t loggedOut = 0;
    // The ++p moves one character past the last hit, so each logout is counted once.
    for (size_t p = 0; (p = log.find("Disconnected: Logged out", p)) != std::string::npos; ++p)
        ++loggedOut;
    EXPECT_EQ(loggedOut, 2u) << "the empty mailbox is left with QUIT too";
    // Closed before it is read, so that the whole log is in the file.
    m_app->m_logFile.Close();
    std::string debug = ReadAll(m_dir + "hux.log");
    EXPECT_NE(debug.find("Connection dest: 127.0.0.1"), std::string::npos);
    EXPECT_EQ(debug.find("titok"), std::string::npos);
}

TEST_F(Pop3Test, HostileServersEndTheirMailboxAndThePassGoesOn) {
    StartDovecot({"anna:titok1"});
    struct Case {
        const char* mode;
        int silenceMs;  // the session's silence bound
        int lineLength; // the longest line a server may send
        const char* logged;
    } cases[] = {
        // The bound holds for the good mailbox too, so it leaves Dovecot time on a busy machine.
        {"silent", 4000, 1024 * 1024, "ERROR: no answer from the POP3 server"},
        {"noend", 4000, 1024 * 1024, "ERROR: no answer from the POP3 server"},
        // The silence bound lies beyond the wait: the line's bound ends it.
        {"endless", 120000, 64 * 1024, "ERROR: line without end from the POP3 server"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Both bounds are set before the pass, since they have to hold for its connections;
        // TearDown puts the old values back.
        g_sessionSilenceMs = c.silenceMs;
        CPop3Connection::s_maxLineLength = c.lineLength;
        int port = StartHostile(c.mode);
        ASSERT_GT(port, 0);
        // Each case fetches and deletes this message, so it is delivered anew, and the accounts
        // are rebuilt because the hostile peer has a new port.
        Deliver("anna", 1, Message("anna level", 300));
        m_doc->m_flats[0].m_accounts.clear();
        AddAccount(0, "rossz", "x", "127.0.0.1:" + std::to_string(port));
        AddAccount(0, "anna", "titok1");
        m_ended = false;
        // Without this the error text of the case before would satisfy the check below.
        m_shown.clear();
        m_app->OpenLogFile();
        RunExternalPass();
        m_app->m_logFile.Close();
        EXPECT_TRUE(Shown("Sajnos rossz@kint.example levelei nem hozzáférhetők."))
            << "the mailbox's error text";
        EXPECT_EQ(Subjects(ReadFolder(0, kFolderCabinet)), (std::vector<std::string>{"anna level"}))
            << "the next mailbox is fetched, and nothing of the broken one is stored";
        EXPECT_EQ(OnServer("anna"), 0);
        EXPECT_NE(ReadAll(m_dir + "hux.log").find(c.logged), std::string::npos);
        // The cabinet and the log are removed, so the next case does not find this one's message
        // or error line and pass or fail because of them.
        unlink(m_app->MakePath(FolderFileName(1, kFolderCabinet)));
        unlink((m_dir + "hux.log").c_str());
        m_hostile.Stop();
    }
}

TEST_F(Pop3Test, TheStopEndsAnOwnConnectionAtOnce) {
    StartDovecot({"anna:titok1"});
    Deliver("anna", 1, Message("anna level", 300));
    // Silence alone would take longer than the pass is waited for.
    g_sessionSilenceMs = 120000;
    int port = StartHostile("silent");
    ASSERT_GT(port, 0);
    AddAccount(0, "rossz", "x", "127.0.0.1:" + std::to_string(port));
    AddAccount(0, "anna", "titok1");
    bool stopped = false;
    Pop3Hooks().interrupted = [&] { return (BOOL)stopped; };
    // By 300 ms the client is expected to be waiting for a greeting that never comes, so the stop
    // meets a connection with no traffic on it.
    GetEventLoop()->StartTimer(300, false, [&] { stopped = true; });
    m_app->OpenLogFile();
    RunExternalPass();
    m_app->m_logFile.Close();
    // The stop must drop the connection itself and not only mark the pass as ended.
    EXPECT_EQ(m_pop3.m_connection, nullptr);
    EXPECT_EQ(OnServer("anna"), 1) << "no further mailbox is fetched after the stop";
    EXPECT_NE(ReadAll(m_dir + "hux.log").find("POP3 download stopped"), std::string::npos);
}

TEST_F(Pop3Test, LongOwnDownloadsKeepTheServiceLinkAlive) {
    StartDovecot({"anna:titok1"});
    // About 460 lines reach the client on this connection: a PING after 201 and after 402.
    std::string m = "From: kuldo@kint.example\nSubject: hosszu\n\n";
    for (int i = 0; i < 450; ++i)
        m += "sor " + std::to_string(i) + "\n";
    Deliver("anna", 1, m);
    AddAccount(0, "anna", "titok1");
    RecordingLink link;
    // The hook holds a plain pointer to a local object, so it is set back to null as soon as the
    // pass is over.
    Pop3Hooks().serviceLink = &link;
    RunExternalPass();
    Pop3Hooks().serviceLink = nullptr;
    // About 460 lines pass the marks at 201 and 402; a third PING would need 603.
    EXPECT_EQ(link.Count("PING"), 2);
    EXPECT_EQ(link.sent.size(), 2u) << "nothing else goes to the service link";
}

// Sizes beyond 2 GiB are summed and batched in 64 bits; a size that does not fit is an
// unexpected line.
TEST_F(Pop3Test, ListedSizesAreSixtyFourBitAndChecked) {
    RecordingLink link;
    Pop3Hooks().serviceLink = &link;
    // Splits a line into kind and code and hands it to the client, as RunServicePass does with the
    // relay's lines. No server takes part, so the replies must come in the order the client
    // expects.
    auto feed = [&](const char* line) {
        int kind;
        int code = LineCode(line, kind);
        m_pop3.OnReply(CString(line), kind, code, 0);
    };
    m_pop3.Reset();
    m_pop3.NextAccount(TRUE);
    for (const char* l :
         {"P:+OK", "P:+OK", "P:+OK", "P:+OK 2 messages", "P:1 3000000000", "P:2 3000000000", "P:."})
        feed(l);
    // 3000000000 twice makes 6000000000, which neither a signed nor an unsigned 32-bit number can
    // hold.
    EXPECT_EQ(m_pop3.m_listedBytes, 6000000000LL);
    EXPECT_EQ(link.Count("P:RETR 1"), 1);
    EXPECT_EQ(link.Count("P:RETR 2"), 0) << "a message over the batch's bytes ends its batch";
    feed("P:+OK");
    feed("P:Subject: nagy");
    // Stands for half of the listed bytes without sending them, which puts the hint in the middle
    // of its band from 2000 to 3000, at 2500.
    m_pop3.m_receivedBytes = 3000000000LL;
    EXPECT_EQ(m_pop3.GetProgressHint(), 2500);
    Pop3Hooks().serviceLink = nullptr;

    // One size too large for 64 bits, one with a letter behind the digits and one below zero: each
    // must be refused as a whole and not be read in part.
    for (const char* size : {"P:1 99999999999999999999", "P:1 12x", "P:1 -5"}) {
        SCOPED_TRACE(size);
        RecordingLink again;
        Pop3Hooks().serviceLink = &again;
        m_shown.clear();
        m_ended = false;
        m_pop3.Reset();
        m_pop3.NextAccount(TRUE);
        for (const char* l : {"P:+OK", "P:+OK", "P:+OK", "P:+OK 1 message", size})
            feed(l);
        ASSERT_EQ(m_shown.size(), 1u);
        // size + 2 steps over "P:", since the text quotes the line without its prefix.
        EXPECT_EQ(m_shown.back(), cp1250::FromUtf8("Váratlan hiba lépett fel a kommunikáció során (") +
                                      std::string(size + 2) + ").");
        EXPECT_EQ(again.Count("P:QUIT"), 1) << "the mailbox is finished";
        Pop3Hooks().serviceLink = nullptr;
    }
}

// --- The service pass through the relay double

int RunServicePass(CPop3Client& pop3, RelayProcess& relay, bool& ended) {
    pop3.Reset();
    pop3.NextAccount(TRUE);
    // ended is the fixture's m_ended, which the endTransfer hook sets while OnReply runs, so the
    // caller has to clear it beforehand. If the relay's output ends first, the loop stops and the
    // result is -1.
    while (!ended) {
        std::optional<std::string> line = relay.ReadLine();
        if (!line)
            break;
        int kind;
        int code = LineCode(*line, kind);
        pop3.OnReply(CString(line->c_str()), kind, code, 0);
    }
    return ended ? 1 : -1;
}

TEST_F(Pop3Test, RelayedMailboxesGoInPipelinedBatches) {
    struct Case {
        const char* name;
        std::vector<size_t> sizes;
        const char* ruleText; // delete-at-centre subject text, or null
        // Each inner list is one batch sent in a single flush. A batch takes at most ten messages
        // and closes with the one that passes 100000 bytes: 60000 and 50000 make 110000, so the
        // 300 byte message waits for the next. DELE follows each batch of RETR.
        std::vector<std::vector<std::string>> flushes;
    };
    const Case cases[] = {
        {"large message checked and dropped",
         {100, 6000, 200},
         "SPAM",
         {{"P:TOP 2 0"}, {"P:RETR 1", "P:RETR 3"}, {"P:DELE 1", "P:DELE 2", "P:DELE 3"}}},
        {"twelve small messages",
         std::vector<size_t>(12, 300),
         nullptr,
         {{"P:RETR 1", "P:RETR 2", "P:RETR 3", "P:RETR 4", "P:RETR 5", "P:RETR 6", "P:RETR 7", "P:RETR 8",
           "P:RETR 9", "P:RETR 10"},
          {"P:DELE 1", "P:DELE 2", "P:DELE 3", "P:DELE 4", "P:DELE 5", "P:DELE 6", "P:DELE 7", "P:DELE 8",
           "P:DELE 9", "P:DELE 10"},
          {"P:RETR 11", "P:RETR 12"},
          {"P:DELE 11", "P:DELE 12"}}},
        {"a batch ends with the message that takes it past 100000 bytes",
         {60000, 50000, 300},
         nullptr,
         {{"P:RETR 1", "P:RETR 2"}, {"P:DELE 1", "P:DELE 2"}, {"P:RETR 3"}, {"P:DELE 3"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string root = m_dir + "relay/";
        (void)std::system(("rm -rf '" + root + "'; mkdir -p '" + root + "101'").c_str());
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            // Only the 6000 byte message reaches the 5000 limit here, so it alone gets the subject
            // that the rule drops.
            std::string subject = (c.ruleText && c.sizes[i] >= 5000 ? "SPAM " : "level ") + std::to_string(i);
            std::string m = Message(subject, c.sizes[i]);
            std::string crlf;
            // The relay's mailbox files are written with CR LF line ends, while Message makes bare
            // line feeds.
            for (char ch : m)
                crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
            std::ofstream(root + "101/" + std::to_string(100 + i), std::ios::binary) << crlf;
        }
        // Without a rule there are no filters at all and no header is asked for, which is why the
        // batches with 60000 and 50000 bytes show no TOP.
        m_doc->m_flats[0].m_filters = c.ruleText ? DeleteAtCentre(c.ruleText) : nullptr;
        m_ended = false;
        {
            RelayProcess relay(Out(""), {"--mail-root", root});
            Pop3Hooks().serviceLink = &relay;
            EXPECT_EQ(RunServicePass(m_pop3, relay, m_ended), 1);
            Pop3Hooks().serviceLink = nullptr;
            m_ended = false;
            EXPECT_EQ(relay.m_flushes, c.flushes);
            EXPECT_EQ(relay.m_sent.front(), "POP3 [101]");
            // The mailbox is closed with its own QUIT before EXIT ends the session with the
            // service.
            EXPECT_EQ(relay.m_sent[relay.m_sent.size() - 2], "P:QUIT");
            EXPECT_EQ(relay.m_sent.back(), "EXIT");
            relay.CloseInput();
        }
        // Counted after the relay object has gone out of scope.
        EXPECT_EQ(CountFiles(root + "101"), 0);
        m_doc->m_flats[0].CloseWorkingFolder();
        auto cabinet = ReadFolder(0, kFolderCabinet);
        for (auto& m : cabinet)
            EXPECT_EQ(std::string(m->m_body.c_str()).substr(0, 19), ".\r\n..\r\n.pont\r\nfirst");
        // All cases write to the same cabinet, so it is removed to let the next one start with
        // none.
        unlink(m_app->MakePath(FolderFileName(1, kFolderCabinet)));
    }
}

TEST_F(Pop3Test, RelayedMailboxRefusalsAreReportedAndTheNextFlatIsFetched) {
    Occupy(1, 102, "Bela", "bela@pelda.hu");
    Occupy(2, 103, "Cecil", "cecil@pelda.hu");
    Occupy(3, 104, "Dora", "dora@pelda.hu");
    // Dora has mail waiting in 104, so only the dark lamp can be the reason that it is not
    // fetched.
    m_doc->m_flats[3].m_lamp = 0;
    std::string root = m_dir + "relay/";
    (void)std::system(("mkdir -p '" + root + "103' '" + root + "104'").c_str());
    std::ofstream(root + "103/1", std::ios::binary) << "Subject: cecil\r\n\r\nszia\r\n";
    std::ofstream(root + "104/1", std::ios::binary) << "Subject: dora\r\n\r\nszia\r\n";
    // The first flat's mailbox is unknown and the second's is locked, so the third is fetched only
    // if the pass gets over both refusals.
    RelayProcess relay(Out(""), {"--mail-root", root, "--unknown", "101", "--locked", "102"});
    Pop3Hooks().serviceLink = &relay;
    EXPECT_EQ(RunServicePass(m_pop3, relay, m_ended), 1);
    Pop3Hooks().serviceLink = nullptr;
    relay.CloseInput();
    EXPECT_TRUE(Shown("Sajnos bela@pelda.hu levelei nem hozzáférhetők."));
    auto has = [&](const std::string& l) {
        return std::find(relay.m_sent.begin(), relay.m_sent.end(), l) != relay.m_sent.end();
    };
    // The refusal is shown to the user and also reported back on the service link with the flat's
    // address.
    EXPECT_TRUE(has("ERROR mailbox locked: bela@pelda.hu"));
    EXPECT_FALSE(has("POP3 [104]")) << "a flat with its lamp out is skipped";
    m_doc->m_flats[2].CloseWorkingFolder();
    EXPECT_EQ(Subjects(ReadFolder(2, kFolderCabinet)), (std::vector<std::string>{"cecil"}));
    // The skipped flat's message must still be on the server, neither fetched nor deleted.
    EXPECT_EQ(CountFiles(root + "104"), 1);
}

TEST_F(Pop3Test, ServerNamesWithBadPortsFailWithoutAConnection) {
    // Port zero, a letter, nothing after the colon and a number above 65535: Connect has to answer
    // 0 for each and leave no connection object behind.
    for (const char* host : {"127.0.0.1:0", "127.0.0.1:x", "127.0.0.1:", "127.0.0.1:99999"}) {
        EXPECT_EQ(m_pop3.Connect(host), 0) << host;
        EXPECT_EQ(m_pop3.m_connection, nullptr) << host;
    }
}

TEST_F(Pop3Test, LateCloseOfAnOldConnectionLeavesTheCurrentOneAlone) {
    StartDovecot({"anna:titok1"});
    // Mode and state are set by hand, because the test calls Connect directly and no pass is
    // running.
    m_pop3.m_mode = 1;
    ASSERT_EQ(m_pop3.Connect(("127.0.0.1:" + std::to_string(m_port)).c_str()), 1);
    CPop3Connection* current = m_pop3.m_connection;
    // Belongs to the same client but was never its current connection, so only its address tells
    // the two apart.
    CPop3Connection old(&m_pop3);
    m_pop3.m_pop3State = 201;
    // If the client took this for its own connection's end, it would drop the current one or move
    // its state on from 201.
    m_pop3.OnConnectionClosed(&old);
    EXPECT_EQ(m_pop3.m_connection, current);
    EXPECT_EQ(m_pop3.m_pop3State, 201);
    EXPECT_FALSE(m_ended);
    m_pop3.FinishMailbox();
    EXPECT_EQ(m_pop3.m_connection, nullptr);
    // Lets the clean-up of the finished connection run while the client and the old connection
    // still exist.
    GetEventLoop()->RunUntil([] { return false; }, 200);
}

TEST(Pop3Progress, HintsStayInTheirBandForLargeMailboxes) {
    CPop3Client c;
    // One flat of two is done and half the bytes of the second have arrived: 1.5 of 2 is three
    // quarters of the band from 2000 to 3000, so the hint is 2750. A thousand times these byte
    // counts no longer fits 32 bits.
    c.m_flatsToFetch = 2;
    c.m_flatsDone = 1;
    c.m_activeAccounts = 1;
    c.m_listedBytes = 200000000;
    c.m_receivedBytes = 100000000;
    EXPECT_EQ(c.GetProgressHint(), 2750);
    // With no flat to fetch there is nothing to divide by, and the hint goes to the end of the
    // band.
    c.m_flatsToFetch = 0;
    EXPECT_EQ(c.GetProgressHint(), 3000);
}

} // namespace
