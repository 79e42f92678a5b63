// The folder screen on the offscreen platform: a flat's drawers and mails on disk, the screen
// driven by keys, clicks and drags, and the folder files read back after each step.
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "screens/ReadView.h"
#include "tests/screens/SelViewFixture.h"

namespace {

const int kOffscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1);

TEST_F(SelViewTest, TheCabinetShowsItsMailsAndClicksSelectAsAUserExpects) {
    WriteFolder(kFolderCabinet, {{"alma"}, {"b\xe1rka"}, {"citrom"}, {"d\xf3"}, {"eper", kMailRead}});
    ASSERT_TRUE(Enter());
    EXPECT_EQ(view->WorkingIndex(), kFolderCabinet);
    EXPECT_EQ(view->Working()->GetCount(), 5);
    EXPECT_TRUE(TestGrab(view, ShotPath("folders_cabinet.png").c_str()));

    // The mails are sorted by date, the first one first.
    TestClick(List(), RowPoint(1));
    EXPECT_EQ(Selected(), (Names{"b\xe1rka"}));
    TestClick(List(), RowPoint(1));
    EXPECT_EQ(Selected(), Names{}) << "a click on the only selected mail deselects it";
    TestClick(List(), RowPoint(0));
    TestMouseDown(List(), RowPoint(3));
    TestMouseUp(List(), RowPoint(3));
    EXPECT_EQ(Selected(), (Names{"d\xf3"}));
    // Shift takes the range from the anchor, Ctrl adds and removes one.
    TestKey(VK_SHIFT);
    {
        struct Case {
            UINT flags;
            int row;
            Names want;
        } cases[] = {{MK_SHIFT, 1, {"b\xe1rka", "citrom", "d\xf3"}},
                     {MK_CONTROL, 4, {"b\xe1rka", "citrom", "d\xf3", "eper"}},
                     {MK_CONTROL, 2, {"b\xe1rka", "d\xf3", "eper"}}};
        for (const Case& c : cases) {
            List()->OnLButtonDown(c.flags, CPoint(RowPoint(c.row)));
            List()->OnLButtonUp(c.flags, CPoint(RowPoint(c.row)));
            EXPECT_EQ(Selected(), c.want) << c.row;
        }
    }
    EXPECT_EQ(view->Working()->m_selectedCount, 3);
    EXPECT_EQ(view->Working()->m_selectedReadable, 3);
    // The right button paints a selection over the rows it passes.
    TestClick(List(), RowPoint(0));
    TestMouseDown(List(), RowPoint(1), TestButton::Right);
    List()->OnMouseMove(MK_RBUTTON, CPoint(RowPoint(3)));
    TestMouseUp(List(), RowPoint(3), TestButton::Right);
    EXPECT_EQ(Selected(), (Names{"alma", "b\xe1rka", "citrom", "d\xf3"}));
    // Marks that filter rules gave, on a selected and on a plain row.
    view->Working()->GetMail(1)->m_icon = 0;
    view->Working()->GetMail(4)->m_icon = 3;
    List()->Invalidate(FALSE);
    EXPECT_TRUE(TestGrab(view, ShotPath("folders_selection.png").c_str()));
    // A plain press on one of several selected mails leaves it alone selected at release.
    TestClick(List(), RowPoint(2));
    EXPECT_EQ(Selected(), (Names{"citrom"}));
    view->OnSelectAll();
    EXPECT_EQ(view->Working()->m_selectedCount, 5);
}

