// The writing screen on the offscreen platform: letters written, posted, left unfinished and
// thrown away, each checked in the flat's outbox file as a fresh reading of the disk finds it.
#include <QKeyEvent>
#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <QKeyEvent>

#include <cstdlib>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "core/CProfileStore.h"
#include "core/HuxApp.h"
#include "core/HuxDoc.h"
#include "core/HuxFolder.h"
#include "core/MailRecord.h"
#include "core/ProfileKey.h"
#include "core/Notesz.h"
#include "core/UserSlot.h"
#include "mailsec/IssuerList.h"
#include "mailsec/SecProfile.h"
#include "platform/base/Resource.h"
#include "platform/base/SecretStore.h"
#include "platform/base/UserFolders.h"
#include "platform/gui/Clipboard.h"
#include "platform/gui/CMenu.h"
#include "platform/gui/CommonDialogs.h"
#include "platform/gui/DragDrop.h"
#include "platform/gui/GuiTest.h"
#include "res/ProgramResources.h"
#include "screens/AttachmentsDlg.h"
#include "screens/FindReplaceDlg.h"
#include "screens/HeaderEdit.h"
#include "screens/QuitWriteDlg.h"
#include "screens/SignatureDlg.h"
#include "screens/WriteView.h"
#include "tests/TestPopup.h"
#include "tests/TestSupport.h"
#include "tests/ui/SkinFixture.h"
#include "ui/MainFrame.h"

namespace {

// Evaluated before main, so the platform is chosen before a test can start Qt.
const int kOffscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1);

// What a stored letter holds, read back from the folder file.
struct Stored {
    int kind;
    std::string to, cc, bcc, subject, body;
    std::vector<std::string> parts; // file names after the text part
    // The low two bits of each part's flags, in the same order as the file names; the tests below
    // see 1 for a text file and 0 for a binary one.
    std::vector<WORD> types;
    WORD copyDrawer;
};

// Gives each test its own temporary folder, profile and document, with flat 1 selected and a
// parent window ready. Message boxes are recorded in boxes and answered from the answers queue, so
// a test can both check what was said and steer the reply. Results are read back through Outbox
// and not from the live document.
struct WriteScreenTest : ::testing::Test {
    void SetUp() override {
        // mkdtemp writes the name it chose into its argument, so this must be a writable array
        // that ends in six X characters.
        char tmpl[] = "/tmp/writeXXXXXX";
        dir = std::string(mkdtemp(tmpl)) + "/";
        app = std::make_unique<CHuxApp>();
        app->m_programDir = dir.c_str();
        SetResourceModules({TestSkin().module.get(), &ProgramResources()});
        CDibBitmap::SetDefaultPalette(&TestPalette());
        SetUserConfigFolder((dir + "config").c_str());
        ForgetSecretKey();
        // The profile must be open before the settings below are written, and they must be written
        // before the document selects the flat.
        ASSERT_TRUE(HuxProfile().Open((dir + "hux_prof.dat").c_str()));
        HuxProfile().SetInt(ProfileKey::Flat(1, FlatField::UserId), 4711);
        HuxProfile().SetString(ProfileKey::Flat(1, FlatField::UserName), "Kiss \xc1nna");
        HuxProfile().SetString(ProfileKey::Flat(1, FlatField::MailAddress), "anna@pelda.hu");
        HuxProfile().SetInt(ProfileKey::Flat(1, FlatField::SignatureOn), 1);
        HuxProfile().SetString(ProfileKey::Flat(1, FlatField::Signature), "Anna");
        // An empty queue means OK, so a test queues answers only where another button matters. A
        // box nobody expected still shows up in boxes.
        SetMessageBoxHandler([this](const CString& text, UINT, int) {
            boxes.push_back(text.str());
            if (answers.empty())
                return IDOK;
            int a = answers.front();
            answers.pop_front();
            return a;
        });
        doc = std::make_unique<CHuxDoc>();
        // The document counts flats from zero and the profile from one: index 0 here is the flat
        // written as number 1 above.
        doc->SelectFlat(0);
        ASSERT_TRUE(doc->m_currentFlat);
        doc->m_currentFlat->FinishLoading();
        ASSERT_TRUE(parent.CreateEx(0, nullptr, "Sirkanto", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480,
                                    nullptr, nullptr));
    }
    // Takes things down in the reverse of their dependence: the view and its parent go before the
    // document they show, and the application goes last. The box handler stays until the document
    // is destroyed, so a box raised on the way out is still caught.
    void TearDown() override {
        if (view && view->m_hWnd)
            view->DestroyWindow();
        parent.DestroyWindow();
        doc.reset();
        SetMessageBoxHandler(nullptr);
        CDibBitmap::SetDefaultPalette(nullptr);
        SetUserConfigFolder("");
        ForgetSecretKey();
        app.reset();
        // The folder is deleted after the document and the application, which work with files in
        // it.
        std::string cmd = "rm -rf '" + dir + "'";
        (void)std::system(cmd.c_str());
    }

