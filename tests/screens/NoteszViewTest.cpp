// The address-book screen on the offscreen platform: a sorted book of Hungarian names, entries
// added, changed and deleted through the entry dialog, exports and imports through the file
// dialogs, and pick mode filling a letter's fields.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "core/AddressList.h"
#include "core/CProfileStore.h"
#include "core/HuxApp.h"
#include "core/HuxDoc.h"
#include "core/MailRecord.h"
#include "core/Notesz.h"
#include "core/ProfileKey.h"
#include "core/UserSlot.h"
#include "platform/base/Cp1250.h"
#include "platform/base/Resource.h"
#include "platform/base/SecretStore.h"
#include "platform/base/UserFolders.h"
#include "platform/gui/CDialog.h"
#include "platform/gui/CommonDialogs.h"
#include "platform/gui/GuiTest.h"
#include "res/ProgramResources.h"
#include "screens/AddressBookAddDlg.h"
#include "screens/NoteszLoadDlg.h"
#include "screens/NoteszView.h"
#include "ui/ShiftButton.h"
#include "tests/ui/SkinFixture.h"

namespace {

// Set while static objects are initialised, before main runs, so the platform is chosen before a
// test makes a window. The 1 overwrites a value already in the environment.
const int kOffscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1);

// Source literals are UTF-8 while the program's strings hold code page 1250, so text going in, or
// compared with a CString, passes through here. Names() converts the other way.
std::string Cp(const char* utf8) {
    return cp1250::FromUtf8(utf8);
}

// Gives null when the modal dialog is of another type, so callers assert the pointer before
// touching controls.
template <class T> T* Modal() {
    return dynamic_cast<T*>(AfxGetModalDialog());
}

// Builds a self-signed P-256 certificate without a subject or issuer name, valid from now for
// 86400 seconds, one day. The X509 is handed to the caller and is not freed here.
X509* MakeCertificate() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* x = X509_new();
    // The version field counts from zero, so 2 means X.509 version 3.
    X509_set_version(x, 2);
    X509_gmtime_adj(X509_getm_notBefore(x), 0);
    X509_gmtime_adj(X509_getm_notAfter(x), 86400);
    X509_set_pubkey(x, key);
    X509_sign(x, key, EVP_sha256());
    // The certificate keeps its own hold on the public key, so this reference can go once the
    // signature is made.
    EVP_PKEY_free(key);
    return x;
}

