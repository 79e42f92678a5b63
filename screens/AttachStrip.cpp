/*
 * Draws a row of icons for a letter's body and attachments, and turns clicks and arrow keys into a
 * selection. SetMail resets the state and counts the pages; after that the mouse and the keys
 * change the selection and pass it to the owner through Changed. The shown page is kept apart from
 * the selected page, so paging with the arrows leaves the selection alone. While an attachment is
 * selected, m_selected equals m_selectedPage * perPage + m_position.
 */
#include "screens/AttachStrip.h"

#include <algorithm>

#include "screens/ReadView.h"
#include "ui/SkinReader.h"

// Each value the skin leaves out keeps the default from the struct.
AttachStripLayout AttachStripLayout::FromSkin() {
    AttachStripLayout l;
    auto value = [](UINT id, int fallback) {
        std::vector<int> v = SkinValues().GetIntList(id);
        return v.empty() ? fallback : v[0];
    };
    l.h = value(57917, l.h);
    l.xOn = value(57918, l.xOn);
    l.arrows = value(57919, l.arrows);
    l.xOff = value(57920, l.xOff);
    l.xBody = value(57921, l.xBody);
    l.wBody = value(57922, l.wBody);
    l.xText = value(57923, l.xText);
    l.xBin = value(57924, l.xBin);
    l.w = value(57925, l.w);
    // A skin that gives no page size still pages one icon at a time.
    l.perPage = std::max(1, value(57926, l.perPage - 1) + 1);
    return l;
}

CAttachStrip::CAttachStrip() : m_layout(AttachStripLayout::FromSkin()) {}

BOOL CAttachStrip::Create(CReadView* owner, const RECT& rect, CWnd* parent, UINT id) {
    m_owner = owner;
    m_bitmap.LoadFromResource(kBitmap);
    // Without WS_VISIBLE the strip starts hidden.
    return CWnd::Create(nullptr, "", WS_CHILD, rect, parent, id);
}

int CAttachStrip::AttachmentCount() const {
    return m_mail && m_mail->m_parts ? m_mail->m_parts->GetCount() : 0;
}

AttachmentRecord* CAttachStrip::Selected() const {
    // The body (0) and a number beyond the list both give null.
    if (m_selected < 1 || m_selected > AttachmentCount())
        return nullptr;
    POSITION pos = m_mail->m_parts->FindIndex(m_selected - 1);
    return pos ? m_mail->m_parts->GetAt(pos) : nullptr;
}

// Selects the body without telling the owner. The page count is worked out here, so a change in
// the number of parts calls for another SetMail.
void CAttachStrip::SetMail(MailRecord* mail) {
    m_mail = mail;
    m_shownPage = m_selected = m_position = m_selectedPage = 0;
    int n = AttachmentCount();
    // Pages of the skin's size, so that the arrows reach every icon SelectNext can reach.
    m_pageCount = n > 0 ? (n - 1) / m_layout.perPage + 1 : 1;
    if (m_hWnd)
        Invalidate();
}

void CAttachStrip::Changed() {
    if (m_owner)
        m_owner->SelectAttachment(Selected());
    if (m_hWnd)
        Invalidate();
}

// Steps from the body to the first attachment and then onward, stopping at the last. With 16 a
// page, attachment 16 at place 16 is followed by 17, at place 1 of the next page.
void CAttachStrip::SelectNext() {
    int n = AttachmentCount();
    if (n == 0)
        return;
    const int P = m_layout.perPage;
    if (m_selected == 0) {
        m_selectedPage = m_shownPage = 0;
        m_selected = m_position = 1;
    } else if (m_selected >= n) {
        return;
    } else {
        ++m_selected;
        if (m_position == P) {
            ++m_selectedPage;
            m_position = 1;
        } else {
            ++m_position;
        }
        // Brings the selection's page back into view if the arrows had paged away from it.
        m_shownPage = m_selectedPage;
    }
    Changed();
}

void CAttachStrip::SelectPrev() {
    if (AttachmentCount() == 0 || m_selected == 0)
        return;
    const int P = m_layout.perPage;
    // Before the first attachment comes the body, which is shown with page 0.
    if (m_selected == 1) {
        m_shownPage = m_selected = m_position = m_selectedPage = 0;
    } else {
        --m_selected;
        if (m_position == 1) {
            --m_selectedPage;
            m_position = P;
        } else {
            --m_position;
        }
        m_shownPage = m_selectedPage;
    }
    Changed();
}

// The icons are hit where they are drawn: the body icon W-body wide after the arrows, the
// attachments W wide each after it.
int CAttachStrip::PlaceAt(int x) const {
    const AttachStripLayout& l = m_layout;
    int first = l.arrows + l.wBody;
    if (x <= first || l.w <= 0)
        return 0;
    int k = (x - first) / l.w + 1;
    // The column where an icon begins belongs to no place. With first = 48 and w = 32, x = 49 to
    // 79 gives place 1, x = 80 gives 0 and x = 81 gives place 2.
    if (k > l.perPage || x == first + (k - 1) * l.w)
        return 0;
    return k;
}

