#pragma once
// The program's one top-level window: it shows one screen at a time and switches screens by id,
// keeps the hot areas of the screen and its child windows, shows their tooltips in the bubble,
// clamps its size and drives the idle-time jobs behind the wait dialog.
#include <ctime>
#include <functional>
#include <map>

#include "platform/base/Collections.h"
#include "platform/gui/DocView.h"

class CBubbleWnd;
class CHuxDoc;

// The command ids that select a screen.
enum ScreenId : UINT {
    kScreenFolder = 32771,        // CSelView
    kScreenHouse = 32772,         // CWelcome
    kScreenImport = 32774,        // CImportView
    kScreenRead = 32775,          // CReadView
    kScreenWrite = 32776,         // CWriteView
    kScreenAdvert = 32777,        // CReklamView
    kScreenNotesz = 32778,        // CNoteszView
    kScreenOnline = 32779,        // COnline
    kScreenAddressChoice = 32798, // CQFormC
    kScreenMoveIn = 32827,        // CQFormB
    kScreenQuestionnaire = 32828, // CKerdoiv
};
constexpr UINT kTransferCommand = 32794;
bool IsScreenId(UINT id);

// A rectangle of the frame's client area with the window that answers for it.
struct HotArea {
    RECT rect;
    UINT type; // 1 screen view, 2 child window, 3 form view
    CWnd* window;
};

// The idle jobs behind the wait dialog.
enum IdleJob : DWORD { kIdleNone = 0, kIdleFolders = 1, kIdleAdvert = 2 };

class CMainFrame : public CFrameWnd {
public:
    CMainFrame();
    ~CMainFrame() override;

    // Screens by id: the views of the screens that exist register their makers; an id without
    // one opens a plain screen.
    using ViewMaker = CView* (*)();
    static void RegisterScreen(UINT id, ViewMaker maker);
    static CView* MakeScreen(UINT id);

    // FALSE when the screen could not be made; the old one then stays.
    BOOL SwitchView(UINT id);
    void SetTitleText(const char* text);
    void AddViewHotArea(const RECT& rect, CWnd* view) { AddHotArea(rect, 1, view); }
    void AddWndHotArea(const RECT& rect, CWnd* wnd) { AddHotArea(rect, 2, wnd); }
    void AddFormHotArea(const RECT& rect, CWnd* form) { AddHotArea(rect, 3, form); }
    void SetHotAreaRect(CWnd* window, const RECT& rect);
    void RemoveHotArea(CWnd* window);
    void ClearHotAreas(BOOL hideTip);
    int HitTest(int x, int y);
    void ShowTip(int tip, POINT point);
    void SetTipTimer(UINT id, UINT ms);
    CString TipText(int tip) const;

    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    int OnCreate(LPCREATESTRUCT cs) override;
    BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnGetMinMaxInfo(MINMAXINFO* info) override;
    BOOL OnQueryNewPalette() override;
    void OnPaletteChanged(CWnd* focusWnd) override;
    void OnSysCommand(UINT id, LPARAM lParam) override;
    void OnTimer(UINT_PTR id) override;
    void OnDestroy() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnCmdMsg(UINT id, int code, NMHDR* notify = nullptr, LRESULT* result = nullptr) override;
    LRESULT OnEnterIdle(WPARAM kind, LPARAM dialog);
    LRESULT OnWindowPosChangingMsg(WPARAM, LPARAM) { return 0; }

    CHuxDoc* GetHuxDoc() const;
    // The size a maximised or resized client area is held to (1024 x 768 at most).
    static bool ClampClientSize(int cx, int cy, int minCx, int minCy, int* outCx, int* outCy);

    CString m_baseTitle;
    DWORD m_idleJob = kIdleNone;
    CListT<HotArea*> m_hotAreas;
    CBubbleWnd* m_bubble = nullptr;
    BYTE m_tipShown = 0;
    UINT m_currentScreen = kScreenHouse;
    CPalette m_palette;
    // One step of an advert picture's decoding, installed by the advert code: FALSE at its end;
    // done and total give the progress.
    static BOOL (*s_advertDecodeStep)(CHuxDoc& doc, DWORD& done, DWORD& total);

    // The name of a spelling language, from the speller.
    static CString (*s_languageName)(LONG language);
    void OnScreenCommand(UINT id);
    void OnTransferCommand();

private:
    int m_shownTip = -1;
    void AddHotArea(const RECT& rect, UINT type, CWnd* window);
    void HideTip();
};

// Process-wide values of the frame.
extern int g_tipUnderCursor; // -1 none
extern POINT g_tipShownAt;   // screen point where the current tip was shown
extern int g_extraWidth;     // client width beyond 642
extern int g_extraHeight;    // client height beyond 482

// The frame rectangle whose client area is 640 x 480 on this screen; stores its size as the
// application's main window size.
RECT ComputeMainWindowRect(BOOL withMenu);
// A time in a pattern of the string table ("%Y. %B %#d., %#H:%M"), Hungarian month names.
CString FormatTipTime(const char* pattern, time_t when);

inline constexpr UINT kHoverTimer = 0xE000;
inline constexpr UINT kWatchTimer = 0xE001;
