// The advert banner on the transfer screen, the advert screen and the reply form, with advert
// files made by the real encoders and the skin the program runs with.
#include <gtest/gtest.h>

#include "adverts/ReklamList.h"
#include "adverts/ReklamSession.h"
#include "adverts/ReklamStat.h"
#include "adverts/gui/AnimImage.h"
#include "adverts/gui/PictureHooks.h"
#include "adverts/gui/ReklamBanner.h"
#include "adverts/gui/ReklamReplyDlg.h"
#include "core/HuxFolder.h"
#include "core/MailRecord.h"
#include "platform/gui/CDialog.h"
#include "platform/gui/Controls.h"
#include "core/CProfileStore.h"
#include "core/HuxApp.h"
#include "core/HuxDoc.h"
#include "platform/base/Resource.h"
#include "platform/base/SecretStore.h"
#include "platform/base/UserFolders.h"
#include "platform/gui/GuiTest.h"
#include "res/ProgramResources.h"
#include "session/screen/Online.h"
#include "tests/adverts/AdvertFiles.h"
#include "tests/adverts/FormFixture.h"
#include "tests/adverts/PictureFixture.h"
#include "tests/ui/SkinFixture.h"
#include "ui/MainFrame.h"
#include "ui/SkinReader.h"

using advertfx::AdvertFile;

namespace {

// Sets up the program around the banner: skin, palette, profile, log and a document with one user.
// Everything is written to the test's own folder. Much of this state is static or global, so
// TearDown has to put it back for the next test.
class ReklamScreensTest : public PictureTest {
protected:
    void SetUp() override {
        PictureTest::SetUp();
        SetResourceModules({TestSkin().module.get(), &ProgramResources()});
        CDibBitmap::SetDefaultPalette(&TestPalette());
        // Each change of the config folder is followed by ForgetSecretKey, here and in TearDown,
        // so that no key is carried from one folder to the next.
        SetUserConfigFolder(Path("config").c_str());
        ForgetSecretKey();
        app = std::make_unique<CHuxApp>();
        app->m_pSkinReader = &skinReader;
        // Set before OpenLogFile, so that the log lands in the test's folder.
        app->m_programDir = CString(m_dir.c_str());
        app->OpenLogFile();
        ASSERT_TRUE(HuxProfile().Open(Path("hux.pro").c_str()));
        // Message boxes are answered with OK at once and their texts kept; a real one would wait
        // for a user.
        SetMessageBoxHandler([this](const CString& text, UINT, int) {
            boxes.push_back(text.str());
            return IDOK;
        });
        // What these install is reset piece by piece in TearDown, so a new hook needs its reset
        // there as well.
        InstallAdvertHooks();
        InstallReklamPictureHooks();
        InstallReklamBannerHooks();
        doc = std::make_unique<CHuxDoc>();
        if (!doc->m_reklamList)
            doc->m_reklamList = std::make_shared<CReklamList>();
        doc->m_installNumber = 4711;
        // User 101 is the one BannerShowings looks for in the statistics.
        UserSlot& flat = doc->m_flats[0];
        flat.m_userId = 101;
        flat.m_occupied = 1;
        flat.m_userName = "anna";
        doc->m_currentFlat = &flat;
        ASSERT_TRUE(parent.CreateEx(0, nullptr, "Sirkanto", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480,
                                    nullptr, nullptr));
    }
    // Undoes SetUp from the outside in. The windows go first, because the screens were given a
    // plain pointer to the document; the base class goes last, because it deletes the folder with
    // the log and the profile.
    void TearDown() override {
        parent.DestroyWindow();
        doc.reset();
        CROwner::s_hooks = CROwner::Hooks{};
        CMainFrame::s_advertDecodeStep = nullptr;
        g_reklamPictureHooks = ReklamPictureHooks{};
        SetMessageBoxHandler(nullptr);
        app.reset();
        CDibBitmap::SetDefaultPalette(nullptr);
        SetResourceModules({});
        SetUserConfigFolder("");
        ForgetSecretKey();
        PictureTest::TearDown();
    }

