#pragma once
// Windows: each CWnd owns one widget of the toolkit, which hands its events to the window as
// messages (WindowProc with message, wParam, lParam). Handlers are virtual OnXxx members for the
// standard messages and map entries for commands, notifications and the program's own messages.
#include <functional>
#include <map>
#include <vector>

#include "platform/base/CDocument.h"
#include "platform/gui/Gdi.h"
#include "platform/gui/RuntimeClass.h"
#include "platform/gui/WinDefs.h"

class CMenu;
class CScrollBar;
struct CCreateContext;
struct WndImpl;

class CCmdTarget : public CObject {
public:
    static const CRuntimeClass classInfo;
    virtual const CRuntimeClass* GetRuntimeClass() const { return &classInfo; }
    BOOL IsKindOf(const CRuntimeClass* cls) const { return GetRuntimeClass()->IsDerivedFrom(cls); }

    // Commands (WM_COMMAND) and notifications (WM_NOTIFY) of the map: TRUE when one handled it.
    virtual BOOL OnCmdMsg(UINT id, int code, NMHDR* notify = nullptr, LRESULT* result = nullptr);

    // The wait cursor over the whole application; calls nest (Cursors.h).
    void BeginWaitCursor();
    void EndWaitCursor();
    void RestoreWaitCursor();

protected:
    template <class T> void MapCommand(UINT id, void (T::*fn)()) {
        T* self = static_cast<T*>(this);
        AddEntry({kCommand, 0, 0, id, id, [self, fn](UINT, NMHDR*, LRESULT*) { (self->*fn)(); }, {}});
    }
    template <class T> void MapCommandRange(UINT first, UINT last, void (T::*fn)(UINT)) {
        T* self = static_cast<T*>(this);
        AddEntry(
            {kCommand, 0, 0, first, last, [self, fn](UINT id, NMHDR*, LRESULT*) { (self->*fn)(id); }, {}});
    }
    // A control notification sent with WM_COMMAND (BN_CLICKED, EN_CHANGE, CBN_SELCHANGE ...).
    template <class T> void MapControl(UINT code, UINT id, void (T::*fn)()) {
        T* self = static_cast<T*>(this);
        AddEntry({kControl, 0, code, id, id, [self, fn](UINT, NMHDR*, LRESULT*) { (self->*fn)(); }, {}});
    }
    template <class T> void MapNotify(UINT code, UINT id, void (T::*fn)(NMHDR*, LRESULT*)) {
        T* self = static_cast<T*>(this);
        AddEntry(
            {kNotify, 0, code, id, id, [self, fn](UINT, NMHDR* n, LRESULT* r) { (self->*fn)(n, r); }, {}});
    }
    // Any message by number, answered with the handler's result.
    template <class T> void MapMessage(UINT message, LRESULT (T::*fn)(WPARAM, LPARAM)) {
        T* self = static_cast<T*>(this);
        AddEntry(
            {kMessage, message, 0, 0, 0, {}, [self, fn](WPARAM w, LPARAM l) { return (self->*fn)(w, l); }});
    }

    enum EntryKind { kCommand, kControl, kNotify, kMessage };
    struct MapEntry {
        EntryKind kind;
        UINT message;
        UINT code;
        UINT first;
        UINT last;
        std::function<void(UINT id, NMHDR* notify, LRESULT* result)> onCommand;
        std::function<LRESULT(WPARAM, LPARAM)> onMessage;
    };
    // A later entry for the same key wins, so a derived class overrides its base.
    void AddEntry(MapEntry entry) { m_map.push_back(std::move(entry)); }
    const MapEntry* FindMessageEntry(UINT message) const;

private:
    std::vector<MapEntry> m_map;
};

