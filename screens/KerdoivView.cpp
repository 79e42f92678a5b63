/*
 * Shows the questionnaire form one page at a time and carries the user between its pages and the
 * other screens. FillControls has the form create its page on a host bound to this view, and
 * UpdateData leads through DoDataExchange to the form's validation, whose verdict stays in
 * m_valid. The buttons then take the page down and switch to the screen the form names.
 * m_pageShown tells whether this view still has a page to take down.
 */
#include "screens/KerdoivView.h"

#include "adverts/KerdoivForm.h"
#include "adverts/gui/FormPageHost.h"
#include "core/HuxApp.h"
#include "core/HuxDoc.h"
#include "core/UserSlot.h"
#include "mailsec/SecProfile.h"
#include "screens/MoveInRules.h"
#include "ui/MainFrame.h"

CKerdoiv::CKerdoiv() : CMoveInPage(IDD, 152, 1308) {
    MapCommand(kNext, &CKerdoiv::OnNextCommand);
    MapCommand(kSkip, &CKerdoiv::OnSkipCommand);
    MapCommand(kSkipAll, &CKerdoiv::OnSkipAllCommand);
    MapCommand(kCancel, &CKerdoiv::OnBack);
    MapCommand(kLeave, &CKerdoiv::OnLeaveArea);
    MapCommand(kIntroduction, &CKerdoiv::OnIntroduction);
}

CKerdoiv::~CKerdoiv() = default;

void CKerdoiv::FillControls() {
    CKerdoivForm* form = Form();
    if (!form)
        return;
    m_host = std::make_unique<CFormPageHost>(this, std::set<UINT>{kSkip, kSkipAll});
    form->CreatePage(*m_host);
    m_pageShown = TRUE;
    if (form->m_introPending && !form->m_refill) {
        // Cleared before posting, so the introduction comes up once; posting lets the page finish
        // filling before the message box opens.
        form->m_introPending = 0;
        PostMessage(WM_COMMAND, kIntroduction, 0);
    }
}

CRect CKerdoiv::PanelRect() {
    // The description's page, which holds every item of it.
    if (CKerdoivForm* form = Form(); form && form->m_pageWidth > 0 && form->m_pageHeight > 0)
        return CRect(0, 0, (int)form->m_pageWidth, (int)form->m_pageHeight);
    return CMoveInPage::PanelRect();
}

void CKerdoiv::OnDestroy() {
    // A page left any other way than by the buttons must not leave the form pointing at
    // controls that are gone.
    // The next screen may already show its own page of the form: only a page still shown here
    // is taken down.
    if (CKerdoivForm* form = Form())
        if (m_pageShown)
            form->DestroyPage();
    m_pageShown = FALSE;
    CMoveInPage::OnDestroy();
}

void CKerdoiv::DoDataExchange(CDataExchange* dx) {
    CKerdoivForm* form = Form();
    if (!form || !m_host)
        return;
    FormExchange exchange{dx->m_bSaveAndValidate, m_host.get()};
    // The verdict is kept rather than acted on here, because Advance decides whether it matters.
    m_valid = form->ValidatePage(exchange);
}

void CKerdoiv::OnIntroduction() {
    HuxMessageBox(kMsgQuestionnaireIntro, MB_OK, 2);
}

void CKerdoiv::Advance(BOOL skip, BOOL skipAll) {
    CKerdoivForm* form = Form();
    CHuxDoc* doc = GetHuxDoc();
    if (!form || !doc) {
        Switch(kHouse);
        return;
    }
    // Brings m_valid up to date. Skipping runs the exchange too but ignores its verdict; otherwise
    // an invalid page stays open with the focus on the control at fault.
    UpdateData(TRUE);
    if (!skip && !m_valid) {
        if (CWnd* control = GetDlgItem(form->m_errorControl))
            control->SetFocus();
        HuxMessageBoxText(form->m_errorText, MB_OK, 8);
        return;
    }
    const UINT next = skipAll ? form->SkipAllPages() : form->NextPage();
    form->DestroyPage();
    m_pageShown = FALSE;
    if (next == CKerdoivForm::kTransferScreen)
        CompleteRegistration(*doc);
    // Runs on leaving the questionnaire for any other screen, not between its pages, and after a
    // registration has been completed. These steps all come before Switch.
    if (next != CKerdoivForm::kQuestionnaireScreen && form->m_keyAtEnd)
        RunKeyGeneration(*doc, *form);
    if (next == CKerdoivForm::kHouseScreen)
        doc->SendProfile();
    Switch(next);
}

// Does nothing without a current flat or its security profile. The shorter flow depends on a
// dialog hook that may be unset.
void CKerdoiv::RunKeyGeneration(CHuxDoc& doc, CKerdoivForm& form) {
    UserSlot* flat = doc.m_currentFlat;
    CSecProfile* profile = flat ? flat->m_secProfile : nullptr;
    if (!profile)
        return;
    if (form.m_fullKeyFlow)
        profile->GenerateKeyPair(doc);
    else if (g_secDialogs.generateKey)
        g_secDialogs.generateKey(*profile);
}

void CKerdoiv::OnBack() {
    CKerdoivForm* form = Form();
    if (!form) {
        Switch(kHouse);
        return;
    }
    // Only stepping back from the first page of a refill asks for confirmation, as this is before
    // any exchange or teardown.
    if (form->m_refill && form->m_currentPage == 0 && HuxMessageBox(kMsgLeaveRefill, MB_YESNO, 2) != IDYES)
        return;
    UpdateData(TRUE);
    form->DestroyPage();
    m_pageShown = FALSE;
    Switch(form->PrevPage());
}

// Unlike OnBack, this runs no exchange before the page is taken down.
void CKerdoiv::OnLeaveArea() {
    if (HuxMessageBox(kMsgLeaveQuestionnaire, MB_YESNO, 2) != IDYES)
        return;
    if (CKerdoivForm* form = Form())
        form->DestroyPage();
    m_pageShown = FALSE;
    Switch(kHouse);
}
