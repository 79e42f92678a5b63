/*
 * Connects the controls of two dialogs to their form objects: controls are filled from the form,
 * edits are passed on to it, and its checks decide whether OK may close the dialog. The list
 * dialog opens the single-address dialog for a new or a selected account and takes over its form
 * only after IDOK. List rows and the flat's m_accounts share one index, which each change has to
 * preserve.
 */
#include "session/screen/AccountDlgs.h"

#include <algorithm>

#include "core/HuxApp.h"
#include "platform/gui/App.h"

namespace {

enum : UINT {
    kServerCombo = 1012,
    kReplyToEdit = 1275,
    kUserNameEdit = 1282,
    kPasswordEdit = 1286,
    kTargetCombo = 1290,
    kSuspendedCheck = 2311,
    kNewButton = 2322,
    kModifyButton = 2340,
    kRemoveButton = 2349,
    kAccountList = 2376,
    kAddressEdit = 2383,
    kHelpButton = 2385,
    kServerHint = 2390,
};

// The document's current flat is read once, at construction, so a later change of it does not move
// an open dialog to another flat.
UserSlot* FlatOf(CHuxDoc* doc, UserSlot* flat) {
    return flat ? flat : doc->m_currentFlat;
}

} // namespace

CMailAddressDlg::CMailAddressDlg(CWnd* parent, CHuxDoc* doc, int index, UserSlot* flat)
    : CIDDialog(IDD, parent), m_form(doc, FlatOf(doc, flat), index) {
    MapControl(EN_CHANGE, kAddressEdit, &CMailAddressDlg::OnAddressChange);
    MapControl(EN_CHANGE, kUserNameEdit, &CMailAddressDlg::OnUserNameChange);
    MapControl(CBN_EDITCHANGE, kServerCombo, &CMailAddressDlg::OnServerEdit);
    MapControl(CBN_SELCHANGE, kServerCombo, &CMailAddressDlg::OnServerSelChange);
    MapCommand(kHelpButton, &CMailAddressDlg::OnHelpButton);
}

BOOL CMailAddressDlg::OnInitDialog() {
    CIDDialog::OnInitDialog();
    m_serverCombo.SubclassDlgItem(kServerCombo, this);
    m_targetCombo.SubclassDlgItem(kTargetCombo, this);
    m_serverHint.SubclassDlgItem(kServerHint, this);
    m_userNameEdit.SubclassDlgItem(kUserNameEdit, this);
    m_addressEdit.SubclassDlgItem(kAddressEdit, this);
    m_passwordEdit.SubclassDlgItem(kPasswordEdit, this);

    // Setting an edit's text raises EN_CHANGE just as typing does. While m_filling is set, the
    // address and user name handlers return early, so the initial texts are not taken for the
    // user's edits.
    m_filling = true;
    CStringArray entries;
    m_form.TargetEntries(entries);
    for (int i = 0; i < entries.GetSize(); ++i)
        m_targetCombo.AddString(entries[i]);
    m_targetCombo.SetCurSel(m_form.TargetSelection());
    m_form.ServerNames(entries);
    for (int i = 0; i < entries.GetSize(); ++i)
        m_serverCombo.AddString(entries[i]);
    m_serverCombo.SetWindowText(m_form.m_server);
    m_addressEdit.SetWindowText(m_form.m_address);
    m_userNameEdit.SetWindowText(m_form.m_userName);
    // A stored password stays sealed: the edit starts empty, and empty keeps it.
    m_passwordEdit.SetWindowText("");
    CheckDlgButton(kSuspendedCheck, m_form.m_suspended ? BST_CHECKED : BST_UNCHECKED);
    m_filling = false;
    // A stored user name other than the address's own is an edit already.
    m_form.SetUserName(m_form.m_userName);
    ShowServerHint();
    return TRUE;
}

void CMailAddressDlg::OnAddressChange() {
    if (m_filling)
        return;
    CString text;
    m_addressEdit.GetWindowText(text);
    // SetAddress may change the user name along with the address. Comparing before and after
    // rewrites the other edit only when needed, and m_filling keeps that rewrite from reaching
    // SetUserName as if it had been typed.
    CString before = m_form.m_userName;
    m_form.SetAddress(text);
    if (m_form.m_userName != before) {
        m_filling = true;
        m_userNameEdit.SetWindowText(m_form.m_userName);
        m_filling = false;
    }
}

void CMailAddressDlg::OnUserNameChange() {
    if (m_filling)
        return;
    CString text;
    m_userNameEdit.GetWindowText(text);
    m_form.SetUserName(text);
}

void CMailAddressDlg::OnServerEdit() {
    CString text;
    m_serverCombo.GetWindowText(text);
    m_form.SetServer(text);
    ShowServerHint();
}

void CMailAddressDlg::OnServerSelChange() {
    // The edit part may not show the chosen entry yet.
    CString text;
    // The text is taken from the chosen list row; the edit part serves only when no row is
    // selected and GetCurSel gives a negative index.
    int sel = m_serverCombo.GetCurSel();
    if (sel >= 0)
        m_serverCombo.GetLBText(sel, text);
    else
        m_serverCombo.GetWindowText(text);
    m_form.SetServer(text);
    ShowServerHint();
}

