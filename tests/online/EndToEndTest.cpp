// A whole ordinary transfer started with a click on the transfer screen: two flats with posted
// letters and lit lamps, the central server's double speaking the relayed SMTP and the flats'
// service mailboxes, an external mailbox on a private Dovecot and delete-at-centre rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <map>
#include <regex>
#include <sys/stat.h>

#include "SessionPeers.h"
#include "adverts/ReklamList.h"
#include "adverts/ReklamSession.h"
#include "core/CProfileStore.h"
#include "core/HuxApp.h"
#include "core/HuxDoc.h"
#include "core/HuxFolder.h"
#include "core/InstallSettings.h"
#include "core/MailFilter.h"
#include "core/MailRecord.h"
#include "mailsec/IssuerList.h"
#include "mailsec/SecProfile.h"
#include "platform/base/Cp1250.h"
#include "platform/base/Resource.h"
#include "platform/base/SecretStore.h"
#include "platform/base/UserFolders.h"
#include "platform/gui/GuiTest.h"
#include "platform/net/EventLoop.h"
#include "res/ProgramResources.h"
#include "session/HuxSocket.h"
#include "session/SessionFile.h"
#include "session/SessionPhases.h"
#include "session/TlsCredentials.h"
#include "session/screen/Online.h"
#include "tests/session/MailSenderRelay.h"
#include "tests/ui/SkinFixture.h"
#include "ui/SkinReader.h"
#include "tests/TestSupport.h"
#include "tests/adverts/AdvertFiles.h"

using relayfx::Letter;
using relayfx::ReadAll;
using relayfx::RunPython;

namespace {

using testsupport::Hex;

// A namespace-scope initialiser runs before main, so the platform is chosen before any Qt object
// exists. The last argument replaces a value from the environment, so the tests need no display.
const int kOffscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1);

std::string Text(UINT id) {
    CString s;
    s.LoadString(id);
    return s.str();
}

// The sources are UTF-8 while the program's texts, letters and logs hold single-byte characters,
// so expected Hungarian texts pass through here before they are compared.
std::string Cp(const char* utf8) {
    return cp1250::FromUtf8(utf8);
}

