/*
 * Runs the main window: one screen at a time shown as a view, the window's size limits, the
 * tooltips and the long jobs behind a wait dialog. SwitchView gets the new view from a table of
 * registered makers and drops the old one only when that worked. Windows add hot areas, which
 * mouse messages and two timers look up through HitTest to show, move or hide the bubble. OnSize
 * publishes how far the client area has grown, for the button bars to read through a hook.
 * OnEnterIdle advances the job named in m_idleJob one step per call.
 */
#include "ui/MainFrame.h"

#include <algorithm>

#include "core/CProfileStore.h"
#include "core/HuxApp.h"
#include "core/HuxDoc.h"
#include "core/HuxFolder.h"
#include "core/ProfileKey.h"
#include "platform/base/Time.h"
#include "platform/gui/App.h"
#include "platform/gui/CMenu.h"
#include "ui/Bases.h"
#include "ui/BubbleWnd.h"
#include "ui/ButtonBar.h"
#include "ui/LoadDlg.h"
#include "ui/SkinReader.h"

// The tip found by the last mouse message, -1 for none; comparing it with the new one tells
// entering an area from moving within it.
int g_tipUnderCursor = -1;
// The screen point where the tip was last shown, from which PreTranslateMessage measures how far
// the cursor has gone.
POINT g_tipShownAt = {0, 0};
// The client size less 642 by 482, set by OnSize; a smaller client area makes these negative.
int g_extraWidth = 0;
int g_extraHeight = 0;

// Does one step and reports the work done and the total; FALSE means the end. While it is null, an
// advert job ends with result 2.
BOOL (*CMainFrame::s_advertDecodeStep)(CHuxDoc&, DWORD&, DWORD&) = nullptr;
CString (*CMainFrame::s_languageName)(LONG) = nullptr;

bool IsScreenId(UINT id) {
    // SwitchView refuses an id that is not listed here, even one with a registered maker.
    switch (id) {
    case kScreenFolder:
    case kScreenHouse:
    case kScreenImport:
    case kScreenRead:
    case kScreenWrite:
    case kScreenAdvert:
    case kScreenNotesz:
    case kScreenOnline:
    case kScreenAddressChoice:
    case kScreenMoveIn:
    case kScreenQuestionnaire:
        return true;
    default:
        return false;
    }
}

static std::map<UINT, CMainFrame::ViewMaker>& Screens() {
    // Built on first use, so that RegisterScreen also works when called during static
    // initialisation.
    static std::map<UINT, CMainFrame::ViewMaker> makers;
    return makers;
}

void CMainFrame::RegisterScreen(UINT id, ViewMaker maker) {
    Screens()[id] = maker;
}

CView* CMainFrame::MakeScreen(UINT id) {
    auto it = Screens().find(id);
    if (it != Screens().end() && it->second)
        return it->second();
    // A screen that is not there cannot be shown: the caller keeps the one it has.
    return nullptr;
}

static CView* MakeScreenThunk(void* data) {
    // The id itself travels in the data pointer, so there is nothing to free.
    return CMainFrame::MakeScreen((UINT)(uintptr_t)data);
}

// The first screen has no screen before it to keep: without a view of its own it is a plain one.
static CView* MakeFirstScreenThunk(void* data) {
    CView* view = CMainFrame::MakeScreen((UINT)(uintptr_t)data);
    return view ? view : new CIDOwner;
}

RECT ComputeMainWindowRect(BOOL withMenu) {
    int fx = GetSystemMetrics(SM_CXFRAME) + 1, fy = GetSystemMetrics(SM_CYFRAME);
    RECT r = CHuxApp::MainWindowRectFor(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), fx, fy,
                                        GetSystemMetrics(SM_CYCAPTION),
                                        withMenu ? GetSystemMetrics(SM_CYMENU) : 0);
    // The size is also published to the app, where OnCreate, OnSize and OnGetMinMaxInfo take it as
    // the smallest size of the window.
    if (CHuxApp* app = HuxApp()) {
        app->m_mainWidth = r.right - r.left;
        app->m_mainHeight = r.bottom - r.top;
    }
    return r;
}

// ---- the document's view of the frame

static int CurrentScreenOf(CFrameWnd* f) {
    auto* m = dynamic_cast<CMainFrame*>(f);
    return m ? (int)m->m_currentScreen : (int)kScreenHouse;
}

