/*
 * Shows the mails of one working folder above a chest of drawers and a strip of buttons, and turns
 * clicks, drops and keys into opening, moving, sorting, searching and writing mails. The
 * document's current flat holds the working folder, its index and the active drawer row, and the
 * handlers ask for them afresh instead of keeping copies in the view. Folder changes go through
 * SelectDrawer; moves by key or drop end in MoveSelectedMails, which hands the work on folders to
 * the functions of SelDrawers. The view itself keeps the sort key and the column edges, and writes
 * them back to the flat when the user changes them. Scroll state has to be saved before the
 * working folder, the drawer slots or the screen change.
 */
#include "screens/SelView.h"

#include <algorithm>
#include <cstdio>

#include "core/HuxApp.h"
#include "core/HuxDoc.h"
#include "core/HuxFolder.h"
#include "core/MailRecord.h"
#include "core/UserSlot.h"
#include "platform/gui/App.h"
#include "platform/gui/Cursors.h"
#include "screens/DrawerChest.h"
#include "screens/ImportantMailDlg.h"
#include "screens/InfoServiceDlg.h"
#include "screens/MailList.h"
#include "screens/RenameDrawerDlg.h"
#include "screens/SearchDlg.h"
#include "screens/SelDrawers.h"
#include "ui/MainFrame.h"
#include "ui/ProgramFonts.h"
#include "ui/SkinReader.h"

namespace {

// The seven strip buttons use consecutive ids, 57886 to 57892, so the split value has to stay
// outside that range.
enum : UINT {
    kSkinChest = 9604,
    kSkinStrip = 9605,
    kSkinList = 9606,
    kSkinHeader = 9607,
    kSkinFirstStripButton = 57886,
    kSkinStripSplit = 57893,
};
enum : UINT { kMsgIntro = 1161, kMsgTrashEmpty = 34005, kMsgEmptyTrash = 34006, kMsgTrashFailed = 34105 };
enum : UINT { kMsgRowsFull = 1224, kMsgAddRow = 1225, kMsgRowNotEmpty = 1226, kMsgDeleteRow = 1227 };
enum : UINT { kMsgFirstRow = 1228, kMsgContinue = 1153 };
enum : UINT { kMsgNotFound = 2300, kMsgMatches = 1021 };

// Negative coordinates are not pixel positions yet: each rectangle passes through SkinResolveRect
// with the extra window size before it is used.
const RECT kDefaultChest{0, -395, -642, -482}, kDefaultStrip{0, 0, -642, 72}, kDefaultList{5, 92, -635, -392},
    kDefaultHeader{5, 74, -635, 92};
const RECT kDefaultStripButtons[7] = {{6, 6, 66, 66},     {72, 6, 132, 66},  {138, 6, 198, 66},
                                      {204, 6, 264, 66},  {270, 6, 330, 66}, {336, 6, 396, 66},
                                      {-576, 6, -636, 66}};
const char* const kStripLabels[7] = {"Kij\xe1rat", "Olvas", "\xcdr", "Notesz", "Keres", "Info", "S\xfag\xf3"};

// A rectangle of four zeros counts as absent from the skin. The fallback is put in before
// resolving, so skin values and defaults follow the same rule when the window grows.
RECT SkinRect(UINT id, const RECT& fallback) {
    RECT r = SkinValues().GetRect(id);
    if (r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0)
        r = fallback;
    return SkinResolveRect(r, g_extraWidth, g_extraHeight);
}

// The fallback keeps the screen readable when the string resource can't be loaded. Format strings
// pass through here too, so a fallback must take the same arguments as its resource.
CString Text(UINT id, const char* fallback) {
    CString s;
    if (!s.LoadString(id))
        s = fallback;
    return s;
}

CView* MakeSelView() {
    return new CSelView;
}

// Null when the main window is missing or of another class, hence the test before each switch of
// screen.
CMainFrame* Frame() {
    return dynamic_cast<CMainFrame*>(AfxGetMainWnd());
}

} // namespace

void RegisterFolderScreen() {
    CMainFrame::RegisterScreen(kScreenFolder, &MakeSelView);
}

// ---- the button strip

CSelStrip::CSelStrip(CSelView* owner) : m_owner(owner) {
    // An empty list or a split of zero or less gives 400, so LoadHorz gets a positive split
    // position.
    std::vector<int> split = SkinValues().GetIntList(kSkinStripSplit);
    m_background.LoadHorz(193, split.empty() || split[0] <= 0 ? 400 : split[0]);
    for (int i = 0; i < 7; ++i) {
        RECT r = SkinValues().GetRect(kSkinFirstStripButton + i);
        // Rectangles are stored unresolved. HitTest and OnPaint resolve them with the current
        // g_extraWidth each time, so a wider window needs no update here.
        m_rects[i] = (r.right == 0 && r.bottom == 0) ? kDefaultStripButtons[i] : r;
    }
}

// The first button containing the point wins, and 0 means none. The last of the seven answers with
// the help id instead of the next number in the row.
int CSelStrip::HitTest(int x, int y, int) {
    POINT p{x, y};
    for (int i = 0; i < 7; ++i) {
        RECT r = SkinResolveRect(m_rects[i], g_extraWidth, 0);
        if (Inside(r, p))
            return i == 6 ? kHelpButton : kFirstButton + i;
    }
    return 0;
}

