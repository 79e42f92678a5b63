#pragma once
// A flat's mail filter rules: the ordered list of rules and the dialog that edits one rule.
#include <memory>

#include "platform/gui/Controls.h"
#include "ui/IDDialog.h"

class UserSlot;
class CMailFilterList;
class CMailFilterRule;
class FilterCondition;

// One row of condition controls of the rule dialog. Row 0 is the template's own; the others
// are copies made when the dialog starts, with the ids + 1000 x row.
class FilterConditionRow {
public:
    enum { kControls = 9 };
    enum Slot { kDelete, kJoin, kField, kOperator, kScope, kText, kDate, kNumber, kSpin };
    static const UINT kBaseIds[kControls];

    // Takes row 0's controls from the dialog, or makes copies of them for a later row.
    BOOL Attach(CWnd* dialog, int row);
    void Load(const FilterCondition& condition);
    std::unique_ptr<FilterCondition> Save() const;
    void Update();
    void Show(BOOL on);
    void MoveBy(int rows);
    BOOL UsesControl(UINT id) const;
    DWORD Field() const;

    CWnd* Control(Slot slot) const { return m_controls[slot]; }
    CComboBox* Combo(Slot slot) const { return static_cast<CComboBox*>(m_controls[slot]); }

    BOOL m_owned = FALSE;
    int m_count = kControls;
    CWnd* m_controls[kControls] = {};
    std::unique_ptr<CWnd> m_own[kControls];
    int m_fieldShown = -1;
    int m_row = 0;
    // The dialog is not visible yet while it starts: the row keeps its own state.
    BOOL m_shown = FALSE;

private:
    static std::unique_ptr<CWnd> MakeControl(Slot slot);
    void PlaceOperator();
    void ShowValue();
};

class CFilterRuleDlg : public CIDDialog {
public:
    enum : UINT {
        IDD = 310,
        kName = 1279,
        kImportant = 2318,
        kMoveOrCopyOn = 2312,
        kIconOn = 2360,
        kDeleteAtCentre = 2315,
        kColourOn = 2353,
        kMarkRead = 2368,
        kNote = 1287,
        kAll = 2305,
        kAny = 2307,
        kIconSpin = 2408,
        kMoveOrCopy = 1291,
        kTarget = 1271,
        kAddRow = 2325,
        kChooseColour = 2345,
        kSwatch = 2401,
        kPreview = 2409,
        kSeparator = 2404,
        kBefore = 2406,
        kAfter = 2407,
    };
    enum { kRows = 5, kRowPitch = 28 };
    CFilterRuleDlg(CMailFilterRule* rule, UserSlot* flat, CWnd* parent = nullptr);
    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnVScroll(UINT code, UINT pos, CScrollBar* bar) override;
    void OnLButtonDown(UINT flags, CPoint pt) override;
    void OnPaint() override;

    void AddRow();
    void DeleteRow(int index);
    void SetJoinLabels();
    void EnableActions();
    // Moves every control below the separator and grows the dialog by `rows` row pitches.
    void ShiftBelowSeparator(int rows);
    void ChooseColour();
    int UsedRows() const { return m_usedRows; }
    FilterConditionRow& Row(int i) { return m_rows[i]; }

    CMailFilterRule* m_rule;
    UserSlot* m_flat;
    COLORREF m_colour = 0;
    CDibBitmap m_icons;
    FilterConditionRow m_rows[kRows];
    // The rows in use come first, in the rule's order.
    int m_order[kRows] = {0, 1, 2, 3, 4};
    int m_usedRows = 1;
    int m_separatorY = 0;
};

class CMailFilterDlg : public CIDDialog {
public:
    enum : UINT {
        IDD = 312,
        kList = 1040,
        kUp = 2359,
        kNew = 2399,
        kChange = 2400,
        kDown = 2365,
        kDelete = 2352,
    };
    CMailFilterDlg(UserSlot* flat, CWnd* parent = nullptr);
    ~CMailFilterDlg() override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    void OnNew();
    void OnChange();
    void OnMove(int by);
    void OnDelete();
    void EnableButtons();
    CCheckListBox* List() { return &m_list; }

    UserSlot* m_flat;
    std::unique_ptr<CMailFilterList> m_work;
    CCheckListBox m_list;
};