    // Replaces the view pointer without closing the previous view, so a test that opens twice must
    // destroy the first one itself.
    CWriteView* Open() {
        view = new CWriteView;
        EXPECT_TRUE(view->Create(&parent, RECT{0, 0, 640, 480}, doc.get()));
        TestPump();
        return view;
    }
    // Replaces the field's text as typing would: the field tells the change.
    void Type(CEdit& field, const char* text) {
        // Taking the focus also makes the field left behind finish its work. Tidying the To lines
        // and turning a nickname into an address both happen at that moment, so the order of Type
        // calls in a test matters.
        field.SetFocus();
        // A range of 0 to -1 selects the whole text, so the insertion replaces what was there, the
        // automatic signature included.
        field.SetSel(0, -1);
        field.ReplaceSel(text, TRUE);
        TestPump();
    }
    std::string WriteFile(const std::string& name, const std::string& bytes) {
        std::string path = dir + name;
        // Binary mode and the string's own length keep line breaks and zero bytes exactly as
        // given.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // A fresh flat reads the outbox from the disk, as the next start of the program would.
    std::vector<Stored> Outbox(int folder = kFolderMailbox) {
        UserSlot fresh;
        fresh.SetFlatNumber(1);
        fresh.LoadSettings();
        fresh.Open(FALSE);
        std::vector<Stored> out;
        // A folder that cannot be found gives a null pointer and so an empty result, the same as
        // an empty folder.
        CHuxFolder* f = fresh.GetFolder(folder);
        for (int i = 0; f && i < f->GetCount(); ++i) {
            MailRecord* m = f->GetMail(i);
            // The body is loaded before the fields are copied, because the record is asked for its
            // text and parts just below.
            f->LoadBody(m);
            Stored s{(int)m->GetKind(),
                     m->m_to.str(),
                     m->m_cc.str(),
                     m->m_bcc.str(),
                     m->m_subject.str(),
                     m->m_body.str(),
                     {},
                     {},
                     m->m_copyDrawer};
            // In a letter with parts the first part is the text, so it takes the place of the
            // body; the remaining parts are the attachments. With two files attached, m_parts
            // holds three entries and parts gets two.
            if (m->m_parts) {
                POSITION pos = m->m_parts->GetHeadPosition();
                AttachmentRecord* text = m->m_parts->GetNext(pos);
                // The data is read as a C string, so it ends at the first zero byte; a part
                // without data gives an empty body.
                s.body = text->m_data ? (const char*)text->m_data : "";
                while (pos) {
                    AttachmentRecord* p = m->m_parts->GetNext(pos);
                    s.parts.push_back(p->m_fileName.str());
                    s.types.push_back(p->m_partFlags & 3);
                }
            }
            out.push_back(s);
        }
        // The results are copies held in Stored, so they stay valid after the slot is closed.
        fresh.Close();
        return out;
    }

    std::string dir;
    std::unique_ptr<CHuxApp> app;
    std::unique_ptr<CHuxDoc> doc;
    std::vector<std::string> boxes;
    std::deque<int> answers;
    CWnd parent;
    CWriteView* view = nullptr;
};

// Expected texts come from the program's own string resources, so rewording a message there does
// not break the tests that compare with it.
std::string Text(UINT id) {
    CString s;
    s.LoadString(id);
    return s.str();
}

// The dialog whose modal loop is running.
template <class T> T* ModalDialog() {
    if (auto* d = dynamic_cast<T*>(CWnd::GetActiveWindow()))
        return d;
    CWnd* focus = CWnd::GetFocus();
    for (CWnd* w = focus; w; w = w->GetParent())
        if (auto* d = dynamic_cast<T*>(w))
            return d;
    return nullptr;
}

const char kSubject[] = "\xc1rv\xedzt\xfbr\xf5 t\xfck\xf6rf\xfar\xf3g\xe9p"; // Hungarian, Windows-1250
// Ends in a line break, so a signature added after it starts at once with its dash line and no
// extra break.
const char kBody[] = "Kedves P\xe9ter!\r\n\r\nK\xf6sz\xf6n\xf6m a lev\xe9led, \xfczenem: minden rendben.\r\n";

TEST_F(WriteScreenTest, ANewLetterWithRecipientsAttachmentsAndSignatureIsPostedIntoTheOutboxFile) {
    ASSERT_TRUE(doc->CreateNewMail());
    CWriteView* v = Open();
    EXPECT_TRUE(TestGrab(v, ShotPath("write_new.png").c_str()));
    // The body starts with the automatic signature.
    CString body;
    v->m_body.GetWindowText(body);
    EXPECT_EQ(body, CString("-- \r\nAnna"));

    // An empty line sits between the two recipients on purpose. It survives while the field has
    // the focus, and moving to the subject removes it.
    Type(v->m_to, "Nagy P\xe9ter <peter@pelda.hu>\r\n\r\nkati@pelda.hu");
    v->m_subject.SetFocus();
    TestPump();
    EXPECT_EQ(v->m_to.GetLineCount(), 2) << "the empty line went";
    EXPECT_EQ(v->m_lines, 2);
    v->SendMessage(WM_COMMAND, CWriteView::kIdCcToggle, 0);
    v->SendMessage(WM_COMMAND, CWriteView::kIdBccToggle, 0);
    TestPump();
    EXPECT_TRUE(v->m_cc.IsWindowVisible());
    EXPECT_TRUE(v->m_bcc.IsWindowVisible());
    RECT subject;
    v->m_subject.GetWindowRect(&subject);
    v->ScreenToClient(&subject);
    // Two To lines and two address fields push the subject down by one row and two fields.
    EXPECT_EQ(subject.top, v->m_rowHeight + 77 + v->m_rowHeight + 2 * (v->m_rowHeight + 3));
    Type(v->m_cc, "zoli@pelda.hu");
    Type(v->m_bcc, "titok@pelda.hu");
    EXPECT_EQ(v->m_ccToggle.m_offset, 2 * v->m_toggleW) << "the cc toggle shows a field with text";
    Type(v->m_subject, kSubject);
    Type(v->m_body, kBody);

    // The signature dialog puts the signature at the end of the body.
    TestWhenModal([&] {
        auto* dlg = ModalDialog<CSignatureDlg>();
        ASSERT_TRUE(dlg);
        dlg->SetDlgItemText(1273, "Kiss \xc1nna\r\nBudapest");
        TestPump();
        EXPECT_TRUE(TestGrab(dlg, ShotPath("write_signature.png").c_str()));
        dlg->SendMessage(WM_COMMAND, 1027, 0);
    });
    v->SendMessage(WM_COMMAND, 506, 0);
    v->m_body.GetWindowText(body);
    // Type had replaced the whole body and the automatic signature with it, so only the new
    // signature follows the text.
    EXPECT_EQ(body, CString(kBody) + "-- \r\nKiss \xc1nna\r\nBudapest");
    // The dialog changes the flat's stored signature too, not just this letter.
    EXPECT_EQ(doc->m_currentFlat->m_signature, CString("Kiss \xc1nna\r\nBudapest"));

    // Two attachments: one by the file dialog (a full path), one dropped as a file list.
    std::string text = WriteFile("jegyzet.txt", "\xe1rv\xedz \xfcr\xfcl\r\nm\xe1sodik sor\r\n");
    // The length 9 is given because the literal holds a zero byte: six letters, the zero and two
    // more bytes. Built from the pointer alone, the string would stop after six.
    std::string binary = WriteFile("kep.bin", std::string("GIF89a\0\x01\x02", 9));
    CScriptedDialogs files;
    FileDialogAnswer answer;
    answer.result = IDOK;
    answer.paths = {text.c_str()};
    // The answer must be queued before the attachments dialog opens its file dialog, which then
    // returns this path without a user.
    files.files.push_back(answer);
    TestWhenModal([&] {
        auto* dlg = ModalDialog<CAttachmentsDlg>();
        ASSERT_TRUE(dlg);
        dlg->SendMessage(WM_COMMAND, 1027, 0);
        EXPECT_TRUE(TestDropFiles(dlg, {binary.c_str()}, POINT{20, 20}));
        TestPump();
        EXPECT_EQ(((CListBox*)dlg->GetDlgItem(1041))->GetCount(), 2);
        EXPECT_TRUE(TestGrab(dlg, ShotPath("write_attachments.png").c_str()));
        dlg->SendMessage(WM_COMMAND, IDOK, 0);
    });
    v->SendMessage(WM_COMMAND, 507, 0);
    ASSERT_EQ(files.filesSeen.size(), 1u);
    EXPECT_EQ(files.filesSeen[0].title, CString(Text(1113).c_str()));
    MailRecord* letter = doc->m_letter;
    ASSERT_TRUE(letter->m_parts);
    // Two files make three parts, since the letter's text becomes a part of its own ahead of them.
    EXPECT_EQ(letter->m_parts->GetCount(), 3);
    EXPECT_TRUE(letter->m_flags & MailFlags::kParts);
    TestPump();
    // The tip appears now that the letter has attachments; the pump just before lets the screen
    // catch up with the closed dialog.
    EXPECT_EQ(v->HitTest(520 - 5, v->m_rowHeight + 80, 0), 1457) << "the paperclip and its count";
    EXPECT_TRUE(TestGrab(v, ShotPath("write_filled.png").c_str()));

    v->SendMessage(WM_COMMAND, 500, 0);
    TestPump();
    // The message is chosen by a condition because boxes[0] does not exist when the check passes.
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0]);
    std::vector<Stored> out = Outbox();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, kMailPosted);
    EXPECT_EQ(out[0].to, "Nagy P\xe9ter <peter@pelda.hu>\r\nkati@pelda.hu");
    EXPECT_EQ(out[0].cc, "zoli@pelda.hu");
    EXPECT_EQ(out[0].bcc, "titok@pelda.hu");
    EXPECT_EQ(out[0].subject, kSubject);
    EXPECT_EQ(out[0].body, std::string(kBody) + "-- \r\nKiss \xc1nna\r\nBudapest");
    // Names go out without the local folders; the Hungarian text is still text.
    EXPECT_EQ(out[0].parts, (std::vector<std::string>{"jegyzet.txt", "kep.bin"}));
    // The accented text file counts as text in spite of its bytes above 127, and the zero byte
    // makes the other file binary.
    EXPECT_EQ(out[0].types, (std::vector<WORD>{1, 0}));
}

// The body is checked in Hungarian as it is typed: a misspelt word gets its mark, a right one
// none, and the flat keeps the language it was given.
TEST_F(WriteScreenTest, TheBodyIsSpellCheckedInTheFlatsLanguage) {
    ASSERT_TRUE(doc->CreateNewMail());
    CWriteView* v = Open();
    ASSERT_TRUE(v->m_body.GetSpeller()) << "Debian's Hungarian dictionary is installed";
    EXPECT_EQ(doc->m_currentFlat->m_spellLanguage, 1038);
    v->m_body.SetSel(0, 0);
    // Put in front of the signature, with a space and a break to keep the words apart. The
    // misspelt word starts at 5, after the four letters of alma and a space, and is 7 letters
    // long.
    v->m_body.ReplaceSel("alma asztall \r\n", FALSE);
    // Checking runs through the message loop, so the test pumps until nothing is scheduled or
    // pending. The limit of 100 rounds turns a check that never ends into a failure and not a
    // hang.
    for (int i = 0; i < 100 && (v->m_body.IsCheckPending() || v->m_body.IsCheckScheduled()); ++i)
        TestPump();
    const auto marked = v->m_body.MarkedWords();
    ASSERT_EQ(marked.size(), 1u);
    EXPECT_EQ(marked[0].first, 5) << "asztall is marked, alma is not";
    EXPECT_EQ(marked[0].second, 7);
}

