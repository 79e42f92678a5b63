#pragma once
// The important mails that the flat's filter rules found in the new mail.
#include "platform/base/Collections.h"
#include "ui/IDDialog.h"

class MailRecord;
class UserSlot;

class CImportantMailDlg : public CIDDialog {
public:
    enum : UINT { IDD = 318, kList = 1040 };
    CImportantMailDlg(CListT<MailRecord*>& mails, UserSlot* flat, CWnd* parent);
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnDestroy() override;
    void KeepWidths();

    CListT<MailRecord*>& m_mails;
    UserSlot* m_flat;
};
