/*
 * Shows the address book as a four-column list with a header and buttons, and in pick mode carries
 * the selected entries into a letter's address field. The selection lives in the book itself, as a
 * mark on each entry and a running count; both windows read and change it there, so the two must
 * move together. Mouse and key events arrive at the list, which handles selection and scrolling
 * and passes the actions to the view. The view changes the book, sorts it again and has the list
 * repainted. Column widths and the sort column are kept in the flat's settings.
 */
#include "screens/NoteszView.h"

#include <algorithm>

#include "core/AddressList.h"
#include "core/HuxApp.h"
#include "core/HuxDoc.h"
#include "core/MailRecord.h"
#include "core/Notesz.h"
#include "core/NoteszExport.h"
#include "core/UserSlot.h"
#include "platform/gui/CommonDialogs.h"
#include "screens/AddressBookAddDlg.h"
#include "screens/NoteszLoadDlg.h"
#include "ui/MainFrame.h"
#include "ui/ProgramFonts.h"
#include "ui/SkinReader.h"

namespace {

// The key variants of export and import arrive as commands of their own and end in the same
// methods as the buttons.
enum : UINT {
    kCmdAdd = 500,
    kCmdEdit = 501,
    kCmdDelete = 502,
    kCmdExport = 503,
    kCmdImport = 504,
    kCmdLeave = 505,
    kCmdExportKey = 35704,
    kCmdImportKey = 32829,
    kCmdEsc = 1215,
    kCmdSelectAll = 1211,
};
enum : UINT { kSkinHeader = 57934, kSkinList = 57935, kSkinListBorder = 57941, kSkinButtons = 9601 };
constexpr int kMinWidth = 20;
// The width that the four columns share. The default widths add up to it: 104 + 169 + 197 + 160 =
// 630.
constexpr int kBand = 630;
constexpr int kTile = 331;
const int kDefaultWidths[4] = {104, 169, 197, 160};
const COLORREF kSelectedBack = RGB(0, 0, 128);
const COLORREF kSelectedText = RGB(255, 255, 255);
const COLORREF kText = RGB(0, 0, 0);

CString Text(UINT id) {
    CString s;
    s.LoadString(id);
    return s;
}

} // namespace

// ---- the pieces without a window

CString AppendPickedEntries(const CString& field, int target, const std::vector<const NoteszEntry*>& picked) {
    // Targets 1 and 2 are comma-separated lists; any other target gets one entry per line. With
    // nothing picked the field comes back unchanged, without a dangling separator.
    CString f = field;
    if (picked.empty())
        return f;
    const bool list = target == 1 || target == 2;
    if (list) {
        // The trimmed copy serves the test alone: a field ending in a comma, with or without
        // blanks after it, gets no second one.
        CString trimmed = f;
        trimmed.TrimRight();
        if (!trimmed.IsEmpty() && trimmed[trimmed.GetLength() - 1] != ',')
            f += ", ";
    } else if (f.GetLength() >= 3 && f.Right(2) != "\r\n")
        f += "\r\n";
    for (size_t i = 0; i < picked.size(); ++i) {
        f += FormatNameAddress(picked[i]->m_name, picked[i]->m_email);
        // Separators go between entries, so the last one is followed by nothing.
        if (i + 1 < picked.size())
            f += list ? ", " : "\r\n";
    }
    return f;
}

// The widest column to the right pays for the change, so the sum of the widths stays the same.
// From the defaults, setting column 0 to 150 takes 46 from column 2, giving 150, 169, 151, 160.
// Returns FALSE when nothing changed, which spares the caller a repaint.
BOOL ResizeNoteszColumns(int widths[4], int i, int w) {
    if (i < 0 || i > 3)
        return FALSE;
    w = std::max(w, kMinWidth);
    int d = w - widths[i];
    int j = -1;
    // On a tie the leftmost column wins. Column 3 has none to its right, so j stays -1 and it
    // cannot be resized directly.
    for (int k = i + 1; k < 4; ++k)
        if (j < 0 || widths[k] > widths[j])
            j = k;
    if (j < 0 || d == 0)
        return FALSE;
    // The paying column keeps its minimum: asking for 400 in column 0 would need 296, but column 2
    // can give 177 of its 197, so column 0 ends at 281.
    if (widths[j] - d < kMinWidth)
        d = widths[j] - kMinWidth;
    if (d == 0)
        return FALSE;
    widths[i] += d;
    widths[j] -= d;
    return TRUE;
}

// The widest of columns 1 to 3 absorbs the difference to the band; column 0 keeps its width.
// Widths of 104, 169, 197 and 100 add up to 570, so column 2 grows from 197 to 257.
void FitNoteszColumns(int widths[4]) {
    int sum = widths[0] + widths[1] + widths[2] + widths[3];
    int j = 1;
    for (int k = 2; k < 4; ++k)
        if (widths[k] > widths[j])
            j = k;
    widths[j] = std::max(kMinWidth, widths[j] + (kBand - sum));
}

// ---- the list

CAddressListWnd::CAddressListWnd(CNoteszView* owner) : m_owner(owner) {}

// A missing book counts as empty, so the scroll and row arithmetic needs no check of its own.
int CAddressListWnd::Count() const {
    CNotesz* book = m_owner->Book();
    return book ? book->GetCount() : 0;
}

// Centres the band in the width beside the scroll bar: a client 700 wide leaves 684, so the band
// starts at 27. The header adds the same offset to its first column to stay in line with the list.
int CAddressListWnd::BandLeft() const {
    CRect r;
    GetClientRect(&r);
    int width = r.Width() - (m_scroll.m_hWnd ? 16 : 0);
    return std::max(0, (width - kBand) / 2);
}