// Names with a leading dot are skipped, which also drops the two directory links. A directory that
// cannot be opened counts as 0, just like an empty one.
int CountFiles(const std::string& dir) {
    int n = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

// What a receiver reads from a delivered letter (Python's email package): the subject and every
// leaf part's type, charset, file name and decoded bytes in hex.
std::string Oracle(const std::string& path) {
    // The bytes are printed in hex so that no output encoding can change them, and a missing
    // charset or file name becomes "-". Each part thus gives one line with a fixed number of
    // fields, which the tests search for as a whole.
    return RunPython(R"(
import email, email.policy
m = email.message_from_binary_file(open(')" +
                     path + R"(', 'rb'), policy=email.policy.default)
print('subject', str(m['subject']).encode('iso-8859-2').hex())
print('defects', len(m.defects))
for p in m.walk():
    if p.is_multipart():
        continue
    print('part', p.get_content_type(), (p.get_param('charset') or '-').lower(), p.get_filename() or '-',
          (p.get_payload(decode=True) or b'').hex())
)");
}

// Turns CRLF into LF, as the email package does when it reads a letter. Each pass removes one
// carriage return, so the loop ends: for "a\r\nb" the match is at 1 and "a\nb" remains.
std::string Lf(std::string text) {
    for (size_t p; (p = text.find("\r\n")) != std::string::npos;)
        text.erase(p, 1);
    return text;
}

// A message as a mailbox holds it, with lines that test the full-stop rules, padded to a size.
std::string Message(const std::string& subject, size_t size = 0) {
    std::string m = "From: kuldo@kint.example\r\nTo: anna@pelda.hu\r\nSubject: " + subject +
                    "\r\nDate: Mon, 4 Mar 2024 10:00:00 +0100\r\n\r\n.\r\n..\r\n.pont\r\nfirst\r\n";
    // A pass adds at most 72 bytes, line end included. With 100 bytes missing it adds 72, then 28,
    // and hits the size exactly; with 74 missing it adds 72 and stops, as the two left would hold
    // only a line end. The result is thus at most two bytes short, and size 0 adds nothing.
    while (m.size() + 2 < size)
        m += std::string(std::min<size_t>(70, size - m.size() - 2), 'x') + "\r\n";
    return m;
}

// Grabs the screen once while the service link is up.
class GrabbingOnline : public COnline {
public:
    // The base class updates the screen first, so that the picture shows the new state. The flag
    // takes the result of the grab, so a failed one is tried again at the next change.
    void ProgressChanged() override {
        COnline::ProgressChanged();
        if (!grabbed && m_transfer && m_transfer->m_stopLamp == kLampSteady &&
            m_transfer->m_sceneState == kSceneConnected)
            grabbed = TestGrab(this, SIRKANTO_BINARY_DIR "/screenshots/transfer_during.png");
    }
    std::string LogText() {
        CString text;
        m_log.GetWindowText(text);
        return text.str();
    }
    bool grabbed = false;
};

struct EndToEndTest : ::testing::Test {
    // The skin the program runs with: its layout values, pictures and scenes.
    CSkinReader skinReader{TestSkin().handle};
    void SetUp() override {
        mkdir(SIRKANTO_BINARY_DIR "/screenshots", 0755);
        SetResourceModules({TestSkin().module.get(), &ProgramResources()});
        // Here and in TearDown the folder is changed first and the secret key dropped right after,
        // so that a key kept from one folder is not carried over to another.
        SetUserConfigFolder((dir.path + "/config").c_str());
        ForgetSecretKey();
        InstallSessionHooks();
        app = std::make_unique<CHuxApp>();
        app->m_pSkinReader = &skinReader;
        // The program's files go into the test's own directory; the tests later read hux.log and
        // look for advert files there.
        app->m_programDir = CString(dir.path.c_str()) + "/";
        app->OpenLogFile();
        ASSERT_TRUE(
            app->m_journalFile.Open((dir.path + "/naplo.txt").c_str(), CFile::modeCreate | CFile::modeWrite));
        app->m_journalOn = TRUE;
        // Message boxes are recorded and answered at once, so none can hold up the unattended
        // transfer. The tests then expect the list to be empty.
        SetMessageBoxHandler([this](const CString& text, UINT, int) {
            boxes.push_back(text.str());
            return IDOK;
        });
        HuxProfile().Open((dir.path + "/hux.pro").c_str());
        InstallTestSettings(dir.path);
        InstallSettings().Set(InstallKey::kMessageIdDomain, "posta.example");
        CHuxSocket::ClearAbort();
        doc = std::make_unique<CHuxDoc>();
        doc->m_installNumber = 4711;
        doc->SetInstallationPassword("inst-pw");
        doc->m_connectionType = 5;
        // Only the address is fixed here. Each test sets m_serverPort itself, once its server
        // double is running and its port is known.
        doc->m_serverAddress = "127.0.0.1";
        doc->m_dialUp = 0;
        Occupy(0, 101, "Anna", "anna@pelda.hu");
        Occupy(1, 102, "Bela", "bela@pelda.hu");
        ASSERT_TRUE(parent.CreateEx(0, nullptr, "Sirkanto", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480,
                                    nullptr, nullptr));
    }
    void TearDown() override {
        // The window goes first, because the transfer screen inside it was created with a pointer
        // to the document.
        parent.DestroyWindow();
        // The session files are deleted by hand and their pointers cleared before the document
        // goes, so nothing can reach them a second time.
        for (CSessionFile*& f : doc->m_sessionFiles) {
            delete f;
            f = nullptr;
        }
        doc.reset();
        // The hooks are static and outlive the document, so they are put back to empty for
        // whatever test runs next.
        CHuxDoc::s_hooks = CHuxDoc::Hooks{};
        SetMessageBoxHandler(nullptr);
        FreeTlsCredentials();
        app.reset();
        SetUserConfigFolder("");
        ForgetSecretKey();
        // Members are destroyed in reverse order, so dir would go before dovecotPeer. Stopping the
        // server here ends its use of that directory in time.
        dovecotPeer.Stop();
    }

    // The id serves twice: the relay's mailbox directory carries it as its name, as in
    // relay-mail/101, and Open uses it as the key of the flat's folders.
    void Occupy(int i, DWORD id, const char* name, const char* address) {
        UserSlot& f = doc->m_flats[i];
        f.m_occupied = 1;
        f.m_userId = id;
        f.m_userName = name;
        f.m_mailAddress = address;
        f.m_lamp = 1;
    }
    void Open(CHuxFolder& folder, int flat, int n) {
        // Flats are counted from 0 in the document but from 1 in the file names, so flat 0 opens
        // the file of number 1. The key is set before LoadMBox reads the file.
        folder.m_path = app->MakePath(FolderFileName(flat + 1, n));
        folder.SetKey(doc->m_flats[flat].m_userId);
        folder.m_folderNumber = n;
        folder.LoadMBox(0);
    }
    // The folder object lives only for this call, so the letter is in the file and nothing else
    // holds it when the transfer opens the same folder. The record itself is freed on return.
    void Post(int flat, std::unique_ptr<MailRecord> m) {
        CHuxFolder folder;
        Open(folder, flat, kFolderMailbox);
        m->m_state |= MailState::kBodyLoaded;
        ASSERT_TRUE(folder.WriteMail(m.get()));
    }
    std::vector<std::unique_ptr<MailRecord>> Read(int flat, int n) {
        CHuxFolder folder;
        Open(folder, flat, n);
        std::vector<std::unique_ptr<MailRecord>> out;
        // Takes the first record until none is left. The body is loaded while the record still
        // belongs to the folder; RemoveMailAt then hands the record over, and it outlives the
        // folder object.
        while (folder.GetCount()) {
            MailRecord* m = folder.GetMail(0);
            folder.LoadBody(m);
            out.emplace_back(folder.RemoveMailAt(0));
        }
        return out;
    }
    static std::unique_ptr<CMailFilterList> DeleteAtCentre(const char* subjectText) {
        auto list = std::make_unique<CMailFilterList>();
        auto rule = std::make_unique<CMailFilterRule>(CString("spam"));
        // A new rule already has a first condition, so only its text is set and the rest keeps the
        // defaults of the constructor.
        rule->m_conditions[0]->m_text = subjectText;
        rule->m_deleteAtCentre = 1;
        list->m_rules.push_back(std::move(rule));
        return list;
    }
    // Dovecot in the foreground, in a process group of its own that ends with the test.
    int StartDovecot(const std::string& users) {
        dovecot = dir.path + "/dovecot";
        mkdir(dovecot.c_str(), 0755);
        // The parent directory is opened as well, because Dovecot can run its processes under
        // other users than the one that runs the test.
        chmod(dir.path.c_str(), 0755);
        std::vector<std::string> argv = {"python3", SIRKANTO_SOURCE_DIR "/tests/peers/dovecot.py", "run",
                                         dovecot};
        // The list is split at blanks, and each name:password word becomes one argument of the
        // script.
        std::istringstream names(users);
        for (std::string u; names >> u;)
            argv.push_back(u);
        EXPECT_TRUE(dovecotPeer.Start(argv, false, true));
        // The script prints its port as the first line. No line or no number gives 0, which skips
        // the wait below and is returned, so the caller has to check it.
        std::optional<std::string> line = dovecotPeer.ReadLine();
        int port = line ? atoi(line->c_str()) : 0;
        EXPECT_GT(port, 0) << "the Dovecot POP3 server did not start (package dovecot-pop3d)";
        // It answers once it has read its configuration.
        for (int i = 0; port > 0 && i < 3000; ++i) {
            int status = 0;
            // A printed port does not mean that the server answers yet, so a short connection
            // looks for the "+OK" of a POP3 greeting. Up to 3000 tries with 10 ms between them
            // leave at least 30 seconds for a slow start.
            std::string greeting = testsupport::RunCommand(
                "python3 -c \"import socket; print(socket.create_connection(('127.0.0.1', " +
                    std::to_string(port) + "), timeout=5).recv(3))\" 2>/dev/null",
                status);
            if (greeting.find("+OK") != std::string::npos)
                break;
            usleep(10000);
        }
        return port;
    }
    static void Put(const std::string& path, const std::string& data) { WriteWholeFile(path, data); }

    testsupport::PeerProcess dovecotPeer;
    TempDir dir;
    std::unique_ptr<CHuxApp> app;
    std::unique_ptr<CHuxDoc> doc;
    std::vector<std::string> boxes;
    std::string dovecot;
    CWnd parent;
};

} // namespace

// Fills the folders and the three mailboxes, clicks the start lamp once and lets the transfer run
// to its end. The checks then follow the mail: what the relay received, what the folders hold,
// which commands each mailbox saw, and what the logs say.
TEST_F(EndToEndTest, AClickRunsTheWholeOrdinaryTransfer) {
    // Anna posts a letter with a text part and a binary attachment.
    auto withFile = Letter("Anna <anna@pelda.hu>", "bela@pelda.hu", "Adatok", "");
    // The flag and the list belong together: the flag marks a letter whose content is in m_parts,
    // so its own body stays empty.
    withFile->m_flags |= MailFlags::kParts;
    withFile->m_parts = new CAttachmentList;
    std::string binary;
    // The pattern runs through zero bytes and values above 127, which a transfer that treated the
    // attachment as text would damage.
    for (int i = 0; i < 5000; ++i)
        binary += (char)((i * 7 + i / 13) & 0xFF);
    auto* text = new AttachmentRecord;
    // The length counts the line ends: 13 characters and 2, then 7 and 2, make 24.
    text->SetData("See the file.\r\n.hidden\r\n", 24);
    text->m_partFlags = AttachmentRecord::kTextPart;
    auto* file = new AttachmentRecord;
    file->SetData(binary.data(), (DWORD)binary.size());
    file->m_fileName = "adat.bin";
    withFile->m_parts->AddTail(text);
    withFile->m_parts->AddTail(file);
    Post(0, std::move(withFile));
    // Bela posts a Hungarian one whose lines begin with full stops and with "From ".
    const std::string body = Cp("Árvíztűrő tükörfúrógép\r\n") + ".\r\n..\r\n.net\r\nFrom the start\r\nend";
    const std::string subject = Cp("Ékezetes tárgy őű");
    // The body stops at "end" without a line break. The encoder therefore has to close the line
    // with a soft break, seen below as "end=", so that a reader gets back exactly the same text.
    Post(1, Letter("bela@pelda.hu", "anna@pelda.hu", subject.c_str(), body.c_str()));

    // The flats' service mailboxes, one message of each caught by a delete-at-centre rule.
    const std::string out = dir.path + "/relay-out", root = dir.path + "/relay-mail";
    // The root comes before its subdirectories in the list, since mkdir makes one level at a time.
    for (const std::string& d : {out, root, root + "/101", root + "/102"})
        mkdir(d.c_str(), 0700);
    Put(root + "/101/1.eml", Message("szolgaltatas anna"));
    // The padding makes this one large enough to be judged by its head alone, as the missing RETR
    // 2 in the session below shows. Bela's unpadded one tests the same rule on a small message.
    Put(root + "/101/2.eml", Message("SPAM anna", 7000));
    Put(root + "/102/1.eml", Message(Cp("Béla levele")));
    Put(root + "/102/2.eml", Message("SPAM bela"));
    doc->m_flats[0].m_filters = DeleteAtCentre("SPAM");
    doc->m_flats[1].m_filters = DeleteAtCentre("SPAM");

    // Anna's external mailbox on Dovecot.
    int pop3Port = StartDovecot("anna:titok1");
    ASSERT_GT(pop3Port, 0);
    // The three sizes matter for the counts in Dovecot's log: the first message is small and is
    // fetched directly, the other two have their heads read first. StartDovecot has to come before
    // this, as it sets the path used here.
    Put(dovecot + "/mail/anna/new/1001.eml", Message("kulso elso", 300));
    Put(dovecot + "/mail/anna/new/1002.eml", Message("SPAM kulso", 9000));
    Put(dovecot + "/mail/anna/new/1003.eml", Message("kulso harmadik", 120000));
    ExternalAccount account;
    account.m_address = "anna@kint.example";
    // Dovecot's port is known only at run time, so it is given as part of the server name.
    account.m_server = ("127.0.0.1:" + std::to_string(pop3Port)).c_str();
    account.m_userName = "anna";
    account.SetPassword("titok1");
    doc->m_flats[0].m_accounts.push_back(account);

    auto* screen = new GrabbingOnline;
    ASSERT_TRUE(screen->Create(&parent, RECT{0, 0, 640, 480}, doc.get()));
    TestPump();
    CentralDouble server(R"({"relay": {"out_dir": ")" + out + R"(", "mail_root": ")" + root + R"("}})");
    // The double starts after the mailboxes are filled, and its port has to be in the document
    // before the click.
    doc->m_serverPort = (DWORD)server.Port();
    EXPECT_TRUE(TestGrab(screen, SIRKANTO_BINARY_DIR "/screenshots/transfer_before.png"));
    TestClick(&screen->m_startLamp);
    // The state is 1 while a transfer runs, so the click must already have set it; otherwise this
    // wait would end at once. The transfer works through the same loop, so pumping is what moves
    // it on.
    ASSERT_TRUE(GetEventLoop()->RunUntil([&] { return doc->m_transferState != 1; }, 30000)) << "no end";
    // The condition never holds, so this simply pumps for 200 ms and lets work left over from the
    // end of the transfer finish.
    GetEventLoop()->RunUntil([] { return false; }, 200);
    server.Wait();
    TestPump();
    EXPECT_TRUE(screen->grabbed);
    EXPECT_TRUE(TestGrab(screen, SIRKANTO_BINARY_DIR "/screenshots/transfer_after.png"));
    EXPECT_FALSE(screen->m_startLamp.m_on);
    EXPECT_FALSE(screen->m_stopLamp.m_on);
    // The text after the check is evaluated only when the check fails, so front is not called on
    // an empty list.
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_NE(0xFFFFFFFFu, doc->m_lastConnection) << "the end of the transfer is stored";

    // The letters reached the relay as framed: exact headers, the envelope, the decoded parts.
    std::vector<std::string> lines = server.Lines();
    // Looks for a whole line, not a part of one. Lines with "S:" come from the SMTP side of the
    // double and those with "P:" from its POP3 side.
    auto sent = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
    EXPECT_EQ("EXIT", lines.back());
    EXPECT_TRUE(sent("S:MAIL FROM:<anna@pelda.hu>"));
    EXPECT_TRUE(sent("S:MAIL FROM:<bela@pelda.hu>"));
    // Each letter leaves two files, the text and its envelope, so four files mean two letters.
    ASSERT_EQ(2, CountFiles(out) / 2) << "two letters delivered";
    std::string hu = ReadAll(out + "/letter-2.eml"), att = ReadAll(out + "/letter-1.eml");
    ASSERT_EQ("FROM anna@pelda.hu\nTO bela@pelda.hu\n", ReadAll(out + "/letter-1.env"));
    ASSERT_EQ("FROM bela@pelda.hu\nTO anna@pelda.hu\n", ReadAll(out + "/letter-2.env"));
    // The letter with the attachment, byte for byte: its head, the preamble, the parts' heads and
    // the attachment in base64 lines of 60 characters.
    std::smatch boundary;
    // The boundary is made anew for each letter, so it is taken from the received text and then
    // put into the expected one.
    ASSERT_TRUE(std::regex_search(att, boundary, std::regex("BOUNDARY=\"([0-9-]+)\"\r\n")))
        << att.substr(0, 600);
    const std::string b = boundary[1];
    WriteWholeFile(dir.path + "/adat.bin", binary);
    // The expected base64 comes from Python and so does not depend on the encoder under test. The
    // 5000 bytes give 6668 characters: 111 lines of 60 and one of 8.
    std::string base64 =
        RunPython("import base64\nd = base64.b64encode(open('" + dir.path +
                  "/adat.bin', 'rb').read()).decode()\n"
                  "print(''.join(d[i:i + 60] + '\\r\\n' for i in range(0, len(d), 60)), end='')\n");
    ASSERT_FALSE(base64.empty());
    // The fixed digits repeat the date of the letter, 240304100000 for 4 March 2024 at 10:00:00,
    // and the domain is the one set in SetUp. The last ten digits vary, so the line is matched
    // here and cut out before the rest is compared.
    std::regex messageId(R"(Message-ID: <HUX\.WIN\.300\.240304100000\d{10}@posta\.example>\r\n)");
    EXPECT_TRUE(std::regex_search(att, messageId));
    EXPECT_EQ("Date: Mon, 4 Mar 2024 10:00:00 +0100 (MET DST)\r\n"
              "From: Anna <anna@pelda.hu>\r\n"
              "To: bela@pelda.hu\r\n"
              "Subject: Adatok\r\n"
              "MIME-Version: 1.0\r\n"
              "Content-Type: MULTIPART/MIXED; BOUNDARY=\"" +
                  b +
                  "\"\r\n\r\n"
                  "This is a multi-part message in MIME format.\r\n"
                  "Ez egy tobb reszbol allo, MIME formatumu level.\r\n\r\n--" +
                  b +
                  "\r\n"
                  "Content-Type: TEXT/PLAIN; charset=US-ASCII\r\n"
                  "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
                  "See the file.\r\n.hidden\r\n--" +
                  b +
                  "\r\n"
                  "Content-Type: APPLICATION/OCTET-STREAM; name=\"adat.bin\"\r\n"
                  "Content-Transfer-Encoding: base64\r\n"
                  "Content-Description: \r\n\r\n" +
                  base64 + "--" + b + "--\r\n",
              std::regex_replace(att, messageId, ""));
    // The Hungarian letter: quoted-printable with its soft break at the end, the subject as an
    // encoded word, lines of full stops as they were.
    EXPECT_TRUE(std::regex_search(hu, messageId));
    EXPECT_EQ("Date: Mon, 4 Mar 2024 10:00:00 +0100 (MET DST)\r\n"
              "From: bela@pelda.hu\r\n"
              "To: anna@pelda.hu\r\n"
              "Subject: =?iso-8859-2?q?=C9kezetes=20t=E1rgy=20=F5=FB?=\r\n"
              "MIME-Version: 1.0\r\n"
              "Content-Type: TEXT/PLAIN; charset=ISO-8859-2\r\n"
              "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
              "=C1rv=EDzt=FBr=F5 t=FCk=F6rf=FAr=F3g=E9p\r\n.\r\n..\r\n.net\r\nFrom the start\r\nend=\r\n",
              std::regex_replace(hu, messageId, ""));
    std::string o = Oracle(out + "/letter-2.eml");
    EXPECT_NE(std::string::npos, o.find("subject " + Hex(subject) + "\n")) << o;
    EXPECT_NE(std::string::npos, o.find("part text/plain iso-8859-2 - " + Hex(Lf(body)) + "\n")) << o;
    o = Oracle(out + "/letter-1.eml");
    EXPECT_NE(std::string::npos, o.find("defects 0\n")) << o;
    // The last line end is missing on purpose: in a multipart the line break before a boundary
    // belongs to the boundary and not to the part.
    EXPECT_NE(std::string::npos, o.find("part text/plain us-ascii - " + Hex("See the file.\n.hidden") + "\n"))
        << o;
    EXPECT_NE(std::string::npos, o.find("part application/octet-stream - adat.bin " + Hex(binary) + "\n"))
        << o;
    EXPECT_NE(std::string::npos, att.find("\r\nContent-Transfer-Encoding: base64\r\n"));
    // Every body line that begins with a full stop went out with one more.
    for (const char* l : {"S:..", "S:...", "S:..net", "S:..hidden"})
        EXPECT_TRUE(sent(l)) << l;
    // The double logs the lines as they came over the wire, so ".net" may appear there only as
    // "..net". The stored letter, compared above, has the single stop again.
    EXPECT_FALSE(sent("S:.net"));

    // The posted letters are sent.
    for (int flat : {0, 1}) {
        // The letter stays in the folder it was posted to; only its kind changes.
        auto posted = Read(flat, kFolderMailbox);
        ASSERT_EQ(1u, posted.size());
        EXPECT_EQ(kMailSent, posted[0]->GetKind()) << flat;
    }
    // Service and external mail in the flats' cabinets, read back parsed; the rules' catches gone
    // from the folders and from the servers.
    auto subjects = [](const std::vector<std::unique_ptr<MailRecord>>& mails) {
        std::vector<std::string> s;
        for (auto& m : mails)
            s.push_back(m->m_subject.c_str());
        return s;
    };
    auto anna = Read(0, kFolderCabinet), bela = Read(1, kFolderCabinet);
    // The order is that of the phases: the service mailbox first, then the external one. Both
    // messages with SPAM in the subject are missing.
    EXPECT_EQ((std::vector<std::string>{"szolgaltatas anna", "kulso elso", "kulso harmadik"}),
              subjects(anna));
    EXPECT_EQ((std::vector<std::string>{Cp("Béla levele")}), subjects(bela));
    for (auto* mails : {&anna, &bela})
        for (auto& m : *mails) {
            EXPECT_EQ("kuldo@kint.example", std::string(m->m_from.c_str()));
            // Asks for position 0: the body has to begin with these lines, their full stops
            // neither doubled nor lost. Whatever padding follows is left open.
            EXPECT_EQ(0u, std::string(m->m_body.c_str()).find(".\r\n..\r\n.pont\r\nfirst\r\n"))
                << m->m_subject.c_str();
        }
    // Large messages are judged by their heads first; the one a rule catches is deleted unread.
    auto at = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) - lines.begin(); };
    // The slice runs from the opening of Anna's mailbox up to the opening of Bela's, so it holds
    // the commands of a single session.
    std::vector<std::string> anna101(lines.begin() + at("POP3 [101]"), lines.begin() + at("POP3 [102]"));
    EXPECT_EQ(
        (std::vector<std::string>{"POP3 [101]", "P:LIST", "P:TOP 2 0", "P:RETR 1", "P:DELE 1", "P:DELE 2"}),
        anna101);
    std::string dovecotLog = ReadAll(dovecot + "/dovecot.log");
    // Two heads for the two large messages, two fetches for the two that are kept, and all three
    // deleted. The count of heads and fetches is followed by a slash, so the figures behind it are
    // not compared.
    for (const char* counts : {"top=2/", "retr=2/", "del=3/3"})
        EXPECT_NE(std::string::npos, dovecotLog.find(counts)) << counts << "\n" << dovecotLog;
    EXPECT_EQ(0, CountFiles(root + "/101"));
    EXPECT_EQ(0, CountFiles(root + "/102"));
    // A Maildir server may move a message from new to cur once it has been seen, so both have to
    // be empty.
    EXPECT_EQ(0, CountFiles(dovecot + "/mail/anna/new") + CountFiles(dovecot + "/mail/anna/cur"));

    // The screen's log, the journal and the debug log tell the transfer.
    app->m_journalFile.Flush();
    // The program still has the journal open; without the flush its last lines could be missing
    // from the file read here.
    std::string journal = ReadAll(dir.path + "/naplo.txt");
    std::string log = ReadAll(dir.path + "/hux.log");
    std::string shown = screen->LogText();
    // Each text must end a line in all three places. The numbers of arrived letters include those
    // a rule deletes: two came for Bela, and one of them reached his cabinet.
    for (const std::string& t :
         {Text(1084), Text(1126), Cp("Anna elküldött 1 levelet."), Cp("Bela elküldött 1 levelet."),
          Cp("2 levél érkezett bela@pelda.hu részére."), Cp("3 levél érkezett anna@kint.example részére."),
          Cp("Letöröltünk 1 levelet.")}) {
        SCOPED_TRACE(t);
        EXPECT_NE(std::string::npos, journal.find(t + "\r\n"));
        EXPECT_NE(std::string::npos, shown.find(t + "\r\n"));
        EXPECT_NE(std::string::npos, log.find(t + "\r\n"));
    }
    EXPECT_NE(std::string::npos, log.find("IP: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n")) << log;
    size_t drops = 0;
    // Stepping p by one after a match keeps the search from finding the same place again.
    for (size_t p = 0; (p = journal.find(Cp("Letöröltünk 1 levelet.\r\n"), p)) != std::string::npos; ++p)
        ++drops;
    EXPECT_EQ(3u, drops) << "one catch in each of the three mailboxes";
    // The password of the external mailbox must not be written to either file.
    EXPECT_EQ(std::string::npos, log.find("titok1"));
    EXPECT_EQ(std::string::npos, journal.find("titok1"));
}