TEST_F(SelViewTest, MovesByKeyAndByDragReachTheFolderFiles) {
    WriteFolder(kFolderCabinet, {{"alma"}, {"k\xf6rte"}, {"szilva"}, {"meggy"}});
    ASSERT_TRUE(Enter());
    // Shift+5: into the first sorting drawer.
    TestClick(List(), RowPoint(0));
    view->OnKeyDown('5', 1, 0);
    EXPECT_EQ(view->WorkingIndex(), 4) << "5 alone opens the first sorting drawer";
    view->OnKeyDown('4', 1, 0);
    EXPECT_EQ(view->WorkingIndex(), kFolderCabinet);
    EXPECT_EQ(Selected(), (Names{"alma"})) << "the selection stays with the drawer";
    TestKey('5', true, false, List());
    EXPECT_EQ(InMemory(4), (Names{"alma"}));
    EXPECT_EQ(InMemory(kFolderCabinet), (Names{"k\xf6rte", "meggy", "szilva"}));
    ExpectDiskMatches(4);
    ExpectDiskMatches(kFolderCabinet);
    EXPECT_EQ(Selected(), (Names{"k\xf6rte"})) << "the mail that took its place is selected";

    // Shift+2 copies into the wall newspaper and leaves the mail where it is.
    TestKey('2', true, false, List());
    EXPECT_EQ(InMemory(kFolderWall), (Names{"k\xf6rte"}));
    EXPECT_EQ(InMemory(kFolderCabinet), (Names{"k\xf6rte", "meggy", "szilva"}));
    ExpectDiskMatches(kFolderWall);
    // Readable mails are refused by the outbox, and the cabinet refuses everything.
    TestClick(List(), RowPoint(0));
    TestKey('3', true, false, List());
    TestKey('4', true, false, List());
    EXPECT_EQ(view->Working()->GetCount(), 3);

    // A drag of two mails onto the second sorting drawer, with the cursor and answers on the way.
    List()->OnLButtonDown(MK_CONTROL, CPoint(RowPoint(1)));
    List()->OnLButtonUp(MK_CONTROL, CPoint(RowPoint(1)));
    ASSERT_EQ(Selected().size(), 2u);
    EXPECT_EQ(view->HitTestDrop(ChestInList(kFolderCabinet).x, ChestInList(kFolderCabinet).y, FALSE), 0);
    EXPECT_EQ(view->HitTestDrop(ChestInList(kFolderMailbox).x, ChestInList(kFolderMailbox).y, FALSE), 0);
    EXPECT_EQ(view->HitTestDrop(ChestInList(5).x, ChestInList(5).y, FALSE), 305);
    EXPECT_EQ(view->HitTestDrop(10, 10, FALSE), CSelView::kDropList);
    List()->OnLButtonDown(0, CPoint(RowPoint(0)));
    List()->OnMouseMove(MK_LBUTTON, CPoint(RowPoint(0).x + 2, RowPoint(0).y + 40));
    List()->OnMouseMove(MK_LBUTTON, CPoint(ChestInList(5)));
    EXPECT_TRUE(List()->m_dragging);
    EXPECT_EQ(List()->m_lastDrop, 305);
    EXPECT_TRUE(TestGrab(view, ShotPath("folders_drag.png").c_str()));
    List()->OnLButtonUp(0, CPoint(ChestInList(5)));
    EXPECT_EQ(boxes, Names{});
    EXPECT_FALSE(List()->m_dragging);
    EXPECT_EQ(InMemory(5).size(), 2u);
    EXPECT_EQ(view->Working()->GetCount(), 1);
    ExpectDiskMatches(5);
    ExpectDiskMatches(kFolderCabinet);

    // Delete sends the last one to the trash; the trash is then emptied and its file cut.
    TestClick(List(), RowPoint(0));
    TestKey(VK_DELETE, false, false, List());
    EXPECT_EQ(view->Working()->GetCount(), 0);
    EXPECT_EQ(InMemory(kFolderTrash).size(), 1u);
    ExpectDiskMatches(kFolderTrash);
    answer = IDOK;
    view->OnDrawerRightClick(kFolderTrash);
    EXPECT_EQ(InMemory(kFolderTrash), Names{});
    EXPECT_EQ(std::filesystem::file_size(FolderPath(kFolderTrash)), 8u);
    ExpectDiskMatches(kFolderTrash);
    boxes.clear();
    view->OnDrawerRightClick(kFolderTrash);
    EXPECT_EQ(boxes, (Names{"A kuka m\xe1r \xfcres."}));
}

