#pragma once
// A date input of three small edits in the Hungarian order year, month, day, each followed by a
// point; the focus moves on by itself and by the separators typed.
#include "ui/IDDialog.h"
#include "ui/DateEditLogic.h"

class CDateEdit;

class CDateEditField : public CIDEdit {
public:
    void OnChar(UINT ch, UINT repeat, UINT flags) override;
    void OnKeyDown(UINT ch, UINT repeat, UINT flags) override;
    CDateEdit* m_owner = nullptr;
};

class CDateEdit : public CWnd, private DateEditHost {
public:
    CDateEdit();
    // Succeeds only when the control and its three fields were made.
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void MoveFocus(int fieldId, BOOL forward) { m_logic.MoveFocus(fieldId, forward); }
    void AutoAdvance(int fieldId, int length) { m_logic.AutoAdvance(fieldId, length); }

    void OnPaint() override;
    BOOL OnEraseBkgnd(CDC* dc) override;
    void OnSetFocus(CWnd* oldWnd) override;
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) override;
    void OnKeyUp(UINT, UINT, UINT) override {}

    CDateEditField m_year;
    CDateEditField m_month;
    CDateEditField m_day;
    int m_rightEdges[3] = {40, 60, 80};

private:
    friend class CDateEditField;
    CDateEditField* Field(int id);
    CString GetFieldText(int id) override;
    void SetFieldText(int id, const CString& text) override;
    int GetFocusId() override;
    void SetFocusId(int id) override;
    void Beep() override;

    DateEditLogic m_logic;
};

// The date of a date control as three numbers; an empty field or other text saves as 0, and 0
// shows as an empty field.
void DDX_DateEdit(CDataExchange* dx, int id, int& year, int& month, int& day);