namespace {

// Certificates are compared in DER form, which StoreReceivedCert takes and Received gives back.
// Two equal ones are then equal strings.
std::string PemToDer(const std::string& pem) {
    int status = 0;
    std::string der = testsupport::RunCommand("openssl x509 -in '" + pem + "' -outform DER", status);
    EXPECT_EQ(0, status) << pem;
    return der;
}

// A flat without a profile or without a received certificate gives an empty string. Given a null
// pointer, i2d_X509 allocates the buffer itself, so it is freed here after the copy.
std::string Received(const UserSlot& flat) {
    X509* cert = flat.m_secProfile ? flat.m_secProfile->m_receivedCert : nullptr;
    unsigned char* der = nullptr;
    int n = cert ? i2d_X509(cert, &der) : 0;
    std::string out(reinterpret_cast<const char*>(der), n > 0 ? (size_t)n : 0);
    OPENSSL_free(der);
    return out;
}

// The advert code and the flats' security profiles, as the program installs them.
struct PhaseHooks {
    // The document was made before: its flats get their profiles now.
    explicit PhaseHooks(CHuxDoc& d) : doc(d) {
        InstallAdvertHooks();
        InstallSecProfileHooks();
        for (UserSlot& flat : doc.m_flats)
            flat.m_secProfile = UserSlot::s_secProfileHooks.create();
    }
    // The profiles are destroyed while the hook table still has its destroy function, and only
    // then is the table cleared. As a local of the test this object ends before TearDown, so the
    // document still exists and is left with null profiles.
    ~PhaseHooks() {
        for (UserSlot& flat : doc.m_flats) {
            UserSlot::s_secProfileHooks.destroy(flat.m_secProfile);
            flat.m_secProfile = nullptr;
        }
        g_advertHooks = SessionAdvertHooks{};
        UserSlot::s_secProfileHooks = UserSlot::SecProfileHooks{};
        CHuxFolder::s_processSecureMessage = nullptr;
        FreeGlobalIssuerList();
    }
    CHuxDoc& doc;
};

} // namespace

