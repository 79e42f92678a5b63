// The folder screen's dialogs, driven as a user does: the search, the information services with
// the order mail they leave for the service, and the list of important mails.
#include <fstream>

#include "core/DocLists.h"
#include "core/HuxDoc.h"
#include "core/InstallSettings.h"
#include "core/MailText.h"
#include "core/Notesz.h"
#include "screens/InfoServiceDlg.h"
#include "session/MailSender.h"
#include "tests/screens/SelViewFixture.h"

namespace {

const int kOffscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1);

// Runs the script in a separate interpreter and returns what it printed. The temporary stream
// closes at the end of its statement, so the script is on disk before popen starts. If the process
// can't be started the result is empty, and a comparison with expected output fails.
std::string Python(const std::string& script) {
    std::string path = std::filesystem::temp_directory_path() / "folders_check.py";
    std::ofstream(path) << script;
    std::string out;
    if (FILE* p = popen(("python3 " + path).c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    std::filesystem::remove(path);
    return out;
}

class FolderDialogs : public SelViewTest {};

TEST_F(FolderDialogs, SearchFindsWholeWordsUnderHungarianLetters) {
    WriteFolder(kFolderCabinet, {{"\xc1rv\xedzt\xfbr\xf5 t\xfck\xf6rf\xfar\xf3g\xe9p"},
                                 {"f\xfar\xf3"},
                                 {"Egy f\xfar\xf3 \xe9s egy v\xe9s\xf5"},
                                 {"f\xfar\xf3g\xe9p"},
                                 {"alma"}});
    ASSERT_TRUE(Enter());
    // The handler is registered before the key press because the modal dialog holds up its caller
    // until closed. It must therefore end with IDOK, or the test would never get past the search.
    TestWhenModal([] {
        CWnd* dlg = CWnd::GetActiveWindow();
        ASSERT_TRUE(dlg);
        dlg->SetDlgItemText(1012, "f\xfar\xf3");
        dlg->CheckDlgButton(2374, 1);
        EXPECT_FALSE(dlg->GetDlgItem(1090)->IsWindowEnabled()) << "no encrypted bodies without bodies";
        TestGrab(dlg, ShotPath("folders_search_dialog.png").c_str());
        dlg->SendMessage(WM_COMMAND, IDOK, 0);
    });
    TestKey('K', false, true, List());
    TestPump();
    EXPECT_EQ(Selected(), (Names{"f\xfar\xf3", "Egy f\xfar\xf3 \xe9s egy v\xe9s\xf5"}))
        << "\xf3 is a letter: f\xfar\xf3g\xe9p holds no whole word f\xfar\xf3";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("Tal\xe1latok sz\xe1ma: 2.", 0), 0u) << boxes[0];
    // The dialog's choices are kept in the flat after the dialog is gone.
    EXPECT_EQ(flat->m_search.m_wholeWords, 1u);
    EXPECT_EQ(flat->m_search.m_findHistory.GetHead(), "f\xfar\xf3");

    // Nothing found: the notice, and the old marks are gone.
    boxes.clear();
    TestWhenModal([] {
        CWnd* dlg = CWnd::GetActiveWindow();
        dlg->SetDlgItemText(1012, "k\xf6rte");
        dlg->SendMessage(WM_COMMAND, IDOK, 0);
    });
    // Calls the handler directly this time; the first search covered the way in from the keyboard.
    view->OnSearch();
    EXPECT_EQ(boxes, (Names{"Nem tal\xe1ltam meg a keresett sz\xf6veget!"}));
    EXPECT_EQ(Selected(), Names{});
}

TEST_F(FolderDialogs, AnInformationOrderLeavesAsAMailForTheService) {
    ASSERT_TRUE(Enter());
    InstallSettings().Set(InstallKey::kInfoDomain, "info.pelda.hu");
    flat->m_mailAddress = "anna@pelda.hu";
    doc->m_installNumber = 4711;
    doc->m_vexloList = {{11, "H\xedrek", ""},
                        {12, "cs: \xc1rv\xedzt\xfbr\xf5", ""},
                        {13, "cs: rossz <n\xe9v>", ""},
                        {14, "Id\xf5j\xe1r\xe1s", ""}};
    TestWhenModal([] {
        CWnd* dlg = CWnd::GetActiveWindow();
        ASSERT_TRUE(dlg);
        auto* services = static_cast<CListBox*>(dlg->GetDlgItem(1041));
        ASSERT_EQ(services->GetCount(), 4);
        // Order two "cs:" channels, cancel the first one, take one back.
        services->SetCurSel(1);
        // A chosen channel leaves the services list, so the indexes shift. From 11, 12, 13, 14,
        // index 1 orders 12 and then 13. Index 0 next cancels 11 and then 14, and index 1 of the
        // cancel list takes 14 back. That leaves one cancellation and two orders.
        dlg->SendMessage(WM_COMMAND, 2362, 0);
        services->SetCurSel(1);
        dlg->SendMessage(WM_COMMAND, 2362, 0);
        services->SetCurSel(0);
        dlg->SendMessage(WM_COMMAND, 1028, 0);
        services->SetCurSel(0);
        dlg->SendMessage(WM_COMMAND, 1028, 0);
        auto* cancel = static_cast<CListBox*>(dlg->GetDlgItem(1040));
        cancel->SetCurSel(1);
        dlg->SendMessage(WM_COMMAND, 1029, 0);
        dlg->CheckDlgButton(1024, 1);
        TestGrab(dlg, ShotPath("folders_info_dialog.png").c_str());
        dlg->SendMessage(WM_COMMAND, IDOK, 0);
    });
    view->OnInfoService();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("Lemond\xe1s: H\xedrek\n"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find("Megrendel\xe9s: cs: \xc1rv\xedzt\xfbr\xf5, cs: rossz <n\xe9v>\n"),
              std::string::npos);
    EXPECT_NE(boxes[0].find("noteszbe"), std::string::npos);

    // The order waits in the system folder, as the service reads it.
    CHuxFolder system;
    system.m_path = (m_dir + kSystemFolderFileName).c_str();
    // The folder is read with the install number as its key, which has to be set before the
    // mailbox is loaded.
    system.SetKey(doc->m_installNumber);
    system.LoadMBox(0);
    ASSERT_EQ(system.GetCount(), 1);
    MailRecord* mail = system.GetMail(0);
    EXPECT_EQ(mail->GetKind(), kMailPosted);
    ASSERT_TRUE(system.LoadBody(mail));
    const std::string path = m_dir + "order.eml";
    {
        // The inner block ends the file object's life before Python opens the same path, so the
        // whole message has been written out by then.
        CLineFile file("\n", 1);
        ASSERT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite));
        // Adapts the sender's member function to the callback that the export expects, with a
        // fresh sender for each message and no session behind it.
        MailFileWriter writer = [](MailRecord& m, CLineFile& f, CRecipientList& s, CRecipientList& r) {
            CMailSender sender(nullptr);
            return sender.WriteMailToFile(m, f, s, r);
        };
        ASSERT_EQ(ExportMail(*mail, file, TRUE, writer), 0);
    }
    // An independent parser reads the export back, so a mistake shared by our own writer and
    // reader would still show. Decoding the payload undoes the transfer encoding, and repr makes
    // the line ends visible in the output.
    std::string out = Python("import mailbox\n"
                             "m = next(iter(mailbox.mbox('" +
                             path +
                             "')))\n"
                             "print(m['To']); print(m['Subject']); print(m['From'])\n"
                             "print(repr(m.get_payload(decode=True).decode()))\n");
    EXPECT_EQ(out, "vexlo\nSUBS v300\nanna@pelda.hu\n'UNSUB 11\\nSUB 12\\nSUB 13\\nLIST\\nEND\\n'\n")
        << "the body in the channel list's order";
    // The stored body keeps CRLF line ends, while the parsed export above shows bare line feeds.
    EXPECT_EQ(mail->m_body, "UNSUB 11\r\nSUB 12\r\nSUB 13\r\nLIST\r\nEND\r\n");

    // Only the channel whose name can be an address joins the address book.
    ASSERT_TRUE(flat->m_notesz);
    // The address comes from the channel name: "cs: " is dropped, the accents are folded and the
    // configured domain is appended. The name with angle brackets can't form a local part, so the
    // loop below must find no such entry.
    EXPECT_TRUE(flat->m_notesz->FindByAddress("Arvizturo@info.pelda.hu"));
    for (int i = 0; i < flat->m_notesz->GetCount(); ++i)
        EXPECT_EQ(flat->m_notesz->GetAt(i)->m_email.Find('<'), -1);
    // The settings object is shared by the whole process, so the domain set above must not reach
    // later tests.
    InstallSettings().Clear();
}

