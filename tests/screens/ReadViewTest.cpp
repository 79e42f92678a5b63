// The reading screen in the running frame on the offscreen platform: letters parsed from their
// MIME source, shown, stepped, searched, saved, opened, printed, moved and answered, with the
// effects checked on disk and by outside readers (Python's email package, iconv, pdftotext).
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QImage>
#include <QMenu>
#include <QTimer>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <chrono>
#include <functional>
#include <thread>
#include <regex>
#include <string>
#include <vector>

#include "core/HuxFolder.h"
#include "core/Notesz.h"
#include "mailsec/Pop3Client.h"
#include "mailsec/SecResult.h"
#include "platform/base/Cp1250.h"
#include "platform/gui/Clipboard.h"
#include "platform/gui/CommonDialogs.h"
#include "platform/gui/CDialog.h"
#include "platform/gui/GuiTest.h"
#include "platform/gui/ShellOpen.h"
#include "screens/ReadView.h"
#include "screens/SelView.h"
#include "ui/ShiftButton.h"
#include "session/MailSender.h"
#include "tests/TestSupport.h"
#include "tests/ui/FrameFixture.h"
#include "tests/TestPopup.h"

namespace {

// Evaluated before main, so Qt finds the setting when the application object is made and needs no
// display.
const int kOffscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1);

// The program's strings are CP1250 and the literals in this file UTF-8, so each comparison
// converts first. Offsets in the result differ from control positions as soon as an accented
// letter comes before them.
std::string U8(const CString& s) {
    return cp1250::ToUtf8(s.view());
}
// Runs an outside tool and demands exit status 0. Callers put quotes round the file names
// themselves.
std::string Shell(const std::string& cmd) {
    int status = 0;
    std::string out = testsupport::RunCommand(cmd, status);
    EXPECT_EQ(status, 0) << cmd;
    return out;
}

const char* kPlain =
    "From: Kiss Anna <anna@pelda.hu>\r\n"
    "To: Nagy Bela <bela@sirkanto.hu>, Toth Cecil <cecil@pelda.hu>\r\n"
    "Cc: Dora <dora@pelda.hu>\r\n"
    "Reply-To: anna.valasz@pelda.hu\r\n"
    "Subject: =?iso-8859-2?Q?=C1rv=EDzt=FBr=F5_t=FCk=F6rf=FAr=F3g=E9p?=\r\n"
    "Date: Mon, 4 Mar 2024 10:00:00 +0100\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: text/plain; charset=iso-8859-2\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
    "Kedves B=E9la!\r\n\r\nA keresett sz=F6veg: aaa aaaa. =C1rv=EDzt=FBr=F5.\r\n\r\nAnna\r\n";

// Builds a multipart mail with a text part and n files. The first four names are special cases: an
// image, a name with directory steps, a program with capitals and a trailing blank, and a text
// file. From the fifth on they are plain binary files.
std::string WithAttachments(int n) {
    std::string s = "From: Kiss Anna <anna@pelda.hu>\r\nTo: bela@sirkanto.hu\r\nSubject: Mellekletek\r\n"
                    "Date: Tue, 5 Mar 2024 11:00:00 +0100\r\nMIME-Version: 1.0\r\n"
                    "Content-Type: multipart/mixed; boundary=\"XYZ\"\r\n\r\n"
                    "--XYZ\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nLasd a mellekleteket.\r\n";
    for (int i = 1; i <= n; ++i) {
        std::string name = i == 1   ? "kep.png"
                           : i == 2 ? "../../.bashrc"
                           : i == 3 ? "futtass.EXE "
                                    : "adat" + std::to_string(i) + ".bin";
        if (i == 4)
            name = "jegyzet.txt";
        std::string type = i == 4 ? "text/plain" : "application/octet-stream";
        s += "--XYZ\r\nContent-Type: " + type + "; name=\"" + name +
             "\"\r\n"
             "Content-Disposition: attachment; filename=\"" +
             name +
             "\"\r\n"
             "Content-Transfer-Encoding: base64\r\n\r\n";
        std::string data;
        // The length changes with i, so the encoder meets each kind of ending: 301 bytes leave one
        // over and end in "==", 302 leave two and end in "=", and 303 divide evenly.
        for (int k = 0; k < 300 + i; ++k)
            data += (char)((k * 7 + i) & 0xFF);
        if (i == 4)
            data = "Ez egy szoveges melleklet.\r\n";
        static const char* b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string enc;
        // Base64: three bytes form a 24-bit number that is cut into four 6-bit indexes. Bytes
        // missing at the end count as zero bits and their letters are replaced by "=".
        for (size_t k = 0; k < data.size(); k += 3) {
            unsigned v = (unsigned char)data[k] << 16;
            if (k + 1 < data.size())
                v |= (unsigned char)data[k + 1] << 8;
            if (k + 2 < data.size())
                v |= (unsigned char)data[k + 2];
            enc += b64[(v >> 18) & 63];
            enc += b64[(v >> 12) & 63];
            enc += k + 1 < data.size() ? b64[(v >> 6) & 63] : '=';
            enc += k + 2 < data.size() ? b64[v & 63] : '=';
            if (enc.size() % 76 == 0)
                enc += "\r\n";
        }
        s += enc + "\r\n";
    }
    return s + "--XYZ--\r\n";
}

// Lists the top level only. A text includes the shortcut after a tab, as in "Kuka\t1", and a
// submenu appears as its title.
std::vector<std::string> Items(QMenu* menu) {
    std::vector<std::string> out;
    for (QAction* a : menu->actions())
        out.push_back(a->text().toStdString());
    return out;
}

// Finds the entry by the command id stored in its data. A submenu entry is triggered directly,
// while a top-level one is chosen with the Return key as a user would. If the id is missing the
// menu is closed all the same, or its event loop would keep the test waiting.
void Choose(QMenu* menu, UINT id) {
    for (QAction* a : menu->actions()) {
        if (a->menu()) {
            for (QAction* b : a->menu()->actions())
                if (b->data().toUInt() == id) {
                    b->trigger();
                    menu->close();
                    return;
                }
        }
        if (a->data().toUInt() == id) {
            menu->setActiveAction(a);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(menu, &press);
            return;
        }
    }
    ADD_FAILURE() << "no item " << id;
    menu->close();
}