TEST_F(SelViewTest, KeypadAndFunctionKeysAreNoDrawerKeys) {
    WriteFolder(kFolderCabinet, {{"alma"}});
    ASSERT_TRUE(Enter());
    flat->m_drawerLetters[0] = 'A';
    flat->m_drawerLetters[1] = 'P';
    // VK_NUMPAD1 is 'a' and VK_F1 is 'p' as codes: neither reaches a drawer.
    for (UINT key : {0x61u, (UINT)VK_F1}) {
        view->OnKeyDown(key, 1, 0);
        EXPECT_EQ(view->WorkingIndex(), kFolderCabinet) << key;
    }
    // A keypad 5 as the keyboard sends it: no drawer opens.
    QWidget* target = QApplication::focusWidget();
    ASSERT_TRUE(target);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_5, Qt::KeypadModifier, "5");
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_5, Qt::KeypadModifier, "5");
    QApplication::sendEvent(target, &release);
    EXPECT_EQ(view->WorkingIndex(), kFolderCabinet) << "keypad digits are no drawer keys";
    TestKey('5', false, false, List());
    EXPECT_EQ(view->WorkingIndex(), 4) << "the top row's 5 is";
    view->OnKeyDown('4', 1, 0);
    view->OnKeyDown('P', 1, 0);
    EXPECT_EQ(view->WorkingIndex(), 5) << "the real letter key opens its drawer";
    view->OnKeyDown(VK_LEFT, 1, 0);
    EXPECT_EQ(view->WorkingIndex(), 4);
    view->OnKeyDown(VK_LEFT, 1, 0);
    EXPECT_EQ(view->WorkingIndex(), kFolderCabinet);
}

TEST_F(SelViewTest, RowsOfDrawersAreAddedAndRemovedWithTheirFilesAndReferences) {
    WriteFolder(kFolderCabinet, {{"alma"}});
    WriteFolder(8, {{"m\xe1sodik sor"}});
    // A stale file where the new row's first drawer will be.
    ASSERT_TRUE(Enter(2));
    ASSERT_TRUE(flat->m_filters);
    auto rule = std::make_unique<CMailFilterRule>();
    rule->m_targetDrawer = 8;
    flat->m_filters->m_rules.push_back(std::move(rule));
    const int ruleAt = flat->m_filters->GetCount() - 1;
    flat->m_defaultDrawer = 9;
    flat->m_currentDrawerRow = 1;
    // Below row 1: row 2's drawers move to row 3, their files too.
    WriteFolder(12, {{"r\xe9gi lak\xf3"}});
    answer = IDYES;
    view->EditDrawerRows(1);
    EXPECT_EQ(flat->m_drawerRows, 3u);
    EXPECT_EQ(flat->m_currentDrawerRow, 2u);
    EXPECT_EQ(OnDisk(12), (Names{"m\xe1sodik sor"}));
    EXPECT_EQ(OnDisk(8), Names{}) << "the new drawer starts empty";
    EXPECT_TRUE(std::filesystem::exists(m_dir + "Fldr3012.b01")) << "the stale file was moved aside";
    EXPECT_EQ(flat->m_drawerNames[4], "Fi\xf3k 9.");
    EXPECT_EQ(flat->m_drawerNames[8], "Fi\xf3k 5.");
    EXPECT_EQ(flat->m_filters->GetAt(ruleAt)->m_targetDrawer, 12u);
    EXPECT_EQ(flat->m_defaultDrawer, 13u);
    EXPECT_EQ(view->WorkingIndex(), kFolderCabinet);
    EXPECT_TRUE(TestGrab(view, ShotPath("folders_new_row.png").c_str()));
    // The new row is empty: it goes again, and the third row comes back down.
    view->EditDrawerRows(2);
    EXPECT_EQ(flat->m_drawerRows, 2u);
    EXPECT_EQ(OnDisk(8), (Names{"m\xe1sodik sor"}));
    EXPECT_EQ(flat->m_filters->GetAt(ruleAt)->m_targetDrawer, 8u);
    EXPECT_EQ(flat->m_defaultDrawer, 9u);
    // A row holding mail, and the first row, are never deleted.
    boxes.clear();
    view->EditDrawerRows(3);
    view->EditDrawerRows(2);
    view->EditDrawerRows(0);
    view->EditDrawerRows(2);
    EXPECT_EQ(boxes.size(), 2u);
    EXPECT_EQ(flat->m_drawerRows, 2u);
}

