/*
 * Paints a chest of eight drawers with a column of four row buttons, and passes clicks on them to
 * the owner view. Positions 0 to 3 are the fixed drawers and 4 to 7 show the four drawers of the
 * current row, so the same place stands for another folder when the row changes. The constructor
 * reads the layout from the skin once; painting and hit testing then work from the same
 * rectangles. The user's data is fetched from the owner at each use and may be null.
 */
#include "screens/DrawerChest.h"

#include <algorithm>

#include "core/HuxFolder.h"
#include "core/UserSlot.h"
#include "screens/SelDrawers.h"
#include "screens/SelView.h"
#include "ui/MainFrame.h"
#include "ui/ProgramFonts.h"
#include "ui/SkinReader.h"

namespace {

// Two of these ids start a run: the rectangles take nine ids from kSkinFirstChestRect, the button
// heights four from kSkinButtonHeights.
enum : UINT {
    kBitmapRows = 286,
    kBitmapEmpty = 174,
    kBitmapFilled = 191,
    kSkinFirstChestRect = 57894,
    kSkinHighlight = 57903,
    kSkinLabelOffset = 57904,
    kSkinCurrentLabelOffset = 57905,
    kSkinLabelSize = 57906,
    kSkinStateX = 57908,
    kSkinStateWidth = 57909,
    kSkinOverlapEmpty = 57910,
    kSkinOverlapFilled = 57911,
    kSkinStateY = 57912,
    kSkinExtraWidth = 57913,
    kSkinButtonSource = 57927,
    kSkinDisabledSource = 57928,
    kSkinButtonWidth = 57929,
    kSkinButtonHeights = 57930,
};

// The chest's layout when the skin gives none, the one our skin's pictures are drawn for.
const RECT kDefaultRects[9] = {{0, 0, 80, 87},      {80, 0, 160, 87},    {160, 0, 240, 87},
                               {240, 0, 320, 87},   {-320, 0, -394, 87}, {-394, 0, -468, 87},
                               {-468, 0, -542, 87}, {-542, 0, -616, 87}, {-622, 1, -640, 69}};
// These three tables are indexed by SortingState. In states 3 and 5, a current drawer that is not
// the last, the width is 80 instead of 74: the 6 more pixels reach over the next drawer, which
// skips the same 6 by default.
const int kDefaultStateX[6] = {0, 90, 270, 90, 180, 0};
const int kDefaultStateY[6] = {0, 0, 87, 87, 87, 87};
const int kDefaultStateWidth[6] = {74, 74, 74, 80, 74, 80};

const char* const kFixedNames[4] = {"Kuka", "Fali\xfajs\xe1g",
                                    "Postal\xe1"
                                    "da",
                                    "Lev\xe9lszekr\xe9ny"};

// Reads g_extraWidth at each call, so painting and hit testing follow the window's width with
// nothing stored to refresh.
RECT Resolved(const RECT& r) {
    return SkinResolveRect(r, g_extraWidth, 0);
}

BOOL HasValue(UINT id) {
    return !SkinValues().GetString(id).IsEmpty();
}

int SkinInt(UINT id, int fallback) {
    std::vector<int> v = SkinValues().GetIntList(id);
    return v.empty() ? fallback : v[0];
}

// A list shorter than six is replaced as a whole, because the drawing code indexes it with states
// up to 5.
std::vector<int> SkinList(UINT id, const int (&fallback)[6]) {
    std::vector<int> v = SkinValues().GetIntList(id);
    if (v.size() < 6)
        v.assign(fallback, fallback + 6);
    return v;
}

POINT SkinPoint(UINT id, POINT fallback) {
    return HasValue(id) ? SkinValues().GetPoint(id) : fallback;
}

} // namespace

