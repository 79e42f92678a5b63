/*
 * Edits a flat's mail filter rules in two nested dialogs. CMailFilterDlg works on a copy of the
 * rule list and hands it to the flat on OK; it opens CFilterRuleDlg on one rule, which writes to
 * that rule only in its own OnOK. Inside, each condition is a FilterConditionRow, a set of
 * controls that loads from and saves to a FilterCondition. Rows are created once, then shown,
 * hidden and moved; m_order maps a screen position to its row, with the rows in use first.
 */
#include "screens/FilterDlgs.h"

#include <climits>
#include <cstdlib>

#include "core/HuxApp.h"
#include "core/MailFilter.h"
#include "core/UserSlot.h"
#include "platform/gui/CommonDialogs.h"

namespace {

// GetWindowRect answers in screen coordinates, while MoveWindow on a child expects those of the
// dialog's client area.
CRect ChildRect(CWnd* dialog, CWnd* child) {
    CRect r;
    child->GetWindowRect(&r);
    dialog->ScreenToClient(&r);
    return r;
}

void MoveChild(CWnd* dialog, CWnd* child, int dy) {
    CRect r = ChildRect(dialog, child);
    child->MoveWindow(r.left, r.top + dy, r.Width(), r.Height());
}

CString LoadText(UINT id) {
    CString text;
    text.LoadString(id);
    return text;
}

// The number edit's text as a decimal number; no digits read as 0.
LONG ReadNumber(const CString& text) {
    // Parsing stops at the first character that is no digit, so "12ab" reads as 12.
    long long n = std::strtoll(text.c_str(), nullptr, 10);
    if (n > LONG_MAX)
        n = LONG_MAX;
    if (n < LONG_MIN)
        n = LONG_MIN;
    return (LONG)n;
}

} // namespace

// The class made for a slot must match the casts elsewhere in the row, such as CDateTimeCtrl for
// kDate. The default case makes the spin button.
std::unique_ptr<CWnd> FilterConditionRow::MakeControl(Slot slot) {
    switch (slot) {
    case kDelete:
        return std::make_unique<CButton>();
    case kJoin:
        return std::make_unique<CStatic>();
    case kField:
    case kOperator:
    case kScope:
        return std::make_unique<CComboBox>();
    case kText:
        return std::make_unique<CEdit>();
    case kDate:
        return std::make_unique<CDateTimeCtrl>();
    case kNumber:
        return std::make_unique<CIDEdit>();
    default:
        return std::make_unique<CSpinButtonCtrl>();
    }
}

// Indexed by Slot, so the order must follow that enum. A copy in row n gets the base id plus 1000
// * n: 2366 becomes 3366 in row 1 and 4366 in row 2.
const UINT FilterConditionRow::kBaseIds[kControls] = {2366, 2402, 1298, 2301, 2414, 1284, 2403, 1295, 2405};

// Row 0 adopts the template's own controls; later rows clone them and own the clones through
// m_own, while m_controls points at whichever applies. Clones are created hidden on top of row 0,
// and MoveBy later brings them to their place. FALSE means a template control is missing or a
// clone could not be created, and the row must not be used.
BOOL FilterConditionRow::Attach(CWnd* dialog, int row) {
    m_row = row;
    m_owned = row > 0;
    for (int i = 0; i < kControls; ++i) {
        CWnd* source = dialog->GetDlgItem(kBaseIds[i]);
        if (!source)
            return FALSE;
        if (row == 0) {
            m_controls[i] = source;
            continue;
        }
        CString text;
        source->GetWindowText(text);
        std::unique_ptr<CWnd> copy = MakeControl((Slot)i);
        if (!copy->CreateEx(source->GetExStyle(), source->GetClassName(), text,
                            source->GetStyle() & ~WS_VISIBLE, ChildRect(dialog, source), dialog,
                            kBaseIds[i] + 1000 * row))
            return FALSE;
        // A window made with CreateEx does not take over the dialog's font by itself.
        copy->SetFont(source->GetFont());
        m_controls[i] = copy.get();
        m_own[i] = std::move(copy);
    }
    auto* spin = static_cast<CSpinButtonCtrl*>(m_controls[kSpin]);
    spin->SetBuddy(m_controls[kNumber]);
    spin->SetRange32(0, 20000000);
    // The operator combo stays empty here because its entries depend on the field; Load or Update
    // fills it.
    FillFieldCombo(*Combo(kField));
    FillAddressScopeCombo(*Combo(kScope));
    Combo(kScope)->SetCurSel(0);
    return TRUE;
}