static void LeaveScreenOf(CFrameWnd* f) {
    // Posted, so the view acts on it from the message loop and not in the middle of the caller's
    // work.
    if (f && f->GetActiveView())
        f->GetActiveView()->PostMessage(WM_COMMAND, 1215, 0);
}

static int PostedLettersOf(CFrameWnd* f) {
    auto* m = dynamic_cast<CMainFrame*>(f);
    CHuxDoc* doc = m ? m->GetHuxDoc() : nullptr;
    // Letters are counted only while the house screen is up; on other screens the answer is 0.
    if (!doc || m->m_currentScreen != kScreenHouse)
        return 0;
    int n = 0;
    for (UserSlot& flat : doc->m_flats)
        if (flat.IsOccupied())
            n += (int)flat.m_postedCount;
    return n;
}

static BOOL PlacementOf(CFrameWnd* f, BOOL& maximised, RECT& normal) {
    WINDOWPLACEMENT wp;
    if (!f || !f->GetWindowPlacement(&wp))
        return FALSE;
    maximised = wp.showCmd == SW_SHOWMAXIMIZED;
    // This is the restored position even while the window is maximised.
    normal = wp.rcNormalPosition;
    return TRUE;
}

static SIZE ExtraSize() {
    return SIZE{g_extraWidth, g_extraHeight};
}

// ---- the frame

CMainFrame::CMainFrame() {
    MapMessage(WM_ENTERIDLE, &CMainFrame::OnEnterIdle);
    MapMessage(WM_WINDOWPOSCHANGING, &CMainFrame::OnWindowPosChangingMsg);
    MapCommandRange(kScreenFolder, kScreenImport, &CMainFrame::OnScreenCommand);
    // The mail screens that other screens open by their ids.
    MapCommandRange(kScreenRead, kScreenNotesz, &CMainFrame::OnScreenCommand);
    MapCommand(kTransferCommand, &CMainFrame::OnTransferCommand);
    // The hooks are plain functions that get the frame as an argument or read globals, so none of
    // them holds a pointer to this object once it is gone.
    CHuxDoc::s_hooks.currentScreen = &CurrentScreenOf;
    CHuxDoc::s_hooks.leaveScreen = &LeaveScreenOf;
    CHuxDoc::s_hooks.postedLetters = &PostedLettersOf;
    CHuxDoc::s_hooks.windowPlacement = &PlacementOf;
    CButtonBar::s_extraSize = &ExtraSize;
}

CMainFrame::~CMainFrame() {
    ClearHotAreas(FALSE);
    delete m_bubble;
}

void CMainFrame::OnScreenCommand(UINT id) {
    SwitchView(id);
}

void CMainFrame::OnTransferCommand() {
    SwitchView(kScreenOnline);
}

CHuxDoc* CMainFrame::GetHuxDoc() const {
    return dynamic_cast<CHuxDoc*>(GetActiveDocument());
}

BOOL CMainFrame::PreCreateWindow(CREATESTRUCT& cs) {
    if (!CFrameWnd::PreCreateWindow(cs))
        return FALSE;
    cs.hMenu = nullptr;
    RECT r = ComputeMainWindowRect(FALSE);
    cs.x = r.left;
    cs.y = r.top;
    cs.cx = r.right - r.left;
    cs.cy = r.bottom - r.top;
    // A screen that is too small yields an empty rectangle. The window is then made 1 by 1, so
    // that OnCreate still runs and can refuse with its message.
    if (cs.cx <= 0 || cs.cy <= 0) {
        cs.x = cs.y = 0;
        cs.cx = cs.cy = 1;
    }
    CString product;
    product.LoadString(57844);
    m_baseTitle.Format("%s %ld.%02ld %s", product.c_str(), 3L, 0L, "");
    // The name points into a member, so the text is still there when the window is created after
    // this call.
    cs.lpszName = m_baseTitle;
    cs.style |= WS_MAXIMIZEBOX;
    return TRUE;
}

// A stored rectangle is used only where it still lies on the screen.
static RECT IntoScreen(RECT r) {
    int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    int w = std::min<int>(r.right - r.left, sw), h = std::min<int>(r.bottom - r.top, sh);
    // The size has been cut to the screen before, so the window fits whole: 700 wide and stored at
    // x 900 on a screen of 1024, it moves to x 324.
    int x = std::clamp<int>(r.left, 0, std::max(0, sw - w)),
        y = std::clamp<int>(r.top, 0, std::max(0, sh - h));
    return RECT{x, y, x + w, y + h};
}