// Each test gets its own temporary directory, application, profile, document and six-entry book.
// Tests steer message boxes through answer and read their texts from boxes; the view exists after
// Open() is called, so a test can prepare the book or the document first.
struct NoteszViewTest : ::testing::Test {
    void SetUp() override {
        (void)kOffscreen;
        char tmpl[] = "/tmp/noteszviewXXXXXX";
        // mkdtemp fills in the X's of the array in place. The slash added here lets every path
        // below be made by plain concatenation.
        dir = std::string(mkdtemp(tmpl)) + "/";
        app = std::make_unique<CHuxApp>();
        app->m_programDir = dir.c_str();
        SetResourceModules({TestSkin().module.get(), &ProgramResources()});
        CDibBitmap::SetDefaultPalette(&TestPalette());
        SetUserConfigFolder((dir + "config").c_str());
        ForgetSecretKey();
        CNotesz::SetInformationService("info@szolg.example", "szolg.example");
        // The profile has to be open before values are set, and they are set before the document
        // is created and its flat selected.
        ASSERT_TRUE(HuxProfile().Open((dir + "hux_prof.dat").c_str()));
        // Flat 1 and user id 4711 are the same pair NamesOnDisk() passes when it reads the book
        // again; change them together.
        HuxProfile().SetInt(ProfileKey::Flat(1, FlatField::UserId), 4711);
        // 0xC1 is Á in code page 1250. The escape ends there because n is not a hexadecimal digit.
        HuxProfile().SetString(ProfileKey::Flat(1, FlatField::UserName), "Kiss \xc1nna");
        // Sort column 1 is the name, which is why the tests first see the book in name order. A
        // click on column 0 later changes this setting to 0.
        HuxProfile().SetInt(ProfileKey::Flat(1, FlatField::AddressSort), 1);
        // The handler captures this, so TearDown must take it off before the fixture goes. It
        // reads answer at the moment of the call, which lets a test switch from IDNO to IDYES
        // between two commands.
        SetMessageBoxHandler([this](const CString& text, UINT, int) {
            boxes.push_back(text.str());
            return answer;
        });
        doc = std::make_unique<CHuxDoc>();
        doc->SelectFlat(0);
        ASSERT_TRUE(doc->m_currentFlat);
        // Loading is finished before the book is asked for on the next line.
        doc->m_currentFlat->FinishLoading();
        ASSERT_TRUE(doc->GetNotesz());
        CNotesz& book = *doc->GetNotesz();
        // Whatever the new book starts with is removed, so that counts and row numbers depend on
        // the six entries below alone. The entry goes to DeleteEntry while it is still in the
        // list; RemoveAt then takes its row away, which ends the loop.
        while (book.GetCount() > 0) {
            book.DeleteEntry(book.GetAt(0));
            book.RemoveAt(0);
        }
        // The columns are nickname, name, address and note. The rows are deliberately unsorted,
        // and the names start with letters such as Cs, Ő and Zs that plain byte order would
        // misplace.
        const char* names[][4] = {
            {"zsiga", "Zsigmond Éva", "eva@pelda.hu", "Szomszéd"},
            {"csabi", "Csaba Cecília", "cecil@pelda.hu", "első sor\r\nmásodik sor"},
            {"ory", "Őry Ödön", "odon@pelda.hu", ""},
            {"abel", "Ábel Anna", "anna@pelda.hu",
             "Munkatárs, aki mindig nagyon hosszú megjegyzéseket kap, "
             "hogy a sor végén három pont álljon majd"},
            {"czako", "Czakó Péter", "peter@pelda.hu", ""},
            {"olga", "Oláh Olga", "olga@pelda.hu", ""},
        };
        // The constructor takes name, address, nickname and note, hence the order n[1], n[2],
        // n[0], n[3]. Nicknames and addresses are plain ASCII and need no conversion. The id is
        // assigned before the entry is added and written.
        for (auto& n : names) {
            auto* e = new NoteszEntry(Cp(n[1]).c_str(), n[2], n[0], Cp(n[3]).c_str());
            e->m_entryId = book.NextEntryId();
            book.AddEntry(e);
            ASSERT_TRUE(book.WriteEntry(e));
        }
        // Index 2 is Őry Ödön here, since the rows are still in the order they were added. Once
        // sorted the entry sits elsewhere, and the edit test finds the certificate on it at row 5.
        book.GetAt(2)->SetCertificate(MakeCertificate());
        book.GetAt(2)->m_strongEncryption = 1;
        ASSERT_TRUE(parent.CreateEx(0, nullptr, "Sirkanto", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 642, 482,
                                    nullptr, nullptr));
    }
    // Takes things down from the outside in: the view, which was given the document, then the
    // parent window, the document and the application. The directory goes last.
    void TearDown() override {
        // view stays null in a test that did not call Open().
        if (view && view->m_hWnd)
            view->DestroyWindow();
        parent.DestroyWindow();
        doc.reset();
        SetMessageBoxHandler(nullptr);
        CDibBitmap::SetDefaultPalette(nullptr);
        SetUserConfigFolder("");
        ForgetSecretKey();
        app.reset();
        std::string cmd = "rm -rf '" + dir + "'";
        (void)std::system(cmd.c_str());
    }
    // Failures are reported with EXPECT because the ASSERT macros return without a value and so
    // cannot be used in a function that returns one. The pump lets pending messages run before the
    // test looks at the view.
    CNoteszView* Open() {
        view = new CNoteszView;
        EXPECT_TRUE(view->Create(&parent, RECT{0, 0, 642, 482}, doc.get()));
        TestPump();
        return view;
    }
    // Gives the names in current row order, as UTF-8, so they compare directly with the literals
    // in this source.
    std::vector<std::string> Names() {
        std::vector<std::string> out;
        CNotesz& book = *doc->GetNotesz();
        for (int i = 0; i < book.GetCount(); ++i)
            out.push_back(cp1250::ToUtf8(book.GetAt(i)->m_name.view()));
        return out;
    }
    // The names as a fresh reading of the book's file finds them, in file order.
    std::vector<std::string> NamesOnDisk() {
        // A second book object on the same path sees what was really written, not what the
        // document holds in memory.
        CNotesz fresh(1, 4711, doc->GetNotesz()->m_path);
        fresh.Load();
        std::vector<std::string> out;
        for (int i = 0; i < fresh.GetCount(); ++i)
            out.push_back(cp1250::ToUtf8(fresh.GetAt(i)->m_name.view()));
        // Sorted by bytes, not in Hungarian order, so callers must sort their own list the same
        // way before comparing.
        std::sort(out.begin(), out.end());
        return out;
    }
    // Clears first, so exactly the given rows end up selected. Rows are positions in the current
    // sort order and shift when entries are added or deleted.
    void Select(std::initializer_list<int> rows) {
        view->m_list.ClearSelection();
        for (int r : rows)
            view->m_list.SelectRow(r, TRUE);
    }

