#pragma once
// The dialogs of a flat's external mailboxes: "További tekerdocímek" lists them and holds the
// reply-to address, "Tekerdocím megadása" edits one. What they decide lives in the forms.
#include "platform/gui/Controls.h"
#include "session/AccountForms.h"
#include "ui/IDDialog.h"

class CMailAddressDlg : public CIDDialog {
public:
    enum : UINT { IDD = 288 };
    // index -1: a new account. The flat defaults to the document's current flat.
    CMailAddressDlg(CWnd* parent, CHuxDoc* doc, int index, UserSlot* flat = nullptr);

    BOOL OnInitDialog() override;
    void OnOK() override;

    CMailAddressForm m_form;

private:
    void OnAddressChange();
    void OnUserNameChange();
    void OnServerEdit();
    void OnServerSelChange();
    void OnHelpButton();
    void ShowServerHint();

    CComboBox m_serverCombo;
    CComboBox m_targetCombo;
    CStatic m_serverHint;
    CIDEdit m_userNameEdit;
    CIDEdit m_addressEdit;
    CEdit m_passwordEdit;
    bool m_filling = false;
};

class CMoreAddressesDlg : public CIDDialog {
public:
    enum : UINT { IDD = 345 };
    CMoreAddressesDlg(CWnd* parent, CHuxDoc* doc, UserSlot* flat = nullptr);

    BOOL OnInitDialog() override;
    void OnOK() override;

    // Set by the caller before the run, read after OK.
    CString m_replyTo;

private:
    void OnNewAddress();
    void OnModify();
    void OnRemove();

    CHuxDoc* m_pDoc;
    UserSlot* m_flat;
    CListBox m_list;
    CIDEdit m_replyToEdit;
    CMoreAddressesForm m_form;
};

// The flat's further addresses as the house screen opens them: the reply-to address comes from
// the flat, and on OK it goes back and the flat's settings are saved.
INT_PTR EditFurtherAddresses(CWnd* parent, CHuxDoc* doc, UserSlot& flat);