int CMainFrame::OnCreate(LPCREATESTRUCT cs) {
    if (CFrameWnd::OnCreate(cs) == -1)
        return -1;
    CHuxApp* app = HuxApp();
    // Computed again here because the call also sets the app's minimum size, which the stored
    // rectangle is measured against below.
    RECT computed = ComputeMainWindowRect(FALSE);
    bool small = computed.right - computed.left <= 0;
    int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    std::unique_ptr<CMemStream> blob = HuxProfile().GetBlob(ProfileKey::WindowPlacement);
    if (small) {
        // Also with a stored placement: a screen below 640 x 480 has no room for the screens.
        HuxMessageBox(339, MB_OK, 9);
        return -1;
    }
    if (blob) {
        DWORD maximised = 0, v[4] = {};
        // The stored order is the maximised flag, then left, top, right and bottom; whatever
        // writes the blob must keep to it.
        blob->ReadLong(maximised).ReadLong(v[0]).ReadLong(v[1]).ReadLong(v[2]).ReadLong(v[3]);
        RECT r{(LONG)v[0], (LONG)v[1], (LONG)v[2], (LONG)v[3]};
        // The stored placement counts only on a screen larger than 640 by 480 in both directions;
        // otherwise its maximised flag is passed over too.
        if (sw > 640 && sh > 480) {
            if (app)
                app->m_maximised = maximised ? TRUE : FALSE;
            // A stored rectangle below the minimum size in either direction gives way to the
            // computed one.
            if (r.right - r.left >= app->m_mainWidth && r.bottom - r.top >= app->m_mainHeight) {
                RECT placed = IntoScreen(r);
                MoveWindow(&placed, TRUE);
            } else
                MoveWindow(&computed, TRUE);
        } else {
            MoveWindow(&computed, TRUE);
        }
    } else {
        MoveWindow(&computed, TRUE);
    }
    if (!app || !app->m_noTooltips) {
        m_bubble = new CBubbleWnd;
        // If the bubble cannot be made the frame goes on without it: ShowTip does nothing while
        // m_bubble is null.
        if (!m_bubble->Create(this)) {
            delete m_bubble;
            m_bubble = nullptr;
        }
    }
    CString about;
    about.LoadString(1280);
    if (!about.IsEmpty()) {
        CMenu* menu = GetSystemMenu(FALSE);
        CString tips;
        tips.LoadString(112);
        menu->AppendMenu(MF_SEPARATOR);
        // The command values are multiples of 16 because OnSysCommand masks off the low four bits
        // before comparing.
        menu->AppendMenu(MF_STRING, 32, tips);
        menu->AppendMenu(MF_STRING, 16, about);
    }
    return 0;
}

BOOL CMainFrame::OnCreateClient(LPCREATESTRUCT, CCreateContext* context) {
    auto* doc = context ? dynamic_cast<CHuxDoc*>(context->m_pCurrentDoc) : nullptr;
    CHuxApp* app = HuxApp();
    UINT first = kScreenHouse;
    // An installation number that is 0 or not stored marks the first run, which starts on the
    // online screen.
    if (HuxProfile().GetInt(ProfileKey::InstallationNumber, 0) == 0) {
        if (app)
            app->m_firstRun = TRUE;
        if (doc)
            doc->m_connectionType = 2;
        first = kScreenOnline;
    } else if (app && app->m_downloadMode) {
        // In download mode the program goes online only when there is something to transfer;
        // otherwise it closes again without a question.
        if (doc && doc->AnyTransferWork()) {
            doc->m_connectionType = 5;
            first = kScreenOnline;
        } else {
            if (doc)
                doc->m_closeWithoutAsking = 1;
            // Posted because the frame is still being created; the house view is made below all
            // the same, and the close follows from the message loop.
            PostMessage(WM_CLOSE);
        }
    }
    CCreateContext ctx;
    if (context)
        ctx = *context;
    ctx.m_pfnCreateView = &MakeFirstScreenThunk;
    ctx.m_pCreateViewData = reinterpret_cast<void*>((uintptr_t)first);
    if (!CreateView(&ctx, AFX_IDW_PANE_FIRST))
        return FALSE;
    m_currentScreen = first;
    return TRUE;
}