// Null entries are skipped, so this also works on a row that has not been attached yet.
BOOL FilterConditionRow::UsesControl(UINT id) const {
    for (CWnd* c : m_controls)
        if (c && (UINT)c->GetDlgCtrlID() == id)
            return TRUE;
    return FALSE;
}

DWORD FilterConditionRow::Field() const {
    int sel = Combo(kField)->GetCurSel();
    return (DWORD)(sel < 0 ? 0 : sel) + 1;
}

// Gives the operator combo the scope combo's room when the field is no address. The right edge
// stays fixed: with the scope at 100 to 180 and the operator ending at 300, an address field puts
// the operator at 183 with width 117, another field at 100 with width 200. Since the hidden scope
// combo still supplies the left edge, repeated calls do not drift.
void FilterConditionRow::PlaceOperator() {
    CWnd* dialog = m_controls[kOperator]->GetParent();
    CRect scope = ChildRect(dialog, m_controls[kScope]);
    CRect op = ChildRect(dialog, m_controls[kOperator]);
    const BOOL address = IsAddressField(Field());
    m_controls[kScope]->ShowWindow(address && m_shown ? SW_SHOW : SW_HIDE);
    const int left = address ? scope.right + 3 : scope.left;
    m_controls[kOperator]->MoveWindow(left, op.top, op.right - left, op.Height());
}

// The value controls take turns, and the chosen operator decides which kind is visible.
// MapOperatorIndex turns a combo line into an operator with a last argument of 0, and an operator
// into a line with 1. With no operator selected, none of them shows.
void FilterConditionRow::ShowValue() {
    const BOOL shown = m_shown;
    const int sel = Combo(kOperator)->GetCurSel();
    const int kind =
        sel < 0 ? kValueNone : FilterCondition::GetValueKind((DWORD)MapOperatorIndex(Field(), sel, 0));
    auto show = [&](Slot s, BOOL on) { m_controls[s]->ShowWindow(shown && on ? SW_SHOW : SW_HIDE); };
    show(kNumber, kind == kValueNumber);
    show(kSpin, kind == kValueNumber);
    show(kText, kind == kValueText);
    show(kDate, kind == kValueDate);
}

void FilterConditionRow::Update() {
    const DWORD field = Field();
    if ((int)field != m_fieldShown) {
        FillOperatorCombo(*Combo(kOperator), field);
        Combo(kOperator)->SetCurSel(0);
        m_fieldShown = (int)field;
    }
    PlaceOperator();
    ShowValue();
}

// The operator combo must be filled for the condition's field before a line in it can be selected.
// Setting m_fieldShown along with it keeps a later Update from refilling the combo and losing the
// loaded operator. Selections made from code send no CBN_SELCHANGE, so the placing and showing are
// done here at the end.
void FilterConditionRow::Load(const FilterCondition& condition) {
    condition.FillOperatorCombo(*Combo(kOperator));
    m_fieldShown = (int)condition.m_field;
    Combo(kField)->SetCurSel((int)condition.m_field - 1);
    Combo(kOperator)->SetCurSel(MapOperatorIndex(condition.m_field, (int)condition.m_operator, 1));
    if (condition.IsAddressField())
        Combo(kScope)->SetCurSel((int)condition.m_scope);
    switch (condition.GetValueKind()) {
    case kValueNumber: {
        char digits[24];
        snprintf(digits, sizeof digits, "%ld", (long)condition.m_number);
        m_controls[kNumber]->SetWindowText(digits);
        break;
    }
    case kValueText:
        m_controls[kText]->SetWindowText(condition.m_text);
        break;
    case kValueDate:
        static_cast<CDateTimeCtrl*>(m_controls[kDate])->SetTime(CTime((time_t)condition.m_number));
        break;
    default:
        break;
    }
    PlaceOperator();
    ShowValue();
}

