/*
 * Gives child windows, document views and form views the same two services: a rectangle registered
 * with the main frame, and a help answer taken from the virtual HitTest. Creation adds the area,
 * size and move messages refresh it, and destruction removes it. CIDForm also builds its controls
 * from a dialog template and scales them. CROwner adds an advert banner whose state lives in the
 * document; the advert work is reached through the pointers in s_hooks, each tested for null
 * before the call.
 */
#include "ui/Bases.h"

#include <ctime>

#include "core/HuxDoc.h"
#include "platform/base/Time.h"
#include "platform/gui/App.h"
#include "ui/IDDialog.h"
#include "ui/LoadDlg.h"
#include "ui/MainFrame.h"
#include "ui/SkinReader.h"

// The search starts with wnd itself, so a frame yields itself. A null wnd or a chain without a
// frame gives null, which callers must test for.
CMainFrame* FrameOf(const CWnd* wnd) {
    for (const CWnd* w = wnd; w; w = w->GetParent())
        if (auto* f = dynamic_cast<const CMainFrame*>(w))
            return const_cast<CMainFrame*>(f);
    return nullptr;
}

// Hot areas are kept in the frame's client coordinates, wherever the window sits.
CRect HotRectOf(const CWnd* wnd) {
    CRect r;
    wnd->GetWindowRect(&r);
    // Without a frame above the window the rectangle stays in screen coordinates.
    if (CMainFrame* f = FrameOf(wnd))
        f->ScreenToClient(&r);
    return r;
}

// Hit 100 (0x64) becomes topic 0x50064; 0 or a negative hit gives 0.
static LRESULT HelpHit(int hit) {
    return (LRESULT)HelpTopicOf(hit);
}

// ---- child windows

CIDWnd::CIDWnd() {
    MapMessage(WM_HELPHITTEST, &CIDWnd::OnHelpHitTest);
}

// Covers an object deleted without passing through OnDestroy. The parent chain can be gone by now,
// so the frame is taken from the application's main window instead of FrameOf.
CIDWnd::~CIDWnd() {
    if (CMainFrame* f = dynamic_cast<CMainFrame*>(AfxGetMainWnd()))
        f->RemoveHotArea(this);
}

// The default finds no tip at any point, so help gets topic 0 until a derived class overrides
// this.
int CIDWnd::HitTest(int, int, int) {
    return 0;
}

BOOL CIDWnd::Create(LPCTSTR className, LPCTSTR title, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                    CCreateContext* context) {
    if (!CWnd::Create(className, title, style, rect, parent, id, context))
        return FALSE;
    // Registered only after the base call succeeds, because HotRectOf needs an existing window.
    if (CMainFrame* f = FrameOf(this))
        f->AddWndHotArea(HotRectOf(this), this);
    return TRUE;
}

void CIDWnd::OnSize(UINT type, int cx, int cy) {
    CWnd::OnSize(type, cx, cy);
    if (CMainFrame* f = FrameOf(this))
        f->SetHotAreaRect(this, HotRectOf(this));
}

// A move changes the frame coordinates without changing the size, so OnSize alone would leave a
// stale rectangle.
void CIDWnd::OnMove(int x, int y) {
    CWnd::OnMove(x, y);
    if (CMainFrame* f = FrameOf(this))
        f->SetHotAreaRect(this, HotRectOf(this));
}

void CIDWnd::OnDestroy() {
    // Has to come before the base call, while the window still has the parent chain that FrameOf
    // walks.
    if (CMainFrame* f = FrameOf(this))
        f->RemoveHotArea(this);
    CWnd::OnDestroy();
}

// The point is packed in the two halves of l; the macros read them as signed, so negative
// coordinates survive.
LRESULT CIDWnd::OnHelpHitTest(WPARAM, LPARAM l) {
    return HelpHit(HitTest(GET_X_LPARAM(l), GET_Y_LPARAM(l), 2));
}

// ---- screens

CIDOwner::CIDOwner() {
    MapMessage(WM_HELPHITTEST, &CIDOwner::OnHelpHitTest);
}

CIDOwner::~CIDOwner() {
    if (CMainFrame* f = dynamic_cast<CMainFrame*>(AfxGetMainWnd()))
        f->RemoveHotArea(this);
}

int CIDOwner::HitTest(int, int, int) {
    return 0;
}

// Returning -1 makes window creation fail, so the area is added only after the base has accepted
// the window.
int CIDOwner::OnCreate(LPCREATESTRUCT cs) {
    if (CView::OnCreate(cs) == -1)
        return -1;
    if (CMainFrame* f = FrameOf(this))
        f->AddViewHotArea(HotRectOf(this), this);
    return 0;
}

void CIDOwner::OnSize(UINT type, int cx, int cy) {
    CView::OnSize(type, cx, cy);
    if (CMainFrame* f = FrameOf(this))
        f->SetHotAreaRect(this, HotRectOf(this));
}