void CSelStrip::OnPaint() {
    CPaintDC dc(this);
    RECT c;
    GetClientRect(&c);
    // With a background picture, the buttons are taken to be part of it and Draw receives the
    // width the picture lacks, at least 0. Without one, the code below paints plain buttons at the
    // same rectangles that HitTest uses.
    if (m_background.m_width > 0) {
        m_background.Draw(&dc, 0, 0, std::max(0, (int)c.right - m_background.m_width));
        return;
    }
    dc.FillSolidRect(&c, RGB(204, 153, 102));
    dc.FillSolidRect(0, c.bottom - 4, c.right, 4, RGB(153, 102, 51));
    CBrush dark(RGB(51, 0, 0));
    dc.SetBkMode(TRANSPARENT);
    dc.SelectObject(ProgramFont(kFontBold));
    for (int i = 0; i < 7; ++i) {
        RECT r = SkinResolveRect(m_rects[i], g_extraWidth, 0);
        dc.FillSolidRect(&r, i == 0 ? RGB(153, 51, 0) : RGB(255, 255, 204));
        dc.FrameRect(&r, &dark);
        dc.SetTextColor(i == 0 ? RGB(255, 255, 255) : RGB(0, 0, 0));
        RECT t = r;
        // The label takes the bottom 20 pixels of the button; the coloured sign ends 32 pixels
        // below the top, which leaves them apart on the default 60 pixel buttons.
        t.top = r.bottom - 20;
        dc.DrawText(kStripLabels[i], &t, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
        // A small sign above each label.
        RECT sign{(r.left + r.right) / 2 - 12, r.top + 8, (r.left + r.right) / 2 + 12, r.top + 32};
        static const COLORREF signs[7] = {RGB(102, 51, 0),  RGB(0, 153, 0),   RGB(0, 0, 204),  RGB(204, 0, 0),
                                          RGB(102, 102, 0), RGB(204, 102, 0), RGB(0, 102, 204)};
        dc.FillSolidRect(&sign, signs[i]);
    }
}

void CSelStrip::OnLButtonDown(UINT flags, CPoint pt) {
    CIDWnd::OnLButtonDown(flags, pt);
    // The argument -1 tells the handlers to work from the current selection rather than from a
    // given mail.
    switch (HitTest(pt.x, pt.y, 0)) {
    case kFirstButton:
        m_owner->OnLeave();
        break;
    case kFirstButton + 1:
        m_owner->OnSelectLevel(-1);
        break;
    case kFirstButton + 2:
        m_owner->OnLevelWrite(-1);
        break;
    case kFirstButton + 3:
        m_owner->OnAddressBook();
        break;
    case kFirstButton + 4:
        m_owner->OnSearch();
        break;
    case kFirstButton + 5:
        m_owner->OnInfoService();
        break;
    case kHelpButton:
        if (CWnd* main = AfxGetMainWnd())
            main->SendMessage(WM_COMMAND, ID_CONTEXT_HELP, 0);
        break;
    default:
        break;
    }
}

// ---- the screen

CSelView::CSelView() {
    MapCommand(kCmdLeave, &CSelView::OnLeave);
    MapCommand(kCmdSelectAll, &CSelView::OnSelectAll);
    MapCommand(kCmdDelete, &CSelView::DeleteSelection);
    MapCommand(kCmdSearch, &CSelView::OnSearch);
    MapCommand(kCmdInfo, &CSelView::OnInfoService);
    MapCommand(kCmdSortDate, &CSelView::OnSortDate);
    MapCommand(kCmdEmptyTrash, &CSelView::OnEmptyTrash);
    MapCommand(kCmdRowUp, &CSelView::OnRowUp);
    MapCommand(kCmdRowDown, &CSelView::OnRowDown);
    MapCommand(kCmdIntro, &CSelView::OnIntroduction);
    MapCommand(kCmdImportant, &CSelView::OnImportantMail);
}

// The view owns the three child objects that OnCreate makes.
CSelView::~CSelView() {
    delete m_list;
    delete m_chest;
    delete m_strip;
}

// Null without a document or after OnLeave has cleared the current flat. Handlers test for it
// because a command can still arrive then.
UserSlot* CSelView::Flat() const {
    CHuxDoc* doc = GetHuxDoc();
    return doc ? doc->m_currentFlat : nullptr;
}

CHuxFolder* CSelView::Working() const {
    UserSlot* flat = Flat();
    return flat ? flat->m_currentFolder : nullptr;
}

// The index is reported only while a folder pointer is set. Clearing m_currentFolder is therefore
// enough to make a stale index read as -1.
int CSelView::WorkingIndex() const {
    UserSlot* flat = Flat();
    return flat && flat->m_currentFolder ? flat->m_currentFolderIndex : -1;
}

// Returning -1 makes the creation of the window fail, which is what happens without a current flat
// or when a child can't be created. The children come before SelectDrawer, which does nothing
// without the list.
int CSelView::OnCreate(LPCREATESTRUCT cs) {
    if (CIDOwner::OnCreate(cs) == -1)
        return -1;
    UserSlot* flat = Flat();
    if (!flat)
        return -1;
    m_listRect = SkinRect(kSkinList, kDefaultList);
    m_chestRect = SkinRect(kSkinChest, kDefaultChest);
    m_stripRect = SkinRect(kSkinStrip, kDefaultStrip);
    m_headerRect = SkinRect(kSkinHeader, kDefaultHeader);
    m_list = new CMailList(this);
    m_chest = new CDrawerChest(this);
    m_strip = new CSelStrip(this);
    if (!m_list->Create(m_listRect, this, kListId) ||
        !m_chest->Create(nullptr, "", WS_CHILD | WS_VISIBLE, m_chestRect, this, kChestId) ||
        !m_strip->Create(nullptr, "", WS_CHILD | WS_VISIBLE, m_stripRect, this, kStripId))
        return -1;
    CHuxDoc* doc = GetHuxDoc();
    // Posted rather than called, so the message box opens after the creation of the window is
    // over.
    if (doc && (doc->m_introFlags & 2))
        PostMessage(WM_COMMAND, kCmdIntro, 0);

    m_sortKey = (int)flat->m_mailSort;
    // Column edges from the flat's widths, or the defaults when one is unusably narrow.
    static const LONG defaults[4] = {60, 169, 274, 127};
    // One width below 20 discards the whole saved set, since the four widths only fit the list
    // together.
    const LONG* w = flat->m_mailColumns;
    for (int i = 0; i < 4; ++i)
        if (w[i] < 20)
            w = defaults;
    // Edges are running sums from 5. The default widths 60, 169, 274 and 127 give the edges 5, 65,
    // 234, 508 and 635.
    m_edges[0] = 5;
    for (int i = 0; i < 4; ++i)
        m_edges[i + 1] = m_edges[i] + (int)w[i];
    m_header.Create(WS_CHILD | WS_VISIBLE | 0x0E, m_headerRect, this, kHeaderId);
    m_sortMark.LoadFromResource(315);
    for (int i = 0; i < 4; ++i) {
        HDITEM item{};
        item.mask = HDI_WIDTH | HDI_FORMAT | HDI_TEXT;
        item.fmt = HDF_CENTER | HDF_STRING;
        item.cxy = m_edges[i + 1] - m_edges[i];
        CString t = i == 0 ? CString("")
                           : Text(57469 + i, i == 1   ? "E-mailc\xedm"
                                             : i == 2 ? "T\xe9ma"
                                                      : "D\xe1tum");
        // The header item only borrows the text, so t has to live until InsertItem has returned.
        item.pszText = const_cast<char*>((const char*)t);
        m_header.InsertItem(i, &item);
    }
    // A saved index may be negative or lie past the folders that now exist; the cabinet is opened
    // then.
    int start = flat->m_currentFolderIndex;
    if (start < 0 || start >= flat->GetFolderCount())
        start = kFolderCabinet;
    // Drawers come in groups of four, so folder 13 belongs to row 13 / 4 = 3.
    if (start >= kFirstDrawer)
        flat->m_currentDrawerRow = (DWORD)(start / 4);
    // No scroll state is saved here: the list is new, and its position would replace the one
    // remembered for the folder.
    SelectDrawer(start, FALSE, TRUE);
    m_list->ResetLayout(TRUE);
    Layout();
    // This dialog also waits in the message queue until the screen stands.
    PostMessage(WM_COMMAND, kCmdImportant, 0);
    m_list->ScrollToFirstSelected();
    m_list->SetFocus();
    return 0;
}

// Writes all four items each time, so the mark disappears from the column that had it before.
// Columns 1 to 3 stand for the sort keys 0 to 2; key 10 matches none of them and leaves the header
// unmarked.
void CSelView::UpdateHeaderItems() {
    if (!m_header.m_hWnd)
        return;
    for (int i = 0; i < 4; ++i) {
        HDITEM item{};
        item.mask = HDI_WIDTH | HDI_TEXT;
        item.cxy = m_edges[i + 1] - m_edges[i];
        CString t = i == 0 ? CString("")
                           : Text(57469 + i, i == 1   ? "E-mailc\xedm"
                                             : i == 2 ? "T\xe9ma"
                                                      : "D\xe1tum");
        // The sorted column carries the mark.
        item.mask |= HDI_FORMAT;
        item.fmt = HDF_CENTER | HDF_STRING;
        if (i > 0 && m_sortKey == i - 1) {
            if (m_sortMark.GetWidth() > 0) {
                item.mask |= HDI_BITMAP;
                item.fmt |= HDF_BITMAP | HDF_BITMAP_ON_RIGHT;
                item.hbm = &m_sortMark;
            } else {
                // Without the bitmap, a character before the title shows the sorted column.
                t = "\xbb " + t;
            }
        }
        item.pszText = const_cast<char*>((const char*)t);
        m_header.SetItem(i, &item);
    }
}

// Places the children and then makes the four columns fill the list. Windows that don't exist yet
// are skipped, because a size message can arrive halfway through OnCreate.
void CSelView::Layout() {
    m_listRect = SkinRect(kSkinList, kDefaultList);
    m_chestRect = SkinRect(kSkinChest, kDefaultChest);
    m_stripRect = SkinRect(kSkinStrip, kDefaultStrip);
    m_headerRect = SkinRect(kSkinHeader, kDefaultHeader);
    if (m_list && m_list->m_hWnd)
        m_list->MoveWindow(&m_listRect);
    if (m_chest && m_chest->m_hWnd)
        m_chest->MoveWindow(&m_chestRect);
    if (m_strip && m_strip->m_hWnd)
        m_strip->MoveWindow(&m_stripRect);
    if (m_header.m_hWnd)
        m_header.MoveWindow(&m_headerRect);
    // The widest of columns 1..3 takes up what the width gives or asks.
    int widest = 1;
    for (int i = 2; i <= 3; ++i)
        if (m_edges[i + 1] - m_edges[i] > m_edges[widest + 1] - m_edges[widest])
            widest = i;
    // With the default edges and a list 630 wide, delta is 630 - 635 = -5. Column 2, the widest,
    // shrinks from 274 to 269, and the edges 508 and 635 become 503 and 630. The floor of 20 wins
    // over the fit, so in a very narrow list the columns can reach past its right side.
    const int last = m_listRect.right - m_listRect.left;
    int delta = last - m_edges[4];
    int width = std::max(20, m_edges[widest + 1] - m_edges[widest] + delta);
    int shift = width - (m_edges[widest + 1] - m_edges[widest]);
    for (int i = widest + 1; i <= 4; ++i)
        m_edges[i] += shift;
    UpdateHeaderItems();
    Invalidate(FALSE);
}

void CSelView::OnSize(UINT type, int cx, int cy) {
    CIDOwner::OnSize(type, cx, cy);
    // The base class can deliver a size before the list has been made; OnCreate calls Layout
    // itself at the end.
    if (m_list)
        Layout();
}

void CSelView::OnDraw(CDC* dc) {
    RECT c;
    GetClientRect(&c);
    // The desk around the list.
    dc->FillSolidRect(0, 0, m_listRect.left, c.bottom, RGB(204, 153, 102));
    dc->FillSolidRect(m_listRect.right, 0, c.right - m_listRect.right, c.bottom, RGB(204, 153, 102));
    dc->FillSolidRect(0, m_stripRect.bottom, c.right, m_headerRect.top - m_stripRect.bottom,
                      RGB(204, 153, 102));
    dc->FillSolidRect(0, m_listRect.bottom, c.right, m_chestRect.top - m_listRect.bottom, RGB(204, 153, 102));
}

int CSelView::HitTest(int x, int y, int mode) {
    // The column titles' tips, over the header as it is placed.
    POINT p{x, y};
    // The edges start at 5 while lx starts at 0, hence the shift by 5 in the comparisons. With the
    // default edges, 1 to 59 is the first column and 61 to 228 the second; a point exactly on an
    // edge has no tip.
    if (!Inside(m_headerRect, p))
        return 0;
    int lx = x - m_headerRect.left;
    if (lx > m_edges[0] - 5 && lx < m_edges[1] - 5)
        return mode == 2 ? 0 : 1323;
    for (int i = 1; i <= 3; ++i)
        if (lx > m_edges[i] - 5 && lx < m_edges[i + 1] - 5)
            return 1319 + i;
    return 0;
}

void CSelView::RepaintChest() {
    if (m_chest && m_chest->m_hWnd)
        m_chest->Invalidate(FALSE);
}

// Makes a folder the working one. Without `absolute`, a drawer index is a chest position in the
// active row: in row 3, position 5 becomes folder 4 * 3 + 1 = 13. With it, the index is a real
// folder index and the active row follows it. An index out of range or a folder that can't be
// loaded leaves the working folder as it was.
void CSelView::SelectDrawer(int index, BOOL saveScroll, BOOL absolute) {
    UserSlot* flat = Flat();
    if (!flat || !m_list)
        return;
    // Must come before the working folder is replaced, since the position belongs to the folder
    // being left.
    if (saveScroll && Working())
        m_list->SaveScrollState();
    if (index >= kFirstDrawer) {
        if (absolute)
            flat->m_currentDrawerRow = (DWORD)(index / 4);
        else
            index = 4 * (int)flat->m_currentDrawerRow + (index - 4);
    }
    if (index < 0 || index >= flat->GetFolderCount())
        return;
    CHuxFolder* folder = flat->GetFolder(index);
    if (!folder || !folder->IsLoaded()) {
        CWaitCursor wait;
        folder = EnsureFolderLoaded(*flat, index);
    }
    if (!folder)
        return;
    flat->m_currentFolder = folder;
    flat->m_currentFolderIndex = index;
    // Folders remember the key they were last sorted by. One that was not open when the key
    // changed is brought into line here, on its next opening.
    if (folder->m_sortKey != m_sortKey)
        folder->Sort(m_sortKey);
    m_list->ResetCursor();
    m_list->ResetLayout(FALSE);
    m_list->Invalidate(FALSE);
    RepaintChest();
}

// Opens a mail on the reading screen. With -1 it takes the first selected readable mail, passing
// over selected outbox letters. When there is none, nothing is opened.
void CSelView::OnSelectLevel(int i) {
    CHuxFolder* f = Working();
    if (!f)
        return;
    if (i < 0) {
        for (int k = 0; k < f->GetCount() && i < 0; ++k)
            if (f->GetMail(k)->m_selected && IsReadableKind(f->GetMail(k)->GetKind()))
                i = k;
        if (i < 0) {
            // The counter claims a readable selection but no mail carries the mark, so the two
            // have come apart; RecountSelection is what rebuilds the counters from the marks.
            if (f->m_selectedReadable > 0)
                HuxApp()->Log("CSelView::OnSelectLevel(-1) can't find selection\r\n");
            return;
        }
    }
    if (!f->GetMail(i)) {
        HuxApp()->Log("Rossz levelet talaltam!");
        return;
    }
    m_list->SetAnchor(i);
    m_list->SaveScrollState();
    f->SelectMail(i);
    if (CMainFrame* frame = Frame())
        frame->SwitchView(kScreenRead);
}

// With -1 this starts a new mail, or offers to continue a selected letter of the outbox. With an
// index it opens that letter, which must lie in the mailbox folder and not be of a readable kind.
void CSelView::OnLevelWrite(int i) {
    CHuxDoc* doc = GetHuxDoc();
    CHuxFolder* f = Working();
    if (!doc || !f)
        return;
    if (i < 0) {
        if (WorkingIndex() == kFolderMailbox && f->m_selectedOutbox > 0) {
            // Cancel stays on this screen, Yes opens the first selected outbox letter, and No goes
            // on to a new mail.
            int answer = HuxMessageBox(kMsgContinue, MB_YESNOCANCEL, 1);
            if (answer == IDCANCEL)
                return;
            if (answer == IDYES) {
                for (int k = 0; k < f->GetCount(); ++k)
                    if (f->GetMail(k)->m_selected && !IsReadableKind(f->GetMail(k)->GetKind())) {
                        // The second call has a real index, so it takes the branch for existing
                        // letters and asks nothing more.
                        OnLevelWrite(k);
                        return;
                    }
            }
        }
        doc->m_writeReturnScreen = kScreenFolder;
        if (!doc->CreateNewMail())
            return;
        m_list->SaveScrollState();
        if (CMainFrame* frame = Frame())
            frame->SwitchView(kScreenWrite);
        return;
    }
    if (WorkingIndex() != kFolderMailbox) {
        HuxApp()->Log("Csak az outboxban levo leveleket lehet irni.\r\n");
        return;
    }
    MailRecord* m = f->GetMail(i);
    if (!m || IsReadableKind(m->GetKind())) {
        HuxApp()->Log("CSelView::OnLevelWrite: rossz level\r\n");
        return;
    }
    doc->m_writeReturnScreen = kScreenFolder;
    // The writing screen is handed its letter through the document. These fields have to be set
    // before SwitchView, and m_newLetter at 0 marks the letter as one that already exists.
    doc->m_letter = m;
    doc->m_letterIndex = i;
    doc->m_newLetter = 0;
    m_list->SaveScrollState();
    if (CMainFrame* frame = Frame())
        frame->SwitchView(kScreenWrite);
}

// Replies only to a selection of exactly one mail, and that one readable. Any other selection is
// ignored without a message.
void CSelView::OnReplyToSelected() {
    CHuxDoc* doc = GetHuxDoc();
    CHuxFolder* f = Working();
    if (!doc || !f || f->m_selectedCount != 1 || f->m_selectedReadable != 1)
        return;
    for (int k = 0; k < f->GetCount(); ++k) {
        MailRecord* m = f->GetMail(k);
        if (!m->m_selected)
            continue;
        doc->m_writeReturnScreen = kScreenFolder;
        // The body has to be loaded before the hook and CreateReply get the mail. The hook is
        // optional and runs first, so the reply is built from the mail as the hook leaves it.
        f->LoadBody(m);
        if (CHuxFolder::s_processSecureMessage)
            CHuxFolder::s_processSecureMessage(Flat(), m);
        if (!doc->CreateReply(m, nullptr, nullptr))
            return;
        m_list->SaveScrollState();
        if (CMainFrame* frame = Frame())
            frame->SwitchView(kScreenWrite);
        return;
    }
}

// Translates the target as SelectDrawer does and refuses the working folder itself. TRUE means at
// least one mail arrived: with three moved and one failed it is still TRUE.
BOOL CSelView::MoveSelectedMails(int target, BOOL absolute) {
    UserSlot* flat = Flat();
    CHuxFolder* f = Working();
    if (!flat || !f)
        return FALSE;
    if (target >= kFirstDrawer && !absolute)
        target = 4 * (int)flat->m_currentDrawerRow + (target - 4);
    if (target == WorkingIndex() || target < 0 || target >= flat->GetFolderCount())
        return FALSE;
    MoveResult r;
    {
        CWaitCursor wait;
        // The leading :: picks the free function; without it the name would mean this method.
        r = ::MoveSelectedMails(*flat, WorkingIndex(), target);
    }
    // A target that could not take the mails has told the user; they stay where they were.
    m_list->ResetLayout(FALSE);
    m_list->Invalidate(FALSE);
    RepaintChest();
    return r.moved > 0;
}

// Serves both the drag and the drop. With `drop` FALSE it only answers what would happen at the
// point, with TRUE it also does it. The point is relative to the list: with the list at (5, 92),
// the point (95, -50) becomes (100, 42) in the view.
int CSelView::HitTestDrop(int x, int y, BOOL drop) {
    UserSlot* flat = Flat();
    CHuxFolder* f = Working();
    if (!flat || !f)
        return kDropNone;
    // From the list's coordinates to the view's, by where the list really is.
    POINT p{x + m_listRect.left, y + m_listRect.top};
    if (Inside(m_listRect, p))
        return kDropList;
    if (Inside(m_chestRect, p)) {
        int hit = m_chest->HitTest(p.x - m_chestRect.left, p.y - m_chestRect.top, 0);
        if (hit < CDrawerChest::kFirstSpot || hit >= CDrawerChest::kFirstSpot + 8)
            return kDropNone;
        const int position = hit - CDrawerChest::kFirstSpot;
        // The answer is taken before the move, because the move changes the selection it is based
        // on.
        int answer = DropAnswer(*flat, *f, WorkingIndex(), position);
        if (answer && drop) {
            // The trash goes through DeleteSelection, which selects a neighbouring mail
            // afterwards; a drop on another drawer selects nothing new.
            if (position == kFolderTrash)
                DeleteSelection();
            else
                MoveSelectedMails(FolderOfPosition(*flat, position), TRUE);
        }
        return answer;
    }
    if (Inside(m_stripRect, p)) {
        int hit = m_strip->HitTest(p.x - m_stripRect.left, p.y - m_stripRect.top, 0);
        if (hit == CSelStrip::kFirstButton + 1 && f->m_selectedReadable > 0) {
            if (drop)
                OnSelectLevel(-1);
            return kDropRead;
        }
        // In the mailbox folder, selected outbox letters come first and the first of them is
        // opened. Otherwise a single selected mail stands for a reply.
        if (hit == CSelStrip::kFirstButton + 2) {
            if (WorkingIndex() == kFolderMailbox && f->m_selectedOutbox > 0) {
                if (drop)
                    for (int k = 0; k < f->GetCount(); ++k)
                        if (f->GetMail(k)->m_selected && !IsReadableKind(f->GetMail(k)->GetKind())) {
                            OnLevelWrite(k);
                            break;
                        }
                return kDropWrite;
            }
            if (f->m_selectedCount == 1) {
                if (drop)
                    OnReplyToSelected();
                return kDropWrite;
            }
        }
    }
    return kDropNone;
}

// Deleting is a move to the trash, so it does nothing when the trash is the working folder. Mails
// there are removed by OnEmptyTrash.
void CSelView::DeleteSelection() {
    CHuxFolder* f = Working();
    if (!f || WorkingIndex() == kFolderTrash || f->GetCount() == 0 || f->m_selectedCount == 0)
        return;
    MoveByKey(kFolderTrash, TRUE);
}

// Moves the selection and selects the mail that took the last selected one's place.
BOOL CSelView::MoveByKey(int target, BOOL absoluteIndex) {
    CHuxFolder* f = Working();
    if (!f)
        return FALSE;
    // The scan can stop at 1 because 0 is the result when nothing higher is selected. The position
    // must be found before the move, which takes the mails out of the folder.
    int last = 0;
    for (int k = f->GetCount() - 1; k >= 1; --k)
        if (f->GetMail(k)->m_selected) {
            last = k;
            break;
        }
    if (!MoveSelectedMails(target, absoluteIndex))
        return FALSE;
    // Mails are copied to the wall, not moved, so they keep their places here and no successor is
    // needed.
    if (target == kFolderWall)
        return TRUE;
    if (f->GetCount() > 0) {
        // The position can lie past the new end. If the last of five mails was moved, last is 4
        // and four mails remain, so min(4, 3) selects the mail at 3.
        int pick = std::min(last, f->GetCount() - 1);
        m_list->ToggleSelection(pick, 1, TRUE);
        m_list->SetAnchor(pick);
    }
    return TRUE;
}

void CSelView::OnEmptyTrash() {
    UserSlot* flat = Flat();
    if (!flat)
        return;
    // The trash may not be loaded yet, and its count is needed for the question. A folder that
    // can't be had is reported as empty.
    CHuxFolder* trash = EnsureFolderLoaded(*flat, kFolderTrash);
    if (!trash || trash->GetCount() == 0) {
        HuxMessageBox(kMsgTrashEmpty, MB_OK, 1);
        return;
    }
    CString q;
    q.Format(Text(kMsgEmptyTrash, "Ki\xfcr\xedti a kuk\xe1t, azaz megsemmis\xedt %ld levelet?"),
             (long)trash->GetCount());
    if (HuxMessageBoxText(q, MB_OKCANCEL, 3) != IDOK)
        return;
    if (!EmptyTrash(*flat))
        HuxMessageBox(kMsgTrashFailed, MB_OK, 9);
    // The list shows the working folder, so it needs resetting only if that is the trash. This
    // also runs after a failure, when the mails are still there.
    if (WorkingIndex() == kFolderTrash) {
        m_list->ResetCursor();
        m_list->ResetLayout(FALSE);
    }
    RepaintChest();
}

// The trash offers to empty itself and the four sorting drawers open the rename dialog. The other
// positions have fixed names and ignore the click.
void CSelView::OnDrawerRightClick(int position) {
    UserSlot* flat = Flat();
    if (!flat)
        return;
    if (position == kFolderTrash) {
        OnEmptyTrash();
        return;
    }
    if (position < 4 || position > 7)
        return;
    const int index = FolderOfPosition(*flat, position);
    // Names and letters are kept for sorting drawers only, so their arrays start at kFirstDrawer.
    // A drawer without an entry can't be renamed.
    if (index - kFirstDrawer >= flat->m_drawerNames.GetSize())
        return;
    CRenameDrawerDlg dlg(this, flat, index);
    if (dlg.DoModal() != IDOK)
        return;
    flat->m_drawerNames[index - kFirstDrawer] = dlg.m_name;
    flat->m_drawerLetters[index - kFirstDrawer] = dlg.m_letter;
    flat->SaveSettings();
    RepaintChest();
}

// Modes 0 and 3 move the active row up and down, mode 1 inserts a row and mode 2 deletes the
// active one. Inserting and deleting both end with the cabinet open.
void CSelView::EditDrawerRows(int mode) {
    UserSlot* flat = Flat();
    if (!flat)
        return;
    switch (mode) {
    case 0:
        // Rows run from 1 to m_drawerRows. Changing the row leaves the working folder alone, so it
        // may lie in a row the chest no longer shows; the arrow keys in OnKeyDown allow for that.
        if (flat->m_currentDrawerRow > 1)
            --flat->m_currentDrawerRow;
        RepaintChest();
        return;
    case 3:
        if (flat->m_currentDrawerRow < flat->m_drawerRows)
            ++flat->m_currentDrawerRow;
        RepaintChest();
        return;
    case 1:
        if (flat->m_drawerRows >= (DWORD)kMaxDrawerRows) {
            HuxMessageBox(kMsgRowsFull, MB_OK, 2);
            return;
        }
        if (HuxMessageBox(kMsgAddRow, MB_YESNO, 3) != IDYES)
            return;
        // The position has to be stored while the working folder and its index still belong
        // together, before the rows are renumbered.
        m_list->SaveScrollState();
        InsertDrawerRow(*flat);
        break;
    case 2: {
        if (flat->m_currentDrawerRow <= 1) {
            HuxMessageBox(kMsgFirstRow, MB_OK, 2);
            return;
        }
        for (int k = 0; k < 4; ++k)
            if (!DrawerIsEmpty(*flat, 4 * (int)flat->m_currentDrawerRow + k)) {
                HuxMessageBox(kMsgRowNotEmpty, MB_OK, 2);
                return;
            }
        if (HuxMessageBox(kMsgDeleteRow, MB_YESNO, 3) != IDYES)
            return;
        m_list->SaveScrollState();
        // A working folder in the row to be deleted is let go first, so that the flat keeps no
        // pointer to it during the deletion. For row 3 these are the folders 12 to 15.
        const int w = WorkingIndex();
        if (w >= 4 * (int)flat->m_currentDrawerRow && w < 4 * (int)flat->m_currentDrawerRow + 4)
            flat->m_currentFolder = nullptr;
        DeleteDrawerRow(*flat);
        break;
    }
    default:
        return;
    }
    // The slots moved: the working folder is found again by what it is.
    flat->m_currentFolder = nullptr;
    RepaintChest();
    // The cabinet lies before the sorting drawers, so renumbering the rows doesn't move it.
    SelectDrawer(kFolderCabinet, FALSE, TRUE);
}

// The scroll state goes first, while there is still a working folder. Once the document's flat is
// cleared, Flat() and Working() return null, so the rest uses the local pointer. Close has to run
// before SaveSettings, or the settings would miss the counts it makes.
void CSelView::OnLeave() {
    CHuxDoc* doc = GetHuxDoc();
    UserSlot* flat = Flat();
    if (!doc || !flat)
        return;
    if (m_list && Working())
        m_list->SaveScrollState();
    doc->m_currentFlat = nullptr;
    // Closing counts the loaded folders; the counts go with the settings.
    flat->Close();
    flat->SaveSettings();
    CMainFrame* frame = Frame();
    if (frame) {
        frame->SetTitleText(nullptr);
        frame->SwitchView(kScreenHouse);
    }
}

void CSelView::OnAddressBook() {
    CHuxDoc* doc = GetHuxDoc();
    if (!doc)
        return;
    doc->m_previousScreen = kScreenFolder;
    doc->m_noteszReturnScreen = kScreenFolder;
    doc->m_pickMode = 0; // the book itself, not a pick of recipients
    m_list->SaveScrollState();
    if (CMainFrame* frame = Frame())
        frame->SwitchView(kScreenNotesz);
}

// Bit 2 of the flags asks for the introduction. It is cleared and saved once the message has been
// closed, so the flags 3 become 1 and the text does not come again.
void CSelView::OnIntroduction() {
    CHuxDoc* doc = GetHuxDoc();
    if (!doc || !(doc->m_introFlags & 2))
        return;
    HuxMessageBox(kMsgIntro, MB_OK, 3);
    doc->m_introFlags &= ~2u;
    doc->SaveIntroFlags();
}

void CSelView::OnSelectAll() {
    if (m_list)
        m_list->SelectAll();
}

// A second click on the sorted column returns to key 10, the one the first column stands for.
void CSelView::SortByColumn(int item) {
    if (item < 0 || item > 3)
        return;
    static const int keys[4] = {10, 0, 1, 2};
    ApplySortKey(keys[item] == m_sortKey ? 10 : keys[item]);
}

// The key goes to the view and to the flat, where the next OnCreate finds it. Only the working
// folder is sorted at once; others follow when SelectDrawer opens them.
void CSelView::ApplySortKey(int key) {
    UserSlot* flat = Flat();
    if (!flat)
        return;
    m_sortKey = key;
    flat->m_mailSort = (DWORD)key;
    if (Working())
        m_list->Resort(key, Working());
    UpdateHeaderItems();
    m_list->Invalidate(FALSE);
}

void CSelView::OnSortDate() {
    ApplySortKey(m_sortKey == 2 ? 10 : 2);
}

// Resizes column 1 or 2 while the total width stays the same, by letting the widest column to its
// right pay for it. Column 3 has none to its right, so dragging it has no effect.
void CSelView::TrackColumn(int item, int width, BOOL end) {
    UserSlot* flat = Flat();
    if (!flat || item < 1 || item > 3)
        return;
    width = std::max(20, width);
    int delta = width - (m_edges[item + 1] - m_edges[item]);
    // The widest column to the right gives or takes the difference, keeping at least 20.
    int widest = -1;
    for (int i = item + 1; i <= 3; ++i)
        if (widest < 0 || m_edges[i + 1] - m_edges[i] > m_edges[widest + 1] - m_edges[widest])
            widest = i;
    if (widest < 0)
        return;
    int room = (m_edges[widest + 1] - m_edges[widest]) - 20;
    // Widening stops when the paying column is down to 20. With the default edges, drawing column
    // 1 from 169 to 300 gives delta 131, within the room of 254: edge 2 moves from 234 to 365,
    // column 2 shrinks to 143 and edge 3 stays at 508.
    delta = std::min(delta, room);
    for (int i = item + 1; i <= widest; ++i)
        m_edges[i] += delta;
    // The flat receives the widths once, at the end of the drag, not at each step.
    if (end) {
        for (int i = 0; i < 4; ++i)
            flat->m_mailColumns[i] = m_edges[i + 1] - m_edges[i];
    }
    UpdateHeaderItems();
    m_list->Invalidate(FALSE);
}

BOOL CSelView::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* nm = reinterpret_cast<NMHEADER*>(lParam);
    // The sender is checked before other fields are read, since only notifications from the header
    // control have the NMHEADER layout.
    if (!nm || nm->hdr.idFrom != kHeaderId)
        return CIDOwner::OnNotify(wParam, lParam, result);
    switch (nm->hdr.code) {
    case HDN_BEGINTRACK:
        // A result of TRUE forbids the drag, which keeps the first column at its width.
        if (result)
            *result = nm->iItem == 0 ? TRUE : FALSE;
        return TRUE;
    case HDN_TRACK:
    case HDN_ENDTRACK:
        // The width in the item is valid only when its mask says so.
        if (nm->pitem && (nm->pitem->mask & HDI_WIDTH))
            TrackColumn(nm->iItem, nm->pitem->cxy, nm->hdr.code == HDN_ENDTRACK);
        return TRUE;
    case HDN_ITEMCLICK:
        SortByColumn(nm->iItem);
        return TRUE;
    default:
        return CIDOwner::OnNotify(wParam, lParam, result);
    }
}