std::unique_ptr<FilterCondition> FilterConditionRow::Save() const {
    auto condition = std::make_unique<FilterCondition>();
    condition->m_field = Field();
    const int sel = Combo(kOperator)->GetCurSel();
    condition->m_operator = (DWORD)MapOperatorIndex(condition->m_field, sel < 0 ? 0 : sel, 0);
    if (condition->IsAddressField()) {
        const int scope = Combo(kScope)->GetCurSel();
        condition->m_scope = scope < 0 ? kScopeAnyName : (DWORD)scope;
    }
    CString text;
    switch (condition->GetValueKind()) {
    case kValueNumber:
        m_controls[kNumber]->GetWindowText(text);
        condition->m_number = ReadNumber(text);
        break;
    case kValueText:
        m_controls[kText]->GetWindowText(condition->m_text);
        break;
    case kValueDate: {
        CTime time;
        static_cast<CDateTimeCtrl*>(m_controls[kDate])->GetTime(time);
        condition->m_number = (LONG)time.GetTime();
        break;
    }
    default:
        break;
    }
    return condition;
}

void FilterConditionRow::Show(BOOL on) {
    // Set first, because PlaceOperator and ShowValue read it.
    m_shown = on;
    for (int i = 0; i < kControls; ++i) {
        // These four belong to a visible row whatever its condition; the scope and value controls
        // depend on field and operator, so they are only hidden here and shown again below.
        if (i == kDelete || i == kJoin || i == kField || i == kOperator) {
            m_controls[i]->ShowWindow(on ? SW_SHOW : SW_HIDE);
        } else if (!on) {
            m_controls[i]->ShowWindow(SW_HIDE);
        }
        m_controls[i]->EnableWindow(on);
    }
    if (on) {
        PlaceOperator();
        ShowValue();
    }
}

// Moves hidden controls too, so that a value control appearing later is already on the right line.
// Negative counts move the row up.
void FilterConditionRow::MoveBy(int rows) {
    CWnd* dialog = m_controls[0]->GetParent();
    for (CWnd* c : m_controls)
        MoveChild(dialog, c, rows * CFilterRuleDlg::kRowPitch);
}

// The rule is borrowed and must outlive the dialog; it stays unchanged unless OnOK accepts.
// Without a flat the target list has just its three fixed entries.
CFilterRuleDlg::CFilterRuleDlg(CMailFilterRule* rule, UserSlot* flat, CWnd* parent)
    : CIDDialog(IDD, parent), m_rule(rule), m_flat(flat) {}

