#pragma once
// Inside the layer only: what each control family gives the shared control code.
#include <QPalette>

#include "platform/gui/GuiInternal.h"

class QWidget;

// One family of controls (buttons, edits, lists ...): how its widget is made, restyled, how its
// text is kept and which messages it answers itself. Null members take the shared default.
struct ControlFamily {
    QWidget* (*create)(WndImpl* impl, QWidget* parent, Qt::FocusPolicy focus) = nullptr;
    void (*applyStyle)(WndImpl* impl) = nullptr;
    CString (*getText)(WndImpl* impl) = nullptr;
    void (*setText)(WndImpl* impl, const CString& text) = nullptr;
    // Answers the family's own messages first; false passes the message on to the shared ones.
    bool (*defProc)(WndImpl* impl, UINT m, WPARAM w, LPARAM l, LRESULT* result) = nullptr;
    void (*focus)(WndImpl* impl, bool gotFocus) = nullptr;
};

const ControlFamily& ButtonFamily(); // statics, push buttons, check boxes, radio buttons, group boxes
const ControlFamily& EditFamily();
const ControlFamily& ListBoxFamily();
const ControlFamily& ComboFamily();

// A message's text argument, never null.
inline const char* TextArg(LPARAM l) {
    const char* s = reinterpret_cast<const char*>(l);
    return s ? s : "";
}

const ControlFamily& HeaderFamily();
const ControlFamily& ListViewFamily();
const ControlFamily& DateTimeFamily();
const ControlFamily& UpDownFamily();
const ControlFamily& ProgressFamily();
const ControlFamily& ScrollBarFamily();

// Sends a WM_NOTIFY to the control's parent, the header filled in; the parent's answer.
LRESULT NotifyParentNm(WndImpl* impl, UINT code, NMHDR* header);

// Whether the key is the Escape or Enter that just closed a combo box's open list (taken once).
bool TakeListClosingKey(const MSG* msg);