// Moves a single selection by key. Upward keys count from the first selected mail and downward
// keys from the last, so a group collapses towards the direction of travel. With nothing selected
// the first mail is taken.
void CSelView::MoveCursor(UINT key) {
    CHuxFolder* f = Working();
    if (!f || f->GetCount() == 0)
        return;
    const int page = std::max(1, m_list->RowsPerPage());
    int first = -1, last = -1;
    for (int k = 0; k < f->GetCount(); ++k)
        if (f->GetMail(k)->m_selected) {
            if (first < 0)
                first = k;
            last = k;
        }
    int n = 0;
    if (first >= 0) {
        switch (key) {
        case VK_HOME:
            n = 0;
            break;
        case VK_UP:
            n = first - 1;
            break;
        case VK_PRIOR:
            // A page step keeps two rows of overlap: with ten rows per page, Page Up from 20 goes
            // to 12 and Page Down to 28.
            n = first + 2 - page;
            break;
        case VK_END:
            n = f->GetCount() - 1;
            break;
        case VK_DOWN:
            n = last + 1;
            break;
        default:
            n = last + page - 2;
            break;
        }
    }
    // Steps past either end stop at the first or last mail. The folder is known not to be empty
    // here, so the upper bound is at least 0.
    n = std::clamp(n, 0, f->GetCount() - 1);
    for (int k = 0; k < f->GetCount(); ++k)
        if (k != n)
            m_list->ToggleSelection(k, 2, TRUE);
    m_list->ToggleSelection(n, 1, TRUE);
    m_list->SetAnchor(n);
    // Keeps one row visible beyond the cursor. With ten rows from 5, the rows 5 to 14 show; going
    // to 14 scrolls to 14 - 10 + 2 = 6, so row 15 appears below it.
    const int top = m_list->TopRow(), rows = page;
    if (n < top + 1)
        m_list->ScrollTo(n - 1);
    else if (n > top + rows - 2)
        m_list->ScrollTo(n - rows + 2);
}

