/*
 * Shows the current advert's banner in a child window, animates and rotates it with two timers,
 * and passes clicks to the owner. The window keeps no advert of its own: painting, hit testing and
 * timing ask the document for the current one, so a change of advert needs a repaint and a new
 * frame timer. The functions in the second half are hooks through which CROwner and CMainFrame
 * count showings, decode pictures and create the banner.
 */
#include "adverts/gui/ReklamBanner.h"

#include <algorithm>

#include "adverts/ReklamRecord.h"
#include "adverts/ReklamStat.h"
#include "adverts/gui/PictureHooks.h"
#include "core/HuxDoc.h"
#include "ui/MainFrame.h"
#include "ui/ProgramFonts.h"
#include "ui/SkinReader.h"

namespace {

constexpr UINT kBackgroundBitmap = 196;
constexpr UINT kArrowsBitmap = 215;
constexpr UINT kTextScrollBitmap = 290;
constexpr UINT kSkinBackgroundX = 57936;
// Splits the arrows bitmap into two click areas: y 33 still belongs to the upper one, y 34 to the
// lower.
constexpr int kArrowSplitY = 34;

} // namespace

CReklamBanner::CReklamBanner(CHuxDoc* doc, CROwner* owner, DWORD mode)
    : m_pDoc(doc), m_owner(owner), m_mode(mode) {}

CReklamBanner::~CReklamBanner() = default;

// Zero while the bitmap is not loaded, which narrows the strip to the picture alone.
int CReklamBanner::ArrowsWidth() const {
    return !m_arrows.IsEmpty() ? m_arrows.GetWidth() : 0;
}

BOOL CReklamBanner::CreateInOwner() {
    // Loaded before the rectangle is worked out, because ArrowsWidth enters into it. With arrows
    // 20 wide and a left edge at 10, the right edge is at least 10 + 438 + 20 = 468.
    m_arrows.LoadFromResource(kArrowsBitmap);
    // The strip keeps its own size from the rectangle's corner: a smaller rectangle would cut
    // off the picture and the arrows the clicks are tested against.
    RECT r = m_owner->BannerPlace();
    r.right = std::max<LONG>(r.right, r.left + kPictureWidth + ArrowsWidth());
    r.bottom = std::max<LONG>(r.bottom, r.top + kHeight);
    return Create(nullptr, "", WS_CHILD | WS_VISIBLE, r, m_owner, kWindowId);
}

ReklamRecord* CReklamBanner::CurrentAdvert() const {
    return m_pDoc ? m_pDoc->GetCurrentReklam() : nullptr;
}

// Null covers no document, no advert, a failed banner and one not yet loaded, so callers need a
// single test.
CAnimImage* CReklamBanner::CurrentImage() const {
    ReklamRecord* advert = CurrentAdvert();
    if (!advert || advert->m_bannerFailed)
        return nullptr;
    CAnimImage* image = ReklamBannerImage(*advert);
    return image && !image->IsFailed() ? image : nullptr;
}

UINT CReklamBanner::FramePeriod(int delay, int frameCount) {
    // A failed or still picture needs no timer; a zero delay would repaint without pause.
    if (delay < 0 || frameCount <= 1)
        return 0;
    // Hundredths become milliseconds: a delay of 7 gives 70 ms, while 3 would give 30 and is
    // raised to 50.
    return std::max<UINT>((UINT)delay * 10, kMinFrameMs);
}

int CReklamBanner::OnCreate(LPCREATESTRUCT cs) {
    if (CIDWnd::OnCreate(cs) == -1)
        return -1;
    // Without a skin value m_backX keeps its default.
    std::vector<int> backX = SkinValues().GetIntList(kSkinBackgroundX);
    if (!backX.empty())
        m_backX = backX[0];
    // Covers a window made without CreateInOwner.
    if (m_arrows.IsEmpty())
        m_arrows.LoadFromResource(kArrowsBitmap);
    m_text.SetScrollBitmap(kTextScrollBitmap);
    m_text.m_trackColor = 0x006ECDFA;
    m_text.m_pressedTrackColor = 0x0037A0CD;
    // Created hidden and at a provisional place; ShowText below moves and shows it when there is a
    // comment.
    m_text.Create(WS_CHILD | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY, RECT{462, 3, 516, 67},
                  this, kTextId);
    m_text.SetFont(ProgramFont(kFontNormal));
    // The slot is locked for as long as the window lives, and OnDestroy releases it under the same
    // condition, so the two must stay paired.
    if (m_mode == 1 && m_pDoc) {
        m_pDoc->LockReklamSlot(0);
        m_rotateTimer = SetTimer(kRotateTimer, m_pDoc->m_advertInterval);
    }
    ShowText();
    RestartFrameTimer();
    return 0;
}

