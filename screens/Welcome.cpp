/*
 * Shows the house with its five flats as child windows, and hands clicks, keys and commands to
 * flow functions such as OnHouseSpot, OnFlatClick and RunFlatEntrance. These get the view itself
 * and ask it back for dialogs, messages and screen changes. Painting and hit testing go to the
 * skin's two plugins when they were loaded, else to the built-in house functions. The flat windows
 * use the view's plugin and point into the document's flats, so both must outlive them. Moving in
 * and key renewal pass their state to the next screens through the document's form and current
 * flat.
 */
#include "screens/Welcome.h"

#include "core/HuxApp.h"
#include "adverts/KerdoivForm.h"
#include "core/HuxDoc.h"
#include "core/UserSlot.h"
#include "mailsec/SecProfile.h"
#include "platform/base/FileSystem.h"
#include "platform/gui/App.h"
#include "platform/gui/SceneInterface.h"
#include "screens/DcHouseCanvas.h"
#include "screens/EntranceDlgs.h"
#include "screens/FilterDlgs.h"
#include "screens/HousePicture.h"
#include "screens/HouseRules.h"
#include "screens/MoveInDlgs.h"
#include "screens/MoveInRules.h"
#include "screens/OtherServicesDlg.h"
#include "screens/SecDlgs.h"
#include "session/screen/AccountDlgs.h"
#include "ui/LoadDlg.h"
#include "ui/MainFrame.h"
#include "ui/SkinReader.h"
#include "ui/SoundEvents.h"
#include "ui/SplashWindow.h"
#include "ui/TipsDlg.h"

namespace {

enum : UINT { kExitCommand = 1215, kTransferKeyF = 1208, kTransferKeyK = 1216, kLoadTemplate = 199 };
enum : UINT { kIntroCommand = 32808, kJournalCommand = 2681, kIntroMessage = 1160, kJournalMessage = 57870 };
// The help page about the version the program has just been updated to.
constexpr DWORD kNewVersionHelp = 0x50901;
enum : UINT { kSkinFirstFlat = 57347, kSkinFlatSize = 57348, kSkinFlatStep = 57349 };

CHuxApp* App() {
    return static_cast<CHuxApp*>(AfxGetApp());
}

// Null without an application or a skin reader; the callers then use the built-in picture and
// layout.
CSkinReader* Reader() {
    CHuxApp* app = App();
    return app ? app->m_pSkinReader : nullptr;
}

CView* MakeWelcome() {
    return new CWelcome;
}

} // namespace

void RegisterHouseScreen() {
    // Hands over the maker function, not a view: a house exists only once MakeWelcome is called.
    CMainFrame::RegisterScreen(kScreenHouse, &MakeWelcome);
}

// ---- a flat's window

int CFlatWnd::HitTest(int x, int y, int mode) {
    // An empty flat is one spot as a whole: neither the coordinates nor the skin matter.
    if (!m_flat->IsOccupied())
        return EmptyFlatSpot(*m_flat);
    if (m_owner->m_ajto) {
        // The plugin reads the three values through a pointer to this local array, so the array is
        // good only for the length of the call.
        int xym[3] = {x, y, mode};
        return (int)m_owner->m_ajto->Command(3, reinterpret_cast<SceneWord>(xym), mode, m_number);
    }
    return house::FlatHitTest(x, y, mode, m_number);
}

void CFlatWnd::OnPaint() {
    // Made before the branch because both ways of painting need it: it also validates the window,
    // and without that Windows would keep sending WM_PAINT.
    CPaintDC dc(this);
    const DWORD state = FlatStateBits(*m_flat);
    // A null plate stands for an empty flat, in both the plugin's block and the built-in painting.
    const char* plate = m_flat->IsOccupied() ? (const char*)m_flat->m_namePlate : nullptr;
    if (m_owner->m_ajto) {
        // Zeroed first, so the words not set below reach the plugin as 0.
        SceneWord block[kSceneBlockWords] = {};
        block[kSceneDc] = reinterpret_cast<SceneWord>(&dc);
        block[kSceneValue] = (SceneWord)state;
        block[kSceneText] = reinterpret_cast<SceneWord>(plate);
        block[kSceneExtra1] = m_number;
        m_owner->m_ajto->Paint(block);
        return;
    }
    DcHouseCanvas canvas(dc);
    house::PaintFlat(canvas, state, plate);
}