int CAddressListWnd::OnCreate(LPCREATESTRUCT cs) {
    if (CIDWnd::OnCreate(cs) < 0)
        return -1;
    m_background.LoadBitmap(194);
    m_certificateIcons.LoadBitmap(1091);
    m_grey.CreateSolidBrush(RGB(0xC0, 0xC0, 0xC0));
    CClientDC dc(this);
    // The same font choice as in OnPaint; if the two differed, the row height measured here would
    // not fit the painted text.
    CFont* font = ProgramFont(m_owner->m_pDoc && m_owner->m_pDoc->m_currentFlat &&
                                      m_owner->m_pDoc->m_currentFlat->m_largeFonts
                                  ? kFontLarge
                                  : kFontNormal);
    CFont* old = font ? dc.SelectObject(font) : nullptr;
    TEXTMETRIC tm{};
    if (dc.GetTextMetrics(&tm)) {
        m_rowHeight = tm.tmHeight + 3;
        m_charWidth = std::max(1, (int)tm.tmAveCharWidth);
    }
    if (old)
        dc.SelectObject(old);
    CRect r;
    GetClientRect(&r);
    m_scroll.Create(WS_CHILD | WS_VISIBLE | SBS_VERT, CRect(r.right - 16, 0, r.right, r.bottom), this, 1);
    return 0;
}

void CAddressListWnd::OnSize(UINT type, int cx, int cy) {
    CIDWnd::OnSize(type, cx, cy);
    // Rounded up so that a partly visible last row is painted too: 340 pixels at 16 a row give 22
    // rows, 21 of them full.
    m_visibleRows = std::max(1, (cy + m_rowHeight - 1) / m_rowHeight);
    m_dirty.assign((size_t)m_visibleRows, 1);
    if (m_scroll.m_hWnd)
        m_scroll.MoveWindow(cx - 16, 0, 16, cy);
    UpdateScrollRange();
}

// The extra 4 makes up for the page of 5, because a Windows scroll bar stops at nMax - nPage + 1.
// With 30 entries and 21 full rows nMax is 13 and the thumb stops at 9, which puts the last entry
// on the last full row.
void CAddressListWnd::UpdateScrollRange() {
    if (!m_scroll.m_hWnd)
        return;
    CRect r;
    GetClientRect(&r);
    int fullRows = std::max(1, r.Height() / m_rowHeight);
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    // A short book must not give a range below its start.
    si.nMax = std::max(0, Count() - fullRows + 4);
    si.nPage = 5;
    // After deletions the old first row may lie past the new range.
    m_firstRow = std::clamp(m_firstRow, 0, si.nMax);
    si.nPos = m_firstRow;
    m_scroll.SetScrollInfo(&si, TRUE);
    // Lets OnPaint notice that the book has grown or shrunk since the range was set.
    m_paintedCount = Count();
}

void CAddressListWnd::ScrollTo(int first) {
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    // Without a scroll bar nMax stays 0 and the list can stand only at its start.
    if (m_scroll.m_hWnd)
        m_scroll.GetScrollInfo(&si, SIF_RANGE);
    first = std::clamp(first, 0, std::max(0, si.nMax));
    if (first == m_firstRow)
        return;
    m_firstRow = first;
    if (m_scroll.m_hWnd)
        m_scroll.SetScrollPos(first);
    Invalidate(FALSE);
}

void CAddressListWnd::EnsureVisible(int row) {
    CRect r;
    GetClientRect(&r);
    // With first row 10 and 21 full rows, row 10 scrolls the list to 9, and row 30 scrolls it to
    // 11, where it is the last full row but one.
    int full = std::max(1, r.Height() / m_rowHeight);
    // Keep the row off the first and the last visible row where the list allows.
    if (row <= m_firstRow)
        ScrollTo(row - 1);
    else if (row >= m_firstRow + full - 1)
        ScrollTo(row - full + 2);
}

int CAddressListWnd::RowAt(CPoint pt) const {
    // Division rounds towards zero, so a point just above the window would otherwise count as the
    // first visible row.
    if (pt.y < 0)
        return -1;
    int row = m_firstRow + pt.y / m_rowHeight;
    return row < Count() ? row : -1;
}

void CAddressListWnd::SelectRow(int row, BOOL on) {
    CNotesz* book = m_owner->Book();
    if (!book || row < 0 || row >= book->GetCount())
        return;
    NoteszEntry* e = book->GetAt(row);
    // A row already in the wanted state must not touch the count; drags call this again and again
    // for the same rows.
    if ((e->m_selected != 0) == (on != 0))
        return;
    e->m_selected = on ? 1 : 0;
    book->m_selectedCount += on ? 1 : -1;
    Invalidate(FALSE);
}

void CAddressListWnd::ClearSelection() {
    CNotesz* book = m_owner->Book();
    if (!book)
        return;
    // The marks are counted before they go, to compare them with the book's own count below.
    int marked = 0;
    for (int i = 0; i < book->GetCount(); ++i) {
        marked += book->GetAt(i)->m_selected != 0;
        book->GetAt(i)->m_selected = 0;
    }
    // The count and the marks disagree: worth a line in the log, the click goes on.
    if (book->m_selectedCount == 1 && marked == 0)
        if (CHuxApp* app = HuxApp())
            app->Log("ERROR:Ejnye, no, nem talalom mi van kivalasztva!\r\n");
    book->m_selectedCount = 0;
    Invalidate(FALSE);
}

