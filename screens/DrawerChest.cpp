#include "screens/DrawerChest.h"

#include "core/HuxFolder.h"
#include "core/UserSlot.h"
#include "screens/SelDrawers.h"
#include "screens/SelView.h"
#include "ui/MainFrame.h"
#include "ui/ProgramFonts.h"
#include "ui/SkinReader.h"

namespace {

enum : UINT { kSkinFirstChestRect = 57894, kSkinButtonHeights = 57930 };

// The chest's layout when the skin gives none: four fixed drawers, four sorting drawers and the
// row buttons at the right edge.
const RECT kDefaultRects[9] = {{4, 4, 92, 82},     {96, 4, 184, 82},   {188, 4, 276, 82},
                               {280, 4, 368, 82},  {374, 10, 434, 82}, {436, 10, 496, 82},
                               {498, 10, 558, 82}, {560, 10, 620, -0}, {-622, 1, -640, 69}};

const char* const kFixedNames[4] = {"Kuka", "Fali\xfajs\xe1g",
                                    "Postal\xe1"
                                    "da",
                                    "Lev\xe9lszekr\xe9ny"};

RECT Resolved(const RECT& r) {
    return SkinResolveRect(r, g_extraWidth, 0);
}

} // namespace

CDrawerChest::CDrawerChest(CSelView* owner) : m_owner(owner) {
    CSkinReader& skin = SkinValues();
    for (int i = 0; i < 9; ++i) {
        RECT r = skin.GetRect(kSkinFirstChestRect + i);
        m_rects[i] = (r.right == 0 && r.bottom == 0) ? kDefaultRects[i] : r;
    }
    m_rects[7].bottom = m_rects[6].bottom;
    for (int n = 0; n < 4; ++n) {
        std::vector<int> v = skin.GetIntList(kSkinButtonHeights + n);
        if (!v.empty() && v[0] > 0)
            m_buttonHeights[n] = v[0];
    }
}

RECT CDrawerChest::Spot(int i) const {
    return Resolved(m_rects[i]);
}

RECT CDrawerChest::RowButton(int n) const {
    RECT col = Spot(8);
    int top = col.top;
    for (int k = 0; k < n; ++k)
        top += m_buttonHeights[k];
    return RECT{col.left, top, col.right, top + m_buttonHeights[n]};
}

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
    return kFirstRowButton + 3;
}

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
        return A > 1;
    default:
        return A < R;
    }
}

void CDrawerChest::OnPaint() {
    CPaintDC dc(this);
    RECT c;
    GetClientRect(&c);
    dc.FillSolidRect(&c, RGB(153, 102, 51));
    UserSlot* flat = m_owner->Flat();
    if (!flat)
        return;
    const int working = m_owner->WorkingIndex();
    int current = -1;
    if (working >= 0 && working < 4)
        current = working;
    else if (working >= 4 && working / 4 == (int)flat->m_currentDrawerRow)
        current = 4 + working % 4;
    CBrush dark(RGB(51, 0, 0));
    dc.SetBkMode(TRANSPARENT);
    for (int i = 0; i < 8; ++i) {
        RECT r = Spot(i);
        const int folder = FolderOfPosition(*flat, i);
        const BOOL empty = DrawerIsEmpty(*flat, folder);
        const BOOL cur = i == current;
        if (cur) {
            r.top -= 3;
            r.bottom -= 3;
        }
        dc.FillSolidRect(&r, cur ? RGB(255, 204, 102) : empty ? RGB(204, 153, 102) : RGB(230, 180, 110));
        dc.FrameRect(&r, &dark);
        // The handle, and the letters peeking out of a drawer holding mail.
        RECT handle{(r.left + r.right) / 2 - 10, r.bottom - 14, (r.left + r.right) / 2 + 10, r.bottom - 9};
        dc.FillSolidRect(&handle, RGB(80, 40, 0));
        if (!empty) {
            RECT paper{r.left + 6, r.top + 2, r.right - 6, r.top + 7};
            dc.FillSolidRect(&paper, RGB(255, 255, 255));
        }
        CString label;
        if (i < 4) {
            label = kFixedNames[i];
        } else if (folder - kFirstDrawer < flat->m_drawerNames.GetSize()) {
            label = flat->m_drawerNames[folder - kFirstDrawer];
            BYTE key = folder - kFirstDrawer < flat->m_drawerLetters.GetSize()
                           ? flat->m_drawerLetters[folder - kFirstDrawer]
                           : 0;
            if (key) {
                CString k;
                k.Format(" (%c)", key);
                label += k;
            }
        }
        LONG total = flat->GetFolderTotal(folder);
        const BOOL unread = flat->GetFolderUnread(folder) > 0;
        RECT box{r.left + 2, r.top + 10, r.right - 2, r.top + 42};
        // Bold for unread mail, unless the name would not fit that way.
        dc.SelectObject(ProgramFont(unread ? kFontBold : kFontNormal));
        if (unread && dc.GetTextExtent(label).cx > box.right - box.left)
            dc.SelectObject(ProgramFont(kFontNormal));
        dc.SetTextColor(RGB(0, 0, 0));
        dc.DrawText(label, &box, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
        if (total >= 0) {
            CString n;
            n.Format("%ld", (long)total);
            RECT nb{r.left + 2, r.top + 44, r.right - 2, r.top + 60};
            dc.DrawText(n, &nb, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
        }
    }
    // The row buttons with the active row's number between them.
    static const char* const arrows[4] = {"\x5e", "+", "-", "v"};
    for (int n = 0; n < 4; ++n) {
        RECT b = RowButton(n);
        const BOOL on = RowButtonEnabled(n);
        dc.FillSolidRect(&b, on ? RGB(255, 255, 204) : RGB(170, 150, 130));
        dc.FrameRect(&b, &dark);
        dc.SetTextColor(on ? RGB(0, 0, 0) : RGB(110, 90, 70));
        dc.SelectObject(ProgramFont(kFontBold));
        dc.DrawText(arrows[n], &b, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    CString row;
    row.Format("%lu/%lu", (unsigned long)flat->m_currentDrawerRow, (unsigned long)flat->m_drawerRows);
    RECT col = Spot(8);
    RECT rb{col.left - 30, RowButton(3).bottom + 1, col.right, c.bottom};
    dc.SelectObject(ProgramFont(kFontNormal));
    dc.SetTextColor(RGB(255, 255, 255));
    dc.DrawText(row, &rb, DT_RIGHT | DT_SINGLELINE | DT_NOPREFIX);
}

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
    if (hit >= kFirstSpot && hit < kFirstSpot + 8)
        m_owner->OnDrawerRightClick(hit - kFirstSpot);
}