void CFlatWnd::OnLButtonDown(UINT flags, CPoint pt) {
    CIDWnd::OnLButtonDown(flags, pt);
    // The last step of the handler: the flow gets the view as its host and can switch screens
    // through it.
    if (CHuxDoc* doc = m_owner->GetHuxDoc())
        OnFlatClick(*doc, m_number, HitTest(pt.x, pt.y, 0), *m_owner);
}

// ---- the house

CWelcome::CWelcome() {
    // Each plugin can be missing on its own, so every use tests the one it needs: a skin may draw
    // the house while the flats are drawn by the built-in code, or the other way round.
    if (CSkinReader* reader = Reader()) {
        m_welcome = reader->LoadScreenPlugin("Welcome", this);
        m_ajto = reader->LoadScreenPlugin("Ajto", this);
    }
    MapCommand(kExitCommand, &CWelcome::OnExitCommand);
    MapCommand(kTransferKeyF, &CWelcome::OnTransferCommand);
    MapCommand(kTransferKeyK, &CWelcome::OnTransferCommand);
    MapCommand(kIntroCommand, &CWelcome::OnIntroduction);
    MapCommand(kJournalCommand, &CWelcome::OnJournalTooLarge);
}

CWelcome::~CWelcome() {
    // The flat windows go before the plugins, since they paint and hit test through m_ajto.
    for (CFlatWnd*& flat : m_flats) {
        delete flat;
        flat = nullptr;
    }
    delete m_welcome;
    delete m_ajto;
}

int CWelcome::OnCreate(LPCREATESTRUCT cs) {
    if (CIDOwner::OnCreate(cs) == -1)
        return -1;
    CHuxDoc* doc = GetHuxDoc();
    // The view is still created without a document, but its flat entries get no windows; this is
    // one reason why the loops over m_flats test for null.
    if (!doc)
        return 0;
    // Flats are numbered 1 to 5 and stored at 0 to 4. The one-pixel rectangle is only a start;
    // PlaceFlats gives the real place and size once all five exist.
    for (int n = 1; n <= 5; ++n) {
        m_flats[n - 1] = new CFlatWnd(this, &doc->m_flats[n - 1], n);
        m_flats[n - 1]->Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{0, 0, 1, 1}, this,
                               (UINT)FlatWindowId(n));
    }
    PlaceFlats();
    // Command 0 tells the plugin that the window and its flats are there; OnDestroy sends the
    // matching 1 and OnTimer sends 2.
    if (m_welcome)
        m_welcome->Command(0, 0, 0);
    // Posted, not called, so that the message box comes up only after the creation has returned.
    if (doc->m_introFlags & 1)
        PostMessage(WM_COMMAND, kIntroCommand, 0);
    if (CHuxApp* app = App(); app && app->m_journalTooLarge)
        PostMessage(WM_COMMAND, kJournalCommand, 0);
    if (doc->m_updateFinished) {
        // Cleared before the help opens, so that a house created later does not open the page
        // again.
        doc->m_updateFinished = 0;
        AfxWinHelp(kNewVersionHelp);
    }
    return 0;
}