    std::string dir;
    std::unique_ptr<CHuxApp> app;
    std::unique_ptr<CHuxDoc> doc;
    // Message box texts in the order shown, in code page 1250, so expected texts go through Cp().
    std::vector<std::string> boxes;
    // What the next message box returns; it stays in force until a test changes it.
    int answer = IDOK;
    CWnd parent;
    CNoteszView* view = nullptr;
};

TEST_F(NoteszViewTest, SortedHungarianBookIsShownAndSortsByTheClickedColumn) {
    auto* v = Open();
    EXPECT_EQ(Names(), (std::vector<std::string>{"Ábel Anna", "Czakó Péter", "Csaba Cecília", "Oláh Olga",
                                                 "Őry Ödön", "Zsigmond Éva"}))
        << "Hungarian order: Cs after C, Ő after O, Zs after Z";
    // Two selected rows, so that the picture shows both row states.
    Select({1, 4});
    v->m_list.Invalidate();
    TestPump();
    EXPECT_TRUE(TestGrab(v, ShotPath("notesz_screen.png").c_str()));
    // A header click sorts by nickname and keeps that choice for the flat.
    v->OnSortColumn(0);
    EXPECT_EQ(Names().front(), "Ábel Anna");
    EXPECT_EQ(Names().back(), "Zsigmond Éva");
    // Cs is a letter of its own after C, so czako precedes csabi although s comes before z in
    // ASCII. The nicknames run abel, czako, csabi, olga, ory, zsiga, which puts csabi at index 2.
    EXPECT_EQ(cp1250::ToUtf8(doc->GetNotesz()->GetAt(2)->m_nickname.view()), "csabi") << "czako comes first";
    EXPECT_EQ(doc->m_currentFlat->m_addressSort, 0u);
    v->OnSortColumn(2);
    EXPECT_EQ(Names().front(), "Ábel Anna");
    // By address the order is anna@, cecil@, eva@, odon@, olga@, peter@.
    EXPECT_EQ(Names()[1], "Csaba Cecília") << "cecil@ sorts first among the rest";
}

