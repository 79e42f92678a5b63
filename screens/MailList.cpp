/*
 * Shows the mails of the owner's working folder as self-drawn rows and turns mouse, wheel and
 * scroll bar input into selection, dragging and scrolling. The selection marks live in the mail
 * records and their totals in the folder; ToggleSelection is the one place here that changes them,
 * and the mouse handlers, SelectAll and PaintRange go through it. A left press may postpone its
 * effect to the release, so that a drag can begin on mails already selected. Row positions depend
 * on the metrics taken by RefreshMetrics, and ScrollTo keeps the top row within the range that the
 * bar shows.
 */
#include "screens/MailList.h"

#include <algorithm>

#include "core/HuxApp.h"
#include "core/HuxFolder.h"
#include "core/MailRecord.h"
#include "core/UserSlot.h"
#include "platform/gui/Cursors.h"
#include "screens/SelDrawers.h"
#include "screens/SelView.h"
#include "ui/MainFrame.h"
#include "ui/ProgramFonts.h"

namespace {

constexpr COLORREF kCyan = RGB(0, 255, 255), kBlue = RGB(0, 0, 255), kYellow = RGB(255, 255, 0),
                   kGrey = RGB(192, 192, 192), kPaper = RGB(255, 252, 232), kRule = RGB(214, 226, 240);
constexpr int kScrollWidth = 16;

// Gives the number of a 15 pixel wide cell in the icon strip. The answered flag is tested before
// the kind, so a read mail that was answered gets cell 6 and not cell 1.
int IconCell(const MailRecord& m) {
    if (m.m_flags & MailFlags::kAnswered)
        return 6;
    switch (m.GetKind()) {
    case kMailNew:
        return 0;
    case kMailUnfinished:
        return 2;
    case kMailRead:
        return 1;
    case kMailPosted:
        return 3;
    case kMailFiled:
        return 5;
    default:
        return 4;
    }
}

// The kind icons drawn as small envelopes and sheets.
void DrawKindIcon(CDC& dc, int cell, int x, int y) {
    // Indexed by the result of IconCell, so the table needs an entry for each cell from 0 to 6.
    static const COLORREF fills[7] = {RGB(255, 255, 255), RGB(230, 230, 200), RGB(255, 230, 160),
                                      RGB(170, 230, 170), RGB(255, 150, 150), RGB(200, 220, 255),
                                      RGB(230, 230, 200)};
    RECT r{x, y, x + 15, y + 12};
    dc.FillSolidRect(&r, fills[cell]);
    CBrush frame(RGB(60, 60, 60));
    dc.FrameRect(&r, &frame);
    CPen pen(PS_SOLID, 1, RGB(60, 60, 60));
    CPen* old = dc.SelectObject(&pen);
    // Cells 0, 1 and 6 get the envelope flap, deeper for a new mail; the others get three text
    // lines, at 3, 6 and 9 pixels below the top.
    if (cell == 0 || cell == 1 || cell == 6) {
        dc.MoveTo(x, y);
        dc.LineTo(x + 7, y + (cell == 0 ? 7 : 4));
        dc.LineTo(x + 15, y - 1);
    } else {
        for (int k = 3; k < 11; k += 3) {
            dc.MoveTo(x + 3, y + k);
            dc.LineTo(x + 12, y + k);
        }
    }
    if (cell == 6) {
        dc.MoveTo(x + 9, y + 9);
        dc.LineTo(x + 13, y + 9);
    }
    // The pen has to leave the device context before its destructor runs, since GDI does not
    // delete an object that is still selected.
    dc.SelectObject(old);
}

// Whether any mail of the folder carries the selected mark, whatever its counter says.
bool AnyMarked(CHuxFolder& f) {
    for (int k = 0; k < f.GetCount(); ++k)
        if (f.GetMail(k)->m_selected)
            return true;
    return false;
}
} // namespace

BOOL CMailList::Create(const RECT& rect, CWnd* parent, UINT id) {
    return CIDWnd::Create(nullptr, "", WS_CHILD | WS_VISIBLE, rect, parent, id);
}