// Button 11 and the context menu choose the language among the installed ones, or none; the
// choice is the flat's and is stored at once.
TEST_F(WriteScreenTest, TheLanguageButtonChoosesAnInstalledLanguageOrNone) {
    ASSERT_TRUE(doc->CreateNewMail());
    CWriteView* v = Open();
    const std::vector<SpellLanguage>& languages = doc->GetSpellLanguages();
    ASSERT_FALSE(languages.empty()) << "Debian's dictionaries are installed";
    RECT b = v->m_buttons.GetButtonRect(11);
    EXPECT_EQ(v->HitTest((b.left + b.right) / 2, (b.top + b.bottom) / 2, 1), 1620) << "the button is shown";
    CMenu* menu = v->BuildContextMenu(&v->m_body);
    ASSERT_TRUE(menu);
    CString name;
    // The language submenu is the last entry of the context menu, hence the index of the count
    // less one.
    menu->GetMenuString(menu->GetMenuItemCount() - 1, name, MF_BYPOSITION);
    EXPECT_EQ(name, CString(Text(35696).c_str()));
    CMenu* popup = menu->GetSubMenu((int)menu->GetMenuItemCount() - 1);
    ASSERT_TRUE(popup);
    // One more item than there are languages, for the choice that turns checking off.
    ASSERT_EQ(popup->GetMenuItemCount(), languages.size() + 1);
    // Command 2000 means no checking, and the languages follow from 2001 in list order: the third
    // one would be 2003. The position depends on which dictionaries are installed, so it is looked
    // up by language id.
    UINT hungarian = 0;
    for (size_t i = 0; i < languages.size(); ++i)
        if (languages[i].m_id == 1038)
            hungarian = 2001 + (UINT)i;
    ASSERT_NE(hungarian, 0u);
    EXPECT_NE(popup->GetMenuState(hungarian, MF_BYCOMMAND) & MF_CHECKED, 0u) << "the flat's language";
    EXPECT_EQ(popup->GetMenuState(2000, MF_BYCOMMAND) & MF_CHECKED, 0u);

    // A press of the button shows the same choices above it; the first turns checking off.
    const DWORD key = ProfileKey::Flat(1, FlatField::SpellLanguage);
    // The popup's geometry is in screen coordinates, so the button is converted before the two are
    // compared.
    RECT screenButton = b;
    v->ClientToScreen(&screenButton);
    std::vector<std::string> shown;
    int menuBottom = 0;
    // Set up before the click, since the popup has to be answered while it is open.
    WhenPopup([&](QMenu* m) {
        for (QAction* a : m->actions())
            shown.push_back(a->text().toStdString());
        menuBottom = m->geometry().bottom();
        EXPECT_TRUE(m->grab().save(QString::fromStdString(ShotPath("write_language_menu.png"))));
        // Chosen as a user does: the item made active, then Enter.
        m->setActiveAction(m->actions().front());
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(m, &enter);
    });
    TestClick(v, POINT{(b.left + b.right) / 2, (b.top + b.bottom) / 2});
    TestPump();
    ASSERT_EQ(shown.size(), languages.size() + 1);
    // Qt hands the label over as UTF-8, so its accents take two bytes here, unlike the
    // Windows-1250 literals elsewhere.
    EXPECT_EQ(shown.front(), "Helyes\xc3\xadr\xc3\xa1s-ellen\xc5\x91rz\xc3\xa9s kikapcsolva");
    EXPECT_LT(menuBottom, screenButton.top) << "the popup opens above the button";
    EXPECT_EQ(v->m_body.GetSpeller(), nullptr) << "checking is off";
    EXPECT_EQ(v->m_subject.GetSpeller(), nullptr);
    EXPECT_EQ(doc->m_currentFlat->m_spellLanguage, 0);
    // The default of 99 tells a stored 0 from a setting that was never written.
    EXPECT_EQ(HuxProfile().GetInt(key, 99), 0u);
    v->SendMessage(WM_COMMAND, hungarian, 0);
    EXPECT_TRUE(v->m_body.GetSpeller());
    EXPECT_EQ(HuxProfile().GetInt(key, 99), 1038u);
    // The popup of the button lists the same choices, with the new one checked.
    std::unique_ptr<CMenu> again(v->BuildLanguagePopup());
    ASSERT_TRUE(again);
    EXPECT_NE(again->GetMenuState(hungarian, MF_BYCOMMAND) & MF_CHECKED, 0u);
}

// A menu closed without a choice leaves the focus in the body.
TEST_F(WriteScreenTest, AClosedMenuLeavesTheFocusInTheBody) {
    ASSERT_TRUE(doc->CreateNewMail());
    CWriteView* v = Open();
    // The focus starts in the subject, so finding it in the body afterwards shows that closing the
    // menu moved it.
    v->m_subject.SetFocus();
    TestPump();
    ASSERT_EQ(CWnd::GetFocus(), &v->m_subject);
    // Closes the popup with no item chosen; it is registered first because UpdateMenu opens the
    // menu.
    WhenPopup([](QMenu* m) { m->close(); });
    v->UpdateMenu(&v->m_subject, 100, 100);
    TestPump();
    EXPECT_EQ(CWnd::GetFocus(), &v->m_body);
}

// The clipboard keys' commands act on the edit that has the focus, within what it allows.
TEST_F(WriteScreenTest, ClipboardCommandsActOnTheFocusedEdit) {
    ASSERT_TRUE(doc->CreateNewMail());
    CWriteView* v = Open();
    auto subject = [v] {
        CString t;
        v->m_subject.GetWindowText(t);
        return t.str();
    };
    Type(v->m_subject, "alma k\xf6rte");
    v->m_subject.SetFocus();
    // Selects the four letters of alma. The cut leaves a space and five letters, so position 6,
    // used for the paste below, is the end of the text.
    v->m_subject.SetSel(0, 4);
    v->SendMessage(WM_COMMAND, 57635, 0); // cut
    EXPECT_EQ(subject(), " k\xf6rte");
    v->m_subject.SetSel(0, 0);
    v->SendMessage(WM_COMMAND, 57634, 0); // copy with no selection: the clipboard keeps "alma"
    v->m_subject.SetSel(6, 6);
    v->SendMessage(WM_COMMAND, 57637, 0); // paste
    EXPECT_EQ(subject(), " k\xf6rtealma");
    v->SendMessage(WM_COMMAND, 57643, 0); // undo the paste
    EXPECT_EQ(subject(), " k\xf6rte");
}

TEST_F(WriteScreenTest, PostingChecksTheSubjectThenTheRecipientsAndStoresNothingOnAFailure) {
    ASSERT_TRUE(doc->CreateNewMail());
    CWriteView* v = Open();
    v->SendMessage(WM_COMMAND, 500, 0);
    // Comparing the whole list proves that exactly one box appeared: the subject is checked first,
    // and the missing recipient is not mentioned yet.
    EXPECT_EQ(boxes, (std::vector<std::string>{Text(2303)}));
    EXPECT_EQ(CWnd::GetFocus(), &v->m_subject);
    Type(v->m_subject, "T\xe9ma");
    boxes.clear();
    v->SendMessage(WM_COMMAND, 500, 0);
    EXPECT_EQ(boxes, (std::vector<std::string>{Text(1269)}));
    boxes.clear();
    // One good address and one without an at sign: a single bad entry stops the whole posting.
    Type(v->m_to, "jo@pelda.hu, rossz cim");
    v->SendMessage(WM_COMMAND, 500, 0);
    ASSERT_EQ(boxes.size(), 1u);
    // rfind with position 0 can match only at the start, so this tests that the message begins
    // with the resource text; the bad address follows somewhere after it.
    EXPECT_EQ(boxes[0].rfind(Text(1013), 0), 0u);
    EXPECT_NE(boxes[0].find("rossz cim"), std::string::npos);
    EXPECT_TRUE(Outbox().empty());
    EXPECT_TRUE(v->IsWindowVisible());
}

