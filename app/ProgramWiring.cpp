#include "app/ProgramWiring.h"

#include <QCoreApplication>

#include "adverts/ReklamSession.h"
#include "adverts/gui/PictureHooks.h"
#include "adverts/gui/ReklamBanner.h"
#include "adverts/gui/ReklamView.h"
#include "core/HuxApp.h"
#include "core/HuxDoc.h"
#include "core/InstallSettings.h"
#include "screens/AddressBookAddDlg.h"
#include "core/NoteszExport.h"
#include "mailsec/SecOps.h"
#include "mailsec/SecProfile.h"
#include "platform/gui/App.h"
#include "platform/net/RemoteAccess.h"
#include "screens/SecDlgs.h"
#include "screens/WriteView.h"
#include "screens/MoveInPages.h"
#include "session/Dialup.h"
#include "session/MailSender.h"
#include "session/OnlineDial.h"
#include "session/SessionPhases.h"
#include "screens/ReadView.h"
#include "screens/Speller.h"
#include "session/screen/Online.h"
#include "ui/MainFrame.h"
#include "ui/SoundEvents.h"

namespace {

CHuxDoc* OpenDocument() {
    auto* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd());
    return frame ? frame->GetHuxDoc() : nullptr;
}

// A sender of its own for every file, so that writing a mail out never disturbs a session's
// sender in the middle of its dialogue.
BOOL WriteMailFile(MailRecord& mail, CLineFile& file, CRecipientList& senders, CRecipientList& recipients) {
    CMailSender writer(OpenDocument());
    return writer.WriteMailToFile(mail, file, senders, recipients);
}

// The sender's step lets the screen repaint and take commands, but the session's own socket
// notifications wait until the step has returned.
void PumpWindowMessages() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
}

void PlaySessionSound(UINT id) {
    CHuxApp* app = HuxApp();
    if (app && app->m_soundEvents)
        app->m_soundEvents->Play(id);
}

void PostCloseToMainWindow() {
    if (CWnd* main = AfxGetMainWnd())
        main->PostMessage(WM_CLOSE);
}

CView* MakeOnlineScreen() {
    return new COnline;
}

// The certificate that came with an imported address-book entry is shown and asked about.
BOOL AcceptImportedCertificate(X509* certificate, const NoteszEntry& entry) {
    CCertDataDlg dlg(certificate, entry.m_email, TRUE, AfxGetMainWnd());
    return dlg.DoModal() == IDYES;
}

void ShowEntryCertificate(X509* certificate, CWnd* parent) {
    CCertDataDlg dlg(certificate, CString(), FALSE, parent);
    dlg.DoModal();
}

// The reading screen's sender goes into the address book through the entry dialog.
BOOL EditSenderEntry(CWnd* owner, CString& name, CString& email, CString& nickname, CString& note,
                     UINT& secure) {
    CAddressBookAddDlg dlg(owner);
    dlg.m_name = name;
    dlg.m_email = email;
    dlg.m_nickname = nickname;
    dlg.m_note = note;
    dlg.m_avoidSecure = secure != 0;
    if (dlg.DoModal() != IDOK)
        return FALSE;
    name = dlg.m_name;
    email = dlg.m_email;
    nickname = dlg.m_nickname;
    note = dlg.m_note;
    secure = dlg.m_avoidSecure ? 1 : 0;
    return TRUE;
}

CView* MakeReadScreen() {
    return new CReadView;
}

CView* MakeWriteScreen() {
    return new CWriteView;
}

} // namespace

void WireProgram(CHuxApp&) {
    InstallSessionHooks();
    // Each flat's security profile. The library's old algorithms are loaded when a key file or
    // a letter first needs them, not during start-up.
    InstallSecProfileHooks();
    InstallSecurityDialogs(&OpenDocument);
    InstallAdvertHooks();
    InstallReklamPictureHooks();
    InstallReklamBannerHooks();
    InstallReklamViewScreen();

    const CInstallSettings& settings = InstallSettings();
    SetRemoteAccessCommands(settings.Get(InstallKey::kDialCommand), settings.Get(InstallKey::kHangUpCommand));
    if (!GetOnlineDialer())
        SetOnlineDialer(RemoteAccessDialer());

    if (!CHuxDoc::s_mailFileWriter)
        CHuxDoc::s_mailFileWriter = &WriteMailFile;
    if (!CMailSender::s_pumpMessages)
        CMailSender::s_pumpMessages = &PumpWindowMessages;

    if (!g_sessionHooks.playSound)
        g_sessionHooks.playSound = &PlaySessionSound;
    if (!g_sessionHooks.postCloseRequest)
        g_sessionHooks.postCloseRequest = &PostCloseToMainWindow;

    CMainFrame::s_languageName = &SpellLanguageName;
    SetCertificateAcceptHook(&AcceptImportedCertificate);
    CAddressBookAddDlg::s_showCertificate = &ShowEntryCertificate;
    CReadView::s_hooks.editAddressEntry = &EditSenderEntry;
    CMainFrame::RegisterScreen(kScreenOnline, &MakeOnlineScreen);
    CMainFrame::RegisterScreen(kScreenRead, &MakeReadScreen);
    CMainFrame::RegisterScreen(kScreenWrite, &MakeWriteScreen);
    RegisterMoveInScreens();
}
