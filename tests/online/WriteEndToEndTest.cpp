// A letter written on the writing screen, posted, and sent by the next transfer to the double of
// the central server; Python's email package reads what arrived.
#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>

#include "SessionPeers.h"
#include "core/CProfileStore.h"
#include "core/HuxApp.h"
#include "core/HuxDoc.h"
#include "core/HuxFolder.h"
#include "core/InstallSettings.h"
#include "core/MailRecord.h"
#include "core/ProfileKey.h"
#include "platform/base/Cp1250.h"
#include "platform/base/Resource.h"
#include "platform/base/SecretStore.h"
#include "platform/base/UserFolders.h"
#include "platform/gui/CommonDialogs.h"
#include "platform/gui/DragDrop.h"
#include "platform/gui/GuiTest.h"
#include "platform/net/EventLoop.h"
#include "res/ProgramResources.h"
#include "screens/AttachmentsDlg.h"
#include "screens/WriteView.h"
#include "session/HuxSocket.h"
#include "session/SessionFile.h"
#include "session/SessionPhases.h"
#include "session/TlsCredentials.h"
#include "session/screen/Online.h"
#include "tests/TestSupport.h"
#include "tests/session/MailSenderRelay.h"
#include "tests/ui/SkinFixture.h"
#include "ui/SkinReader.h"

using relayfx::ReadAll;
using relayfx::RunPython;

namespace {

using testsupport::Hex;

// This initialiser runs before main, so Qt finds the platform name in the environment before a
// test creates a window. The last argument, 1, overwrites a value that the caller's shell had set.
const int kOffscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1);

// The literals in this source are UTF-8 while the program's strings are Windows-1250. The
// Hungarian letters used here have the same codes in ISO-8859-2, so these bytes can be compared
// directly with what Oracle re-encodes.
std::string Cp(const char* utf8) {
    return cp1250::FromUtf8(utf8);
}

// Builds one running program around a temporary directory: an application, a document with one
// occupied flat, and a parent window. Much of this is process-wide state, so whatever SetUp
// installs there and a later test could trip over has to be taken back in TearDown.
struct WriteEndToEndTest : ::testing::Test {
    // Declared first and therefore destroyed last, because the application keeps a pointer to it.
    CSkinReader skinReader{TestSkin().handle};
    void SetUp() override {
        SetResourceModules({TestSkin().module.get(), &ProgramResources()});
        CDibBitmap::SetDefaultPalette(&TestPalette());
        SetUserConfigFolder((dir.path + "/config").c_str());
        ForgetSecretKey();
        InstallSessionHooks();
        app = std::make_unique<CHuxApp>();
        app->m_pSkinReader = &skinReader;
        app->m_programDir = CString(dir.path.c_str()) + "/";
        app->OpenLogFile();
        // Boxes are recorded and answered with OK, so a modal box can't stall the test. The lambda
        // holds the fixture's address, which is why TearDown must remove the handler before the
        // fixture goes.
        SetMessageBoxHandler([this](const CString& text, UINT, int) {
            boxes.push_back(text.str());
            return IDOK;
        });
        HuxProfile().Open((dir.path + "/hux.pro").c_str());
        // The profile has to be open before values go into it. Its flats are numbered from 1 while
        // the document's slots count from 0, so Flat(1, ...) here and m_flats[0] below are the
        // same flat, both with user id 101.
        HuxProfile().SetInt(ProfileKey::Flat(1, FlatField::UserId), 101);
        HuxProfile().SetString(ProfileKey::Flat(1, FlatField::UserName), "Kiss \xc1nna");
        HuxProfile().SetString(ProfileKey::Flat(1, FlatField::MailAddress), "anna@pelda.hu");
        InstallTestSettings(dir.path);
        InstallSettings().Set(InstallKey::kMessageIdDomain, "posta.example");
        CHuxSocket::ClearAbort();
        doc = std::make_unique<CHuxDoc>();
        doc->m_installNumber = 4711;
        doc->SetInstallationPassword("inst-pw");
        doc->m_connectionType = 5;
        doc->m_serverAddress = "127.0.0.1";
        doc->m_dialUp = 0;
        UserSlot& f = doc->m_flats[0];
        f.m_occupied = 1;
        f.m_userId = 101;
        f.m_lamp = 1;
        // A failure here makes gtest skip the test body, but TearDown still runs.
        ASSERT_TRUE(parent.CreateEx(0, nullptr, "Sirkanto", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480,
                                    nullptr, nullptr));
    }
    void TearDown() override {
        parent.DestroyWindow();
        // The loop variable is a reference to the pointer, so each slot in the document is cleared
        // along with its object before the document itself is destroyed.
        for (CSessionFile*& f : doc->m_sessionFiles) {
            delete f;
            f = nullptr;
        }
        doc.reset();
        // The hooks are static and outlive the document, so they are put back to their default
        // state for whichever test follows in this process.
        CHuxDoc::s_hooks = CHuxDoc::Hooks{};
        SetMessageBoxHandler(nullptr);
        FreeTlsCredentials();
        CDibBitmap::SetDefaultPalette(nullptr);
        app.reset();
        SetUserConfigFolder("");
        ForgetSecretKey();
    }
    // Replaces the whole content of a field: SetSel(0, -1) selects everything, so earlier text
    // isn't kept. The pump lets the resulting notifications reach the view before the next step.
    void Type(CEdit& field, const std::string& text) {
        field.SetFocus();
        field.SetSel(0, -1);
        field.ReplaceSel(text.c_str(), TRUE);
        TestPump();
    }