void CAddressListWnd::SelectAll() {
    CNotesz* book = m_owner->Book();
    if (!book)
        return;
    for (int i = 0; i < book->GetCount(); ++i)
        book->GetAt(i)->m_selected = 1;
    book->m_selectedCount = book->GetCount();
    Invalidate(FALSE);
}

// Moves a single selection. Up and Page Up start from the first selected row, the downward keys
// from the last: with rows 3 to 5 selected, Up gives 2 and Down gives 6. With nothing selected
// each key goes to row 0. Nothing happens during a right-button drag, whose anchor would be lost.
void CAddressListWnd::MoveSelection(UINT vk) {
    CNotesz* book = m_owner->Book();
    if (!book || m_dragMode != 0 || book->GetCount() == 0)
        return;
    int n = book->GetCount(), first = -1, last = -1;
    for (int i = 0; i < n; ++i)
        if (book->GetAt(i)->m_selected) {
            if (first < 0)
                first = i;
            last = i;
        }
    // Two rows less than are visible, so some rows stay in view as a landmark after a page step.
    int step = std::max(1, m_visibleRows - 2), target = 0;
    if (first >= 0) {
        switch (vk) {
        case VK_UP:
            target = first - 1;
            break;
        case VK_PRIOR:
            target = first - step;
            break;
        case VK_DOWN:
            target = last + 1;
            break;
        case VK_NEXT:
            target = last + step;
            break;
        case VK_HOME:
            target = 0;
            break;
        case VK_END:
            target = n - 1;
            break;
        default:
            return;
        }
    }
    // At either end the target stays on the edge row, which is then selected alone.
    target = std::clamp(target, 0, n - 1);
    ClearSelection();
    SelectRow(target, TRUE);
    m_anchor = target;
    EnsureVisible(target);
}

void CAddressListWnd::OnKeyDown(UINT ch, UINT repeat, UINT flags) {
    // The sign bit of the key state means that the key is down.
    const bool ctrl = GetKeyState(VK_CONTROL) < 0;
    switch (ch) {
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_HOME:
    case VK_END:
        MoveSelection(ch);
        return;
    case VK_INSERT:
        m_owner->OnAdd();
        return;
    case VK_RETURN:
        m_owner->OnEdit();
        return;
    case VK_DELETE:
        // TRUE asks for a neighbouring row to be selected afterwards, so that the keyboard user
        // keeps a place in the list.
        m_owner->OnDelete(TRUE);
        return;
    case VK_ESCAPE:
        m_owner->OnLeave();
        return;
    case 'A':
        if (ctrl) {
            SelectAll();
            return;
        }
        break;
    case 'E':
        if (ctrl) {
            m_owner->OnExport();
            return;
        }
        break;
    case 'I':
        if (ctrl) {
            m_owner->OnImport();
            return;
        }
        break;
    }
    CIDWnd::OnKeyDown(ch, repeat, flags);
}

void CAddressListWnd::OnLButtonDown(UINT flags, CPoint pt) {
    SetFocus();
    int row = RowAt(pt);
    // Kept for the release, which needs to know where the press began and whether it did the
    // selecting.
    m_lastPress = pt;
    m_pressSelected = FALSE;
    if (row < 0)
        return;
    // No null check is needed: RowAt finds a row only when the book exists and has entries.
    CNotesz* book = m_owner->Book();
    if (flags & MK_SHIFT) {
        // The range replaces the selection and the anchor stays put: with the anchor at 4, a Shift
        // click on 7 selects 4 to 7, and a further one on 2 selects 2 to 4.
        int lo = std::min(m_anchor, row), hi = std::max(m_anchor, row);
        for (int i = 0; i < book->GetCount(); ++i)
            SelectRow(i, i >= lo && i <= hi);
    } else if (flags & MK_CONTROL) {
        // A selected row goes at the release, so that a drag can still start from it.
        if (!book->GetAt(row)->m_selected) {
            SelectRow(row, TRUE);
            // Tells the release that this press selected the row; without it the same click would
            // take the selection away again.
            m_pressSelected = TRUE;
        }
        m_anchor = row;
    } else {
        ClearSelection();
        SelectRow(row, TRUE);
        m_anchor = row;
    }
    // With the capture the release arrives here even when the button goes up outside the window.
    SetCapture();
    m_captured = TRUE;
}

void CAddressListWnd::OnLButtonUp(UINT flags, CPoint pt) {
    if (!m_captured)
        return;
    m_captured = FALSE;
    ReleaseCapture();
    int row = RowAt(m_lastPress);
    // The row is deselected only if Ctrl is still held and the pointer is back on the row it was
    // pressed on.
    if (row >= 0 && (flags & MK_CONTROL) && !m_pressSelected && row == RowAt(pt))
        SelectRow(row, FALSE);
}

void CAddressListWnd::OnLButtonDblClk(UINT, CPoint pt) {
    int row = RowAt(pt);
    if (row >= 0)
        m_owner->OnRowDoubleClick(row);
}

void CAddressListWnd::OnRButtonDown(UINT, CPoint pt) {
    // A left press still holds the capture, and starting a second drag would take it over.
    if (m_captured)
        return;
    int row = RowAt(pt);
    if (row < 0)
        return;
    CNotesz* book = m_owner->Book();
    // The first row decides the whole drag: if the click selected it, mode 1 selects the rows
    // passed; if it deselected it, mode 2 deselects them.
    SelectRow(row, !book->GetAt(row)->m_selected);
    m_dragMode = book->GetAt(row)->m_selected ? 1 : 2;
    m_anchor = row;
    SetCapture();
}