BOOL CMainFrame::SwitchView(UINT id) {
    if (!IsScreenId(id))
        return FALSE;
    CView* old = GetActiveView();
    // The frame lays out the window with the first-pane id as its client, so the old view gives
    // that id up before the new one takes it.
    if (old)
        old->SetDlgCtrlID((int)m_currentScreen);
    // Cleared before the new view is made, so that areas it adds while being created are kept.
    ClearHotAreas(TRUE);
    CCreateContext ctx;
    ctx.m_pCurrentDoc = GetActiveDocument();
    ctx.m_pCurrentFrame = this;
    ctx.m_pfnCreateView = &MakeScreenThunk;
    ctx.m_pCreateViewData = reinterpret_cast<void*>((uintptr_t)id);
    auto* view = dynamic_cast<CView*>(CreateView(&ctx, AFX_IDW_PANE_FIRST));
    if (!view) {
        // The old screen stays, as the first pane and with its hot areas.
        if (old && old->m_hWnd) {
            old->SetDlgCtrlID(AFX_IDW_PANE_FIRST);
            AddViewHotArea(HotRectOf(old), old);
            for (CWnd* c = old->GetWindow(GW_CHILD); c; c = c->GetWindow(GW_HWNDNEXT))
                if (dynamic_cast<CIDWnd*>(c))
                    AddWndHotArea(HotRectOf(c), c);
        }
        return FALSE;
    }
    view->ShowWindow(SW_SHOW);
    view->OnInitialUpdate();
    SetActiveView(view);
    RecalcLayout();
    // Set after OnInitialUpdate, so a view that asks for the current screen during its first
    // update still gets the previous one.
    m_currentScreen = id;
    // The old view goes last, when the new one is already active, so the frame is not left without
    // an active view in between.
    if (old && old != view)
        old->DestroyWindow();
    return TRUE;
}

void CMainFrame::SetTitleText(const char* text) {
    if (text && *text)
        SetWindowText(m_baseTitle + " - " + text);
    else
        SetWindowText(m_baseTitle);
}

void CMainFrame::AddHotArea(const RECT& rect, UINT type, CWnd* window) {
    // A window has at most one area, so adding it again replaces the old entry. New areas go to
    // the head, and where two overlap HitTest meets the newer first. The list owns its entries.
    RemoveHotArea(window);
    m_hotAreas.AddHead(new HotArea{rect, type, window});
}

void CMainFrame::SetHotAreaRect(CWnd* window, const RECT& rect) {
    for (POSITION pos = m_hotAreas.GetHeadPosition(); pos;) {
        HotArea* a = m_hotAreas.GetNext(pos);
        if (a->window == window)
            a->rect = rect;
    }
}

// A window that goes takes its area with it, so that no tooltip asks a window that is gone.
void CMainFrame::RemoveHotArea(CWnd* window) {
    for (POSITION pos = m_hotAreas.GetHeadPosition(); pos;) {
        // GetNext moves pos past the entry, so at is kept for the removal and the loop goes on
        // from a position that is still valid.
        POSITION at = pos;
        HotArea* a = m_hotAreas.GetNext(pos);
        if (a->window == window) {
            m_hotAreas.RemoveAt(at);
            delete a;
        }
    }
}

void CMainFrame::ClearHotAreas(BOOL hideTip) {
    while (!m_hotAreas.IsEmpty())
        delete m_hotAreas.RemoveHead();
    if (hideTip)
        ShowTip(-1, POINT{0, 0});
}

int CMainFrame::HitTest(int x, int y) {
    CRect client;
    GetClientRect(&client);
    if (x < 0 || y < 0 || x > client.right || y > client.bottom)
        return -1;
    for (POSITION pos = m_hotAreas.GetHeadPosition(); pos;) {
        HotArea* a = m_hotAreas.GetNext(pos);
        if (!CRect(a->rect).PtInRect(CPoint(x, y)))
            continue;
        int hit = 0;
        POINT p{x, y};
        // The areas are in the frame's client coordinates while each window tests in its own, so
        // the point is converted by way of the screen.
        ClientToScreen(&p);
        a->window->ScreenToClient(&p);
        // The type says which class the window must have. If the cast fails the area is skipped
        // and those behind it are still tried.
        switch (a->type) {
        case 1:
            if (auto* v = dynamic_cast<CIDOwner*>(a->window)) {
                hit = v->HitTest(p.x, p.y, 1);
                break;
            }
            continue;
        case 2:
            if (auto* w = dynamic_cast<CIDWnd*>(a->window)) {
                hit = w->HitTest(p.x, p.y, 1);
                break;
            }
            continue;
        case 3:
            if (auto* f = dynamic_cast<CIDForm*>(a->window)) {
                hit = f->HitTest(p.x, p.y, 1);
                break;
            }
            continue;
        default:
            continue;
        }
        // The first area that could be asked decides, even when it finds nothing: its 0 becomes -1
        // and areas behind it are not tried.
        return hit == 0 ? -1 : hit;
    }
    return -1;
}

