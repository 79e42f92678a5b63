#pragma once
// The signature dialog: the flat's signature text and whether it goes under every new letter;
// it can also put the signature at the end of the letter being written.
#include "ui/IDDialog.h"

class UserSlot;
class CEdit;

class CSignatureDlg final : public CIDDialog {
public:
    enum { IDD = 184 };
    // body: the letter's body edit, or null.
    CSignatureDlg(UserSlot& flat, CEdit* body, CWnd* parent = nullptr);

    // 0 when acceptable, else the message id: 1010 more than 4 lines, 1011 a line over 80.
    static UINT CheckSignature(const CString& text);
    // The block the insert command puts at the end of a body.
    static CString SignatureBlock(const CString& body, const CString& signature);

    BOOL OnInitDialog() override;
    void OnInsert();
    void OnClose();
    void OnCancelButton() { EndDialog(IDCANCEL); }

private:
    BOOL ReadAcceptable();
    UserSlot& m_flat;
    CEdit* m_body; // not owned
    int m_automatic = 0;
    CString m_text;
};