BOOL CFilterRuleDlg::OnInitDialog() {
    CIDDialog::OnInitDialog();
    const CMailFilterRule& rule = *m_rule;
    CheckDlgButton(kImportant, rule.m_important ? 1 : 0);
    CheckDlgButton(kDeleteAtCentre, rule.m_deleteAtCentre ? 1 : 0);
    CheckDlgButton(kMoveOrCopyOn, rule.m_moveOrCopyOn ? 1 : 0);
    CheckDlgButton(kColourOn, rule.m_colourOn ? 1 : 0);
    CheckDlgButton(kIconOn, rule.m_iconOn ? 1 : 0);
    CheckDlgButton(kMarkRead, rule.m_markRead ? 1 : 0);
    m_colour = rule.m_colour;

    // The icons lie side by side, 15 pixels wide each: a strip 150 pixels wide holds 10, numbered
    // 0 to 9. A stored number past the end is shown as 0.
    const int icons = m_icons.LoadFromResource(333) ? m_icons.GetWidth() / 15 : 0;
    auto* spin = static_cast<CSpinButtonCtrl*>(GetDlgItem(kIconSpin));
    spin->SetRange32(0, icons > 0 ? icons - 1 : 0);
    spin->SetPos32((int)rule.m_icon < icons ? (int)rule.m_icon : 0);

    auto* target = static_cast<CComboBox*>(GetDlgItem(kTarget));
    target->AddString(LoadText(1172));
    target->AddString(LoadText(34007));
    target->AddString(LoadText(1174));
    if (m_flat)
        for (int i = 0; i < m_flat->m_drawerNames.GetSize(); ++i)
            target->AddString(m_flat->m_drawerNames[i]);
    // Folder 2 is no target: the combo skips it.
    const int drawer = (int)rule.m_targetDrawer;
    // Targets 0 and 1 sit at their own index, 3 at index 2 and 4 at index 3. A stored 2 also
    // selects index 2, which OnOK writes back as 3. If the target is past the end of the list,
    // index 2 is selected instead.
    if (target->SetCurSel(drawer <= 2 ? drawer : drawer - 1) < 0)
        target->SetCurSel(2);

    auto* moveOrCopy = static_cast<CComboBox*>(GetDlgItem(kMoveOrCopy));
    moveOrCopy->AddString(LoadText(57461));
    moveOrCopy->AddString(LoadText(57462));
    moveOrCopy->SetCurSel(rule.m_copy ? 1 : 0);

    SetDlgItemText(kName, rule.m_name);
    SetDlgItemText(kNote, rule.m_note);
    CheckRadioButton(kAll, kAny, rule.m_all ? kAll : kAny);

    // These controls just mark places: OnPaint draws at the swatch and the preview, and the
    // separator gives the line below which things shift.
    for (UINT id : {kSwatch, kPreview, kSeparator})
        GetDlgItem(id)->ShowWindow(SW_HIDE);
    // Measured before any shift. Controls below it never move higher than where they started, so
    // the same value serves for growing and shrinking.
    m_separatorY = ChildRect(this, GetDlgItem(kSeparator)).top;
    for (int i = 0; i < kRows; ++i)
        if (!m_rows[i].Attach(this, i))
            return TRUE;
    // At least one row is shown, so a rule without conditions starts with a default one.
    m_usedRows = std::max(1, std::min((int)rule.m_conditions.size(), (int)kRows));
    for (int i = 0; i < kRows; ++i) {
        m_rows[i].Show(i < m_usedRows);
        if (i < m_usedRows) {
            if (i < (int)rule.m_conditions.size())
                m_rows[i].Load(*rule.m_conditions[(size_t)i]);
            else
                m_rows[i].Load(FilterCondition());
        }
    }
    GetDlgItem(kAddRow)->EnableWindow(m_usedRows < kRows);
    // Must follow the loop above, since Show enables every control of a row. The last remaining
    // row cannot be deleted.
    m_rows[0].Control(FilterConditionRow::kDelete)->EnableWindow(m_usedRows > 1);
    if (m_usedRows > 1) {
        ShiftBelowSeparator(m_usedRows - 1);
        // The rows still lie on top of row 0, so row i goes down by i pitches.
        for (int i = 1; i < m_usedRows; ++i)
            m_rows[i].MoveBy(i);
    }
    EnableActions();
    SetJoinLabels();
    return TRUE;
}

// Makes room for added rows, or takes it back when rows is negative, and changes the dialog's
// height by the same amount. Condition rows are recognised by control id and left out, because
// lower rows lie past the separator line and place themselves with MoveBy.
void CFilterRuleDlg::ShiftBelowSeparator(int rows) {
    const int dy = rows * kRowPitch;
    for (CWnd* child = GetWindow(GW_CHILD); child; child = child->GetWindow(GW_HWNDNEXT)) {
        BOOL inRow = FALSE;
        for (const FilterConditionRow& row : m_rows)
            inRow = inRow || row.UsesControl((UINT)child->GetDlgCtrlID());
        if (!inRow && ChildRect(this, child).top >= m_separatorY)
            MoveChild(this, child, dy);
    }
    CRect r;
    GetWindowRect(&r);
    SetWindowPos(nullptr, 0, 0, r.Width(), r.Height() + dy, SWP_NOMOVE | SWP_NOZORDER);
}