TEST_F(NoteszViewTest, EntriesAreAddedChangedAndDeleted) {
    auto* v = Open();
    // The callback has to be registered before the command is sent: SendMessage does not return
    // until the dialog closes, and it is the callback that closes it with IDOK.
    TestWhenModal([&] {
        auto* dlg = Modal<CAddressBookAddDlg>();
        ASSERT_TRUE(dlg);
        // Control 1006 is the nickname, 1005 the name, 1008 the address and 1268 the note. The
        // spaces around the nickname are there for the trimming check below.
        dlg->SetDlgItemText(1006, "  bela ");
        dlg->SetDlgItemText(1005, Cp("Bíró Béla").c_str());
        dlg->SetDlgItemText(1008, "bela@pelda.hu");
        dlg->SetDlgItemText(1268, Cp("Új szomszéd").c_str());
        dlg->CheckDlgButton(2682, BST_CHECKED);
        TestPump();
        EXPECT_TRUE(TestGrab(dlg, ShotPath("notesz_add.png").c_str()));
        dlg->SendMessage(WM_COMMAND, IDOK, 0);
    });
    v->SendMessage(WM_COMMAND, 500, 0);
    // Bíró falls between Ábel and Czakó, so the new entry is row 1 and the rows after it move down
    // by one.
    ASSERT_EQ(Names()[1], "Bíró Béla");
    NoteszEntry* bela = doc->GetNotesz()->GetAt(1);
    EXPECT_EQ(bela->m_nickname, "bela") << "the nickname is trimmed";
    EXPECT_EQ(bela->m_doNotEncrypt, 1u);

    // Changing only the note keeps the certificate; changing the address drops it.
    int ory = 5;
    // With seven entries the order is Ábel, Bíró, Czakó, Csaba, Oláh, Őry, Zsigmond. The assertion
    // guards the fixed index that the following edits rely on.
    ASSERT_EQ(Names()[(size_t)ory], "Őry Ödön");
    ASSERT_NE(doc->GetNotesz()->GetAt(ory)->m_certificate, nullptr);
    Select({ory});
    TestWhenModal([&] {
        auto* dlg = Modal<CAddressBookAddDlg>();
        ASSERT_TRUE(dlg);
        CString title;
        dlg->GetWindowText(title);
        EXPECT_EQ(title, Cp("Bejegyzés módosítása"));
        // This entry has a certificate and its strong encryption flag set in SetUp, which the
        // dialog shows through control 2324 and the strength text.
        EXPECT_TRUE(dlg->GetDlgItem(2324)->IsWindowVisible());
        CString strength;
        dlg->GetDlgItemText(1259, strength);
        EXPECT_EQ(strength, Cp("Erre a címre erős (168 bites) titkosítással írhat"));
        TestPump();
        EXPECT_TRUE(TestGrab(dlg, ShotPath("notesz_edit.png").c_str()));
        dlg->SetDlgItemText(1268, "csak a megjegyzés");
        dlg->SendMessage(WM_COMMAND, IDOK, 0);
    });
    v->SendMessage(WM_COMMAND, 501, 0);
    EXPECT_NE(doc->GetNotesz()->GetAt(ory)->m_certificate, nullptr);
    // Row 5 is still selected after the first edit, and neither edit changes the name, so the
    // entry keeps its place in the name order.
    TestWhenModal([&] {
        auto* dlg = Modal<CAddressBookAddDlg>();
        ASSERT_TRUE(dlg);
        dlg->SetDlgItemText(1008, "uj@pelda.hu");
        dlg->SendMessage(WM_COMMAND, IDOK, 0);
    });
    v->SendMessage(WM_COMMAND, 501, 0);
    EXPECT_EQ(doc->GetNotesz()->GetAt(ory)->m_certificate, nullptr);
    EXPECT_EQ(doc->GetNotesz()->GetAt(ory)->m_email, "uj@pelda.hu");

    // Delete asks first; No keeps everything, Yes removes the selected rows from the file too.
    Select({0, 2});
    answer = IDNO;
    v->SendMessage(WM_COMMAND, 502, 0);
    // Six entries from SetUp plus the one added above.
    EXPECT_EQ(Names().size(), 7u);
    EXPECT_EQ(boxes.back(), Cp("Biztosan ki akarja törölni a kijelölt neveket?"));
    answer = IDYES;
    // The refusal went through command 502; the deletion itself is driven by the Delete key in the
    // list, so both routes are covered. Rows 0 and 2 are Ábel Anna and Czakó Péter.
    v->m_list.SetFocus();
    TestKey(VK_DELETE, false, false, &v->m_list);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Bíró Béla", "Csaba Cecília", "Oláh Olga", "Őry Ödön",
                                                 "Zsigmond Éva"}));
    EXPECT_EQ(doc->GetNotesz()->m_selectedCount, 1) << "the row before the deleted ones is selected";
    EXPECT_TRUE(doc->GetNotesz()->GetAt(0)->m_selected);
    // Brought into the byte order NamesOnDisk() uses, because the screen order is Hungarian.
    std::vector<std::string> disk = Names();
    std::sort(disk.begin(), disk.end());
    EXPECT_EQ(NamesOnDisk(), disk);

    // Without a selection, edit and delete only beep.
    v->m_list.ClearSelection();
    // An unchanged number of message boxes shows that neither command got as far as asking or
    // reporting.
    size_t seen = boxes.size();
    v->SendMessage(WM_COMMAND, 501, 0);
    v->SendMessage(WM_COMMAND, 502, 0);
    EXPECT_EQ(boxes.size(), seen);
}