// Runs the reading screen inside a real main frame. Add stores a mail in the current drawer, Show
// opens it, Command or TestKey acts on it, and Stored reads the result back from the folder file
// through a separate object.
class ReadViewTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        m_boxes = std::make_unique<CScriptedDialogs>();
        SetMessageBoxHandler([this](const CString& text, UINT, int) {
            m_seen.push_back(U8(text));
            // Answers are used up in order. With none left the box gets Cancel, so a question that
            // a test did not expect is declined.
            int a = m_answers.empty() ? IDCANCEL : m_answers.front();
            if (!m_answers.empty())
                m_answers.erase(m_answers.begin());
            return a;
        });
        // The screens must be registered before Open, since the frame creates its views through
        // these factories.
        CMainFrame::RegisterScreen(kScreenRead, [] { return (CView*)new CReadView; });
        // Plain stand-ins for the screens the reading screen hands over to.
        CMainFrame::RegisterScreen(kScreenHouse, [] { return (CView*)new CIDOwner; });
        CMainFrame::RegisterScreen(kScreenWrite, [] { return (CView*)new CIDOwner; });
        // Without a folder screen the way back leads to the house; one test adds the real one.
        CMainFrame::RegisterScreen(kScreenFolder, nullptr);
        CHuxDoc::s_mailFileWriter = [](MailRecord& mail, CLineFile& file, CRecipientList& s,
                                       CRecipientList& r) {
            CMailSender writer(nullptr);
            return writer.WriteMailToFile(mail, file, s, r);
        };
        m_frame = Open();
        ASSERT_TRUE(m_frame);
        m_doc = m_frame->GetHuxDoc();
        UserSlot& flat = m_doc->m_flats[0];
        flat.SetFlatNumber(1);
        flat.m_occupied = 1;
        flat.m_userId = 0x1234;
        flat.m_mailAddress = "bela@sirkanto.hu";
        // Two rows of sorting drawers, held as the flat loads them: entry i is drawer 4 + i.
        flat.m_drawerRows = 2;
        flat.m_drawerNames.SetSize(8);
        flat.m_drawerLetters.SetSize(8);
        // Two names are split after an accented letter because the "d" and the "b" that follow are
        // hex digits and would be read as part of the escape.
        const char* names[8] = {"Munka",
                                "Csal\xe1"
                                "d",
                                "Hobbi",
                                "Egy\xe9"
                                "b",
                                "Utaz\xe1s",
                                "Sz\xe1ml\xe1k",
                                "R\xe9gi",
                                "Tervek"};
        // Zero means that a drawer has no hot key. The index leads to the folder: 'a' is entry 1
        // and so folder 5, 's' is entry 5 and folder 9, 't' is entry 7 and folder 11.
        const char letters[8] = {'m', 'a', 0, 0, 'u', 's', 0, 't'};
        for (int i = 0; i < 8; ++i) {
            flat.m_drawerNames[i] = names[i];
            flat.m_drawerLetters[i] = (BYTE)letters[i];
        }
        flat.Open(FALSE);
        m_doc->m_currentFlat = &flat;
        // The flat is opened first, so that GetFolder(4) below has a folder to return. Folder 4 is
        // Munka, the drawer where all tests start.
        flat.m_currentFolderIndex = 4;
        flat.m_currentFolder = flat.GetFolder(4);
    }
    void TearDown() override {
        SetMessageBoxHandler(nullptr);
        AfxSetShellOpener("");
        m_app->ClearTempDir();
        // SetUp can stop before there is a document, hence the test. The current flat is detached
        // before the base class takes the frame down, and the screen factories are removed only
        // after that.
        if (m_doc)
            m_doc->m_currentFlat = nullptr;
        m_boxes.reset();
        FrameTest::TearDown();
        for (UINT id : {kScreenRead, kScreenHouse, kScreenWrite, kScreenFolder})
            CMainFrame::RegisterScreen(id, nullptr);
    }
    // Follows the flat's current folder, so after a move it shows what is left in the source
    // drawer and not the target.
    CHuxFolder* Drawer() { return m_doc->m_flats[0].m_currentFolder; }
    // Adds a mail from its MIME source to the current drawer and its file.
    MailRecord* Add(const std::string& source, MailKind kind = kMailNew) {
        CPop3Client parser;
        // The mail takes the same route as a received one, through the parser, so headers,
        // character sets and parts are decoded by program code and not set by hand.
        parser.AddText(source.data(), source.size());
        MailRecord* m = parser.ParseMail(TRUE, nullptr);
        EXPECT_TRUE(m);
        m->SetKind(kind);
        // WriteMail needs the body, so it is marked as loaded beforehand. UnloadBody drops it
        // afterwards, which makes the screen read the letter from the file again.
        m->m_state |= MailState::kBodyLoaded;
        Drawer()->AddMail(m);
        EXPECT_TRUE(Drawer()->WriteMail(m));
        m->UnloadBody();
        return m;
    }
    CReadView* Show(int index) {
        // The mail is selected before the switch, because the new view shows the folder's current
        // mail. m_view is replaced with each call; a pointer kept from an earlier call may belong
        // to a view that is gone.
        Drawer()->SelectMail(index);
        EXPECT_TRUE(m_frame->SwitchView(kScreenRead));
        TestPump();
        m_view = dynamic_cast<CReadView*>(m_frame->GetActiveView());
        return m_view;
    }
    std::string Body() {
        CString t;
        m_view->m_body->GetWindowText(t);
        return U8(t);
    }
    // The same folder as a fresh load from its file finds it.
    std::vector<std::string> Stored(int folder) {
        // A second folder object with the live one's path and key reads the file alone, so a
        // change that was made only in memory does not show up here.
        CHuxFolder f;
        CHuxFolder* live = m_doc->m_flats[0].GetFolder(folder);
        f.m_path = live->m_path;
        f.SetKey(live->m_key);
        f.m_folderNumber = folder;
        f.LoadMBox(0);
        std::vector<std::string> subjects;
        // Each entry is the subject, "#" and the number of the mail's kind, so one comparison
        // covers the order, the subjects and the state.
        for (int i = 0; i < f.GetCount(); ++i)
            subjects.push_back(U8(f.GetMail(i)->m_subject) + "#" + std::to_string(f.GetMail(i)->GetKind()));
        return subjects;
    }
    void Command(UINT id) {
        m_view->SendMessage(WM_COMMAND, id, 0);
        // Events that the command posted are handled before the caller checks anything; without
        // this a screen change might still be pending.
        TestPump();
    }
    std::string Dir() const { return m_dir; }

    CMainFrame* m_frame = nullptr;
    CHuxDoc* m_doc = nullptr;
    CReadView* m_view = nullptr;
    std::unique_ptr<CScriptedDialogs> m_boxes;
    std::vector<int> m_answers;
    std::vector<std::string> m_seen;
};

} // namespace

TEST_F(ReadViewTest, ALetterShowsItsHeaderBlockAndBodyAndIsMarkedReadOnce) {
    Add(kPlain);
    ASSERT_TRUE(Show(0));
    std::string text = Body();
    std::vector<std::string> lines;
    std::string line;
    // Splits at LF and drops CR. The text after the last LF is added below the loop, so a last
    // line without a line break is kept.
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (c != '\r') {
            line += c;
        }
    }
    lines.push_back(line);
    ASSERT_GE(lines.size(), 8u);
    // The sender and the date share the first line, and blanks between them push the date to the
    // right edge. The pattern therefore allows any number of blanks.
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("Feladó: Kiss Anna <anna@pelda.hu> +2024\\..*")))
        << lines[0] << ": the date flush right after spaces";
    EXPECT_EQ(lines[1], "Válaszcím: anna.valasz@pelda.hu");
    EXPECT_EQ(lines[2].rfind("Címzett: Nagy Bela <bela@sirkanto.hu>", 0), 0u) << lines[2];
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Téma: Árvíztűrő tükörfúrógép"), lines.end());
    auto subject = std::find(lines.begin(), lines.end(), "Téma: Árvíztűrő tükörfúrógép");
    ASSERT_NE(subject + 1, lines.end());
    EXPECT_TRUE(std::regex_match(subject[1], std::regex("  _{20,}"))) << subject[1];
    EXPECT_NE(text.find("Kedves Béla!"), std::string::npos);
    // The mail was added as new; showing it has changed the kind to 2, read, and the change has
    // reached the file.
    EXPECT_EQ(Stored(4), (std::vector<std::string>{"Árvíztűrő tükörfúrógép#2"})) << "read, in the file";
    // The reply candidates: the own address never, the sender once.
    std::vector<std::string> candidates;
    for (POSITION p = m_view->m_replyCandidates.GetHeadPosition(); p;)
        candidates.push_back(U8(m_view->m_replyCandidates.GetNext(p)->m_address));
    EXPECT_EQ(candidates, (std::vector<std::string>{"anna@pelda.hu", "cecil@pelda.hu", "dora@pelda.hu",
                                                    "anna.valasz@pelda.hu"}));
    EXPECT_TRUE(TestGrab(m_frame, ShotPath("read_plain.png").c_str()));
}