void CWelcome::OnIntroduction() {
    // The introduction waits for the start-up windows before it, and only while the house shows.
    HWND self = m_hWnd;
    // The callback can run after this view is gone, so it captures the window handle instead of
    // the object. IsWindow and the cast then make sure that the handle still belongs to a house.
    CSplashWindow::AfterSplash([self] {
        auto* house = ::IsWindow(self) ? dynamic_cast<CWelcome*>(CWnd::FromHandle(self)) : nullptr;
        if (!house)
            return;
        if (CWnd* main = AfxGetMainWnd())
            main->SetActiveWindow();
        HuxMessageBox(kIntroMessage, MB_OK, 3);
        if (CHuxDoc* doc = house->GetHuxDoc()) {
            // Only bit 0 goes, after the message was closed: flags 3 become 2 and are saved as
            // such.
            doc->m_introFlags &= ~1u;
            doc->SaveIntroFlags();
        }
    });
}

void CWelcome::OnJournalTooLarge() {
    CSplashWindow::AfterSplash([] {
        CHuxApp* app = App();
        // Tested again when the callback runs, so a second queued command does not repeat a
        // question already answered.
        if (!app || !app->m_journalTooLarge)
            return;
        if (CWnd* main = AfxGetMainWnd())
            main->SetActiveWindow();
        if (HuxMessageBox(kJournalMessage, MB_YESNO, 8) == IDYES)
            DeleteFile(app->MakePath("naplo.txt"));
        // Either answer ends the matter: after a No the file stays, and the question does not
        // return until the flag is set again.
        app->m_journalTooLarge = FALSE;
    });
}

// The built-in layout centres the flats sideways and moves them down by the full extra height: 100
// extra pixels each way shift the first flat by 50 and 100.
void CWelcome::PlaceFlats() {
    POINT corner{house::kFirstFlat.x + g_extraWidth / 2, house::kFirstFlat.y + g_extraHeight};
    SIZE size = house::kFlatSize;
    int step = house::kFlatStep;
    if (CSkinReader* reader = Reader()) {
        POINT skinCorner = reader->GetPoint(kSkinFirstFlat);
        POINT skinSize = reader->GetPoint(kSkinFlatSize);
        std::vector<int> skinStep = reader->GetIntList(kSkinFlatStep);
        // The skin's layout is taken as a whole or not at all: a missing size or step leaves the
        // built-in corner, size and step together, so the two are never mixed.
        if (skinSize.x > 0 && skinSize.y > 0 && !skinStep.empty()) {
            corner = SkinResolvePoint(skinCorner);
            size = SIZE{skinSize.x, skinSize.y};
            step = skinStep[0];
        }
    }
    for (int n = 1; n <= 5; ++n) {
        // OnSize can call this before the flat windows have been made.
        if (!m_flats[n - 1])
            continue;
        POINT at = FlatWindowOrigin(corner, step, n);
        m_flats[n - 1]->MoveWindow(at.x, at.y, size.cx, size.cy, TRUE);
    }
}

void CWelcome::OnSize(UINT type, int cx, int cy) {
    CIDOwner::OnSize(type, cx, cy);
    PlaceFlats();
}

void CWelcome::OnDestroy() {
    // Sent before the base class handles the destruction, the counterpart of command 0 in
    // OnCreate.
    if (m_welcome)
        m_welcome->Command(1, 0, 0);
    CIDOwner::OnDestroy();
}

void CWelcome::OnDraw(CDC* dc) {
    // The flats paint themselves, so their rectangles are cut out of the clip region; otherwise
    // the house picture would be drawn over them. GetWindowRect answers screen coordinates, hence
    // the conversion to the view's own.
    for (CFlatWnd* flat : m_flats) {
        if (!flat)
            continue;
        RECT r;
        flat->GetWindowRect(&r);
        ScreenToClient(&r);
        dc->ExcludeClipRect(&r);
    }
    CHuxDoc* doc = GetHuxDoc();
    // A negative count means not known. It is taken at the first painting and kept for later ones,
    // until RepaintHouse sets it back to -1.
    if (m_postedCount < 0 && doc)
        m_postedCount = PostedLetterCount(*doc);
    if (m_welcome) {
        SceneWord block[kSceneBlockWords] = {};
        block[kSceneDc] = reinterpret_cast<SceneWord>(dc);
        block[kSceneValue] = m_postedCount;
        m_welcome->Paint(block);
        return;
    }
    DcHouseCanvas canvas(*dc);
    house::PaintHouse(canvas, g_extraWidth, g_extraHeight, m_postedCount);
}

