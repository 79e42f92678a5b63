#pragma once
// The address-book screen: the flat's book as a four-column list under a header that sorts and
// resizes, with add, edit, delete, export and import, and a pick mode in which leaving puts the
// chosen entries into the letter being written.
#include <vector>

#include "platform/gui/Controls.h"
#include "ui/Bases.h"
#include "ui/ButtonBar.h"
#include "ui/DibBitmap.h"

class CNotesz;
class CNoteszView;
class NoteszEntry;

// The text of a letter's field after the picked entries are added: To takes one address a line,
// cc and bcc a comma-separated list. Names holding characters that separate or mark addresses
// are quoted so that the field reads back as the same recipients.
CString AppendPickedEntries(const CString& field, int target, const std::vector<const NoteszEntry*>& picked);
// Column i dragged to width w: the change comes from the widest column right of it, which keeps
// at least 20 pixels. FALSE when nothing changed.
BOOL ResizeNoteszColumns(int widths[4], int i, int w);
// Makes the four columns fill the 630-pixel band: the widest of columns 1 to 3 takes the
// difference, keeping at least 20 pixels.
void FitNoteszColumns(int widths[4]);

class CAddressListWnd : public CIDWnd {
public:
    explicit CAddressListWnd(CNoteszView* owner);

    int HitTest(int x, int y, int mode) override;
    int OnCreate(LPCREATESTRUCT cs) override;
    void OnPaint() override;
    BOOL OnEraseBkgnd(CDC*) override { return TRUE; }
    void OnSize(UINT type, int cx, int cy) override;
    void OnLButtonDown(UINT flags, CPoint pt) override;
    void OnLButtonUp(UINT flags, CPoint pt) override;
    void OnLButtonDblClk(UINT flags, CPoint pt) override;
    void OnRButtonDown(UINT flags, CPoint pt) override;
    void OnRButtonUp(UINT flags, CPoint pt) override;
    void OnMouseMove(UINT flags, CPoint pt) override;
    void OnKeyDown(UINT ch, UINT repeat, UINT flags) override;
    void OnVScroll(UINT code, UINT pos, CScrollBar* bar) override;
    BOOL OnMouseWheel(UINT flags, short delta, CPoint pt) override;

    // Selection by keys: VK_UP, VK_DOWN, VK_PRIOR, VK_NEXT, VK_HOME, VK_END.
    void MoveSelection(UINT vk);
    void SelectAll();
    void ClearSelection();
    void SelectRow(int row, BOOL on);
    // Range 0 to max(0, entries - full rows + 4), page 5.
    void UpdateScrollRange();
    void ScrollTo(int first);
    void EnsureVisible(int row);
    int RowAt(CPoint pt) const;
    int BandLeft() const;
    int Count() const;

    CNoteszView* m_owner;
    CDibBitmap m_background;
    CDibBitmap m_certificateIcons;
    CBrush m_grey;
    CScrollBar m_scroll;
    int m_rowHeight = 16;
    int m_charWidth = 7;
    int m_visibleRows = 1;
    int m_firstRow = 0;
    int m_anchor = 0;
    int m_dragMode = 0; // 0 none, 1 selecting, 2 unselecting (right button)
    BOOL m_captured = FALSE;
    BOOL m_pressSelected = FALSE;
    CPoint m_lastPress;
    int m_paintedCount = -1;
    std::vector<BYTE> m_dirty;
};

class CNoteszView : public CIDOwner {
public:
    enum : UINT { kListId = 1000, kHeaderId = 1010 };
    CNoteszView();
    ~CNoteszView() override;

    // Made as a child of parent for the document (the main frame makes it through its registry).
    BOOL Create(CWnd* parent, const RECT& rect, CHuxDoc* doc);
    int OnCreate(LPCREATESTRUCT cs) override;
    void OnDestroy() override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnDraw(CDC* dc) override;
    BOOL OnEraseBkgnd(CDC*) override { return TRUE; }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void OnLButtonDown(UINT flags, CPoint pt) override;
    int HitTest(int x, int y, int mode) override;

    void OnAdd();
    void OnEdit();
    void OnDelete(BOOL byKey);
    void OnExport();
    void OnImport();
    void OnLeave();
    void OnSortColumn(int c);
    void OnTrackColumn(int i, int w, BOOL end);
    // The double click of a row: in pick mode that entry alone is picked, else it is edited.
    void OnRowDoubleClick(int row);

    CNotesz* Book() const;
    BOOL IsPickMode() const;
    // The screen the user leaves to; in a test without a main frame, kept in m_leftTo.
    void SwitchTo(int screen);
    void Resort();
    void StoreColumns();
    void UpdateHeader();

    CHuxDoc* m_pDoc = nullptr;
    CAddressListWnd m_list;
    CHeaderCtrl m_header;
    RECT m_listRect{};
    RECT m_headerRect{};
    int m_bounds[5] = {5, 0, 0, 0, 0};
    int m_widths[4] = {104, 169, 197, 160};
    int m_sortColumn = 0;
    CBitmap m_sortArrow;
    CDibBitmap m_frame[3];
    CDibBitmap m_picture;
    CButtonBar m_buttons;
    CWnd* m_focusMemory = nullptr;
    int m_leftTo = 0;

private:
    void ComputeBounds();
};

// Registers the address-book screen with the main frame.
void RegisterNoteszScreen();
