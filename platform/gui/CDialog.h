#pragma once
// Dialogs from templates in dialog units, modal or modeless, with data exchange. A modal run
// sends WM_ENTERIDLE to the owner whenever its loop has nothing to do; a posted WM_KICKIDLE
// makes it idle again.
#include <string>
#include <vector>

#include "platform/gui/Controls.h"

struct DialogItem {
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    int id = 0;
    CString className;                // "Button", "Edit", "Static", "ComboBox" or a registered class
    CString text;                     // may carry a bitmap reference: 0xFF, id low byte, id high byte
    std::vector<CString> initStrings; // the list of a combo box
};

struct DialogTemplate {
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    int pointSize = 8;
    CString face;
    CString caption;
    std::vector<DialogItem> items;

    // The compiled form that the resource compiler writes.
    bool Parse(const std::string& bytes);
    std::string Serialize() const;
    // The size in pixels that the template has for its own font.
    CSize PixelSize() const;
    // Dialog units to pixels for the template's font.
    CRect MapRect(short x, short y, short cx, short cy) const;
    CSize BaseUnits() const;
};

// A template from the resource modules in their order (all == true), or from the program's own
// module alone, which is the last in the list.
bool FindDialogTemplate(UINT id, DialogTemplate& out, bool allModules);
// Makes the template's controls in a window at their places for the template's font; a default
// push button's id goes to defId.
void AfxCreateTemplateItems(CWnd* parent, const DialogTemplate& tmpl, CFont* font, UINT* defId = nullptr);

class CDataExchange {
public:
    CDataExchange(CWnd* dlg, BOOL save) : m_pDlgWnd(dlg), m_bSaveAndValidate(save) {}
    CWnd* PrepareCtrl(int id);
    CWnd* PrepareEditCtrl(int id);
    // A field failed: the exchange stops and the control gets the focus.
    void Fail();
    CWnd* m_pDlgWnd;
    BOOL m_bSaveAndValidate;
    bool m_failed = false;
    HWND m_lastControl = nullptr;
};

void DDX_Text(CDataExchange* dx, int id, CString& value);
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Text(CDataExchange* dx, int id, UINT& value);
void DDX_Text(CDataExchange* dx, int id, long& value);
void DDX_Check(CDataExchange* dx, int id, int& value);
void DDX_Radio(CDataExchange* dx, int id, int& value);
void DDX_CBString(CDataExchange* dx, int id, CString& value);
void DDX_CBIndex(CDataExchange* dx, int id, int& value);
void DDX_Control(CDataExchange* dx, int id, CWnd& control);
void DDV_MaxChars(CDataExchange* dx, const CString& value, int max);
void DDV_MinMaxInt(CDataExchange* dx, int value, int min, int max);

class CDialog : public CWnd {
public:
    CDialog();
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    virtual INT_PTR DoModal();
    BOOL Create(UINT templateId, CWnd* parent = nullptr);
    BOOL CreateIndirect(const DialogTemplate& tmpl, CWnd* parent);
    BOOL InitModalIndirect(const DialogTemplate& tmpl, CWnd* parent = nullptr);
    void EndDialog(int result);
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    virtual void DoDataExchange(CDataExchange* dx);
    BOOL UpdateData(BOOL save = TRUE);
    void NextDlgCtrl() const;
    void PrevDlgCtrl() const;
    void GotoDlgCtrl(CWnd* control);
    DWORD GetDefID() const;
    void SetDefID(UINT id);
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnCmdMsg(UINT id, int code, NMHDR* notify = nullptr, LRESULT* result = nullptr) override;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    // True while the modal loop runs.
    bool IsModalRunning() const { return m_running; }

    UINT m_nIDHelp = 0;
    UINT m_templateId = 0;
    CWnd* m_pParentWnd = nullptr;
    INT_PTR m_nModalResult = -1;

protected:
    BOOL CreateFromTemplate(CWnd* owner, bool modal);
    DialogTemplate m_template;
    bool m_hasTemplate = false;
    bool m_running = false;
    bool m_endedEarly = false;
    HWND m_pendingFocus = nullptr;
    UINT m_defId = IDOK;
};

// The innermost modal dialog that is running, or null.
CDialog* AfxGetModalDialog();
