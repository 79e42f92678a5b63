/*
 * These tests drive the dialogs for font size, folder archives and mail files through window
 * messages, with no user present. A fixture builds a document with one flat, writes folder files
 * to disk, records the text of each message box and feeds the file dialogs with queued answers.
 * DoModal blocks, so a test registers its callback with TestWhenModal first, and a callback that
 * opens a second dialog registers another one before sending the command. The results are then
 * read from the dialog's fields, the flat, the recorded boxes and the files.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../TestSupport.h"
#include "core/HuxDoc.h"
#include "core/HuxFolder.h"
#include "core/UserSlot.h"
#include "platform/gui/CommonDialogs.h"
#include "platform/gui/Controls.h"
#include "platform/gui/GuiTest.h"
#include "screens/OtherServicesDlg.h"
#include "session/MailSender.h"
#include "tests/core/HouseFixture.h"
#include "tests/ui/SkinFixture.h"

namespace {

// The constant exists for its initialiser, which sets the variable before main runs and so before
// a window can be made. The last argument 1 replaces a value already set outside.
const int kOffscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1);

// Takes the expected text from the string resources, so a changed wording does not break a test.
// It works only after SetUp has registered the resource modules.
std::string Text(UINT id) {
    CString s;
    s.LoadString(id);
    return s.str();
}

// Has the signature that s_mailFileWriter expects. A new sender for each mail means that nothing
// carries over from one mail to the next.
BOOL SenderWriter(MailRecord& mail, CLineFile& file, CRecipientList& senders, CRecipientList& recipients) {
    CMailSender sender(nullptr);
    return sender.WriteMailToFile(mail, file, senders, recipients);
}

class OtherServicesTest : public HouseTest {
protected:
    void SetUp() override {
        HouseTest::SetUp();
        SetResourceModules({TestSkin().module.get(), &ProgramResources()});
        CDibBitmap::SetDefaultPalette(&TestPalette());
        // Answers OK at once, so a message box cannot stall a test. The tests compare the whole
        // list of texts, which makes an extra, missing or reordered box a failure.
        SetMessageBoxHandler([this](const CString& text, UINT, int) {
            m_boxes.push_back(text.str());
            return IDOK;
        });
        m_doc = std::make_unique<CHuxDoc>();
        // The array index is one less than the flat number: m_flats[1] is flat 2, the number
        // FolderPath also uses.
        m_flat = &m_doc->m_flats[1];
        m_flat->m_flatNumber = 2;
        m_flat->m_userId = 4242;
        m_flat->m_userName = "Kiss Anna";
        m_flat->m_drawerRows = 1;
        m_flat->m_drawerNames.RemoveAll();
        // The literal for the second name is split because a hex escape takes in all hex digits
        // that follow: without the break, the "d" would become part of \xe1.
        for (const char* n : {"Munka",
                              "Csal\xe1"
                              "d",
                              "Utaz\xe1s", "R\xe9gi"})
            m_flat->m_drawerNames.Add(n);
        m_doc->m_currentFlat = m_flat;
        CHuxDoc::s_mailFileWriter = &SenderWriter;
    }
    // The writer and the handler are global and the handler holds this fixture's address, so both
    // are cleared before the fixture goes away.
    void TearDown() override {
        CHuxDoc::s_mailFileWriter = nullptr;
        m_doc.reset();
        SetMessageBoxHandler(nullptr);
        CDibBitmap::SetDefaultPalette(nullptr);
        HouseTest::TearDown();
    }
    std::string FolderPath(int n) const { return m_dir + FolderFileName(2, n).str(); }
    // Loads the folder file first and then writes each mail to it, so it can also change a folder
    // that already has mails. The assertions leave only this helper, not the calling test.
    void PutMails(int folder, int count) {
        CHuxFolder f;
        f.m_path = FolderPath(folder).c_str();
        // Folder 1 has a key of its own; the other folders take the user's id. A folder opened
        // elsewhere must be given the same key.
        f.SetKey(folder == 1 ? kWallNewspaperKey : m_flat->m_userId);
        f.m_folderNumber = folder;
        ASSERT_EQ(f.LoadMBox(0), 0);
        for (int i = 0; i < count; ++i) {
            auto* m = new MailRecord;
            m->m_from = "Szabo Bela <bela@pelda.hu>";
            m->m_to = "anna@pelda.hu";
            m->m_subject.Format("Level %d", i);
            // The second line begins with "From ", which is also how a separator line in a mail
            // file begins, so exported mails exercise that case.
            m->m_body = "Szia!\r\nFrom the start\r\n";
            m->SetKind(kMailRead);
            m->m_state = MailState::kBodyLoaded;
            m->m_date.Parse("Tue, 6 Jan 2026 09:05:00 +0100");
            f.AddMail(m);
            ASSERT_TRUE(f.WriteMail(m));
        }
    }
    // Builds the answer for one file dialog. It must be in m_dialogs.files before the command that
    // opens the dialog is sent.
    static FileDialogAnswer Answer(const std::string& path) {
        FileDialogAnswer a;
        a.result = IDOK;
        a.paths = {CString(path.c_str())};
        return a;
    }
    static std::vector<CString> Items(CWnd* list) {
        std::vector<CString> out;
        auto* l = static_cast<CListBox*>(list);
        for (int i = 0; i < l->GetCount(); ++i) {
            CString s;
            l->GetText(i, s);
            out.push_back(s);
        }
        return out;
    }

    std::unique_ptr<CHuxDoc> m_doc;
    // Points into the array inside m_doc, so it is valid only until TearDown resets the document.
    UserSlot* m_flat = nullptr;
    std::vector<std::string> m_boxes;
    CScriptedDialogs m_dialogs;
};

// Each case starts with m_largeFonts at 0 and picks the other size. OK and command 1036 store 1,
// while Cancel leaves the 0.
TEST_F(OtherServicesTest, CloseStoresTheFontSizeEscapeDoesNot) {
    struct Case {
        UINT command;
        INT_PTR result;
        DWORD fonts;
    };
    for (Case c : {Case{IDOK, IDOK, 1}, Case{IDCANCEL, IDCANCEL, 0}, Case{1036, 1036, 1}}) {
        m_flat->m_largeFonts = 0;
        COtherServicesDlg dlg(nullptr, m_doc.get());
        TestWhenModal([&] {
            EXPECT_TRUE(dlg.IsDlgButtonChecked(2309));
            // The old choice is cleared by hand because CheckDlgButton changes just the one
            // button, not its group.
            dlg.CheckDlgButton(2309, BST_UNCHECKED);
            dlg.CheckDlgButton(2306, BST_CHECKED);
            if (c.command == IDOK) {
                EXPECT_TRUE(TestGrab(&dlg, ShotPath("other_services.png").c_str()));
            }
            dlg.SendMessage(WM_COMMAND, c.command, 0);
        });
        EXPECT_EQ(dlg.DoModal(), c.result);
        EXPECT_EQ(m_flat->m_largeFonts, c.fonts) << c.command;
    }
}

TEST_F(OtherServicesTest, ArchiveMadeAndRestoredThroughTheDialogs) {
    PutMails(3, 20);
    PutMails(4, 5);
    // The bytes are kept before the cabinet is changed further down; the restored file has to
    // match them exactly.
    const std::string cabinet = testsupport::ReadFile(FolderPath(3));
    const std::string archive = m_dir + "mentes.arc";
    COtherServicesDlg dlg(nullptr, m_doc.get());
    TestWhenModal([&] {
        // Create: the first drawer row starts chosen; the user adds the mail cabinet.
        TestWhenModal([&] {
            CDialog* pick = AfxGetModalDialog();
            CWnd* list = pick->GetDlgItem(1040);
            // Folder 2 is not offered in this list, so rows and folder numbers part after row 1:
            // row 2 is folder 3, row 3 is folder 4 and row 6 is folder 7.
            EXPECT_EQ(Items(list),
                      (std::vector<CString>{"Kuka", "Fali\xfajs\xe1g", "Lev\xe9lszekr\xe9ny", "Munka",
                                            "Csal\xe1"
                                            "d",
                                            "Utaz\xe1s", "R\xe9gi"}));
            auto* l = static_cast<CListBox*>(list);
            // Rows 3 to 6 are the four drawers and start selected. With row 2 added below, folders
            // 3 to 7 are asked for, though only 3 and 4 have files.
            for (int i = 0; i < l->GetCount(); ++i)
                EXPECT_EQ(l->GetSel(i) > 0, i >= 3) << i;
            l->SetSel(2, TRUE);
            EXPECT_TRUE(TestGrab(pick, ShotPath("archive_create.png").c_str()));
            pick->SendMessage(WM_COMMAND, IDOK, 0);
        });
        m_dialogs.files.push_back(Answer(archive));
        dlg.SendMessage(WM_COMMAND, 2320, 0);
        EXPECT_EQ(m_dialogs.filesSeen.back().title, CString(Text(1176).c_str()));

        // Restore over a changed cabinet: the rows show the archived folders and their targets.
        PutMails(3, 2);
        TestWhenModal([&] {
            CDialog* pick = AfxGetModalDialog();
            std::vector<CString> rows = Items(pick->GetDlgItem(1040));
            // Five folders were chosen but the archive holds the two that had a file, so the load
            // dialog shows two rows.
            ASSERT_EQ(rows.size(), 2u);
            EXPECT_EQ(rows[0], CString("Lev\xe9lszekr\xe9ny\t-> Lev\xe9lszekr\xe9ny"));
            EXPECT_EQ(rows[1], CString("Munka\t-> Munka"));
            auto* l = static_cast<CListBox*>(pick->GetDlgItem(1040));
            // Index -1 addresses every row. Clearing them first and then selecting row 0 limits
            // the restore to the cabinet.
            l->SetSel(-1, FALSE);
            l->SetSel(0, TRUE);
            pick->CheckRadioButton(2304, 2306, 2304);
            EXPECT_TRUE(TestGrab(pick, ShotPath("archive_load.png").c_str()));
            pick->SendMessage(WM_COMMAND, IDOK, 0);
        });
        m_dialogs.files.push_back(Answer(archive));
        dlg.SendMessage(WM_COMMAND, 2328, 0);
        dlg.SendMessage(WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(testsupport::ReadFile(FolderPath(3)), cabinet);
    // The drawers that were never used have no file: each is named, and the others are saved.
    EXPECT_EQ(m_boxes, (std::vector<std::string>{Text(1180) + FolderPath(5), Text(1180) + FolderPath(6),
                                                 Text(1180) + FolderPath(7), Text(1182), Text(1192)}));
}

TEST_F(OtherServicesTest, LoadDialogRefusesRowsWithoutTargetOrAcrossTheWallNewspaper) {
    // Names, folder numbers and targets are parallel lists indexed by row. Target -1 means that no
    // folder is assigned, which the row shows as "?".
    CArchiveLoadDlg pick(nullptr, m_doc.get(), {"Fali\xfajs\xe1g", "Ismeretlen", "Munka"});
    pick.m_folders = {1, 4, 5};
    pick.m_targets = {1, -1, 4};
    TestWhenModal([&] {
        auto* l = static_cast<CListBox*>(pick.GetDlgItem(1040));
        auto* combo = static_cast<CComboBox*>(pick.GetDlgItem(1012));
        EXPECT_EQ(Items(l)[1], CString("Ismeretlen\t-> ?"));
        l->SetSel(1, TRUE);
        pick.SendMessage(WM_COMMAND, IDOK, 0);
        // The wall newspaper is no target for a drawer's entry.
        l->SetCaretIndex(1);
        combo->SetCurSel(1);
        // Setting the selection from code sends no change notice, so the test sends the one that a
        // user's choice would cause.
        pick.SendMessage(WM_COMMAND, MAKEWPARAM(1012, CBN_SELCHANGE), (LPARAM)combo->m_hWnd);
        pick.SendMessage(WM_COMMAND, IDOK, 0);
        // The combo box leaves out folder 2 like the archive list, so entry 3 is Munka, folder 4,
        // as m_targets[1] confirms at the end.
        combo->SetCurSel(3);
        pick.SendMessage(WM_COMMAND, MAKEWPARAM(1012, CBN_SELCHANGE), (LPARAM)combo->m_hWnd);
        EXPECT_EQ(Items(l)[1], CString("Ismeretlen\t-> Munka"));
        pick.SendMessage(WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(pick.DoModal(), IDOK);
    // Two of the three OK presses are refused, each with its own text: first the missing target,
    // then the wall newspaper. Only the third one ends the dialog.
    EXPECT_EQ(m_boxes, (std::vector<std::string>{Text(1232), Text(1196)}));
    // m_chosen holds row indexes and not folder numbers: the chosen row is 1, while its archived
    // folder is 4.
    EXPECT_EQ(pick.m_chosen, (std::vector<int>{1}));
    EXPECT_EQ(pick.m_targets[1], 4);
    EXPECT_EQ(pick.m_mode, 1);
}

TEST_F(OtherServicesTest, MailFileWrittenAndReadThroughTheDialogs) {
    PutMails(3, 3);
    PutMails(5, 2);
    const std::string file = m_dir + "levelek.mbox";
    COtherServicesDlg dlg(nullptr, m_doc.get());
    TestWhenModal([&] {
        TestWhenModal([&] {
            CDialog* pick = AfxGetModalDialog();
            auto* l = static_cast<CListBox*>(pick->GetDlgItem(1040));
            // Unlike the archive list, this one has eight rows and the row is the folder number,
            // so rows 3 and 5 are the two folders filled above.
            EXPECT_EQ(l->GetCount(), 8);
            EXPECT_EQ(l->GetSelCount(), 0);
            pick->SendMessage(WM_COMMAND, IDOK, 0); // nothing chosen: 1221, the dialog stays
            l->SetSel(3, TRUE);
            l->SetSel(5, TRUE);
            EXPECT_TRUE(TestGrab(pick, ShotPath("mailfile_export.png").c_str()));
            pick->SendMessage(WM_COMMAND, IDOK, 0);
        });
        m_dialogs.files.push_back(Answer(file));
        dlg.SendMessage(WM_COMMAND, 2347, 0);

        TestWhenModal([&] {
            CDialog* pick = AfxGetModalDialog();
            auto* l = static_cast<CListBox*>(pick->GetDlgItem(1040));
            EXPECT_EQ(l->GetCurSel(), 3);
            // Folder 6 has had no mails so far, so the total of 5 checked at the end comes from
            // the import alone.
            l->SetCurSel(6);
            EXPECT_TRUE(TestGrab(pick, ShotPath("mailfile_import.png").c_str()));
            pick->SendMessage(WM_COMMAND, IDOK, 0);
        });
        m_dialogs.files.push_back(Answer(file));
        dlg.SendMessage(WM_COMMAND, 2355, 0);
        dlg.SendMessage(WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    CString done, read;
    // Both messages carry the number of mails: 3 from folder 3 and 2 from folder 5 make 5 written,
    // and the same 5 are read back.
    done.Format(Text(1200).c_str(), 5);
    read.Format(Text(1203).c_str(), 5);
    EXPECT_EQ(m_boxes, (std::vector<std::string>{Text(1086), Text(1221), done.str(), read.str()}));
    EXPECT_EQ(m_flat->GetFolderTotal(6), 5);
}

} // namespace