// Runs a transfer with all phases for three flats whose certificates are missing, current and
// replaced. The server's list of lines proves the order, and its list of events proves what became
// of the adverts.
TEST_F(EndToEndTest, EveryPhaseRunsInOrderCertificatesAdvertsThenTheDownload) {
    PhaseHooks phases(*doc);
    const TlsMaterial& t = TlsMaterial::Get();
    const std::string current = PemToDer(t.serverPem);
    // Anna has no certificate, Bela the current one, Cili an older one that the service replaced.
    Occupy(2, 103, "Cili", "cili@pelda.hu");
    ASSERT_TRUE(doc->m_flats[1].m_secProfile->StoreReceivedCert((const BYTE*)current.data(),
                                                                (int)current.size(), "b-1"));
    // Cili gets the same bytes as Bela under another tag. The server offers her tag c-2, so it is
    // the differing tag that brings the new certificate.
    ASSERT_TRUE(doc->m_flats[2].m_secProfile->StoreReceivedCert((const BYTE*)current.data(),
                                                                (int)current.size(), "c-1"));
    Post(0, Letter("anna@pelda.hu", "bela@pelda.hu", "Hirdetes utan", "ok"));
    const std::string out = dir.path + "/relay-out", root = dir.path + "/relay-mail";
    for (const std::string& d : {out, root, root + "/101", root + "/102", root + "/103"})
        mkdir(d.c_str(), 0700);
    Put(root + "/102/1.eml", Message("bela levele"));
    // The adverts the server sends; one of them is held from before.
    std::string held = advertfx::AdvertFile(20);
    // The document was made before the advert code was installed.
    doc->m_reklamList = std::make_shared<CReklamList>();
    // This is the advert the script lists under held_adverts and later deletes, so the client must
    // already have it when the transfer starts.
    ReklamRecord* old =
        doc->m_reklamList->AddReceived(0x02, 20, (const BYTE*)held.data(), (DWORD)held.size());
    ASSERT_NE(nullptr, old);
    old->Load();
    const std::string a21 = advertfx::AdvertFile(21, "banner21", 2, "large21", 2, "form21"),
                      a22 = advertfx::AdvertFile(22, "banner22", 3, "large22", 3);

    auto* screen = new GrabbingOnline;
    ASSERT_TRUE(screen->Create(&parent, RECT{0, 0, 640, 480}, doc.get()));
    TestPump();
    // The advert steps run in the order given: 21 and 22 arrive, 22 moves from flat 102 to 103, 20
    // is deleted, then the list is asked for before and after the purge. The adverts travel as hex
    // because JSON cannot hold raw bytes, and the pem fields are file paths.
    CentralDouble server(R"({"users": [101, 102, 103], "held_adverts": [20],
        "certificates": {"102": {"tag": "b-1", "pem": ")" +
                         t.serverPem + R"("}, "103": {"tag": "c-2", "pem": ")" + t.clientPem +
                         R"("}}, "issuers": [")" + t.caPem + R"("],
        "adverts": [{"new": {"id": 21, "users": "101,0", "hex": ")" +
                         Hex(a21) + R"("}}, {"new": {"id": 22, "users": "102", "hex": ")" + Hex(a22) +
                         R"("}}, {"change": "22,103"}, {"save": true}, {"delete": [20]}, {"list": true},
                    {"purge": true}, {"list": true}],
        "relay": {"out_dir": ")" +
                         out + R"(", "mail_root": ")" + root + R"("}})");
    doc->m_serverPort = (DWORD)server.Port();
    // What the listing answers comes from the files as they are on the disk then.
    std::vector<std::string> listed;
    TestClick(&screen->m_startLamp);
    ASSERT_TRUE(GetEventLoop()->RunUntil([&] { return doc->m_transferState != 1; }, 30000)) << "no end";
    GetEventLoop()->RunUntil([] { return false; }, 200);
    server.Wait();
    TestPump();
    EXPECT_TRUE(boxes.empty()) << boxes.front();

    std::vector<std::string> lines = server.Lines();
    auto at = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) - lines.begin(); };
    // A missing line gets the index lines.size(), so the first check alone would pass when b is
    // missing. With 40 lines, a at 12 and no b, 12 is below 40, but the second check fails as 40
    // is not. A missing a fails the first check in any case.
    auto before = [&](const std::string& a, const std::string& b) {
        EXPECT_LT(at(a), at(b)) << a << " before " << b;
        EXPECT_LT(at(b), (long)lines.size()) << b;
    };
    // The phases in their order: certificates, items, the relay, the adverts, the download.
    EXPECT_EQ((std::vector<std::string>{"CHK_CERT [101] []", "CHK_CERT [102] [b-1]", "CHK_CERT [103] [c-1]",
                                        "CHAT", "ACCEPT"}),
              std::vector<std::string>(lines.begin() + 1, lines.begin() + 6));
    before("ACCEPT", "SMTP");
    before("SMTP", "ADVERTNUM [1]");
    before("ADVERTNUM [1]", "WAITFORADVERT [20]");
    before("WAITFORADVERT [20]", "ADV_PURGE_OK");
    before("ADV_PURGE_OK", "POP3 [101]");
    before("POP3 [101]", "POP3 [102]");
    before("POP3 [103]", "EXIT");
    // The certificate that came, and the issuers.
    EXPECT_EQ(PemToDer(t.clientPem), Received(doc->m_flats[2]));
    EXPECT_EQ(CString("c-2"), doc->m_flats[2].m_secProfile->m_certTag);
    // Bela's tag matched the server's, so his certificate has to be the one stored before the
    // transfer.
    EXPECT_EQ(current, Received(doc->m_flats[1]));
    ASSERT_EQ(1, GetGlobalIssuerList()->GetCount());
    // Adverts received, changed and deleted; the listing matched what the client held; the purge
    // left no advert file and an empty list.
    std::vector<std::string> events = server.Events();
    int oks = 0;
    for (const std::string& e : events) {
        // Counts the listings the double found correct and collects the adverts they named; the 7
        // characters cut off are "listed " itself.
        oks += e == "list ok";
        if (e.rfind("listed ", 0) == 0)
            listed.push_back(e.substr(7));
    }
    // Both listings must be right, yet only two adverts are named in all, because the second
    // listing comes after the purge and is empty.
    EXPECT_EQ(2, oks) << testing::PrintToString(events);
    ASSERT_EQ(2u, listed.size());
    EXPECT_EQ(0u, listed[0].find("ADV_LIST [21] [101,0] ["));
    // Advert 22 was sent for flat 102, so 103 here shows that the change was stored.
    EXPECT_EQ(0u, listed[1].find("ADV_LIST [22] [103] ["));
    EXPECT_TRUE(std::find(lines.begin(), lines.end(), "ADVDELOK") != lines.end());
    EXPECT_EQ(0, doc->m_reklamList->GetCount());
    EXPECT_EQ(nullptr, doc->GetCurrentReklam());
    int adverts = 0;
    if (DIR* d = opendir(dir.path.c_str())) {
        while (dirent* e = readdir(d))
            adverts += std::string(e->d_name).rfind("huxa", 0) == 0;
        closedir(d);
    }
    EXPECT_EQ(0, adverts);
    // The letter went, and Bela's mail arrived after the adverts.
    EXPECT_EQ(1, CountFiles(out) / 2);
    auto bela = Read(1, kFolderCabinet);
    ASSERT_EQ(1u, bela.size());
    EXPECT_EQ(CString("bela levele"), bela[0]->m_subject);
    std::string log = ReadAll(dir.path + "/hux.log");
    EXPECT_NE(std::string::npos, log.find("Reklam received... ")) << log.substr(0, 2000);
    EXPECT_NE(std::string::npos, log.find("Cert received..."));
}