void CReklamBanner::OnDestroy() {
    for (UINT id : {kRotateTimer, kFrameTimer})
        KillTimer(id);
    m_rotateTimer = m_frameTimer = 0;
    if (m_mode == 1 && m_pDoc)
        m_pDoc->ReleaseReklamSlot(0);
    // The owner may already point to another banner, which must not be cleared.
    if (m_owner && m_owner->m_pBanner == this)
        m_owner->m_pBanner = nullptr;
    CIDWnd::OnDestroy();
}

// The object lives on the heap and ends with its window, so no member may be used after this.
void CReklamBanner::PostNcDestroy() {
    delete this;
}

// Frames can differ in delay, so the timer is set anew for each one. Killing it first also stops
// it when the new advert has a still picture or none.
void CReklamBanner::RestartFrameTimer() {
    KillTimer(kFrameTimer);
    m_frameTimer = 0;
    if (CAnimImage* image = CurrentImage())
        if (UINT period = FramePeriod(image->GetDelay(), image->GetFrameCount()))
            m_frameTimer = SetTimer(kFrameTimer, period);
}

void CReklamBanner::ShowText() {
    if (!m_text.m_hWnd)
        return;
    CAnimImage* image = CurrentImage();
    // The text takes what the picture leaves free: a picture 300 wide puts it at x 300 with a
    // width of 138.
    int x = image ? image->GetWidth() : kPictureWidth;
    // A picture that fills the strip leaves the text no room.
    if (image && !image->GetComment().IsEmpty() && x < kPictureWidth) {
        m_text.MoveWindow(x, 0, kPictureWidth - x, kHeight);
        m_text.SetText(image->GetComment());
        m_text.ShowWindow(SW_SHOW);
        m_textLeft = x;
    } else {
        m_text.SetText("");
        m_text.ShowWindow(SW_HIDE);
        // This lies beyond the picture area, so HitTest then counts the whole picture as
        // clickable.
        m_textLeft = kNoTextLeft;
    }
}

void CReklamBanner::OnPaint() {
    CPaintDC dc(this);
    ReklamRecord* advert = CurrentAdvert();
    CAnimImage* image = CurrentImage();
    if (!image) {
        // The background erase is suppressed, so without a picture the paint must cover the
        // arrows' place too.
        DrawBackground(&dc, 0, kPictureWidth + ArrowsWidth(), m_backX);
    } else {
        image->Draw(&dc, 0, 0);
    }
    // Without an advert there is no image either, and the whole strip is already filled.
    if (!advert)
        return;
    if (m_mode == 1) {
        m_arrows.Draw(&dc, kPictureWidth, 0);
    } else {
        // The source moves on by the picture width, so the pattern continues where the picture
        // area ends: 67 + 438 = 505 with the default start.
        DrawBackground(&dc, kPictureWidth, ArrowsWidth(), m_backX + kPictureWidth);
    }
}

void CReklamBanner::DrawBackground(CDC* dc, int x, int width, int sourceX) {
    // Loaded at the first need, so a strip that never shows background does not load it.
    if (m_background.IsEmpty())
        m_background.LoadFromResource(kBackgroundBitmap);
    if (width <= 0 || m_background.IsEmpty())
        return;
    // What a smaller skin bitmap does not cover takes its colour at the strip's start.
    int bw = m_background.GetWidth(), bh = m_background.GetHeight();
    // The clamps keep the sampled pixel inside a small bitmap. With a bitmap 500 wide, source 67
    // and width 458 reach 525, so the area is filled first and only 433 columns are copied over
    // it.
    if (sourceX + width > bw || 3 + kHeight > bh)
        dc->FillSolidRect(x, 0, width, kHeight,
                          m_background.GetPixel(std::clamp(m_backX, 0, bw - 1), std::min(3, bh - 1)));
    m_background.Draw(dc, x, 0, std::min(width, bw - sourceX), std::min(kHeight, bh - 3), sourceX, 3);
}

int CReklamBanner::HitTest(int x, int y, int) {
    // The arrows are only drawn on the mail screens and while an advert is shown.
    ReklamRecord* advert = CurrentAdvert();
    // Right of the picture only the arrows count, and 0 means nothing was hit.
    if (x > kPictureWidth)
        return m_mode == 1 && advert ? (y < kArrowSplitY ? 1316 : 1317) : 0;
    if (!advert || x >= m_textLeft)
        return 0;
    // An advert can only come from the document, so m_pDoc is not null here.
    return m_pDoc->m_bannerFlag ? 1311 : 1404;
}

