#pragma once
// The advert screen: the current advert's large picture in the screen's frame, its banner that
// neither steps nor rotates, and the answer through the advert's reply form.
#include "ui/Bases.h"
#include "ui/ButtonBar.h"
#include "ui/SkinReader.h"

class ReklamRecord;

class CReklamView : public CROwner {
public:
    static constexpr int kPictureWidth = 630;
    static constexpr int kPictureHeight = 365;
    enum : UINT { kCmdAnswer = 500, kCmdLeave = 1215, kLayoutString = 9600, kBarBitmap = 173 };

    CReklamView();
    ~CReklamView() override;
    BOOL Create(CWnd* parent, const RECT& rect, CHuxDoc* doc);

    int OnCreate(LPCREATESTRUCT cs) override;
    void OnDestroy() override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnDraw(CDC* dc) override;
    int HitTest(int x, int y, int mode) override;
    void OnLButtonDown(UINT flags, CPoint pt) override;
    BOOL OnCmdMsg(UINT id, int code, NMHDR* notify = nullptr, LRESULT* result = nullptr) override;

    // The advert shown: asked of the document each time, so that a list change never leaves a
    // stale pointer here.
    ReklamRecord* Advert() const;
    // Where the picture is drawn; clicks inside it answer the advert.
    RECT PictureRect() const;
    // 1 sent, 0 cancelled, -1 no reply possible.
    int OnAnswer();
    void Leave();

    CHuxDoc* m_pDoc = nullptr;
    CSkinBitmap m_backVert;
    CSkinBitmap m_backHorz;
    CButtonBar m_buttonBar;
    CWnd* m_focusStore = nullptr;
    BOOL m_slotLocked = FALSE;
};

void InstallReklamViewScreen();