void CAddressListWnd::OnRButtonUp(UINT, CPoint) {
    if (m_dragMode != 0) {
        m_dragMode = 0;
        ReleaseCapture();
    }
}

void CAddressListWnd::OnMouseMove(UINT, CPoint pt) {
    if (m_dragMode == 0)
        return;
    CRect r;
    GetClientRect(&r);
    // The capture also delivers moves outside the window, where the position would stand for rows
    // that are not in view.
    if (!r.PtInRect(pt))
        return;
    int row = RowAt(pt);
    if (row < 0)
        return;
    int lo = std::min(m_anchor, row), hi = std::max(m_anchor, row);
    // The whole stretch from the anchor is set on each move, so a fast pointer cannot skip rows.
    // Rows passed earlier keep their state when the pointer turns back.
    for (int i = lo; i <= hi; ++i)
        SelectRow(i, m_dragMode == 1);
}

void CAddressListWnd::OnVScroll(UINT code, UINT pos, CScrollBar*) {
    switch (code) {
    case SB_LINEUP:
        ScrollTo(m_firstRow - 1);
        break;
    case SB_LINEDOWN:
        ScrollTo(m_firstRow + 1);
        break;
    case SB_PAGEUP:
        // The step matches the page size given to the scroll bar.
        ScrollTo(m_firstRow - 5);
        break;
    case SB_PAGEDOWN:
        ScrollTo(m_firstRow + 5);
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        ScrollTo((int)pos);
        break;
    }
}

BOOL CAddressListWnd::OnMouseWheel(UINT, short delta, CPoint) {
    // One wheel notch is 120, so it moves three rows; turning the wheel forward gives a positive
    // delta and goes towards the start.
    ScrollTo(m_firstRow - delta / 40);
    return TRUE;
}

int CAddressListWnd::HitTest(int, int, int mode) {
    return mode == 1 ? 0 : 1351;
}

