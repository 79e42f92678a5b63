/*
 * These tests run whole sessions of the program against a scripted double of the central server. A
 * test fills the document with pending work, starts the double with a JSON scenario and calls Run
 * with the session type, here 2 for enrolment, 3 for registration or 5 for an ordinary transfer.
 * It then compares the command lines the double recorded with the expected ones, in order, and
 * checks what the session left in the document, profile, messages, hints and log. Tests that loop
 * over cases rebuild the fixture for each one, because these records add up over a session. The
 * later tests use a fixture that also installs the advert and security profile hooks, which are
 * static and must be cleared again.
 */
#include <algorithm>
#include <dirent.h>
#include <map>
#include <sys/stat.h>

#include "SessionFixture.h"
#include "adverts/ReklamList.h"
#include "adverts/ReklamSession.h"
#include "core/CMemStream.h"
#include "core/HuxFolder.h"
#include "core/InstallSettings.h"
#include "mailsec/IssuerList.h"
#include "mailsec/SecProfile.h"
#include "core/CProfileStore.h"
#include "core/FlatKey.h"
#include "core/ProfileKey.h"
#include "session/MailSender.h"
#include "session/SessionFile.h"
#include "session/SessionPhases.h"
#include "tests/TestSupport.h"
#include "tests/adverts/AdvertFiles.h"

namespace {

using testsupport::Hex;

// An element must equal s as a whole; a message that merely contains s does not count.
bool Contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

// Only the first occurrence is replaced, which is enough for message texts with a single
// placeholder. Without a match the text comes back unchanged. The argument is a copy, so the
// caller's string stays as it was.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

// The document starts without an installation number, so the session opens with NEW CLIENT instead
// of HELLO. Number, password and counter in the scenario have to arrive in the profile, and the
// item with code 324 has to fill the domain list.
TEST_F(SessionTest, EnrolmentStoresNumberSealedPasswordCounterAndItems) {
    // The length 5 is given because the bytes contain zeros, and a plain C string would end after
    // the first byte. The last of them, 0x0a, is 10, the length of "ex.example".
    std::string domains = Hex(std::string("\x01\x00\x00\x00\x0a", 5) + "ex.example");
    CentralDouble server(R"({"client_number": 4711, "client_password": "s3cr3t-pw", "counter": 7,
        "items": [{"code": 324, "hex": ")" +
                         domains + R"("}], "update": {"version": 301, "hex": "00"}})");
    // An ASSERT, not an EXPECT: if the session did not run to its end, the checks below would only
    // report follow-on failures.
    ASSERT_TRUE(Run(server, 2));
    CHuxDoc& doc = Doc();
    std::vector<std::string> expected = {"NEW CLIENT [" + std::to_string(doc.m_programVersion) + "] [" +
                                             doc.GetClientInfo().str() + "]",
                                         "NOT_RECEIVING", "ACCEPT", "EXIT"};
    EXPECT_EQ(expected, server.Lines());
    EXPECT_EQ(4711u, HuxProfile().GetInt(ProfileKey::InstallationNumber, 0));
    EXPECT_EQ(7u, HuxProfile().GetInt(ProfileKey::SessionCounter, 0));
    EXPECT_EQ(CString("s3cr3t-pw"), doc.GetInstallationPassword());
    // The getter above returns the password in clear, while the raw profile value must not contain
    // it. Both checks together show that it is sealed on storing and opened again on reading.
    CString stored = HuxProfile().GetString(ProfileKey::InstallationPassword, "");
    EXPECT_EQ(std::string::npos, stored.str().find("s3cr3t-pw")); // sealed in the profile
    ASSERT_EQ(1, doc.m_domains.GetSize());
    EXPECT_EQ(CString("ex.example"), doc.m_domains[0]);
    EXPECT_EQ(2u, doc.m_updateState); // the offer is noted; the download begins next time
    EXPECT_EQ(301u, doc.m_updateOffered);
    // The server's close after EXIT ends the complete session.
    EXPECT_TRUE(Contains(m_online, Text(1126)));
    // The hint 10000 marks the end of a session and must come exactly once, whichever way the
    // session ended. The tests for errors and lost links check the same count.
    EXPECT_EQ(1, HintCount(10000));
    EXPECT_EQ(2, doc.m_transferState);
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(std::string::npos, Log().find("s3cr3t-pw"));
}