// The first row on screen has no label as it joins nothing above it. Which row is first can change
// with a deletion, so all of them are set again.
void CFilterRuleDlg::SetJoinLabels() {
    const CString join = LoadText(IsDlgButtonChecked(kAll) ? 57463 : 57464);
    for (int i = 0; i < kRows; ++i)
        m_rows[m_order[i]].Control(FilterConditionRow::kJoin)->SetWindowText(i == 0 ? CString() : join);
}

// Deleting at the centre rules out the other actions, so their controls are greyed; OnOK stores
// those actions as off to match.
void CFilterRuleDlg::EnableActions() {
    static const UINT kActions[] = {kMoveOrCopyOn, kMoveOrCopy,   kBefore, kTarget,   kAfter,   kImportant,
                                    kColourOn,     kChooseColour, kIconOn, kMarkRead, kIconSpin};
    const BOOL on = !IsDlgButtonChecked(kDeleteAtCentre);
    for (UINT id : kActions)
        if (CWnd* c = GetDlgItem(id))
            c->EnableWindow(on);
}

// Takes the first hidden row in m_order. Hidden rows are kept at row 0's place, so after the count
// goes up, moving by m_usedRows - 1 pitches lands it just below the last row: the second row moves
// by 1.
void CFilterRuleDlg::AddRow() {
    if (m_usedRows >= kRows)
        return;
    FilterConditionRow& row = m_rows[m_order[m_usedRows]];
    row.Show(TRUE);
    row.Load(FilterCondition());
    ++m_usedRows;
    GetDlgItem(kAddRow)->EnableWindow(m_usedRows < kRows);
    if (m_usedRows == 2)
        m_rows[m_order[0]].Control(FilterConditionRow::kDelete)->EnableWindow(TRUE);
    ShiftBelowSeparator(1);
    row.MoveBy(m_usedRows - 1);
    SetJoinLabels();
    Invalidate();
}

// The index is a position on screen, not an index into m_rows. The controls are hidden rather than
// destroyed, so the row can be used again.
void CFilterRuleDlg::DeleteRow(int index) {
    if (m_usedRows < 2 || index < 0 || index >= m_usedRows)
        return;
    const int gone = m_order[index];
    for (int i = index + 1; i < m_usedRows; ++i) {
        m_rows[m_order[i]].MoveBy(-1);
        m_order[i - 1] = m_order[i];
    }
    // Brings the row back to row 0's place, where AddRow expects to find it.
    m_rows[gone].MoveBy(-index);
    m_rows[gone].Show(FALSE);
    // Closes the gap among the hidden rows so the deleted one can go last. With four rows, three
    // of them in use and the order 0 1 2 3, deleting position 1 gives 0 2 2 3 after the first
    // loop, 0 2 3 3 here and 0 2 3 1 at the end.
    for (int i = m_usedRows - 1; i < kRows - 1; ++i)
        m_order[i] = m_order[i + 1];
    m_order[kRows - 1] = gone;
    --m_usedRows;
    // The hidden rows keep their places after the rows in use.
    if (m_usedRows == 1)
        m_rows[m_order[0]].Control(FilterConditionRow::kDelete)->EnableWindow(FALSE);
    GetDlgItem(kAddRow)->EnableWindow(TRUE);
    SetJoinLabels();
    ShiftBelowSeparator(-1);
    Invalidate();
}

// A click on the swatch comes here too, so the button's state is tested to keep colours locked
// while deleting at the centre is on.
void CFilterRuleDlg::ChooseColour() {
    if (!GetDlgItem(kChooseColour)->IsWindowEnabled())
        return;
    CColorDialog dlg(m_colour, CC_FULLOPEN | CC_RGBINIT, this);
    if (dlg.DoModal() != IDOK)
        return;
    m_colour = dlg.GetColor();
    CheckDlgButton(kColourOn, 1);
    Invalidate();
}