void CMainFrame::SetTipTimer(UINT id, UINT ms) {
    // Both are stopped first, so at most one of the two tip timers runs.
    KillTimer(kHoverTimer);
    KillTimer(kWatchTimer);
    SetTimer(id, ms);
}

void CMainFrame::HideTip() {
    ShowTip(-1, POINT{0, 0});
}

void CMainFrame::ShowTip(int tip, POINT point) {
    if (!m_bubble)
        return;
    if (tip == -1) {
        if (m_bubble->m_hWnd)
            m_bubble->ShowWindow(SW_HIDE);
        m_tipShown = 0;
        m_shownTip = -1;
        // The watch timer is left alone here; callers that want it stopped do so themselves.
        KillTimer(kHoverTimer);
        return;
    }
    // The text is built when the tip changes, and hiding resets m_shownTip, so the counts and
    // times in a tip are fresh each time it reappears.
    if (tip != m_shownTip) {
        m_bubble->m_text = TipText(tip);
        m_shownTip = tip;
    }
    m_bubble->ShowText(point.x, point.y);
    m_tipShown = 1;
    g_tipShownAt = point;
    // From here on the position is also checked every 200 ms, because no mouse message arrives
    // once the cursor has left the window.
    SetTipTimer(kWatchTimer, 200);
}

BOOL CMainFrame::PreTranslateMessage(MSG* msg) {
    // Messages for child windows pass here too, before they are dispatched. The point comes from
    // msg->pt, which is in screen coordinates whichever window the message is for.
    if (msg->message >= WM_MOUSEFIRST && msg->message <= WM_MOUSELAST) {
        POINT screen = msg->pt;
        POINT p = screen;
        ScreenToClient(&p);
        int tip = HitTest(p.x, p.y);
        bool press = msg->message == WM_LBUTTONDOWN || msg->message == WM_RBUTTONDOWN;
        bool leftDown = GetKeyState(VK_LBUTTON) < 0;
        if (press) {
            HideTip();
            KillTimer(kWatchTimer);
        } else if (tip != -1) {
            if (msg->message == WM_LBUTTONUP) {
                HideTip();
                SetTipTimer(kWatchTimer, 200);
            } else if (!m_tipShown && !leftDown) {
                // The timer starts on entering an area and is not restarted by moves within it, so
                // the tip comes after one second even when the cursor does not rest.
                if (tip != g_tipUnderCursor)
                    SetTipTimer(kHoverTimer, 1000);
            } else if (m_tipShown && tip == g_tipUnderCursor) {
                long dx = screen.x - g_tipShownAt.x, dy = screen.y - g_tipShownAt.y;
                // The tip follows once the cursor is more than 25 pixels away: 15 across and 20
                // down give 225 + 400 = 625, which is not yet enough.
                if (dx * dx + dy * dy > 625)
                    ShowTip(tip, screen);
            } else if (m_tipShown) {
                // Going from a shown tip straight to another area shortens the wait from a second
                // to 200 ms.
                HideTip();
                SetTipTimer(kHoverTimer, 200);
            }
        } else if (!leftDown) {
            HideTip();
            KillTimer(kWatchTimer);
        }
        // Stored after the comparisons above, which need the tip of the previous message.
        g_tipUnderCursor = tip;
        if (AfxIsInHelpMode())
            return FALSE;
    }
    return CFrameWnd::PreTranslateMessage(msg);
}

void CMainFrame::OnTimer(UINT_PTR id) {
    if (id != kHoverTimer && id != kWatchTimer) {
        CFrameWnd::OnTimer(id);
        return;
    }
    // With the left button held nothing changes; the timer keeps running and looks again at its
    // next tick.
    if (GetKeyState(VK_LBUTTON) < 0)
        return;
    POINT screen;
    GetCursorPos(&screen);
    POINT p = screen;
    ScreenToClient(&p);
    CWnd* capture = CWnd::GetCapture();
    // While another window has captured the mouse, the cursor counts as outside every area.
    int tip = capture && capture != this ? -1 : HitTest(p.x, p.y);
    if (tip == -1) {
        HideTip();
        KillTimer(kWatchTimer);
    }
    if (id == kHoverTimer) {
        // A window timer repeats until it is killed, and the hover timer must fire just once. It
        // is killed before ShowTip, which starts the watch timer.
        KillTimer(kHoverTimer);
        if (tip != -1)
            ShowTip(tip, screen);
    }
}

