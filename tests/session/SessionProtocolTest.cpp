#include <algorithm>

#include "SessionFixture.h"
#include "core/CProfileStore.h"
#include "core/FlatKey.h"
#include "core/ProfileKey.h"
#include "session/MailSender.h"
#include "session/SessionFile.h"
#include "session/SessionPhases.h"
#include "tests/TestSupport.h"

namespace {

using testsupport::Hex;

bool Contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

TEST_F(SessionTest, EnrolmentStoresNumberSealedPasswordCounterAndItems) {
    std::string domains = Hex(std::string("\x01\x00\x00\x00\x0a", 5) + "ex.example");
    CentralDouble server(R"({"client_number": 4711, "client_password": "s3cr3t-pw", "counter": 7,
        "items": [{"code": 324, "hex": ")" +
                         domains + R"("}], "update": {"version": 301, "hex": "00"}})");
    ASSERT_TRUE(Run(server, 2));
    CHuxDoc& doc = Doc();
    std::vector<std::string> expected = {"NEW CLIENT [" + std::to_string(doc.m_programVersion) + "] [" +
                                             doc.GetClientInfo().str() + "]",
                                         "NOT_RECEIVING", "ACCEPT", "EXIT"};
    EXPECT_EQ(expected, server.Lines());
    EXPECT_EQ(4711u, HuxProfile().GetInt(ProfileKey::InstallationNumber, 0));
    EXPECT_EQ(7u, HuxProfile().GetInt(ProfileKey::SessionCounter, 0));
    EXPECT_EQ(CString("s3cr3t-pw"), doc.GetInstallationPassword());
    CString stored = HuxProfile().GetString(ProfileKey::InstallationPassword, "");
    EXPECT_EQ(std::string::npos, stored.str().find("s3cr3t-pw")); // sealed in the profile
    ASSERT_EQ(1, doc.m_domains.GetSize());
    EXPECT_EQ(CString("ex.example"), doc.m_domains[0]);
    EXPECT_EQ(2u, doc.m_updateState); // the offer is noted; the download begins next time
    EXPECT_EQ(301u, doc.m_updateOffered);
    // The server's close after EXIT ends the complete session.
    EXPECT_TRUE(Contains(m_online, Text(1126)));
    EXPECT_EQ(1, HintCount(10000));
    EXPECT_EQ(2, doc.m_transferState);
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(std::string::npos, Log().find("s3cr3t-pw"));
}

TEST_F(SessionTest, OrdinaryTransferRemovesChecksForgottenKeysAndRunsToExit) {
    CHuxDoc& doc = Doc();
    Occupy(0, 101, "anna");
    Occupy(1, 102, "bela");
    doc.m_installNumber = 4711;
    doc.m_sessionCounter = 3;
    doc.SetInstallationPassword("inst-pw");
    doc.m_removeUsers.m_userIds.Add(77);
    doc.m_forgotKeys.Set(1, "a]b");
    // With nothing posted, the mail sender has nothing to relay.
    std::unique_ptr<CMailSender> sender = std::make_unique<CMailSender>(&doc);
    delete doc.m_mailSender;
    doc.m_mailSender = sender.get();
    CentralDouble server("{}");
    ASSERT_TRUE(Run(server, 5));
    doc.m_mailSender = nullptr;
    std::vector<std::string> expected = {"HELLO [4711] [inst-pw] [3] [" +
                                             std::to_string(doc.m_programVersion) + "] [" +
                                             doc.GetClientInfo().str() + "]",
                                         "REMOVE_USER [77]",
                                         "CHECK_PASS [102] [a.b]",
                                         "CHAT",
                                         "ACCEPT",
                                         "EXIT"};
    EXPECT_EQ(expected, server.Lines());
    EXPECT_EQ(4u, HuxProfile().GetInt(ProfileKey::SessionCounter, 0));
    EXPECT_EQ(0, doc.m_removeUsers.m_userIds.GetSize());
    EXPECT_EQ(0, doc.m_forgotKeys.GetCount());
    // The new flat key is the typed security password, as the user will type it again.
    EXPECT_TRUE(FlatKeyMatches(doc.m_flats[1].m_flatKey.m_text, "a]b"));
    EXPECT_FALSE(FlatKeyMatches(doc.m_flats[1].m_flatKey.m_text, "a.b"));
    EXPECT_TRUE(Contains(m_online, Replace(Text(1052), "%s", "bela")));
    EXPECT_TRUE(Contains(m_online, Text(1126)));
    EXPECT_EQ(1, HintCount(1));
    EXPECT_EQ(1, HintCount(10000));
    std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("Send:REMOVE_USER [77]"));
    for (const char* secret : {"inst-pw", "a]b", "a.b"})
        EXPECT_EQ(std::string::npos, log.find(secret)) << secret;
}