    // Two adverts for the first flat: an animated banner with a comment, narrower than the strip,
    // and a still JPEG banner filling it; both with a JPEG large picture.
    void MakeTwoAdverts() {
        // The second frame's red rectangle covers 230,8 to 290,56, so the pixel at 260,30 shows
        // which frame is drawn. The doubled backslashes leave the octal escapes for the shell's
        // printf, which writes them as the single bytes E9 and F5.
        Run("convert -size 300x64 gradient:'#1060c0-#f0c020' -font DejaVu-Sans -pointsize 28 -fill white "
            "-annotate +14+42 'Friss kenyér' a.gif && "
            "convert a.gif -fill '#c02020' -draw 'rectangle 230,8 290,56' b.gif && "
            "gifsicle --comment \"$(printf 'Minden reggel frissen, a sarki p\\351ks\\351gb\\365l')\" -d 50 "
            "a.gif -d 20 b.gif > banner.gif");
        MakeFtr("banner.gif", "banner.ftr");
        Run("convert -size 438x64 xc:'#208040' -font DejaVu-Sans -pointsize 30 -fill white "
            "-annotate +20+42 'Kertészet' ppm:- | cjpeg > banner.jpg");
        Run("convert rose: -resize 630x365! ppm:- | cjpeg -quality 90 > large.jpg");
        std::string large = testsupport::ReadFile(Path("large.jpg"));
        std::string ftr = testsupport::ReadFile(Path("banner.ftr"));
        std::string jpg = testsupport::ReadFile(Path("banner.jpg"));
        // The type has to fit the banner's data: 3 for the renamed GIF, 2 for the JPEG. Both
        // adverts share one large picture.
        for (auto [id, banner, type] : {std::tuple{11u, ftr, (char)3}, std::tuple{12u, jpg, (char)2}}) {
            std::string file = AdvertFile(id, banner, type, large, 2);
            ASSERT_TRUE(
                doc->m_reklamList->AddReceived(0x01, id, (const BYTE*)file.data(), (DWORD)file.size()));
        }
        UserSlot& flat = doc->m_flats[0];
        // The slot's list is filled first and then made the document's current one; FindCurrent
        // comes last, as it needs adverts to choose from.
        doc->m_reklamList->GetForFlat(0, flat.m_adverts);
        flat.m_adverts.m_owner = 1;
        doc->m_currentAdverts = &flat.m_adverts;
        flat.m_adverts.FindCurrent();
        ASSERT_EQ(2, flat.m_adverts.GetCount());
    }
    // 0 stands for no current advert.
    DWORD CurrentId() {
        ReklamRecord* r = doc->GetCurrentReklam();
        return r ? r->m_advertId : 0;
    }
    // An entry is found by advert id in word 0 and user id in word 1; word 4 is its count of
    // showings. No statistics or no entry counts as 0, so a caller can compare before and after
    // even for an advert not shown yet.
    DWORD BannerShowings(DWORD id) {
        if (!doc->m_reklamStats)
            return 0;
        for (int i = 0; i < doc->m_reklamStats->GetCount(); ++i)
            if (doc->m_reklamStats->GetAt(i).m_words[0] == id &&
                doc->m_reklamStats->GetAt(i).m_words[1] == 101)
                return doc->m_reklamStats->GetAt(i).m_words[4];
        return 0;
    }

    // The program object keeps a plain pointer to this reader, so it is a member of the fixture
    // and lives longer than the program object does.
    CSkinReader skinReader{TestSkin().handle};
    std::unique_ptr<CHuxApp> app;
    std::unique_ptr<CHuxDoc> doc;
    std::vector<std::string> boxes;
    CWnd parent;
};

} // namespace

