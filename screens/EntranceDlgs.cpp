/*
 * Connects the entrance dialog's controls to an EntranceLogic and checks paired entries before a
 * secret is taken. CLoginDlg is the logic's host: window events go to m_logic, which calls back
 * for timers, notice text, key selection and sound. OnOK leaves its results in m_key and
 * m_function for the caller. CTwiceDlg passes both entries to a check function and stores the text
 * once that returns 0; the forgotten-key and new-key dialogs supply the check.
 */
#include "screens/EntranceDlgs.h"

#include "core/HuxApp.h"
#include "platform/gui/App.h"
#include "screens/HouseRules.h"
#include "ui/SoundEvents.h"

namespace {

enum : int {
    kGreeting = 1005,
    kKeyEdit = 1003,
    kFunctionCombo = 1012,
    kNoticeLine = 1045,
    kAddress = 2383,
    kFirstEntry = 1273,
    kSecondEntry = 1015,
    kHelpButton = 1027,
};

} // namespace

// The logic is handed *this while the dialog is still under construction; its constructor keeps
// the reference without calling the host. The stored key is held by reference too, so it must
// outlive the dialog.
CLoginDlg::CLoginDlg(const CString& userName, const CString& address, const FlatKey& storedKey,
                     const CString& notice, CWnd* parent)
    : CIDDialog(IDD, parent), m_userName(userName), m_address(address),
      m_logic(*this, storedKey, userName, notice) {
    m_grey.CreateSolidBrush(RGB(192, 192, 192));
    m_white.CreateSolidBrush(RGB(255, 255, 255));
    MapControl(CBN_SELCHANGE, kFunctionCombo, &CLoginDlg::OnSelChange);
}

BOOL CLoginDlg::OnInitDialog() {
    CIDDialog::OnInitDialog();
    if (auto* combo = static_cast<CComboBox*>(GetDlgItem(kFunctionCombo))) {
        CStringArray names;
        EntranceLogic::GetFunctionNames(names);
        for (int i = 0; i < names.GetSize(); ++i)
            combo->AddString(names[i]);
        // Setting the selection from code sends no CBN_SELCHANGE; m_selection already starts at 0
        // to match.
        combo->SetCurSel(0);
    }
    SetDlgItemText(kAddress, m_address);
    CString pattern;
    GetDlgItemText(kGreeting, pattern);
    SetDlgItemText(kGreeting, m_logic.FormatGreeting(pattern));
    SetDlgItemText(kNoticeLine, m_logic.GetNotice());
    m_logic.Start();
    return TRUE;
}

void CLoginDlg::OnSelChange() {
    if (auto* combo = static_cast<CComboBox*>(GetDlgItem(kFunctionCombo)))
        m_selection = combo->GetCurSel();
    // The edit must repaint to ask OnCtlColor for the brush that fits the new selection.
    if (CWnd* edit = GetDlgItem(kKeyEdit))
        edit->Invalidate();
}

void CLoginDlg::OnOK() {
    GetDlgItemText(kKeyEdit, m_key);
    auto* combo = static_cast<CComboBox*>(GetDlgItem(kFunctionCombo));
    m_function = combo ? combo->GetCurSel() : 0;
    if (m_function < 0)
        m_function = 0;
    // On refusal the logic has already shown the message and selected the key, and the dialog
    // stays open.
    if (m_logic.Accept(m_key, m_function))
        EndDialog(IDOK);
}

void CLoginDlg::OnTimer(UINT_PTR id) {
    if (!m_logic.Timer((UINT)id))
        CIDDialog::OnTimer(id);
}

// The brushes are members because the control goes on using the returned brush after this call.
HBRUSH CLoginDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
    const int id = wnd ? wnd->GetDlgCtrlID() : 0;
    if (id == kFunctionCombo || (ctlColor != CTLCOLOR_EDIT && ctlColor != CTLCOLOR_STATIC))
        return CIDDialog::OnCtlColor(dc, wnd, ctlColor);
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(id == kNoticeLine ? RGB(0, 0, 0) : RGB(0, 0, 255));
    if (id == kKeyEdit && EntranceLogic::KeyEditGreyed(m_selection))
        return &m_grey;
    return &m_white;
}

void CLoginDlg::StartTimer(UINT id, UINT milliseconds) {
    SetTimer(id, milliseconds);
}

void CLoginDlg::StopTimer(UINT id) {
    KillTimer(id);
}

void CLoginDlg::ShowNotice(const CString& text) {
    SetDlgItemText(kNoticeLine, text);
}

void CLoginDlg::SelectKey() {
    if (auto* edit = static_cast<CEdit*>(GetDlgItem(kKeyEdit))) {
        edit->SetSel(0, -1);
        edit->SetFocus();
    }
}

void CLoginDlg::PlaySound(UINT id) {
    auto* app = static_cast<CHuxApp*>(AfxGetApp());
    if (app && app->m_soundEvents)
        app->m_soundEvents->Play(id);
}

CTwiceDlg::CTwiceDlg(UINT templateId, UINT (*check)(const CString&, const CString&), CWnd* parent)
    : CIDDialog(templateId, parent), m_check(check) {}

void CTwiceDlg::OnOK() {
    CString first, second;
    GetDlgItemText(kFirstEntry, first);
    GetDlgItemText(kSecondEntry, second);
    // The check returns 0 for a good pair, otherwise the id of the message to show; m_text is left
    // alone until both entries pass.
    if (UINT message = m_check(first, second)) {
        HuxMessageBox(message, MB_OK, 8);
        return;
    }
    m_text = first;
    EndDialog(IDOK);
}

CForgotKeyDlg::CForgotKeyDlg(CWnd* parent) : CTwiceDlg(IDD, &CheckSecurityPassword, parent) {
    MapCommand(kHelpButton, &CForgotKeyDlg::OnHelpButton);
}

void CForgotKeyDlg::OnHelpButton() {
    AfxWinHelp(0x50700);
}

CNewFlatKeyDlg::CNewFlatKeyDlg(CWnd* parent) : CTwiceDlg(IDD, &CheckNewFlatKey, parent) {}

CNamePlateDlg::CNamePlateDlg(const CString& namePlate, CWnd* parent)
    : CIDDialog(IDD, parent), m_namePlate(namePlate) {}

void CNamePlateDlg::DoDataExchange(CDataExchange* dx) {
    // dx decides the direction, so one line both fills the edit and reads it back.
    DDX_Text(dx, kFirstEntry, m_namePlate);
}