// ---- tip texts

static CString Str(UINT id) {
    CString s;
    s.LoadString(id);
    return s;
}

// The time of a tip in the form "%Y. %B %#d., %#H:%M" with the Hungarian month names; "%#" leaves
// out the leading zero.
CString FormatTipTime(const char* pattern, time_t when) {
    static const char* months[] = {"janu\xE1r",
                                   "febru\xE1r",
                                   "m\xE1rcius",
                                   "\xE1prilis",
                                   "m\xE1jus",
                                   "j\xFAnius",
                                   "j\xFAlius",
                                   "augusztus",
                                   "szeptember",
                                   "okt\xF3"
                                   "ber",
                                   "november",
                                   "december"};
    struct tm t;
    localtime_r(&when, &t);
    CString out;
    for (const char* p = pattern; *p; ++p) {
        // A percent sign at the very end of the pattern is copied as it is.
        if (*p != '%' || !p[1]) {
            out += *p;
            continue;
        }
        // A day of 5 becomes "05" for "%d" and "5" for "%#d".
        bool noZero = p[1] == '#';
        char f = noZero ? p[2] : p[1];
        p += noZero ? 2 : 1;
        CString part;
        switch (f) {
        case 'Y':
            part.Format("%d", t.tm_year + 1900);
            break;
        case 'B':
            part = months[t.tm_mon];
            break;
        case 'd':
            part.Format(noZero ? "%d" : "%02d", t.tm_mday);
            break;
        case 'H':
            part.Format(noZero ? "%d" : "%02d", t.tm_hour);
            break;
        case 'M':
            part.Format(noZero ? "%d" : "%02d", t.tm_min);
            break;
        case 'm':
            part.Format(noZero ? "%d" : "%02d", t.tm_mon + 1);
            break;
        case '%':
            part = "%";
            break;
        default:
            // An unknown letter is put out again with its percent sign.
            part = CString('%') + f;
            break;
        }
        out += part;
    }
    return out;
}

CString CMainFrame::TipText(int tip) const {
    CHuxDoc* doc = GetHuxDoc();
    CString s;
    auto flatName = [&](int n) {
        // Flats are counted from 1 here: tip 1423 less 1420 is flat 3, held in m_flats[2]. Without
        // a document the name is empty.
        return doc && n >= 1 && n <= 5 ? doc->m_flats[n - 1].m_userName : CString();
    };
    if (tip >= 1421 && tip <= 1425) {
        s.Format(Str(1301), flatName(tip - 1420).c_str());
        return s;
    }
    if (tip >= 1431 && tip <= 1435) {
        s.Format(Str(1302), flatName(tip - 1430).c_str());
        return s;
    }
    if (tip >= 1441 && tip <= 1445) {
        s.Format(Str(1318), flatName(tip - 1440).c_str());
        return s;
    }
    UserSlot* flat = doc ? doc->m_currentFlat : nullptr;
    if (tip >= 1340 && tip <= 1343 && flat) {
        // Tip 1342 stands for folder 2. The skin's text comes first and the count goes on a line
        // of its own; the unread number appears only when it is above 0.
        int i = tip - 1340;
        LONG total = flat->GetFolderTotal(i), unread = flat->GetFolderUnread(i);
        CString count;
        if (unread <= 0)
            count.Format(Str(35692), (int)std::max<LONG>(total, 0));
        else
            count.Format(Str(35693), (int)total, (int)unread);
        return SkinValues().GetString(tip) + "\n" + count;
    }
    if (tip >= 1344 && tip <= 1347 && flat) {
        // A drawer row holds four folders: with row 2 open, tip 1345 means folder 1 + 8 = 9, while
        // the digit in the text stays 6 whichever row is open.
        int folder = tip - 1344 + 4 * (int)flat->m_currentDrawerRow;
        int digit = tip - 1344 + 5;
        LONG total = flat->GetFolderTotal(folder), unread = flat->GetFolderUnread(folder);
        // A negative total gets the text that takes no counts, only the digit.
        if (total < 0)
            s.Format(Str(1345), digit);
        else if (unread <= 0)
            s.Format(Str(1344), digit, (int)total);
        else
            s.Format(Str(1346), digit, (int)total, (int)unread);
        return s;
    }
    if (tip == 1312) {
        s = SkinValues().GetString(1312);
        DWORD last = HuxProfile().GetInt(ProfileKey::LastConnection, 0xFFFFFFFF);
        // The default of 0xFFFFFFFF stands for no stored connection, and the lines with the time
        // are then left out.
        if (last != 0xFFFFFFFF)
            s += "\n" + Str(35689) + "\n" + FormatTipTime(Str(57873), (time_t)last);
        return s;
    }
    if (tip == 1319) {
        // Counts as PostedLettersOf does, but whichever screen is shown; with nothing posted the
        // skin's own text is used.
        int posted = 0;
        if (doc)
            for (UserSlot& f : doc->m_flats)
                if (f.IsOccupied())
                    posted += (int)f.m_postedCount;
        if (posted > 0) {
            s.Format(Str(57851), posted);
            return s;
        }
        return SkinValues().GetString(1319);
    }
    if (tip == 1620) {
        LONG lang = doc ? doc->m_spellLanguage : -1;
        // 0 is checking off, as a negative value is.
        if (lang <= 0 || !s_languageName)
            return Str(57370);
        s.Format(Str(57371), s_languageName(lang).c_str());
        return s;
    }
    s = SkinValues().GetString((UINT)tip);
    // A tip without a text in the skin shows its number in brackets, so 1500 appears as "(1500)".
    if (s.IsEmpty())
        s.Format("(%ld)", (long)tip);
    return s;
}

