#pragma once
// How the date control's three fields (year, month, day) take characters and pass the focus on,
// apart from their windows.
#include "platform/base/CString.h"
#include "ui/EditRules.h"

class DateEditHost {
public:
    virtual ~DateEditHost() = default;
    virtual CString GetFieldText(int id) = 0;
    virtual void SetFieldText(int id, const CString& text) = 0;
    virtual int GetFocusId() = 0;
    virtual void SetFocusId(int id) = 0;
    virtual void Beep() = 0;
};

class DateEditLogic {
public:
    explicit DateEditLogic(DateEditHost& host) : m_host(host) {}
    // A character typed in a field: TRUE when the field's edit is to take it; after it has,
    // the owner calls AutoAdvance with the field's new length.
    BOOL OnChar(int id, UINT ch);
    void AutoAdvance(int id, int length);
    // Left at the very start or Right at the very end: TRUE when the key moved the focus and
    // goes no further.
    BOOL OnArrow(int id, BOOL right, int caret, BOOL selection, int length);
    void MoveFocus(int id, BOOL forward);

private:
    DateEditHost& m_host;
};