// Paints the band and the rows into a memory bitmap and copies it to the window in one go. The
// list is invalidated without erasing, so the bitmap has to cover the full width beside the scroll
// bar.
void CAddressListWnd::OnPaint() {
    CPaintDC paint(this);
    // Comes before any drawing because it may move the first row.
    if (m_paintedCount != Count())
        UpdateScrollRange();
    CRect client;
    GetClientRect(&client);
    int width = client.Width() - (m_scroll.m_hWnd ? 16 : 0);
    CDC dc;
    dc.CreateCompatibleDC(&paint);
    CBitmap buffer;
    buffer.CreateCompatibleBitmap(&paint, std::max(1, width), std::max(1, client.Height()));
    CBitmap* oldBitmap = dc.SelectObject(&buffer);
    dc.FillSolidRect(0, 0, width, client.Height(), RGB(255, 255, 255));
    const int band = BandLeft();
    if (!m_background.IsEmpty()) {
        CDC tile;
        tile.CreateCompatibleDC(&paint);
        CBitmap* oldTile = tile.SelectObject(&m_background);
        // The pattern scrolls with the rows: at first row 30 and 16 pixels a row the offset is
        // 480, and 480 % 331 = 149, so the first tile starts at -149.
        for (int y = -((m_rowHeight * m_firstRow) % kTile); y < client.Height(); y += kTile)
            dc.BitBlt(band, y, kBand, kTile, &tile, 0, 0, SRCCOPY);
        // A bitmap has to leave its device context before either is destroyed; the same goes for
        // the icons, the font and the buffer below.
        tile.SelectObject(oldTile);
    } else
        dc.FillSolidRect(band, 0, kBand, client.Height(), RGB(0xFF, 0xFF, 0xE8));
    CFont* font = ProgramFont(m_owner->m_pDoc && m_owner->m_pDoc->m_currentFlat &&
                                      m_owner->m_pDoc->m_currentFlat->m_largeFonts
                                  ? kFontLarge
                                  : kFontNormal);
    CFont* oldFont = font ? dc.SelectObject(font) : nullptr;
    dc.SetBkMode(TRANSPARENT);
    CNotesz* book = m_owner->Book();
    const int* b = m_owner->m_bounds;
    CDC icons;
    CBitmap* oldIcons = nullptr;
    if (!m_certificateIcons.IsEmpty()) {
        icons.CreateCompatibleDC(&paint);
        oldIcons = icons.SelectObject(&m_certificateIcons);
    }
    // Ends at the last visible row or at the end of the book, whichever comes first.
    for (int r = 0; book && r < m_visibleRows && m_firstRow + r < book->GetCount(); ++r) {
        const NoteszEntry& e = *book->GetAt(m_firstRow + r);
        int y = r * m_rowHeight;
        if (e.m_selected)
            dc.FillSolidRect(band, y, kBand, m_rowHeight, kSelectedBack);
        dc.SetTextColor(e.m_selected ? kSelectedText : kText);
        // Column positions count from the band's left edge. Text that does not fit ends in an
        // ellipsis, and an "&" in a name is drawn as it is rather than as an underline.
        auto cell = [&](const CString& text, int left, int right) {
            CRect rc(band + left, y + 1, band + right, y + m_rowHeight);
            if (rc.right > rc.left)
                dc.DrawText(text, &rc, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
        };
        cell(e.m_nickname, 31, b[1] - 5);
        // The sheet holds four pictures, each 8 wide: a selected row adds 8 and strong encryption
        // 16, so a selected row with strong encryption takes the one at 24. The icon stands over
        // the right end of the nickname column, so it has to be drawn after the nickname.
        if (e.m_certificate && oldIcons)
            dc.BitBlt(band + b[1] - 26, y + (m_rowHeight - 16) / 2, 8, 16, &icons,
                      (e.m_selected ? 8 : 0) + (e.m_strongEncryption ? 16 : 0), 0, SRCCOPY);
        cell(e.m_name, b[1] - 1, b[2] - 5);
        cell(e.m_email, b[2] - 1, b[3] - 5);
        // A row has a single line, so a note shows its first line and at most 75 characters of it.
        // The cut is made on a copy.
        CString note = e.m_note;
        int cr = note.FindOneOf("\r\n");
        if (cr >= 0)
            note = note.Left(cr);
        if (note.GetLength() > 75)
            note = note.Left(75) + "...";
        cell(note, b[3] - 1, kBand);
    }
    if (oldIcons)
        icons.SelectObject(oldIcons);
    if (oldFont)
        dc.SelectObject(oldFont);
    paint.BitBlt(0, 0, width, client.Height(), &dc, 0, 0, SRCCOPY);
    dc.SelectObject(oldBitmap);
    std::fill(m_dirty.begin(), m_dirty.end(), 0);
}

// ---- the screen

CNoteszView::CNoteszView() : m_list(this) {}
CNoteszView::~CNoteszView() = default;

BOOL CNoteszView::Create(CWnd* parent, const RECT& rect, CHuxDoc* doc) {
    // Set before the window is created, since OnCreate runs inside the call below and needs the
    // document.
    m_pDoc = doc;
    CCreateContext context;
    context.m_pCurrentDoc = doc;
    return CWnd::Create(nullptr, "", WS_CHILD | WS_VISIBLE, rect, parent, AFX_IDW_PANE_FIRST, &context);
}

CNotesz* CNoteszView::Book() const {
    return m_pDoc ? m_pDoc->GetNotesz() : nullptr;
}

// In this mode the selection is meant for the open letter: OnLeave copies it there, and a double
// click picks a row instead of editing it.
BOOL CNoteszView::IsPickMode() const {
    return m_pDoc && m_pDoc->m_pickMode != 0;
}

// Running sums that start at 5; the default widths give 5, 109, 278, 475 and 635. Must run again
// after each change of the widths, as painting and the header use the bounds.
void CNoteszView::ComputeBounds() {
    m_bounds[0] = 5;
    for (int i = 0; i < 4; ++i)
        m_bounds[i + 1] = m_bounds[i] + m_widths[i];
}

// The order matters: the widths are settled before the bounds, and the list window exists before
// the header, whose column widths ask it for BandLeft.
int CNoteszView::OnCreate(LPCREATESTRUCT cs) {
    if (CIDOwner::OnCreate(cs) < 0)
        return -1;
    if (!m_pDoc)
        m_pDoc = GetHuxDoc();
    UserSlot* flat = m_pDoc ? m_pDoc->m_currentFlat : nullptr;
    if (flat) {
        // One stored width below the minimum discards all four, as with settings whose widths are
        // still zero; mixing stored and default widths could miss the band's sum by far.
        bool tooNarrow = false;
        for (int i = 0; i < 4; ++i)
            tooNarrow |= flat->m_addressColumns[i] < kMinWidth;
        for (int i = 0; i < 4; ++i)
            m_widths[i] = tooNarrow ? kDefaultWidths[i] : (int)flat->m_addressColumns[i];
        // A stored sort column outside 0 to 3 would match no header column.
        m_sortColumn = std::clamp((int)flat->m_addressSort, 0, 3);
    }
    FitNoteszColumns(m_widths);
    for (int i = 0; i < 3; ++i)
        m_frame[i].LoadBitmap(i == 2 ? 276 : 195 + i);
    m_picture.LoadBitmap(197);
    m_sortArrow.LoadBitmap(315);
    m_listRect = SkinResolveRect(SkinValues().GetRect(kSkinList));
    m_headerRect = SkinResolveRect(SkinValues().GetRect(kSkinHeader));
    // A skin without a usable list rectangle gets a fixed one, and the header then falls back to
    // the 20 pixels above the list.
    if (m_listRect.right <= m_listRect.left)
        m_listRect = RECT{5, 100, 637, 440};
    if (m_headerRect.right <= m_headerRect.left)
        m_headerRect = RECT{m_listRect.left, m_listRect.top - 20, m_listRect.right, m_listRect.top};
    std::vector<int> border = SkinValues().GetIntList(kSkinListBorder);
    DWORD style = WS_CHILD | WS_VISIBLE | WS_VSCROLL | (!border.empty() && border[0] ? WS_BORDER : 0);
    // Sorted before the list exists, so its first painting already shows the right order.
    if (CNotesz* book = Book())
        book->Sort(m_sortColumn);
    m_list.Create(nullptr, "", style, m_listRect, this, kListId);
    m_buttons.AddBitmap(173);
    m_buttons.AddBitmap(3140);
    m_buttons.ParseLayout(SkinValues().GetString(kSkinButtons));
    m_buttons.CreateButtons(this, &m_focusMemory);
    // The sixth button appears in pick mode only; a skin may also define fewer buttons.
    if (m_buttons.m_buttonCount > 5)
        m_buttons.ShowButton(5, IsPickMode());
    ComputeBounds();
    m_header.Create(WS_CHILD | WS_VISIBLE | HDS_BUTTONS, m_headerRect, this, kHeaderId);
    for (int i = 0; i < 4; ++i) {
        CString title = Text(57482 + (UINT)i);
        HDITEM item{};
        item.mask = HDI_TEXT | HDI_FORMAT | HDI_WIDTH;
        // The header item takes a writable pointer, so the title's buffer is lent out until the
        // item is inserted.
        item.pszText = title.GetBuffer(title.GetLength());
        item.fmt = HDF_CENTER | HDF_STRING;
        // The last column takes what is left.
        item.cxy = i == 3 ? (m_headerRect.right - m_headerRect.left) - (m_bounds[3] + m_list.BandLeft())
                          : m_widths[i] + (i == 0 ? 5 + m_list.BandLeft() : 0);
        m_header.InsertItem(i, &item);
        title.ReleaseBuffer();
    }
    // Adds the sort arrow, which the items inserted above do not have yet.
    UpdateHeader();
    m_list.SetFocus();
    return 0;
}

void CNoteszView::OnDestroy() {
    CIDOwner::OnDestroy();
}

// Brings the header in line with the widths and the sort column. Each item's bitmap is set, to
// null where the column is not the sorted one, so the arrow vanishes from its former column.
void CNoteszView::UpdateHeader() {
    if (!m_header.m_hWnd)
        return;
    for (int i = 0; i < 4; ++i) {
        HDITEM item{};
        item.mask = HDI_FORMAT | HDI_BITMAP | HDI_WIDTH;
        item.fmt = HDF_CENTER | HDF_STRING | (i == m_sortColumn ? HDF_BITMAP | HDF_BITMAP_ON_RIGHT : 0);
        item.hbm = i == m_sortColumn && !m_sortArrow.IsEmpty() ? &m_sortArrow : nullptr;
        // The first header item also covers the 5 pixels and the margin left of the band, so that
        // the dividers stand above the list's column edges.
        int extra = i == 0 ? 5 + m_list.BandLeft() : 0;
        item.cxy = i == 3 ? std::max(kMinWidth, (m_headerRect.right - m_headerRect.left) -
                                                    (m_bounds[3] + m_list.BandLeft()))
                          : m_widths[i] + extra;
        m_header.SetItem(i, &item);
    }
}

void CNoteszView::OnSize(UINT type, int cx, int cy) {
    CIDOwner::OnSize(type, cx, cy);
    m_buttons.MoveButtons();
}

void CNoteszView::OnDraw(CDC* dc) {
    CRect client;
    GetClientRect(&client);
    dc->FillSolidRect(&client, RGB(0xC0, 0xC0, 0xC0));
    if (!m_frame[2].IsEmpty()) {
        CDC mem;
        mem.CreateCompatibleDC(dc);
        CBitmap* old = mem.SelectObject(&m_frame[2]);
        BITMAP bm{};
        m_frame[2].GetBitmap(&bm);
        // HitTest computes the same origin; the two must change together or the picture and its
        // sensitive area drift apart.
        int origin = std::max(0, (client.Width() - 642) / 2);
        dc->BitBlt(origin, 0, (int)bm.bmWidth, (int)bm.bmHeight, &mem, 0, 0, SRCCOPY);
        mem.SelectObject(old);
    }
    m_buttons.PaintBackground(dc);
}

// Returns the number that belongs to the spot under the pointer, or 0. The first area is fixed to
// the left edge, the second moves with the centred picture, and the buttons come last.
int CNoteszView::HitTest(int x, int y, int mode) {
    (void)mode;
    if (x >= 3 && x <= 59 && y >= 3 && y <= 65)
        return 1306;
    CRect client;
    GetClientRect(&client);
    int origin = std::max(0, (client.Width() - 642) / 2);
    if (x >= origin + 526 && x <= origin + 637 && y >= 2 && y <= 69)
        return 1399;
    int b = m_buttons.HitTest(POINT{x, y});
    // Indexed by button number, so the order here has to follow the skin's button layout.
    static const UINT kTips[] = {1380, 1381, 1382, 1385, 1386, 1383};
    if (b >= 0 && b < 6)
        return (int)kTips[b];
    return 0;
}

void CNoteszView::OnLButtonDown(UINT flags, CPoint pt) {
    // Shares its area with HitTest: changing the rectangle or the number there also changes where
    // a click leaves the screen.
    if (HitTest(pt.x, pt.y, 0) == 1306) {
        OnLeave();
        return;
    }
    CIDOwner::OnLButtonDown(flags, pt);
}

BOOL CNoteszView::OnCommand(WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
    case kCmdAdd:
        OnAdd();
        return TRUE;
    case kCmdEdit:
        OnEdit();
        return TRUE;
    case kCmdDelete:
        // Unlike the Delete key, the command leaves no row selected afterwards.
        OnDelete(FALSE);
        return TRUE;
    case kCmdExport:
    case kCmdExportKey:
        OnExport();
        return TRUE;
    case kCmdImport:
    case kCmdImportKey:
        OnImport();
        return TRUE;
    case kCmdLeave:
    case kCmdEsc:
        OnLeave();
        return TRUE;
    case kCmdSelectAll:
        m_list.SelectAll();
        return TRUE;
    }
    return CIDOwner::OnCommand(wParam, lParam);
}