void CWelcome::OnTimer(UINT_PTR id) {
    // Every timer of the view is passed on as command 2, whatever its id.
    if (m_welcome)
        m_welcome->Command(2, 0, 0);
    CIDOwner::OnTimer(id);
}

int CWelcome::HitTest(int x, int y, int mode) {
    if (m_welcome) {
        // The same three-value array as for the flats, but the built-in house test has no use for
        // the mode.
        int xym[3] = {x, y, mode};
        return (int)m_welcome->Command(3, reinterpret_cast<SceneWord>(xym), 0);
    }
    return house::HouseHitTest(x, y, g_extraWidth, g_extraHeight);
}

void CWelcome::OnLButtonDown(UINT flags, CPoint pt) {
    CIDOwner::OnLButtonDown(flags, pt);
    if (CHuxDoc* doc = GetHuxDoc())
        OnHouseSpot(*doc, HitTest(pt.x, pt.y, 0), *this);
}

void CWelcome::OnKeyDown(UINT ch, UINT repeat, UINT flags) {
    CHuxDoc* doc = GetHuxDoc();
    // A key the flow has handled stops here; the rest go to the base class. GetKeyState is
    // negative while Shift is held down.
    if (doc && OnHouseKey(*doc, ch, GetKeyState(VK_SHIFT) < 0, *this))
        return;
    CIDOwner::OnKeyDown(ch, repeat, flags);
}

void CWelcome::OnFlat(int n) {
    if (CHuxDoc* doc = GetHuxDoc())
        RunFlatEntrance(*doc, n, *this);
}

void CWelcome::OnExitCommand() {
    CloseProgram();
}

void CWelcome::OnTransferCommand() {
    if (CHuxDoc* doc = GetHuxDoc())
        StartTransfer(*doc, *this);
}

// ---- what the flow asks of the screen

BOOL CWelcome::RunEntrance(UserSlot& flat, const CString& notice, int& function) {
    CLoginDlg dlg(flat.m_userName, flat.m_mailAddress, flat.m_flatKey, notice, this);
    // On a cancel the caller's function value is left as it was.
    if (dlg.DoModal() != IDOK)
        return FALSE;
    function = dlg.m_function;
    return TRUE;
}

UINT CWelcome::Message(UINT id, int buttons, int picture) {
    return (UINT)HuxMessageBox(id, (UINT)buttons, picture);
}

BOOL CWelcome::RunForgotKey(CString& password) {
    CForgotKeyDlg dlg(this);
    if (dlg.DoModal() != IDOK)
        return FALSE;
    password = dlg.m_text;
    return TRUE;
}

int CWelcome::RunLoadWait() {
    CLoadDlg dlg(kLoadTemplate, this);
    // The kind of work goes into both the dialog and the idle job word it points to, and both must
    // be set before DoModal, since the dialog's result is read as soon as it closes.
    dlg.m_jobKind = kIdleFolders;
    dlg.m_pIdleJob = GetIdleJobWord();
    *dlg.m_pIdleJob = kIdleFolders;
    dlg.DoModal();
    return dlg.m_result;
}

void CWelcome::PlaySound(UINT id) {
    if (CHuxApp* app = App(); app && app->m_soundEvents)
        app->m_soundEvents->Play(id);
}

// FALSE also when the view has no frame. StartKeyRenewal relies on this answer to fall back to
// making the key pair itself.
BOOL CWelcome::SwitchView(UINT screen) {
    CMainFrame* frame = FrameOf(this);
    return frame && frame->SwitchView(screen);
}

void CWelcome::RepaintHouse() {
    // Makes the next OnDraw count the posted letters again; the flats are separate windows and
    // have to be invalidated one by one.
    m_postedCount = -1;
    Invalidate(FALSE);
    for (CFlatWnd* flat : m_flats)
        if (flat)
            flat->Invalidate(FALSE);
}