TEST_F(SelViewTest, ARenameWhoseTargetExistsMovesTheTargetAsideFirst) {
    ASSERT_TRUE(Enter());
    auto write = [&](const std::string& name, const char* text) {
        FILE* f = fopen((m_dir + name).c_str(), "wb");
        fputs(text, f);
        fclose(f);
    };
    write("Fldr3020.dat", "uj");
    write("Fldr3024.dat", "regi");
    write("Fldr3024.b01", "meg regebbi");
    ASSERT_TRUE(RenameFolderFile((m_dir + "Fldr3020.dat").c_str(), (m_dir + "Fldr3024.dat").c_str()));
    auto read = [&](const std::string& name) {
        std::string s;
        FILE* f = fopen((m_dir + name).c_str(), "rb");
        if (!f)
            return s;
        char buf[64];
        size_t n = fread(buf, 1, sizeof buf, f);
        fclose(f);
        return std::string(buf, n);
    };
    EXPECT_EQ(read("Fldr3024.dat"), "uj");
    EXPECT_EQ(read("Fldr3024.b01"), "meg regebbi");
    EXPECT_EQ(read("Fldr3024.b02"), "regi");
    EXPECT_FALSE(std::filesystem::exists(m_dir + "Fldr3020.dat"));
}

TEST_F(SelViewTest, RelabellingAndSortingByTheHeader) {
    WriteFolder(kFolderCabinet, {{"Zab", kMailNew, "\xe9va@pelda.hu"},
                                 {"\xc1lom", kMailNew, "bela@pelda.hu"},
                                 {"alma", kMailNew, "zoli@pelda.hu"}});
    ASSERT_TRUE(Enter());
    flat->m_drawerNames[1] = "Munka";
    struct Case {
        const char* name;
        const char* key;
        UINT refusal;
    } cases[] = {{"Munka", "", 1229},
                 {"Csal\xe1"
                  "d",
                  "1", 1230},
                 {"Fi\xf3k 1.", "", 0},
                 {"Csal\xe1"
                  "d",
                  "c", 0}};
    for (const Case& c : cases) {
        BYTE key = 0;
        EXPECT_EQ(CheckDrawerLabel(*flat, 4, c.name, c.key, &key), c.refusal) << c.name;
    }
    flat->m_drawerLetters[1] = 'C';
    EXPECT_EQ(CheckDrawerLabel(*flat, 4,
                               "Csal\xe1"
                               "d",
                               "c", nullptr),
              1231u);

    // The relabelling dialog: typed name and key, stored on OK.
    TestWhenModal([] {
        CWnd* dlg = CWnd::GetActiveWindow();
        ASSERT_TRUE(dlg);
        dlg->SetDlgItemText(1005, "Csal\xe1"
                                  "d");
        dlg->SetDlgItemText(1273, "k");
        TestGrab(dlg, ShotPath("folders_rename_dialog.png").c_str());
        dlg->SendMessage(WM_COMMAND, IDOK, 0);
    });
    view->OnDrawerRightClick(4);
    EXPECT_EQ(flat->m_drawerNames[0], "Csal\xe1"
                                      "d");
    EXPECT_EQ(flat->m_drawerLetters[0], 'K');

    // Header clicks: subject, again (off), date.
    auto subjects = [&] {
        Names s;
        for (int i = 0; i < view->Working()->GetCount(); ++i)
            s.push_back(view->Working()->GetMail(i)->m_subject.str());
        return s;
    };
    view->SortByColumn(2);
    EXPECT_EQ(view->m_sortKey, 1);
    EXPECT_EQ(subjects(), (Names{"alma", "\xc1lom", "Zab"})) << "Hungarian order: \xc1 after a, before Z";
    view->SortByColumn(2);
    EXPECT_EQ(view->m_sortKey, 10);
    view->SortByColumn(1);
    EXPECT_EQ(subjects(), (Names{"\xc1lom", "Zab", "alma"}));
    view->OnSortDate();
    EXPECT_EQ(view->m_sortKey, 2);
    EXPECT_EQ(flat->m_mailSort, 2u);
    // A divider drag keeps 20 pixels and gives the rest to the widest column on the right.
    int before = view->m_edges[4];
    view->TrackColumn(1, 5, TRUE);
    EXPECT_EQ(view->m_edges[2] - view->m_edges[1], 20);
    EXPECT_EQ(view->m_edges[4], before);
    EXPECT_EQ(flat->m_mailColumns[1], 20);
}

TEST_F(SelViewTest, EscLeavesForTheHouseAndClosesTheFlat) {
    WriteFolder(kFolderCabinet, {{"alma"}});
    ASSERT_TRUE(Enter());
    frame->SendMessage(WM_COMMAND, 1215, 0);
    TestPump();
    EXPECT_EQ(frame->m_currentScreen, (UINT)kScreenHouse);
    EXPECT_FALSE(doc->m_currentFlat);
    EXPECT_EQ(flat->m_folders.GetSize(), 0);
}

} // namespace