CDrawerChest::CDrawerChest(CSelView* owner) : m_owner(owner) {
    m_rows.LoadFromResource(kBitmapRows);
    m_empty.LoadFromResource(kBitmapEmpty);
    m_filled.LoadFromResource(kBitmapFilled);
    CSkinReader& skin = SkinValues();
    m_highlightOffset = SkinInt(kSkinHighlight, 74);
    m_extraWidth = SkinInt(kSkinExtraWidth, 0);
    for (int i = 0; i < 9; ++i)
        m_rects[i] =
            HasValue(kSkinFirstChestRect + i) ? skin.GetRect(kSkinFirstChestRect + i) : kDefaultRects[i];
    m_buttonSource = SkinInt(kSkinButtonSource, 654);
    m_disabledSource = SkinInt(kSkinDisabledSource, 670);
    m_buttonWidth = SkinInt(kSkinButtonWidth, 16);
    for (int n = 0; n < 4; ++n) {
        const int h = SkinInt(kSkinButtonHeights + n, 17);
        // A height of zero or less from the skin is ignored, and the button keeps the height it
        // already has.
        if (h > 0)
            m_buttonHeights[n] = h;
    }
    m_stateX = SkinList(kSkinStateX, kDefaultStateX);
    m_stateY = SkinList(kSkinStateY, kDefaultStateY);
    m_stateWidth = SkinList(kSkinStateWidth, kDefaultStateWidth);
    m_overlapEmpty = SkinInt(kSkinOverlapEmpty, 6);
    m_overlapFilled = SkinInt(kSkinOverlapFilled, 6);
    m_labelOffset = SkinPoint(kSkinLabelOffset, POINT{5, 14});
    m_currentLabelOffset = SkinPoint(kSkinCurrentLabelOffset, POINT{5, 17});
    m_labelSize = SkinPoint(kSkinLabelSize, POINT{64, 32});
}

// Takes 0 to 7 for the drawers and 8 for the column of row buttons.
RECT CDrawerChest::Spot(int i) const {
    return Resolved(m_rects[i]);
}

// The buttons are stacked from the top of the column. With the top at 1 and heights of 17, button
// 2 runs from 1 + 17 + 17 = 35 to 52.
RECT CDrawerChest::RowButton(int n) const {
    RECT col = Spot(8);
    int top = col.top;
    for (int k = 0; k < n; ++k)
        top += m_buttonHeights[k];
    return RECT{col.left, top, col.right, top + m_buttonHeights[n]};
}

// Gives a drawer code, a row button code, or -1 outside both.
int CDrawerChest::HitTest(int x, int y, int) {
    POINT p{x, y};
    for (int i = 0; i < 8; ++i) {
        RECT r = Spot(i);
        if (Inside(r, p))
            return kFirstSpot + i;
    }
    RECT col = Spot(8);
    if (!Inside(col, p))
        return -1;
    // The buttons as they are drawn, by their skin heights.
    for (int n = 0; n < 3; ++n) {
        RECT b = RowButton(n);
        if (y < b.bottom)
            return kFirstRowButton + n;
    }
    // The last button takes all that is left of the column, even where the heights add up to less
    // than its rectangle.
    return kFirstRowButton + 3;
}

// Rows count from 1, so row A holds folders 4 * A to 4 * A + 3; row 2 is folders 8 to 11. Button 0
// needs a row before the current one and button 3 a row after it, button 1 needs room below the
// row limit, and button 2 needs all four drawers of the row empty.
BOOL CDrawerChest::RowButtonEnabled(int n) const {
    UserSlot* flat = m_owner->Flat();
    if (!flat)
        return FALSE;
    const int A = (int)flat->m_currentDrawerRow, R = (int)flat->m_drawerRows;
    switch (n) {
    case 0:
        return A > 1;
    case 1:
        return R < kMaxDrawerRows;
    case 2:
        for (int k = 0; k < 4; ++k)
            if (!DrawerIsEmpty(*flat, 4 * A + k))
                return FALSE;
        return TRUE;
    default:
        return A < R;
    }
}

// Turns the owner's folder index into a place on the chest. Folder 10 is at place 4 + 10 % 4 = 6
// while row 2 is shown; with another row shown it is nowhere, hence -1.
int CDrawerChest::CurrentPosition() const {
    UserSlot* flat = m_owner->Flat();
    const int working = m_owner->WorkingIndex();
    if (!flat || working < 0)
        return -1;
    if (working < 4)
        return working;
    return working / 4 == (int)flat->m_currentDrawerRow ? 4 + working % 4 : -1;
}

// Picks the column of the state tables: 0 filled and 1 empty for a drawer that is not current, 5
// and 3 for the current one, 4 and 2 for the current one at the last place, which has no neighbour
// to overlap.
int CDrawerChest::SortingState(int position, int current) const {
    UserSlot* flat = m_owner->Flat();
    const BOOL empty = !flat || DrawerIsEmpty(*flat, FolderOfPosition(*flat, position));
    if (position != current)
        return empty ? 1 : 0;
    if (position == 7)
        return empty ? 2 : 4;
    return empty ? 3 : 5;
}

