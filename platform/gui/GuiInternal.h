#pragma once
// Inside the layer only: the pieces that the window, control, dialog and loop code share.
#include <QPoint>
#include <QRect>

#include "platform/gui/QtBridge.h"

class QEvent;

struct GuiInternal {
    static void ForgetImpl(CWnd* wnd);
    static void SetImpl(CWnd* wnd, WndImpl* impl);
    static void PlaceWidget(WndImpl* impl, const QRect& windowRect);
    static QPoint ClientOrigin(WndImpl* impl);
    static void ApplyMinMax(CWnd* wnd);
    static void DestroyTree(CWnd* root);
    static void Detach(CWnd* wnd);
    static void SyncGeometry(WndImpl* impl);
    // Asks the window for its client rectangle (WM_NCCALCSIZE) and sets up its non-client strip.
    static void CalcNonClient(WndImpl* impl);
    static void StyleChanged(WndImpl* impl, DWORD oldStyle);
    static void Activate(QWidget* top);
    static bool HasTimer(CWnd* wnd, UINT_PTR id, int* qtId);
    static LRESULT LayerDefault(CWnd* wnd, UINT m, WPARAM w, LPARAM l);
    static LRESULT ToolkitDefault(CWnd* wnd, QEvent* qt, WidgetLink* link, UINT m, WPARAM original, WPARAM w,
                                  LPARAM l, bool deferBase);
    static void DrawOwnerButton(WndImpl* impl);
    static void NoteGlobalInput(QEvent* e);
    static void SetCursorPosition(QPoint p);
    static BOOL PreTranslate(MSG* msg);

    // Controls.
    // The control kind of a window class (Generic for the program's own classes).
    static WidgetKind ControlKindOf(const CString& cls, DWORD style);
    static QWidget* CreateControlWidget(WndImpl* impl, QWidget* parent);
    static bool ControlDefProc(WndImpl* impl, UINT m, WPARAM w, LPARAM l, LRESULT* result);
    static void ControlFocusNotify(WndImpl* impl, bool gotFocus);
    static void NotifyParent(WndImpl* impl, UINT code);
    // Wrappers the layer makes for windows that no object of the program owns yet (dialog items).
    static CWnd* MakeTemporary(WidgetKind kind);
    static bool IsTemporary(CWnd* wnd);
};

class QKeyEvent;
UINT VkFromQtKey(int key);
// The virtual key of a key event: the digit row by its physical keys, so that Shift with a digit
// (or a layout that puts other characters there) still gives that digit's key.
UINT VkFromKeyEvent(const QKeyEvent* event);
int QtKeyFromVk(UINT vk);
