#pragma once
// The folder screen: a flat's desk with the chest of drawers, the strip of command buttons, the
// column header and the list of the working folder's mails.
#include "platform/gui/Controls.h"
#include "ui/Bases.h"
#include "ui/DibBitmap.h"
#include "ui/SkinReader.h"

class CDrawerChest;
class CHuxFolder;
class CMailList;
class CSelView;
class UserSlot;

class CSelStrip : public CIDWnd {
public:
    enum : int { kFirstButton = 1330, kHelpButton = 1399 };
    explicit CSelStrip(CSelView* owner);
    int HitTest(int x, int y, int mode) override;
    void OnPaint() override;
    BOOL OnEraseBkgnd(CDC*) override { return TRUE; }
    void OnLButtonDown(UINT flags, CPoint pt) override;
    CSelView* m_owner;
    RECT m_rects[7];
    CSkinBitmap m_background; // bitmap 193, widened at the skin's split column
};

class CSelView : public CIDOwner {
public:
    enum : UINT {
        kListId = 1000,
        kChestId = 1001,
        kStripId = 1002,
        kHeaderId = 1010,
        kCmdLeave = 1215,
        kCmdSelectAll = 1211,
        kCmdDelete = 1217,
        kCmdSearch = 1216,
        kCmdInfo = 1212,
        kCmdSortDate = 1206,
        kCmdEmptyTrash = 35697,
        kCmdRowUp = 1213,
        kCmdRowDown = 1214,
        kCmdIntro = 32808,
        kCmdImportant = 10000,
    };
    // Drop answers of HitTestDrop.
    enum : int { kDropNone = 0, kDropList = 1, kDropRead = 201, kDropWrite = 202 };

    CSelView();
    ~CSelView() override;

    int OnCreate(LPCREATESTRUCT cs) override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnDraw(CDC* dc) override;
    BOOL OnEraseBkgnd(CDC*) override { return TRUE; }
    void OnKeyDown(UINT ch, UINT repeat, UINT flags) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    int HitTest(int x, int y, int mode) override;

    UserSlot* Flat() const;
    CHuxFolder* Working() const;
    int WorkingIndex() const;

    void SelectDrawer(int index, BOOL saveScroll, BOOL absolute);
    void OnSelectLevel(int i);
    void OnLevelWrite(int i);
    void OnReplyToSelected();
    // Moves the selection as the keys and the delete command do; FALSE when refused.
    BOOL MoveSelectedMails(int target, BOOL absolute);
    int HitTestDrop(int x, int y, BOOL drop);
    void OnDrawerRightClick(int position);
    void EditDrawerRows(int mode);
    void DeleteSelection();
    void OnEmptyTrash();
    void OnLeave();
    void OnAddressBook();
    void OnSearch();
    void OnInfoService();
    void OnImportantMail();
    void OnIntroduction();
    void OnSelectAll();
    void OnSortDate();
    void OnRowUp() { EditDrawerRows(0); }
    void OnRowDown() { EditDrawerRows(3); }
    void SortByColumn(int item);
    void ApplySortKey(int key);
    void TrackColumn(int item, int width, BOOL end);
    void RepaintChest();

    CMailList* m_list = nullptr;
    CDrawerChest* m_chest = nullptr;
    CSelStrip* m_strip = nullptr;
    CHeaderCtrl m_header;
    CDibBitmap m_sortMark; // bitmap 315, beside the sorted column's title
    RECT m_listRect{}, m_chestRect{}, m_stripRect{}, m_headerRect{};
    int m_sortKey = 2;
    int m_edges[5] = {5, 65, 234, 508, 635};

private:
    void Layout();
    void UpdateHeaderItems();
    void MoveCursor(UINT key);
    BOOL MoveByKey(int position, BOOL absoluteIndex);
};

// Registers the folder screen with the main frame.
void RegisterFolderScreen();