int CMailList::OnCreate(LPCREATESTRUCT cs) {
    if (CIDWnd::OnCreate(cs) == -1)
        return -1;
    RECT c;
    GetClientRect(&c);
    m_bar.Create(WS_CHILD | WS_VISIBLE | SBS_VERT, RECT{c.right - kScrollWidth, 0, c.right, c.bottom}, this,
                 kScrollBarId);
    // The timer runs as long as the window does; OnTimer returns at once unless a right-button
    // selection holds the mouse.
    SetTimer(kAutoScrollTimer, 100, nullptr);
    m_icons.LoadFromResource(162);
    m_paper.LoadFromResource(194);
    m_filterIcons.LoadBitmap(333);
    return 0;
}

void CMailList::OnDestroy() {
    KillTimer(kAutoScrollTimer);
    CIDWnd::OnDestroy();
}

// The folder is asked from the owner at each use and not kept here, so a change of working folder
// takes effect at once. Callers must expect null.
CHuxFolder* CMailList::Folder() const {
    return m_owner ? m_owner->Working() : nullptr;
}

int CMailList::ListWidth() const {
    RECT c;
    GetClientRect(&c);
    return c.right - kScrollWidth;
}

// Takes the row height from the font in use, large or normal, plus 3 pixels of room. The lower
// limits of 8 and 1 keep later divisions and page steps away from zero.
void CMailList::RefreshMetrics() {
    UserSlot* flat = m_owner ? m_owner->Flat() : nullptr;
    CFont* font = ProgramFont(flat && flat->m_largeFonts ? kFontLarge : kFontNormal);
    CClientDC dc(this);
    CFont* old = dc.SelectObject(font);
    TEXTMETRIC tm{};
    dc.GetTextMetrics(&tm);
    dc.SelectObject(old);
    m_rowHeight = std::max(8, (int)tm.tmHeight + 3);
    RECT c;
    GetClientRect(&c);
    // Rounded up, so a row that is cut off at the bottom counts too: 200 pixels with rows of 17
    // give 216 / 17 = 12, of which 11 are whole.
    m_rowsPerPage = std::max(1, (c.bottom + m_rowHeight - 1) / m_rowHeight);
}

void CMailList::UpdateBar() {
    CHuxFolder* f = Folder();
    RECT c;
    GetClientRect(&c);
    int count = f ? f->GetCount() : 0;
    // Scrolling may go on until four empty lines follow the last mail. With 30 mails and 11 whole
    // rows the highest top row is 30 + 4 - 11 = 23.
    int range = std::max(0, count + 4 - c.bottom / m_rowHeight);
    // The folder may have become shorter since the last call, so the top row is pulled back into
    // range.
    if (m_top > range)
        m_top = range;
    SCROLLINFO si{};
    si.cbSize = sizeof(si);
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    // A scroll bar stops at its maximum minus the page size plus 1. With a page of 5 the extra 4
    // make the last position equal to the range: 27 - 5 + 1 = 23.
    si.nMax = range + 4;
    si.nPage = 5;
    si.nPos = m_top;
    m_bar.SetScrollInfo(&si, TRUE);
    m_bar.EnableWindow(range > 0);
}

// Prepares the list for the working folder. The saved top row is taken only on request, but the
// saved cursor mail is looked up each time; it is compared by address alone, so one that is no
// longer in the folder just leaves the anchor at row 0.
void CMailList::ResetLayout(BOOL takeSaved) {
    RefreshMetrics();
    CHuxFolder* f = Folder();
    if (takeSaved && f)
        m_top = std::max(0, f->m_listScroll);
    m_anchor = 0;
    if (f && f->m_listCursor)
        for (int i = 0; i < f->GetCount(); ++i)
            if (f->GetMail(i) == f->m_listCursor)
                m_anchor = i;
    // OnPaint compares this count with the folder's to notice mails that came or went. Without a
    // folder it is -1, which no real count equals.
    m_lastCount = f ? f->GetCount() : -1;
    UpdateBar();
    Invalidate(FALSE);
}