TEST_F(NoteszViewTest, KeysMoveTheSelectionAndEscLeaves) {
    doc->m_noteszReturnScreen = 32771;
    auto* v = Open();
    CWnd* list = &v->m_list;
    TestKey(VK_DOWN, false, false, list);
    EXPECT_TRUE(doc->GetNotesz()->GetAt(0)->m_selected) << "with no selection a key goes to row 0";
    // Two more presses take the selection from row 0 to row 2, and it moves rather than grows: the
    // count stays 1.
    TestKey(VK_DOWN, false, false, list);
    TestKey(VK_DOWN, false, false, list);
    EXPECT_TRUE(doc->GetNotesz()->GetAt(2)->m_selected);
    EXPECT_EQ(doc->GetNotesz()->m_selectedCount, 1);
    TestKey(VK_END, false, false, list);
    EXPECT_TRUE(doc->GetNotesz()->GetAt(5)->m_selected);
    TestKey(VK_DOWN, false, false, list);
    EXPECT_TRUE(doc->GetNotesz()->GetAt(5)->m_selected) << "clamped to the last row";
    TestKey(VK_HOME, false, false, list);
    EXPECT_TRUE(doc->GetNotesz()->GetAt(0)->m_selected);
    // Command 1211 selects the whole book, here six entries.
    v->SendMessage(WM_COMMAND, 1211, 0);
    EXPECT_EQ(doc->GetNotesz()->m_selectedCount, 6);
    // A short book keeps the scroll range at 0 or above.
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    v->m_list.m_scroll.GetScrollInfo(&si, SIF_RANGE);
    // By the formula checked in the long book test, rows minus visible rows plus 4, six rows would
    // give a negative maximum as soon as more than ten fit in the window.
    EXPECT_GE(si.nMax, 0);
    EXPECT_EQ(si.nMin, 0);
    // Esc outside pick mode leaves without touching any letter.
    v->SendMessage(WM_COMMAND, 1215, 0);
    EXPECT_EQ(v->m_leftTo, 32771);
}

TEST_F(NoteszViewTest, MouseSelectsWithShiftCtrlAndTheRightButtonDrag) {
    auto* v = Open();
    CAddressListWnd& list = v->m_list;
    // Points two pixels into the row, which holds while the list is scrolled to the top.
    auto at = [&](int row) { return CPoint(100, row * list.m_rowHeight + 2); };
    // Besides listing the selected rows, it checks on each call that the book's running count
    // agrees with the flags of the entries.
    auto selected = [&] {
        std::vector<int> rows;
        for (int i = 0; i < doc->GetNotesz()->GetCount(); ++i)
            if (doc->GetNotesz()->GetAt(i)->m_selected)
                rows.push_back(i);
        EXPECT_EQ((int)rows.size(), doc->GetNotesz()->m_selectedCount);
        return rows;
    };
    // The steps build on one another, so their order matters. Shift extends from row 1 to row 3,
    // Ctrl takes out 2 and adds 5, a plain click leaves just 4, and the right button adds 0
    // without clearing 4. Row 9 lies beyond the six entries.
    struct Step {
        UINT flags;
        int row;
        bool right;
        std::vector<int> want;
    } steps[] = {
        {0, 1, false, {1}},
        {MK_SHIFT, 3, false, {1, 2, 3}},
        {MK_CONTROL, 2, false, {1, 3}}, // a selected row goes at the release
        {MK_CONTROL, 5, false, {1, 3, 5}},
        {0, 4, false, {4}},
        {0, 0, true, {0, 4}},  // the right button toggles
        {0, 9, false, {0, 4}}, // past the end: ignored
    };
    for (const Step& s : steps) {
        // Press and release are both sent because part of the selecting happens at the release.
        if (s.right) {
            list.OnRButtonDown(s.flags, at(s.row));
            list.OnRButtonUp(s.flags, at(s.row));
        } else {
            list.OnLButtonDown(s.flags, at(s.row));
            list.OnLButtonUp(s.flags, at(s.row));
        }
        EXPECT_EQ(selected(), s.want) << s.row;
    }
    // A right drag from an unselected row selects every row it passes; from a selected one it
    // unselects them.
    list.OnRButtonDown(0, at(1));
    // One move jumps from row 1 to row 3, so row 2 must be filled in although the mouse was not
    // reported there. With 0 and 4 already selected, this gives 0 to 4.
    list.OnMouseMove(0, at(3));
    list.OnRButtonUp(0, at(3));
    EXPECT_EQ(selected(), (std::vector<int>{0, 1, 2, 3, 4}));
    // Row 4 is selected at the press, so the drag up to row 2 unselects 4, 3 and 2 and leaves 0
    // and 1.
    list.OnRButtonDown(0, at(4));
    list.OnMouseMove(0, at(2));
    list.OnRButtonUp(0, at(2));
    EXPECT_EQ(selected(), (std::vector<int>{0, 1}));
}