// All the work an ordinary transfer can carry is prepared here, so that the expected lines fix its
// order: the removal first, then the forgotten key, the certificate check of each occupied flat,
// CHAT and the closing lines.
TEST_F(SessionTest, OrdinaryTransferRemovesChecksForgottenKeysAndRunsToExit) {
    CHuxDoc& doc = Doc();
    Occupy(0, 101, "anna");
    Occupy(1, 102, "bela");
    doc.m_installNumber = 4711;
    doc.m_sessionCounter = 3;
    doc.SetInstallationPassword("inst-pw");
    doc.m_removeUsers.m_userIds.Add(77);
    // The index is that of the flat, so the key belongs to bela and is sent with her user id 102.
    // The bracket in the key is deliberate: fields on the wire stand in brackets, and the password
    // goes out as a.b.
    doc.m_forgotKeys.Set(1, "a]b");
    // With nothing posted, the mail sender has nothing to relay.
    std::unique_ptr<CMailSender> sender = std::make_unique<CMailSender>(&doc);
    // The document's own sender is deleted before its pointer is overwritten, or it would leak.
    // The replacement stays the property of the unique_ptr; the document only borrows it.
    delete doc.m_mailSender;
    doc.m_mailSender = sender.get();
    CentralDouble server("{}");
    ASSERT_TRUE(Run(server, 5));
    // The document outlives this function's local sender, so it must let go of the pointer before
    // the unique_ptr destroys the object.
    doc.m_mailSender = nullptr;
    std::vector<std::string> expected = {"HELLO [4711] [inst-pw] [3] [" +
                                             std::to_string(doc.m_programVersion) + "] [" +
                                             doc.GetClientInfo().str() + "]",
                                         "REMOVE_USER [77]",
                                         "CHECK_PASS [102] [a.b]",
                                         "CHK_CERT [101] []",
                                         "CHK_CERT [102] []",
                                         "CHAT",
                                         "ACCEPT",
                                         "EXIT"};
    EXPECT_EQ(expected, server.Lines());
    // HELLO carried the old value 3; the finished session stores the next one, 4.
    EXPECT_EQ(4u, HuxProfile().GetInt(ProfileKey::SessionCounter, 0));
    // Work the server has confirmed leaves its list, so a later transfer finds nothing to send
    // twice.
    EXPECT_EQ(0, doc.m_removeUsers.m_userIds.GetSize());
    EXPECT_EQ(0, doc.m_forgotKeys.GetCount());
    // The new flat key is the typed security password, as the user will type it again.
    EXPECT_TRUE(FlatKeyMatches(doc.m_flats[1].m_flatKey.m_text, "a]b"));
    // The form with the dot exists on the wire only. If the flat key were made from it, the user's
    // real password a]b would no longer match.
    EXPECT_FALSE(FlatKeyMatches(doc.m_flats[1].m_flatKey.m_text, "a.b"));
    EXPECT_TRUE(Contains(m_online, Replace(Text(1052), "%s", "bela")));
    EXPECT_TRUE(Contains(m_online, Text(1126)));
    EXPECT_EQ(1, HintCount(1));
    EXPECT_EQ(1, HintCount(10000));
    // The log does show the commands sent, as the removal proves, but no password may appear in
    // it, neither as typed nor in the form sent.
    std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("Send:REMOVE_USER [77]"));
    for (const char* secret : {"inst-pw", "a]b", "a.b"})
        EXPECT_EQ(std::string::npos, log.find(secret)) << secret;
}

// One session carries two registrations: a new user in the first flat and an import in the third.
// Both must end as occupied flats, and since the session then goes on like an ordinary transfer,
// the certificate check already names the two new user ids.
TEST_F(SessionTest, RegistrationSendsNewUserWithAnswersAndImportThenOccupiesTheFlats) {
    CHuxDoc& doc = Doc();
    doc.m_installNumber = 4711;
    doc.SetInstallationPassword("inst-pw");
    // Makes a pending record in flat i and returns a reference to it. The flat owns the record and
    // the session drops it on success, so the reference must not be used after Run.
    auto record = [&](int i, BYTE kind, const char* password) -> RegistrationRecord& {
        doc.m_flats[i].m_registration = std::make_unique<RegistrationRecord>();
        RegistrationRecord& r = *doc.m_flats[i].m_registration;
        r.m_kind = kind;
        r.m_pending = 1;
        r.m_changed = 1;
        r.SetSecurityPassword(password);
        r.m_namePlate = "Lak\xF3";
        r.m_flatKey = "3f2a";
        return r;
    };
    RegistrationRecord& fresh = record(0, RegistrationRecord::kNewUser, "biztonsag1");
    fresh.m_fullName = "\xDAj Lak\xF3";
    fresh.m_addresses[0] = "uj@ex.example";
    fresh.m_addresses[2] = "masik@ex.example";
    fresh.m_answers = "keresztnev='\xDAj'\r\nvezeteknev='Lak\xF3'\r\n";
    // The profile numbers flats from 1, so this is the record of m_flats[0]. It is stored to show
    // further down that success removes the stored copy as well as the one in memory.
    fresh.Save(1);
    RegistrationRecord& brought = record(2, RegistrationRecord::kImport, "regi-pw");
    brought.m_addresses[0] = "regi@ex.example";
    // Copied before the run, because the record that holds the answers is gone afterwards.
    std::string answers = fresh.m_answers.str();

    CentralDouble server("{}");
    ASSERT_TRUE(Run(server, 3));
    std::vector<std::string> lines = server.Lines();
    ASSERT_EQ(10u, lines.size());
    // Only the command word with its blank, six characters, is compared; the fields of HELLO are
    // checked in the test of the ordinary transfer.
    lines[0] = lines[0].substr(0, 6);
    std::vector<std::string> expected = {"HELLO ",
                                         "NEW USER [biztonsag1] [uj@ex.example,masik@ex.example]",
                                         "SEND PROFILE [" + std::to_string(answers.size()) + "]",
                                         "IMPORT [regi-pw] [regi@ex.example]",
                                         "ACCEPT",
                                         "CHK_CERT [101] []",
                                         "CHK_CERT [201] []",
                                         "CHAT",
                                         "ACCEPT",
                                         "EXIT"};
    EXPECT_EQ(expected, lines);
    // SEND PROFILE announces the number of bytes, and the answers follow as one binary block. They
    // must arrive unchanged, including the accented single-byte characters and the line ends.
    ASSERT_EQ(1u, server.Binary().size());
    EXPECT_EQ(answers, server.Binary()[0]);

    UserSlot& a = doc.m_flats[0];
    EXPECT_TRUE(a.IsOccupied());
    EXPECT_EQ(101u, a.m_userId);
    // The address comes from the server's reply and replaces the one the user entered, while the
    // full name and the flat key are taken over from the registration record.
    EXPECT_EQ(CString("user1@example.test"), a.m_mailAddress);
    EXPECT_EQ(CString("\xDAj Lak\xF3"), a.m_userName);
    EXPECT_EQ(CString("3f2a"), a.m_flatKey.m_text);
    EXPECT_EQ(nullptr, a.m_registration);
    EXPECT_EQ(nullptr, HuxProfile().GetBlob(ProfileKey::Registration(1)));
    ASSERT_EQ(4, a.m_drawerNames.GetSize());
    EXPECT_EQ(CString(Text(1115).c_str()), a.m_drawerNames[0]);
    EXPECT_EQ(101u, HuxProfile().GetInt(ProfileKey::Flat(1, FlatField::UserId), 0));

    UserSlot& c = doc.m_flats[2];
    EXPECT_TRUE(c.IsOccupied());
    EXPECT_EQ(201u, c.m_userId);
    // Nothing in this test sets that name for the import, so it must come from the server's reply.
    // The address stays the one the record asked for.
    EXPECT_EQ(CString("Imported User"), c.m_userName);
    EXPECT_EQ(CString("regi@ex.example"), c.m_mailAddress);
    std::string log = Log();
    for (const char* secret : {"inst-pw", "biztonsag1", "regi-pw"})
        EXPECT_EQ(std::string::npos, log.find(secret)) << secret;
}