TEST_F(WriteScreenTest, LeavingAnUntouchedLetterDropsItAndAChangedOneAsks) {
    // Each row is one way of leaving: what was typed, which button answers, and what the outbox
    // and the trash hold afterwards. An answer of 0 means that no dialog may appear.
    struct Case {
        const char* name;
        const char* subject; // typed, or null
        int answer;          // the quit dialog's button, 0 for no dialog
        int stored;          // letters in the outbox file afterwards
        int kind;
        int trashed;
    } cases[] = {
        {"untouched", nullptr, 0, 0, 0, 0},
        {"post", "Sz\xf3", CQuitWriteDlg::kPost, 1, kMailPosted, 0},
        {"unfinished", "Sz\xf3", CQuitWriteDlg::kUnfinished, 1, kMailUnfinished, 0},
        {"trash", "Sz\xf3", CQuitWriteDlg::kTrash, 0, 0, 1},
        {"stay", "Sz\xf3", CQuitWriteDlg::kStay, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(doc->CreateNewMail());
        CWriteView* v = Open();
        if (c.subject) {
            Type(v->m_to, "peter@pelda.hu");
            Type(v->m_subject, c.subject);
        }
        bool asked = false;
        // A dialog is awaited only where one is due, and asked then records whether it really
        // came.
        if (c.answer)
            TestWhenModal([&] {
                auto* dlg = ModalDialog<CQuitWriteDlg>();
                ASSERT_TRUE(dlg);
                asked = true;
                CString label;
                dlg->GetDlgItemText(1024, label);
                EXPECT_NE(label.Find("'nincs'"), -1) << label.str();
                if (c.answer == CQuitWriteDlg::kPost) {
                    EXPECT_TRUE(TestGrab(dlg, ShotPath("write_quit.png").c_str()));
                }
                dlg->SendMessage(WM_COMMAND, (WPARAM)c.answer, 0);
            });
        v->SendMessage(WM_COMMAND, 1215, 0);
        TestPump();
        EXPECT_EQ(asked, c.answer != 0);
        std::vector<Stored> out = Outbox();
        ASSERT_EQ((int)out.size(), c.stored);
        if (c.stored) {
            EXPECT_EQ(out[0].kind, c.kind);
        }
        std::vector<Stored> trash = Outbox(kFolderTrash);
        ASSERT_EQ((int)trash.size(), c.trashed);
        if (c.trashed) {
            // A letter thrown away keeps the unfinished kind; its folder, not its kind, says that
            // it is trash.
            EXPECT_EQ(trash[0].kind, kMailUnfinished);
        }
        if (c.answer == CQuitWriteDlg::kStay) {
            EXPECT_TRUE(v->IsWindowVisible()) << "the screen stays";
            // Esc again, now posting: the user is never trapped.
            TestWhenModal(
                [&] { ModalDialog<CQuitWriteDlg>()->SendMessage(WM_COMMAND, CQuitWriteDlg::kPost, 0); });
            v->SendMessage(WM_COMMAND, 1215, 0);
            // After the choice to stay nothing was stored, so the second answer leaves exactly one
            // letter.
            EXPECT_EQ(Outbox().size(), 1u);
        }
        // The view is closed before the records below are deleted, because it shows one of them.
        view->DestroyWindow();
        view = nullptr;
        // Each case starts with empty files.
        for (int f : {kFolderMailbox, kFolderTrash}) {
            CHuxFolder* folder = doc->m_currentFlat->GetFolder(f);
            while (folder && folder->GetCount()) {
                MailRecord* m = folder->GetMail(0);
                // The delete offset is set to the record's place in the file before DeleteRecord
                // is called. RemoveMailAt then hands the record back, and the caller frees it.
                m->m_deleteOffset = m->m_fileOffset;
                folder->DeleteRecord(m);
                delete folder->RemoveMailAt(0);
            }
        }
        // The document may still point at a letter freed in the loop above, so the pointer is
        // cleared before the next CreateNewMail.
        doc->m_letter = nullptr;
    }
}

TEST_F(WriteScreenTest, AStoredLetterIsNeverDroppedSilentlyAndItsRecordIsReplacedNotDoubled) {
    ASSERT_TRUE(doc->CreateNewMail());
    CWriteView* v = Open();
    Type(v->m_to, "peter@pelda.hu");
    Type(v->m_subject, "Els\xf5");
    v->SendMessage(WM_COMMAND, 501, 0);
    TestPump();
    ASSERT_EQ(Outbox().size(), 1u);
    // Only the window closes. The document keeps m_letter, so the next Open continues the same
    // letter without a new CreateNewMail.
    view->DestroyWindow();
    // Continued from the outbox: nothing changed, yet Esc asks, since it is the user's letter.
    g_initialCaretPos = 0;
    v = Open();
    bool asked = false;
    TestWhenModal([&] {
        asked = true;
        ModalDialog<CQuitWriteDlg>()->SendMessage(WM_COMMAND, CQuitWriteDlg::kUnfinished, 0);
    });
    v->SendMessage(WM_COMMAND, 1215, 0);
    EXPECT_TRUE(asked);
    std::vector<Stored> out = Outbox();
    ASSERT_EQ(out.size(), 1u) << "the new record replaced the old one";
    EXPECT_EQ(out[0].subject, "Els\xf5");
    EXPECT_EQ(out[0].kind, kMailUnfinished);
}

TEST_F(WriteScreenTest, PostingAReplyMarksTheRepliedMailAnsweredOnceInItsFile) {
    UserSlot* flat = doc->m_currentFlat;
    CHuxFolder* cabinet = flat->GetFolder(kFolderCabinet);
    ASSERT_TRUE(cabinet);
    // Allocated on the heap because the cabinet takes it over through AddMail; the test does not
    // free it.
    auto* received = new MailRecord;
    received->m_from = "Nagy P\xe9ter <peter@pelda.hu>";
    received->m_to = "anna@pelda.hu";
    // The literal is split because d is a hexadecimal digit and would otherwise join the escape
    // before it.
    received->m_subject = "Eb\xe9"
                          "d";
    received->m_body = "Holnap?\r\n";
    received->SetKind(kMailRead);
    // The body was set in memory, so the record is marked as loaded and need not be read from the
    // file.
    received->m_state |= MailState::kBodyLoaded;
    received->m_date.SetNow();
    // Written to the file before it is listed, so a record exists on disk for the answered mark to
    // be set in.
    ASSERT_TRUE(cabinet->WriteMail(received));
    cabinet->AddMail(received);
    flat->m_currentFolder = cabinet;
    // The second round replies to a mail that is already marked, which must not add another copy
    // of it to the cabinet.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(doc->CreateReply(received, nullptr, nullptr));
        CWriteView* v = Open();
        CString to;
        v->m_to.GetWindowText(to);
        EXPECT_EQ(to, received->m_from);
        v->SendMessage(WM_COMMAND, 500, 0);
        TestPump();
        EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0]);
        view->DestroyWindow();
        view = nullptr;
        std::vector<Stored> mails = Outbox(kFolderCabinet);
        ASSERT_EQ(mails.size(), 1u);
        // Stored does not carry the flags, so a fresh flat is opened here to read the answered
        // mark from the disk.
        UserSlot fresh;
        fresh.SetFlatNumber(1);
        fresh.LoadSettings();
        fresh.Open(FALSE);
        EXPECT_TRUE(fresh.GetFolder(kFolderCabinet)->GetMail(0)->m_flags & MailFlags::kAnswered);
        fresh.Close();
    }
    std::vector<Stored> out = Outbox();
    ASSERT_EQ(out.size(), 2u);
    // Checks the second reply: its subject has a single prefix, as it too was made from the
    // received mail.
    EXPECT_EQ(out[1].subject, "Re: Eb\xe9"
                              "d");
}

TEST_F(WriteScreenTest, ANameFromTheAddressBookThatHoldsACommaStaysOneRecipient) {
    // The nickname is the third argument and the name holds a comma, the character that separates
    // recipients in an address line.
    auto* entry = new NoteszEntry("Kov\xe1"
                                  "cs, P\xe9ter",
                                  "peter@pelda.hu", "peti", "");
    doc->m_currentFlat->m_notesz->AddEntry(entry);
    ASSERT_TRUE(doc->CreateNewMail());
    CWriteView* v = Open();
    Type(v->m_to, "peti");
    // Moving to the subject takes the focus from the To field, and that is when the nickname is
    // looked up and replaced.
    Type(v->m_subject, "N\xe9v");
    CString to;
    v->m_to.GetWindowText(to);
    // The quotation marks keep the comma inside the name. Without them the line would split into
    // two entries, and the first would have no address.
    EXPECT_EQ(to, CString("\"Kov\xe1"
                          "cs, P\xe9ter\" <peter@pelda.hu>"));
    v->SendMessage(WM_COMMAND, 500, 0);
    TestPump();
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0]);
    ASSERT_EQ(Outbox().size(), 1u);
}