TEST_F(NoteszViewTest, LongBookScrollsByWholeRows) {
    CNotesz& book = *doc->GetNotesz();
    // These entries are added in memory without WriteEntry, and before the view opens. Together
    // with the six from SetUp they make 66 rows.
    for (int i = 0; i < 60; ++i) {
        CString name;
        name.Format("Tag %02d", i);
        auto* e = new NoteszEntry(name, "tag@pelda.hu", "", "");
        e->m_entryId = book.NextEntryId();
        book.AddEntry(e);
    }
    auto* v = Open();
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    v->m_list.m_scroll.GetScrollInfo(&si, SIF_RANGE | SIF_PAGE);
    CRect r;
    v->m_list.GetClientRect(&r);
    // A scroll bar with a page can reach nMax - nPage + 1, so the 4 is the page of 5 less one. If
    // 20 rows fit, nMax is 50 and the last position 46, which shows rows 46 to 65 exactly.
    EXPECT_EQ(si.nMax, 66 - r.Height() / v->m_list.m_rowHeight + 4);
    EXPECT_EQ(si.nPage, 5u);
    v->m_list.OnVScroll(SB_PAGEDOWN, 0, nullptr);
    // One page down moves by the page size of 5 rows, not by the number of visible rows.
    EXPECT_EQ(v->m_list.m_firstRow, 5);
    TestKey(VK_END, false, false, &v->m_list);
    EXPECT_TRUE(book.GetAt(0)->m_selected) << "with no selection End goes to row 0 too";
    EXPECT_EQ(v->m_list.m_firstRow, 0);
    TestKey(VK_END, false, false, &v->m_list);
    EXPECT_TRUE(book.GetAt(65)->m_selected);
    EXPECT_GT(v->m_list.m_firstRow, 40) << "the last row is scrolled into view";
    TestPump();
    EXPECT_TRUE(TestGrab(v, ShotPath("notesz_long.png").c_str()));
    // Deleting the rows leaves no scroll range below 0.
    book.m_selectedCount = 0;
    // Command 1211 selects all 66 rows, so the one confirmed delete empties the book while the
    // list is scrolled far down.
    v->SendMessage(WM_COMMAND, 1211, 0);
    answer = IDYES;
    v->SendMessage(WM_COMMAND, 502, 0);
    EXPECT_EQ(book.GetCount(), 0);
    v->m_list.m_scroll.GetScrollInfo(&si, SIF_RANGE | SIF_POS);
    EXPECT_GE(si.nMax, 0);
    EXPECT_EQ(si.nPos, 0);
    // The first row was above 40 before the delete; it has to return to 0 with the scroll
    // position.
    EXPECT_EQ(v->m_list.m_firstRow, 0);
}

TEST_F(NoteszViewTest, PickModeFillsTheLettersFields) {
    MailRecord letter;
    letter.m_to = "valaki@pelda.hu";
    letter.m_cc = "egy@pelda.hu";
    // The document holds a plain pointer to this local record, so it must be cleared before the
    // test returns.
    doc->m_letter = &letter;
    doc->m_pickMode = 1;
    doc->m_noteszReturnScreen = 32776;
    auto* v = Open();
    EXPECT_TRUE(v->m_buttons.m_buttons[5] && v->m_buttons.m_buttons[5]->IsWindowVisible());
    TestPump();
    EXPECT_TRUE(TestGrab(v, ShotPath("notesz_pick.png").c_str()));
    // Target 0 is the To field, 1 is Cc and 2 is Bcc, as the three picks below show.
    doc->m_pickTarget = 1;
    Select({0, 3});
    // Command 505 adds the selected entries to the target field and leaves for the return screen.
    // Rows 0 and 3 are Ábel Anna and Oláh Olga, joined to the address already there by a comma and
    // a space.
    v->SendMessage(WM_COMMAND, 505, 0);
    EXPECT_EQ(v->m_leftTo, 32776);
    EXPECT_EQ(letter.m_cc, "egy@pelda.hu, " + Cp("Ábel Anna") + " <anna@pelda.hu>, " + Cp("Oláh Olga") +
                               " <olga@pelda.hu>");
    EXPECT_EQ(doc->m_letterChanged, 1);
    doc->m_pickTarget = 0;
    // A double click picks the clicked row alone. The To field puts each recipient on a line of
    // its own, so CRLF replaces the comma here.
    v->OnRowDoubleClick(2);
    EXPECT_EQ(letter.m_to, "valaki@pelda.hu\r\n" + Cp("Csaba Cecília") + " <cecil@pelda.hu>");
    doc->m_pickTarget = 2;
    Select({1});
    // In pick mode command 1215 also takes the selected entry into the letter, unlike in the key
    // test, where it just leaves. Bcc was empty, so no separator comes first.
    v->SendMessage(WM_COMMAND, 1215, 0);
    EXPECT_EQ(letter.m_bcc, Cp("Czakó Péter") + " <peter@pelda.hu>");
    // The letter is destroyed at the end of this body, before TearDown destroys the document.
    doc->m_letter = nullptr;
}