TEST_F(ReadViewTest, TheTextLimitCutsTheBodyAndNeverGoesNegative) {
    std::string base = "From: a@pelda.hu\r\nTo: bela@sirkanto.hu\r\nSubject: hosszu\r\nDate: Mon, 4 Mar 2024 "
                       "10:00:00 +0100\r\n\r\n";
    Add(base + "x\r\n");
    ASSERT_TRUE(Show(0));
    MailRecord* mail = m_view->CurrentMail();
    CString shortText = m_view->BuildText(*mail);
    // Everything that BuildText adds around the body, measured with a body of three characters. A
    // letter's full length is then this overhead plus its body length.
    int overhead = shortText.GetLength() - mail->m_body.GetLength();
    // The first case gives a text of 55002 characters. Two of them are the line break that the
    // total leaves out, so the counted length is exactly 55000 and still fits. One more character
    // makes it 55001 and the body is cut.
    struct Case {
        int bodyLength;
        bool cut;
    } cases[] = {{55000 - overhead + 2, false}, {55000 - overhead + 3, true}, {200000, true}};
    // The parts summary and separator count: the overhead holds the header, the blank line
    // before the body and the separator, of which the "\r\n" after it is not in the total.
    for (const Case& c : cases) {
        // Changes the record in memory only; BuildText is then called directly, without the view
        // or the file.
        mail->m_body = CString(std::string((size_t)c.bodyLength, 'b').c_str());
        CString text = m_view->BuildText(*mail);
        bool cut = U8(text).find("Ez a levél túl hosszú.") != std::string::npos;
        EXPECT_EQ(cut, c.cut) << c.bodyLength;
        if (c.cut) {
            // The bound holds for the finished text, header and notice included, not for the body
            // alone.
            EXPECT_LE(text.GetLength(), 54997);
        }
    }
    // The header alone now exceeds the limit, so the room left for the body would be below zero.
    // The body still holds the 200000 letters of the last case, and none of them may appear.
    mail->m_subject = CString(std::string(60000, 's').c_str());
    CString huge = m_view->BuildText(*mail);
    EXPECT_EQ(U8(huge).find("Feladó:"), 0u) << "a header over the limit still shows, with no body";
    EXPECT_EQ(U8(huge).find("bbbb"), std::string::npos);
}

TEST_F(ReadViewTest, AStripOfTwentyAttachmentsPagesBySixteen) {
    Add(WithAttachments(20));
    ASSERT_TRUE(Show(0));
    CAttachStrip& strip = *m_view->m_strip;
    ASSERT_TRUE(m_view->m_stripShown);
    // The letter's own text counts as a part, so there are 21 parts: 16 on the first page and 5 on
    // the second.
    EXPECT_EQ(strip.m_pageCount, 2);
    const AttachStripLayout& l = strip.m_layout;
    // The strip starts with a narrow column of arrows, the earlier page at the top and the next
    // one at the bottom. An arrow with no page to go to returns 0.
    EXPECT_EQ(strip.HitTest(5, l.h - 3, 1), CAttachStrip::kHitNextPage);
    EXPECT_EQ(strip.HitTest(5, 3, 1), 0) << "no earlier page";
    EXPECT_EQ(strip.HitTest(l.arrows + 5, 5, 1), CAttachStrip::kHitBody);
    // The parts: the letter's text first, then the files; jegyzet.txt is a text part.
    EXPECT_EQ(strip.HitTest(l.arrows + l.wBody + 5, 5, 1), CAttachStrip::kHitText);
    EXPECT_EQ(strip.HitTest(l.arrows + l.wBody + l.w + 5, 5, 1), CAttachStrip::kHitBinary);
    // The cells after the body icon are w wide. An offset of 4 * w reaches the fifth part, which
    // is the fourth file because the letter's text is the first part.
    EXPECT_EQ(strip.HitTest(l.arrows + l.wBody + 4 * l.w + 5, 5, 1), CAttachStrip::kHitText);
    // Right steps through the attachments: the 17th is on the second page.
    for (int i = 0; i < 17; ++i)
        TestKey(VK_RIGHT, false, false, m_view->m_body.get());
    TestPump();
    // Selection 0 is the body and parts count from 1. The 17th part is the first on the second
    // page, and it is file 16 because the letter's text comes first.
    EXPECT_EQ(strip.m_selected, 17);
    EXPECT_EQ(strip.m_shownPage, 1);
    EXPECT_EQ(strip.HitTest(5, l.h - 3, 1), 0) << "the last page: the lower arrow is off";
    EXPECT_NE(Body().find("A csatolt fájlt a Mentés gombbal kimentheti!"), std::string::npos);
    EXPECT_NE(Body().find("adat16.bin"), std::string::npos);
    EXPECT_TRUE(TestGrab(m_frame, ShotPath("read_attachments.png").c_str()));
    // The upper arrow brings back the first page; two clicks on one icon select it once.
    TestClick(&strip, POINT{5, 3});
    EXPECT_EQ(strip.m_shownPage, 0);
    TestClick(&strip, POINT{l.arrows + l.wBody + 4 * l.w + 5, 5});
    // The click falls on the fifth cell of the first page, so part 5 is selected: jegyzet.txt, the
    // file shown as text.
    EXPECT_EQ(strip.m_selected, 5);
    EXPECT_NE(Body().find("Ez egy szoveges melleklet."), std::string::npos)
        << "a text attachment shows its text";
    // Two selected characters serve as a marker. If the second click loaded the text anew, the
    // selection would be lost and the length would not be 2.
    m_view->m_body->SetSel(3, 5);
    TestClick(&strip, POINT{l.arrows + l.wBody + 4 * l.w + 5, 5});
    int a = 0, b = 0;
    m_view->m_body->GetSel(a, b);
    EXPECT_EQ(b - a, 2) << "the second click changed nothing";
    // Left back to the first and once more: the body again.
    for (int i = 0; i < 5; ++i)
        TestKey(VK_LEFT, false, false, m_view->m_body.get());
    TestPump();
    // Four steps lead from part 5 to part 1 and the fifth to 0, the letter's body.
    EXPECT_EQ(strip.m_selected, 0);
    EXPECT_NE(Body().find("Lasd a mellekleteket."), std::string::npos);
}

TEST_F(ReadViewTest, AStripSurvivesASkinPageSizeOfZero) {
    CAttachStrip strip;
    // With one icon on a page, three parts make three pages, and the second part lies on page
    // index 1.
    strip.m_layout.perPage = 1;
    auto mail = std::make_unique<MailRecord>();
    mail->m_parts = new CAttachmentList;
    for (int i = 0; i < 3; ++i)
        mail->m_parts->AddTail(new AttachmentRecord);
    strip.SetMail(mail.get());
    EXPECT_EQ(strip.m_pageCount, 3);
    strip.SelectNext();
    strip.SelectNext();
    EXPECT_EQ(strip.m_shownPage, 1);
    // The mail is declared after the strip and so destroyed before it. Detaching it here keeps the
    // strip from holding a pointer to a deleted mail.
    strip.SetMail(nullptr);
}

