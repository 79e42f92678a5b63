#pragma once
// The dialog that makes or changes one address-book entry: nickname, full name, address, note,
// the avoid-secure-mail box and, when the entry has a certificate, its strength and details.
#include <openssl/types.h>

#include "ui/IDDialog.h"

class CAddressBookAddDlg : public CIDDialog {
public:
    enum : UINT { IDD = 142 };
    enum : UINT {
        kName = 1005,
        kNickname = 1006,
        kEmail = 1008,
        kNote = 1268,
        kAvoidSecure = 2682,
        kDetails = 2324,
        kStrength = 1259,
        kStrongPicture = 2395,
        kWeakPicture = 2393
    };
    explicit CAddressBookAddDlg(CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    // The certificate details dialog, installed by the security screens.
    static void (*s_showCertificate)(X509* certificate, CWnd* parent);

    CString m_title; // empty keeps the template's
    CString m_nickname;
    CString m_name;
    CString m_email;
    CString m_note;
    bool m_avoidSecure = false;
    X509* m_certificate = nullptr; // the entry's, not owned
    bool m_strong = false;
};
