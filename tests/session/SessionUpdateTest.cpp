/*
 * Follows a program update from the server's offer through the chunked download and the start-up
 * check to the signature check before launch, then checks that a destroyed document leaves no
 * timer or callback behind. The update lives in three places that must agree: the document's
 * m_update fields, the stored profile and the file uj.exe. Tests preset the fields, run a session
 * against CentralDouble or call a session hook, and compare all three. In the tables, state 2 is a
 * download in progress, 1 a paused one, and 0 with the complete flag a finished one.
 */
#include <cstdlib>
#include <sys/stat.h>

#include "SessionFixture.h"
#include "core/CProfileStore.h"
#include "core/InstallSettings.h"
#include "core/ProfileKey.h"
#include "mailsec/Pop3Client.h"
#include "platform/base/FileSystem.h"
#include "platform/net/EventLoop.h"
#include "session/HostRequests.h"
#include "session/MailSender.h"
#include "session/Pop3Session.h"
#include "session/SessionPhases.h"
#include "session/SessionState.h"

namespace {

// Returns a small shell script padded to n bytes; below 23 it is just the 23-byte header. Each
// padding letter depends on its position, the first being 'a' + 23 = 'x', so a chunk that is lost,
// repeated or shifted by other than a multiple of 26 changes the text.
std::string Program(size_t n) {
    std::string p = "#!/bin/sh\necho updated\n";
    while (p.size() < n)
        p += (char)('a' + p.size() % 26);
    return p;
}

// Returns nothing because ASSERT_EQ needs a void function. A failed command is recorded as a
// failure but ends only this helper, not the calling test.
void Openssl(const std::string& args) {
    ASSERT_EQ(0, std::system(("openssl " + args + " >/dev/null 2>&1").c_str())) << args;
}

} // namespace

class SessionUpdate : public SessionTest {
protected:
    std::string UpdateFile() const { return m_dir.path + "/uj.exe"; }
    // Sets only the document's fields; a test that needs a matching file must write it itself. The
    // starting version is fixed at 300, below the offered 301 and 302.
    void SetUpdate(DWORD state, DWORD complete, DWORD bytes, DWORD offered) {
        CHuxDoc& doc = Doc();
        doc.m_updateState = state;
        doc.m_updateComplete = complete;
        doc.m_updateBytes = bytes;
        doc.m_updateOffered = offered;
        doc.m_updateBegunBy = 300;
    }
    // Builds the server's JSON scenario. The extra text is spliced in right after the file's
    // closing quote, so it must begin with a comma, and the file path is inserted without
    // escaping.
    std::string Scenario(int version, const std::string& file, const std::string& extra = "") {
        return R"({"update": {"version": )" + std::to_string(version) + R"(, "file": ")" + file + "\"" +
               extra + "}}";
    }
};

// In none of these rows may the offer start a transfer at once. Only the first changes anything:
// state 0 becomes 2 and version 301 is recorded.
TEST_F(SessionUpdate, OfferIsAnsweredByTheStateOfTheDownload) {
    struct Case {
        DWORD state, complete, bytes, offered;
        int version;
        std::string answer;
        DWORD stateAfter, offeredAfter;
    } cases[] = {
        {0, 0, 0, 0, 301, "NOT_RECEIVING", 2, 301},   // noted; fetched from the next session on
        {1, 0, 0, 301, 301, "NOT_RECEIVING", 1, 301}, // paused by the user
        {0, 1, 7, 301, 301, "NOT_RECEIVING", 0, 301}, // complete: waits for the exit
    };
    std::string program = m_dir.path + "/program.bin";
    WriteWholeFile(program, Program(100));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state * 10 + c.complete);
        TearDown();
        SetUp();
        SetUpdate(c.state, c.complete, c.bytes, c.offered);
        // Seven bytes match the row's count of 7, so the finished download is consistent before
        // the session starts.
        if (c.complete)
            WriteWholeFile(UpdateFile(), "1234567");
        CentralDouble server(Scenario(c.version, program));
        ASSERT_TRUE(Run(server, 5));
        std::vector<std::string> lines = server.Lines();
        ASSERT_EQ(5u, lines.size());
        // The client's answer to the offer is the third of the five lines it sends in a session.
        EXPECT_EQ(c.answer, lines[2]);
        EXPECT_EQ(c.stateAfter, Doc().m_updateState);
        EXPECT_EQ(c.offeredAfter, HuxProfile().GetInt(ProfileKey::UpdateVersion, 0));
        EXPECT_EQ(c.complete ? "1234567" : "", ReadWholeFile(UpdateFile()));
    }
}