TEST_F(WriteScreenTest, PrintingPutsTheHeadAndTheBodyOnPaper) {
    ASSERT_TRUE(doc->CreateNewMail());
    CWriteView* v = Open();
    Type(v->m_to, "peter@pelda.hu");
    Type(v->m_subject, kSubject);
    Type(v->m_body, kBody);
    CScriptedDialogs script;
    PrintDialogAnswer a;
    // The scripted answer confirms the print dialog and sends the output to a PDF file, so no
    // printer is needed.
    a.result = IDOK;
    const std::string pdf = dir + "level.pdf";
    a.outputFile = pdf.c_str();
    script.printers.push_back(a);
    v->SendMessage(WM_COMMAND, 504, 0);
    int status = 0;
    // The text is drawn out of the PDF as UTF-8, so the expected strings below use two-byte
    // accents, while the typed text was in Windows-1250.
    std::string text = testsupport::RunCommand("pdftotext -layout -enc UTF-8 '" + pdf + "' -", status);
    ASSERT_EQ(status, 0) << "pdftotext (poppler-utils) must be installed";
    EXPECT_NE(text.find("Felad\xc3\xb3: Kiss \xc3\x81nna <anna@pelda.hu>"), std::string::npos) << text;
    EXPECT_NE(text.find("C\xc3\xadmzett: peter@pelda.hu"), std::string::npos) << text;
    EXPECT_NE(
        text.find("\xc3\x81rv\xc3\xadzt\xc5\xb1r\xc5\x91 t\xc3\xbck\xc3\xb6rf\xc3\xbar\xc3\xb3g\xc3\xa9p"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("minden rendben."), std::string::npos) << text;
}

TEST_F(WriteScreenTest, TheContextMenuFollowsTheFieldAndChoosesTheCopyDrawer) {
    ASSERT_TRUE(doc->CreateNewMail());
    CWriteView* v = Open();
    Type(v->m_body, "egy k\xe9t h\xe1rom");
    // Selects the first three characters, the word egy, which the clipboard is expected to hold
    // later.
    v->m_body.SetSel(0, 3);
    CMenu* menu = v->BuildContextMenu(&v->m_body);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->GetMenuState(57875, MF_BYCOMMAND) & MF_GRAYED, 0u) << "a selection can be copied";
    // The copy command of the button acts on the field the menu was opened in.
    v->SendMessage(WM_COMMAND, 502, 0);
    ASSERT_TRUE(OpenClipboard(v->m_hWnd));
    HANDLE data = GetClipboardData(CF_TEXT);
    // The text is copied into a CString while the memory is locked and the clipboard open; the
    // pointer must not be used after CloseClipboard.
    CString copied = data ? CString((const char*)GlobalLock(data)) : CString();
    if (data)
        GlobalUnlock(data);
    CloseClipboard();
    EXPECT_EQ(copied, CString("egy"));
    // The same commands are grayed for the empty subject, so the menu has to be built anew for
    // each field and state.
    menu = v->BuildContextMenu(&v->m_subject);
    EXPECT_NE(menu->GetMenuState(57875, MF_BYCOMMAND) & MF_GRAYED, 0u);
    EXPECT_NE(menu->GetMenuState(57877, MF_BYCOMMAND) & MF_GRAYED, 0u);
    // The copy drawers, then the spelling languages (Debian's dictionaries are installed).
    CMenu* drawers = menu->GetSubMenu((int)menu->GetMenuItemCount() - 2);
    ASSERT_TRUE(drawers);
    CString name;
    menu->GetMenuString(menu->GetMenuItemCount() - 2, name, MF_BYPOSITION);
    EXPECT_EQ(name, CString(Text(57864).c_str()));
    EXPECT_NE(drawers->GetMenuState(12000, MF_BYCOMMAND) & MF_CHECKED, 0u);
    v->SendMessage(WM_COMMAND, 12001, 0);
    // Drawer commands count up from 12000, which is checked at first, so 12001 selects the item at
    // index 1.
    EXPECT_EQ(v->m_drawer.GetCurSel(), 1);
}

TEST_F(WriteScreenTest, AFailedLetterShowsItsSendErrorAndGrowsWithTheWindow) {
    MailRecord* m = doc->CreateNewMail();
    ASSERT_TRUE(m);
    // The kind and the error text are set before the view exists, because the error field is there
    // as soon as the screen has been created.
    m->SetKind(kMailFailed);
    m->m_sendError = "550 Nincs ilyen postafi\xf3k";
    m->m_to = "senki@pelda.hu";
    m->m_subject = "Visszaj\xf6tt";
    // The growth is 382 by 286, and the checks below add it to the positions of the base size: the
    // body ends at 1016 and 716, and the buttons start at 722.
    g_extraWidth = 1024 - 642;
    g_extraHeight = 768 - 482;
    // As the main frame tells the button bars how much the screen has grown.
    auto* oldExtra = CButtonBar::s_extraSize;
    CButtonBar::s_extraSize = [] { return SIZE{g_extraWidth, g_extraHeight}; };
    // Open always uses 640 by 480, so the larger view is created by hand but still stored in view,
    // for TearDown to close.
    view = new CWriteView;
    ASSERT_TRUE(view->Create(&parent, RECT{0, 0, 1024, 768}, doc.get()));
    TestPump();
    CWriteView* v = view;
    ASSERT_TRUE(v->m_sendError.m_hWnd);
    CString error;
    v->m_sendError.GetWindowText(error);
    EXPECT_EQ(error, m->m_sendError);
    RECT field;
    v->m_sendError.GetWindowRect(&field);
    v->ScreenToClient(&field);
    EXPECT_EQ(v->HitTest(field.left + 5, field.top + 5, 1), 1456);
    // The body reaches the grown window's edges.
    RECT body;
    v->m_body.GetWindowRect(&body);
    v->ScreenToClient(&body);
    EXPECT_EQ(body.right, 634 + g_extraWidth);
    EXPECT_EQ(body.bottom, 430 + g_extraHeight);
    RECT button = v->m_buttons.GetButtonRect(0);
    EXPECT_EQ(button.top, 436 + g_extraHeight) << "the buttons stay below the body";
    EXPECT_TRUE(TestGrab(v, ShotPath("write_failed_1024x768.png").c_str()));
    g_extraWidth = g_extraHeight = 0;
    // The callback is static and shared by all button bars, so the old one is put back before the
    // test goes on.
    CButtonBar::s_extraSize = oldExtra;
    // Leaving it unfinished keeps it a failed letter.
    v->SendMessage(WM_COMMAND, 501, 0);
    TestPump();
    std::vector<Stored> out = Outbox();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, kMailFailed);
}

TEST_F(WriteScreenTest, KeysMoveFromFieldToFieldAsTheToFieldHandsOn) {
    ASSERT_TRUE(doc->CreateNewMail());
    CWriteView* v = Open();
    // The walk starts in To, goes down to the subject and back, and ends with Tab and Shift+Tab
    // between subject and body. The pump after each key lets the focus change take effect before
    // it is checked.
    v->m_to.SetFocus();
    TestType("a@pelda.hu");
    TestKey(VK_RETURN);
    TestPump();
    EXPECT_EQ(CWnd::GetFocus(), &v->m_to) << "Enter after text starts a new line";
    TestKey(VK_RETURN);
    TestPump();
    EXPECT_EQ(CWnd::GetFocus(), &v->m_subject) << "Enter on the empty last line moves on";
    TestKey(VK_UP);
    TestPump();
    EXPECT_EQ(CWnd::GetFocus(), &v->m_to);
    TestKey(VK_DOWN);
    TestPump();
    EXPECT_EQ(CWnd::GetFocus(), &v->m_to) << "the first Down on the last line only arms";
    TestKey(VK_DOWN);
    TestPump();
    EXPECT_EQ(CWnd::GetFocus(), &v->m_subject);
    TestKey(VK_TAB);
    TestPump();
    EXPECT_EQ(CWnd::GetFocus(), &v->m_body);
    TestKey(VK_TAB, true);
    TestPump();
    EXPECT_EQ(CWnd::GetFocus(), &v->m_subject);
    // Leaving To compacted it: the empty line went.
    CString to;
    v->m_to.GetWindowText(to);
    EXPECT_EQ(to, CString("a@pelda.hu"));
}

TEST_F(WriteScreenTest, TheTrashCommandThrowsTheLetterAwayWithoutAQuestion) {
    ASSERT_TRUE(doc->CreateNewMail());
    CWriteView* v = Open();
    Type(v->m_to, "peter@pelda.hu");
    Type(v->m_subject, "Kuk\xe1"
                       "ba");
    v->SendMessage(WM_COMMAND, 32814, 0);
    TestPump();
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(Outbox().empty());
    std::vector<Stored> trash = Outbox(kFolderTrash);
    ASSERT_EQ(trash.size(), 1u);
    // The letter goes to the trash folder as unfinished, so its text can still be found there and
    // is not lost.
    EXPECT_EQ(trash[0].kind, kMailUnfinished);
    EXPECT_EQ(trash[0].subject, "Kuk\xe1"
                                "ba");
}