BOOL CNoteszView::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* nm = reinterpret_cast<NMHEADER*>(lParam);
    // The cast holds for other controls too, as long as only the leading hdr part is read; the
    // header's own fields are used after the id and the code match.
    if (nm && nm->hdr.idFrom == kHeaderId) {
        switch (nm->hdr.code) {
        case HDN_ITEMCLICK:
            OnSortColumn(nm->iItem);
            return TRUE;
        case HDN_TRACK:
        case HDN_ENDTRACK:
            if (nm->pitem) {
                // Takes off what UpdateHeader adds to the first item, so that m_widths holds the
                // pure column width.
                int extra = nm->iItem == 0 ? 5 + m_list.BandLeft() : 0;
                OnTrackColumn(nm->iItem, nm->pitem->cxy - extra, nm->hdr.code == HDN_ENDTRACK);
            }
            if (result)
                *result = 0;
            return TRUE;
        }
    }
    return CIDOwner::OnNotify(wParam, lParam, result);
}

// Needed after each change to the entries: the order, the scroll range and the picture all depend
// on them.
void CNoteszView::Resort() {
    CNotesz* book = Book();
    if (book)
        book->Sort(m_sortColumn);
    m_list.UpdateScrollRange();
    m_list.Invalidate(FALSE);
}

