// The folder screen on the offscreen platform: a flat's drawers and mails on disk, the screen
// driven by keys, clicks and drags, and the folder files read back after each step.
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QWidget>

#include "platform/gui/Cursors.h"
#include "platform/gui/QtBridge.h"
#include "screens/ReadView.h"
#include "tests/screens/SelViewFixture.h"

namespace {

const int kOffscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1);

// What a window shows, as a user sees it; the picture is kept under the screenshots.
QImage Shot(CWnd* wnd, const char* name) {
    const std::string path = ShotPath(name);
    EXPECT_TRUE(TestGrab(wnd, path.c_str()));
    return QImage(QString::fromStdString(path));
}

// The pixels of `area` in the shot that differ from the bitmap's, read from (sx, sy) on; the
// `skip` rectangle (where a name is written) is left out. -1 when the bitmap ends too soon.
int Differences(const QImage& shot, const RECT& area, const CBitmap& bitmap, int sx, int sy,
                const RECT& skip = RECT{}) {
    const SIZE size = bitmap.GetBitmapDimension();
    if (sx + (area.right - area.left) > size.cx || sy + (area.bottom - area.top) > size.cy)
        return -1;
    int differ = 0;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) {
            if (Inside(skip, POINT{x, y}))
                continue;
            const QColor seen = shot.pixelColor(x, y);
            const COLORREF want = bitmap.GetPixel(sx + x - area.left, sy + y - area.top);
            differ += seen != QColor(GetRValue(want), GetGValue(want), GetBValue(want));
        }
    return differ;
}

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
    // On the way the cursor says whether the place takes the mails: the program's own
    // pictures, the arrow with letters (337) and the arrow with a no-entry sign (106).
    const HCURSOR drop = LoadCursorResource(CMailList::kCursorDrop);
    const HCURSOR noDrop = LoadCursorResource(CMailList::kCursorNoDrop);
    ASSERT_TRUE(drop && noDrop && drop != noDrop);
    List()->OnLButtonDown(0, CPoint(RowPoint(0)));
    List()->OnMouseMove(MK_LBUTTON, CPoint(RowPoint(0).x + 2, RowPoint(0).y + 40));
    EXPECT_TRUE(List()->m_dragging);
    EXPECT_EQ(::GetCursor(), noDrop) << "over the list itself";
    struct Over {
        POINT at;
        int answer;
        HCURSOR cursor;
    } path[] = {{ChestInList(kFolderCabinet), 0, noDrop},
                {ChestInList(kFolderMailbox), 0, noDrop},
                {ChestInList(kFolderTrash), 300, drop},
                {ChestInList(5), 305, drop}};
    for (const Over& o : path) {
        List()->OnMouseMove(MK_LBUTTON, CPoint(o.at));
        EXPECT_EQ(List()->m_lastDrop, o.answer);
        EXPECT_EQ(::GetCursor(), o.cursor) << o.answer;
    }
    // The list holds the mouse, so its window shows the picture, with the hot spot at the tip.
    const QCursor shown = List()->Impl()->widget->cursor();
    EXPECT_EQ(shown.shape(), Qt::BitmapCursor);
    EXPECT_EQ(shown.hotSpot(), QPoint(0, 0));
    EXPECT_EQ(shown.pixmap().toImage().pixelColor(2, 3), QColor(Qt::white)) << "inside the arrow";
    EXPECT_EQ(shown.pixmap().toImage().pixelColor(31, 0).alpha(), 0) << "transparent around it";
    EXPECT_TRUE(TestGrab(view, ShotPath("folders_drag.png").c_str()));
    List()->OnLButtonUp(0, CPoint(ChestInList(5)));
    EXPECT_EQ(boxes, Names{});
    EXPECT_FALSE(List()->m_dragging);
    EXPECT_EQ(::GetCursor(), LoadStandardCursor(IDC_ARROW)) << "the drop ends with the usual arrow";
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

