#pragma once
// A form page laid out as the layer's controls under a parent window: what the questionnaire
// screen and the advert reply dialog hand to the form model.
#include <memory>
#include <set>
#include <vector>

#include "adverts/FormHost.h"
#include "platform/gui/CWnd.h"

class CFont;

class CFormPageHost final : public CFormHost {
public:
    // allowedButtons: the commands this window handles from a description's push buttons.
    CFormPageHost(CWnd* parent, std::set<UINT> allowedButtons, CFont* font = nullptr);
    ~CFormPageHost() override;
    CFormPageHost(const CFormPageHost&) = delete;
    CFormPageHost& operator=(const CFormPageHost&) = delete;

    FormControl CreateControl(const FormControlRequest& req) override;
    void DestroyControl(FormControl control) override;
    CString GetText(FormControl control) override;
    void SetText(FormControl control, const CString& text) override;
    int GetCheck(FormControl control) override;
    void SetCheck(FormControl control, int checked) override;
    int GetCurSel(FormControl control) override;
    void SetCurSel(FormControl control, int index) override;
    void GetDate(FormControl control, int& year, int& month, int& day) override;
    void SetDate(FormControl control, int year, int month, int day) override;
    BOOL AllowsButtonId(UINT id) const override { return m_allowed.count(id) != 0; }

    int GetControlCount() const { return (int)m_controls.size(); }

private:
    struct Made;
    Made* Find(FormControl control) const;

    CWnd* m_parent; // not owned
    CFont* m_font;  // not owned
    std::set<UINT> m_allowed;
    std::vector<std::unique_ptr<Made>> m_controls;
};