TEST(NoteszPieces, PickedTextAndColumnResizing) {
    // The comma in the first name forces quotes around it; the second name goes in bare.
    NoteszEntry a("Kiss, Anna", "anna@pelda.hu", "", ""), b("Nagy Bea", "bea@pelda.hu", "", "");
    struct {
        const char* field;
        int target;
        const char* want;
    } cases[] = {
        {"", 1, "\"Kiss, Anna\" <anna@pelda.hu>, Nagy Bea <bea@pelda.hu>"},
        {"x@y.hu , ", 2, "x@y.hu , \"Kiss, Anna\" <anna@pelda.hu>, Nagy Bea <bea@pelda.hu>"},
        {"x@y.hu", 1, "x@y.hu, \"Kiss, Anna\" <anna@pelda.hu>, Nagy Bea <bea@pelda.hu>"},
        {"x@y.hu", 0, "x@y.hu\r\n\"Kiss, Anna\" <anna@pelda.hu>\r\nNagy Bea <bea@pelda.hu>"},
        {"x@y.hu\r\n", 0, "x@y.hu\r\n\"Kiss, Anna\" <anna@pelda.hu>\r\nNagy Bea <bea@pelda.hu>"},
        {"ab", 0, "ab\"Kiss, Anna\" <anna@pelda.hu>\r\nNagy Bea <bea@pelda.hu>"},
    };
    for (const auto& c : cases) {
        CString got = AppendPickedEntries(c.field, c.target, {&a, &b});
        EXPECT_EQ(got, c.want) << c.field << " " << c.target;
    }
    // The quoted name reads back as one recipient.
    CString list = AppendPickedEntries("", 1, {&a, &b});
    // Unquoted, the comma in Kiss, Anna would read as the end of a recipient.
    EXPECT_EQ(ParseAddressList(list, FALSE, nullptr, FALSE, nullptr, 0, nullptr), 0);

    // The total stays 630 in every row. Widening column 0 from 104 to 134 takes 30 from 197,
    // leaving 167. Asking for 5 gives 20, and the 84 freed makes 281. Asking 500 for column 1 gets
    // 346, because 197 can give up 177 at most.
    struct {
        int widths[4];
        int column, width;
        int want[4];
    } resize[] = {
        {{104, 169, 197, 160}, 0, 134, {134, 169, 167, 160}}, // from the widest on the right
        {{104, 169, 197, 160}, 0, 5, {20, 169, 281, 160}},    // never below 20
        {{104, 169, 197, 160}, 1, 500, {104, 346, 20, 160}},  // the widest keeps 20
        {{104, 169, 197, 160}, 3, 300, {104, 169, 197, 160}}, // nothing to the right
    };
    // The third column takes up the difference from 630: a total of 600 turns 300 into 330. In the
    // last case the total is 700, but 40 can shrink no further than 20, so the row remains at 680.
    struct {
        int widths[4];
        int want[4];
    } fit[] = {
        {{104, 169, 197, 160}, {104, 169, 197, 160}},
        {{100, 100, 300, 100}, {100, 100, 330, 100}},
        {{600, 30, 40, 30}, {600, 30, 20, 30}},
    };
    for (auto& f : fit) {
        FitNoteszColumns(f.widths);
        EXPECT_EQ(std::vector<int>(f.widths, f.widths + 4), std::vector<int>(f.want, f.want + 4));
    }
    for (auto& r : resize) {
        // ResizeNoteszColumns changes the array it is given, so it works on a copy of the table
        // row.
        int w[4] = {r.widths[0], r.widths[1], r.widths[2], r.widths[3]};
        ResizeNoteszColumns(w, r.column, r.width);
        EXPECT_EQ(std::vector<int>(w, w + 4), std::vector<int>(r.want, r.want + 4))
            << r.column << " " << r.width;
    }
}