// Every drawer comes from the skin's pictures: the fixed ones from 174 (empty) or 191 (holding
// mail), pulled out for the current one; the sorting drawers from 286 by their state, the one
// after the current drawer starting behind its side; the row buttons greyed where they cannot act.
TEST_F(SelViewTest, TheChestShowsEachDrawerAsTheSkinsPictureOfItsState) {
    WriteFolder(kFolderCabinet, {{"alma"}});
    WriteFolder(kFolderWall, {{"hirdetm\xe9ny", kMailRead}});
    WriteFolder(5, {{"sz\xe1mla", kMailRead}});
    WriteFolder(7, {{"nyugta", kMailRead}});
    ASSERT_TRUE(Enter(2));
    flat->m_drawerNames[1] = "Csal\xe1"
                             "di levelek";
    CDrawerChest* chest = view->m_chest;
    CDibBitmap empty, filled, rows;
    ASSERT_TRUE(empty.LoadFromResource(174) && filled.LoadFromResource(191) && rows.LoadFromResource(286))
        << "the skin has the chest's pictures";
    const int H = chest->m_highlightOffset;
    ASSERT_GT(H, 0);
    RECT client;
    chest->GetClientRect(&client);
    auto label = [&](int position, bool current) {
        RECT r = chest->Spot(position);
        POINT off = current ? chest->m_currentLabelOffset : chest->m_labelOffset;
        return RECT{r.left + off.x, r.top + off.y, r.left + off.x + chest->m_labelSize.x,
                    r.top + off.y + chest->m_labelSize.y};
    };

    struct Case {
        int row, current; // the active row and the current position
        int sorting[4];   // the looks of positions 4..7
        const char* shot;
    } cases[] = {
        {1, kFolderCabinet, {1, 0, 1, 0}, "folders_chest_cabinet.png"},
        {1, 4, {3, 0, 1, 0}, nullptr},
        {1, 5, {1, 5, 1, 0}, "folders_chest_current_drawer.png"},
        {1, 6, {1, 0, 3, 0}, nullptr},
        {1, 7, {1, 0, 1, 4}, nullptr},
        {2, 7, {1, 1, 1, 2}, nullptr},
        {2, kFolderWall, {1, 1, 1, 1}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << ", current " << c.current);
        flat->m_currentDrawerRow = (DWORD)c.row;
        view->SelectDrawer(c.current, FALSE, FALSE);
        ASSERT_EQ(chest->CurrentPosition(), c.current);
        const QImage shot = Shot(chest, c.shot ? c.shot : "folders_chest.png");
        // The fixed drawers, side by side from the left.
        int x = 0;
        for (int i = 0; i < 4; ++i) {
            const int w = chest->m_rects[i].right - chest->m_rects[i].left;
            const CDibBitmap& picture = i == kFolderWall || i == kFolderCabinet ? filled : empty;
            // At the narrowest window the sorting drawers start over the last one's edge.
            const int right = std::min(x + w, (int)chest->Spot(4).left);
            EXPECT_EQ(Differences(shot, RECT{x, 0, right, H}, picture, x, i == c.current ? H : 0), 0)
                << "fixed drawer " << i;
            x += w;
        }
        // The sorting drawers, their names left out.
        for (int pos = 4; pos < 8; ++pos) {
            const int state = c.sorting[pos - 4];
            int overlap = 0;
            if (pos > 4 && pos - 1 == c.current)
                overlap = c.sorting[pos - 5] == 3 ? chest->m_overlapEmpty : chest->m_overlapFilled;
            RECT r = chest->Spot(pos);
            RECT area{r.left + overlap, 0, r.left + chest->m_stateWidth[state], client.bottom};
            EXPECT_EQ(Differences(shot, area, rows, chest->m_stateX[state] + overlap, chest->m_stateY[state],
                                  label(pos, pos == c.current)),
                      0)
                << "sorting drawer " << pos << " in look " << state;
        }
        // The row buttons: back only from row 2, delete only for a row of empty drawers.
        const bool enabled[4] = {c.row > 1, true, c.row == 2, c.row < 2};
        for (int n = 0; n < 4; ++n) {
            RECT b = chest->RowButton(n);
            const int bx = chest->RowButtonsX();
            EXPECT_EQ(Differences(shot, RECT{bx, b.top, bx + chest->m_buttonWidth, b.bottom}, rows,
                                  enabled[n] ? chest->m_buttonSource : chest->m_disabledSource, b.top),
                      0)
                << "row button " << n;
        }
    }
    // A name that does not fit on one line takes two inside its box.
    flat->m_currentDrawerRow = 1;
    view->SelectDrawer(kFolderCabinet, FALSE, FALSE);
    const QImage shot = Shot(chest, "folders_chest_names.png");
    const RECT box = label(5, false);
    int ink = 0, topHalf = 0;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x)
            if (shot.pixelColor(x, y).lightness() < 60) {
                ++ink;
                topHalf += y < (box.top + box.bottom) / 2;
            }
    EXPECT_GT(ink, 0);
    EXPECT_GT(topHalf, 0);
    EXPECT_LT(topHalf, ink) << "the name runs onto a second line";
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
    // The chest's body right of the fixed drawers takes the width: one column of the empty
    // drawers' picture, stretched up to the sorting drawers, which move right with the buttons.
    CDrawerChest* chest = view->m_chest;
    CDibBitmap empty, rows;
    ASSERT_TRUE(empty.LoadFromResource(174) && rows.LoadFromResource(286));
    const int extra = client.right - 642, fixedEnd = chest->FixedEnd();
    ASSERT_GT(extra, 0);
    EXPECT_EQ(chest->Spot(4).left, fixedEnd + chest->m_extraWidth + extra);
    const QImage shot = Shot(chest, "folders_chest_1024.png");
    int differ = 0;
    for (int x = fixedEnd; x < chest->Spot(4).left; x += 7)
        differ += Differences(shot, RECT{x, 0, x + 1, chest->m_highlightOffset}, empty, fixedEnd - 1, 0);
    EXPECT_EQ(differ, 0);
    RECT add = chest->RowButton(1);
    const int bx = chest->RowButtonsX();
    EXPECT_EQ(bx, 639 + extra - chest->m_buttonWidth);
    EXPECT_EQ(Differences(shot, RECT{bx, add.top, bx + chest->m_buttonWidth, add.bottom}, rows,
                          chest->m_buttonSource, add.top),
              0);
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

