#pragma once
// The transfer screen: the lamps, the progress of the transfer, its log, and the dial-up
// settings, over the transfer's control (session/OnlineTransfer.h), which it drives with the
// user's commands and which tells it what to show.
#include <memory>

#include "platform/gui/Controls.h"
#include "platform/gui/DocView.h"
#include "session/OnlineTransfer.h"
#include "session/screen/BlinkButton.h"
#include "ui/Bases.h"
#include "ui/OnlineEdit.h"
#include "ui/SkinReader.h"

class CHuxDoc;

class COnline : public CROwner, public COnlineTransfer::Display {
public:
    enum : UINT {
        kIdPrefix = 102,
        kIdDialUp = 103,
        kIdLog = 104,
        kIdUpdate = 106,
        kIdLocations = 108,
        kIdNumber = 109,
        kTextDialUp = 61001,
        kTextUpdate = 61002,
        kTextPrefixLabel = 61003,
        kTextLocationLabel = 61004,
        kIdStopLamp = 32780,
        kIdStartLamp = 32804,
        kCmdStart = 1206,
        kCmdLeave = 1215,
        kCmdNotice = 32807,
        kHotLeave = 1309,
        kHotContextHelp = 1399,
        kHelpScreen = 1835,
        kAnimationTimer = 0x4242,
    };
    // The skin's layout values.
    enum : UINT {
        kSkinStartLamp = 57350,
        kSkinStopLamp = 57351,
        kSkinStopLampColumn = 57352,
        kSkinLocations = 57390,
        kSkinPrefix = 57353,
        kSkinDialUp = 57359,
        kSkinNumber = 57391,
        kSkinLog = 57355,
        kSkinLogText = 57356,
        kSkinLogBack = 57357,
        kSkinUpdate = 57836,
    };

    COnline();
    ~COnline() override;

    // Creates the screen as a child of the parent over the document.
    BOOL Create(CWnd* parent, const RECT& rect, CHuxDoc* doc);
    int OnCreate(LPCREATESTRUCT cs) override;
    void OnDraw(CDC* dc) override;
    BOOL OnEraseBkgnd(CDC*) override { return TRUE; }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnUpdate(CDocumentObserver* sender, LPARAM hint, CObject* hintObject) override;
    void OnDestroy() override;
    void OnTimer(UINT_PTR id) override;
    void OnSize(UINT type, int cx, int cy) override;
    int HitTest(int x, int y, int mode) override;
    void OnLButtonDown(UINT flags, CPoint pt) override;
    void OnBannerClick(int kind) override;
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) override;

    void OnStart();
    // Esc and the door: 1 when the screen is to be left for the house screen.
    int LeaveScreen();
    void OnLeaveCommand() { LeaveScreen(); }
    void OnDialSettingsChanged();
    RECT LabelRect(UINT skinRect);
    void SaveSettings();
    void AddLogLine(const CString& text) { m_transfer->AddLogLine(text); }

    // What the transfer tells the screen.
    void LampsChanged() override;
    void SceneStateChanged(int a, int b) override;
    void ProgressChanged() override;
    void AppendLog(const CString& text) override;

    CHuxDoc* GetDoc() const { return m_pDoc; }

    std::unique_ptr<COnlineTransfer> m_transfer;
    CDibBitmap m_lampImages;
    CSkinBitmap m_backVert;
    CSkinBitmap m_backHorz;
    COnlineEdit m_log;
    CBlinkButton m_stopLamp;
    CBlinkButton m_startLamp;
    CEdit m_prefix;
    CButton m_dialUp;
    // Only while a program update is pending: checked while it is being received.
    CButton m_update;
    BOOL m_updateShown = FALSE;
    CComboBox m_locations;
    CStatic m_prefixLabel;
    CStatic m_locationLabel;
    CEdit m_number;
    CStringArray m_accessNumbers;
    // The skin's animation of the transfer; null when the skin has none.
    CScreenPlugin* m_scene = nullptr;

private:
    void BuildControls();
    BOOL IsLabel(const CWnd* wnd) const;
    static constexpr COLORREF kLabelColour = RGB(0, 0, 102);
    void PlaceControls();
    // A skin rectangle for the current screen size.
    static RECT SkinRect(UINT id);
    CBrush m_logBrush;
    CHuxDoc* m_pDoc = nullptr;
};