namespace {

TEST_F(SelViewTest, ALargerWindowWidensTheListAndMovesTheRowButtons) {
    WriteFolder(kFolderCabinet, {{"alma"}, {"k\xf6rte"}});
    ASSERT_TRUE(Enter());
    RECT small = view->m_listRect;
    frame->MoveWindow(0, 0, 1024 + 16, 768 + 40);
    TestPump(6);
    RECT client;
    view->GetClientRect(&client);
    ASSERT_GT(client.right, 700);
    EXPECT_GT(view->m_listRect.right - view->m_listRect.left, small.right - small.left);
    EXPECT_EQ(view->m_edges[4], view->m_listRect.right - view->m_listRect.left)
        << "the columns fill the width";
    RECT buttons = view->m_chest->Spot(8);
    EXPECT_GT(buttons.left, 622) << "the row buttons stay at the right edge";
    EXPECT_TRUE(TestGrab(view, ShotPath("folders_1024x768.png").c_str()));
}

} // namespace

namespace {

TEST_F(SelViewTest, TheHeaderSortsByClicksAndTheRightButtonScrollsPastTheEdge) {
    std::vector<Letter> many;
    static char subjects[60][8];
    for (int i = 0; i < 60; ++i) {
        snprintf(subjects[i], sizeof subjects[i], "t%02d", 59 - i);
        many.push_back({subjects[i]});
    }
    WriteFolder(kFolderCabinet, many);
    ASSERT_TRUE(Enter());
    // A click on the subject title sorts by subject; the same title again switches sorting off.
    RECT item;
    ASSERT_TRUE(view->m_header.GetItemRect(2, &item));
    POINT centre{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
    TestClick(&view->m_header, centre);
    TestPump();
    EXPECT_EQ(view->m_sortKey, 1);
    EXPECT_EQ(view->Working()->GetMail(0)->m_subject, "t00");
    TestClick(&view->m_header, centre);
    TestPump();
    EXPECT_EQ(view->m_sortKey, 10);
    EXPECT_EQ(view->Working()->GetMail(0)->m_subject, "t59") << "unsorted is the order of arrival";

    // Painting a selection with the right button beyond the lower edge scrolls the list along.
    TestMouseDown(List(), RowPoint(0), TestButton::Right);
    RECT c;
    List()->GetClientRect(&c);
    TestMouseMove(List(), POINT{120, c.bottom + 30});
    const int before = List()->TopRow();
    for (int tick = 0; tick < 12; ++tick)
        TestFireTimer(List(), CMailList::kAutoScrollTimer);
    TestMouseUp(List(), POINT{120, c.bottom + 30}, TestButton::Right);
    EXPECT_GT(List()->TopRow(), before);
    const int selected = (int)Selected().size();
    EXPECT_GT(selected, List()->RowsPerPage()) << "the rows that came into view were painted too";
    EXPECT_EQ(view->Working()->m_selectedCount, selected);
    // Cursor keys: End goes to the last mail alone, Home to the first.
    TestKey(VK_END, false, false, List());
    EXPECT_EQ(Selected(), (Names{"t00"}));
    TestKey(VK_HOME, false, false, List());
    EXPECT_EQ(Selected(), (Names{"t59"}));
    TestKey(VK_DOWN, false, false, List());
    EXPECT_EQ(Selected(), (Names{"t58"}));
}

} // namespace

namespace {

TEST_F(SelViewTest, AMoveTheTargetCannotStoreLeavesTheMailWhereItWas) {
    WriteFolder(kFolderCabinet, {{"alma"}, {"k\xf6rte"}});
    WriteFolder(5, {{"r\xe9gi"}});
    ASSERT_TRUE(Enter());
    view->OnKeyDown('6', 1, 0); // the drawer is loaded, then its file becomes unwritable
    view->OnKeyDown('4', 1, 0);
    std::filesystem::remove(FolderPath(5));
    std::filesystem::create_directory(FolderPath(5));
    TestClick(List(), RowPoint(0));
    TestKey('6', true, false, List());
    EXPECT_EQ(boxes, (Names{"Sajnos nem siker\xfclt kimentenem a levelet!"})) << "the user is told once";
    EXPECT_EQ(InMemory(kFolderCabinet), (Names{"alma", "k\xf6rte"}));
    EXPECT_EQ(OnDisk(kFolderCabinet), (Names{"alma", "k\xf6rte"})) << "nothing left the cabinet's file";
    EXPECT_EQ(InMemory(5), (Names{"r\xe9gi"}));
    EXPECT_EQ(Selected(), (Names{"alma"})) << "it stays selected for another try";
    std::filesystem::remove(FolderPath(5));

    // A trash whose file cannot be cut keeps its mails, in memory as on the disk.
    TestKey(VK_DELETE, false, false, List());
    ASSERT_EQ(InMemory(kFolderTrash), (Names{"alma"}));
    const std::string trash = FolderPath(kFolderTrash);
    std::filesystem::rename(trash, trash + ".kept");
    std::filesystem::create_directory(trash);
    boxes.clear();
    view->OnEmptyTrash();
    EXPECT_EQ(boxes.back(), "Sajnos nem siker\xfclt let\xf6r\xf6ln\xf6m a levelet!");
    EXPECT_EQ(InMemory(kFolderTrash), (Names{"alma"}));
    std::filesystem::remove(trash);
    std::filesystem::rename(trash + ".kept", trash);
    ExpectDiskMatches(kFolderTrash);
}

} // namespace

namespace {

TEST_F(SelViewTest, TheFirstVisitIntroducesTheDeskOnceAndADividerDragKeepsTwentyPixels) {
    WriteFolder(kFolderCabinet, {{"alma"}});
    ASSERT_TRUE(Enter());
    // The desk made afresh with the first-visit bit set shows its introduction once.
    doc->m_introFlags = 2;
    boxes.clear();
    ASSERT_TRUE(frame->SwitchView(kScreenFolder));
    TestPump(4);
    view = dynamic_cast<CSelView*>(frame->GetActiveView());
    ASSERT_TRUE(view);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("Ez az \xd6n \xedr\xf3"
                             "asztala.",
                             0),
              0u);
    EXPECT_EQ(doc->m_introFlags & 2, 0u);
    ASSERT_TRUE(frame->SwitchView(kScreenFolder));
    TestPump(4);
    EXPECT_EQ(boxes.size(), 1u) << "only on the first visit";

