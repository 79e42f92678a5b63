/*
 * Moves one address-book entry between public members and the dialog's controls. The caller fills
 * the members first; OnInitDialog shows them, and OnOK reads the edited ones back, so the members
 * keep their old values until OK is pressed. The certificate is only shown, through a hook shared
 * by all instances.
 */
#include "screens/AddressBookAddDlg.h"

void (*CAddressBookAddDlg::s_showCertificate)(X509*, CWnd*) = nullptr;

CAddressBookAddDlg::CAddressBookAddDlg(CWnd* parent) : CIDDialog(IDD, parent) {}

BOOL CAddressBookAddDlg::OnInitDialog() {
    CIDDialog::OnInitDialog();
    if (!m_title.IsEmpty())
        SetWindowText(m_title);
    SetDlgItemText(kNickname, m_nickname);
    SetDlgItemText(kName, m_name);
    SetDlgItemText(kEmail, m_email);
    SetDlgItemText(kNote, m_note);
    CheckDlgButton(kAvoidSecure, m_avoidSecure ? BST_CHECKED : BST_UNCHECKED);
    // The strength text, the details button and the two pictures depend on the certificate;
    // without one all four are hidden.
    const bool cert = m_certificate != nullptr;
    if (cert) {
        CString strength;
        strength.LoadString(m_strong ? 57855 : 57865);
        SetDlgItemText(kStrength, strength);
    }
    const std::pair<UINT, bool> shown[] = {{kDetails, cert},
                                           {kStrength, cert},
                                           {kStrongPicture, cert && m_strong},
                                           {kWeakPicture, cert && !m_strong}};
    for (const auto& [id, show] : shown)
        if (CWnd* w = GetDlgItem((int)id))
            w->ShowWindow(show ? SW_SHOW : SW_HIDE);
    if (CWnd* nick = GetDlgItem(kNickname))
        nick->SetFocus();
    // FALSE tells the dialog manager that the focus has been set here, so it does not move it to
    // the first control.
    return FALSE;
}

BOOL CAddressBookAddDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == kDetails) {
        if (m_certificate && s_showCertificate)
            s_showCertificate(m_certificate, this);
        return TRUE;
    }
    return CIDDialog::OnCommand(wParam, lParam);
}

void CAddressBookAddDlg::OnOK() {
    GetDlgItemText(kNickname, m_nickname);
    // Only the nickname is trimmed, so one made of blanks becomes empty.
    m_nickname.Trim();
    GetDlgItemText(kName, m_name);
    GetDlgItemText(kEmail, m_email);
    GetDlgItemText(kNote, m_note);
    m_avoidSecure = IsDlgButtonChecked(kAvoidSecure) == BST_CHECKED;
    CIDDialog::OnOK();
}
