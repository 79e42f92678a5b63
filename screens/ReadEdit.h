#pragma once
// The reading screen's body: a read-only multi-line edit drawn over the paper image, which hands
// its keys and right clicks to the screen first.
#include "ui/DibBitmap.h"
#include "ui/OnlineEdit.h"

// What the body control asks of the screen that owns it.
class CReadEditSink {
public:
    virtual ~CReadEditSink() = default;
    // Non-zero when the screen handled the key.
    virtual int OnEditChar(UINT ch, UINT repeat, UINT flags) = 0;
    virtual int OnEditKeyDown(UINT key, UINT repeat, UINT flags) = 0;
    // The context menu at a point in screen coordinates.
    virtual void TrackContextMenu(int x, int y) = 0;
};

class CReadEdit final : public COnlineEdit {
public:
    static constexpr int kPaperWidth = 630;
    static constexpr int kPaperHeight = 331;
    static constexpr UINT kContextMenuKey = 93;

    CReadEdit() : COnlineEdit(TRUE) {}

    int GetFirstVisibleLine();
    // Scrolls by lines (negative: up), as far as the text goes.
    void LineScroll(int lines);

    BOOL OnEraseBkgnd(CDC* dc) override;
    void OnChar(UINT ch, UINT repeat, UINT flags) override;
    void OnKeyDown(UINT key, UINT repeat, UINT flags) override;
    void OnKeyUp(UINT key, UINT repeat, UINT flags) override;
    void OnSetFocus(CWnd* oldWnd) override;
    void OnRButtonDown(UINT flags, CPoint pt) override;
    void OnMouseMove(UINT flags, CPoint pt) override;

    // Where the paper images go for a client area: x of the sheet and the y of the first one.
    static void PaperPlace(int clientWidth, int firstLine, int lineHeight, int& x0, int& y0);

    CReadEditSink* m_sink = nullptr; // not owned
    CDibBitmap* m_paper = nullptr;   // not owned: the screen's
    int m_background = 0;            // 1: the paper is drawn
    int m_lineHeight = 0;            // measured on first use
    CPoint m_lastMouse{0, 0};        // client coordinates
};