void CIDOwner::OnMove(int x, int y) {
    CView::OnMove(x, y);
    if (CMainFrame* f = FrameOf(this))
        f->SetHotAreaRect(this, HotRectOf(this));
}

void CIDOwner::OnDestroy() {
    if (CMainFrame* f = FrameOf(this))
        f->RemoveHotArea(this);
    CView::OnDestroy();
}

LRESULT CIDOwner::OnHelpHitTest(WPARAM, LPARAM l) {
    return HelpHit(HitTest(GET_X_LPARAM(l), GET_Y_LPARAM(l), 2));
}

// Null when no document is attached or it is of another type.
CHuxDoc* CIDOwner::GetHuxDoc() const {
    return dynamic_cast<CHuxDoc*>(GetDocument());
}

// ---- form screens

CIDForm::CIDForm(UINT templateId) : m_templateId(templateId) {
    MapMessage(WM_HELPHITTEST, &CIDForm::OnHelpHitTest);
}

CIDForm::~CIDForm() {
    if (CMainFrame* f = dynamic_cast<CMainFrame*>(AfxGetMainWnd()))
        f->RemoveHotArea(this);
}

int CIDForm::HitTest(int, int, int) {
    return 0;
}

// The template is looked up once and kept, while both sizes are worked out on each call. A failed
// lookup leaves m_hasTemplate false, so a later call tries again.
BOOL CIDForm::LoadTemplateMetrics() {
    if (!m_hasTemplate) {
        if (!FindDialogTemplate(m_templateId, m_template, false))
            return FALSE;
        m_hasTemplate = true;
    }
    m_templatePixels = m_template.PixelSize();
    m_targetSize = DialogTargetSize(m_template);
    return TRUE;
}

BOOL CIDForm::Create(LPCTSTR className, LPCTSTR title, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                     CCreateContext* context) {
    if (style == 0)
        style = 0x50800000; // WS_CHILD | WS_VISIBLE | WS_BORDER
    if (!LoadTemplateMetrics())
        return FALSE;
    // Visibility is held back until the end so that the controls are not seen being created and
    // then rescaled.
    bool visible = (style & WS_VISIBLE) != 0;
    // The caption and the client edge follow the given style.
    style &= ~WS_VISIBLE;
    if (!CView::Create(className, title, style, rect, parent, id, context))
        return FALSE;
    // CreatePointFont counts in tenths of a point, so size 8 is passed as 80. The font is a member
    // because the controls go on using it after this method returns.
    m_templateFont.CreatePointFont(m_template.pointSize * 10,
                                   m_template.face.IsEmpty() ? "MS Sans Serif" : m_template.face.c_str());
    AfxCreateTemplateItems(this, m_template, &m_templateFont);
    ScaleDialogControls(this, m_templatePixels.cx, m_templatePixels.cy, m_targetSize.cx, m_targetSize.cy,
                        FALSE);
    if (visible)
        ShowWindow(SW_SHOW);
    return TRUE;
}

int CIDForm::OnCreate(LPCREATESTRUCT cs) {
    if (CView::OnCreate(cs) == -1)
        return -1;
    if (CMainFrame* f = FrameOf(this))
        f->AddFormHotArea(HotRectOf(this), this);
    return 0;
}

void CIDForm::OnSize(UINT type, int cx, int cy) {
    CView::OnSize(type, cx, cy);
    if (CMainFrame* f = FrameOf(this))
        f->SetHotAreaRect(this, HotRectOf(this));
}

void CIDForm::OnMove(int x, int y) {
    CView::OnMove(x, y);
    if (CMainFrame* f = FrameOf(this))
        f->SetHotAreaRect(this, HotRectOf(this));
}

void CIDForm::OnDestroy() {
    if (CMainFrame* f = FrameOf(this))
        f->RemoveHotArea(this);
    CView::OnDestroy();
}

void CIDForm::OnInitialUpdate() {
    // The controls receive their values before the base runs its initial update.
    UpdateData(FALSE);
    CView::OnInitialUpdate();
}

// One DoDataExchange override serves both directions: save TRUE reads the controls, FALSE fills
// them. The result is FALSE once the exchange has set m_failed.
BOOL CIDForm::UpdateData(BOOL save) {
    CDataExchange dx(this, save);
    DoDataExchange(&dx);
    return !dx.m_failed;
}

LRESULT CIDForm::OnHelpHitTest(WPARAM, LPARAM l) {
    return HelpHit(HitTest(GET_X_LPARAM(l), GET_Y_LPARAM(l), 2));
}

CHuxDoc* CIDForm::GetHuxDoc() const {
    return dynamic_cast<CHuxDoc*>(GetDocument());
}

// ---- banner screens

CROwner::Hooks CROwner::s_hooks;
BOOL CROwner::s_decoding = FALSE;

CROwner::CROwner(BOOL houseAdverts) : m_houseAdverts(houseAdverts) {
    m_bannerRect = SkinValues().GetRect(57806);
}