TEST_F(SessionUpdate, ProgramArrivesInChunksAndResumesInTheNextSession) {
    std::string program = m_dir.path + "/program.bin";
    std::string data = Program(120000);
    WriteWholeFile(program, data);
    SetUpdate(2, 0, 0, 301);
    {
        // The link drops after 70000 bytes: one whole chunk is kept, the rest comes again.
        CentralDouble server(Scenario(301, program, R"(, "drop_after": 70000)"));
        ASSERT_TRUE(Run(server, 5));
        EXPECT_EQ("RECEIVE [0]", server.Lines()[2]);
    }
    CHuxDoc& doc = Doc();
    // Chunks are 50000 bytes, so of the 70000 received the last 20000 are dropped. Field, profile
    // and file must all say 50000, since the next session asks for the rest from that offset.
    EXPECT_EQ(50000u, doc.m_updateBytes);
    EXPECT_EQ(50000u, HuxProfile().GetInt(ProfileKey::UpdateBytesReceived, 0));
    EXPECT_EQ(data.substr(0, 50000), ReadWholeFile(UpdateFile()));
    EXPECT_EQ(0u, doc.m_updateComplete);
    m_online.clear();
    {
        CentralDouble server(Scenario(301, program));
        ASSERT_TRUE(Run(server, 5));
        std::vector<std::string> lines = server.Lines();
        ASSERT_EQ(5u, lines.size());
        EXPECT_EQ("RECEIVE [50000]", lines[2]);
        EXPECT_EQ("ACCEPT", lines[3]); // the next reply was handled behind the file's last byte
    }
    EXPECT_EQ(data, ReadWholeFile(UpdateFile()));
    EXPECT_EQ(1u, doc.m_updateComplete);
    EXPECT_EQ(0u, doc.m_updateState);
    EXPECT_EQ(120000u, HuxProfile().GetInt(ProfileKey::UpdateBytesReceived, 0));
    std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("Received EXE chunck\r\n"));
    // The resumed session carries only what was left: 120000 - 50000 = 70000 bytes.
    EXPECT_NE(std::string::npos, log.find("transferred 70000 bytes (binary)\r\n"));
}

TEST_F(SessionUpdate, ANewVersionOfferedDuringADownloadIsRecordedSoItsCompletedFileStays) {
    std::string program = m_dir.path + "/program.bin";
    std::string data = Program(3000);
    WriteWholeFile(program, data);
    SetUpdate(2, 0, 1000, 301);
    // The old part is filled with one letter, so any of it left in the file would break the
    // comparison with the new program.
    WriteWholeFile(UpdateFile(), std::string(1000, 'o'));
    {
        CentralDouble server(Scenario(302, program));
        ASSERT_TRUE(Run(server, 5));
        EXPECT_EQ("RECEIVE [0]", server.Lines()[2]); // the old version's part is gone
    }
    EXPECT_EQ(302u, HuxProfile().GetInt(ProfileKey::UpdateVersion, 0));
    EXPECT_EQ(data, ReadWholeFile(UpdateFile()));
    {
        // The second session offers 302 again. It must now count as the version already held;
        // taken for a new one, it would throw the finished file away.
        CentralDouble server(Scenario(302, program));
        ASSERT_TRUE(Run(server, 5));
        EXPECT_EQ("NOT_RECEIVING", server.Lines()[2]);
    }
    EXPECT_EQ(data, ReadWholeFile(UpdateFile()));
    EXPECT_EQ(1u, Doc().m_updateComplete);
}

// Compares the stored count with the file's real size: 9 against 4 bytes drops the file and
// restarts from 0, while 4 against 4 is kept. The marker file overrides this and clears the whole
// update.
TEST_F(SessionUpdate, StartUpCheckKeepsResumesOrClearsThePendingUpdate) {
    struct Case {
        DWORD state, complete, bytes;
        const char* file; // null: no file
        bool marker;
        DWORD stateAfter, completeAfter, bytesAfter;
        bool fileKept;
    } cases[] = {
        {2, 0, 4, "abcd", false, 2, 0, 4, true},   // a partial download resumes
        {2, 0, 9, "abcd", false, 2, 0, 0, false},  // the file does not match its count
        {0, 1, 4, "abcd", false, 0, 1, 4, true},   // complete: waits for the exit
        {0, 1, 4, nullptr, false, 2, 0, 0, false}, // complete but gone: fetched again
        {0, 1, 4, "abcd", true, 0, 0, 0, false},   // installed: everything is cleared
    };
    InstallSessionHooks();
    for (const Case& c : cases) {
        // The trace number joins the three inputs, so the installed case with its marker (state 0,
        // complete 1) shows as 11.
        SCOPED_TRACE(c.state * 100 + c.complete * 10 + c.marker);
        TearDown();
        SetUp();
        SetUpdate(c.state, c.complete, c.bytes, 301);
        // The fourth row needs the file to be absent, so one left by the row before must go first.
        unlink(UpdateFile().c_str());
        if (c.file)
            WriteWholeFile(UpdateFile(), c.file);
        if (c.marker)
            WriteWholeFile(m_dir.path + "/uj_kesz.hux", "");
        CHuxDoc::s_hooks.reconcileUpdate(Doc());
        EXPECT_EQ(c.stateAfter, Doc().m_updateState);
        EXPECT_EQ(c.completeAfter, Doc().m_updateComplete);
        EXPECT_EQ(c.bytesAfter, Doc().m_updateBytes);
        EXPECT_EQ(c.fileKept, FileExists(UpdateFile().c_str()) != 0);
        // The marker must be gone after the check, otherwise the next start would report the same
        // installation again.
        EXPECT_FALSE(FileExists((m_dir.path + "/uj_kesz.hux").c_str()));
        EXPECT_EQ(c.marker ? 1u : 0u, Doc().m_updateFinished) << "only an installed update is news";
    }
}