BOOL CFilterRuleDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    switch (id) {
    case kAll:
    case kAny:
        SetJoinLabels();
        return TRUE;
    case kMoveOrCopy:
    case kTarget:
        // Choosing what to do with the mail, or where it goes, also switches the action on.
        if (code == CBN_SELCHANGE)
            CheckDlgButton(kMoveOrCopyOn, 1);
        return TRUE;
    case kChooseColour:
        ChooseColour();
        return TRUE;
    case kDeleteAtCentre:
        EnableActions();
        return TRUE;
    case kAddRow:
        AddRow();
        return TRUE;
    default:
        break;
    }
    // Only rows in use are searched, by screen position, which is what DeleteRow needs. It
    // rearranges m_order, so the handler returns right after it.
    for (int i = 0; i < m_usedRows; ++i) {
        FilterConditionRow& row = m_rows[m_order[i]];
        if (!row.UsesControl(id))
            continue;
        if (id == (UINT)row.Control(FilterConditionRow::kDelete)->GetDlgCtrlID() && code == BN_CLICKED) {
            DeleteRow(i);
            return TRUE;
        }
        if (code == CBN_SELCHANGE &&
            (id == (UINT)row.Control(FilterConditionRow::kField)->GetDlgCtrlID() ||
             id == (UINT)row.Control(FilterConditionRow::kOperator)->GetDlgCtrlID())) {
            row.Update();
            return TRUE;
        }
        // Control ids are unique to a row, so no other row can match; the message goes on to the
        // base class.
        break;
    }
    return CIDDialog::OnCommand(wParam, lParam);
}

void CFilterRuleDlg::OnVScroll(UINT code, UINT pos, CScrollBar* bar) {
    // A spin button reports through the scroll message. Touching it ticks the icon action, and
    // only the preview needs repainting.
    if (bar && bar->GetDlgCtrlID() == (int)kIconSpin) {
        CheckDlgButton(kIconOn, 1);
        CRect r = ChildRect(this, GetDlgItem(kPreview));
        InvalidateRect(&r);
        return;
    }
    CIDDialog::OnVScroll(code, pos, bar);
}

void CFilterRuleDlg::OnLButtonDown(UINT flags, CPoint pt) {
    CRect swatch = ChildRect(this, GetDlgItem(kSwatch));
    // Widened by one pixel to take in the black frame that OnPaint draws around the swatch.
    swatch.InflateRect(1, 1);
    if (swatch.PtInRect(pt)) {
        ChooseColour();
        return;
    }
    CIDDialog::OnLButtonDown(flags, pt);
}

void CFilterRuleDlg::OnPaint() {
    CPaintDC dc(this);
    CRect swatch = ChildRect(this, GetDlgItem(kSwatch));
    CRect frame = swatch;
    frame.InflateRect(1, 1);
    // The black frame is one larger rectangle; the colour is painted over it and leaves a
    // one-pixel edge.
    dc.FillSolidRect(&frame, RGB(0, 0, 0));
    dc.FillSolidRect(&swatch, m_colour);
    CRect preview = ChildRect(this, GetDlgItem(kPreview));
    const int icon = static_cast<CSpinButtonCtrl*>(GetDlgItem(kIconSpin))->GetPos32();
    // Icon 3 starts at pixel 45 and needs a strip at least 60 wide; an icon that does not fit is
    // not drawn.
    if (m_icons.GetWidth() >= (icon + 1) * 15)
        m_icons.Draw(&dc, preview.left + (preview.Width() - 15) / 2,
                     preview.top + (preview.Height() - 15) / 2, 15, 15, icon * 15, 0);
}