    TempDir dir;
    std::unique_ptr<CHuxApp> app;
    std::unique_ptr<CHuxDoc> doc;
    std::vector<std::string> boxes;
    CWnd parent;
};

// What a receiver reads: the subject, each recipient header, and every leaf part's type,
// charset, file name and decoded bytes in hex.
std::string Oracle(const std::string& path) {
    // The path is pasted into a single-quoted Python literal, so it must hold no quote or
    // backslash. The default policy decodes encoded headers. A header that is absent prints as
    // None, and a part without charset or file name prints "-", which the expectations below rely
    // on.
    return RunPython(R"(
import email, email.policy
m = email.message_from_binary_file(open(')" +
                     path + R"(', 'rb'), policy=email.policy.default)
print('subject', str(m['subject']).encode('iso-8859-2').hex())
print('to', m['to'])
print('cc', m['cc'])
print('bcc', m['bcc'])
print('defects', len(m.defects))
for p in m.walk():
    if p.is_multipart():
        continue
    print('part', p.get_content_type(), (p.get_param('charset') or '-').lower(), p.get_filename() or '-',
          (p.get_payload(decode=True) or b'').hex())
)");
}

TEST_F(WriteEndToEndTest, AWrittenLetterLeavesWithTheNextTransferExactlyAsWritten) {
    doc->SelectFlat(0);
    doc->m_currentFlat->FinishLoading();
    ASSERT_TRUE(doc->CreateNewMail());
    auto* v = new CWriteView;
    ASSERT_TRUE(v->Create(&parent, RECT{0, 0, 640, 480}, doc.get()));
    TestPump();
    const std::string subject = Cp("Árvíztűrő tükörfúrógép őű");
    const std::string body = Cp("Kedves Béla!\r\n\r\nKüldöm a jegyzetet és a képet.\r\n");
    Type(v->m_to, "bela@pelda.hu");
    // Each toggle comes before the typing into its field, for the cc here and the bcc below.
    v->SendMessage(WM_COMMAND, CWriteView::kIdCcToggle, 0);
    Type(v->m_cc, "cili@pelda.hu");
    v->SendMessage(WM_COMMAND, CWriteView::kIdBccToggle, 0);
    Type(v->m_bcc, "dani@pelda.hu");
    Type(v->m_subject, subject);
    Type(v->m_body, body);
    const std::string note = Cp("első sor ékezettel\r\nmásodik\r\n");
    std::string binary;
    // The pattern gives bytes that no text handling would leave intact: byte 0 is NUL, byte 7 is
    // 77 + 1 = 78, and byte 805 is 8970 & 0xFF = 10, a line feed.
    for (int i = 0; i < 3000; ++i)
        binary += (char)((i * 11 + i / 7) & 0xFF);
    const std::string notePath = dir.path + "/jegyzet.txt", binaryPath = dir.path + "/kep.bin";
    WriteWholeFile(notePath, note);
    WriteWholeFile(binaryPath, binary);
    // Answers the file dialog from a queue. One answer is enough, since the text file comes
    // through the dialog and the binary one is dropped on the window.
    CScriptedDialogs files;
    FileDialogAnswer answer;
    answer.result = IDOK;
    answer.paths = {notePath.c_str()};
    files.files.push_back(answer);
    // Has to be registered before command 507 opens the dialog. That command returns only once the
    // dialog closes, so the callback must end it with IDOK.
    TestWhenModal([&] {
        auto* dlg = dynamic_cast<CAttachmentsDlg*>(CWnd::GetActiveWindow());
        ASSERT_TRUE(dlg);
        dlg->SendMessage(WM_COMMAND, 1027, 0);
        EXPECT_TRUE(TestDropFiles(dlg, {binaryPath.c_str()}, POINT{20, 20}));
        TestPump();
        dlg->SendMessage(WM_COMMAND, IDOK, 0);
    });
    v->SendMessage(WM_COMMAND, 507, 0);
    v->SendMessage(WM_COMMAND, 500, 0);
    TestPump();
    // The streamed boxes.front() is evaluated only when the assertion fails, so it isn't reached
    // with an empty vector.
    ASSERT_TRUE(boxes.empty()) << boxes.front();
    v->DestroyWindow();

    auto* screen = new COnline;
    ASSERT_TRUE(screen->Create(&parent, RECT{0, 0, 640, 480}, doc.get()));
    TestPump();
    const std::string out = dir.path + "/relay-out", root = dir.path + "/relay-mail";
    for (const std::string& d : {out, root, root + "/101"})
        mkdir(d.c_str(), 0700);
    CentralDouble server(R"({"relay": {"out_dir": ")" + out + R"(", "mail_root": ")" + root + R"("}})");
    // The port is known only once the double exists, and the document needs it before the click
    // starts the transfer.
    doc->m_serverPort = (DWORD)server.Port();
    TestClick(&screen->m_startLamp);
    // Waits for the state to leave 1, for at most 30 seconds.
    ASSERT_TRUE(GetEventLoop()->RunUntil([&] { return doc->m_transferState != 1; }, 30000)) << "no end";
    // The condition is never true, so this keeps the loop running for the full 200 ms and lets
    // late events be handled.
    GetEventLoop()->RunUntil([] { return false; }, 200);
    server.Wait();
    TestPump();
    EXPECT_TRUE(boxes.empty()) << boxes.front();

    // One letter, to all three; the bcc recipient only in the envelope.
    const std::string env = ReadAll(out + "/letter-1.env");
    EXPECT_EQ("FROM anna@pelda.hu\nTO bela@pelda.hu\nTO cili@pelda.hu\nTO dani@pelda.hu\n", env);
    const std::string sent = ReadAll(out + "/letter-1.eml");
    EXPECT_EQ(std::string::npos, sent.find("dani@")) << "no header names the bcc recipient";
    std::string o = Oracle(out + "/letter-1.eml");
    EXPECT_NE(std::string::npos, o.find("subject " + Hex(subject) + "\n")) << o;
    // One search string over three lines also checks that the bcc header is missing, since Python
    // prints None for it.
    EXPECT_NE(std::string::npos, o.find("to bela@pelda.hu\ncc cili@pelda.hu\nbcc None\n")) << o;
    EXPECT_NE(std::string::npos, o.find("defects 0\n")) << o;
    // Python's parser reads the message as text and turns CRLF into LF, so the expected body is
    // converted likewise: "a\r\nb" becomes "a\nb". Each pass removes one CR, which ends the loop.
    auto lf = [](std::string t) {
        for (size_t p; (p = t.find("\r\n")) != std::string::npos;)
            t.erase(p, 1);
        return t;
    };
    // The text's last line break belongs to the boundary that follows it.
    std::string text = lf(body);
    // After lf the body ends in "képet.\n", and this drops that last "\n".
    text.pop_back();
    EXPECT_NE(std::string::npos, o.find("part text/plain iso-8859-2 - " + Hex(text) + "\n")) << o;
    // The Hungarian text file goes out labelled with its real charset, both files byte for byte.
    EXPECT_NE(std::string::npos, o.find("part text/plain iso-8859-2 jegyzet.txt " + Hex(note) + "\n")) << o;
    // Both attachments are compared without lf, so a changed line ending inside them would fail
    // the test.
    EXPECT_NE(std::string::npos, o.find("part application/octet-stream - kep.bin " + Hex(binary) + "\n"))
        << o;
}

} // namespace
