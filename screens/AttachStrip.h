#pragma once
// The row of icons under the reading screen's buttons: one for the letter's body and one per
// attachment, paged by the arrows at its left when they do not fit.
#include "core/MailRecord.h"
#include "platform/gui/CWnd.h"
#include "ui/DibBitmap.h"

class CReadView;

// The strip's layout from the skin.
struct AttachStripLayout {
    int h = 32;      // height of the strip and its icons
    int xOn = 0;     // source x of the active page arrows
    int arrows = 16; // A: width of the arrow area
    int xOff = 16;   // source x of the inactive arrows and the filler
    int xBody = 32;
    int wBody = 32;
    int xText = 64;
    int xBin = 96;
    int w = 32;       // width of an attachment icon
    int perPage = 16; // P
    static AttachStripLayout FromSkin();
};

class CAttachStrip final : public CWnd {
public:
    static constexpr UINT kBitmap = 238;
    enum : int {
        kHitNextPage = 1460,
        kHitPrevPage = 1461,
        kHitBody = 1462,
        kHitText = 1463,
        kHitBinary = 1464
    };

    CAttachStrip();
    BOOL Create(CReadView* owner, const RECT& rect, CWnd* parent, UINT id);

    void SetMail(MailRecord* mail);
    void SelectNext();
    void SelectPrev();
    int HitTest(int x, int y, int mode);

    void OnLButtonDown(UINT flags, CPoint pt) override;
    void OnPaint() override;
    void OnKeyDown(UINT key, UINT repeat, UINT flags) override;

    int AttachmentCount() const;
    // The selected attachment, or null for the body.
    AttachmentRecord* Selected() const;
    // The icon place (1..P) under x on the shown page, or 0.
    int PlaceAt(int x) const;

    CDibBitmap m_bitmap;
    CReadView* m_owner = nullptr; // not owned
    AttachStripLayout m_layout;
    MailRecord* m_mail = nullptr; // not owned
    int m_shownPage = 0;
    int m_selected = 0; // 1-based; 0 the body
    int m_position = 0; // 1-based place on its page; 0 with the body
    int m_selectedPage = 0;
    int m_pageCount = 1;

private:
    void Changed();
};
