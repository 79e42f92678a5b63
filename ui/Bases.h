#pragma once
// The bases of every screen, child window and form: each answers which tip lies under a point
// (HitTest: 0 a click, 1 the hover tooltip, 2 the help hit test) and registers its rectangle
// with the main frame as a hot area.
#include "platform/gui/CDialog.h"
#include "platform/gui/DocView.h"

class CMainFrame;
class CHuxDoc;

// The frame a window lives in, or null.
CMainFrame* FrameOf(const CWnd* wnd);
// A window's rectangle in its frame's client coordinates.
CRect HotRectOf(const CWnd* wnd);
// The help topic of a hit-test answer: the string id + 0x50000, or 0.
inline DWORD HelpTopicOf(int hit) {
    return hit > 0 ? (DWORD)hit + 0x50000 : 0;
}

class CIDWnd : public CWnd {
public:
    CIDWnd();
    ~CIDWnd() override;
    virtual int HitTest(int x, int y, int mode);
    BOOL Create(LPCTSTR className, LPCTSTR title, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                CCreateContext* context = nullptr) override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnMove(int x, int y) override;
    void OnDestroy() override;
    LRESULT OnHelpHitTest(WPARAM, LPARAM lParam);
};

class CIDOwner : public CView {
public:
    CIDOwner();
    ~CIDOwner() override;
    virtual int HitTest(int x, int y, int mode);
    int OnCreate(LPCREATESTRUCT cs) override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnMove(int x, int y) override;
    void OnDestroy() override;
    LRESULT OnHelpHitTest(WPARAM, LPARAM lParam);
    CHuxDoc* GetHuxDoc() const;
    CString m_text;
};

class CIDForm : public CView {
public:
    explicit CIDForm(UINT templateId);
    ~CIDForm() override;
    virtual int HitTest(int x, int y, int mode);
    BOOL Create(LPCTSTR className, LPCTSTR title, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                CCreateContext* context = nullptr) override;
    BOOL LoadTemplateMetrics();
    int OnCreate(LPCREATESTRUCT cs) override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnMove(int x, int y) override;
    void OnDestroy() override;
    void OnInitialUpdate() override;
    virtual void DoDataExchange(CDataExchange*) {}
    BOOL UpdateData(BOOL save = TRUE);
    LRESULT OnHelpHitTest(WPARAM, LPARAM lParam);
    CHuxDoc* GetHuxDoc() const;

    UINT m_templateId;
    DialogTemplate m_template;
    bool m_hasTemplate = false;
    CString m_text;
    CSize m_templatePixels;
    CSize m_targetSize;
    CFont m_templateFont;
};

// The screens that carry the advert banner.
class CROwner : public CIDOwner {
public:
    explicit CROwner(BOOL houseAdverts = FALSE);
    ~CROwner() override;
    virtual void OnBannerClick(int kind);
    int OnCreate(LPCREATESTRUCT cs) override;
    void OnSize(UINT type, int cx, int cy) override;
    void ShowReklamScreen();
    // The banner rectangle in the screen's current size.
    RECT BannerPlace() const;
    // Moves to the next (direction > 0) or previous advert; seconds is how long the move took
    // when the caller timed it itself (-1: timed here).
    void RotateReklam(int direction, int seconds = -1);
    // The rotation interval after a move that took t seconds: t x 8000 ms when that is longer.
    static DWORD RaisedInterval(DWORD interval, int seconds);

    CWnd* m_pBanner = nullptr;
    BOOL m_houseAdverts;
    // 1 on the mail screens (the banner steps and rotates), 0 on the advert screen.
    DWORD m_bannerMode = 1;
    RECT m_bannerRect;

    // The advert code's part: counting a display, whether the current advert's picture still
    // needs decoding, freeing its pictures, moving in the current set, showing the text in the
    // banner.
    struct Hooks {
        void (*countDisplay)(CHuxDoc&) = nullptr;
        BOOL (*needsDecoding)(CHuxDoc&) = nullptr;
        void (*freePictures)(CHuxDoc&) = nullptr;
        void (*move)(CHuxDoc&, int direction) = nullptr;
        void (*showText)(CROwner&) = nullptr;
        // Makes the banner window (id 3301) in the banner rectangle; it deletes itself.
        CWnd* (*createBanner)(CROwner&) = nullptr;
    };
    static Hooks s_hooks;
    static BOOL s_decoding;
};