BOOL CWelcome::RunMoreAddresses(CString& replyTo) {
    CHuxDoc* doc = GetHuxDoc();
    if (!doc || !doc->m_currentFlat)
        return FALSE;
    CMoreAddressesDlg dlg(this, doc, doc->m_currentFlat);
    // The reply address goes both ways: the dialog starts with the caller's value, and the
    // caller's changes only on OK.
    dlg.m_replyTo = replyTo;
    if (dlg.DoModal() != IDOK)
        return FALSE;
    replyTo = dlg.m_replyTo;
    return TRUE;
}

int CWelcome::RunOtherServices(UserSlot&) {
    CHuxDoc* doc = GetHuxDoc();
    if (!doc || !doc->m_currentFlat)
        return IDCANCEL;
    COtherServicesDlg dlg(this, doc);
    return (int)dlg.DoModal();
}

// The screens and dialogs of the other functions belong to their own parts of the program; until
// they are there, the functions end without a change.
BOOL CWelcome::RunCryptOptions(UserSlot& flat) {
    CHuxDoc* doc = GetHuxDoc();
    if (!doc || !flat.m_secProfile)
        return FALSE;
    CCryptOptionsDlg dlg(this, doc);
    // Only the result 1 reports a new key pair; any other way of closing the dialog gives FALSE,
    // though the settings are still saved.
    const BOOL newKeyPair = dlg.DoModal() == 1;
    // A loaded key or a removed issuer is kept at once, not only with the flat's next save.
    flat.SaveSettings();
    return newKeyPair;
}
void CWelcome::RunMailFilter(UserSlot& flat) {
    // The dialog stores the rules with the flat's settings when the user takes them.
    CMailFilterDlg dlg(&flat, this);
    dlg.DoModal();
}
BOOL CWelcome::CertificateNeedsNewKey(UserSlot& flat) {
    CHuxDoc* doc = GetHuxDoc();
    // A flat without a security profile has no certificate to check, so it is never asked for a
    // new key here.
    if (!doc || !flat.m_secProfile)
        return FALSE;
    // The settings are saved whatever the check says, and only the answer 1 counts as a need for a
    // new key.
    const int newKeyPair = flat.m_secProfile->CheckCertificate(*doc);
    flat.SaveSettings();
    return newKeyPair == 1;
}
BOOL CWelcome::ConfirmNewKey(UserSlot& flat) {
    return flat.m_secProfile && flat.m_secProfile->ConfirmNewKey();
}
// A refill of the questionnaire for the current flat; with a key renewal the new key pair's
// whole flow follows its last page. 0 when there is nothing to show.
static UINT StartQuestionnaireAgain(CHuxDoc* doc, BOOL keyRenewal) {
    if (!doc || !doc->m_currentFlat)
        return 0;
    // The form has to be loaded before GetForm, and a form without pages counts as none.
    doc->LoadForm();
    CKerdoivForm* form = doc->GetForm();
    if (!form || form->GetPageCount() == 0)
        return 0;
    // These fields must be set before NextPage, whose answer is the screen the caller switches to.
    // A plain refill passes FALSE and leaves both key steps off.
    form->m_refill = 1;
    form->m_keyAtEnd = keyRenewal ? 1 : 0;
    form->m_fullKeyFlow = keyRenewal ? 1 : 0;
    form->m_returnScreen = kHouseScreenId;
    return form->NextPage();
}

