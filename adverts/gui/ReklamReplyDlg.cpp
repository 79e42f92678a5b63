/*
 * Shows an advert's reply form in a dialog and stores the answers as a mail in the system folder.
 * AnswerReklam runs the sequence: load and parse the form, show the dialog, build the mail, queue
 * it. The dialog borrows the form, which must outlive it, and OnOK saves the controls into the
 * form, so the answers can be read after the dialog has closed.
 */
#include "adverts/gui/ReklamReplyDlg.h"

#include "adverts/KerdoivForm.h"
#include "adverts/ReklamRecord.h"
#include "adverts/KerdoivMail.h"
#include "adverts/gui/FormPageHost.h"
#include "core/HuxApp.h"
#include "core/HuxDoc.h"
#include "core/HuxFolder.h"
#include "core/MailRecord.h"
#include "ui/ProgramFonts.h"

CReklamReplyDlg::CReklamReplyDlg(CKerdoivForm* form, CWnd* parent) : CDialog(IDD, parent), m_form(form) {}

CReklamReplyDlg::~CReklamReplyDlg() = default;

BOOL CReklamReplyDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // Only OK and Cancel may come from the form's buttons.
    m_host = std::make_unique<CFormPageHost>(this, std::set<UINT>{IDOK, IDCANCEL}, ProgramFont(kFontNormal));
    if (m_form) {
        m_form->CreatePage(*m_host);
        // FALSE fills the controls from the form, so they must have been created first; OnOK
        // passes TRUE for the other direction.
        FormExchange load{FALSE, m_host.get()};
        m_form->ValidatePage(load);
        // The client area takes exactly the page's size.
        CRect window, client;
        GetWindowRect(&window);
        GetClientRect(&client);
        // The difference between window and client is the frame: a 316 wide window with a 310 wide
        // client adds 6, so a 400 wide page needs 406.
        int w = (int)m_form->m_pageWidth + window.Width() - client.Width();
        int h = (int)m_form->m_pageHeight + window.Height() - client.Height();
        SetWindowPos(nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER);
    }
    CenterWindow();
    return TRUE;
}

void CReklamReplyDlg::OnOK() {
    if (m_form && m_host) {
        FormExchange save{TRUE, m_host.get()};
        if (!m_form->ValidatePage(save)) {
            HuxMessageBoxText(m_form->m_errorText, MB_OK, 2);
            if (CWnd* control = GetDlgItem((int)m_form->m_errorControl))
                control->SetFocus();
            // The dialog stays open with the entries intact.
            return;
        }
    }
    // The page's controls go before the dialog's own teardown walks its children.
    if (m_form)
        m_form->DestroyPage();
    CDialog::OnOK();
}

// Leaves without validating or saving, but takes the page down in the same order as OnOK.
void CReklamReplyDlg::OnCancel() {
    if (m_form)
        m_form->DestroyPage();
    CDialog::OnCancel();
}

// Without a current user the name and address are empty and the user id is 0.
std::unique_ptr<MailRecord> ReklamReplyMail(CHuxDoc& doc, DWORD advertId, const CString& answers) {
    UserSlot* flat = doc.m_currentFlat;
    CString name = flat ? flat->m_userName : CString();
    auto mail = std::make_unique<MailRecord>();
    mail->m_flags = 6;
    mail->m_state |= MailState::kBodyLoaded;
    mail->m_from = ProfileReenterFrom(name, flat ? flat->m_mailAddress : CString());
    mail->m_to = "reklam";
    mail->m_subject.Format("R07 (%ld)", (long)advertId);
    // The name keeps to its own line whatever it holds.
    CString bodyName = name;
    // A line break in the name would start a new line among the key=value lines. The cast to BYTE
    // matters where char is signed: an accented letter such as 0xE1 would be negative and be
    // blanked too.
    for (int i = 0; i < bodyName.GetLength(); ++i)
        if ((BYTE)bodyName[i] < 0x20 || (BYTE)bodyName[i] == 0x7F)
            bodyName.SetAt(i, ' ');
    CString body;
    body.Format("reklam_id=%ld\r\nuser_nev=%s\r\nuser_id=%ld\r\nclient_id=%ld\r\n", (long)advertId,
                (const char*)bodyName, (long)(flat ? flat->m_userId : 0), (long)doc.m_installNumber);
    mail->m_body = body + answers;
    mail->m_date.SetNow();
    mail->SetDisplayAddress();
    return mail;
}

BOOL QueueReklamReply(CHuxDoc& doc, std::unique_ptr<MailRecord> mail) {
    CHuxFolder* folder = doc.GetSystemFolder();
    if (!folder)
        return FALSE;
    folder->LoadMBox(0);
    // The mail is given up to the folder here; before this point an early return frees it.
    MailRecord* m = mail.release();
    folder->AddMail(m);
    BOOL stored = folder->WriteMail(m);
    // The folder is closed whether or not the write worked, and the result is already saved.
    doc.CloseSystemFolder();
    return stored;
}

// Returns 1 when the reply is stored, 0 when the user cancels and -1 on failure.
int AnswerReklam(CHuxDoc& doc, ReklamRecord& advert, CWnd* parent) {
    if (!advert.LoadReplyForm()) {
        HuxMessageBox(kReklamNoReplyMessage);
        return -1;
    }
    auto form = std::make_unique<CKerdoivForm>();
    // No further than the bytes loaded.
    BOOL parsed =
        !advert.m_replyForm.empty() && form->Parse(advert.m_replyForm.data(), (int)advert.m_replyForm.size());
    // The raw form is released on both outcomes of the parse.
    advert.m_replyForm.clear();
    advert.m_replyForm.shrink_to_fit();
    if (!parsed) {
        HuxMessageBox(kReklamNoReplyMessage);
        return -1;
    }
    form->m_currentPage = 0;
    CReklamReplyDlg dialog(form.get(), parent);
    if (dialog.DoModal() != IDOK)
        return 0;
    if (!QueueReklamReply(doc, ReklamReplyMail(doc, advert.m_advertId, form->GetAnswers()))) {
        if (CHuxApp* app = HuxApp())
            app->Log("ERROR: the advert reply could not be stored\r\n");
        HuxMessageBox(kReklamNoReplyMessage);
        return -1;
    }
    HuxMessageBox(kReklamThanksMessage);
    return 1;
}
