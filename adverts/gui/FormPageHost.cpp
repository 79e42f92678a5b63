/*
 * Creates the controls a form description asks for as child windows of one parent and moves values
 * between them and the form model. CreateControl hands out a handle, and the other methods look it
 * up with Find before touching a window. A handle that is not found makes setters do nothing and
 * getters return an empty value. The host owns the control objects, but neither the parent nor the
 * font.
 */
#include "adverts/gui/FormPageHost.h"

#include <cstdlib>

#include "platform/gui/Controls.h"
#include "ui/DateEdit.h"
#include "ui/FilterEdits.h"
#include "ui/ProgramFonts.h"

// A control with the kind it was requested as. The kind decides which static_cast of the window is
// valid, so it must match the class made in CreateControl.
struct CFormPageHost::Made {
    FormControlRequest::Kind kind;
    std::unique_ptr<CWnd> wnd;
};

CFormPageHost::CFormPageHost(CWnd* parent, std::set<UINT> allowedButtons, CFont* font)
    : m_parent(parent), m_font(font ? font : ProgramFont(kFontNormal)), m_allowed(std::move(allowedButtons)) {
}

// Defined here because Made is complete only in this file. Windows the parent has already
// destroyed have no handle left and are skipped.
CFormPageHost::~CFormPageHost() {
    for (auto& m : m_controls)
        if (m->wnd->m_hWnd)
            m->wnd->DestroyWindow();
}

// Compares addresses only and never looks inside the handle, so null or an unknown value simply
// gives null.
CFormPageHost::Made* CFormPageHost::Find(FormControl control) const {
    for (const auto& m : m_controls)
        if (m.get() == control)
            return m.get();
    return nullptr;
}

FormControl CFormPageHost::CreateControl(const FormControlRequest& req) {
    if (!m_parent)
        return nullptr;
    auto made = std::make_unique<Made>();
    made->kind = req.kind;
    BOOL ok = FALSE;
    switch (req.kind) {
    case FormControlRequest::kStatic: {
        auto w = std::make_unique<CStatic>();
        ok = w->Create(req.text, req.style, req.rect, m_parent, req.id);
        made->wnd = std::move(w);
        break;
    }
    case FormControlRequest::kButton: {
        auto w = std::make_unique<CButton>();
        ok = w->Create(req.text, req.style, req.rect, m_parent, req.id);
        made->wnd = std::move(w);
        break;
    }
    case FormControlRequest::kEdit:
    case FormControlRequest::kNumberEdit:
    case FormControlRequest::kReadOnlyText: {
        // Digits only, unless the range reaches below zero and a sign must be typed.
        std::unique_ptr<CEdit> w;
        // Only a number field that refuses a minus gets CNumberEdit; plain edits and read-only
        // texts share CIDEdit with the signed numbers.
        if (req.kind == FormControlRequest::kNumberEdit && !req.allowMinus)
            w = std::make_unique<CNumberEdit>();
        else
            w = std::make_unique<CIDEdit>();
        ok = w->Create(req.style, req.rect, m_parent, req.id);
        if (ok) {
            // A limit of zero or less leaves the control's own default in force.
            if (req.textLimit > 0)
                w->LimitText(req.textLimit);
            if (req.kind == FormControlRequest::kReadOnlyText) {
                w->SetWindowText(req.text);
                w->SetReadOnly(TRUE);
            }
        }
        made->wnd = std::move(w);
        break;
    }
    case FormControlRequest::kDateEdit: {
        auto w = std::make_unique<CDateEdit>();
        ok = w->Create(req.style, req.rect, m_parent, req.id);
        made->wnd = std::move(w);
        break;
    }
    case FormControlRequest::kCombo: {
        auto w = std::make_unique<CComboBox>();
        ok = w->Create(req.style, req.rect, m_parent, req.id);
        if (ok && req.options)
            for (int i = 0; i < req.options->GetSize(); ++i)
                w->AddString(req.options->GetAt(i));
        made->wnd = std::move(w);
        break;
    }
    }
    // On failure the local pointer frees the half-made control, and the list stays as it was.
    if (!ok)
        return nullptr;
    if (m_font)
        made->wnd->SetFont(m_font);
    // The list holds pointers, so when it grows the Made objects stay where they are and handles
    // given out earlier remain valid.
    m_controls.push_back(std::move(made));
    return m_controls.back().get();
}

void CFormPageHost::DestroyControl(FormControl control) {
    for (auto it = m_controls.begin(); it != m_controls.end(); ++it)
        if (it->get() == control) {
            // The window goes while its object still exists; erasing the entry then frees the
            // object. The loop must end there, as the erase invalidates the iterator.
            if ((*it)->wnd->m_hWnd)
                (*it)->wnd->DestroyWindow();
            m_controls.erase(it);
            return;
        }
}

CString CFormPageHost::GetText(FormControl control) {
    CString text;
    if (Made* m = Find(control))
        m->wnd->GetWindowText(text);
    return text;
}

void CFormPageHost::SetText(FormControl control, const CString& text) {
    if (Made* m = Find(control))
        m->wnd->SetWindowText(text);
}

// A control of another kind reads as unchecked, since the cast would be wrong for it.
int CFormPageHost::GetCheck(FormControl control) {
    Made* m = Find(control);
    return m && m->kind == FormControlRequest::kButton ? static_cast<CButton*>(m->wnd.get())->GetCheck() : 0;
}

void CFormPageHost::SetCheck(FormControl control, int checked) {
    if (Made* m = Find(control); m && m->kind == FormControlRequest::kButton)
        static_cast<CButton*>(m->wnd.get())->SetCheck(checked);
}

// -1 stands for a wrong kind or unknown handle, the same value a combo box gives when nothing is
// selected.
int CFormPageHost::GetCurSel(FormControl control) {
    Made* m = Find(control);
    return m && m->kind == FormControlRequest::kCombo ? static_cast<CComboBox*>(m->wnd.get())->GetCurSel()
                                                      : -1;
}

void CFormPageHost::SetCurSel(FormControl control, int index) {
    if (Made* m = Find(control); m && m->kind == FormControlRequest::kCombo)
        static_cast<CComboBox*>(m->wnd.get())->SetCurSel(index);
}

// The parts are zeroed first, so a caller gets 0, 0, 0 when there is no date control. An empty or
// non-numeric field also reads as 0 through atoi.
void CFormPageHost::GetDate(FormControl control, int& year, int& month, int& day) {
    year = month = day = 0;
    Made* m = Find(control);
    if (!m || m->kind != FormControlRequest::kDateEdit)
        return;
    auto* date = static_cast<CDateEdit*>(m->wnd.get());
    auto number = [](CWnd& field) {
        CString text;
        field.GetWindowText(text);
        return atoi(text);
    };
    year = number(date->m_year);
    month = number(date->m_month);
    day = number(date->m_day);
}

// Zero means not filled in and empties the field, matching what GetDate reads back: 2004, 3, 0
// shows "2004", "03" and an empty day.
void CFormPageHost::SetDate(FormControl control, int year, int month, int day) {
    Made* m = Find(control);
    if (!m || m->kind != FormControlRequest::kDateEdit)
        return;
    auto* date = static_cast<CDateEdit*>(m->wnd.get());
    auto show = [](CWnd& field, int v, const char* format) {
        CString text;
        if (v != 0)
            text.Format(format, v);
        field.SetWindowText(text);
    };
    show(date->m_year, year, "%d");
    show(date->m_month, month, "%02d");
    show(date->m_day, day, "%02d");
}
