/*
 * Shows the transfer screen and ties its controls to a COnlineTransfer, which holds the progress
 * and lamp states and decides about starting, stopping and leaving. User actions go from the
 * command and mouse handlers to the transfer; it reports back through m_display, and the log,
 * lamps and picture are updated from there. An optional skin scene draws the picture and answers
 * hit tests, so each use of m_scene needs a null check. The transfer is created before the
 * controls, which read from it, and is started only after they exist.
 */
#include "session/screen/Online.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/CProfileStore.h"
#include "core/HuxApp.h"
#include "core/HuxDoc.h"
#include "platform/gui/App.h"
#include "core/ProfileKey.h"
#include "session/OnlineDial.h"
#include "session/SessionPhases.h"
#include "ui/MainFrame.h"
#include "ui/ProgramFonts.h"
#include "ui/SkinReader.h"

namespace {

const int kLampSize = 40;
constexpr UINT kLogScrollBitmap = 290, kLampBitmap = 187, kBackVertBitmap = 195, kBackHorzBitmap = 196;

CString LoadText(UINT id) {
    CString s;
    s.LoadString(id);
    return s;
}

constexpr UINT kSoundTransferScreen = 57840;

// A blinking lamp also counts as switched on; only kLampOff selects the dark look.
void SetLamp(CBlinkButton& lamp, int state) {
    lamp.SetBlink(state == kLampBlinking, state != kLampOff);
}

} // namespace

COnline::COnline() {
    // The program's keys reach the screen through the frame's command routing.
    MapCommand(kCmdStart, &COnline::OnStart);
    MapCommand(kCmdLeave, &COnline::OnLeaveCommand);
    if (CHuxApp* app = HuxApp(); app && app->m_pSkinReader)
        m_scene = app->m_pSkinReader->LoadScreenPlugin("Online", this);
}

COnline::~COnline() {
    // The sink's lambda holds this screen's pointer, so it must be cleared before the object is
    // gone, or the next log text would reach a dead screen.
    if (CHuxApp* app = HuxApp())
        app->m_onlineTextSink = nullptr;
    m_transfer.reset();
    delete m_scene;
}

BOOL COnline::Create(CWnd* parent, const RECT& rect, CHuxDoc* doc) {
    // Set before the window is created, because OnCreate runs inside CWnd::Create and already
    // needs the document.
    m_pDoc = doc;
    CCreateContext context;
    context.m_pCurrentDoc = doc;
    return CWnd::Create(nullptr, "", WS_CHILD | WS_VISIBLE, rect, parent, AFX_IDW_PANE_FIRST, &context);
}

int COnline::OnCreate(LPCREATESTRUCT cs) {
    if (CROwner::OnCreate(cs) == -1)
        return -1;
    // When the window was not made through this class's own Create, the document comes from the
    // creation context.
    if (!m_pDoc)
        m_pDoc = static_cast<CHuxDoc*>(GetDocument());
    // The banner here only names what it shows: a click does not open the advert.
    m_pDoc->m_bannerFlag = 0;
    // BuildControls asks the transfer for the first log text, so the transfer has to exist by
    // then.
    m_transfer = std::make_unique<COnlineTransfer>(m_pDoc);
    m_transfer->m_display = this;
    if (CHuxApp* app = HuxApp())
        app->m_onlineTextSink = [this](const char* text) { AddLogLine(text); };
    BuildControls();
    // Posted instead of shown here: a message box runs its own message loop, and the screen is not
    // finished until OnCreate returns.
    if (m_pDoc->m_connectionType == 2 || m_pDoc->m_connectionType == 3)
        PostMessage(WM_COMMAND, kCmdNotice, 0);
    if (m_scene)
        m_scene->Command(0, 0, 0);
    // The controls are ready by now, so whatever Begin reports can be shown. LampsChanged then
    // brings both lamps in line with the state it left.
    m_transfer->Begin();
    LampsChanged();
    SetTimer(kAnimationTimer, 200);
    if (g_sessionHooks.playSound)
        g_sessionHooks.playSound(kSoundTransferScreen);
    return 0;
}

RECT COnline::SkinRect(UINT id) {
    return SkinResolveRect(SkinValues().GetRect(id));
}