TEST_F(FolderDialogs, NothingChosenSendsNothing) {
    ASSERT_TRUE(Enter());
    doc->m_vexloList = {{11, "H\xedrek", ""}};
    TestWhenModal([] { CWnd::GetActiveWindow()->SendMessage(WM_COMMAND, IDOK, 0); });
    view->OnInfoService();
    EXPECT_EQ(boxes, Names{});
    // With no order there is not even an empty system folder left on disk.
    EXPECT_FALSE(std::filesystem::exists(m_dir + kSystemFolderFileName));
    // Folding comes before the atom check, which is how "Id\xf5j\xe1r\xe1s" passes as "Idojaras".
    // A space, an empty part between two dots or a line break must fail; a line break let into an
    // address would start a mail header of its own.
    struct Case {
        const char* in;
        const char* folded;
        bool atom;
    } cases[] = {{"\xc1rv\xedzt\xfbr\xf5 t\xfck\xf6rf\xfar\xf3g\xe9p", "Arvizturo tukorfurogep", false},
                 {"Id\xf5j\xe1r\xe1s", "Idojaras", true},
                 {"a..b", "a..b", false},
                 {"hirek.friss", "hirek.friss", true},
                 {"x\r\nBcc: y", "x\r\nBcc: y", false}};
    for (const Case& c : cases) {
        EXPECT_EQ(FoldAccents(c.in), c.folded);
        EXPECT_EQ((bool)IsDotAtom(FoldAccents(c.in)), c.atom) << c.in;
    }
}