// Timer messages are sent by hand and clicks are simulated, so no step waits for real time. The
// advert ids 11 and 12 tell the two banners apart.
TEST_F(ReklamScreensTest, TheTransferScreensBannerAnimatesAndRotatesTwoAdverts) {
    MakeTwoAdverts();
    auto* screen = new COnline;
    ASSERT_TRUE(screen->Create(&parent, RECT{0, 0, 640, 480}, doc.get()));
    TestPump();
    auto* banner = dynamic_cast<CReklamBanner*>(screen->m_pBanner);
    ASSERT_NE(nullptr, banner);
    EXPECT_EQ(screen->GetDlgItem(3301), banner);
    EXPECT_TRUE(banner->IsWindowVisible());
    // The strip is wide enough for the picture and the arrows the clicks go to.
    CRect strip;
    banner->GetClientRect(&strip);
    EXPECT_EQ(438 + banner->m_arrows.GetWidth(), strip.Width());
    EXPECT_GT(banner->m_arrows.GetWidth(), 0);
    EXPECT_EQ(64, strip.Height());
    DWORD first = CurrentId();
    ASSERT_EQ(11u, first);

    // The animated banner: its frame timer runs, and each tick shows the next frame.
    CAnimImage* image = banner->CurrentImage();
    ASSERT_NE(nullptr, image);
    ASSERT_EQ(2, image->GetFrameCount());
    EXPECT_NE(0u, banner->m_frameTimer);
    EXPECT_NE(0u, banner->m_rotateTimer);
    // Taken while the first frame is up, at a point the second frame paints red.
    COLORREF square = TestPixel(banner, POINT{260, 30});
    banner->SendMessage(WM_TIMER, CReklamBanner::kFrameTimer);
    TestPump();
    EXPECT_EQ(1, image->GetCurrentFrame());
    EXPECT_NE(square, TestPixel(banner, POINT{260, 30})) << "the second frame's square";
    // The comment sits right beside the 300-pixel picture, up to the strip's end.
    EXPECT_TRUE(banner->m_text.IsWindowVisible());
    CRect textRect;
    banner->m_text.GetWindowRect(&textRect);
    // The window's rectangle comes in screen coordinates and has to be moved into the strip's own
    // before it is compared.
    banner->ScreenToClient(&textRect);
    // The picture is 300 wide and the arrows begin at 438, so the comment fills exactly the space
    // between.
    EXPECT_EQ(300, textRect.left);
    EXPECT_EQ(438, textRect.right);
    CString text;
    banner->m_text.GetWindowText(text);
    // The service writes its texts in ISO 8859-2, as the program keeps them.
    EXPECT_EQ("Minden reggel frissen, a sarki p\xE9ks\xE9gb\xF5l", text.str());
    EXPECT_TRUE(TestGrab(screen, ShotPath("advert_banner_online.png").c_str()));

    // Tooltips over the strip: picture (here only its name: a click does not open it), text,
    // arrows.
    struct Hit {
        int x, y, tip;
    } hits[] = {{100, 30, 1404}, {320, 30, 0}, {450, 10, 1316}, {450, 50, 1317}};
    for (const Hit& h : hits)
        EXPECT_EQ(h.tip, banner->HitTest(h.x, h.y, 0)) << h.x << "," << h.y;
    // A click on the picture beeps and the transfer goes on on its screen.
    const int returnScreen = doc->m_reklamReturnScreen;
    TestClick(banner, POINT{100, 30});
    TestPump();
    EXPECT_TRUE(screen->IsWindowVisible());
    EXPECT_EQ(returnScreen, doc->m_reklamReturnScreen);
    EXPECT_EQ(11u, CurrentId());

    // The rotation moves on to the still JPEG banner: no frame timer, no text, a showing counted.
    DWORD before = BannerShowings(12);
    banner->SendMessage(WM_TIMER, CReklamBanner::kRotateTimer);
    TestPump();
    EXPECT_EQ(12u, CurrentId());
    // The JPEG has a single picture, so the timer that ran for the first banner must be stopped,
    // not just left without effect.
    EXPECT_EQ(0u, banner->m_frameTimer);
    EXPECT_FALSE(banner->m_text.IsWindowVisible());
    EXPECT_EQ(before + 1, BannerShowings(12));
    EXPECT_TRUE(TestGrab(screen, ShotPath("advert_banner_online_second.png").c_str()));

    // The lower arrow steps back to the first advert.
    TestClick(banner, POINT{450, 50});
    TestPump();
    EXPECT_EQ(11u, CurrentId());
    // Coming back to the animated advert starts its timer and shows its comment again.
    EXPECT_NE(0u, banner->m_frameTimer);
    EXPECT_TRUE(banner->m_text.IsWindowVisible());
    screen->DestroyWindow();
    TestPump();
}

TEST_F(ReklamScreensTest, FrameTimersAreClampedAndNeverRunForStillOrFailedPictures) {
    // Delays are hundredths of a second, so 50 gives 500 ms and 20 gives 200. 0 and 1 would give 0
    // and 10 ms and are raised to the minimum. A single frame, or the -1 and no frames of a
    // picture that failed, gives 0, which means no timer.
    struct Case {
        int delay, frames;
        UINT period;
    } cases[] = {{50, 2, 500},
                 {0, 2, CReklamBanner::kMinFrameMs},
                 {1, 5, CReklamBanner::kMinFrameMs},
                 {-1, 0, 0},
                 {1000, 1, 0},
                 {20, 100, 200}};
    for (const Case& c : cases)
        EXPECT_EQ(c.period, CReklamBanner::FramePeriod(c.delay, c.frames)) << c.delay << " " << c.frames;
}