void COnline::PlaceControls() {
    const std::pair<CWnd*, UINT> places[] = {{&m_startLamp, kSkinStartLamp}, {&m_stopLamp, kSkinStopLamp},
                                             {&m_prefix, kSkinPrefix},       {&m_dialUp, kSkinDialUp},
                                             {&m_update, kSkinUpdate},       {&m_locations, kSkinLocations},
                                             {&m_number, kSkinNumber},       {&m_log, kSkinLog}};
    // WM_SIZE can arrive before the controls are built, and the update box may not be created at
    // all, so only controls with a window are moved.
    for (auto [wnd, id] : places)
        if (wnd->m_hWnd) {
            RECT r = SkinRect(id);
            wnd->MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top);
        }
    for (auto [label, id] :
         {std::pair<CStatic*, UINT>{&m_prefixLabel, kSkinPrefix}, {&m_locationLabel, kSkinLocations}})
        if (label->m_hWnd) {
            RECT r = LabelRect(id);
            label->MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top);
        }
}

// A control's name goes on a line of its own just above it.
RECT COnline::LabelRect(UINT skinRect) {
    // The label is 15 pixels high, ends 2 above the control and is at least 160 wide. A control
    // with left 100, top 200 and right 180 gets the label {100, 183, 260, 198}.
    RECT r = SkinRect(skinRect);
    return RECT{r.left, r.top - 17, std::max(r.right, r.left + 160), r.top - 2};
}

void COnline::OnSize(UINT type, int cx, int cy) {
    CROwner::OnSize(type, cx, cy);
    PlaceControls();
}

HBRUSH COnline::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
    if (m_scene && wnd) {
        // The scene is asked first, with 0 standing for the log and the control id for the others;
        // ids outside 100 to 110 are not offered. A zero answer means it has no brush for the
        // control, and the colours below apply.
        UINT id = wnd == &m_log ? 0 : wnd->GetDlgCtrlID();
        if (wnd == &m_log || (id >= 100 && id <= 110))
            if (SceneWord brush = m_scene->Command(6, reinterpret_cast<SceneWord>(dc), id))
                return reinterpret_cast<HBRUSH>(brush);
    }
    if (wnd == &m_log && m_logBrush.m_created) {
        dc->SetTextColor(SkinValues().GetColor(kSkinLogText));
        dc->SetBkColor(SkinValues().GetColor(kSkinLogBack));
        return &m_logBrush;
    }
    // The labels, the check boxes and the number stand on the screen's own background, in the
    // colour of the progress bars' names.
    if (wnd && ctlColor == CTLCOLOR_STATIC && IsLabel(wnd)) {
        dc->SetBkMode(TRANSPARENT);
        dc->SetTextColor(kLabelColour);
        return GetStockBrush(NULL_BRUSH);
    }
    return CROwner::OnCtlColor(dc, wnd, ctlColor);
}

BOOL COnline::IsLabel(const CWnd* wnd) const {
    return wnd == &m_prefixLabel || wnd == &m_locationLabel || wnd == &m_dialUp || wnd == &m_update ||
           wnd == &m_number;
}