// Each case makes the server give one reply that the current state cannot accept. The session must
// then stop the remaining work, still send EXIT, and show exactly one message box.
TEST_F(SessionTest, ErrorRepliesAndRepliesTheStateCannotTakeEndTheSessionWithExit) {
    struct Case {
        // A piece of JSON that is pasted between the braces of "replies" below. It names the
        // command and the replies to it; commands not named get the double's usual answer.
        const char* replies;
        bool removal;
        std::vector<std::string> lines; // after HELLO
        // The known error replies 501 and 508 have texts of their own. Other numbers are put into
        // text 1294, so a 550 gives that text with "550" for its %ld. A line without a reply
        // number gives text 1122.
        std::string message;
    } cases[] = {
        {R"("HELLO": [["550 [busy]"]])", false, {"EXIT"}, Replace(Text(1294), "%ld", "550")},
        {R"("HELLO": [["501"]])", false, {"EXIT"}, Text(1023)},
        {R"("CHAT": [["508"]])", false, {"CHK_CERT [101] []", "CHAT", "EXIT"}, Text(1297)},
        {R"("HELLO": [["201 [x]"]])", false, {"EXIT"}, Replace(Text(1294), "%ld", "201")},
        // A 200 to a removal would repeat the removal for ever.
        {R"("REMOVE_USER": [["200 [again]"]])",
         true,
         {"REMOVE_USER [77]", "EXIT"},
         Replace(Text(1294), "%ld", "200")},
        {R"("CHAT": [["999 [what]"]])",
         false,
         {"CHK_CERT [101] []", "CHAT", "EXIT"},
         Replace(Text(1294), "%ld", "999")},
        {R"("CHAT": [["hello there"]])", false, {"CHK_CERT [101] []", "CHAT", "EXIT"}, Text(1122)},
        // An announced length beyond the bound is not taken.
        {R"("CHAT": [["320 [99999999999]"]])",
         false,
         {"CHK_CERT [101] []", "CHAT", "EXIT"},
         Replace(Text(1294), "%ld", "320")},
        {R"("CHAT": [["321 [-5]"]])",
         false,
         {"CHK_CERT [101] []", "CHAT", "EXIT"},
         Replace(Text(1294), "%ld", "321")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.replies);
        // The test framework has already called SetUp once before the body, so each round first
        // closes the fixture that is open and then opens a fresh one. The framework's own TearDown
        // closes the last. Without this, boxes and hints of earlier cases would be counted again.
        TearDown();
        SetUp();
        CHuxDoc& doc = Doc();
        Occupy(0, 101, "anna");
        // REMOVE_USER is sent only when there is a user to remove, so the case that scripts a
        // reply to it needs this entry to reach that state.
        if (c.removal)
            doc.m_removeUsers.m_userIds.Add(77);
        CentralDouble server(std::string("{\"replies\": {") + c.replies + "}}");
        ASSERT_TRUE(Run(server, 5));
        std::vector<std::string> lines = server.Lines();
        ASSERT_FALSE(lines.empty());
        // Drops the HELLO line, which is the same for all cases. The check before it matters,
        // since erasing from an empty vector is undefined.
        lines.erase(lines.begin());
        EXPECT_EQ(c.lines, lines);
        EXPECT_EQ(std::vector<std::string>{c.message}, m_boxes);
        EXPECT_EQ(2, doc.m_transferState);
        EXPECT_EQ(1, HintCount(10000));
        EXPECT_EQ(0, doc.m_serverError);
    }
}

