#pragma once
// Answering an advert: its reply form's page in a dialog of the page's size, and the mail that
// carries the answers to the advertiser.
#include <memory>

#include "platform/gui/CDialog.h"

class CFormPageHost;
class CHuxDoc;
class CKerdoivForm;
class MailRecord;
class ReklamRecord;

// No usable reply form, and the advertiser's thanks for an answer sent.
constexpr UINT kReklamNoReplyMessage = 1050;
constexpr UINT kReklamThanksMessage = 1209;

class CReklamReplyDlg : public CDialog {
public:
    enum : UINT { IDD = 205 };
    CReklamReplyDlg(CKerdoivForm* form, CWnd* parent);
    ~CReklamReplyDlg() override;

    BOOL OnInitDialog() override;
    // Invalid answers keep the dialog open with the error shown.
    void OnOK() override;
    void OnCancel() override;

    CKerdoivForm* m_form; // not owned
    std::unique_ptr<CFormPageHost> m_host;
};

// The answer mail to "reklam" for the advert, from the current flat.
std::unique_ptr<MailRecord> ReklamReplyMail(CHuxDoc& doc, DWORD advertId, const CString& answers);
// Queues the mail in the system folder and writes it to the folder's file.
BOOL QueueReklamReply(CHuxDoc& doc, std::unique_ptr<MailRecord> mail);
// Answers the advert through its reply form: 1 sent, 0 cancelled, -1 failed (the user was told).
int AnswerReklam(CHuxDoc& doc, ReklamRecord& advert, CWnd* parent);