void CMailList::ResetCursor() {
    m_rightMode = 0;
    m_anchor = 0;
    m_top = 0;
}

// Keeps the mail itself rather than its row number, so ResetLayout finds it again after the rows
// have changed places.
void CMailList::SaveScrollState() {
    if (CHuxFolder* f = Folder()) {
        f->m_listScroll = m_top;
        f->m_listCursor = f->GetMail(m_anchor);
    }
}

// Rows outside the page need no repaint, as they are drawn when they scroll into view. With the
// top row at 10 and rows of 17 pixels, row 12 covers 34 up to 51.
void CMailList::RepaintRow(int i) {
    if (i < m_top || i >= m_top + m_rowsPerPage)
        return;
    RECT r{0, (i - m_top) * m_rowHeight, ListWidth(), (i - m_top + 1) * m_rowHeight};
    InvalidateRect(&r, FALSE);
}

// Marks or unmarks one mail and keeps the folder's three counters in step with the mark. A row
// without a mail returns 0, so callers may pass rows beyond the end.
int CMailList::ToggleSelection(int i, int mode, BOOL repaint) {
    CHuxFolder* f = Folder();
    MailRecord* m = f ? f->GetMail(i) : nullptr;
    if (!m)
        return 0;
    BOOL want = mode == 1 ? TRUE : mode == 2 ? FALSE : mode == 3 ? !m->m_selected : (BOOL)m->m_selected;
    if (mode == 4)
        return m->m_selected ? 1 : 2;
    // A mail already in the wanted state must leave here, or the counters would count it twice.
    if ((want != 0) == (m->m_selected != 0))
        return mode == 3 ? (want ? 1 : 2) : 0;
    m->m_selected = want ? 1 : 0;
    const int d = want ? 1 : -1;
    f->m_selectedCount += d;
    // Every change of the total goes to exactly one of the two partial counters, chosen by kind. A
    // marked mail therefore has to be unmarked before its kind moves to the other group, or the
    // wrong counter goes down.
    if (IsReadableKind(m->GetKind()))
        f->m_selectedReadable += d;
    else
        f->m_selectedOutbox += d;
    if (repaint)
        RepaintRow(i);
    return want ? 1 : 2;
}

void CMailList::SelectAll() {
    CHuxFolder* f = Folder();
    if (!f)
        return;
    // The rows are changed without single repaints, and the whole list is invalidated once at the
    // end.
    for (int i = 0; i < f->GetCount(); ++i)
        ToggleSelection(i, 1, FALSE);
    Invalidate(FALSE);
}

// Row i is passed over while the others are cleared, so a mail that is already selected keeps its
// mark and is not repainted for nothing.
void CMailList::SelectOnly(int i) {
    CHuxFolder* f = Folder();
    if (!f)
        return;
    for (int k = 0; k < f->GetCount(); ++k)
        if (k != i)
            ToggleSelection(k, 2, TRUE);
    ToggleSelection(i, 1, TRUE);
}

// Gives every row between the two, both ends included, the state that the right press chose. The
// ends may come in either order, as the pointer can move up or down.
void CMailList::PaintRange(int from, int to) {
    if (from > to)
        std::swap(from, to);
    for (int k = from; k <= to; ++k)
        ToggleSelection(k, m_rightMode == 1 ? 1 : 2, TRUE);
}

int CMailList::RowFromPoint(int, int y) {
    RefreshMetrics();
    // Integer division rounds towards zero, so a point above the window needs the shift to round
    // downwards: with rows of 17, y = -1 gives -17 / 17 = -1, and y = -18 gives -2. The result can
    // lie outside the folder, so callers must check it.
    return m_top + (y < 0 ? (y - m_rowHeight + 1) / m_rowHeight : y / m_rowHeight);
}