TEST_F(WriteScreenTest, AForwardKeepsItsAttachmentAndIsPosted) {
    MailRecord source;
    source.m_from = "Nagy P\xe9ter <peter@pelda.hu>";
    source.m_subject = "K\xe9p";
    source.m_flags |= MailFlags::kParts;
    source.m_parts = new CAttachmentList;
    auto* text = new AttachmentRecord;
    // The length counts bytes: nine characters with the accented one as a single byte, the full
    // stop excepted from none of them, then the break. It must be changed along with the text.
    text->SetData("Itt a k\xe9p.\r\n", 12);
    text->m_partFlags = AttachmentRecord::kTextPart;
    auto* file = new AttachmentRecord;
    file->SetData("\x01\x02\x03", 3);
    file->m_fileName = "kep.gif";
    // The text part goes in first, since readers of the list take its head for the letter's text.
    source.m_parts->AddTail(text);
    source.m_parts->AddTail(file);
    source.m_state |= MailState::kBodyLoaded;
    source.m_date.SetNow();
    ASSERT_TRUE(doc->CreateForward(&source, TRUE, TRUE));
    CWriteView* v = Open();
    Type(v->m_to, "kati@pelda.hu");
    // No subject was typed, and posting refuses an empty one, so this also shows that the forward
    // brought its own.
    v->SendMessage(WM_COMMAND, 500, 0);
    TestPump();
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0]);
    std::vector<Stored> out = Outbox();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, kMailPosted);
    EXPECT_EQ(out[0].to, "kati@pelda.hu");
    // The text part is not listed, because Outbox takes the first part for the body.
    EXPECT_EQ(out[0].parts, (std::vector<std::string>{"kep.gif"}));
}

TEST_F(WriteScreenTest, TheToggleTipsAreWhereTheTogglesAreWithTheLargeFont) {
    // Set before the view is created, as the row height is worked out from the flat's font
    // setting.
    doc->m_currentFlat->m_largeFonts = 1;
    ASSERT_TRUE(doc->CreateNewMail());
    CWriteView* v = Open();
    EXPECT_EQ(v->m_rowHeight, 19);
    RECT cc, bcc;
    v->m_ccToggle.GetWindowRect(&cc);
    v->ScreenToClient(&cc);
    v->m_bccToggle.GetWindowRect(&bcc);
    v->ScreenToClient(&bcc);
    EXPECT_EQ(cc.top, 105);
    // Points two pixels inside a corner are tested, so a tip area out of place by more than that
    // is noticed; the last check tries three pixels above the button.
    EXPECT_EQ(v->HitTest(cc.left + 2, cc.bottom - 2, 1), 1482);
    EXPECT_EQ(v->HitTest(bcc.right - 2, bcc.bottom - 2, 1), 1483);
    EXPECT_NE(v->HitTest(cc.left + 2, cc.top - 3, 1), 1482) << "above the button is not the button";
}

// The header rows are as high as the font: a field's lines must start at its top, level with its
// label, and end inside it, above the next row, or the letters lose their lower parts.
TEST_F(WriteScreenTest, EveryHeaderRowShowsItsTextWholeLevelWithItsLabel) {
    for (int large : {0, 1}) {
        SCOPED_TRACE(large ? "large font" : "normal font");
        doc->m_currentFlat->m_largeFonts = large;
        MailRecord* m = doc->CreateNewMail();
        ASSERT_TRUE(m);
        m->m_to = "Nagy P\xe9ter <peter@pelda.hu>\r\nkati@pelda.hu";
        m->m_cc = "zoli@pelda.hu";
        m->m_bcc = "titok@pelda.hu";
        m->m_subject = kSubject;
        // Both address fields are switched on before the screen is made, so all four header rows
        // are present from the start.
        doc->m_showCc = doc->m_showBcc = 1;
        CWriteView* v = Open();
        // The third recipient typed at the end of the second line.
        v->m_to.SetFocus();
        int end = v->m_to.GetWindowTextLength();
        // Start and end are equal, which selects nothing and puts the caret behind the last
        // character.
        v->m_to.SetSel(end, end);
        TestKey(VK_RETURN);
        TestType("joco@pelda.hu");
        TestPump();
        ASSERT_EQ(v->m_lines, 3);
        const int r = v->m_rowHeight;
        // Gives a control's window rectangle in the view's client coordinates, the system in which
        // the label positions below are written.
        auto top = [v](CWnd& w) {
            RECT rc;
            w.GetWindowRect(&rc);
            v->ScreenToClient(&rc);
            return rc;
        };
        // The letters' height, from the top of the accents to the bottom of the descenders.
        TEXTMETRIC tm{};
        {
            // The inner block releases the device context as soon as the font has been measured,
            // and the old font is selected back before that.
            CClientDC dc(&v->m_to);
            CFont* old = dc.SelectObject(v->m_to.GetFont());
            dc.GetTextMetrics(&tm);
            dc.SelectObject(old);
        }
        EXPECT_EQ(tm.tmHeight, r) << "the font is as high as a row";
        // The tops follow from three To lines of height r. With the large font, r being 19, they
        // are 74 for To, 134 for Cc, 156 for Bcc and 178 for the subject: each further field is r
        // + 3 lower.
        struct Row {
            CEdit* field;
            int labelTop; // where the screen draws the field's label
        } rows[] = {{&v->m_to, 74},
                    {&v->m_cc, 3 * r + 77},
                    {&v->m_bcc, 3 * r + 77 + r + 3},
                    {&v->m_subject, 2 * (r + 3) + 3 * r + 77}};
        // Starts as an empty rectangle, so the first row has nothing above it to run into.
        RECT previous = {};
        for (const Row& row : rows) {
            RECT rc = top(*row.field);
            CRect client;
            row.field->GetClientRect(&client);
            const int lines = row.field->GetLineCount();
            const int first = row.field->PosFromChar(0).y;
            const int lastTop = row.field->PosFromChar(row.field->LineIndex(lines - 1)).y;
            // PosFromChar counts from the field's own top, so the field's position is added to
            // compare with the label.
            EXPECT_EQ(rc.top + first, row.labelTop) << "the text is level with its label";
            // One pixel less than the row height is allowed per line: three lines at a height of
            // 19 must lie at least 36 apart from first to last.
            EXPECT_GE(lastTop - first, (lines - 1) * (r - 1)) << "the lines do not overlap";
            EXPECT_LE(lastTop + tm.tmHeight, client.bottom) << "the last line ends inside the field";
            EXPECT_GE(rc.top, previous.bottom) << "no row runs into the next";
            previous = rc;
        }
        // The caret on the third line keeps all three in view.
        EXPECT_EQ(v->m_to.GetFirstVisibleLine(), 0);
        EXPECT_EQ(v->m_to.PosFromChar(0).y, 0);
        if (large) {
            EXPECT_TRUE(TestGrab(v, ShotPath("write_large_font.png").c_str()));
        }
        // Closed inside the loop because the next round changes the font and opens a new view, and
        // the pointer is cleared so TearDown does not use it.
        v->DestroyWindow();
        view = nullptr;
    }
}

// Without a certified key the sign and encrypt buttons are not placeholders: they say why they
// cannot act, and a press tells the user how to get a key; nothing is switched on.
TEST_F(WriteScreenTest, WithoutACertifiedKeyTheSignAndEncryptButtonsExplainThemselves) {
    ASSERT_TRUE(doc->CreateNewMail());
    CWriteView* v = Open();
    struct Case {
        int button;
        UINT tip;
    } cases[] = {{8, 1606}, {9, 1609}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        RECT rc = v->m_buttons.GetButtonRect(c.button);
        POINT centre = {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
        EXPECT_EQ(v->HitTest(centre.x, centre.y, 1), (int)c.tip);
        // Cleared for each button, so the size of 1 below counts this press alone.
        boxes.clear();
        TestClick(v, centre);
        TestPump();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], Text(35659));
    }
    EXPECT_EQ(v->m_sign, 0);
    EXPECT_EQ(v->m_encrypt, 0);
}

TEST_F(WriteScreenTest, TheSizeLimitCountsTheBodyAsItIsNow) {
    ASSERT_TRUE(doc->CreateNewMail());
    CWriteView* v = Open();
    std::string body;
    // Each line is 72 bytes with its break, so the loop stops after 4167 lines at 300,024 bytes.
    // The large file brings the sum to 600,024 and is refused, while the small one makes about
    // 301,000 and fits.
    while (body.size() < 300000)
        body += std::string(70, 'x') + "\r\n";
    // The text is only typed, not stored, so the limit has to be worked out from the edit field
    // and not from the saved letter.
    Type(v->m_body, body.c_str());
    const std::string big = WriteFile("nagy.bin", std::string(300000, '\0'));
    const std::string fits = WriteFile("kicsi.bin", std::string(1000, '\0'));
    TestWhenModal([&] {
        auto* dlg = ModalDialog<CAttachmentsDlg>();
        ASSERT_TRUE(dlg);
        EXPECT_FALSE(dlg->AddFile(big.c_str())) << "the typed body and the file exceed the limit together";
        EXPECT_TRUE(dlg->AddFile(fits.c_str()));
        dlg->SendMessage(WM_COMMAND, IDOK, 0);
    });
    v->SendMessage(WM_COMMAND, 507, 0);
    // One message for two files: the refused file raised it, and the accepted one added nothing.
    EXPECT_EQ(boxes, (std::vector<std::string>{Text(1120)}));
    ASSERT_TRUE(doc->m_letter->m_parts);
    // The letter's text and the small file; the refused file left no part behind.
    EXPECT_EQ(doc->m_letter->m_parts->GetCount(), 2);
}