TEST_F(SessionTest, RegistrationSendsNewUserWithAnswersAndImportThenOccupiesTheFlats) {
    CHuxDoc& doc = Doc();
    doc.m_installNumber = 4711;
    doc.SetInstallationPassword("inst-pw");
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
    fresh.Save(1);
    RegistrationRecord& brought = record(2, RegistrationRecord::kImport, "regi-pw");
    brought.m_addresses[0] = "regi@ex.example";
    std::string answers = fresh.m_answers.str();

    CentralDouble server("{}");
    ASSERT_TRUE(Run(server, 3));
    std::vector<std::string> lines = server.Lines();
    ASSERT_EQ(8u, lines.size());
    lines[0] = lines[0].substr(0, 6);
    std::vector<std::string> expected = {"HELLO ",
                                         "NEW USER [biztonsag1] [uj@ex.example,masik@ex.example]",
                                         "SEND PROFILE [" + std::to_string(answers.size()) + "]",
                                         "IMPORT [regi-pw] [regi@ex.example]",
                                         "ACCEPT",
                                         "CHAT",
                                         "ACCEPT",
                                         "EXIT"};
    EXPECT_EQ(expected, lines);
    ASSERT_EQ(1u, server.Binary().size());
    EXPECT_EQ(answers, server.Binary()[0]);

    UserSlot& a = doc.m_flats[0];
    EXPECT_TRUE(a.IsOccupied());
    EXPECT_EQ(101u, a.m_userId);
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
    EXPECT_EQ(CString("Imported User"), c.m_userName);
    EXPECT_EQ(CString("regi@ex.example"), c.m_mailAddress);
    std::string log = Log();
    for (const char* secret : {"inst-pw", "biztonsag1", "regi-pw"})
        EXPECT_EQ(std::string::npos, log.find(secret)) << secret;
}

TEST_F(SessionTest, ErrorRepliesAndRepliesTheStateCannotTakeEndTheSessionWithExit) {
    struct Case {
        const char* replies;
        bool removal;
        std::vector<std::string> lines; // after HELLO
        std::string message;
    } cases[] = {
        {R"("HELLO": [["550 [busy]"]])", false, {"EXIT"}, Replace(Text(1294), "%ld", "550")},
        {R"("HELLO": [["501"]])", false, {"EXIT"}, Text(1023)},
        {R"("CHAT": [["508"]])", false, {"CHAT", "EXIT"}, Text(1297)},
        {R"("HELLO": [["201 [x]"]])", false, {"EXIT"}, Replace(Text(1294), "%ld", "201")},
        // A 200 to a removal would repeat the removal for ever.
        {R"("REMOVE_USER": [["200 [again]"]])",
         true,
         {"REMOVE_USER [77]", "EXIT"},
         Replace(Text(1294), "%ld", "200")},
        {R"("CHAT": [["999 [what]"]])", false, {"CHAT", "EXIT"}, Replace(Text(1294), "%ld", "999")},
        {R"("CHAT": [["hello there"]])", false, {"CHAT", "EXIT"}, Text(1122)},
        // An announced length beyond the bound is not taken.
        {R"("CHAT": [["320 [99999999999]"]])", false, {"CHAT", "EXIT"}, Replace(Text(1294), "%ld", "320")},
        {R"("CHAT": [["321 [-5]"]])", false, {"CHAT", "EXIT"}, Replace(Text(1294), "%ld", "321")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.replies);
        TearDown();
        SetUp();
        CHuxDoc& doc = Doc();
        Occupy(0, 101, "anna");
        if (c.removal)
            doc.m_removeUsers.m_userIds.Add(77);
        CentralDouble server(std::string("{\"replies\": {") + c.replies + "}}");
        ASSERT_TRUE(Run(server, 5));
        std::vector<std::string> lines = server.Lines();
        ASSERT_FALSE(lines.empty());
        lines.erase(lines.begin());
        EXPECT_EQ(c.lines, lines);
        EXPECT_EQ(std::vector<std::string>{c.message}, m_boxes);
        EXPECT_EQ(2, doc.m_transferState);
        EXPECT_EQ(1, HintCount(10000));
        EXPECT_EQ(0, doc.m_serverError);
    }
}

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
        EXPECT_EQ(c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box}, m_boxes);
        EXPECT_EQ(c.recordKept, doc.m_flats[0].m_registration != nullptr);
        EXPECT_FALSE(doc.m_flats[0].IsOccupied());
    }
}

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
        doc.m_removeUsers.m_userIds.Add(77);
        doc.m_forgotKeys.Set(0, "pw");
        CentralDouble server(std::string("{\"replies\": {") + c.replies + "}}");
        ASSERT_TRUE(Run(server, c.type));
        EXPECT_TRUE(Contains(m_online, Text(1150)));
        EXPECT_EQ(2, doc.m_transferState);
        EXPECT_EQ(1, HintCount(10000));
        EXPECT_TRUE(m_boxes.empty());
        EXPECT_FALSE(doc.m_sessionFileOpen[0]);
        // An enrolment that did not reach its end stores nothing.
        EXPECT_EQ(0u, HuxProfile().GetInt(ProfileKey::InstallationNumber, 0));
    }
}

TEST_F(SessionTest, SilenceFromTheServerEndsTheSessionWithinTheBound) {
    g_sessionSilenceMs = 300;
    CHuxDoc& doc = Doc();
    CentralDouble server(R"({"replies": {"HELLO": [[{"silence": true}]]}})");
    ASSERT_TRUE(Run(server, 5));
    std::vector<std::string> lines = server.Lines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("EXIT", lines[1]);
    EXPECT_EQ(std::vector<std::string>{Text(1122)}, m_boxes);
    EXPECT_EQ(2, doc.m_transferState);
}