// Plain digits and letters open a drawer, and with Shift they move the selection there. Keys
// pressed with Ctrl, or while the list is busy or no folder is open, go to the base class.
void CSelView::OnKeyDown(UINT ch, UINT repeat, UINT flags) {
    UserSlot* flat = Flat();
    CHuxFolder* f = Working();
    if (!flat || !f || (m_list && m_list->IsBusy())) {
        CIDOwner::OnKeyDown(ch, repeat, flags);
        return;
    }
    const BOOL shift = GetKeyState(VK_SHIFT) < 0;
    const BOOL ctrl = GetKeyState(VK_CONTROL) < 0;
    if (ctrl) {
        CIDOwner::OnKeyDown(ch, repeat, flags);
        return;
    }
    // Only the real digit and letter keys; keypad digits and function keys have codes of their own.
    if (ch >= '1' && ch <= '8') {
        const int position = (int)(ch - '1');
        if (!shift) {
            SelectDrawer(position, TRUE, FALSE);
            return;
        }
        // Resolved to a folder index at once, so that it can be compared with the working folder;
        // MoveByKey is then told that the index is absolute.
        const int target = FolderOfPosition(*flat, position);
        if (position == kFolderCabinet || target == WorkingIndex() || WorkingIndex() == kFolderTrash ||
            f->GetCount() == 0 || f->m_selectedCount == 0)
            return;
        // The mailbox takes only outbox letters and the sorting drawers only readable mails, so a
        // mixed selection goes to neither.
        if (position == kFolderMailbox && (f->m_selectedReadable > 0 || f->m_selectedOutbox == 0))
            return;
        if (position >= 4 && (f->m_selectedOutbox > 0 || f->m_selectedReadable == 0))
            return;
        MoveByKey(target, TRUE);
        return;
    }
    if (ch >= 'A' && ch <= 'Z') {
        // A hot key can name a drawer in any row. The result is a folder index, so opening it also
        // brings its row into the chest.
        const int drawer = DrawerOfHotKey(*flat, (BYTE)ch);
        if (drawer < 0)
            return;
        if (!shift) {
            SelectDrawer(drawer, TRUE, TRUE);
            return;
        }
        if (drawer != WorkingIndex() && f->m_selectedReadable > 0 && f->m_selectedOutbox == 0)
            MoveByKey(drawer, TRUE);
        return;
    }
    switch (ch) {
    case VK_RETURN:
        // Readable mails win over outbox letters when both are selected.
        if (f->m_selectedReadable > 0)
            OnSelectLevel(-1);
        else if (f->m_selectedOutbox > 0)
            for (int k = 0; k < f->GetCount(); ++k)
                if (f->GetMail(k)->m_selected) {
                    OnLevelWrite(k);
                    break;
                }
        return;
    case VK_INSERT:
        OnLevelWrite(-1);
        return;
    case VK_DELETE:
        DeleteSelection();
        return;
    case VK_LEFT:
    case VK_RIGHT: {
        const int w = WorkingIndex();
        // Folder 13 stands at position 4 + 13 % 4 = 5. If the chest shows row 3, Right goes on to
        // position 6. If it shows row 2, the first press stays at position 5 and opens folder 9,
        // the drawer in the same place of the visible row. There is no wrap past either end.
        int position = w < 4 ? w : 4 + w % 4;
        const BOOL otherRow = w >= 4 && w / 4 != (int)flat->m_currentDrawerRow;
        if (!otherRow)
            position += ch == VK_LEFT ? -1 : 1;
        if (position >= 0 && position <= 7)
            SelectDrawer(position, TRUE, FALSE);
        return;
    }
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_HOME:
    case VK_END:
        MoveCursor(ch);
        return;
    default:
        CIDOwner::OnKeyDown(ch, repeat, flags);
    }
}