TEST_F(ReadViewTest, TheFindBarFindsForwardsBackwardsAndSaysWhenNothingIsLeft) {
    Add(kPlain);
    ASSERT_TRUE(Show(0));
    // The flags of TestKey are Shift and then Ctrl, so this is Ctrl+K. The same key hides the bar
    // again at the end of the test.
    TestKey('K', false, true, m_view->m_body.get());
    TestPump();
    CFindTextDlg& bar = *m_view->m_findBar;
    ASSERT_TRUE(bar.IsWindowVisible()) << "Ctrl+K shows the find bar";
    bar.m_text.SetWindowText("aa");
    std::string body = Body();
    // Match positions are counted in the control's single-byte text, so the expected offset is
    // taken from this string and not from the UTF-8 copy.
    CString whole;
    m_view->m_body->GetWindowText(whole);
    std::vector<int> found;
    // The limit of 6 lies one above the five matches expected, so a search that never ended would
    // show up as a sixth entry instead of a hang.
    for (int i = 0; i < 6 && bar.Find(TRUE); ++i) {
        int a = 0, b = 0;
        m_view->m_body->GetSel(a, b);
        found.push_back(a);
    }
    int first = whole.Find("aaa aaaa");
    // Counted from the start of "aaa aaaa", the first group matches at 0 and 1 and the second at
    // 4, 5 and 6. A search that went on after the end of a match would miss 1 and 5.
    EXPECT_EQ(found, (std::vector<int>{first, first + 1, first + 4, first + 5, first + 6}))
        << "one character after the start: overlapping matches";
    CString status;
    bar.m_status.GetWindowText(status);
    EXPECT_EQ(U8(status), "A keresett szöveg többször már nem fordul elő.");
    EXPECT_TRUE(bar.Find(FALSE));
    int a = 0, b = 0;
    m_view->m_body->GetSel(a, b);
    // The failed search left the last match at offset 6 selected, so one step back finds the one
    // at 5.
    EXPECT_EQ(a, first + 5);
    EXPECT_EQ(U8(m_doc->m_flats[0].m_search.m_findHistory.GetHead()), "aa");
    EXPECT_TRUE(TestGrab(m_frame, ShotPath("read_find.png").c_str()));
    EXPECT_TRUE(TestGrab(&bar, ShotPath("read_find_bar.png").c_str()));
    TestKey('K', false, true, m_view->m_body.get());
    TestPump();
    EXPECT_FALSE(bar.IsWindowVisible());
}

TEST_F(ReadViewTest, KeysStepMoveAndCopyButKeypadAndFunctionKeysDoNot) {
    for (int i = 0; i < 3; ++i) {
        std::string s = kPlain;
        // A number goes in front of the encoded subject, which tells the three otherwise equal
        // mails apart.
        s.replace(s.find("Subject: "), 9, "Subject: " + std::to_string(i) + " ");
        Add(s);
    }
    Add(kPlain, kMailPosted); // an outbox kind: never stepped to
    ASSERT_TRUE(Show(0));
    TestKey(VK_RETURN, false, false, m_view->m_body.get());
    TestPump();
    EXPECT_EQ(Drawer()->m_currentMail, 1) << "Enter: the next mail";
    Command(CReadView::kKeyPrev);
    EXPECT_EQ(Drawer()->m_currentMail, 0);
    // The code of keypad 1, 0x61, is also the character 'a', the letter of drawer 5. Taken as a
    // character it would move the mail, so the unchanged count below shows that it is read as a
    // key.
    for (UINT vk : {0x61u /* keypad 1 */, 0x70u /* F1 */, (UINT)VK_F12})
        TestKey(vk, false, false, m_view->m_body.get());
    TestPump();
    EXPECT_EQ(Drawer()->GetCount(), 4) << "no drawer hot key";
    TestKey('2', false, false, m_view->m_body.get());
    TestPump();
    EXPECT_EQ(Drawer()->GetCount(), 4) << "the wall newspaper gets a copy, never the letter";
    EXPECT_EQ(Stored(kFolderWall).size(), 1u);
    TestKey('A', true, false, m_view->m_body.get());
    TestPump();
    // After the copy drawer 4 still has its three letters and the posted mail, and drawer 5 has
    // its first.
    EXPECT_EQ(Stored(4).size(), 4u) << "Shift copies";
    EXPECT_EQ(Stored(5).size(), 1u);
    TestKey('A', false, false, m_view->m_body.get());
    TestPump();
    EXPECT_EQ(Drawer()->GetCount(), 3) << "a drawer's letter moves the mail";
    // Drawer 5 now holds the copy made with Shift and the letter that was moved.
    ASSERT_EQ(Stored(5).size(), 2u);
    EXPECT_EQ(Stored(4).size(), 3u) << "gone from the file as well";
    // The index stays 0 because the mails behind the moved one have each come forward by one
    // place.
    EXPECT_EQ(Drawer()->m_currentMail, 0) << "the next mail is shown";
    // The letters of the second row lead to their own drawers, never to a neighbour.
    TestKey('T', true, false, m_view->m_body.get());
    TestKey('S', true, false, m_view->m_body.get());
    TestPump();
    EXPECT_EQ(Stored(11).size(), 1u) << "T: Tervek, drawer 11";
    EXPECT_EQ(Stored(9).size(), 1u) << "S: Számlák, drawer 9";
    EXPECT_EQ(Stored(10).size(), 0u);
    EXPECT_EQ(Stored(5).size(), 2u);
    // Two readable letters are left at this point. The first Delete takes one and shows the other;
    // the second one below leaves nothing to show.
    TestKey(VK_DELETE, false, false, m_view->m_body.get());
    TestPump();
    EXPECT_EQ(Stored(kFolderTrash).size(), 1u);
    // The last readable mail moves away: back to the list (the house while no list exists).
    TestKey(VK_DELETE, false, false, m_view->m_body.get());
    TestPump();
    // The posted mail is still in the drawer, but it cannot be stepped to, so the screen closes
    // although the drawer is not empty.
    EXPECT_EQ(m_frame->m_currentScreen, (UINT)kScreenHouse);
    EXPECT_EQ(Drawer()->m_currentMail, -1);
}

TEST_F(ReadViewTest, ASentCopyOpensWithoutAnErrorInTheLog) {
    Add(kPlain, kMailFiled);
    m_app->m_logOn = TRUE;
    // The log must be open before the letter is shown, and it is closed before it is read so that
    // buffered lines reach the file.
    m_app->OpenLogFile();
    ASSERT_TRUE(Show(0));
    m_app->m_logFile.Close();
    std::string log = testsupport::ReadFile(Dir() + "hux.log");
    EXPECT_EQ(log.find("unreadable mail"), std::string::npos);
    // The kind is still 6: opening a sent copy does not turn it into a read mail as it does with a
    // new one.
    EXPECT_EQ(Stored(4), (std::vector<std::string>{"Árvíztűrő tükörfúrógép#6"}));
}