void CMailAddressDlg::ShowServerHint() {
    m_serverHint.SetWindowText(m_form.ServerHint());
}

void CMailAddressDlg::OnHelpButton() {
    AfxWinHelp(0x50940);
}

void CMailAddressDlg::OnOK() {
    CString text;
    m_addressEdit.GetWindowText(text);
    // Address and user name are assigned directly here. Going through SetAddress could change the
    // user name once more, after the user has settled on one.
    m_form.m_address = text;
    m_serverCombo.GetWindowText(text);
    m_form.SetServer(text);
    m_userNameEdit.GetWindowText(text);
    m_form.m_userName = text;
    m_passwordEdit.GetWindowText(text);
    m_form.SetTypedPassword(text);
    m_form.SetSuspended(IsDlgButtonChecked(kSuspendedCheck) == BST_CHECKED);
    // Without a selection GetCurSel gives -1, which becomes target 0.
    m_form.SetTargetIndex(std::max(0, m_targetCombo.GetCurSel()));
    // CheckOk gives 0 when the entries are acceptable, otherwise the id of the message to show. On
    // a message the dialog stays open with the user's texts, and the form keeps the values just
    // copied for the next try.
    if (UINT message = m_form.CheckOk()) {
        HuxMessageBox(message, MB_OK, 2);
        return;
    }
    CIDDialog::OnOK();
}

// m_form is built from m_flat, which works because m_flat is declared before m_form in the class;
// members are initialised in declaration order, not in the order of this list.
CMoreAddressesDlg::CMoreAddressesDlg(CWnd* parent, CHuxDoc* doc, UserSlot* flat)
    : CIDDialog(IDD, parent), m_pDoc(doc), m_flat(FlatOf(doc, flat)), m_form(doc, m_flat) {
    MapCommand(kNewButton, &CMoreAddressesDlg::OnNewAddress);
    MapCommand(kModifyButton, &CMoreAddressesDlg::OnModify);
    MapControl(LBN_DBLCLK, kAccountList, &CMoreAddressesDlg::OnModify);
    MapCommand(kRemoveButton, &CMoreAddressesDlg::OnRemove);
}

BOOL CMoreAddressesDlg::OnInitDialog() {
    CIDDialog::OnInitDialog();
    m_list.SubclassDlgItem(kAccountList, this);
    m_replyToEdit.SubclassDlgItem(kReplyToEdit, this);
    CStringArray texts;
    m_form.ListTexts(texts);
    for (int i = 0; i < texts.GetSize(); ++i)
        m_list.AddString(texts[i]);
    m_replyToEdit.SetWindowText(m_replyTo);
    return TRUE;
}

void CMoreAddressesDlg::OnNewAddress() {
    // Index -1 opens the dialog for a new account, while OnModify passes the selected row.
    CMailAddressDlg dlg(this, m_pDoc, -1, m_flat);
    if (dlg.DoModal() != IDOK)
        return;
    m_form.Add(dlg.m_form);
    // Add has appended the account to the flat's list, so back() is the new one, and its row goes
    // to the end as well.
    m_list.AddString(CMoreAddressesForm::ListText(m_flat->m_accounts.back()));
}

void CMoreAddressesDlg::OnModify() {
    // No selection gives -1; the upper bound keeps a row without an account from indexing past the
    // vector.
    int index = m_list.GetCurSel();
    if (index < 0 || index >= (int)m_flat->m_accounts.size())
        return;
    CMailAddressDlg dlg(this, m_pDoc, index, m_flat);
    if (dlg.DoModal() != IDOK)
        return;
    m_form.Modify(index, dlg.m_form);
    // A list box cannot change a row's text in place, so the row is deleted and inserted again at
    // the same index: row 2 stays row 2 and still matches m_accounts[2]. Deleting also drops the
    // selection, which is then restored.
    m_list.DeleteString((UINT)index);
    m_list.InsertString(index, CMoreAddressesForm::ListText(m_flat->m_accounts[(size_t)index]));
    m_list.SetCurSel(index);
}

void CMoreAddressesDlg::OnRemove() {
    int index = m_list.GetCurSel();
    if (index < 0)
        return;
    // The row goes only when the form really removed the account; otherwise the rows below would
    // no longer match their accounts.
    if (m_form.Remove(index))
        m_list.DeleteString((UINT)index);
}

void CMoreAddressesDlg::OnOK() {
    // The text is stored before the check, so m_replyTo can hold a refused address while the
    // dialog is open. EditFurtherAddresses therefore reads it only after IDOK.
    m_replyToEdit.GetWindowText(m_replyTo);
    if (UINT message = CMoreAddressesForm::CheckReplyTo(m_replyTo)) {
        HuxMessageBox(message, MB_OK, 2);
        return;
    }
    CIDDialog::OnOK();
}

INT_PTR EditFurtherAddresses(CWnd* parent, CHuxDoc* doc, UserSlot& flat) {
    CMoreAddressesDlg dlg(parent, doc, &flat);
    dlg.m_replyTo = flat.m_replyTo;
    INT_PTR result = dlg.DoModal();
    if (result == IDOK) {
        flat.m_replyTo = dlg.m_replyTo;
        flat.SaveSettings();
    }
    return result;
}