void CFilterRuleDlg::OnOK() {
    // A condition on the body is refused together with deleting at the centre. This is tested
    // before the rule is touched, so a refusal leaves it whole and the dialog open.
    if (IsDlgButtonChecked(kDeleteAtCentre)) {
        for (int i = 0; i < m_usedRows; ++i) {
            if (m_rows[m_order[i]].Field() == kFieldBody) {
                HuxMessageBox(57505, 0, 8);
                return;
            }
        }
    }
    CMailFilterRule& rule = *m_rule;
    // Conditions beyond the rows a dialog shows (a profile written elsewhere) are kept as
    // they were rather than lost unseen.
    std::vector<std::unique_ptr<FilterCondition>> beyond;
    // Moved out first, since clear would destroy them; they return after the rows' conditions, in
    // their old order.
    for (size_t i = kRows; i < rule.m_conditions.size(); ++i)
        beyond.push_back(std::move(rule.m_conditions[i]));
    rule.m_conditions.clear();
    for (int i = 0; i < m_usedRows; ++i)
        rule.m_conditions.push_back(m_rows[m_order[i]].Save());
    for (auto& c : beyond)
        rule.m_conditions.push_back(std::move(c));
    rule.m_deleteAtCentre = IsDlgButtonChecked(kDeleteAtCentre) ? 1 : 0;
    // The other actions are stored as off when deleting at the centre, even if their greyed boxes
    // are still ticked.
    const BOOL keep = !rule.m_deleteAtCentre;
    rule.m_moveOrCopyOn = keep && IsDlgButtonChecked(kMoveOrCopyOn) ? 1 : 0;
    rule.m_colourOn = keep && IsDlgButtonChecked(kColourOn) ? 1 : 0;
    rule.m_iconOn = keep && IsDlgButtonChecked(kIconOn) ? 1 : 0;
    rule.m_important = keep && IsDlgButtonChecked(kImportant) ? 1 : 0;
    rule.m_markRead = keep && IsDlgButtonChecked(kMarkRead) ? 1 : 0;
    rule.m_icon = (DWORD)(static_cast<CSpinButtonCtrl*>(GetDlgItem(kIconSpin))->GetPos32() & 0xFFFF);
    rule.m_copy = static_cast<CComboBox*>(GetDlgItem(kMoveOrCopy))->GetCurSel() == 1 ? 1 : 0;
    const int target = static_cast<CComboBox*>(GetDlgItem(kTarget))->GetCurSel();
    // The reverse of the mapping in OnInitDialog: index 1 stays 1, index 2 becomes 3 and index 3
    // becomes 4. With no selection the rule keeps its old target.
    if (target >= 0)
        rule.m_targetDrawer = (DWORD)(target >= 2 ? target + 1 : target);
    GetDlgItemText(kName, rule.m_name);
    rule.m_colour = m_colour;
    rule.m_all = IsDlgButtonChecked(kAll) ? 1 : 0;
    GetDlgItemText(kNote, rule.m_note);
    CIDDialog::OnOK();
}

// Working on a clone lets Cancel drop all changes, including those already accepted in the rule
// dialog. Without a flat or its filters the list starts empty.
CMailFilterDlg::CMailFilterDlg(UserSlot* flat, CWnd* parent)
    : CIDDialog(IDD, parent), m_flat(flat),
      m_work(flat && flat->m_filters ? flat->m_filters->Clone() : std::make_unique<CMailFilterList>()) {}

CMailFilterDlg::~CMailFilterDlg() = default;

BOOL CMailFilterDlg::OnInitDialog() {
    CIDDialog::OnInitDialog();
    m_list.SubclassDlgItem(kList, this);
    CCheckListBox* list = List();
    list->SetCheckStyle(BS_AUTOCHECKBOX);
    // Line i of the list box stands for rule i of m_work. The other methods rely on this, so the
    // list box must not sort its lines and both sides must change together.
    for (int i = 0; i < m_work->GetCount(); ++i) {
        list->AddString(m_work->GetAt(i)->m_name);
        list->SetCheck(i, m_work->GetAt(i)->m_enabled ? 1 : 0);
    }
    EnableButtons();
    return TRUE;
}

void CMailFilterDlg::EnableButtons() {
    const BOOL selected = List()->GetCurSel() >= 0;
    for (UINT id : {kUp, kDown, kDelete, kChange})
        GetDlgItem(id)->EnableWindow(selected);
}