void COnline::BuildControls() {
    m_lampImages.LoadFromResource(kLampBitmap);
    m_backVert.LoadVert(kBackVertBitmap, 100);
    m_backHorz.LoadHorz(kBackHorzBitmap, 200);
    m_startLamp.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, SkinRect(kSkinStartLamp), this,
                       kIdStartLamp);
    m_startLamp.SetImages(&m_lampImages, 0, kLampSize, kLampSize);
    m_stopLamp.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, SkinRect(kSkinStopLamp), this, kIdStopLamp);
    // The strip column of the stop lamp's images comes from the skin's list; an empty list means
    // the column right after the start lamp's, at 40.
    m_stopLamp.SetImages(&m_lampImages,
                         SkinValues().GetIntList(kSkinStopLampColumn).empty()
                             ? kLampSize
                             : SkinValues().GetIntList(kSkinStopLampColumn)[0],
                         kLampSize, kLampSize);

    m_prefix.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, SkinRect(kSkinPrefix), this,
                    kIdPrefix);
    m_prefix.SetWindowText(m_pDoc->m_dialPrefix);
    m_prefixLabel.Create(LoadText(kTextPrefixLabel), WS_CHILD | WS_VISIBLE | SS_LEFT, LabelRect(kSkinPrefix),
                         this);
    m_prefixLabel.SetFont(ProgramFont(kFontNormal));
    m_dialUp.Create(LoadText(kTextDialUp), WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, SkinRect(kSkinDialUp),
                    this, kIdDialUp);
    m_dialUp.SetFont(ProgramFont(kFontNormal));
    // Without a dial command there is nothing to dial with: the box stays off and cannot be ticked.
    COnlineDialer* dialer = GetOnlineDialer();
    // Load is tried only when the dialer is not loaded yet. The result limits both the tick and
    // the enabled state, so a stored dial-up wish shows unticked when dialling is impossible.
    BOOL canDial = dialer && (dialer->IsLoaded() || dialer->Load());
    m_dialUp.SetCheck(canDial && m_pDoc->m_dialUp ? 1 : 0);
    m_dialUp.EnableWindow(canDial);

    // State 0 means there is no update to offer, so the box is left out. m_updateShown records
    // this for saving, hit tests and painting, and state 2 is the ticked one.
    if (m_pDoc->m_updateState != 0) {
        m_update.Create(LoadText(kTextUpdate), WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, SkinRect(kSkinUpdate),
                        this, kIdUpdate);
        m_update.SetFont(ProgramFont(kFontNormal));
        m_update.SetCheck(m_pDoc->m_updateState == 2 ? 1 : 0);
        m_updateShown = TRUE;
    }
    m_locationLabel.Create(LoadText(kTextLocationLabel), WS_CHILD | WS_VISIBLE | SS_LEFT,
                           LabelRect(kSkinLocations), this);
    m_locationLabel.SetFont(ProgramFont(kFontNormal));
    m_locations.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, SkinRect(kSkinLocations), this,
                       kIdLocations);
    CStringArray names;
    // Names and numbers are filled in parallel, and the combo box has no sort style, so row i
    // belongs to m_accessNumbers[i].
    COnlineTransfer::ParseAccessNumbers(m_pDoc->m_dialNumbers, m_accessNumbers, names);
    int selected = 0;
    for (int i = 0; i < names.GetSize(); ++i) {
        m_locations.AddString(names[i]);
        if (m_accessNumbers[i] == m_pDoc->m_accessNumber)
            selected = i;
    }
    // A stored number that is not in the list leaves selected at 0, so the first location is
    // chosen. The OnDialSettingsChanged call below then makes that number the stored one.
    if (names.GetSize())
        m_locations.SetCurSel(selected);
    m_number.Create(WS_CHILD | WS_VISIBLE | ES_READONLY, SkinRect(kSkinNumber), this, kIdNumber);
    m_number.SetFont(ProgramFont(kFontNormal));
    // Called once by hand, after the combo box, the number field and the dial-up box exist, to
    // show the number and to hide the location controls when dial-up is off.
    OnDialSettingsChanged();

    m_log.SetScrollBitmap(kLogScrollBitmap);
    m_log.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY,
                 SkinRect(kSkinLog), this, kIdLog);
    m_logBrush.CreateSolidBrush(SkinValues().GetColor(kSkinLogBack));
    CString first = m_transfer->FirstLogText();
    if (!first.IsEmpty())
        m_log.SetWindowText(first);
}

// Brings the number field, the stored access number and the visibility of the location controls in
// line with the combo box and the dial-up box. It runs after building and after each change of
// either.
void COnline::OnDialSettingsChanged() {
    int i = m_locations.GetCurSel();
    if (i >= 0 && i < m_accessNumbers.GetSize()) {
        m_number.SetWindowText(LoadText(35688) + m_accessNumbers[i]);
        // The profile is written only when the number differs, so ticking the dial-up box alone
        // does not store it again.
        if (m_pDoc->m_accessNumber != m_accessNumbers[i]) {
            m_pDoc->m_accessNumber = m_accessNumbers[i];
            HuxProfile().SetString(ProfileKey::AccessNumber, m_accessNumbers[i]);
        }
    } else {
        m_number.SetWindowText("");
    }
    BOOL dial = m_dialUp.GetCheck() != 0;
    for (CWnd* w : {static_cast<CWnd*>(&m_locations), static_cast<CWnd*>(&m_number),
                    static_cast<CWnd*>(&m_locationLabel)}) {
        w->EnableWindow(dial);
        w->ShowWindow(dial ? SW_SHOW : SW_HIDE);
    }
}