// The same reply number weighs differently by command. A 402 to NEW USER ends the session with a
// box, while a 402 to IMPORT only shows a line and the session goes on to CHAT. An accepted import
// with user id 0 is refused by the program itself and ends the session.
TEST_F(SessionTest, RefusedRegistrationsEndOrSkipAsTheirReplySays) {
    struct Case {
        BYTE kind;
        const char* replies;
        std::vector<std::string> lines; // after HELLO
        std::string online, box;
        bool recordKept;
    } cases[] = {
        {RegistrationRecord::kNewUser,
         R"("NEW USER": [["402"]])",
         {"NEW USER [pw1] [a@ex.example]", "EXIT"},
         "",
         Replace(Text(1294), "%ld", "402"),
         true},
        {RegistrationRecord::kImport,
         R"("IMPORT": [["201 [0] [nobody]"]])",
         {"IMPORT [pw1] [a@ex.example]", "EXIT"},
         "",
         Replace(Text(1294), "%ld", "201"),
         false},
        {RegistrationRecord::kImport,
         R"("IMPORT": [["402"]])",
         {"IMPORT [pw1] [a@ex.example]", "CHAT", "ACCEPT", "EXIT"},
         Replace(Text(2308), "%s", "a@ex.example"),
         "",
         false},
        {RegistrationRecord::kImport,
         R"("IMPORT": [["403"]])",
         {"IMPORT [pw1] [a@ex.example]", "CHAT", "ACCEPT", "EXIT"},
         Replace(Text(1025), "%s", "a@ex.example"),
         "",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.replies);
        TearDown();
        SetUp();
        CHuxDoc& doc = Doc();
        doc.m_flats[0].m_registration = std::make_unique<RegistrationRecord>();
        RegistrationRecord& r = *doc.m_flats[0].m_registration;
        r.m_kind = c.kind;
        r.m_pending = 1;
        r.SetSecurityPassword("pw1");
        r.m_addresses[0] = "a@ex.example";
        CentralDouble server(std::string("{\"replies\": {") + c.replies + "}}");
        ASSERT_TRUE(Run(server, 3));
        std::vector<std::string> lines = server.Lines();
        ASSERT_FALSE(lines.empty());
        lines.erase(lines.begin());
        EXPECT_EQ(c.lines, lines);
        if (!c.online.empty()) {
            EXPECT_TRUE(Contains(m_online, c.online));
        }
        // An empty box text in the case means that no box at all may appear, not a box with empty
        // text.
        EXPECT_EQ(c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box}, m_boxes);
        // Of these cases only the refused new user keeps its record; the import's record is
        // dropped whether the session ends or goes on. In none of them does the flat become
        // occupied, which is why no CHK_CERT line is expected.
        EXPECT_EQ(c.recordKept, doc.m_flats[0].m_registration != nullptr);
        EXPECT_FALSE(doc.m_flats[0].IsOccupied());
    }
}