// Writes the settings at once, so it is called at the end of a drag and on a new sort column, not
// at each step of a drag.
void CNoteszView::StoreColumns() {
    if (UserSlot* flat = m_pDoc ? m_pDoc->m_currentFlat : nullptr) {
        for (int i = 0; i < 4; ++i)
            flat->m_addressColumns[i] = m_widths[i];
        flat->m_addressSort = (DWORD)m_sortColumn;
        flat->SaveSettings();
    }
}

void CNoteszView::OnSortColumn(int c) {
    if (c < 0 || c > 3 || c == m_sortColumn)
        return;
    CNotesz* book = Book();
    // The anchor is a row number, which means another entry once the order changes. The entry
    // itself is remembered and looked up again after sorting, so a later Shift click extends from
    // the same entry.
    NoteszEntry* anchor = book && m_list.m_anchor >= 0 && m_list.m_anchor < book->GetCount()
                              ? book->GetAt(m_list.m_anchor)
                              : nullptr;
    m_sortColumn = c;
    Resort();
    for (int i = 0; anchor && i < book->GetCount(); ++i)
        if (book->GetAt(i) == anchor)
            m_list.m_anchor = i;
    StoreColumns();
    UpdateHeader();
}

// The list follows the drag live. At the end the header is set from m_widths, which moves the
// divider back to where the minimum widths allowed it and adjusts the column that paid.
void CNoteszView::OnTrackColumn(int i, int w, BOOL end) {
    if (ResizeNoteszColumns(m_widths, i, w)) {
        ComputeBounds();
        m_list.Invalidate(FALSE);
    }
    if (end) {
        StoreColumns();
        UpdateHeader();
    }
}

void CNoteszView::OnAdd() {
    CNotesz* book = Book();
    if (!book)
        return;
    CAddressBookAddDlg dlg(this);
    if (dlg.DoModal() != IDOK)
        return;
    auto* e = new NoteszEntry(dlg.m_name, dlg.m_email, dlg.m_nickname, dlg.m_note);
    e->m_doNotEncrypt = dlg.m_avoidSecure ? 1 : 0;
    // The id is assigned before the entry is added and written.
    e->m_entryId = book->NextEntryId();
    book->AddEntry(e);
    book->WriteEntry(e);
    Resort();
}

// With several rows selected, the first in list order is edited. The fields are copied into the
// dialog and back, so cancelling changes nothing.
void CNoteszView::OnEdit() {
    CNotesz* book = Book();
    NoteszEntry* e = nullptr;
    for (int i = 0; book && i < book->GetCount() && !e; ++i)
        if (book->GetAt(i)->m_selected)
            e = book->GetAt(i);
    if (!e) {
        MessageBeep(MB_ICONASTERISK);
        return;
    }
    CAddressBookAddDlg dlg(this);
    dlg.m_title = Text(1127);
    dlg.m_nickname = e->m_nickname;
    dlg.m_name = e->m_name;
    dlg.m_email = e->m_email;
    dlg.m_note = e->m_note;
    dlg.m_avoidSecure = e->m_doNotEncrypt != 0;
    dlg.m_certificate = e->m_certificate;
    dlg.m_strong = e->m_strongEncryption != 0;
    if (dlg.DoModal() != IDOK)
        return;
    // A certificate belongs to the address it was made for.
    if (e->m_certificate && dlg.m_email != e->m_email) {
        e->SetCertificate(nullptr);
        e->m_strongEncryption = 0;
    }
    e->m_nickname = dlg.m_nickname;
    e->m_name = dlg.m_name;
    e->m_email = dlg.m_email;
    e->m_note = dlg.m_note;
    e->m_doNotEncrypt = dlg.m_avoidSecure ? 1 : 0;
    book->DeleteEntry(e);
    book->WriteEntry(e);
    Resort();
}