TEST_F(FolderDialogs, ImportantMailsAreShownOnceAfterEntering) {
    WriteFolder(kFolderCabinet, {{"S\xfcrg\xf5s: holnap", kMailNew, "f\xf5n\xf6k@pelda.hu"}, {"alma"}});
    ASSERT_TRUE(Enter());
    CHuxFolder* cabinet = flat->GetFolder(kFolderCabinet);
    flat->m_importantMails.AddTail(cabinet->GetMail(0));
    // Expectations inside a handler that never runs would pass unnoticed, so the flag proves that
    // the dialog opened. Capturing it by reference works because the modal call returns before the
    // test does.
    bool shown = false;
    TestWhenModal([&shown] {
        CWnd* dlg = CWnd::GetActiveWindow();
        ASSERT_TRUE(dlg);
        auto* list = static_cast<CListCtrl*>(dlg->GetDlgItem(1040));
        EXPECT_EQ(list->GetItemCount(), 1);
        shown = true;
        TestGrab(dlg, ShotPath("folders_important_dialog.png").c_str());
        dlg->SendMessage(WM_COMMAND, IDOK, 0);
    });
    view->OnImportantMail();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(flat->m_importantMails.IsEmpty());
    EXPECT_GT(flat->m_importantColumns[2], 0) << "the filling column's width is kept";
    // The list was emptied by the first showing. No handler is registered now, so this call has to
    // return without opening a dialog that nobody would close.
    view->OnImportantMail(); // nothing more to show
}

} // namespace