TEST_F(SessionUpdate, OnlyAnUpdateSignedWithTheInstallationsCertificateIsStarted) {
    const std::string d = m_dir.path + "/";
    // Both certificates carry the same subject and differ in their keys, so a check that compared
    // only names would accept the foreign one.
    Openssl("req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 -subj /CN=kiado -keyout " +
            d + "sign.key -out " + d + "sign.pem");
    Openssl("req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 -subj /CN=kiado -keyout " +
            d + "other.key -out " + d + "other.pem");
    const std::string program = Program(5000);
    WriteWholeFile(d + "program", program);
    // The option nodetach puts the program inside the signed file, and binary keeps its bytes from
    // line-end conversion. The launch must therefore receive the 5000 extracted bytes, not the
    // signed wrapper.
    Openssl("cms -sign -binary -nodetach -outform DER -in " + d + "program -signer " + d +
            "sign.pem -inkey " + d + "sign.key -out " + d + "good.cms");
    Openssl("cms -sign -binary -nodetach -outform DER -in " + d + "program -signer " + d +
            "other.pem -inkey " + d + "other.key -out " + d + "foreign.cms");
    std::string tampered = ReadWholeFile(d + "good.cms");
    size_t at = tampered.find("echo updated");
    ASSERT_NE(std::string::npos, at);
    // Swapping one letter for another keeps every length in the encoding valid, so the file still
    // parses and only its content no longer matches the signature.
    tampered[at] = 'E';

    static std::vector<std::string> launched;
    g_sessionHooks.launchUpdate = [](const CString& path) {
        // The file is read inside the hook, so the test sees exactly what would be run at that
        // moment, and its mode must give access to the owner alone.
        launched.push_back(ReadWholeFile(path.str()));
        struct stat st;
        EXPECT_EQ(0, stat(path, &st));
        EXPECT_EQ(0700u, st.st_mode & 0777);
        return TRUE;
    };
    InstallSessionHooks();
    struct Case {
        std::string file;
        bool started;
    } cases[] = {{ReadWholeFile(d + "good.cms"), true},
                 {tampered, false},
                 {ReadWholeFile(d + "foreign.cms"), false},
                 {program, false}};
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        InstallTestSettings(m_dir.path, "update.signing_certificate=" + d + "sign.pem\n");
        launched.clear();
        // The count equals the file's size in every row, so a refusal can only come from the
        // signature and not from a size mismatch.
        SetUpdate(0, 1, (DWORD)c.file.size(), 301);
        WriteWholeFile(UpdateFile(), c.file);
        CHuxDoc::s_hooks.startUpdate(Doc());
        EXPECT_EQ(c.started ? std::vector<std::string>{program} : std::vector<std::string>{}, launched);
        // A file that fails the check is never kept for another try.
        EXPECT_EQ(c.started, FileExists(UpdateFile().c_str()) != 0);
        EXPECT_EQ(c.started ? 1u : 0u, Doc().m_updateComplete);
    }
    g_sessionHooks.launchUpdate = nullptr;
}

namespace {

TEST_F(SessionUpdate, DocumentGoneMidSessionLeavesNoSilenceTimer) {
    InstallSessionHooks();
    int saved = g_sessionSilenceMs;
    g_sessionSilenceMs = 10;
    ArmSessionWatchdog(Doc());
    // Makes sure the timer really was armed; without this the test would pass even if nothing had
    // been started.
    ASSERT_NE(Doc().m_sessionWatchdog, 0);
    m_doc.reset();
    // Had the timer survived, it would now run on the destroyed document.
    GetEventLoop()->RunUntil([] { return false; }, 50);
    g_sessionSilenceMs = saved;
}

TEST_F(SessionUpdate, TheDocumentOwnsItsSessionPartsAndLeavesNoCallbackIntoThem) {
    InstallSessionHooks();
    // The document is built again after the hooks are installed, because the test expects it to
    // come with its mail sender and POP3 client.
    m_doc = std::make_unique<CHuxDoc>();
    ASSERT_TRUE(Doc().m_mailSender);
    ASSERT_TRUE(Doc().m_pop3);
    EXPECT_EQ(Doc().m_mailSender->m_pDoc, &Doc());
    EXPECT_EQ(Doc().m_pop3->m_pDoc, &Doc());
    // What a download under way leaves behind it: a lookup's handler and the pass's hooks.
    CPop3Client* pop3 = Doc().m_pop3;
    // The handler holds a bare pointer to the client, which dies with the document. Destruction
    // must clear it, or a late lookup answer would call into freed memory.
    HostLookupRecord().transferScreen = [pop3](int request) { Pop3HostResolved(*pop3, request); };
    Pop3Hooks().endTransfer = [](CHuxDoc& d) { d.m_transferState = 0; };
    m_doc.reset();
    EXPECT_FALSE(HostLookupRecord().transferScreen);
    EXPECT_FALSE(Pop3Hooks().endTransfer);
}

} // namespace