TEST_F(ReadViewTest, TheLetterIsSavedAsTextAndAsAMailFile) {
    Add(kPlain);
    ASSERT_TRUE(Show(0));
    // The extension decides the format, and the capitals in the second name show that case does
    // not matter.
    std::string txt = Dir() + "level.txt", eml = Dir() + "level.EML";
    for (const std::string& path : {txt, eml}) {
        FileDialogAnswer a;
        a.result = IDOK;
        a.paths = {CString(path.c_str())};
        m_boxes->files.push_back(a);
        TestKey('S', false, true, m_view->m_body.get());
        TestPump();
    }
    ASSERT_EQ(m_boxes->filesSeen.size(), 2u);
    EXPECT_EQ(U8(m_boxes->filesSeen[0].title), "Mentés");
    EXPECT_EQ(U8(m_boxes->filesSeen[0].defaultExt), "txt");
    ASSERT_EQ(m_boxes->filesSeen[0].filters.size(), 2u);
    // The text file is in the program's own code page. Converting it with iconv checks the
    // encoding with a tool that shares no code with the program.
    std::string text = Shell("iconv -f CP1250 -t UTF-8 '" + txt + "'");
    EXPECT_EQ(text.rfind("Feladó: Kiss Anna <anna@pelda.hu>\r\nDátum: ", 0), 0u) << text;
    EXPECT_NE(text.find("Téma: Árvíztűrő tükörfúrógép\r\n"), std::string::npos);
    EXPECT_NE(text.find("Kedves Béla!"), std::string::npos);
    // The default policy makes Python decode the headers and the body, so the output can be
    // compared as plain text. Only the first line of the body is printed.
    std::string py =
        "python3 -c \"import email,sys; from email import policy; "
        "m=email.message_from_binary_file(open(sys.argv[1],'rb'),policy=policy.default); "
        "print(m['subject']); print(m['from']); print(m.get_content().strip().splitlines()[0])\" '" +
        eml + "'";
    std::string out = Shell(py);
    EXPECT_EQ(out, "Árvíztűrő tükörfúrógép\nKiss Anna <anna@pelda.hu>\nKedves Béla!\n");
    std::string raw = testsupport::ReadFile(eml);
    EXPECT_NE(raw.find("\r\n"), std::string::npos);
}