TEST_F(NoteszViewTest, ExportAndImportThroughTheFileDialogs) {
    auto* v = Open();
    // Stands in for the file dialogs: answers queued in files are used by the commands that
    // follow, and filesSeen records what each dialog was asked to show.
    CScriptedDialogs dialogs;
    FileDialogAnswer save;
    save.result = IDOK;
    save.paths = {(dir + "ki.txt").c_str()};
    save.filterIndex = 3; // the filter decides: CSV whatever the name
    dialogs.files.push_back(save);
    v->SendMessage(WM_COMMAND, 35704, 0);
    ASSERT_EQ(dialogs.filesSeen.size(), 1u);
    EXPECT_EQ(dialogs.filesSeen[0].filters.size(), 4u);
    EXPECT_EQ(dialogs.filesSeen[0].title, Cp("Noteszfájl készítése"));
    std::ifstream in(dir + "ki.txt", std::ios::binary);
    std::string first;
    std::getline(in, first);
    // The file is read in binary and getline removes just the line feed, so the carriage return
    // left at the end proves CRLF line ends.
    EXPECT_EQ(first, Cp("\"Becenév\",\"Név\",\"Cím\",\"Megjegyzés\"") + "\r");
    EXPECT_EQ(boxes.back(), Cp("Noteszfájl készítése sikeresen befejeződött, 6 bejegyzést írtam bele."));

    // A file that is not there, and one without entries.
    FileDialogAnswer open;
    open.result = IDOK;
    open.filterIndex = 1;
    open.paths = {(dir + "nincs.ldif").c_str()};
    dialogs.files.push_back(open);
    // Commands 32829 and 504 both lead to the import; this test uses one for the missing file and
    // the other for the rest.
    v->SendMessage(WM_COMMAND, 32829, 0);
    EXPECT_EQ(boxes.back(), Cp("A megadott noteszfájl megnyitása sikertelen!"));
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the import reads it.
    std::ofstream(dir + "ures.ldif") << "version: 1\n\n";
    open.paths = {(dir + "ures.ldif").c_str()};
    dialogs.files.push_back(open);
    v->SendMessage(WM_COMMAND, 504, 0);
    EXPECT_EQ(boxes.back(), Cp("A megadott fájl nem tartalmaz érvényes bejegyzést."));

    // The choice dialog: two of three rows kept.
    std::ofstream(dir + "be.ldif") << "dn: cn=a\ncn:: w4Fkw6FtIMOBZMOhbQ==\nmail: adam@pelda.hu\n\n"
                                      "dn: cn=b\ncn: Bob\nmail: bob@pelda.hu\n\n"
                                      "dn: cn=c\ncn: Cili\nmail: cili@pelda.hu\n";
    open.paths = {(dir + "be.ldif").c_str()};
    dialogs.files.push_back(open);
    TestWhenModal([&] {
        auto* dlg = Modal<CAddressBookLoadDlg>();
        ASSERT_TRUE(dlg);
        auto* list = static_cast<CListCtrl*>(dlg->GetDlgItem(1040));
        ASSERT_EQ(list->GetItemCount(), 3);
        // All rows start selected, so the user unselects what is not wanted.
        EXPECT_EQ(list->GetSelectedCount(), 3u);
        CString text;
        dlg->GetDlgItemText(2417, text);
        // In code page 1250 each letter is one byte, so 27 covers the text up to "tartalm".
        EXPECT_EQ(text.Left(27), Cp("A fájl 3 bejegyzést tartalm"));
        // A new state of 0 under the LVIS_SELECTED mask clears the selection of row 1, Bob, and
        // leaves the other two alone.
        list->SetItemState(1, 0, LVIS_SELECTED);
        TestPump();
        EXPECT_TRUE(TestGrab(dlg, ShotPath("notesz_load.png").c_str()));
        dlg->SendMessage(WM_COMMAND, IDOK, 0);
    });
    v->SendMessage(WM_COMMAND, 504, 0);
    std::vector<std::string> names = Names();
    // Six entries plus the two kept rows.
    EXPECT_EQ(names.size(), 8u);
    // In LDIF the double colon after cn marks a base64 value, so this also checks that an encoded
    // name arrives as readable text.
    EXPECT_NE(std::find(names.begin(), names.end(), "Ádám Ádám"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "Cili"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "Bob"), names.end());
    // The imported entries must have been written to the book's file, not just added in memory.
    EXPECT_EQ(NamesOnDisk().size(), 8u);
}

} // namespace