// The rule belongs to this method until the dialog is accepted; on Cancel it is simply freed. Both
// the line and the rule are appended, which keeps their indexes equal.
void CMailFilterDlg::OnNew() {
    auto rule = std::make_unique<CMailFilterRule>(m_work->MakeRuleName());
    CFilterRuleDlg dlg(rule.get(), m_flat, this);
    if (dlg.DoModal() != IDOK)
        return;
    CCheckListBox* list = List();
    const int line = list->AddString(rule->m_name);
    list->SetCheck(line, rule->m_enabled ? 1 : 0);
    m_work->m_rules.push_back(std::move(rule));
    list->SetCurSel(line);
    EnableButtons();
}

void CMailFilterDlg::OnChange() {
    CCheckListBox* list = List();
    const int line = list->GetCurSel();
    if (line < 0 || line >= m_work->GetCount())
        return;
    CMailFilterRule* rule = m_work->GetAt(line);
    // The check the user set counts, not the one the rule had when the dialog started.
    rule->m_enabled = list->GetCheck(line) ? 1 : 0;
    CFilterRuleDlg dlg(rule, m_flat, this);
    if (dlg.DoModal() != IDOK)
        return;
    // The text of a line is replaced by deleting and inserting it, which loses its check and the
    // selection; both are set again.
    list->DeleteString(line);
    list->InsertString(line, rule->m_name);
    list->SetCheck(line, rule->m_enabled ? 1 : 0);
    list->SetCurSel(line);
    EnableButtons();
}

void CMailFilterDlg::OnMove(int by) {
    CCheckListBox* list = List();
    const int line = list->GetCurSel();
    const int to = line + by;
    if (line < 0 || to < 0 || to >= m_work->GetCount())
        return;
    CMailFilterRule* rule = m_work->GetAt(line);
    rule->m_enabled = list->GetCheck(line) ? 1 : 0;
    std::swap(m_work->m_rules[(size_t)line], m_work->m_rules[(size_t)to]);
    list->DeleteString(line);
    list->InsertString(to, rule->m_name);
    list->SetCheck(to, rule->m_enabled ? 1 : 0);
    list->SetCurSel(to);
    EnableButtons();
}

void CMailFilterDlg::OnDelete() {
    CCheckListBox* list = List();
    const int line = list->GetCurSel();
    if (line < 0 || line >= m_work->GetCount())
        return;
    m_work->m_rules.erase(m_work->m_rules.begin() + line);
    list->DeleteString(line);
    // No line stays selected, so EnableButtons greys the buttons that need one.
    list->SetCurSel(-1);
    EnableButtons();
}

BOOL CMailFilterDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
    case kList:
        // Other notifications from the list, such as a changed selection, just refresh the
        // buttons.
        if (HIWORD(wParam) == LBN_DBLCLK && List()->GetCurSel() >= 0)
            OnChange();
        else
            EnableButtons();
        return TRUE;
    case kNew:
        OnNew();
        return TRUE;
    case kChange:
        OnChange();
        return TRUE;
    case kUp:
        OnMove(-1);
        return TRUE;
    case kDown:
        OnMove(1);
        return TRUE;
    case kDelete:
        OnDelete();
        return TRUE;
    default:
        return CIDDialog::OnCommand(wParam, lParam);
    }
}

void CMailFilterDlg::OnOK() {
    CCheckListBox* list = List();
    // The ticks live in the list box while the dialog is open, so they are copied to the rules
    // before the list is handed over.
    for (int i = 0; i < m_work->GetCount() && i < list->GetCount(); ++i)
        m_work->GetAt(i)->m_enabled = list->GetCheck(i) ? 1 : 0;
    if (m_flat) {
        m_flat->m_filters = std::move(m_work);
        // m_work is empty after the move; a new list keeps it valid for as long as the dialog
        // object lives.
        m_work = std::make_unique<CMailFilterList>();
        m_flat->SaveSettings();
    }
    CIDDialog::OnOK();
}