// The server closes the link at a different point in each case: instead of a reply, in the middle
// of announced data (4 of 100 bytes), within an unfinished line, or right after a complete
// enrolment reply. All must end alike, with one closing hint and without a box.
TEST_F(SessionTest, ADroppedLinkAtAnyPhaseEndsOnceWithTheLostConnectionText) {
    struct Case {
        int type;
        const char* replies;
    } cases[] = {
        {5, R"("HELLO": [[{"close": true}]])"},
        {5, R"("REMOVE_USER": [[{"close": true}]])"},
        {5, R"("CHECK_PASS": [[{"close": true}]])"},
        {5, R"("CHAT": [[{"close": true}]])"},
        {5, R"("CHAT": [["320 [100]", {"raw_hex": "41424344"}, {"close": true}]])"},
        // A reply without its LF is never taken.
        {5, R"("CHAT": [["295 shown", {"raw_hex": "32323020"}, {"close": true}]])"},
        {2, R"("NEW CLIENT": [["301 [99] [pw] [x] [1]", {"close": true}]])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.replies);
        TearDown();
        SetUp();
        CHuxDoc& doc = Doc();
        Occupy(0, 101, "anna");
        // The removal and the forgotten key are there for every case, so that the ordinary
        // transfers pass through REMOVE_USER and CHECK_PASS and the scripted close is reached.
        doc.m_removeUsers.m_userIds.Add(77);
        doc.m_forgotKeys.Set(0, "pw");
        CentralDouble server(std::string("{\"replies\": {") + c.replies + "}}");
        ASSERT_TRUE(Run(server, c.type));
        EXPECT_TRUE(Contains(m_online, Text(1150)));
        EXPECT_EQ(2, doc.m_transferState);
        EXPECT_EQ(1, HintCount(10000));
        EXPECT_TRUE(m_boxes.empty());
        // A transfer cut off within its data must not leave its session file marked as open.
        EXPECT_FALSE(doc.m_sessionFileOpen[0]);
        // An enrolment that did not reach its end stores nothing.
        EXPECT_EQ(0u, HuxProfile().GetInt(ProfileKey::InstallationNumber, 0));
    }
}

TEST_F(SessionTest, SilenceFromTheServerEndsTheSessionWithinTheBound) {
    // Lowers the program's waiting bound to 300 ms, so that the test does not sit through the
    // normal one. It has to be set before the session starts.
    g_sessionSilenceMs = 300;
    CHuxDoc& doc = Doc();
    CentralDouble server(R"({"replies": {"HELLO": [[{"silence": true}]]}})");
    ASSERT_TRUE(Run(server, 5));
    std::vector<std::string> lines = server.Lines();
    // HELLO and EXIT: the program still takes its leave when the server has not answered at all.
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("EXIT", lines[1]);
    EXPECT_EQ(std::vector<std::string>{Text(1122)}, m_boxes);
    EXPECT_EQ(2, doc.m_transferState);
}

// ---- the certificate check and the advert exchange

namespace {

// Takes the path of a PEM file, not its text. The path stands in single quotes for the shell, so
// it must not contain one itself.
std::string PemToDer(const std::string& pem) {
    int status = 0;
    std::string der = testsupport::RunCommand("openssl x509 -in '" + pem + "' -outform DER", status);
    EXPECT_EQ(0, status) << pem;
    return der;
}

// The received certificate of a flat's security profile, as DER; empty without one.
std::string Received(const UserSlot& flat) {
    X509* cert = flat.m_secProfile ? flat.m_secProfile->m_receivedCert : nullptr;
    // With der null, i2d_X509 allocates the buffer and returns its length, or a negative number on
    // failure, which becomes an empty string here. The buffer has to be released with
    // OPENSSL_free; that accepts the null left when there is no certificate.
    unsigned char* der = nullptr;
    int n = cert ? i2d_X509(cert, &der) : 0;
    std::string out(reinterpret_cast<const char*>(der), n > 0 ? (size_t)n : 0);
    OPENSSL_free(der);
    return out;
}

// A failed ASSERT leaves only this helper, not the test that called it. The helper returns void
// because the ASSERT macros require it.
void Receive(UserSlot& flat, const std::string& der, const char* tag) {
    ASSERT_TRUE(flat.m_secProfile);
    ASSERT_TRUE(flat.m_secProfile->StoreReceivedCert((const BYTE*)der.data(), (int)der.size(), tag));
}

// Adds the parts that adverts and certificates need to the session fixture. They are connected
// through static hooks and a program-wide issuer list, which outlive a single test, so TearDown
// has to undo them or they would act in the tests that follow.
class AdvertSessionTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        InstallAdvertHooks();
        InstallSecProfileHooks();
    }
    void TearDown() override {
        SessionTest::TearDown();
        // These four hooks are cleared only for a test that installed the session hooks itself and
        // said so in m_sessionParts.
        if (m_sessionParts) {
            CHuxDoc::s_hooks.createOwned = nullptr;
            CHuxDoc::s_hooks.destroyOwned = nullptr;
            CHuxDoc::s_hooks.reconcileUpdate = nullptr;
            CHuxDoc::s_hooks.startUpdate = nullptr;
        }
        g_advertHooks = SessionAdvertHooks{};
        UserSlot::s_secProfileHooks = UserSlot::SecProfileHooks{};
        CHuxFolder::s_processSecureMessage = nullptr;
        FreeGlobalIssuerList();
        CHuxDoc::Hooks& h = CHuxDoc::s_hooks;
        h.loadAdverts = nullptr;
        h.houseAdvertShare = nullptr;
        h.flatAdvertShare = nullptr;
        h.lastStatisticsMail = nullptr;
        h.makeStatisticsMail = nullptr;
        h.saveStatistics = nullptr;
        h.now = nullptr;
    }
    std::string Path(const std::string& name) const { return m_dir.path + "/" + name; }
    // To be set by a test right after it calls InstallSessionHooks; TearDown relies on it.
    bool m_sessionParts = false;
    // Names of the files in the test folder that begin with huxa, sorted because readdir promises
    // no order. The prefix alone decides, so a file such as huxa_keep.dat is listed too.
    std::vector<std::string> AdvertFilesOnDisk() const {
        std::vector<std::string> names;
        if (DIR* d = opendir(m_dir.path.c_str())) {
            while (dirent* e = readdir(d))
                if (std::string(e->d_name).rfind("huxa", 0) == 0)
                    names.push_back(e->d_name);
            closedir(d);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

// The lines from the first match to the end, which lets a test leave out the earlier phases.
// Without a match the result is empty, so a comparison with expected lines fails instead of
// passing by chance.
std::vector<std::string> From(const std::vector<std::string>& lines, const std::string& first) {
    auto at = std::find(lines.begin(), lines.end(), first);
    return std::vector<std::string>(at, lines.end());
}

} // namespace

// The four flats cover the possible outcomes: no certificate on either side, the same tag, another
// tag, and a tag the server has no certificate for. Index 2 stays unoccupied and must be passed
// over.
TEST_F(AdvertSessionTest, CertificateCheckAsksForEveryOccupiedFlatAndTakesWhatTheServerSends) {
    const TlsMaterial& t = TlsMaterial::Get();
    const std::string current = PemToDer(t.serverPem), fresh = PemToDer(t.clientPem);
    CHuxDoc& doc = Doc();
    Occupy(0, 101, "anna"); // no certificate
    Occupy(1, 102, "bela"); // holds the current one
    Occupy(3, 104, "dora"); // an older one: the new one comes
    Occupy(4, 105, "erno"); // one the service no longer holds
    Receive(doc.m_flats[1], current, "t102");
    // The same certificate as in flat 1, but under an older tag. Only the tag is sent to the
    // server, so it alone makes the difference between keeping and replacing.
    Receive(doc.m_flats[3], current, "old104");
    Receive(doc.m_flats[4], current, "gone");
    CentralDouble server(R"({"users": [101, 102, 104, 105],
        "certificates": {"102": {"tag": "t102", "pem": ")" +
                         t.serverPem + R"("}, "104": {"tag": "new104", "pem": ")" + t.clientPem +
                         R"("}}, "issuers": [")" + t.caPem + R"(", ")" + t.rogueCaPem + R"("]})");
    ASSERT_TRUE(Run(server, 5));
    std::vector<std::string> lines = server.Lines();
    lines.erase(lines.begin());
    EXPECT_EQ((std::vector<std::string>{"CHK_CERT [101] []", "CHK_CERT [102] [t102]",
                                        "CHK_CERT [104] [old104]", "CHK_CERT [105] [gone]", "CHAT", "ACCEPT",
                                        "ADVERTNUM [0]", "WAITFORADVERT []", "EXIT"}),
              lines);
    EXPECT_EQ(fresh, Received(doc.m_flats[3]));
    EXPECT_EQ(CString("new104"), doc.m_flats[3].m_secProfile->m_certTag);
    EXPECT_EQ(current, Received(doc.m_flats[1])) << "the current certificate stays";
    // When the server has no certificate for the user, the local one goes together with its tag; a
    // tag left behind would be sent again at the next check.
    EXPECT_EQ("", Received(doc.m_flats[4]));
    EXPECT_EQ(CString(""), doc.m_flats[4].m_secProfile->m_certTag);
    EXPECT_EQ("", Received(doc.m_flats[0]));
    // The issuers replace the program-wide list, which the store keeps.
    ASSERT_EQ(2, GetGlobalIssuerList()->GetCount());
    // Reads the list again from the store, so the second count shows that the issuers were saved
    // and not just held in memory.
    ReloadGlobalIssuerList();
    EXPECT_EQ(2, GetGlobalIssuerList()->GetCount());
    EXPECT_NE(std::string::npos, Log().find("Cert received..."));
    EXPECT_NE(std::string::npos, Log().find("Signers received... "));
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(AdvertSessionTest, ACertificateThatDoesNotDecodeChangesNothingAndTheCheckGoesOn) {
    const std::string kept = PemToDer(TlsMaterial::Get().serverPem);
    // "!!!!" is no base64; "QUJD" is, but of no certificate.
    for (const char* item : {"21212121", "51554a44"}) {
        SCOPED_TRACE(item);
        TearDown();
        SetUp();
        CHuxDoc& doc = Doc();
        Occupy(0, 101, "anna");
        Occupy(2, 103, "cili");
        Receive(doc.m_flats[0], kept, "keep");
        // The last field of the 312 reply is the length of the data after it: both items are 4
        // bytes long. The second reply answers the second flat's check, which is reached only if
        // the bad data was read completely.
        CentralDouble server(std::string(R"({"replies": {"CHK_CERT": [["312 [1] [new] [4]", {"raw_hex": ")") +
                             item + R"("}], ["211"]]}})");
        ASSERT_TRUE(Run(server, 5));
        std::vector<std::string> lines = server.Lines();
        // Guards the iterator range below, which reaches up to the fourth line.
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ((std::vector<std::string>{"CHK_CERT [101] [keep]", "CHK_CERT [103] []", "CHAT"}),
                  std::vector<std::string>(lines.begin() + 1, lines.begin() + 4));
        EXPECT_EQ(kept, Received(doc.m_flats[0]));
        EXPECT_EQ(CString("keep"), doc.m_flats[0].m_secProfile->m_certTag);
        EXPECT_NE(std::string::npos, Log().find("Cert DER error!\n"));
    }
}