// Uses the rectangles' widths alone, so the sum does not depend on the window; four of 80 give
// 320.
int CDrawerChest::FixedEnd() const {
    int end = 0;
    for (int i = 0; i < 4; ++i)
        end += m_rects[i].right - m_rects[i].left;
    return end;
}

int CDrawerChest::RowButtonsX() const {
    // With no extra width and buttons 16 wide this is 623.
    return 639 + g_extraWidth - m_buttonWidth;
}

void CDrawerChest::OnPaint() {
    CPaintDC dc(this);
    RECT c;
    GetClientRect(&c);
    UserSlot* flat = m_owner->Flat();
    // One missing picture is enough to fall back, since the normal painting needs all three.
    if (m_rows.IsEmpty() || m_empty.IsEmpty() || m_filled.IsEmpty()) {
        PaintPlain(dc);
        return;
    }
    dc.FillSolidRect(&c, RGB(153, 102, 51));
    if (!flat)
        return;
    const int current = CurrentPosition();
    const int height = (int)c.bottom;

    // The width the window gives beyond the pictures goes right of the fixed drawers, as the
    // body of the chest that one column of it shows.
    const int fixedEnd = FixedEnd();
    const int band = m_extraWidth + g_extraWidth;
    if (band > 0 && fixedEnd > 0) {
        CDC mem;
        mem.CreateCompatibleDC(&dc);
        CBitmap* old = mem.SelectObject(&m_empty);
        // Stretches the single source column at fixedEnd - 1 over the band.
        dc.StretchBlt(fixedEnd, 0, band, std::min(height, m_highlightOffset), &mem, fixedEnd - 1, 0, 1,
                      std::min(height, m_highlightOffset), SRCCOPY);
        // The picture has to be out of the memory context before that is destroyed.
        mem.SelectObject(old);
    }

    int x = 0;
    for (int i = 0; i < 4; ++i) {
        const int w = m_rects[i].right - m_rects[i].left;
        const CDibBitmap& picture = DrawerIsEmpty(*flat, i) ? m_empty : m_filled;
        // The highlighted look lies m_highlightOffset below the plain one in the same picture, and
        // the height is cut so that it never reads past the bottom.
        const int sy = i == current ? m_highlightOffset : 0;
        const int h = std::min(m_highlightOffset, picture.GetHeight() - sy);
        if (h > 0)
            picture.Draw(&dc, x, 0, w, h, x, sy);
        x += w;
    }

    int end = fixedEnd;
    for (int pos = 4; pos < 8; ++pos) {
        const int state = SortingState(pos, current);
        int dx = Spot(pos).left, sx = m_stateX[state], w = m_stateWidth[state];
        const int sy = m_stateY[state];
        // Destination and source move together and the width shrinks, so the right edge stays put:
        // with an overlap of 6, a drawer 74 wide is drawn from its 7th column, 68 wide.
        if (pos > 4 && pos - 1 == current) {
            // The current drawer's side covers the start of this one.
            const int before = FolderOfPosition(*flat, pos - 1);
            const int overlap = DrawerIsEmpty(*flat, before) ? m_overlapEmpty : m_overlapFilled;
            dx += overlap;
            sx += overlap;
            w -= overlap;
        }
        const int h = std::min(height, m_rows.GetHeight() - sy);
        if (w > 0 && h > 0)
            m_rows.Draw(&dc, dx, 0, w, h, sx, sy);
        end = dx + std::max(w, 0);
    }

    // The rest of the row, with the row buttons where the picture has them.
    const int buttonsX = RowButtonsX();
    // Chosen so that source column m_buttonSource lands exactly on buttonsX. With end 616,
    // buttonsX 623 and source 654, copying starts at 654 - 7 = 647.
    int sx = m_buttonSource - (buttonsX - end), dx = end;
    // When the gap is wider than the picture has columns before the buttons, the start moves right
    // by the lacking amount and the buttons still line up.
    if (sx < 0) {
        dx -= sx;
        sx = 0;
    }
    const int restW = std::min((int)c.right - dx, m_rows.GetWidth() - sx);
    if (restW > 0)
        m_rows.Draw(&dc, dx, 0, restW, std::min(height, m_rows.GetHeight()), sx, 0);
    for (int n = 0; n < 4; ++n) {
        // The strip just drawn already shows the buttons enabled, so only disabled ones are
        // painted over.
        if (RowButtonEnabled(n))
            continue;
        RECT b = RowButton(n);
        m_rows.Draw(&dc, buttonsX, b.top, m_buttonWidth, b.bottom - b.top, m_disabledSource, b.top);
    }

    // Labels come last so that no drawer picture covers them.
    for (int pos = 4; pos < 8; ++pos)
        PaintLabel(dc, pos, current);
}