void CMailList::ScrollTo(int top) {
    CHuxFolder* f = Folder();
    int count = f ? f->GetCount() : 0;
    RECT c;
    GetClientRect(&c);
    // The same range as in UpdateBar; the two have to stay equal. Five mails in a window of 11
    // whole rows give -2, which becomes 0, and the list does not scroll.
    int range = std::max(0, count + 4 - c.bottom / m_rowHeight);
    m_top = std::clamp(top, 0, range);
    UpdateBar();
    Invalidate(FALSE);
}

// Sorts the folder and follows the anchor mail to its new row. The anchor and the scroll range
// belong to the working folder, so that is the folder to pass.
void CMailList::Resort(int key, CHuxFolder* folder) {
    if (!folder)
        return;
    // Fetched before the sort, because afterwards the row number points at some other mail.
    MailRecord* anchor = folder->GetMail(m_anchor);
    const int oldTop = m_top, oldAnchor = m_anchor;
    const BOOL wasVisible = m_anchor >= m_top && m_anchor < m_top + m_rowsPerPage;
    folder->Sort(key);
    int j = -1;
    for (int i = 0; anchor && i < folder->GetCount(); ++i)
        if (folder->GetMail(i) == anchor)
            j = i;
    // With nothing selected, or no anchor mail to be found, there is no place to keep and the list
    // goes back to the top.
    if (j < 0 || folder->m_selectedCount == 0) {
        m_anchor = j < 0 ? 0 : j;
        ScrollTo(0);
        return;
    }
    m_anchor = j;
    // A mail that was in view keeps its distance from the top edge: top 20 and anchor 25 with a
    // new row of 40 give a top of 35. One that was out of view becomes the top row itself.
    ScrollTo(wasVisible ? std::max(0, oldTop - oldAnchor + j) : j);
}

void CMailList::ScrollToFirstSelected() {
    RefreshMetrics();
    CHuxFolder* f = Folder();
    if (!f)
        return;
    for (int i = 0; i < f->GetCount(); ++i) {
        if (!f->GetMail(i)->m_selected)
            continue;
        // The last row of the page may be cut off, so a mail there counts as not visible. The mail
        // is brought near the middle: row 50 with 12 rows to a page gives a top of 44.
        if (i < m_top || i >= m_top + m_rowsPerPage - 1)
            ScrollTo(std::max(0, i - m_rowsPerPage / 2));
        return;
    }
}

int CMailList::HitTest(int x, int y, int mode) {
    CHuxFolder* f = Folder();
    int row = m_top + y / std::max(1, m_rowHeight);
    MailRecord* m = f ? f->GetMail(row) : nullptr;
    // The kind icon's own area, where it is drawn.
    if (m && x >= 39 && x < 54) {
        if (m->m_flags & MailFlags::kAnswered)
            return 1631;
        int kind = (int)m->GetKind();
        // The result is computed from the number of the kind, so renumbering the kinds would also
        // change the ids returned here.
        return kind == 5 || kind == 7 ? 0 : 1410 + kind;
    }
    return mode == 1 ? 0 : (int)kHelpList;
}

void CMailList::OnSize(UINT type, int cx, int cy) {
    CIDWnd::OnSize(type, cx, cy);
    if (m_bar.m_hWnd)
        m_bar.MoveWindow(cx - kScrollWidth, 0, kScrollWidth, cy);
    // The metrics come first, because UpdateBar divides the new height by the row height.
    RefreshMetrics();
    UpdateBar();
}