TEST_F(WriteScreenTest, ACopyDrawerOfTheOutboxOrTheCabinetFilesNoCopyOnTheWallNewspaper) {
    // Drawers 2 and 3 have no item of their own and fall back to item 0, so the later ones move up
    // by two: drawer 4 is item 2, and ItemToDrawer(2) gives 4 again. Drawer 8 with a second
    // argument of 8 also gives item 0.
    EXPECT_EQ(CWriteView::DrawerToItem(0, 8), 0);
    EXPECT_EQ(CWriteView::DrawerToItem(1, 8), 1);
    EXPECT_EQ(CWriteView::DrawerToItem(2, 8), 0);
    EXPECT_EQ(CWriteView::DrawerToItem(3, 8), 0);
    EXPECT_EQ(CWriteView::DrawerToItem(4, 8), 2);
    EXPECT_EQ(CWriteView::DrawerToItem(8, 8), 0);
    EXPECT_EQ(CWriteView::ItemToDrawer(2), 4);
}

TEST_F(WriteScreenTest, TheFindBarReplacesEveryOccurrenceAfterAsking) {
    ASSERT_TRUE(doc->CreateNewMail());
    CWriteView* v = Open();
    // The third occurrence is in capitals, so a count of 3 shows that case is ignored unless asked
    // for.
    Type(v->m_body, "alma k\xf6rte alma\r\nALMA");
    v->SendMessage(WM_COMMAND, 510, 0);
    TestPump();
    CFindReplaceDlg* bar = v->m_findBar.get();
    ASSERT_TRUE(bar->IsWindowVisible());
    bar->SetDlgItemText(1272, "alma");
    bar->SetDlgItemText(1292, "szilva");
    // Queued before the command, because the question is asked while the command runs; the
    // handler's usual OK is not the Yes wanted here.
    answers.push_back(IDYES);
    bar->SendMessage(WM_COMMAND, 2412, 0);
    TestPump();
    ASSERT_EQ(boxes.size(), 1u);
    CString question;
    question.Format(Text(57802).c_str(), 3);
    EXPECT_EQ(boxes[0], question.str());
    CString body, status, done;
    v->m_body.GetWindowText(body);
    EXPECT_EQ(body, CString("szilva k\xf6rte szilva\r\nszilva"));
    bar->GetDlgItemText(1258, status);
    done.Format(Text(57853).c_str(), 3);
    EXPECT_EQ(status, done);
    EXPECT_TRUE(TestGrab(bar, ShotPath("write_find_replace.png").c_str()));
    // Every label and button of the bar shows its whole text on its one line.
    for (CWnd* c = bar->GetWindow(GW_CHILD); c; c = c->GetWindow(GW_HWNDNEXT)) {
        if (c->GetClassName().CompareNoCase("Button") != 0 && c->GetClassName().CompareNoCase("Static") != 0)
            continue;
        CString text;
        c->GetWindowText(text);
        // The ampersand marks the shortcut letter and is not drawn as a character, so it would
        // make the measured text too wide.
        text.Remove('&');
        // Control 1258 is left out because it shows the changing result, not a fixed label.
        if (text.IsEmpty() || c->GetDlgCtrlID() == 1258)
            continue;
        CClientDC dc(c);
        CFont* old = dc.SelectObject(c->GetFont());
        const int width = dc.GetTextExtent(text).cx;
        dc.SelectObject(old);
        CRect rc;
        c->GetClientRect(&rc);
        // A check box's own square comes before its text.
        const int room = rc.Width() - ((c->GetStyle() & BS_TYPEMASK) == BS_AUTOCHECKBOX ? 20 : 4);
        EXPECT_LE(width, room) << text.str();
    }
    // Nothing left to find: the message, and the text stays.
    boxes.clear();
    bar->SendMessage(WM_COMMAND, 2412, 0);
    EXPECT_EQ(boxes, (std::vector<std::string>{Text(57801)}));
    v->m_body.GetWindowText(body);
    EXPECT_EQ(body, CString("szilva k\xf6rte szilva\r\nszilva"));
    v->SendMessage(WM_COMMAND, 510, 0);
    EXPECT_FALSE(bar->IsWindowVisible());
}

// A test CA with users anna (the flat), peter and zoli, and kati whose certificate comes from a
// CA nobody trusts; made by the openssl command.
struct SecureWriteTest : WriteScreenTest {
    void SetUp() override {
        WriteScreenTest::SetUp();
        pki = dir + "pki";
        int st = 0;
        // The stream is a temporary, so the script is written out and closed at the end of this
        // statement, before bash reads it. In the script's loop each item is a name and its
        // issuer, split at the colon: kati:rogue is signed by rogue.
        std::ofstream(dir + "pki.sh") << R"(set -e
cd "$1"
ca() { openssl req -x509 -newkey rsa:2048 -nodes -keyout $1.key -out $1.pem -days 30 -subj /CN=$1 \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=keyCertSign,cRLSign; }
ca ca
ca rogue
for u in anna:ca peter:ca zoli:ca kati:rogue; do
  n=${u%%:*}; c=${u##*:}
  openssl req -newkey rsa:2048 -nodes -keyout $n.key -out $n.csr -subj /CN=$n/emailAddress=$n@pelda.hu
  printf 'subjectAltName=email:%s@pelda.hu\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=emailProtection\n' $n > $n.ext
  openssl x509 -req -in $n.csr -CA $c.pem -CAkey $c.key -CAcreateserial -out $n.pem -days 30 -extfile $n.ext
done
)";
        // The script changes into this folder first, so it must exist before the run; private keys
        // are written there, so only the owner may enter.
        mkdir(pki.c_str(), 0700);
        // Error output is joined to the normal output, so a failing openssl step shows its reason
        // in the assertion below.
        std::string out = testsupport::RunCommand("bash '" + dir + "pki.sh' '" + pki + "' 2>&1", st);
        ASSERT_EQ(st, 0) << out;
        UserSlot* flat = doc->m_currentFlat;
        auto* sec = new CSecProfile;
        flat->m_secProfile = sec;
        sec->m_ownCert = Cert("anna");
        sec->m_ownKey = Key("anna");
        sec->m_issuers = std::make_unique<CIssuerList>(GetGlobalIssuerList());
        // Only ca is added to the list. The rogue issuer is left out, and that alone makes kati's
        // certificate untrusted.
        sec->m_issuers->Add(Cert("ca"), "Teszt CA");
        for (const char* u : {"peter", "zoli", "kati"}) {
            auto* e = new NoteszEntry(u, (std::string(u) + "@pelda.hu").c_str(), "", "");
            e->SetCertificate(Cert(u));
            // Strong encryption is allowed for each entry and none is exempt, so the issuer is the
            // one thing that sets kati apart from the others.
            e->m_strongEncryption = 1;
            e->m_aesEncryption = 1;
            e->m_doNotEncrypt = 0;
            flat->m_notesz->AddEntry(e);
        }
    }
    // The view is closed before the profile it may use is deleted, which the base class would do
    // too late. Both pointers are then cleared, so the base TearDown and the document do not touch
    // freed objects.
    void TearDown() override {
        if (view && view->m_hWnd)
            view->DestroyWindow();
        view = nullptr;
        delete doc->m_currentFlat->m_secProfile;
        doc->m_currentFlat->m_secProfile = nullptr;
        WriteScreenTest::TearDown();
    }
    // Returns null when the file cannot be opened or read. The certificate is newly allocated on
    // each call, so whoever receives it takes over its ownership.
    X509* Cert(const std::string& name) {
        X509* c = nullptr;
        if (FILE* f = fopen((pki + "/" + name + ".pem").c_str(), "r")) {
            c = PEM_read_X509(f, nullptr, nullptr, nullptr);
            fclose(f);
        }
        return c;
    }
    EVP_PKEY* Key(const std::string& name) {
        EVP_PKEY* k = nullptr;
        if (FILE* f = fopen((pki + "/" + name + ".key").c_str(), "r")) {
            // No password callback is needed because the script makes the keys with -nodes, which
            // leaves them unencrypted.
            k = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
            fclose(f);
        }
        return k;
    }
    // Recipients typed and the field left, as a user does.
    void Recipients(CWriteView* v, const char* to, const char* bcc) {
        Type(v->m_to, to);
        // A null bcc leaves that field closed; otherwise it is toggled open before it is typed
        // into. Typing the subject and the body last takes the focus from the address fields, so
        // the encryption state is settled when this returns.
        if (bcc) {
            v->SendMessage(WM_COMMAND, CWriteView::kIdBccToggle, 0);
            Type(v->m_bcc, bcc);
        }
        Type(v->m_subject, "Titok");
        Type(v->m_body, "Csak neked sz\xf3l.\r\n");
    }
    std::string pki;
};