// Tells what lies under a point without changing anything. In the arrow area the upper half pages
// back and the lower half forward; the middle row y = h / 2 belongs to neither.
int CAttachStrip::HitTest(int x, int y, int) {
    const AttachStripLayout& l = m_layout;
    if (y < 0 || y > l.h || AttachmentCount() == 0)
        return 0;
    if (x <= l.arrows) {
        if (m_pageCount < 2)
            return 0;
        if (y > l.h / 2 && m_shownPage + 1 < m_pageCount)
            return kHitNextPage;
        if (y < l.h / 2 && m_shownPage >= 1)
            return kHitPrevPage;
        return 0;
    }
    if (x < l.arrows + l.wBody)
        return kHitBody;
    int k = PlaceAt(x);
    // On page 1 with 16 a page, place 3 is attachment 1 * 16 + 3 = 19.
    int index = m_shownPage * l.perPage + k; // 1-based
    if (k == 0 || index > AttachmentCount())
        return 0;
    POSITION pos = m_mail->m_parts->FindIndex(index - 1);
    AttachmentRecord* a = pos ? m_mail->m_parts->GetAt(pos) : nullptr;
    return a && (a->m_partFlags & AttachmentRecord::kTextPart) ? kHitText : kHitBinary;
}

void CAttachStrip::OnLButtonDown(UINT, CPoint pt) {
    const AttachStripLayout& l = m_layout;
    if (AttachmentCount() == 0)
        return;
    if (pt.x > l.arrows && pt.x < l.arrows + l.wBody) {
        if (m_selected != 0) {
            // The shown page stays as it is, so choosing the body does not scroll the icons.
            m_selected = m_position = 0;
            Changed();
        }
        return;
    }
    if (pt.x >= l.arrows + l.wBody) {
        int k = PlaceAt(pt.x);
        int index = m_shownPage * l.perPage + k;
        if (k == 0 || index > AttachmentCount())
            return;
        // Place alone is not enough, since the same place on another page is another attachment.
        if (m_shownPage != m_selectedPage || k != m_position || m_selected == 0) {
            m_position = k;
            m_selectedPage = m_shownPage;
            m_selected = index;
            Changed();
        }
        return;
    }
    if (m_pageCount < 2)
        return;
    int before = m_shownPage;
    if (pt.y > l.h / 2 && m_shownPage + 1 < m_pageCount)
        ++m_shownPage;
    else if (pt.y < l.h / 2 && m_shownPage >= 1)
        --m_shownPage;
    // Paging only repaints; the owner hears nothing because the selection is the same.
    if (before != m_shownPage)
        Invalidate();
}

void CAttachStrip::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    if (key == VK_LEFT)
        SelectPrev();
    else if (key == VK_RIGHT)
        SelectNext();
    else
        CWnd::OnKeyDown(key, repeat, flags);
}

void CAttachStrip::OnPaint() {
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    dc.FillSolidRect(&rc, RGB(255, 255, 255));
    const AttachStripLayout& l = m_layout;
    int x = 0;
    if (AttachmentCount() > 0) {
        // The lower arrow gets l.h - top, so an odd height leaves no gap.
        int top = l.h / 2;
        BOOL upOff = m_pageCount < 2 || m_shownPage == 0;
        BOOL downOff = m_pageCount < 2 || m_shownPage == m_pageCount - 1;
        m_bitmap.Draw(&dc, 0, 0, l.arrows, top, upOff ? l.xOff : l.xOn, 0);
        m_bitmap.Draw(&dc, 0, top, l.arrows, l.h - top, downOff ? l.xOff : l.xOn, top);
        // In the bitmap the selected look of an icon lies one strip height below the plain one.
        m_bitmap.Draw(&dc, l.arrows, 0, l.wBody, l.h, l.xBody, m_selected == 0 ? l.h : 0);
        x = l.arrows + l.wBody;
        POSITION pos = m_mail->m_parts->FindIndex(m_shownPage * l.perPage);
        // Stops at a full page or at the end of the list, whichever comes first.
        for (int k = 1; k <= l.perPage && pos; ++k) {
            AttachmentRecord* a = m_mail->m_parts->GetNext(pos);
            BOOL text = (a->m_partFlags & AttachmentRecord::kTextPart) != 0;
            BOOL selected = m_selected != 0 && m_selectedPage == m_shownPage && m_position == k;
            m_bitmap.Draw(&dc, x, 0, l.w, l.h, text ? l.xText : l.xBin, selected ? l.h : 0);
            x += l.w;
        }
    }
    // A skin with no arrow width would otherwise keep this loop from moving on. Without
    // attachments x is still 0, and the filler covers the whole strip.
    int step = l.arrows > 0 ? l.arrows : 1;
    for (; x < rc.right; x += step)
        m_bitmap.Draw(&dc, x, 0, step, l.h, l.xOff, 0);
}
