/*
 * Edits one drawer's name and hot key. The constructor copies the current label out of the flat,
 * OnInitDialog shows it, and OnOK leaves the accepted pair in m_name and m_letter without
 * assigning the flat's arrays.
 */
#include "screens/RenameDrawerDlg.h"

#include "core/HuxApp.h"
#include "core/UserSlot.h"
#include "screens/SelDrawers.h"

CRenameDrawerDlg::CRenameDrawerDlg(CWnd* parent, UserSlot* flat, int index)
    : CIDDialog(IDD, parent), m_flat(flat), m_index(index) {
    // Rows start at kFirstDrawer, so index kFirstDrawer + 2 reads entry 2. The letters are
    // bounds-checked apart from the names; without an entry m_letter stays 0 and the key field
    // opens empty.
    if (flat && index - kFirstDrawer >= 0 && index - kFirstDrawer < flat->m_drawerNames.GetSize()) {
        m_name = flat->m_drawerNames[index - kFirstDrawer];
        if (index - kFirstDrawer < flat->m_drawerLetters.GetSize())
            m_letter = flat->m_drawerLetters[index - kFirstDrawer];
    }
}

BOOL CRenameDrawerDlg::OnInitDialog() {
    CIDDialog::OnInitDialog();
    SetDlgItemText(kNameEdit, m_name);
    char key[2] = {(char)m_letter, 0};
    SetDlgItemText(kKeyEdit, key);
    if (CWnd* edit = GetDlgItem(kKeyEdit))
        edit->SendMessage(EM_LIMITTEXT, 1, 0);
    return TRUE;
}

void CRenameDrawerDlg::OnOK() {
    CString name, key;
    GetDlgItemText(kNameEdit, name);
    GetDlgItemText(kKeyEdit, key);
    name.Trim();
    BYTE letter = 0;
    UINT refusal = name.IsEmpty() ? 0 : CheckDrawerLabel(*m_flat, m_index, name, key, &letter);
    if (name.IsEmpty()) {
        if (CWnd* edit = GetDlgItem(kNameEdit))
            edit->SetFocus();
        return;
    }
    if (refusal) {
        HuxMessageBox(refusal, MB_OK, 2);
        // Refusal 1229 concerns the name; any other one sends the user to the key.
        if (CWnd* edit = GetDlgItem(refusal == 1229 ? kNameEdit : kKeyEdit)) {
            edit->SetFocus();
            edit->SendMessage(EM_SETSEL, 0, -1);
        }
        return;
    }
    m_name = name;
    m_letter = letter;
    CIDDialog::OnOK();
}