TEST_F(SecureWriteTest, AnEncryptedLetterIsStoredEncryptedAndTheBccRecipientGetsACopyOfTheirOwn) {
    ASSERT_TRUE(doc->CreateNewMail());
    CWriteView* v = Open();
    Recipients(v, "peter@pelda.hu", "zoli@pelda.hu");
    EXPECT_EQ(v->m_sign, 1);
    EXPECT_EQ(v->m_encrypt, 1);
    EXPECT_EQ(v->m_encryptState, 3) << "both recipients trusted and strong";
    // The point 462, 450 lies on button 9, the encrypt button.
    EXPECT_EQ(v->HitTest(9 * 48 + 30, 450, 1), 1612);
    EXPECT_TRUE(TestGrab(v, ShotPath("write_encrypted.png").c_str()));
    v->SendMessage(WM_COMMAND, 500, 0);
    TestPump();
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0]);
    std::vector<Stored> out = Outbox();
    // One posting makes two letters, one for the visible recipient and one for the bcc recipient,
    // so neither reveals the other.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].to, "peter@pelda.hu");
    EXPECT_EQ(out[0].bcc, "") << "no envelope names the bcc recipient";
    EXPECT_EQ(out[1].to, "zoli@pelda.hu");
    for (const Stored& s : out) {
        EXPECT_EQ(s.kind, kMailPosted);
        EXPECT_EQ(s.body.find("Csak neked"), std::string::npos) << "never in the clear";
    }
}

TEST_F(SecureWriteTest, AChosenEncryptionThatBecameImpossibleStopsThePosting) {
    ASSERT_TRUE(doc->CreateNewMail());
    CWriteView* v = Open();
    Recipients(v, "peter@pelda.hu", nullptr);
    ASSERT_EQ(v->m_encrypt, 1);
    // A recipient without a certificate typed, and posted at once with the focus still there.
    v->m_to.SetFocus();
    v->m_to.SetSel(0, -1);
    // ReplaceSel is used in place of Type, and no message is pumped, so the view has not yet
    // reacted to the new address when the command arrives. Posting must therefore look at the
    // recipients again by itself.
    v->m_to.ReplaceSel("peter@pelda.hu, idegen@masik.hu", TRUE);
    v->SendMessage(WM_COMMAND, 35698, 0);
    TestPump();
    // The letter is neither posted in the clear nor changed quietly; the single message is all
    // that happens.
    EXPECT_EQ(boxes, (std::vector<std::string>{Text(35684)}));
    EXPECT_TRUE(Outbox().empty());
}

TEST_F(SecureWriteTest, ACertificateFromAnUntrustedIssuerMakesEncryptionImpossible) {
    ASSERT_TRUE(doc->CreateNewMail());
    CWriteView* v = Open();
    Recipients(v, "peter@pelda.hu, kati@pelda.hu", nullptr);
    // One untrusted certificate brings the whole field to state 0, even though peter's is good.
    EXPECT_EQ(v->m_to.m_state, 0);
    EXPECT_EQ(v->m_encryptState, 0);
    // Pressing the button explains why encryption is refused and leaves it off.
    v->SendMessage(WM_COMMAND, 509, 0);
    EXPECT_EQ(boxes, (std::vector<std::string>{Text(35684)}));
    EXPECT_EQ(v->m_encrypt, 0);
}

TEST_F(SecureWriteTest, ALetterThatCouldNotBeSignedIsNotPosted) {
    EVP_PKEY_free(doc->m_currentFlat->m_secProfile->m_ownKey);
    // Cleared after the free, because TearDown deletes the profile and must not find a pointer to
    // a key that is gone.
    doc->m_currentFlat->m_secProfile->m_ownKey = nullptr;
    ASSERT_TRUE(doc->CreateNewMail());
    CWriteView* v = Open();
    Recipients(v, "idegen@masik.hu", nullptr);
    // Signing is still chosen, because the certificate remains; the missing key comes to light
    // only when the letter is posted.
    ASSERT_EQ(v->m_sign, 1);
    v->SendMessage(WM_COMMAND, 500, 0);
    TestPump();
    EXPECT_EQ(boxes, (std::vector<std::string>{Text(1458)}));
    EXPECT_TRUE(Outbox().empty());
    EXPECT_TRUE(v->IsWindowVisible());
}

TEST(WriteFieldRules, TheToFieldDropsEmptyLinesAndTheTrailingBreak) {
    // The four breaks shrink to the one between a and b: the empty line goes, and so does the
    // break at the end.
    EXPECT_EQ(CHeaderEdit::CompactText("a\r\n\r\nb\r\n"), CString("a\r\nb"));
    EXPECT_EQ(CHeaderEdit::CompactText(""), CString(""));
    EXPECT_EQ(CHeaderEdit::CompactText("\r\n\r\n"), CString(""));
    // A line feed alone is not a line break here; it is dropped and the two letters join.
    EXPECT_EQ(CHeaderEdit::CompactText("a\nb"), CString("ab"));
}

TEST(WriteFieldRules, AttachmentTypesAndNames) {
    // Type 1 is text and 0 is binary. A line of 500 characters is still text, and 501 without a
    // break is not. A zero byte, an escape character or the two 0x7f bytes make the data binary,
    // accented letters do not, and an empty file counts as text.
    struct Case {
        std::string bytes;
        WORD type;
    } cases[] = {
        {"plain text\r\nline two\r\n", 1},
        {std::string(500, 'x') + "\n", 1},
        {std::string(501, 'x'), 0},
        {std::string("a\0b", 3), 0},
        {"esc \x1b[0m", 0},
        {"\xe1rv\xedzt\xfbr\xf5 t\xfck\xf6rf\xfar\xf3g\xe9p \xc1\xc9\xcd\xd3\xd6\xd5\xda\xdc\xdb", 1},
        {"\x7f\x7f" + std::string(10, 'a'), 0},
        {"", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CAttachmentsDlg::DetectType((const BYTE*)c.bytes.data(), (DWORD)c.bytes.size()), c.type)
            << c.bytes.size();
    // Both kinds of path separator are cut at, and a bare name comes back unchanged, so no local
    // folder name goes out with a letter.
    EXPECT_EQ(CAttachmentsDlg::BaseName("/home/anna/titkos/level.txt"), CString("level.txt"));
    EXPECT_EQ(CAttachmentsDlg::BaseName("C:\\Dokumentumok\\kep.gif"), CString("kep.gif"));
    EXPECT_EQ(CAttachmentsDlg::BaseName("nev.txt"), CString("nev.txt"));
}

TEST(WriteFieldRules, SignatureLimits) {
    // Zero means accepted, and other results are message ids. Four lines pass even with a break
    // after the last, while text on a fifth gives 1010; a line may have 80 characters, and 81 give
    // 1011.
    EXPECT_EQ(CSignatureDlg::CheckSignature("1\r\n2\r\n3\r\n4\r\n"), 0u);
    EXPECT_EQ(CSignatureDlg::CheckSignature("1\r\n2\r\n3\r\n4\r\n5"), 1010u);
    EXPECT_EQ(CSignatureDlg::CheckSignature(std::string(80, 'x').c_str()), 0u);
    EXPECT_EQ(CSignatureDlg::CheckSignature(std::string(81, 'x').c_str()), 1011u);
    // The block starts with a break only if the body does not already end in one, so the dash line
    // always begins a line of its own.
    EXPECT_EQ(CSignatureDlg::SignatureBlock("a", "S"), CString("\r\n-- \r\nS"));
    EXPECT_EQ(CSignatureDlg::SignatureBlock("a\r\n", "S"), CString("-- \r\nS"));
}

TEST(WriteFieldRules, ReplaceAllSkipsEachMatch) {
    EXPECT_EQ(CFindReplaceDlg::FindAll("alma alma alma", "alma", false, false), (std::vector<int>{0, 5, 10}));
    // The search goes on behind each match, so four letters give matches at 0 and 2 but not at 1.
    // Overlapping matches could not all be replaced.
    EXPECT_EQ(CFindReplaceDlg::FindAll("aaaa", "aa", false, false), (std::vector<int>{0, 2}));
    EXPECT_TRUE(CFindReplaceDlg::FindAll("k\xf6rte", "alma", false, false).empty());
}

} // namespace