// MakeTwoAdverts is not called, so the list is empty and the strip has to manage without a current
// advert.
TEST_F(ReklamScreensTest, WithoutAdvertsTheStripShowsTheSkinBackgroundAndNoTips) {
    auto* screen = new COnline;
    ASSERT_TRUE(screen->Create(&parent, RECT{0, 0, 640, 480}, doc.get()));
    TestPump();
    auto* banner = dynamic_cast<CReklamBanner*>(screen->m_pBanner);
    ASSERT_NE(nullptr, banner);
    EXPECT_EQ(0u, banner->m_frameTimer);
    EXPECT_FALSE(banner->m_text.IsWindowVisible());
    // The same places give tips for the picture and both arrows when there are adverts.
    for (POINT p : {POINT{100, 30}, POINT{450, 10}, POINT{450, 50}})
        EXPECT_EQ(0, banner->HitTest(p.x, p.y, 0));
    EXPECT_TRUE(TestGrab(screen, ShotPath("advert_banner_empty.png").c_str()));
    screen->DestroyWindow();
    TestPump();
}

TEST_F(ReklamScreensTest, AReplyWithInvalidAnswersStaysOpenAndAnUnusableFormSendsNothing) {
    const std::string form =
        WriteForm(R"([["head",253,104],["p"],["static",1342177280,8,6,200,12,"H\u00e1ny \u00e9ves?"],)"
                  R"(["edit",1350631424,120,6,60,14,"KOR","range",18,99],)"
                  R"(["button",1342242816,120,30,60,14,1,"Elk\u00fcld\u00f6m"],)"
                  R"(["button",1342242816,186,30,60,14,2,"M\u00e9gsem"],["q"]])");
    // The result is what AnswerReklam returns: -1 when the form cannot be used, 1 when the reply
    // was sent. The last number is how many mails must be in the system folder afterwards.
    struct Case {
        const char* what;
        std::string formBytes;
        int result;
        int mails;
    } cases[] = {{"a form that does not parse", "JUNK-FORM", -1, 0}, {"the age asked", form, 1, 1}};
    DWORD id = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        ++id;
        // Single letters stand in for the pictures, as the reply needs only the form's bytes.
        std::string file = AdvertFile(id, "B", 2, "L", 2, c.formBytes);
        ReklamRecord* advert =
            doc->m_reklamList->AddReceived(0x01, id, (const BYTE*)file.data(), (DWORD)file.size());
        ASSERT_NE(nullptr, advert);
        advert->Load();
        bool refused = false;
        // Has to be set up before AnswerReklam, which runs the dialog and does not return until it
        // is closed.
        TestWhenModal([&] {
            CDialog* dialog = AfxGetModalDialog();
            ASSERT_NE(nullptr, dialog);
            // 5 lies below the lower limit of 18, so OK must show an error and leave the dialog
            // open.
            dialog->SetDlgItemText(111, "5");
            dialog->SendMessage(WM_COMMAND, IDOK, 0);
            // Refused: the error was shown and the dialog is still up.
            refused = dialog->m_hWnd && dialog->IsModalRunning() && boxes.size() == 1;
            // 30 is within the range, so the same dialog can now be sent without being opened
            // again.
            dialog->SetDlgItemText(111, "30");
            dialog->SendMessage(WM_COMMAND, IDOK, 0);
        });
        EXPECT_EQ(c.result, AnswerReklam(*doc, *advert, &parent));
        // The reply is looked for as a mail in the system folder, which has to be loaded before
        // its mails can be counted.
        CHuxFolder* folder = doc->GetSystemFolder();
        folder->LoadMBox(0);
        int count = folder->GetCount();
        std::string body;
        if (count) {
            // The newest mail is the last one. Its text is not there until LoadBody has fetched
            // it.
            MailRecord* mail = folder->GetMail(count - 1);
            folder->LoadBody(mail);
            body = mail->m_body.str();
        }
        doc->CloseSystemFolder();
        EXPECT_EQ(c.mails, count);
        if (c.result == 1) {
            EXPECT_TRUE(refused);
            // The first box is the refusal, which names the limit 18; the second appears only
            // after the accepted answer.
            ASSERT_EQ(2u, boxes.size());
            EXPECT_NE(std::string::npos, boxes[0].find("18")) << boxes[0];
            EXPECT_NE(std::string::npos, body.find("\r\nKOR=30\r\n")) << body;
        } else {
            // The one box is the apology that the advert cannot be answered now, with its accented
            // letters as single bytes.
            ASSERT_EQ(1u, boxes.size());
            EXPECT_EQ("Erre a hirdet\xE9sre - a mi hib\xE1nkb\xF3l - most nem tud v\xE1laszolni", boxes[0]);
        }
    }
}