// A sorting drawer's name, bold while it holds unread mail; a name too wide for one line
// takes two when the box has room for them.
void CDrawerChest::PaintLabel(CDC& dc, int position, int current) {
    // Both callers have returned before this when there is no user data, so flat is used
    // unchecked.
    UserSlot* flat = m_owner->Flat();
    const int folder = FolderOfPosition(*flat, position);
    // A drawer without a stored name gets no label.
    if (folder - kFirstDrawer >= flat->m_drawerNames.GetSize())
        return;
    const CString& name = flat->m_drawerNames[folder - kFirstDrawer];
    RECT r = Spot(position);
    const POINT off = position == current ? m_currentLabelOffset : m_labelOffset;
    RECT box{r.left + off.x, r.top + off.y, r.left + off.x + m_labelSize.x, r.top + off.y + m_labelSize.y};
    // The font has to be selected before measuring, as bold text is wider.
    dc.SelectObject(ProgramFont(flat->GetFolderUnread(folder) > 0 ? kFontBold : kFontNormal));
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(0, 0, 0));
    if (dc.GetTextExtent(name).cx <= m_labelSize.x) {
        dc.DrawText(name, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        return;
    }
    RECT need = box;
    // DT_CALCRECT draws nothing and only sets the rectangle to the size the wrapped text needs.
    dc.DrawText(name, &need, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
    RECT wrapped = box;
    if (need.bottom - need.top < m_labelSize.y)
        wrapped.top += (m_labelSize.y - (need.bottom - need.top)) / 2;
    dc.DrawText(name, &wrapped, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
}

// Without the skin's pictures: plain boxes with the names, so that the chest still works.
void CDrawerChest::PaintPlain(CDC& dc) {
    RECT c;
    GetClientRect(&c);
    dc.FillSolidRect(&c, RGB(153, 102, 51));
    UserSlot* flat = m_owner->Flat();
    if (!flat)
        return;
    const int current = CurrentPosition();
    CBrush dark(RGB(51, 0, 0));
    for (int i = 0; i < 8; ++i) {
        // The boxes come from Spot and RowButton, the same as in HitTest, so clicks land where the
        // boxes are seen.
        RECT r = Spot(i);
        dc.FillSolidRect(&r, i == current ? RGB(255, 204, 153) : RGB(204, 153, 102));
        dc.FrameRect(&r, &dark);
        // The fixed drawers take their names from the table here; PaintLabel knows only the
        // sorting drawers' stored names.
        if (i < 4) {
            dc.SelectObject(ProgramFont(kFontNormal));
            dc.SetBkMode(TRANSPARENT);
            dc.SetTextColor(RGB(0, 0, 0));
            dc.DrawText(kFixedNames[i], &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        } else {
            PaintLabel(dc, i, current);
        }
    }
    for (int n = 0; n < 4; ++n) {
        RECT b = RowButton(n);
        dc.FillSolidRect(&b, RowButtonEnabled(n) ? RGB(255, 255, 204) : RGB(170, 150, 130));
        dc.FrameRect(&b, &dark);
    }
}

// Subtracting the first code of a range gives the owner a drawer position of 0 to 7 or a button
// number of 0 to 3.
void CDrawerChest::OnLButtonDown(UINT flags, CPoint pt) {
    CIDWnd::OnLButtonDown(flags, pt);
    int hit = HitTest(pt.x, pt.y, 0);
    if (hit >= kFirstSpot && hit < kFirstSpot + 8)
        m_owner->SelectDrawer(hit - kFirstSpot, TRUE, FALSE);
    else if (hit >= kFirstRowButton && hit < kFirstRowButton + 4)
        m_owner->EditDrawerRows(hit - kFirstRowButton);
}

void CDrawerChest::OnRButtonDown(UINT flags, CPoint pt) {
    CIDWnd::OnRButtonDown(flags, pt);
    int hit = HitTest(pt.x, pt.y, 0);
    // Only drawers answer the right button; the row buttons and the empty area do nothing more
    // than the base class does.
    if (hit >= kFirstSpot && hit < kFirstSpot + 8)
        m_owner->OnDrawerRightClick(hit - kFirstSpot);
}
