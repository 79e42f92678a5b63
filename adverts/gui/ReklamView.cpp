/*
 * Shows the document's current advert as a full screen: a skin frame, a button bar and the large
 * picture. OnCreate locks advert slot 1 and may record a statistics event; OnDestroy gives the
 * slot back. Painting and clicking share PictureRect, so the picture answers exactly where it is
 * drawn. Clicks and commands end in the same two methods, OnAnswer and Leave.
 */
#include "adverts/gui/ReklamView.h"

#include <algorithm>

#include "adverts/ReklamRecord.h"
#include "adverts/ReklamStat.h"
#include "adverts/gui/PictureHooks.h"
#include "adverts/gui/ReklamReplyDlg.h"
#include "core/HuxDoc.h"
#include "platform/gui/App.h"
#include "ui/MainFrame.h"
#include "ui/ProgramFonts.h"

namespace {

constexpr UINT kBackVert = 195;
constexpr UINT kBackHorz = 196;

} // namespace

CReklamView::CReklamView() {
    m_bannerMode = 0;
}

CReklamView::~CReklamView() = default;

BOOL CReklamView::Create(CWnd* parent, const RECT& rect, CHuxDoc* doc) {
    // OnCreate runs inside CWnd::Create and reads m_pDoc, so the document has to be stored first.
    m_pDoc = doc;
    CCreateContext context;
    context.m_pCurrentDoc = doc;
    return CWnd::Create(nullptr, "", WS_CHILD | WS_VISIBLE, rect, parent, AFX_IDW_PANE_FIRST, &context);
}

ReklamRecord* CReklamView::Advert() const {
    return m_pDoc ? m_pDoc->GetCurrentReklam() : nullptr;
}

int CReklamView::OnCreate(LPCREATESTRUCT cs) {
    if (CROwner::OnCreate(cs) == -1)
        return -1;
    if (!m_pDoc)
        m_pDoc = GetHuxDoc();
    m_backVert.LoadVert(kBackVert, 100);
    m_backHorz.LoadHorz(kBackHorz, 200);
    m_buttonBar.AddBitmap(kBarBitmap);
    m_buttonBar.ParseLayout(SkinValues().GetString(kLayoutString).c_str());
    m_buttonBar.CreateButtons(this, &m_focusStore);
    if (m_pDoc) {
        m_pDoc->LockReklamSlot(1);
        // Remembered so that OnDestroy releases the slot once, and only if it was locked here.
        m_slotLocked = TRUE;
        ReklamSet* set = m_pDoc->m_currentAdverts;
        // m_current is tested against both ends of the set before it indexes m_ids. The event goes
        // under the current flat's user id, or 0 when there is no current flat.
        if (Advert() && set && set->m_current >= 0 && set->m_current < set->GetCount()) {
            DWORD user = m_pDoc->m_currentFlat ? m_pDoc->m_currentFlat->m_userId : 0;
            if (!m_pDoc->m_reklamStats)
                m_pDoc->m_reklamStats = std::make_shared<ReklamStatList>();
            m_pDoc->m_reklamStats->AddEvent(set->m_ids[(size_t)set->m_current], user, 0, 1);
        }
    }
    return 0;
}

void CReklamView::OnDestroy() {
    if (m_slotLocked && m_pDoc)
        m_pDoc->ReleaseReklamSlot(1);
    m_slotLocked = FALSE;
    CROwner::OnDestroy();
}

void CReklamView::OnSize(UINT type, int cx, int cy) {
    CROwner::OnSize(type, cx, cy);
    m_buttonBar.MoveButtons();
}

RECT CReklamView::PictureRect() const {
    // Half the extra size goes before the picture, which keeps it centred. With no extra size it
    // spans (5, 71) to (635, 436); with g_extraWidth 160 and g_extraHeight 120 it starts at (85,
    // 131).
    const int x = g_extraWidth / 2 + 5, y = g_extraHeight / 2 + 71;
    return RECT{x, y, x + kPictureWidth, y + kPictureHeight};
}

