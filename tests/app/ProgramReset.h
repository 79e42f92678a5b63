#pragma once
// What the program's wiring and start-up leave in process-wide places, undone for the next test.
#include "adverts/ReklamRecord.h"
#include "adverts/ReklamSession.h"
#include "app/AppWindows.h"
#include "core/HuxDoc.h"
#include "core/HuxFolder.h"
#include "core/NoteszExport.h"
#include "core/UserSlot.h"
#include "mailsec/IssuerList.h"
#include "mailsec/MimeText.h"
#include "mailsec/SecProfile.h"
#include "platform/net/RemoteAccess.h"
#include "screens/AddressBookAddDlg.h"
#include "screens/ReadView.h"
#include "session/Dialup.h"
#include "session/MailSender.h"
#include "session/OnlineDial.h"
#include "session/SessionPhases.h"
#include "ui/Bases.h"
#include "ui/MainFrame.h"
#include "ui/SplashWindow.h"

// The program wires itself once per process; a test that started it undoes what the wiring and
// the start-up put in process-wide places, so that the next test starts from nothing: also the
// remote-access functions, which the program loads once for its installation's dial command.
inline void ForgetProgramWiring() {
    g_appWindowHooks = {};
    CSplashWindow::EnableSplashScreen(FALSE);
    for (UINT screen :
         {kScreenOnline, kScreenHouse, kScreenFolder, kScreenNotesz, kScreenRead, kScreenWrite, kScreenAdvert,
          kScreenMoveIn, kScreenAddressChoice, kScreenImport, kScreenQuestionnaire})
        CMainFrame::RegisterScreen(screen, nullptr);
    SetOnlineDialer(nullptr);
    SetRemoteAccessCommands("", "");
    CHuxDoc::s_hooks = {};
    CHuxDoc::s_installDefaults = {};
    CHuxDoc::s_mailFileWriter = nullptr;
    CMailSender::s_pumpMessages = nullptr;
    CMainFrame::s_languageName = nullptr;
    CMainFrame::s_advertDecodeStep = nullptr;
    CROwner::s_hooks = {};
    g_sessionHooks = {};
    g_advertHooks = SessionAdvertHooks{};
    g_reklamPictureHooks = {};
    UserSlot::s_secProfileHooks = UserSlot::SecProfileHooks{};
    CHuxFolder::s_processSecureMessage = nullptr;
    g_caInfoAddress = nullptr;
    g_secDialogs = {};
    SetCertificateAcceptHook(nullptr);
    CAddressBookAddDlg::s_showCertificate = nullptr;
    CReadView::s_hooks = {};
    RasApi::Free();
    FreeGlobalIssuerList();
}