TEST_F(AdvertSessionTest, TheServerBringsTheAdvertListUpToDateAndItSurvivesARestart) {
    using advertfx::AdvertFile;
    CHuxDoc& doc = Doc();
    Occupy(0, 101, "anna");
    Occupy(1, 102, "bela");
    // Advert 5 is held from an earlier transfer and was shown once; advert 6 is held too.
    std::string five = AdvertFile(5), six = AdvertFile(6);
    ReklamRecord* old = doc.m_reklamList->AddReceived(0x01, 5, (const BYTE*)five.data(), (DWORD)five.size());
    ASSERT_NE(nullptr, old);
    // Loading counts as showing the advert. That is why WAITFORADVERT names 5 but not 6, which is
    // held without having been loaded.
    old->Load();
    ASSERT_NE(nullptr, doc.m_reklamList->AddReceived(0x02, 6, (const BYTE*)six.data(), (DWORD)six.size()));
    const std::string a17 = AdvertFile(17, "b17", 3, "L17", 2, "FORM"), a18 = AdvertFile(18),
                      a5 = AdvertFile(5, "new five");
    // The steps cover new, replaced, changed and deleted adverts, each with a faulty partner:
    // advert 18 is for a user unknown here, the change of 18 names no users, and id 77 does not
    // exist. Each fault must give an error line without stopping the steps that follow.
    CentralDouble server(R"({"users": [101, 102], "held_adverts": [5, 6], "adverts": [
        {"new": {"id": 17, "users": "101,0", "hex": ")" +
                         Hex(a17) + R"("}},
        {"new": {"id": 18, "users": "999", "hex": ")" +
                         Hex(a18) + R"("}},
        {"new": {"id": 5, "users": "102", "hex": ")" +
                         Hex(a5) + R"("}},
        {"change": "17,102,0"},
        {"change": "18"},
        {"change": "77,101"},
        {"save": true},
        {"delete": [6, 77]},
        {"list": true}]})");
    ASSERT_TRUE(Run(server, 5));
    std::vector<std::string> lines = From(server.Lines(), "ADVERTNUM [2]");
    ASSERT_FALSE(lines.empty()) << server.Lines().size();
    ReklamRecord* r17 = doc.m_reklamList->Find(17);
    ReklamRecord* r18 = doc.m_reklamList->Find(18);
    ReklamRecord* r5 = doc.m_reklamList->Find(5);
    ASSERT_TRUE(r17 && r18 && r5);
    // File numbers are given out while the adverts arrive, so the expected lines take them from
    // the records.
    auto fid = [](ReklamRecord* r) { return std::to_string(r->m_fileNumber); };
    EXPECT_EQ((std::vector<std::string>{
                  "ADVERTNUM [2]", "WAITFORADVERT [5]", "ADVRECEIVED",
                  "ERROR adv4 gives me adv for no one: 341 [18] [999] [" + std::to_string(a18.size()) + "]",
                  "ADVRECEIVED", "ADVRECEIVED", "ERROR reklam-vect 0:18",
                  "ERROR adv-chg sends no valid r_id:77,101", "ADVCHGOK",
                  "ERROR adv-del failed due to an invalid id:77", "ADVDELOK",
                  "ADV_LIST [17] [102,0] [" + fid(r17) + "] [0]", "ADV_LIST [18] [] [" + fid(r18) + "] [0]",
                  "ADV_LIST [5] [102] [" + fid(r5) + "] [0]", "ADV_LIST_END", "EXIT"}),
              lines);
    std::vector<std::string> events = server.Events();
    EXPECT_TRUE(Contains(events, "list ok")) << testing::PrintToString(events);
    // Each advert in its file as it came, the replaced and the deleted ones gone.
    EXPECT_EQ(a17, ReadWholeFile(r17->GetPath().str()));
    EXPECT_EQ(a18, ReadWholeFile(r18->GetPath().str()));
    EXPECT_EQ(a5, ReadWholeFile(r5->GetPath().str()));
    // The list is compared with the whole folder, so a file left over from the old advert 5 or
    // from the deleted 6 would show up here.
    std::vector<std::string> files = {ReklamFileName(r17->m_fileNumber).str(),
                                      ReklamFileName(r18->m_fileNumber).str(),
                                      ReklamFileName(r5->m_fileNumber).str()};
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, AdvertFilesOnDisk());
    EXPECT_EQ(1u, doc.m_reklamListChanged);
    EXPECT_EQ(nullptr, doc.GetCurrentReklam()) << "no advert shows until the next start";
    EXPECT_EQ(1, HintCount(2001));
    EXPECT_NE(std::string::npos, Log().find("Deleted reklam, locked\r\n"));
    EXPECT_NE(std::string::npos, Log().find("Receiving advert for 101,0\r\n"));

    // After a restart the list is read back from the profile in the same order.
    const DWORD fids[3] = {r17->m_fileNumber, r18->m_fileNumber, r5->m_fileNumber};
    for (CSessionFile*& f : doc.m_sessionFiles) {
        delete f;
        f = nullptr;
    }
    // Dropping the document and asking for it again stands for a restart. The record pointers from
    // above must not be used from here on; their file numbers were copied beforehand.
    m_doc.reset();
    CHuxDoc& again = Doc();
    ASSERT_EQ(3, again.m_reklamList->GetCount());
    // A flat sets the bit of its index, and the user id 0 sets 0x20. Advert 17 ended with "102,0",
    // so it has 0x02 for flat 1 and 0x20, together 0x22. Advert 18 has no known user left, and
    // advert 5 has 102 alone. Advert 5 comes last because its replacement was added at the end.
    const DWORD ids[3] = {17, 18, 5}, flags[3] = {0x22, 0x00, 0x02};
    for (int i = 0; i < 3; ++i) {
        ReklamRecord* r = again.m_reklamList->GetAt(i);
        EXPECT_EQ(ids[i], r->m_advertId);
        EXPECT_EQ(fids[i], r->m_fileNumber);
        // Only the six low bits hold the recipients; the others are left out of the comparison.
        EXPECT_EQ(flags[i], r->m_flags & 0x3F);
    }
}