// The slot is cleared only if it still holds this screen, since a newer one may have entered
// itself in OnCreate before this one is deleted.
CROwner::~CROwner() {
    if (CHuxDoc* doc = GetHuxDoc())
        if (doc->m_advertViews[0] == this)
            doc->m_advertViews[0] = nullptr;
}

void CROwner::OnBannerClick(int) {}

int CROwner::OnCreate(LPCREATESTRUCT cs) {
    if (CIDOwner::OnCreate(cs) == -1)
        return -1;
    CHuxDoc* doc = GetHuxDoc();
    // Without a document the window is still created, only with no banner.
    if (!doc)
        return 0;
    // The house set must be made current, and its current advert found, before both are read
    // below.
    if (m_houseAdverts) {
        doc->m_currentAdverts = &doc->m_houseAdverts;
        if (CHuxDoc::s_hooks.houseAdvertShare)
            CHuxDoc::s_hooks.houseAdvertShare(*doc);
        doc->m_houseAdverts.FindCurrent();
    }
    ReklamSet* set = doc->m_currentAdverts;
    // A flag, not an index: an m_current of 0 or more gives 1, a negative one or a missing set
    // gives 0.
    doc->m_advertCurrent = set && set->m_current >= 0 ? 1 : 0;
    doc->m_bannerFlag = 1;
    doc->m_advertViews[0] = this;
    if (doc->m_advertCurrent && s_hooks.countDisplay)
        s_hooks.countDisplay(*doc);
    if (!m_pBanner && s_hooks.createBanner)
        m_pBanner = s_hooks.createBanner(*this);
    return 0;
}

void CROwner::OnSize(UINT type, int cx, int cy) {
    CIDOwner::OnSize(type, cx, cy);
    // Size messages can arrive before the banner exists. The banner keeps its present width and
    // height; only its position follows the screen.
    if (m_pBanner && m_pBanner->m_hWnd) {
        CRect now;
        m_pBanner->GetWindowRect(&now);
        RECT place = BannerPlace();
        m_pBanner->MoveWindow(place.left, place.top, now.Width(), now.Height());
    }
}

RECT CROwner::BannerPlace() const {
    // Centred or anchored coordinates follow the window; a plain one moves by half the extra width.
    RECT place = SkinResolveRect(m_bannerRect);
    // With left 100, right 568 and 200 pixels of extra width, the banner spans 200 to 668. Top and
    // bottom stay as resolved.
    if (m_bannerRect.left >= 0 && !(m_bannerRect.left & kSkinCentred)) {
        place.left = m_bannerRect.left + g_extraWidth / 2;
        place.right = place.left + (m_bannerRect.right - m_bannerRect.left);
    }
    return place;
}

void CROwner::ShowReklamScreen() {
    CHuxDoc* doc = GetHuxDoc();
    CMainFrame* frame = FrameOf(this);
    if (!doc || !frame || !doc->m_currentAdverts || doc->m_currentAdverts->m_current < 0)
        return;
    if (s_hooks.needsDecoding && s_hooks.needsDecoding(*doc)) {
        CLoadDlg wait(212, frame);
        wait.m_jobKind = kIdleAdvert;
        // The banner does not move on while the picture is being decoded.
        s_decoding = TRUE;
        // The modal loop goes on dispatching messages, so RotateReklam can be called meanwhile; it
        // returns early while s_decoding is set.
        wait.DoModal();
        s_decoding = FALSE;
        // Only result 1 opens the advert screen; otherwise the pictures are freed and this screen
        // stays.
        if (wait.m_result == 1) {
            frame->SwitchView(kScreenAdvert);
        } else if (s_hooks.freePictures) {
            s_hooks.freePictures(*doc);
        }
        return;
    }
    frame->SwitchView(kScreenAdvert);
}

// Three seconds give 24000, so an interval of 20000 grows to 24000 and one of 30000 stays. Zero or
// negative seconds change nothing.
DWORD CROwner::RaisedInterval(DWORD interval, int seconds) {
    DWORD raised = seconds > 0 ? (DWORD)seconds * 8000 : 0;
    return raised > interval ? raised : interval;
}

void CROwner::RotateReklam(int direction, int seconds) {
    CHuxDoc* doc = GetHuxDoc();
    if (!doc || s_decoding)
        return;
    // The clock counts whole seconds, so a quick move usually measures 0 and leaves the interval
    // alone.
    time_t start = time(nullptr);
    if (s_hooks.move)
        s_hooks.move(*doc, direction);
    if (seconds < 0)
        seconds = (int)(time(nullptr) - start);
    // Stored in the document, so one slow move also lengthens the waits after it; nothing here
    // lowers the value again.
    doc->m_advertInterval = RaisedInterval(doc->m_advertInterval, seconds);
    if (s_hooks.showText)
        s_hooks.showText(*this);
}
