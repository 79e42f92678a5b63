// The advert screen in the main frame: opened from the transfer screen's banner behind the wait
// dialog, answered through the reply form (the mail read back by Python's email package), and
// left with Esc.
#include <gtest/gtest.h>

#include "adverts/KerdoivForm.h"
#include "adverts/ReklamList.h"
#include "adverts/ReklamSession.h"
#include "adverts/ReklamStat.h"
#include "adverts/gui/PictureHooks.h"
#include "adverts/gui/ReklamBanner.h"
#include "adverts/gui/ReklamReplyDlg.h"
#include "adverts/gui/ReklamView.h"
#include "core/HuxFolder.h"
#include "core/MailRecord.h"
#include "platform/gui/Controls.h"
#include "platform/gui/GuiTest.h"
#include "session/MailSender.h"
#include "session/screen/Online.h"
#include "tests/TestSupport.h"
#include "tests/adverts/AdvertFiles.h"
#include "tests/ui/FrameFixture.h"
#include "ui/LoadDlg.h"

using advertfx::AdvertFile;

namespace {

// The transfer screen's banner only beeps; the others open the advert screen, as this one does.
class CBannerScreen : public COnline {
public:
    // Stores the return screen on the document before the switch. The end of the test relies on
    // it: leaving the advert screen must lead back to kScreenOnline.
    void OnBannerClick(int) override {
        static_cast<CHuxDoc*>(GetDocument())->m_reklamReturnScreen = kScreenOnline;
        ShowReklamScreen();
    }
};

// Registered under kScreenOnline in SetUp, so SwitchView builds the subclass above while casts to
// COnline still succeed.
CView* MakeOnline() {
    return new CBannerScreen;
}

class ReklamViewTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        m_app->m_pSkinReader = &m_skinReader;
        m_app->OpenLogFile();
        // Answers each message box with IDOK so that none waits for a user, and keeps its text for
        // the test to compare. The handler captures this, so TearDown has to remove it.
        SetMessageBoxHandler([this](const CString& text, UINT, int) {
            m_boxes.push_back(text.str());
            return IDOK;
        });
        // Hooks and screens are installed before Open() creates the frame. Several of them are
        // static and outlive the fixture, which is why TearDown resets them one by one.
        InstallAdvertHooks();
        InstallReklamPictureHooks();
        InstallReklamBannerHooks();
        InstallReklamViewScreen();
        CMainFrame::RegisterScreen(kScreenOnline, &MakeOnline);
        m_frame = Open();
        ASSERT_TRUE(m_frame);
        m_doc = m_frame->GetHuxDoc();
        ASSERT_TRUE(m_doc);
        // MakeAdvert uses the list without a check, so a document that came up without one gets an
        // empty list here.
        if (!m_doc->m_reklamList)
            m_doc->m_reklamList = std::make_shared<CReklamList>();
        // These values come back later: 101 is the user id that Stats() looks for, and the name,
        // address and installation number are expected in the reply mail. The name is in a
        // single-byte code page, where \xC1 is the letter that the mail check sees as \xC3\x81 in
        // UTF-8.
        UserSlot& flat = m_doc->m_flats[0];
        flat.m_userId = 101;
        flat.m_occupied = 1;
        flat.m_userName = "Kiss \xC1nna";
        flat.m_mailAddress = "anna@hux.example";
        m_doc->m_currentFlat = &flat;
        m_doc->m_installNumber = 4711;
    }
    void TearDown() override {
        // The window goes first, while the hooks it may call are still in place; the static
        // pointers are cleared after it. The mail writer holds this test's document and must not
        // survive into the next test.
        if (CWnd* main = AfxGetMainWnd())
            main->DestroyWindow();
        CROwner::s_hooks = CROwner::Hooks{};
        CMainFrame::s_advertDecodeStep = nullptr;
        g_reklamPictureHooks = ReklamPictureHooks{};
        CHuxDoc::s_mailFileWriter = nullptr;
        SetMessageBoxHandler(nullptr);
        FrameTest::TearDown();
    }
    // Runs the command in the test's directory with stderr merged into the output, so a failure
    // shows the tool's own message. A non-zero status fails the test but does not stop it.
    std::string Run(const std::string& command) {
        int status = 0;
        std::string out = testsupport::RunCommand("cd '" + m_dir + "' && " + command + " 2>&1", status);
        EXPECT_EQ(0, status) << command << "\n" << out;
        return out;
    }
    // One advert with a still JPEG banner and a JPEG large picture; its reply form is the
    // program's default one.
    void MakeAdvert() {
        Run("convert -size 438x64 xc:'#2050a0' -font DejaVu-Sans -pointsize 30 -fill white "
            "-annotate +20+42 'Nyári vásár' ppm:- | cjpeg > banner.jpg && "
            "convert -size 630x365 gradient:'#f0e0a0-#c03010' -font DejaVu-Sans -pointsize 60 -fill white "
            "-annotate +60+200 'Nyári vásár -50%' ppm:- | cjpeg -quality 90 > large.jpg");
        std::string file = AdvertFile(31, testsupport::ReadFile(m_dir + "banner.jpg"), 2,
                                      testsupport::ReadFile(m_dir + "large.jpg"), 2);
        ASSERT_TRUE(m_doc->m_reklamList->AddReceived(0x01, 31, (const BYTE*)file.data(), (DWORD)file.size()));
        UserSlot& flat = m_doc->m_flats[0];
        // The flat's own advert list is filled from the document's list first; only then can
        // FindCurrent() pick an advert from it.
        m_doc->m_reklamList->GetForFlat(0, flat.m_adverts);
        flat.m_adverts.m_owner = 1;
        m_doc->m_currentAdverts = &flat.m_adverts;
        flat.m_adverts.FindCurrent();
    }
    // Finds the record whose first two words are the advert id and the user id 101. Returns
    // nullptr when no statistics exist yet or none match; the pointer refers into the document's
    // list.
    const ReklamStatRecord* Stats(DWORD id) {
        if (!m_doc->m_reklamStats)
            return nullptr;
        for (int i = 0; i < m_doc->m_reklamStats->GetCount(); ++i)
            if (m_doc->m_reklamStats->GetAt(i).m_words[0] == id &&
                m_doc->m_reklamStats->GetAt(i).m_words[1] == 101)
                return &m_doc->m_reklamStats->GetAt(i);
        return nullptr;
    }
    // The system folder's mails as they leave, in an mbox file.
    std::string ExportSystemMails() {
        // A local copy of the pointer lets the lambda capture the document by value instead of
        // capturing the fixture.
        CHuxDoc* sender = m_doc;
        CHuxDoc::s_mailFileWriter = [sender](MailRecord& m, CLineFile& f, CRecipientList& s,
                                             CRecipientList& r) {
            CMailSender writer(sender);
            return writer.WriteMailToFile(m, f, s, r);
        };
        CHuxFolder* folder = m_doc->GetSystemFolder();
        folder->LoadMBox(0);
        std::string path = m_dir + "replies.mbox";
        CLineFile file;
        EXPECT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite));
        for (int i = 0; i < folder->GetCount(); ++i) {
            MailRecord* mail = folder->GetMail(i);
            // The body is loaded separately from the folder's mail list, so each mail needs this
            // before it is exported.
            folder->LoadBody(mail);
            EXPECT_EQ(0, m_doc->ExportMail(*mail, file, TRUE));
        }
        // Closed before the path is returned, so that Python reads a completely written file.
        file.Close();
        m_doc->CloseSystemFolder();
        return path;
    }

    // The application keeps this reader's address from SetUp on, so it has to live as long as the
    // fixture.
    CSkinReader m_skinReader{TestSkin().handle};
    CMainFrame* m_frame = nullptr;
    CHuxDoc* m_doc = nullptr;
    std::vector<std::string> m_boxes;
};

} // namespace

