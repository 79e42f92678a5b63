#pragma once
// The picture shown for a moment at start-up, and the same window as the about box with the
// installation number, the program version and the skin version. At most one is open.
#include <functional>

#include "platform/gui/CWnd.h"
#include "ui/DibBitmap.h"

struct MSG;

class CSplashWindow : public CWnd {
public:
    static void EnableSplashScreen(BOOL enable);
    // Nothing while the splash is off, or while one is open.
    static void ShowSplashScreen(CWnd* parent, BOOL autoClose, LONG installNumber);
    // A key or mouse-button press closes an open splash and goes no further.
    static BOOL PreTranslateAppMessage(MSG* msg);
    static void HideSplashScreen();
    static CSplashWindow* Current() { return s_current; }
    // The windows of start-up come one after the other: a step queued here runs once no splash
    // is open and every step queued before it has ended (a modal step ends when it closes).
    static void AfterSplash(std::function<void()> step);

    int OnCreate(LPCREATESTRUCT cs) override;
    void OnPaint() override;
    void OnTimer(UINT_PTR id) override;
    void PostNcDestroy() override;

    LONG m_installNumber = 0;
    BOOL m_autoClose = FALSE;
    CDibBitmap m_picture;
    COLORREF m_textColor = RGB(255, 255, 255);
    POINT m_versionOrigin{};
    POINT m_identifierOrigin{};
    POINT m_skinOrigin{};

private:
    CSplashWindow() = default;
    BOOL Create(CWnd* parent);

    static void ScheduleSteps();
    static void RunSteps();

    static BOOL s_enabled;
    static CSplashWindow* s_current;
};