void CSelView::OnSearch() {
    UserSlot* flat = Flat();
    CHuxFolder* f = Working();
    if (!flat || !f || f->GetCount() == 0) {
        MessageBeep(MB_ICONASTERISK);
        return;
    }
    CSearchDlg dlg(flat->m_search, this);
    if (dlg.DoModal() != IDOK || dlg.m_text.IsEmpty())
        return;
    int matches = 0;
    // A search that reports FALSE ends here without a message, and the list is left as it is.
    if (!SearchWorkingFolder(*flat, *f, dlg.m_text, &matches))
        return;
    // The list is laid out and scrolled only when there is a match to show; without one it keeps
    // its position and is just repainted.
    if (matches > 0) {
        m_list->ResetLayout(TRUE);
        m_list->ScrollToFirstSelected();
    }
    m_list->Invalidate(FALSE);
    if (matches == 0) {
        HuxMessageBox(kMsgNotFound, MB_OK, 1);
        return;
    }
    CString text;
    text.Format(Text(kMsgMatches, "Tal\xe1latok sz\xe1ma: %ld."), (long)matches);
    HuxMessageBoxText(text, MB_OK, 4);
}

// The order is placed only when the dialog is confirmed, with the choices still held by the dialog
// object.
void CSelView::OnInfoService() {
    CHuxDoc* doc = GetHuxDoc();
    UserSlot* flat = Flat();
    if (!doc || !flat)
        return;
    CInfoServiceDlg dlg(doc, this);
    if (dlg.DoModal() == IDOK)
        PlaceInfoServiceOrder(*doc, *flat, dlg.m_choices, dlg.m_wantList);
}

// Posted by OnCreate, and does nothing when the flat has no such mails waiting. The dialog works
// on the flat's own list, so that is emptied only after it has closed; the same mails are then not
// announced on the next visit.
void CSelView::OnImportantMail() {
    UserSlot* flat = Flat();
    if (!flat || flat->m_importantMails.IsEmpty())
        return;
    CImportantMailDlg dlg(flat->m_importantMails, flat, this);
    dlg.DoModal();
    flat->m_importantMails.RemoveAll();
}