TEST_F(ReklamViewTest, TheBannerOpensTheAdvertScreenWhichAnswersAndLeavesWithEsc) {
    MakeAdvert();
    ASSERT_TRUE(m_frame->SwitchView(kScreenOnline));
    TestPump();
    auto* online = dynamic_cast<COnline*>(m_frame->GetActiveView());
    ASSERT_NE(nullptr, online);
    auto* banner = dynamic_cast<CReklamBanner*>(online->m_pBanner);
    ASSERT_NE(nullptr, banner);

    // A click on the picture: the wait dialog decodes the large picture in slices, then the
    // advert screen shows it.
    int waitSeen = 0;
    // Set up before the click because the wait dialog runs its own modal loop. The callback only
    // counts the dialog and does not close it, so the decoding has to end it.
    TestWhenModal([&] {
        if (dynamic_cast<CLoadDlg*>(AfxGetModalDialog()))
            ++waitSeen;
    });
    TestClick(banner, POINT{100, 30});
    TestPump(6);
    EXPECT_EQ(1, waitSeen);
    auto* view = dynamic_cast<CReklamView*>(m_frame->GetActiveView());
    ASSERT_NE(nullptr, view) << "the advert screen is up";
    EXPECT_EQ(kScreenAdvert, (int)m_frame->m_currentScreen);
    ReklamRecord* advert = view->Advert();
    ASSERT_NE(nullptr, advert) << (void*)m_doc->m_currentAdverts << " " << m_doc->m_reklamListChanged << " "
                               << (m_doc->m_currentAdverts ? m_doc->m_currentAdverts->m_current : -9);
    EXPECT_EQ(365, advert->m_linesDone);
    EXPECT_EQ(0u, m_doc->m_reklamDecoding);
    CDibBitmap* large = ReklamLargePicture(*advert);
    ASSERT_NE(nullptr, large);
    EXPECT_EQ(630, large->GetWidth());
    // The picture's last rows were decoded too: the gradient's dark end, not an empty bitmap.
    COLORREF bottom = TestPixel(view, POINT{view->PictureRect().left + 5, view->PictureRect().bottom - 3});
    EXPECT_GT(GetRValue(bottom), 120);
    EXPECT_LT(GetGValue(bottom), 120);
    auto* screenBanner = dynamic_cast<CReklamBanner*>(view->m_pBanner);
    ASSERT_NE(nullptr, screenBanner);
    EXPECT_EQ(0u, screenBanner->m_mode);
    EXPECT_EQ(0u, screenBanner->m_rotateTimer) << "the advert screen's banner does not rotate";
    // x = 450 lies just to the right of the 438 pixel wide banner picture.
    EXPECT_EQ(0, screenBanner->HitTest(450, 10, 0)) << "no arrows";
    EXPECT_TRUE(TestGrab(m_frame, ShotPath("advert_screen.png").c_str()));
    const ReklamStatRecord* stats = Stats(31);
    ASSERT_NE(nullptr, stats);
    EXPECT_EQ(1u, stats->m_words[5]) << "one advert screen showing";

    // Tips over the screen.
    struct Hit {
        int x, y, tip;
    } hits[] = {{20, 20, 1307}, {600, 30, 1399}, {300, 200, 1314}};
    for (const Hit& h : hits)
        EXPECT_EQ(h.tip, view->HitTest(h.x, h.y, 0)) << h.x << "," << h.y;

    // Cancelling the reply sends nothing.
    TestWhenModal([&] {
        // Control 2 is the standard IDCANCEL. OnAnswer() returns only once the dialog is closed,
        // so the click is arranged beforehand.
        if (CWnd* cancel = AfxGetModalDialog() ? AfxGetModalDialog()->GetDlgItem(2) : nullptr)
            TestClick(cancel);
    });
    EXPECT_EQ(0, view->OnAnswer());
    EXPECT_TRUE(m_boxes.empty());

    // The reply form filled in and sent.
    std::string comment = "K\xE9rek \xE1raj\xE1nlatot\r\nreklam_id=99";
    TestWhenModal([&] {
        CWnd* dialog = AfxGetModalDialog();
        ASSERT_NE(nullptr, dialog);
        CRect client;
        dialog->GetClientRect(&client);
        // The client area is the form page's size.
        EXPECT_NEAR(253 * 640 / 360, client.Width(), 1);
        // Integer division rounds down, 449.8 to 449 for the width and 184.9 to 184 for the
        // height, so a tolerance of 1 also accepts sizes rounded up.
        EXPECT_NEAR(104 * 640 / 360, client.Height(), 1);
        static_cast<CButton*>(dialog->GetDlgItem(111))->SetCheck(1);
        // Fills whichever controls in this id range are edits; the cast gives null for buttons and
        // for unused ids.
        for (UINT id = 110; id < 120; ++id)
            if (auto* edit = dynamic_cast<CEdit*>(dialog->GetDlgItem((int)id)))
                edit->SetWindowText(comment.c_str());
        TestPump();
        EXPECT_TRUE(TestGrab(dialog, ShotPath("advert_reply_dialog.png").c_str()));
        TestClick(dialog->GetDlgItem(1));
    });
    EXPECT_EQ(1, view->OnAnswer());
    ASSERT_EQ(1u, m_boxes.size());
    // The literal is split because b and e are hex digits and would otherwise be read as part of
    // the \xE9 escape.
    EXPECT_EQ("A hirdet\xF5 nev\xE9"
              "ben k\xF6sz\xF6nj\xFCk v\xE1lasz\xE1t!",
              m_boxes[0]);

    std::string mbox = ExportSystemMails();
    int status = 0;
    // The script insists on exactly one mail, which also proves that the cancelled reply left none
    // behind. A failed assert gives a non-zero status, with the reason in the output.
    std::string out = testsupport::RunCommand(
        "python3 -c \"import mailbox, email.header\n"
        "m = mailbox.mbox('" +
            mbox +
            "')\nassert len(m) == 1\nm = m[0]\n"
            "name = str(email.header.make_header(email.header.decode_header(m['From'])))\n"
            "print(name, m['To'], m['Subject'], sep='|')\n"
            "print(m.get_payload(decode=True).decode('iso-8859-2'), end='')\"",
        status);
    ASSERT_EQ(0, status) << out;
    EXPECT_EQ("Kiss \xC3\x81nna <anna@hux.example>|reklam|R07 (31)\n"
              "reklam_id=31\r\nuser_nev=Kiss \xC3\x81nna\r\nuser_id=101\r\nclient_id=4711\r\n"
              "1=1\r\n1=0\r\nCOMMENT='K\xC3\xA9rek \xC3\xA1raj\xC3\xA1nlatot  reklam_id=99'\r\n",
              out);

    // Esc leaves for the screen the advert screen was opened from, the large picture freed.
    view->SendMessage(WM_COMMAND, CReklamView::kCmdLeave, 0);
    TestPump();
    EXPECT_EQ(kScreenOnline, (int)m_frame->m_currentScreen);
    EXPECT_NE(nullptr, dynamic_cast<COnline*>(m_frame->GetActiveView()));
    // The bitmap object is still read after its screen has gone, so leaving must empty it rather
    // than delete it.
    EXPECT_TRUE(large->IsEmpty());
}