// ---- size and palette

bool CMainFrame::ClampClientSize(int cx, int cy, int minCx, int minCy, int* outCx, int* outCy) {
    // The minimum is cut to 1024, since std::clamp needs a lower bound no greater than the upper.
    // A client area of 1280 by 1024 comes out as 1024 by 768 with the result true.
    int w = std::clamp(cx, std::min(minCx, 1024), 1024);
    int h = std::clamp(cy, std::min(minCy, 768), 768);
    *outCx = w;
    *outCy = h;
    return w != cx || h != cy;
}

void CMainFrame::OnSize(UINT type, int cx, int cy) {
    CRect window, client;
    GetWindowRect(&window);
    GetClientRect(&client);
    int ncx = window.Width() - client.Width(), ncy = window.Height() - client.Height();
    CHuxApp* app = HuxApp();
    // The app keeps the size of the whole window, so the frame's share is taken off to get the
    // smallest client area; before that size is known 640 by 480 serves.
    int minCx = app && app->m_mainWidth ? app->m_mainWidth - ncx : 640;
    int minCy = app && app->m_mainHeight ? app->m_mainHeight - ncy : 480;
    int w, h;
    // A maximised window outside the limits is restored and given the clamped size. Those two
    // calls bring size messages of their own, which do the rest, so this one stops here.
    if (type == SIZE_MAXIMIZED && ClampClientSize(cx, cy, minCx, minCy, &w, &h)) {
        ShowWindow(SW_RESTORE);
        SetWindowPos(nullptr, 0, 0, w + ncx, h + ncy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        return;
    }
    // Set before the base call, which lays out the view, so that the layout already sees the new
    // growth: a client area of 1024 by 768 gives 382 and 286.
    g_extraWidth = cx - 642;
    g_extraHeight = cy - 482;
    CFrameWnd::OnSize(type, cx, cy);
}

void CMainFrame::OnGetMinMaxInfo(MINMAXINFO* info) {
    CHuxApp* app = HuxApp();
    if (app && app->m_mainWidth > 0) {
        info->ptMinTrackSize.x = app->m_mainWidth;
        info->ptMinTrackSize.y = app->m_mainHeight;
        // What the main size has beyond 640 by 480 is taken as the frame's share and added to the
        // largest client area of 1024 by 768.
        int ncx = app->m_mainWidth - 640, ncy = app->m_mainHeight - 480;
        info->ptMaxTrackSize.x = 1024 + ncx;
        info->ptMaxTrackSize.y = 768 + ncy;
    }
}

static CPalette* ProgramPalette() {
    CHuxApp* app = HuxApp();
    return app ? app->m_palette : nullptr;
}

BOOL CMainFrame::OnQueryNewPalette() {
    CClientDC dc(this);
    CPalette* old = dc.SelectPalette(ProgramPalette(), FALSE);
    dc.RealizePalette();
    dc.SelectPalette(old, FALSE);
    Invalidate(TRUE);
    return TRUE;
}

void CMainFrame::OnPaletteChanged(CWnd* focusWnd) {
    // Realizing the palette here sends this message round again, so answering the frame's own
    // change would never end.
    if (focusWnd == this)
        return;
    CClientDC dc(this);
    // TRUE selects it as a background palette, which leaves the active window its colours and maps
    // to what is there.
    CPalette* old = dc.SelectPalette(ProgramPalette(), TRUE);
    dc.RealizePalette();
    dc.SelectPalette(old, TRUE);
    Invalidate(TRUE);
}

void CMainFrame::OnSysCommand(UINT id, LPARAM lParam) {
    // Windows uses the low four bits of a system command for itself, so they are masked off before
    // the comparison.
    switch (id & 0xFFF0) {
    case 16:
        AfxAppCommand(ID_APP_ABOUT);
        return;
    case 32:
        AfxAppCommand(112);
        return;
    default:
        CFrameWnd::OnSysCommand(id, lParam);
    }
}

// ---- idle work behind the wait dialog

static int Percent(ULONGLONG done, ULONGLONG total) {
    // 50 of 200 gives 25. A total of 0 gives 0, and work beyond the total is held at 100.
    return total ? (int)std::min<ULONGLONG>(done * 100 / total, 100) : 0;
}

LRESULT CMainFrame::OnEnterIdle(WPARAM, LPARAM dialog) {
    // The message carries the window of the modal dialog that has gone idle; any dialog other than
    // the wait dialog is left alone.
    auto* wait = dynamic_cast<CLoadDlg*>(CWnd::FromHandle(reinterpret_cast<HWND>(dialog)));
    if (!wait || m_idleJob == kIdleNone)
        return 0;
    CHuxDoc* doc = GetHuxDoc();
    if (m_idleJob == kIdleFolders) {
        UserSlot* flat = doc ? doc->m_currentFlat : nullptr;
        if (!flat) {
            wait->Finish(2);
            m_idleJob = kIdleNone;
            return 0;
        }
        // FALSE from the step means there is nothing left to load, so the dialog ends with 1;
        // without a current flat it has already ended with 2.
        if (!flat->IdleLoadStep()) {
            wait->Finish(1);
            m_idleJob = kIdleNone;
            return 0;
        }
        if (flat->m_idleTotal) {
            CHuxFolder* folder = flat->GetFolder((int)flat->m_idleNext);
            // The read position inside the current folder is added to what is loaded, so the bar
            // also moves during a long folder.
            ULONGLONG read = folder && folder->m_readPos > 0 ? (ULONGLONG)folder->m_readPos : 0;
            wait->m_progress.SetPercent(Percent(flat->m_idleLoaded + read, flat->m_idleTotal));
        }
    } else if (m_idleJob == kIdleAdvert) {
        DWORD done = 0, total = 0;
        if (!doc || !s_advertDecodeStep || !s_advertDecodeStep(*doc, done, total)) {
            // A decoder that has come to its end gives 1; a missing document or decoder gives 2.
            wait->Finish(doc && s_advertDecodeStep ? 1 : 2);
            m_idleJob = kIdleNone;
            return 0;
        }
        if (total)
            wait->m_progress.SetPercent(Percent(done, total));
    }
    // Windows sends WM_ENTERIDLE when the dialog's queue has run empty. The posted message makes
    // the loop turn and go idle again; without it the next step would wait for some other message.
    PostMessage(WM_KICKIDLE);
    return 0;
}

void CMainFrame::OnDestroy() {
    if (CHuxApp* app = HuxApp())
        app->m_logOn = FALSE;
    m_tipShown = 0;
    ClearHotAreas(FALSE);
    // Only the bubble's window goes here; the object itself is deleted in the destructor.
    if (m_bubble && m_bubble->m_hWnd)
        m_bubble->DestroyWindow();
    CFrameWnd::OnDestroy();
}

BOOL CMainFrame::OnCmdMsg(UINT id, int code, NMHDR* notify, LRESULT* result) {
    return CFrameWnd::OnCmdMsg(id, code, notify, result);
}