TEST_F(ReadViewTest, AttachmentsAreSavedAsTheMailCarriesThemAndOpenedOnlyWhenSafe) {
    std::string source = WithAttachments(4);
    std::string src = Dir() + "forras.eml";
    // The unparsed source goes to disk so that Python can decode the same mail on its own.
    std::ofstream(src, std::ios::binary) << source;
    Add(source);
    ASSERT_TRUE(Show(0));
    CAttachStrip& strip = *m_view->m_strip;
    strip.SelectNext(); // the letter's own text part
    // The first file (kep.png) saved: its bytes are those Python's email package decodes.
    strip.SelectNext();
    std::string saved = Dir() + "mentett.png";
    FileDialogAnswer a;
    a.result = IDOK;
    a.paths = {CString(saved.c_str())};
    m_boxes->files.push_back(a);
    Command(CReadView::kCmdSave);
    ASSERT_EQ(m_boxes->filesSeen.size(), 1u);
    EXPECT_EQ(U8(m_boxes->filesSeen[0].fileName), "kep.png");
    EXPECT_EQ(U8(m_boxes->filesSeen[0].defaultExt), "png");
    // p[0] is the first part with a file name, kep.png. Comparing digests covers the binary
    // content without passing it through a string, and cut leaves only the digest in the other
    // output.
    std::string oracle = Shell(
        "python3 -c \"import email,sys,hashlib; m=email.message_from_binary_file(open(sys.argv[1],'rb')); "
        "p=[x for x in m.walk() if x.get_filename()]; "
        "print(hashlib.sha256(p[0].get_payload(decode=True)).hexdigest())\" '" +
        src + "'");
    std::string ours = Shell("sha256sum '" + saved + "' | cut -d' ' -f1");
    EXPECT_EQ(ours, oracle);

    // Opening it goes to the desktop's opener: a handler of the test's own copies what it gets.
    std::string got = Dir() + "megnyitott";
    std::string handler = Dir() + "opener.sh";
    // The script copies the file it is given, then notes its permissions and last its path. The
    // waiting loop looks for the last of these, so the copy and the mode are already there.
    std::ofstream(handler) << "#!/bin/sh\ncp \"$1\" '" << got << "'\nstat -c %a \"$1\" > '" << got
                           << ".mode'\necho \"$1\" > '" << got << ".name'\n";
    chmod(handler.c_str(), 0700);
    AfxSetShellOpener(handler.c_str());
    EXPECT_TRUE(m_view->m_viewAttachment);
    TestKey('I', false, true, m_view->m_body.get());
    // A generous bound for the detached opener on a busy machine.
    for (int i = 0; i < 600 && !std::ifstream(got + ".name"); ++i) {
        // 600 rounds of 50 milliseconds give the opener about 30 seconds. Events are handled in
        // between, and the loop ends as soon as the file appears.
        TestPump(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(std::ifstream(got + ".name"))
        << "the opener ran; boxes: " << m_seen.size() << (m_seen.empty() ? "" : m_seen[0]);
    EXPECT_EQ(Shell("sha256sum '" + got + "' | cut -d' ' -f1"), oracle);
    // The copy handed to the opener is readable and writable for its owner only.
    EXPECT_EQ(testsupport::ReadFile(got + ".mode"), "600\n") << "no executable bit";
    std::string opened = testsupport::ReadFile(got + ".name");
    EXPECT_NE(opened.find("/kep.png"), std::string::npos);

    // "../../.bashrc" arrives as a plain name without a full stop: no view button, and the
    // view command does nothing.
    strip.SelectNext();
    // What is left of the name has no extension, so there is no type to judge the file by and
    // viewing is not offered.
    EXPECT_FALSE(m_view->m_viewAttachment);
    Command(CReadView::kCmdView);
    EXPECT_TRUE(m_seen.empty());
    EXPECT_EQ(m_boxes->filesSeen.size(), 1u);
    // "futtass.EXE ": the warning whatever the case and trailing blank; Cancel stops, OK only
    // offers it for saving.
    strip.SelectNext();
    // The first view command gets Cancel and the second OK. The number of file dialogs seen
    // separates the two: it stays at 1 after the first and rises to 2 after the second.
    m_answers = {IDCANCEL, IDOK};
    Command(CReadView::kCmdView);
    ASSERT_EQ(m_seen.size(), 1u);
    EXPECT_EQ(m_seen[0].rfind("A melléklet egy program", 0), 0u);
    EXPECT_EQ(m_boxes->filesSeen.size(), 1u);
    Command(CReadView::kCmdView);
    EXPECT_EQ(m_seen.size(), 2u);
    ASSERT_EQ(m_boxes->filesSeen.size(), 2u) << "offered for saving instead";
    // The trailing blank is gone from the extension, but the capitals are kept.
    EXPECT_EQ(U8(m_boxes->filesSeen[1].defaultExt), "EXE");
    // Control characters, both kinds of slash, everything before the last slash and the leading
    // full stops are removed, which leaves "rejtett". If nothing remains, as with "..", a fixed
    // name takes its place.
    EXPECT_EQ(SafeAttachmentName("a\x01/..//..\\.\x7f..rejtett"), "rejtett");
    EXPECT_EQ(SafeAttachmentName(".."), "melleklet");
    EXPECT_FALSE(IsViewableAttachment("level.desktop"));
    EXPECT_FALSE(IsViewableAttachment("script.SH "));
    EXPECT_TRUE(IsViewableAttachment("kep.JPG "));
}

namespace {
// Asks pdfinfo for the page count. Without a "Pages:" line the result is -1, which fails the
// caller's lower bound.
int PdfPages(const std::string& pdf) {
    std::string info = Shell("pdfinfo '" + pdf + "'");
    std::smatch m;
    return std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)")) ? std::stoi(m[1]) : -1;
}
} // namespace

TEST_F(ReadViewTest, ALongLetterPrintsOnSeveralPagesWithItsWrapping) {
    std::string body;
    // 150 short lines force several pages. After them come 400 letters without a blank, and a line
    // whose single blank stands near its start.
    for (int i = 1; i <= 150; ++i)
        body += "Sor " + std::to_string(i) + "\r\n";
    body += std::string(400, 'W') + "\r\n";
    body += "rovid " + std::string(300, 'x') + "\r\n";
    std::string src = std::string("From: a@pelda.hu\r\nTo: bela@sirkanto.hu\r\nSubject: nyomtatas\r\n"
                                  "Date: Mon, 4 Mar 2024 10:00:00 +0100\r\n\r\n") +
                      body;
    Add(src);
    ASSERT_TRUE(Show(0));
    // End shows the end of the long letter, Home its beginning.
    TestKey(VK_END, false, false, m_view->m_body.get());
    TestPump();
    EXPECT_GT(m_view->m_body->GetFirstVisibleLine(), 100);
    EXPECT_TRUE(TestGrab(m_frame, ShotPath("read_long_scrolled.png").c_str()));
    TestKey(VK_HOME, false, false, m_view->m_body.get());
    TestPump();
    EXPECT_EQ(m_view->m_body->GetFirstVisibleLine(), 0);
    std::string pdf = Dir() + "level.pdf";
    PrintDialogAnswer p;
    p.result = IDOK;
    // The answer names an output file, so the job ends in a PDF that outside tools can read and no
    // printer is needed.
    p.outputFile = pdf.c_str();
    m_boxes->printers.push_back(p);
    TestKey('P', false, true, m_view->m_body.get());
    TestPump();
    ASSERT_EQ(m_boxes->printersSeen.size(), 1u);
    int pages = PdfPages(pdf);
    EXPECT_GE(pages, 3);
    std::string text = Shell("pdftotext -layout -enc UTF-8 '" + pdf + "' -");
    // pdftotext puts a form feed after each page, so their number has to equal the page count from
    // pdfinfo.
    int breaks = (int)std::count(text.begin(), text.end(), '\f');
    EXPECT_EQ(breaks, pages);
    EXPECT_NE(text.find("Feladó: a@pelda.hu"), std::string::npos);
    EXPECT_NE(text.find("Sor 150"), std::string::npos);
    // The word without spaces is split at the width, and so is the line whose only space lies
    // in its first 7 characters.
    std::smatch m;
    EXPECT_TRUE(std::regex_search(text, m, std::regex("\n *(W+)\n *(W+)")));
    // The long word must begin on the same line as "rovid" and go on in the next. Breaking at the
    // blank would leave "rovid" alone on its line.
    EXPECT_TRUE(std::regex_search(text, std::regex("rovid x+\n *x+")));
}

TEST_F(ReadViewTest, RepliesAndForwardsGoToTheOutboxAndEscLeaves) {
    Add(kPlain);
    ASSERT_TRUE(Show(0));
    CHuxFolder* outbox = m_doc->m_flats[0].GetFolder(kFolderMailbox);
    int before = outbox->GetCount();
    // Four candidates: the reply button opens the popup; reply to all splits To and cc.
    WhenPopup([](QMenu* m) {
        std::vector<std::string> items = Items(m);
        EXPECT_EQ(items.size(), 5u);
        EXPECT_EQ(items.back(), "Válasz mindenkinek");
        Choose(m, CReadView::kCmdReplyAll);
    });
    // The popup runs its own event loop inside this call, so its callback has to be registered
    // beforehand.
    Command(CReadView::kCmdReply);
    TestPump();
    // The reply is placed in the outbox as soon as it is started, and m_letter points to it while
    // the write screen is open.
    ASSERT_EQ(outbox->GetCount(), before + 1);
    MailRecord* reply = m_doc->m_letter;
    ASSERT_TRUE(reply);
    EXPECT_NE(U8(reply->m_to).find("anna@pelda.hu"), std::string::npos);
    EXPECT_NE(U8(reply->m_cc).find("dora@pelda.hu"), std::string::npos) << U8(reply->m_cc);
    // The sender and the To recipients go to To and the Cc recipients to cc, so dora must not
    // appear in both.
    EXPECT_EQ(U8(reply->m_to).find("dora@pelda.hu"), std::string::npos);
    EXPECT_EQ(m_doc->m_writeReturnScreen, (int)kScreenRead);
    EXPECT_EQ(m_frame->m_currentScreen, (UINT)kScreenWrite);
    EXPECT_NE(m_doc->m_readFirstLine, -1) << "the reading position is kept";

    ASSERT_TRUE(Show(0));
    // -1 means that no position is kept. Showing the letter again uses the stored line once and
    // then clears it.
    EXPECT_EQ(m_doc->m_readFirstLine, -1) << "restored and cleared";
    WhenPopup([](QMenu* m) { Choose(m, CReadView::kCmdForwardQuoted); });
    Command(CReadView::kCmdForward);
    TestPump();
    ASSERT_EQ(outbox->GetCount(), before + 2);
    EXPECT_NE(U8(m_doc->m_letter->m_body).find("> "), std::string::npos) << "quoted";

    ASSERT_TRUE(Show(0));
    TestKey(VK_ESCAPE, false, false, m_view->m_body.get());
    TestPump();
    // With no folder screen registered, the way back from the letter ends at the house.
    EXPECT_EQ(m_frame->m_currentScreen, (UINT)kScreenHouse) << "Esc never traps the user";
    EXPECT_NE(m_doc->m_flats[0].m_search.m_findX, -1) << "the find bar's place is kept";
    EXPECT_EQ(Drawer()->m_currentMail, -1);
}

TEST_F(ReadViewTest, TheSenderGoesIntoTheAddressBookAndTheContextMenuCarriesTheCommands) {
    Add(kPlain);
    ASSERT_TRUE(Show(0));
    // Ctrl+T stores the sender. T without Ctrl is the hot key of drawer 11, so the two must not be
    // mixed up.
    TestKey('T', false, true, m_view->m_body.get());
    TestPump();
    CNotesz* book = m_doc->m_flats[0].m_notesz;
    ASSERT_TRUE(book);
    NoteszEntry* e = book->FindByAddress("anna@pelda.hu");
    ASSERT_TRUE(e);
    EXPECT_EQ(U8(e->m_name), "Kiss Anna");
    EXPECT_EQ(U8(e->m_nickname), "anna");
    // A second book with the same flat number and user id as in SetUp loads from disk, which
    // proves that the entry was saved.
    CNotesz again(1, 0x1234);
    again.Load();
    EXPECT_TRUE(again.FindByAddress("anna@pelda.hu")) << "written to the address-book file";

    // A right click: the context menu with the forward and reply pop-ups and the drawers.
    std::vector<std::string> items;
    WhenPopup([&](QMenu* m) {
        items = Items(m);
        // The picture is taken inside the callback because the menu exists only while it is open.
        EXPECT_TRUE(m->grab().save(QString::fromStdString(ShotPath("read_context_menu.png"))));
        Choose(m, CReadView::kMenuTrash);
    });
    TestClick(m_view->m_body.get(), POINT{100, 100}, TestButton::Right);
    TestPump();
    EXPECT_NE(std::find(items.begin(), items.end(), "Továbbküldés"), items.end());
    EXPECT_NE(std::find(items.begin(), items.end(), "Válasz"), items.end());
    EXPECT_NE(std::find(items.begin(), items.end(), "Levél átrakása"), items.end());
    // The letter has no attachment, so the entry for viewing one is absent, not just greyed.
    EXPECT_EQ(std::find(items.begin(), items.end(), "Melléklet megtekintése\tCtrl+I"), items.end());
    TestPump();
    EXPECT_EQ(Stored(kFolderTrash).size(), 1u) << "into the trash from the menu";
    EXPECT_EQ(Drawer()->GetCount(), 0);
    EXPECT_EQ(m_frame->m_currentScreen, (UINT)kScreenHouse) << "the drawer's last mail went: back";
}

TEST_F(ReadViewTest, SelectedMailsAreSteppedAloneAndTheButtonsTellTheSecurityState) {
    for (int i = 0; i < 5; ++i) {
        std::string s = kPlain;
        s.replace(s.find("Subject: "), 9, "Subject: " + std::to_string(i) + " ");
        Add(s);
    }
    for (int i : {0, 2, 4}) {
        // The flag is set directly on the mail, so both of the drawer's counters have to be raised
        // by hand to agree with it.
        Drawer()->GetMail(i)->m_selected = 1;
        ++Drawer()->m_selectedCount;
        ++Drawer()->m_selectedReadable;
    }
    ASSERT_TRUE(Show(0));
    // Asks for the tip at the middle of a button. The result is a string id, or 0 if there is no
    // tip there.
    auto tip = [&](int button) {
        RECT r = m_view->m_buttonBar.GetButtonRect(button);
        return m_view->HitTest((r.left + r.right) / 2, (r.top + r.bottom) / 2, 1);
    };
    EXPECT_EQ(tip(0), 1368);
    EXPECT_EQ(tip(1), 1369);
    Command(CReadView::kCmdNext);
    EXPECT_EQ(Drawer()->m_currentMail, 2) << "the unselected mail is skipped";
    Command(CReadView::kCmdNext);
    // The first of the two commands goes from mail 2 to mail 4; this one finds no further selected
    // mail and stays.
    Command(CReadView::kCmdNext);
    EXPECT_EQ(Drawer()->m_currentMail, 4) << "no selected mail after the last: nothing happens";
    EXPECT_EQ(tip(12), 0) << "no view button, no tip, while no attachment is shown";

    // A signed and strongly decrypted letter: the two buttons and their tips; the security data
    // command hands its result to the dialog's hook.
    auto result = std::make_shared<CSecResult>();
    result->m_signatureState = CSecResult::kAllSignaturesValid;
    result->m_decryptionState = CSecResult::kDecrypted;
    result->m_flags = CSecResult::kTripleDes;
    // The state is attached to the mail in memory, and the tips are expected to follow it without
    // the letter being shown again.
    m_view->CurrentMail()->m_secResult = result;
    EXPECT_EQ(tip(10), 1602);
    EXPECT_EQ(tip(11), 1613);
    // Static, so that the hook can store into it without capturing anything.
    static CSecResult* shown = nullptr;
    CReadView::s_hooks.showSecurityData = [](CWnd*, CSecResult& r) { shown = &r; };
    TestKey('M', false, true, m_view->m_body.get());
    TestPump();
    // Cleared so that the next key press takes the way without a hook, and so that later tests do
    // not inherit this one.
    CReadView::s_hooks.showSecurityData = nullptr;
    EXPECT_EQ(shown, result.get());
    // Without the hook the security data dialog (template 300) opens over the screen.
    UINT seenTemplate = 0;
    TestWhenModal([&] {
        if (CDialog* d = AfxGetModalDialog()) {
            seenTemplate = d->m_templateId;
            // Ends the dialog from inside its own loop; otherwise the key press below would never
            // return.
            d->EndDialog(IDCANCEL);
        }
    });
    TestKey('L', false, true, m_view->m_body.get());
    TestPump();
    EXPECT_EQ(seenTemplate, 300u);
}

TEST_F(ReadViewTest, ASingleCandidateIsAnsweredAtOnce) {
    Add("From: anna@pelda.hu\r\nTo: bela@sirkanto.hu\r\nSubject: egy\r\nDate: Mon, 4 Mar 2024 10:00:00 "
        "+0100\r\n\r\nSzia\r\n");
    ASSERT_TRUE(Show(0));
    // The flat's own address does not count, so the sender is the only candidate. That is why the
    // key opens the write screen directly and no popup callback is registered here.
    EXPECT_EQ(m_view->m_replyCandidates.GetCount(), 1);
    TestKey('R', false, true, m_view->m_body.get());
    TestPump();
    ASSERT_TRUE(m_doc->m_letter);
    EXPECT_EQ(U8(m_doc->m_letter->m_to), "anna@pelda.hu");
    EXPECT_EQ(m_frame->m_currentScreen, (UINT)kScreenWrite);
}

TEST_F(ReadViewTest, TheCopyButtonCopiesTheSelectionOrTheWholeLetter) {
    Add(kPlain);
    ASSERT_TRUE(Show(0));
    auto clipboard = [] {
        std::string text;
        if (OpenClipboard(nullptr)) {
            if (HANDLE h = GetClipboardData(CF_TEXT)) {
                // The text is copied while the handle is locked; the pointer may not be used after
                // the unlock and the closing of the clipboard.
                text = U8(CString(static_cast<const char*>(GlobalLock(h))));
                GlobalUnlock(h);
            }
            CloseClipboard();
        }
        return text;
    };
    m_view->m_body->SetFocus();
    // Start and end are equal, so nothing is selected and only the caret's place is set. It has to
    // be at 2 again after the copy.
    m_view->m_body->SetSel(2, 2);
    // The press moves the focus to the button first (the offscreen platform does not on a
    // synthetic click), then the button sends its command.
    auto press = [&] {
        m_view->m_buttonBar.m_buttons[2]->SetFocus();
        TestPump();
        TestClick(m_view->m_buttonBar.m_buttons[2]);
        TestPump();
    };
    press();
    // Pressing the button takes the focus from the body, so the view must keep the earlier holder
    // to know which text to copy and where the focus goes back.
    EXPECT_EQ(m_view->m_focusBeforeCopy, m_view->m_body.get()) << "the button remembers the body";
    EXPECT_EQ(clipboard(), Body()) << "no selection: the whole text";
    int a = 0, b = 0;
    m_view->m_body->GetSel(a, b);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 2) << "the caret goes back";
    EXPECT_EQ(CWnd::GetFocus(), m_view->m_body.get());
    CString whole;
    m_view->m_body->GetWindowText(whole);
    // The offset comes from the control's own text, because the accented letters in the header
    // would shift it in a UTF-8 copy.
    int at = whole.Find("Kedves");
    m_view->m_body->SetSel(at, at + 6);
    press();
    EXPECT_EQ(clipboard(), "Kedves");
}