TEST_F(AdvertSessionTest, APurgeEmptiesTheListAndDeletesEveryAdvertFile) {
    using advertfx::AdvertFile;
    CHuxDoc& doc = Doc();
    Occupy(0, 101, "anna");
    for (DWORD id : {3u, 4u}) {
        std::string f = AdvertFile(id);
        ASSERT_NE(nullptr, doc.m_reklamList->AddReceived(0x01, id, (const BYTE*)f.data(), (DWORD)f.size()));
    }
    // A stray file of the same naming goes too; other files stay.
    WriteWholeFile(Path("huxa9999.dat"), "x");
    WriteWholeFile(Path("huxa_keep.dat"), "x");
    CentralDouble server(R"({"users": [101], "held_adverts": [3, 4], "adverts": [{"purge": true},
        {"list": true}]})");
    ASSERT_TRUE(Run(server, 5));
    EXPECT_EQ((std::vector<std::string>{"ADVERTNUM [2]", "WAITFORADVERT []", "ADV_PURGE_OK", "ADV_LIST_END",
                                        "EXIT"}),
              From(server.Lines(), "ADVERTNUM [2]"));
    EXPECT_TRUE(Contains(server.Events(), "list ok"));
    EXPECT_EQ(0, doc.m_reklamList->GetCount());
    EXPECT_EQ(std::vector<std::string>{"huxa_keep.dat"}, AdvertFilesOnDisk());
    EXPECT_EQ(1, HintCount(2001));
    // The emptied list is written as a blob of two words, the second being 0, and the key is not
    // removed from the profile. Hex makes a difference readable in the test output.
    std::unique_ptr<CMemStream> blob = HuxProfile().GetBlob(ProfileKey::AdvertList);
    ASSERT_NE(nullptr, blob);
    EXPECT_EQ(Hex(advertfx::U32(0x0AD50100) + advertfx::U32(0)),
              Hex(std::string((const char*)blob->GetData(), blob->GetLength())));
}