void CWelcome::StartRefill() {
    if (UINT screen = StartQuestionnaireAgain(GetHuxDoc(), FALSE))
        SwitchView(screen);
}
void CWelcome::StartKeyRenewal() {
    CHuxDoc* doc = GetHuxDoc();
    // Done only if there was a page to show and the switch to it worked; a failure of either goes
    // on to the direct way below.
    if (UINT screen = StartQuestionnaireAgain(doc, TRUE); screen && SwitchView(screen))
        return;
    if (!doc)
        return;
    // Without a questionnaire to show, the key pair is made at once and the user stays in the
    // house, so that the flat does not ask for a new key at every entry.
    delete doc->m_form;
    // The document keeps this pointer, so it must not be left pointing at the deleted form.
    doc->m_form = nullptr;
    if (UserSlot* flat = doc->m_currentFlat; flat && flat->m_secProfile) {
        // The new pair is made first and the settings saved after it, so that the save includes
        // it.
        flat->m_secProfile->GenerateKeyPair(*doc);
        flat->SaveSettings();
    }
    // The user is back in the house and no longer inside any flat.
    doc->m_currentFlat = nullptr;
}
BOOL CWelcome::RunMoveIn(CString& namePlate, CString& flatKey) {
    CMoveInDlg dlg(this);
    if (dlg.DoModal() != IDOK)
        return FALSE;
    namePlate = dlg.m_namePlate;
    flatKey = dlg.m_flatKey;
    // Must come after the copy into flatKey, as it works on the dialog's own key text.
    WipeText(dlg.m_flatKey);
    return TRUE;
}
void CWelcome::StartMoveIn(const CString& namePlate, const CString& storedKey) {
    CHuxDoc* doc = GetHuxDoc();
    if (!doc)
        return;
    // What an earlier, unfinished moving in left behind does not carry over into this one.
    if (UserSlot* flat = doc->m_currentFlat)
        if (flat->m_registration && !flat->m_registration->m_pending) {
            if (flat->m_registration->m_stored)
                flat->m_registration->Erase((int)flat->m_flatNumber);
            flat->m_registration.reset();
        }
    doc->LoadForm();
    CKerdoivForm* form = doc->GetForm();
    if (!form)
        return;
    // Filled in before the choice, so that whichever screen is opened next finds the name plate
    // and the key in the form.
    form->m_keyAtEnd = 1;
    form->m_namePlate = namePlate;
    form->m_storedFlatKey = storedKey;
    const int choice = (int)CChoiceDlg(CChoiceDlg::kHowToMoveIn, this).DoModal();
    // Without question pages the form did not load (the loading said so): only an imported
    // address, which fills in no questionnaire, can go on.
    const BOOL questionnaire = form->GetPageCount() > 0;
    // With no question pages the choices 1027 and 1028 fall through to the last branch, as a
    // cancel does; 2354 goes on regardless.
    if (choice == 1027 && questionnaire)
        SwitchView(kScreenMoveIn);
    else if (choice == 1028 && questionnaire)
        SwitchView(kScreenAddressChoice);
    else if (choice == 2354)
        SwitchView(kScreenImport);
    else {
        // No screen takes over the form, so it is freed here and the document is left without one.
        delete doc->m_form;
        doc->m_form = nullptr;
    }
}
int CWelcome::RunContinueMoveIn() {
    return (int)CChoiceDlg(CChoiceDlg::kContinueMoveIn, this).DoModal();
}

void CWelcome::RepaintFlat(int n) {
    // The number is checked before it becomes an index, so a call with 0 or 6 does nothing.
    if (n >= 1 && n <= 5 && m_flats[n - 1])
        m_flats[n - 1]->Invalidate(FALSE);
}

void CWelcome::CloseProgram() {
    if (CWnd* main = AfxGetMainWnd())
        main->PostMessage(WM_CLOSE);
}

void CWelcome::ShowAbout() {
    CHuxDoc* doc = GetHuxDoc();
    // Without a document the installation number is given as 0.
    CSplashWindow::ShowSplashScreen(AfxGetMainWnd(), FALSE, doc ? (LONG)doc->m_installNumber : 0);
}

void CWelcome::ShowTips() {
    CTipsDlg dlg(this);
    dlg.DoModal();
}

void CWelcome::ContextHelp() {
    if (CWnd* main = AfxGetMainWnd())
        main->SendMessage(WM_COMMAND, ID_CONTEXT_HELP);
}