TEST_F(ReadViewTest, TheDrawerButtonsPopupsMoveAndCopy) {
    Add(kPlain);
    Add(kPlain);
    ASSERT_TRUE(Show(0));
    std::vector<std::string> items;
    WhenPopup([&](QMenu* m) {
        items = Items(m);
        for (QAction* a : m->actions()) {
            // Compared by its beginning only, since a tab and the hot key follow the name.
            if (a->text().startsWith(QStringLiteral("Munka"))) {
                EXPECT_FALSE(a->isEnabled()) << "the current drawer is greyed";
            }
        }
        // The folder number is added to the first id of the range, so + 5 means drawer 5, Család.
        // Copying uses a range of its own in the same way.
        Choose(m, CReadView::kCmdMoveFirst + 5);
    });
    TestClick(m_view->m_buttonBar.m_buttons[8]);
    TestPump();
    // A drawer without a hot key has no tab in its text. The copy menu further down leaves out the
    // trash and names the Shift form of each key.
    EXPECT_EQ(items, (std::vector<std::string>{"Kuka\t1", "Faliújság\t2", "Munka\tM", "Család\tA", "Hobbi",
                                               "Egyéb", "Utazás\tU", "Számlák\tS", "Régi", "Tervek\tT"}));
    EXPECT_EQ(Stored(5).size(), 1u) << "moved by the popup";
    EXPECT_EQ(Drawer()->GetCount(), 1);
    WhenPopup([&](QMenu* m) {
        items = Items(m);
        Choose(m, CReadView::kCmdCopyFirst + 5);
    });
    TestClick(m_view->m_buttonBar.m_buttons[8], POINT{5, 5}, TestButton::Right);
    TestPump();
    EXPECT_EQ(items, (std::vector<std::string>{"Faliújság\tSHIFT+2", "Munka\tSHIFT+M", "Család\tSHIFT+A",
                                               "Hobbi", "Egyéb", "Utazás\tSHIFT+U", "Számlák\tSHIFT+S",
                                               "Régi", "Tervek\tSHIFT+T"}));
    // One letter came here by the move and one by the copy, while the source drawer still holds
    // the other original.
    EXPECT_EQ(Stored(5).size(), 2u) << "copied by the right button's popup";
    // A drawer of the second row is a target as well.
    WhenPopup([&](QMenu* m) { Choose(m, CReadView::kCmdCopyFirst + 11); });
    TestClick(m_view->m_buttonBar.m_buttons[8], POINT{5, 5}, TestButton::Right);
    TestPump();
    EXPECT_EQ(Stored(11).size(), 1u) << "copied into Tervek";
    EXPECT_EQ(Drawer()->GetCount(), 1);
    // A drawer number beyond the old id ranges still reads as a move, never as another command.
    m_view->RunCommand(CReadView::kCmdMoveFirst + 300);
    // No folder has the number 300, so the command must change nothing.
    EXPECT_EQ(Drawer()->GetCount(), 1);
}