void CReklamView::OnDraw(CDC* dc) {
    RECT client;
    GetClientRect(&client);
    if (CPalette* pal = CDibBitmap::GetDefaultPalette()) {
        dc->SelectPalette(pal, FALSE);
        dc->RealizePalette();
    }
    // BannerPlace serves only while the banner has no window; otherwise its real place counts,
    // turned from screen to client coordinates. Excluding it keeps the frame and margins from
    // being painted over the banner.
    RECT banner = BannerPlace();
    if (m_pBanner && m_pBanner->m_hWnd) {
        CRect r;
        m_pBanner->GetWindowRect(&r);
        ScreenToClient(&r);
        banner = r;
    }
    dc->ExcludeClipRect(&banner);
    // The frame: the bands above and below the picture, its edges left and right.
    const RECT pic = PictureRect();
    m_backHorz.Draw(dc, 0, 0, std::max(0, (int)client.right - m_backHorz.m_width));
    m_backHorz.Draw(dc, 0, client.bottom - m_backHorz.m_height,
                    std::max(0, (int)client.right - m_backHorz.m_width));
    m_backVert.Draw(dc, 0, pic.top, std::max(0, (int)(pic.bottom - pic.top) - m_backVert.m_height), 0, 5);
    m_backVert.Draw(dc, pic.right, pic.top, std::max(0, (int)(pic.bottom - pic.top) - m_backVert.m_height), 0,
                    5);
    m_buttonBar.PaintBackground(dc);
    // The back figure and the help figure where their click areas are.
    dc->SetBkMode(TRANSPARENT);
    dc->SelectObject(ProgramFont(kFontLargeBold));
    dc->SetTextColor(RGB(255, 255, 255));
    dc->FillSolidRect(8, 12, 46, 44, RGB(0, 0, 102));
    dc->TextOut(14, 24, CString("<<"));
    dc->FillSolidRect(g_extraWidth + 580, 12, 46, 44, RGB(0, 0, 102));
    dc->TextOut(g_extraWidth + 597, 24, CString("?"));
    ReklamRecord* advert = Advert();
    CDibBitmap* large = advert ? ReklamLargePicture(*advert) : nullptr;
    if (!large || large->IsEmpty())
        return;
    // The margins a larger screen leaves take the picture's corner colour.
    COLORREF margin = large->GetPixel(0, 0);
    // pic.left - 5 is half of g_extraWidth, so without extra width there is no strip to fill. With
    // 160 the left strip is 80 wide, from x 5 to 85.
    if (pic.left - 5 > 0) {
        dc->FillSolidRect(5, pic.top, pic.left - 5, kPictureHeight, margin);
        dc->FillSolidRect(pic.right, pic.top, client.right - 5 - pic.right, kPictureHeight, margin);
    }
    if (pic.top - 71 > 0) {
        dc->FillSolidRect(5, 71, client.right - 10, pic.top - 71, margin);
        dc->FillSolidRect(5, pic.bottom, client.right - 10, client.bottom - 46 - pic.bottom, margin);
    }
    large->Draw(dc, pic.left, pic.top, kPictureWidth, kPictureHeight, 0, 0);
}

// The back area stays at the left edge while the help area moves right by the full g_extraWidth. A
// bar button gives 0 and the rest 1314, and OnLButtonDown acts on neither.
int CReklamView::HitTest(int x, int y, int) {
    const int ox = g_extraWidth;
    if (x >= ox + 526 && x <= ox + 637 && y >= 2 && y <= 69)
        return 1399;
    if (x >= 3 && x <= 59 && y >= 3 && y <= 65)
        return 1307;
    int button = m_buttonBar.HitTest(POINT{x, y});
    if (button > 0)
        return 0;
    return 1314;
}

void CReklamView::OnLButtonDown(UINT flags, CPoint pt) {
    CROwner::OnLButtonDown(flags, pt);
    // The click area is the painted picture, wherever a larger screen puts it.
    const RECT pic = PictureRect();
    if (pt.x >= pic.left && pt.x < pic.right && pt.y >= pic.top && pt.y < pic.bottom) {
        OnAnswer();
        return;
    }
    switch (HitTest(pt.x, pt.y, 1)) {
    case 1307:
        Leave();
        break;
    case 1399:
        // Posted rather than sent, so the help starts after this click has been handled.
        if (CWnd* main = AfxGetMainWnd())
            main->PostMessage(WM_COMMAND, ID_CONTEXT_HELP, 0);
        break;
    default:
        break;
    }
}

BOOL CReklamView::OnCmdMsg(UINT id, int code, NMHDR* notify, LRESULT* result) {
    if (!notify && (code == 0 || code == 1)) {
        if (id == kCmdAnswer) {
            OnAnswer();
            return TRUE;
        }
        if (id == kCmdLeave) {
            Leave();
            return TRUE;
        }
    }
    return CROwner::OnCmdMsg(id, code, notify, result);
}

int CReklamView::OnAnswer() {
    ReklamRecord* advert = Advert();
    // This -1 comes without a message, while AnswerReklam has told the user when it returns -1.
    if (!advert || !m_pDoc)
        return -1;
    return AnswerReklam(*m_pDoc, *advert, this);
}

// Returns to the screen noted in the document, or to kScreenOnline when that is 0. SwitchView
// comes last, so no member is used once the frame changes screens.
void CReklamView::Leave() {
    if (ReklamRecord* advert = Advert())
        advert->FreeImages();
    UINT back = m_pDoc && m_pDoc->m_reklamReturnScreen ? (UINT)m_pDoc->m_reklamReturnScreen : kScreenOnline;
    if (CMainFrame* frame = FrameOf(this))
        frame->SwitchView(back);
}

namespace {

CView* MakeReklamView() {
    return new CReklamView;
}

} // namespace

void InstallReklamViewScreen() {
    CMainFrame::RegisterScreen(kScreenAdvert, &MakeReklamView);
}
