#pragma once
// The advert banner strip of the banner screens: the current advert's banner picture (animated
// when it has frames), its comment text beside it, the arrows that step through the adverts on
// the mail screens, and the rotation timer.
#include "ui/Bases.h"
#include "ui/DibBitmap.h"
#include "ui/OnlineEdit.h"

class CAnimImage;
class CHuxDoc;
class ReklamRecord;

class CReklamBanner : public CIDWnd {
public:
    static constexpr UINT kWindowId = 3301;
    static constexpr UINT kTextId = 3302;
    static constexpr UINT kRotateTimer = 16964;
    static constexpr UINT kFrameTimer = 16705;
    static constexpr int kPictureWidth = 438;
    static constexpr int kHeight = 64;
    static constexpr int kNoTextLeft = 454;
    // A frame is never shown shorter than this.
    static constexpr UINT kMinFrameMs = 50;

    // mode 1: a mail screen's banner; 0: the advert screen's, which neither steps nor rotates.
    CReklamBanner(CHuxDoc* doc, CROwner* owner, DWORD mode);
    ~CReklamBanner() override;

    // The window in the owner's banner rectangle.
    BOOL CreateInOwner();
    int HitTest(int x, int y, int mode) override;
    // Puts the current advert's comment beside its picture, or hides the text.
    void ShowText();

    // The frame timer's period for a delay in hundredths (0: no timer).
    static UINT FramePeriod(int delay, int frameCount);

    int OnCreate(LPCREATESTRUCT cs) override;
    void OnDestroy() override;
    void PostNcDestroy() override;
    void OnPaint() override;
    BOOL OnEraseBkgnd(CDC*) override { return TRUE; }
    void OnTimer(UINT_PTR id) override;
    void OnLButtonDown(UINT flags, CPoint pt) override;
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) override;

    ReklamRecord* CurrentAdvert() const;
    // The current advert's banner when it can be shown.
    CAnimImage* CurrentImage() const;

    CDibBitmap m_background;
    CDibBitmap m_arrows;
    CHuxDoc* m_pDoc;
    CROwner* m_owner;
    UINT_PTR m_rotateTimer = 0;
    UINT_PTR m_closeTimer = 0;
    UINT_PTR m_frameTimer = 0;
    COnlineEdit m_text;
    DWORD m_mode;
    int m_backX = 67;
    int m_textLeft = kNoTextLeft;

private:
    void RestartFrameTimer();
    void DrawBackground(CDC* dc, int x, int width, int sourceX);
    int ArrowsWidth() const;
};

// The banner, the rotation and the advert screen's picture decoding, for the banner screens.
void InstallReklamBannerHooks();