// Paints into a memory bitmap and copies it over in one step. OnEraseBkgnd does nothing, so every
// pixel left of the bar has to be filled here.
void CMailList::OnPaint() {
    CPaintDC paint(this);
    RECT c;
    GetClientRect(&c);
    const int w = ListWidth();
    CDC mem;
    mem.CreateCompatibleDC(&paint);
    CBitmap buffer;
    // Made from the window's context, since a new memory context holds a monochrome bitmap and
    // would give another one. The lower limits avoid a bitmap of zero size.
    buffer.CreateCompatibleBitmap(&paint, std::max(1, w), std::max(1, (int)c.bottom));
    CBitmap* oldBitmap = mem.SelectObject(&buffer);
    // The paper, 630 wide and centred, with its ruling scrolling along with the rows.
    mem.FillSolidRect(0, 0, w, c.bottom, RGB(255, 255, 255));
    const int paperLeft = std::max(0, (w - 630) / 2);
    CHuxFolder* f = Folder();
    if (m_paper.GetWidth() >= 630 && m_paper.GetHeight() > 0) {
        // The paper scrolls with the rows.
        const int h = m_paper.GetHeight();
        // The first tile starts above the window by the scrolled distance within one tile: 30 rows
        // of 17 pixels are 510, and with a tile of 200 high it starts at -110.
        for (int y = -((m_rowHeight * m_top) % h); y < c.bottom; y += h)
            m_paper.Draw(&mem, paperLeft, y, std::min(630, w), h, 0, 0);
    } else {
        mem.FillSolidRect(paperLeft, 0, std::min(630, w), c.bottom, kPaper);
    }
    UserSlot* flat = m_owner ? m_owner->Flat() : nullptr;
    const int* e = m_owner ? m_owner->m_edges : nullptr;
    if (f && e) {
        // Mails may be added or removed without the list being told, so the bar is brought up to
        // date here.
        if (f->GetCount() != m_lastCount) {
            m_lastCount = f->GetCount();
            UpdateBar();
        }
        const BOOL large = flat && flat->m_largeFonts;
        CBrush grey(kGrey);
        mem.SetBkMode(TRANSPARENT);
        const int right = w - 1;
        // Goes on past the last mail to the bottom of the window, so that the empty lines get
        // their ruling too.
        for (int row = 0; row * m_rowHeight < c.bottom; ++row) {
            const int i = m_top + row;
            MailRecord* m = f->GetMail(i);
            const int top = row * m_rowHeight;
            if (!m) {
                // The ruling runs across the whole list, as the rows do, not only the paper.
                mem.FillSolidRect(0, top + m_rowHeight - 1, w, 1, kRule);
                continue;
            }
            const BOOL sel = m->m_selected != 0;
            if (m->GetKind() == kMailSent || (int)m->GetKind() == 7)
                if (CHuxApp* app = HuxApp())
                    app->Log("ERROR: invalid mail type\r\n");
            COLORREF text = RGB(0, 0, 0), rowColor = RGB(0, 0, 0);
            // The later test wins: the mail's own colour beats the bulletin colour, which beats
            // the one for unfinished mails in the mailbox. A selected mail skips all three and is
            // drawn in cyan on blue.
            if (!sel) {
                CHuxApp* app = HuxApp();
                if (m->GetKind() == kMailUnfinished && m_owner->WorkingIndex() == kFolderMailbox)
                    rowColor = app ? app->m_colorUnfinished : RGB(64, 128, 255);
                if (m->m_flags & MailFlags::kBulletin)
                    rowColor = app ? app->m_colorChannel : RGB(127, 0, 0);
                if (m->m_color != -1)
                    rowColor = (COLORREF)m->m_color;
            }
            if (sel) {
                text = rowColor = kCyan;
                mem.FillSolidRect(1, top, right - 1, m_rowHeight, kBlue);
            }
            CFont* font = ProgramFont(m->GetKind() == kMailNew ? (large ? kFontLargeBold : kFontBold)
                                                               : (large ? kFontLarge : kFontNormal));
            CFont* oldFont = mem.SelectObject(font);
            // Ordinal, right-aligned at 36.
            CString n;
            n.Format("%d", i + 1);
            mem.SetTextColor(text);
            RECT num{1, top + 1, 36, top + m_rowHeight};
            mem.DrawText(n, &num, DT_RIGHT | DT_SINGLELINE | DT_NOPREFIX);
            // Partner with its size.
            RECT partner{69, top + 1, e[2] - 5, top + m_rowHeight};
            const CString& who = m->GetPartner();
            CString firstLine = who;
            int nl = firstLine.FindOneOf("\r\n");
            if (nl >= 0)
                firstLine = firstLine.Left(nl);
            LONG total = m->m_recordLength;
            // Longer mails show their length in thousands, rounded down, so 15999 gives 15k. The
            // name's right edge moves left of the size, and a long name ends in an ellipsis before
            // it.
            if (total > 10000) {
                CString size;
                size.Format("(%ldk)", (long)(total / 1000));
                SIZE s = mem.GetTextExtent(size);
                RECT sr{partner.right - s.cx - 2, partner.top, partner.right, partner.bottom};
                mem.SetTextColor(sel ? kYellow : kBlue);
                mem.DrawText(size, &sr, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
                partner.right = sr.left - 2;
            }
            mem.SetTextColor(rowColor);
            mem.DrawText(firstLine, &partner, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
            // Seven cells of 15 pixels need a strip at least 105 wide; a narrower or absent one
            // falls back to the drawn icons.
            if (m_icons.GetWidth() >= 105)
                m_icons.Draw(&mem, 39, top + 3 + (large ? 2 : 0), 15, 12, IconCell(*m) * 15, 0);
            else
                DrawKindIcon(mem, IconCell(*m), 39, top + 3 + (large ? 2 : 0));
            // FrameRect leaves out the right edge of its rectangle. This frame therefore ends on
            // the column e[2] - 6 where the subject's frame begins, and the two share one line;
            // the date column joins in the same way at e[3] - 6.
            RECT frame1{1, top, e[2] - 5, top + m_rowHeight};
            mem.FrameRect(&frame1, &grey);
            // Subject, with the filter icon in front when a rule gave one.
            RECT subj{e[2] - 6 + 5, top + 1, e[3] - 5, top + m_rowHeight};
            const int iconCount = m_filterIcons.GetWidth() / 15;
            // A negative number means no mark, and one beyond the strip is ignored too. Otherwise
            // the subject text moves right by 16 to make room.
            if (m->m_icon >= 0 && m->m_icon < iconCount) {
                m_filterIcons.Draw(&mem, subj.left, top + 1, m->m_icon * 15, sel ? 15 : 0, 15, 15);
                subj.left += 16;
            }
            mem.DrawText(m->m_subject, &subj, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
            RECT frame2{e[2] - 6, top, e[3] - 5, top + m_rowHeight};
            mem.FrameRect(&frame2, &grey);
            RECT date{e[3] - 6 + 5, top + 1, right, top + m_rowHeight};
            mem.DrawText(m->m_date.FormatShort(TRUE), &date, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
            RECT frame3{e[3] - 6, top, right, top + m_rowHeight};
            mem.FrameRect(&frame3, &grey);
            mem.SelectObject(oldFont);
        }
    }
    paint.BitBlt(0, 0, w, c.bottom, &mem, 0, 0, SRCCOPY);
    // The bitmap is destroyed before the memory context, so it must be out of the context by then.
    mem.SelectObject(oldBitmap);
}

// Carries the right-button selection on while the pointer rests above or below the list, where no
// mouse move would arrive to do it.
void CMailList::OnTimer(UINT_PTR id) {
    if (id != kAutoScrollTimer) {
        CIDWnd::OnTimer(id);
        return;
    }
    if (m_rightMode == 0 || CWnd::GetCapture() != this)
        return;
    CPoint pt;
    GetCursorPos(&pt);
    ScreenToClient(&pt);
    RECT c;
    GetClientRect(&c);
    CHuxFolder* f = Folder();
    if (!f || (pt.y >= 0 && pt.y < c.bottom)) {
        m_autoTicks = 0;
        return;
    }
    ++m_autoTicks;
    // The longer the pointer stays outside, the larger the step: ticks 1 to 3 move one row, ticks
    // 4 to 6 two rows, and so on. Coming back inside starts the count again.
    int step = (m_autoTicks + 2) / 3;
    int target = pt.y < 0 ? std::max(0, m_anchor - step) : std::min(f->GetCount() - 1, m_anchor + step);
    PaintRange(m_anchor, target);
    m_anchor = target;
    // Scrolling down keeps the target one row above the last, possibly cut, row: target 40 with 12
    // rows to a page gives a top of 30, and the page shows rows 30 to 41.
    if (target < m_top)
        ScrollTo(target);
    else if (target >= m_top + m_rowsPerPage - 1)
        ScrollTo(target - m_rowsPerPage + 2);
}

// Selecting happens at the press; what would take marks away from a mail that is already selected
// is noted in m_release and waits for OnLButtonUp. A press during a right-button selection is
// ignored.
void CMailList::OnLButtonDown(UINT flags, CPoint pt) {
    SetFocus();
    if (m_rightMode)
        return;
    CHuxFolder* f = Folder();
    int row = RowFromPoint(pt.x, pt.y);
    // The anchor may point past the end after mails were removed, and a Shift range would then
    // start from a row that does not exist.
    if (!f || !f->GetMail(m_anchor))
        m_anchor = 0;
    m_rangeClick = FALSE;
    m_release = 0;
    m_pressedRow = -1;
    MailRecord* m = f ? f->GetMail(row) : nullptr;
    if (m) {
        m_pressedRow = row;
        if (flags & MK_SHIFT) {
            // The range replaces the earlier selection. The anchor stays where it was, so another
            // Shift click measures from the same mail.
            int a = std::min(m_anchor, row), b = std::max(m_anchor, row);
            for (int k = 0; k < f->GetCount(); ++k)
                ToggleSelection(k, k >= a && k <= b ? 1 : 2, TRUE);
            m_rangeClick = TRUE;
        } else if (flags & MK_CONTROL) {
            if (!m->m_selected)
                ToggleSelection(row, 1, TRUE);
            else
                m_release = 1;
            m_anchor = row;
        } else {
            if (!m->m_selected) {
                if (f->m_selectedCount == 1 && !AnyMarked(*f))
                    if (CHuxApp* app = HuxApp())
                        app->Log("ERROR:Ejnye, no, nem talalom mi van kivalasztva!\r\n");
                SelectOnly(row);
            } else
                m_release = 2;
            m_anchor = row;
        }
    }
    m_leftDown = TRUE;
    m_dragging = FALSE;
    m_pressPoint = pt;
    // With the capture the release reaches this window even when the button is let go over another
    // one, such as during a drag.
    SetCapture();
}

void CMailList::OnMouseMove(UINT flags, CPoint pt) {
    CHuxFolder* f = Folder();
    if (m_rightMode && CWnd::GetCapture() == this) {
        RECT c;
        GetClientRect(&c);
        if (pt.y >= 0 && pt.y < c.bottom && f) {
            // Below the last mail the row is held to that mail. In an empty folder this gives -1,
            // which the next test drops.
            int row = std::min(RowFromPoint(pt.x, pt.y), f->GetCount() - 1);
            if (row >= 0) {
                PaintRange(m_anchor, row);
                m_anchor = row;
            }
        }
        return;
    }
    if (!m_leftDown || !(flags & MK_LBUTTON) || !f)
        return;
    const int dx = pt.x - m_pressPoint.x, dy = pt.y - m_pressPoint.y;
    // The pointer must leave a circle of 3 pixels before a click becomes a drag: 3 across and 0
    // down give 9 and do not, 3 and 1 give 10 and do.
    if (!m_dragging && f->m_selectedCount > 0 && dx * dx + dy * dy > 9)
        m_dragging = TRUE;
    if (m_dragging && m_owner) {
        m_lastDrop = m_owner->HitTestDrop(pt.x, pt.y, FALSE);
        const BOOL accepts = m_lastDrop > CSelView::kDropList;
        HCURSOR cursor = LoadCursorResource(accepts ? kCursorDrop : kCursorNoDrop);
        SetCursor(cursor ? cursor : LoadStandardCursor(accepts ? IDC_HAND : IDC_CROSS));
    }
}

void CMailList::OnLButtonUp(UINT, CPoint pt) {
    if (!m_leftDown)
        return;
    m_leftDown = FALSE;
    if (CWnd::GetCapture() == this)
        ReleaseCapture();
    // A drag ends with the drop alone; the postponed deselection is not carried out.
    if (m_dragging) {
        m_dragging = FALSE;
        SetCursor(LoadStandardCursor(IDC_ARROW));
        if (m_owner)
            m_owner->HitTestDrop(pt.x, pt.y, TRUE);
        return;
    }
    CHuxFolder* f = Folder();
    if (!m_rangeClick && f && f->GetMail(m_pressedRow)) {
        if (m_release == 1) {
            ToggleSelection(m_pressedRow, 2, TRUE);
        } else if (m_release == 2) {
            // A plain click on the only selected mail deselects it, while a click on one of
            // several leaves just that one selected.
            if (f->m_selectedCount == 1)
                ToggleSelection(m_pressedRow, 2, TRUE);
            else
                SelectOnly(m_pressedRow);
        }
        m_anchor = m_pressedRow;
    }
    m_release = 0;
}

void CMailList::OnLButtonDblClk(UINT, CPoint pt) {
    CHuxFolder* f = Folder();
    int row = RowFromPoint(pt.x, pt.y);
    MailRecord* m = f ? f->GetMail(row) : nullptr;
    if (!m || !m_owner) {
        MessageBeep(MB_ICONASTERISK);
        return;
    }
    // The first click of the pair may have deselected the mail at its release, so it is selected
    // again before it is opened.
    ToggleSelection(row, 1, TRUE);
    if (IsReadableKind(m->GetKind()))
        m_owner->OnSelectLevel(row);
    else if (m_owner->WorkingIndex() == kFolderMailbox)
        m_owner->OnLevelWrite(row);
    else
        MessageBeep(MB_ICONASTERISK);
}

// The new state of the pressed mail decides the whole stroke: if it became selected, the rows
// passed over are selected, otherwise they are deselected.
void CMailList::OnRButtonDown(UINT, CPoint pt) {
    SetFocus();
    if (m_leftDown)
        return;
    CHuxFolder* f = Folder();
    int row = RowFromPoint(pt.x, pt.y);
    if (!f || !f->GetMail(row))
        return;
    m_rightMode = ToggleSelection(row, 3, TRUE) == 1 ? 1 : 2;
    m_anchor = row;
    m_autoTicks = 0;
    SetCapture();
}

void CMailList::OnRButtonUp(UINT, CPoint) {
    if (!m_rightMode)
        return;
    m_rightMode = 0;
    if (CWnd::GetCapture() == this)
        ReleaseCapture();
}

BOOL CMailList::OnMouseWheel(UINT, short delta, CPoint) {
    // One wheel notch is 120, which makes three rows; a positive delta moves towards the top.
    ScrollTo(m_top - delta / 40);
    return TRUE;
}

void CMailList::OnVScroll(UINT code, UINT pos, CScrollBar*) {
    switch (code) {
    case SB_LINEUP:
        ScrollTo(m_top - 1);
        break;
    case SB_LINEDOWN:
        ScrollTo(m_top + 1);
        break;
    case SB_PAGEUP:
        // The page step is the same 5 that UpdateBar gives the bar as its page size.
        ScrollTo(m_top - 5);
        break;
    case SB_PAGEDOWN:
        ScrollTo(m_top + 5);
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        ScrollTo((int)pos);
        break;
    case SB_TOP:
        ScrollTo(0);
        break;
    case SB_BOTTOM:
        // Any number beyond the range will do, as ScrollTo limits it to the last position.
        ScrollTo(1 << 28);
        break;
    default:
        break;
    }
}

void CMailList::OnKeyDown(UINT ch, UINT repeat, UINT flags) {
    // The screen's keys work wherever its focus is.
    if (m_owner)
        m_owner->OnKeyDown(ch, repeat, flags);
}