class CWnd : public CCmdTarget {
    DECLARE_DYNAMIC(CWnd)

public:
    CWnd();
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return this ? m_hWnd : nullptr; }
    static CWnd* FromHandle(HWND hwnd);
    static CWnd* FromHandlePermanent(HWND hwnd) { return FromHandle(hwnd); }

    // Creation and destruction.
    virtual BOOL Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                        UINT id, CCreateContext* context = nullptr);
    virtual BOOL CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, int x, int y,
                          int cx, int cy, HWND parent, HMENU idOrMenu, LPVOID param = nullptr);
    BOOL CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect,
                  CWnd* parent, UINT id, LPVOID param = nullptr);
    virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
    virtual BOOL DestroyWindow();
    virtual void PostNcDestroy() {}
    BOOL SubclassWindow(HWND hwnd);
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    HWND UnsubclassWindow();
    BOOL Attach(HWND hwnd) { return SubclassWindow(hwnd); }
    HWND Detach() { return UnsubclassWindow(); }

    // Messages.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Default();
    virtual BOOL PreTranslateMessage(MSG* msg);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
    // A notification to the parent, first offered to the control that sent it.
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    WNDPROC GetWindowProc() const;
    WNDPROC SetWindowProc(WNDPROC proc);
    // The message being handled, for Default().
    const MSG* GetCurrentMessage() const;
    // Messages to a child by id.
    LRESULT SendDlgItemMessage(int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    void SendMessageToDescendants(UINT message, WPARAM wParam = 0, LPARAM lParam = 0, BOOL deep = TRUE);

    // Timers: WM_TIMER with the id; setting an id again replaces its timer.
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, void* unused = nullptr);
    BOOL KillTimer(UINT_PTR id);

    // Geometry, in the parent's client coordinates for child windows and in screen coordinates for
    // top-level windows.
    void GetWindowRect(LPRECT rect) const;
    void GetClientRect(LPRECT rect) const;
    void ClientToScreen(LPPOINT pt) const;
    void ClientToScreen(LPRECT rect) const;
    void ScreenToClient(LPPOINT pt) const;
    void ScreenToClient(LPRECT rect) const;
    void MapWindowPoints(CWnd* to, LPPOINT pts, UINT count) const;
    void MapWindowPoints(CWnd* to, LPRECT rect) const;
    void MoveWindow(int x, int y, int cx, int cy, BOOL repaint = TRUE);
    void MoveWindow(const RECT* rect, BOOL repaint = TRUE);
    BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags);
    void CenterWindow(CWnd* alternateOwner = nullptr);
    BOOL GetWindowPlacement(WINDOWPLACEMENT* wp) const;
    BOOL SetWindowPlacement(const WINDOWPLACEMENT* wp);
    int SetWindowRgn(const CRgn* region, BOOL redraw);

    // State.
    BOOL ShowWindow(int cmd);
    BOOL IsWindowVisible() const;
    BOOL IsWindowEnabled() const;
    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsZoomed() const;
    BOOL IsIconic() const;
    BOOL IsWindow() const { return m_hWnd != nullptr; }
    void SetWindowText(LPCTSTR text);
    int GetWindowText(LPTSTR buffer, int max) const;
    void GetWindowText(CString& text) const;
    int GetWindowTextLength() const;
    void SetFont(CFont* font, BOOL redraw = TRUE);
    CFont* GetFont() const;
    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
    BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0);
    int GetClassName(LPTSTR buffer, int max) const;
    CString GetClassName() const;
    int GetDlgCtrlID() const;
    int SetDlgCtrlID(int id);

    // Relations.
    CWnd* GetParent() const;
    CWnd* SetParent(CWnd* parent);
    CWnd* GetOwner() const;
    CWnd* GetTopLevelParent() const;
    CWnd* GetDlgItem(int id) const;
    CWnd* GetWindow(UINT relation) const;
    CWnd* GetNextWindow(UINT relation = GW_HWNDNEXT) const { return GetWindow(relation); }
    BOOL IsChild(const CWnd* wnd) const;
    static CWnd* GetFocus();
    CWnd* SetFocus();
    static CWnd* GetCapture();
    CWnd* SetCapture();
    static CWnd* GetActiveWindow();
    CWnd* SetActiveWindow();
    BOOL SetForegroundWindow();
    void BringWindowToTop();
    static CWnd* WindowFromPoint(POINT screen);
    CWnd* ChildWindowFromPoint(POINT client) const;
    CMenu* GetSystemMenu(BOOL revert);

    // The clipboard opened for this window (Clipboard.h).
    BOOL OpenClipboard();
    // Files dropped from the desktop reach the window as WM_DROPFILES (DragDrop.h).
    void DragAcceptFiles(BOOL accept = TRUE);
    // Keyboard handling of a modeless dialog for a message meant for it or its controls: TRUE
    // when the dialog took the message.
    BOOL IsDialogMessage(MSG* msg);

    // Painting.
    void Invalidate(BOOL erase = TRUE);
    void InvalidateRect(const RECT* rect, BOOL erase = TRUE);
    void ValidateRect(const RECT* rect);
    void UpdateWindow();
    BOOL RedrawWindow(const RECT* rect = nullptr, const CRgn* region = nullptr,
                      UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    CDC* GetDC();
    // A context on the whole window, non-client strip included.
    CDC* GetWindowDC();
    int ReleaseDC(CDC* dc);
    CDC* BeginPaint(PAINTSTRUCT* ps);
    void EndPaint(const PAINTSTRUCT* ps);

    // The vertical (SB_VERT) scroll information of an edit, in lines; FALSE for other windows.
    BOOL GetScrollInfo(int bar, LPSCROLLINFO info, UINT mask = SIF_ALL);

    // Dialog-item helpers.
    void SetDlgItemText(int id, LPCTSTR text);
    int GetDlgItemText(int id, CString& text) const;
    void SetDlgItemInt(int id, UINT value, BOOL isSigned = TRUE);
    UINT GetDlgItemInt(int id, BOOL* translated = nullptr, BOOL isSigned = TRUE) const;
    void CheckDlgButton(int id, UINT check);
    UINT IsDlgButtonChecked(int id) const;
    void CheckRadioButton(int first, int last, int check);

    // Modality flags that a modal loop keeps.
    UINT m_nFlags = 0;

    // Standard message handlers; each default passes the message to DefWindowProc.
    virtual int OnCreate(LPCREATESTRUCT cs);
    virtual void OnDestroy();
    virtual void OnNcDestroy();
    virtual void OnSize(UINT type, int cx, int cy);
    virtual void OnMove(int x, int y);
    virtual void OnPaint();
    virtual BOOL OnEraseBkgnd(CDC* dc);
    virtual void OnTimer(UINT_PTR id);
    virtual void OnMouseMove(UINT flags, CPoint pt);
    virtual void OnLButtonDown(UINT flags, CPoint pt);
    virtual void OnLButtonUp(UINT flags, CPoint pt);
    virtual void OnLButtonDblClk(UINT flags, CPoint pt);
    virtual void OnRButtonDown(UINT flags, CPoint pt);
    virtual void OnRButtonUp(UINT flags, CPoint pt);
    virtual void OnRButtonDblClk(UINT flags, CPoint pt);
    virtual void OnMButtonDown(UINT flags, CPoint pt);
    virtual void OnMButtonUp(UINT flags, CPoint pt);
    virtual BOOL OnMouseWheel(UINT flags, short delta, CPoint pt);
    virtual void OnKeyDown(UINT ch, UINT repeat, UINT flags);
    virtual void OnKeyUp(UINT ch, UINT repeat, UINT flags);
    virtual void OnChar(UINT ch, UINT repeat, UINT flags);
    virtual void OnSysKeyDown(UINT ch, UINT repeat, UINT flags);
    virtual void OnSetFocus(CWnd* oldWnd);
    virtual void OnKillFocus(CWnd* newWnd);
    virtual void OnClose();
    virtual void OnShowWindow(BOOL show, UINT status);
    virtual void OnGetMinMaxInfo(MINMAXINFO* info);
    virtual void OnSysCommand(UINT id, LPARAM lParam);
    virtual HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
    virtual void OnDrawItem(int id, LPDRAWITEMSTRUCT dis);
    virtual void OnCaptureChanged(CWnd* wnd);
    virtual void OnEnable(BOOL enable);
    virtual void OnInitMenu(CMenu* menu);
    virtual void OnWindowPosChanging(WINDOWPOS* pos);
    virtual BOOL OnQueryNewPalette();
    virtual void OnPaletteChanged(CWnd* focusWnd);
    virtual void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
    virtual void OnHScroll(UINT code, UINT pos, CScrollBar* bar);

    WndImpl* Impl() const { return m_impl; }

protected:
    friend struct WndImpl;
    friend struct GuiInternal;
    WndImpl* m_impl = nullptr;
};

// The standard window procedure: the window's WindowProc.
LRESULT AfxWndProc(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProc(WNDPROC proc, CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam);
// The window procedure of a class by name ("Edit", "Button" ...), null for an unknown class.
WNDPROC GetClassWindowProc(const char* className);
// A class of the program's own windows: its name, valid for the life of the process.
LPCTSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor = nullptr, HBRUSH background = nullptr,
                            HICON icon = nullptr);
HCURSOR LoadStandardCursor(const char* id);

// Messages to windows by handle; posting is safe from any thread.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
BOOL IsWindow(HWND hwnd);
// Runs the pre-translation chain and dispatches a message, as the message loop does.
BOOL AfxPreTranslateMessage(MSG* msg);
LRESULT DispatchMessage(const MSG* msg);

BOOL ReleaseCapture();
#define CW_USEDEFAULT ((int)0x80000000)

// Input state kept by the layer from the input it has seen.
SHORT GetKeyState(int vk);
SHORT GetAsyncKeyState(int vk);
BOOL GetCursorPos(LPPOINT pt);
int GetSystemMetrics(int index);
DWORD GetMessageTime();
POINT GetMessagePos();
void MessageBeep(UINT type);