TEST_F(SelViewTest, UnfinishedAndChannelRowsTakeTheCommandLineColours) {
    WriteFolder(kFolderMailbox, {{"felbehagyott", kMailUnfinished}, {"postazott", kMailPosted}});
    WriteFolder(kFolderCabinet, {{"csatorna"}, {"sima", kMailRead}});
    ASSERT_TRUE(Enter());
    CHuxFolder* cabinet = flat->GetFolder(kFolderCabinet);
    ASSERT_EQ(cabinet->GetCount(), 2);
    for (int i = 0; i < 2; ++i)
        if (cabinet->GetMail(i)->m_subject == "csatorna")
            cabinet->GetMail(i)->m_flags |= MailFlags::kBulletin;
    // Pixels of exactly colour c on the row of the mail with that subject.
    auto onRow = [&](const char* shotName, const char* subject, COLORREF c) {
        QImage shot = Shot(List(), shotName);
        int row = -1;
        for (int i = 0; i < view->Working()->GetCount(); ++i)
            if (view->Working()->GetMail(i)->m_subject == subject)
                row = i;
        EXPECT_GE(row, 0) << subject;
        int n = 0;
        const QColor want(GetRValue(c), GetGValue(c), GetBValue(c));
        for (int y = row * List()->RowHeight(); y < (row + 1) * List()->RowHeight() && y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                n += shot.pixelColor(x, y) == want;
        return n;
    };
    struct Case {
        std::vector<const char*> options;
        COLORREF unfinished, channel;
    } cases[] = {{{}, RGB(64, 128, 255), RGB(127, 0, 0)},
                 {{"-szin_felbehagy", "C08000", "-szin_csat", "8000C0"}, RGB(192, 128, 0), RGB(128, 0, 192)}};
    for (const Case& c : cases) {
        m_app->ParseOptions((int)c.options.size(), c.options.data());
        view->SelectDrawer(kFolderCabinet, FALSE, TRUE);
        TestPump();
        EXPECT_GT(onRow("folders_channel_row.png", "csatorna", c.channel), 30) << "the channel colour";
        EXPECT_EQ(onRow("folders_channel_row.png", "sima", c.channel), 0);
        view->SelectDrawer(kFolderMailbox, FALSE, TRUE);
        TestPump();
        EXPECT_GT(onRow("folders_unfinished_row.png", "felbehagyott", c.unfinished), 30) << "unfinished";
        EXPECT_EQ(onRow("folders_unfinished_row.png", "postazott", c.unfinished), 0);
    }
}