void COnline::SaveSettings() {
    CString prefix;
    m_prefix.GetWindowText(prefix);
    // Whether the box was shown is passed separately, so the transfer can tell a missing update
    // box from an unticked one.
    m_transfer->SaveSettings(prefix, m_dialUp.GetCheck() != 0, m_updateShown,
                             m_updateShown && m_update.GetCheck() != 0);
}

void COnline::OnStart() {
    // The settings go with the transfer only when one can start.
    if (m_pDoc->m_transferState != 1)
        SaveSettings();
    m_transfer->OnStart();
}

// The settings are saved even when the transfer then refuses to let go. Only the answer 1 leads on
// to the next screen; any other goes back to the caller and this screen stays.
int COnline::LeaveScreen() {
    SaveSettings();
    int result = m_transfer->LeaveScreen();
    if (result != 1)
        return result;
    // In the main frame the house screen follows once this handler has returned; the frame's
    // own leave hook would only ask this screen to leave again.
    if (auto* frame = dynamic_cast<CMainFrame*>(GetParentFrame()))
        frame->PostMessage(WM_COMMAND, kScreenHouse, 0);
    else if (CHuxDoc::s_hooks.leaveScreen)
        CHuxDoc::s_hooks.leaveScreen(GetParentFrame());
    return result;
}

BOOL COnline::OnCommand(WPARAM wParam, LPARAM lParam) {
    UINT id = LOWORD(wParam);
    UINT code = HIWORD(wParam);
    switch (id) {
    case kIdStartLamp:
    case kCmdStart:
        OnStart();
        return TRUE;
    case kIdStopLamp:
        m_transfer->StopCheck();
        return TRUE;
    case kCmdLeave:
        LeaveScreen();
        return TRUE;
    case kCmdNotice:
        HuxMessageBox(m_pDoc->m_connectionType == 2 ? 1151 : 1152, MB_OK, 3);
        return TRUE;
    case kIdDialUp:
        OnDialSettingsChanged();
        return TRUE;
    case kIdLocations:
        // A combo box sends several notifications under one id; only a changed selection matters,
        // and the others are swallowed.
        if (code == CBN_SELCHANGE)
            OnDialSettingsChanged();
        return TRUE;
    default:
        return CROwner::OnCommand(wParam, lParam);
    }
}

void COnline::OnUpdate(CDocumentObserver*, LPARAM, CObject*) {
    // The transfer hears the hints itself and says what changed.
}

void COnline::LampsChanged() {
    // A report can come while the lamps have no window yet or the transfer is gone, and is then
    // dropped.
    if (!m_startLamp.m_hWnd || !m_transfer)
        return;
    SetLamp(m_startLamp, m_transfer->m_startLamp);
    SetLamp(m_stopLamp, m_transfer->m_stopLamp);
}

void COnline::AppendLog(const CString& text) {
    if (!m_log.m_hWnd)
        return;
    int end = m_log.GetWindowTextLength();
    // An empty selection at the very end makes ReplaceSel insert there. Otherwise it would
    // overwrite whatever the user has selected in the log.
    m_log.SetSel(end, end);
    m_log.ReplaceSel(text);
}

void COnline::SceneStateChanged(int a, int b) {
    if (m_scene)
        m_scene->Command(5, a, b);
    // FALSE leaves out the background erase, which would flicker; OnDraw paints the background
    // itself.
    Invalidate(FALSE);
}

void COnline::ProgressChanged() {
    if (m_scene && m_transfer)
        m_scene->Command(4, m_transfer->m_progress[0], m_transfer->m_progress[1], m_transfer->m_progress[2]);
    Invalidate(FALSE);
}