// An advert can be refused because the list is full or because it is one byte too long. In both
// cases its bytes must still be read from the link, or they would be taken for the next command.
TEST_F(AdvertSessionTest, AnAdvertTheListCannotTakeIsReadPastWithAnErrorLine) {
    struct Case {
        int held;
        size_t length;
        std::string error;
    } cases[] = {
        {kMaxReklams, 40, "ERROR adv list full: 341 [900] [101] [40]"},
        {0, (size_t)kMaxAdvertLength + 1,
         "ERROR adv too long: 341 [900] [101] [" + std::to_string(kMaxAdvertLength + 1) + "]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        TearDown();
        SetUp();
        // Done before Doc() is called, so that no stored list is read in and the count starts from
        // zero.
        HuxProfile().Delete(ProfileKey::AdvertList);
        CHuxDoc& doc = Doc();
        Occupy(0, 101, "anna");
        // Fills the list to its limit without files. The ids from 10000 up cannot collide with 900
        // and 901, the adverts the server sends.
        for (int i = 0; i < c.held; ++i)
            doc.m_reklamList->NewRecord(0x01, 10000 + (DWORD)i, (DWORD)i);
        // An advert file with this body has 27 bytes besides the body, so a length of 40 needs 13
        // letters. The check below catches a change in that overhead, which would shift the test
        // off the exact limit.
        std::string data = advertfx::AdvertFile(900, std::string(c.length - 27, 'j'));
        ASSERT_EQ(c.length, data.size());
        WriteWholeFile(Path("big.dat"), data);
        CentralDouble server(R"({"users": [101], "adverts": [{"new": {"id": 900, "users": "101", "file": ")" +
                             Path("big.dat") + R"("}}, {"new": {"id": 901, "users": "101", "hex": "00"}}]})");
        ASSERT_TRUE(Run(server, 5, 30000));
        std::vector<std::string> lines = From(server.Lines(), c.error);
        // The stream stays in step: the next advert is taken as usual.
        EXPECT_EQ((std::vector<std::string>{
                      c.error, c.held ? "ERROR adv list full: 341 [901] [101] [1]" : "ADVRECEIVED", "EXIT"}),
                  lines);
        EXPECT_EQ(nullptr, doc.m_reklamList->Find(900));
        // The full list keeps its size, as both adverts are refused. The empty one ends with a
        // single record, the short advert 901.
        EXPECT_EQ(c.held ? c.held : 1, doc.m_reklamList->GetCount());
        EXPECT_TRUE(m_boxes.empty());
    }
}

// The user gets an id and address only during this session, yet the certification request must go
// out in it. This ties the registration, the certificate check, the mail sending and the adverts
// together in their order.
TEST_F(AdvertSessionTest, ANewUsersCertificationRequestLeavesInTheSameTransfer) {
    InstallSessionHooks();
    m_sessionParts = true;
    InstallSettings().Set(InstallKey::kCaRequestAddress, "ca@ex.example");
    CHuxDoc& doc = Doc();
    // The key the new user generated while moving in awaits certification.
    doc.m_flats[0].m_secProfile->m_pendingKey = EVP_RSA_gen(2048);
    doc.m_installNumber = 4711;
    doc.SetInstallationPassword("inst-pw");
    doc.m_flats[0].m_registration = std::make_unique<RegistrationRecord>();
    RegistrationRecord& r = *doc.m_flats[0].m_registration;
    r.m_kind = RegistrationRecord::kNewUser;
    r.m_pending = 1;
    r.SetSecurityPassword("pw1");
    r.m_fullName = "Uj Lako";
    r.m_addresses[0] = "uj@ex.example";
    const std::string out = Path("relay-out"), root = Path("relay-mail");
    // The order matters, because mkdir does not create missing parents: root has to exist before
    // its subfolder for user 101.
    for (const std::string& d : {out, root, root + "/101"})
        mkdir(d.c_str(), 0700);
    CentralDouble server(R"({"users": [101], "relay": {"out_dir": ")" + out + R"(", "mail_root": ")" + root +
                         R"("}})");
    ASSERT_TRUE(Run(server, 3, 30000));
    std::vector<std::string> lines = server.Lines();
    // The position of a line in the record. A line that is missing gets lines.size(), so it can
    // never count as coming before another.
    auto at = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) - lines.begin(); };
    EXPECT_LT(at("CHK_CERT [101] []"), at("SMTP"));
    EXPECT_LT(at("SMTP"), at("ADVERTNUM [0]"));
    EXPECT_LT(at("ADVERTNUM [0]"), at("POP3 [101]"));
    std::string letter = ReadWholeFile(out + "/letter-1.eml");
    EXPECT_NE(std::string::npos, letter.find("Subject: Certification request (PKCS#10)\r\n")) << letter;
    EXPECT_EQ("FROM user1@example.test\nTO ca@ex.example\n", ReadWholeFile(out + "/letter-1.env"));
}