void CReklamBanner::OnLButtonDown(UINT flags, CPoint pt) {
    CIDWnd::OnLButtonDown(flags, pt);
    int hit = HitTest(pt.x, pt.y, 1);
    if (m_mode == 1 && (hit == 1316 || hit == 1317)) {
        // The rotation timer starts over, so the advert chosen by hand gets a full interval
        // instead of the rest of the old one. 1316 steps forward, 1317 back.
        KillTimer(kRotateTimer);
        m_owner->RotateReklam(hit == 1316 ? 1 : -1);
        Invalidate();
        m_rotateTimer = SetTimer(kRotateTimer, m_pDoc->m_advertInterval);
        RestartFrameTimer();
    } else if (hit) {
        m_owner->OnBannerClick(1);
    }
}

void CReklamBanner::OnTimer(UINT_PTR id) {
    if (id == kRotateTimer) {
        m_owner->RotateReklam(1);
        Invalidate();
        RestartFrameTimer();
        ShowText();
    } else if (id == kFrameTimer) {
        if (CAnimImage* image = CurrentImage()) {
            // The step comes before the restart, because the new period is read from the frame now
            // current.
            image->NextFrame();
            Invalidate();
        }
        RestartFrameTimer();
    } else {
        CIDWnd::OnTimer(id);
    }
}

HBRUSH CReklamBanner::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
    if (wnd == &m_text) {
        dc->SetTextColor(RGB(0, 0, 0));
        return GetStockBrush(WHITE_BRUSH);
    }
    return CIDWnd::OnCtlColor(dc, wnd, ctlColor);
}

// ---- the hooks of the banner screens

namespace {

// Owners 1 to 5 map to m_flats[0] to [4], so owner 3 gives m_flats[2]. Others count under user 0,
// the house screen.
DWORD CurrentUser(CHuxDoc& doc) {
    ReklamSet* set = doc.m_currentAdverts;
    return set && set->m_owner >= 1 && set->m_owner <= 5 ? doc.m_flats[set->m_owner - 1].m_userId : 0;
}

void CountDisplay(CHuxDoc& doc) {
    ReklamSet* set = doc.m_currentAdverts;
    // The current index must be checked before it is used on m_ids, as the set may be missing,
    // empty or without a selection.
    if (!set || set->m_current < 0 || set->m_current >= set->GetCount())
        return;
    // The list is created at the first showing counted.
    if (!doc.m_reklamStats)
        doc.m_reklamStats = std::make_shared<ReklamStatList>();
    doc.m_reklamStats->AddEvent(set->m_ids[(size_t)set->m_current], CurrentUser(doc), 1, 0);
}

BOOL NeedsDecoding(CHuxDoc& doc) {
    ReklamRecord* advert = doc.GetCurrentReklam();
    if (!advert || !advert->DecodeJpeg())
        return FALSE;
    // Set only when there is something to decode; DecodeStep clears it at the end and FreePictures
    // on giving up.
    doc.m_reklamDecoding = 1;
    return TRUE;
}

BOOL DecodeStep(CHuxDoc& doc, DWORD& done, DWORD& total) {
    ReklamRecord* advert = doc.GetCurrentReklam();
    BOOL more = advert && advert->DecodeStep();
    if (advert) {
        // A negative count would turn into a huge number as a DWORD: -1 becomes 4294967295.
        // Without an advert both outputs keep the caller's values.
        done = (DWORD)std::max(advert->m_linesDone, 0);
        total = (DWORD)std::max(advert->m_linesTotal, 0);
    }
    if (!more)
        doc.m_reklamDecoding = 0;
    return more;
}

void FreePictures(CHuxDoc& doc) {
    // Cleared even when no advert is current, so no decoding is left marked as running.
    doc.m_reklamDecoding = 0;
    if (ReklamRecord* advert = doc.GetCurrentReklam())
        advert->FreeImages();
}

void Move(CHuxDoc& doc, int direction) {
    doc.GetNextReklam(direction > 0);
}

void ShowBannerText(CROwner& owner) {
    // Does nothing when the owner has no banner or one of another class.
    if (auto* banner = dynamic_cast<CReklamBanner*>(owner.m_pBanner))
        banner->ShowText();
}

CWnd* CreateBanner(CROwner& owner) {
    auto* banner = new CReklamBanner(owner.GetHuxDoc(), &owner, owner.m_bannerMode);
    if (!banner->CreateInOwner()) {
        delete banner;
        return nullptr;
    }
    return banner;
}

} // namespace

// The hooks are static members, so one call serves all owners, and it must come before they are
// used.
void InstallReklamBannerHooks() {
    CROwner::s_hooks.countDisplay = &CountDisplay;
    CROwner::s_hooks.needsDecoding = &NeedsDecoding;
    CROwner::s_hooks.freePictures = &FreePictures;
    CROwner::s_hooks.move = &Move;
    CROwner::s_hooks.showText = &ShowBannerText;
    CROwner::s_hooks.createBanner = &CreateBanner;
    CMainFrame::s_advertDecodeStep = &DecodeStep;
}