void CNoteszView::OnDelete(BOOL byKey) {
    CNotesz* book = Book();
    if (!book || book->m_selectedCount <= 0) {
        MessageBeep(MB_ICONASTERISK);
        return;
    }
    if (HuxMessageBox(1281, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    // The loop runs downwards, so this ends as the lowest selected row.
    int first = -1;
    for (int i = book->GetCount() - 1; i >= 0; --i)
        if (book->GetAt(i)->m_selected) {
            first = i;
            book->DeleteEntry(book->GetAt(i));
        }
    // DeleteEntry above leaves the row numbers as they are; the rows leave the list here. Going
    // backwards keeps the numbers of the rows still to be visited valid.
    for (int i = book->GetCount() - 1; i >= 0; --i)
        if (book->GetAt(i)->m_selected)
            book->RemoveAt(i);
    // Must come before SelectRow below, which adds one to the count.
    book->m_selectedCount = 0;
    if (byKey && book->GetCount() > 0) {
        // Takes the row above the first deleted one: after deleting rows 4 and 6 it is row 3,
        // after deleting row 0 it is the new row 0.
        int row = first > 0 ? first - 1 : 0;
        row = std::min(row, book->GetCount() - 1);
        m_list.SelectRow(row, TRUE);
        m_list.m_anchor = row;
    }
    m_list.UpdateScrollRange();
    m_list.Invalidate(FALSE);
}

void CNoteszView::OnExport() {
    CNotesz* book = Book();
    if (!book)
        return;
    FileDialogRequest request;
    request.open = false;
    request.title = Text(57811);
    request.defaultExt = "ldif";
    // The position in this list, counted from 1, is cast to NoteszForm below, so the order must
    // match that enumeration.
    request.filters = {
        {Text(57813), "*.ldif"}, {Text(57848), "*.html"}, {Text(57856), "*.csv"}, {Text(57858), "*.txt"}};
    request.flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT;
    FileDialogAnswer answer = AfxGetDialogService().FileDialog(this, request);
    if (answer.result != IDOK || answer.paths.empty())
        return;
    int form = std::clamp(answer.filterIndex, 1, 4), written = 0;
    if (!ExportNotesz(*book, answer.paths[0], (NoteszForm)form, written)) {
        HuxMessageBox(57814, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    CString done;
    done.Format(Text(57815).c_str(), written);
    HuxMessageBoxText(done, MB_OK | MB_ICONASTERISK);
}

void CNoteszView::OnImport() {
    CNotesz* book = Book();
    if (!book)
        return;
    FileDialogRequest request;
    request.open = true;
    request.title = Text(57812);
    request.defaultExt = "ldif";
    request.filters = {{Text(57813), "*.ldif;*.ldi"}, {Text(57856), "*.csv"}};
    request.flags = OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
    FileDialogAnswer answer = AfxGetDialogService().FileDialog(this, request);
    if (answer.result != IDOK || answer.paths.empty())
        return;
    NoteszImportList list;
    // The import offers two filters where the export has four, so the index is translated by hand
    // instead of being cast.
    NoteszForm form = answer.filterIndex == 2 ? NoteszForm::Csv : NoteszForm::Ldif;
    if (!ImportNoteszFile(answer.paths[0], form, list)) {
        HuxMessageBox(57824, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (list.empty()) {
        HuxMessageBox(57823, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // Must be as long as the list: the dialog writes one choice for each element, and the loop
    // below reads them by the same index.
    std::vector<bool> chosen(list.size(), true);
    CAddressBookLoadDlg dlg(list, chosen, this);
    if (dlg.DoModal() != IDOK)
        return;
    // Only the chosen entries are asked about their certificates.
    NoteszImportList picked;
    for (size_t i = 0; i < list.size(); ++i)
        if (chosen[i])
            picked.push_back(std::move(list[i]));
    // The chosen elements have been moved out, so nothing may use the list after this.
    list.clear();
    AttachImportedCertificates(picked, time(nullptr));
    // The selection has been made already, hence a vector that accepts each remaining entry.
    AddChosenEntries(*book, picked, std::vector<bool>(picked.size(), true));
    Resort();
}

void CNoteszView::OnRowDoubleClick(int row) {
    CNotesz* book = Book();
    if (!book || row < 0 || row >= book->GetCount())
        return;
    // In pick mode the double-clicked row replaces the whole selection and is carried into the
    // letter at once; otherwise it becomes the anchor and is opened for editing.
    if (IsPickMode()) {
        m_list.ClearSelection();
        m_list.SelectRow(row, TRUE);
        OnLeave();
    } else {
        m_list.ClearSelection();
        m_list.SelectRow(row, TRUE);
        m_list.m_anchor = row;
        OnEdit();
    }
}

// Leaves for the screen the document names, or for the folder screen when it names none. In pick
// mode a selection is first appended to the letter's field; with nothing selected the letter and
// its changed flag stay as they are.
void CNoteszView::OnLeave() {
    CNotesz* book = Book();
    int back = m_pDoc && m_pDoc->m_noteszReturnScreen ? m_pDoc->m_noteszReturnScreen : (int)kScreenFolder;
    if (IsPickMode() && book && book->m_selectedCount > 0 && m_pDoc->m_letter) {
        std::vector<const NoteszEntry*> picked;
        for (int i = 0; i < book->GetCount(); ++i)
            if (book->GetAt(i)->m_selected)
                picked.push_back(book->GetAt(i));
        MailRecord* letter = m_pDoc->m_letter;
        // A reference, so that the assignment below lands in the letter itself. Targets other than
        // 1 and 2 mean the To field.
        CString& field = m_pDoc->m_pickTarget == 1   ? letter->m_cc
                         : m_pDoc->m_pickTarget == 2 ? letter->m_bcc
                                                     : letter->m_to;
        field = AppendPickedEntries(field, m_pDoc->m_pickTarget, picked);
        m_pDoc->m_letterChanged = 1;
    }
    SwitchTo(back);
}

void CNoteszView::SwitchTo(int screen) {
    // The target is recorded even when the parent is not a main frame and no switch follows.
    m_leftTo = screen;
    if (auto* frame = dynamic_cast<CMainFrame*>(GetParentFrame()))
        frame->SwitchView((UINT)screen);
}

namespace {
// A plain function, because the main frame's table stores a pointer to it and creates the view
// through that.
CView* MakeNoteszScreen() {
    return new CNoteszView;
}
} // namespace

void RegisterNoteszScreen() {
    CMainFrame::RegisterScreen(kScreenNotesz, &MakeNoteszScreen);
}