int COnline::HitTest(int x, int y, int mode) {
    // Help mode gets one answer for the whole screen, even without a scene; in the other modes a
    // missing scene means nothing is hit.
    if (mode == 2)
        return kHelpScreen;
    if (!m_scene)
        return 0;
    // The scene gets the address of this local array, so the values are good only for the duration
    // of the call.
    int xym[3] = {x, y, mode};
    return (int)m_scene->Command(2, reinterpret_cast<SceneWord>(xym), m_updateShown);
}

void COnline::OnLButtonDown(UINT flags, CPoint pt) {
    CROwner::OnLButtonDown(flags, pt);
    switch (HitTest(pt.x, pt.y, 0)) {
    case kHotLeave:
        LeaveScreen();
        break;
    case kHotContextHelp:
        // The frame's help mode, as Shift+F1, once the click is over.
        if (CWnd* main = AfxGetMainWnd())
            main->PostMessage(WM_COMMAND, ID_CONTEXT_HELP, 0);
        break;
    default:
        break;
    }
}

// A transfer is not left for an advert.
void COnline::OnBannerClick(int) {
    MessageBeep(MB_OK);
}

void COnline::OnDraw(CDC* dc) {
    RECT client;
    GetClientRect(&client);
    // The tall piece from the top, the wide one along the bottom edge.
    const int bottom = client.bottom - m_backHorz.m_height;
    // With extra width the tall piece is moved right by half of it, so the area is filled first to
    // cover what the pieces leave open.
    if (g_extraWidth > 0)
        dc->FillSolidRect(&client, SkinValues().GetColor(kSkinLogText));
    // The last argument is what remains beyond the piece's own size. In a client area 560 high,
    // with a wide piece of 60 and a tall one of 440, bottom is 500 and 60 remain.
    m_backVert.Draw(dc, g_extraWidth / 2, 0, bottom - m_backVert.m_height);
    m_backHorz.Draw(dc, 0, bottom, client.right - m_backHorz.m_width);
    if (!m_transfer)
        return;
    if (m_scene) {
        // Words not set below stay zero. The scene takes over the rest of the painting, so the
        // plain bars are skipped.
        SceneWord block[kSceneBlockWords] = {};
        block[kSceneDc] = reinterpret_cast<SceneWord>(dc);
        block[kSceneValue] = m_updateShown;
        for (int i = 0; i < 3; ++i)
            block[kSceneExtra1 + i] = m_transfer->m_progress[i];
        m_scene->Paint(block);
        return;
    }
    // Without the skin's scene: the three progress values: the letters sent, the adverts, the mail fetched.
    for (int i = 0; i < 3; ++i) {
        RECT bar = {240, 110 + i * 28, 620, 130 + i * 28};
        dc->FillSolidRect(&bar, RGB(90, 80, 60));
        RECT done = bar;
        // Progress counts in thousandths. The bar is 380 wide, so 250 gives 240 + 380 * 250 / 1000
        // = 335. Multiplying first matters, since 250 / 1000 alone is 0 in integers.
        done.right = bar.left + (bar.right - bar.left) * m_transfer->m_progress[i] / 1000;
        dc->FillSolidRect(&done, RGB(60, 170, 60));
    }
}

void COnline::OnTimer(UINT_PTR id) {
    // Each tick moves the transfer on first and then the scene; other timers belong to the base
    // class.
    if (id == kAnimationTimer && m_transfer) {
        m_transfer->OnAnimationTick();
        if (m_scene)
            m_scene->Command(3, 0, 0);
    } else
        CROwner::OnTimer(id);
}

void COnline::OnDestroy() {
    KillTimer(kAnimationTimer);
    if (m_transfer) {
        // The transfer object lives on until the destructor, so after its own shutdown it loses
        // m_display and can no longer call into a screen whose window is going away.
        m_transfer->OnDestroy();
        m_transfer->m_display = nullptr;
    }
    if (m_scene)
        m_scene->Command(1, 0, 0);
    // The child windows still exist while the parent handles WM_DESTROY, so the blink timers can
    // be stopped here.
    m_startLamp.SetBlink(FALSE, TRUE);
    m_stopLamp.SetBlink(FALSE, TRUE);
    CROwner::OnDestroy();
    // The next screen fills the house's adverts again, with what this transfer brought.
    if (m_pDoc)
        m_pDoc->m_houseAdverts.RemoveAll();
}