    view = dynamic_cast<CSelView*>(frame->GetActiveView());
    RECT item;
    ASSERT_TRUE(view->m_header.GetItemRect(1, &item));
    const int before = view->m_edges[4];
    TestMouseDown(&view->m_header, POINT{item.right - 1, 8});
    TestMouseMove(&view->m_header, POINT{item.left + 5, 8}, true);
    TestMouseUp(&view->m_header, POINT{item.left + 5, 8});
    TestPump();
    EXPECT_EQ(view->m_edges[2] - view->m_edges[1], 20);
    EXPECT_EQ(view->m_edges[4], before) << "the widest column to the right took the difference";
    EXPECT_EQ(flat->m_mailColumns[1], 20);
}

} // namespace

namespace {

TEST_F(SelViewTest, EnterReadsTheSelectedMailAndTheReadingScreenLeadsBackToTheDesk) {
    WriteFolder(kFolderCabinet, {{"alma"}, {"k\xf6rte"}});
    CMainFrame::RegisterScreen(kScreenRead, [] { return (CView*)new CReadView; });
    CMainFrame::RegisterScreen(kScreenWrite, [] { return (CView*)new CIDOwner; });
    ASSERT_TRUE(Enter());
    TestClick(List(), RowPoint(1));
    TestKey(VK_RETURN, false, false, List());
    TestPump(4);
    EXPECT_EQ(frame->m_currentScreen, (UINT)kScreenRead);
    EXPECT_EQ(flat->m_currentFolder->m_currentMail, 1);
    frame->SendMessage(WM_COMMAND, 1215, 0);
    TestPump(4);
    ASSERT_EQ(frame->m_currentScreen, (UINT)kScreenFolder) << "back on the desk";
    view = dynamic_cast<CSelView*>(frame->GetActiveView());
    ASSERT_TRUE(view);
    EXPECT_EQ(List()->Anchor(), 1) << "the list is where it was left";
    // Insert writes a new letter, which comes back here.
    TestKey(VK_INSERT, false, false, List());
    TestPump(4);
    EXPECT_EQ(frame->m_currentScreen, (UINT)kScreenWrite);
    EXPECT_EQ(doc->m_writeReturnScreen, (int)kScreenFolder);
}

} // namespace