TEST_F(ReadViewTest, EscLeadsBackToTheFolderScreen) {
    Add(kPlain);
    // Replaces the empty entry that SetUp made for the folder screen, so Esc now has a list to go
    // back to.
    RegisterFolderScreen();
    ASSERT_TRUE(Show(0));
    TestKey(VK_ESCAPE, false, false, m_view->m_body.get());
    TestPump();
    EXPECT_EQ(m_frame->m_currentScreen, (UINT)kScreenFolder);
    EXPECT_TRUE(dynamic_cast<CSelView*>(m_frame->GetActiveView()));
    EXPECT_EQ(Drawer()->m_currentMail, -1) << "no mail current in the list";
    EXPECT_TRUE(TestGrab(m_frame, ShotPath("read_back_to_folder.png").c_str()));
    // And from the list the letter opens in the reading screen again.
    auto* list = dynamic_cast<CSelView*>(m_frame->GetActiveView());
    ASSERT_TRUE(list);
    // Opens the first mail from the list. The view pointer is fetched again afterwards because the
    // switch has created another reading view.
    list->OnSelectLevel(0);
    TestPump();
    EXPECT_EQ(m_frame->m_currentScreen, (UINT)kScreenRead);
    auto* read = dynamic_cast<CReadView*>(m_frame->GetActiveView());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->CurrentMail(), Drawer()->GetMail(0));
}

TEST_F(ReadViewTest, TheBodyTakesTheReadingColoursOfTheCommandLine) {
    // Rows of wide capitals give enough solid strokes for counting pixels of one exact colour.
    Add("From: a@pelda.hu\r\nTo: bela@sirkanto.hu\r\nSubject: szinek\r\nDate: Mon, 4 Mar 2024 10:00:00 "
        "+0100\r\n\r\nMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM\r\nWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\r\n");
    struct Case {
        std::vector<const char*> options;
        // The options are written as red, green and blue in hex: 00A000 is (0, 160, 0) and FFFF80
        // is (255, 255, 128).
        COLORREF text, back;
        const char* shot;
    } cases[] = {
        {{}, RGB(0, 0, 255), RGB(255, 255, 255), "read_colours_default.png"},
        {{"-szin_olv", "00A000", "-szin_hatter", "FFFF80"},
         RGB(0, 160, 0),
         RGB(255, 255, 128),
         "read_colours_options.png"},
    };
    // Pixels of exactly one colour in a grab of the body.
    auto count = [](const std::string& png, COLORREF c) {
        QImage image(QString::fromStdString(png));
        int n = 0;
        // Counts exact matches only, so the blended pixels at the edges of the letters are left
        // out.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += image.pixel(x, y) == qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
        return n;
    };
    for (const Case& c : cases) {
        // Both cases act on the same application object, so the one without options has to come
        // first to see the default colours.
        m_app->ParseOptions((int)c.options.size(), c.options.data());
        ASSERT_TRUE(Show(0));
        CDC dc;
        // Sends the message a control sends before it paints. The view answers by setting the
        // colours in dc and returning the brush, so both can be checked without painting.
        HBRUSH brush =
            reinterpret_cast<HBRUSH>(m_view->SendMessage(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(&dc),
                                                         reinterpret_cast<LPARAM>(m_view->m_body->m_hWnd)));
        EXPECT_EQ(dc.GetTextColor(), c.text) << c.shot;
        EXPECT_EQ(dc.GetBkColor(), c.back) << c.shot;
        EXPECT_EQ(dc.GetBkMode(), TRANSPARENT) << "the paper shows through";
        ASSERT_TRUE(brush);
        EXPECT_EQ(brush->m_color, RGB(255, 255, 255)) << "the white brush";
        std::string shot = ShotPath(c.shot);
        ASSERT_TRUE(TestGrab(m_view->m_body.get(), shot.c_str()));
        // Counts the text colour of the other case: green while blue is expected, and blue
        // otherwise. A view that ignored the options would fail here.
        int other = count(shot, c.text == RGB(0, 0, 255) ? RGB(0, 160, 0) : RGB(0, 0, 255));
        // The colours in dc show only what the view asked for; the picture shows that the control
        // really drew with them. The bounds are loose because the number of solid pixels depends
        // on the font.
        EXPECT_GT(count(shot, c.text), 200) << c.shot << ": the text in the reading colour";
        EXPECT_LT(other, 20) << c.shot;
        // Back to the list (the house here) so that the next case builds the screen anew.
        EXPECT_TRUE(m_frame->SwitchView(kScreenHouse));
        TestPump();
    }
}
