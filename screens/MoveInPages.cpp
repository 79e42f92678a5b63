/*
 * Runs the pages on which a new user picks or imports an address, and leads on to the
 * questionnaire or the online screen. The pages exchange their controls with the one form that the
 * document keeps, so the answers outlive the page that took them. Next reads the controls, asks a
 * rule function for the step to take, and then shows a message, puts a question or stores the
 * finished record in the current flat. A base class gives the pages their background, buttons and
 * clickable areas. Screen changes are posted, because they destroy the page that asks for them.
 */
#include "screens/MoveInPages.h"

#include <algorithm>

#include "adverts/KerdoivForm.h"
#include "core/HuxApp.h"
#include "core/HuxDoc.h"
#include "core/UserSlot.h"
#include "platform/base/Resource.h"
#include "platform/gui/App.h"
#include "screens/KerdoivView.h"
#include "screens/MoveInDlgs.h"
#include "screens/MoveInRules.h"
#include "ui/MainFrame.h"
#include "ui/ProgramFonts.h"

namespace {

constexpr UINT kButtonStrip = 279, kBackVertBitmap = 195, kBackHorzBitmap = 196;
constexpr int kCellWidth = 76, kCellHeight = 24;
constexpr int kPanelMargin = 8;
constexpr COLORREF kSilver = RGB(0xC0, 0xC0, 0xC0);
constexpr UINT kHelpTip = 1399, kLeaveTip = 1308, kHelpTopic = 0x50701;
constexpr UINT kDomainList = 1012, kLastNameB = 1273, kFirstNameB = 1015, kIdEdit = 1016, kTick1 = 1024,
               kTick2 = 1032, kPassword = 1035, kPasswordAgain = 2371;
// The pages use the same ids for different fields: 1015 is the first name on the proposal page and
// the last name on the own-choice page, and 1273 is a last name on one and a wished address on the
// other. Each page must keep to its own set of names.
constexpr UINT kLastNameC = 1015, kFirstNameC = 1016, kWished1 = 1273, kWished2 = 1293, kWished3 = 1299,
               kDomainList2 = 1296, kDomainList3 = 2302, kPicture = 2384;

void PageLog(const char* text) {
    if (CHuxApp* app = HuxApp())
        app->Log(text);
}

// The left edge of the centred picture, from which positions that move with it are measured.
int Origin() {
    return g_extraWidth / 2;
}

void FillDomains(CWnd* page, UINT id, const CHuxDoc* doc) {
    CWnd* list = page->GetDlgItem(id);
    if (!list || !doc)
        return;
    // Cleared first, so that a second call does not double the entries. They go in by the order of
    // m_domains, since the chosen list index is later passed to GetDomain as it is.
    list->SendMessage(CB_RESETCONTENT);
    for (const CString& domain : doc->m_domains)
        list->SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(domain.c_str()));
}

// Names pass through the normalisation whenever they are read from the page.
void ExchangeName(CDataExchange* dx, UINT id, CString& name) {
    DDX_Text(dx, (int)id, name);
    if (dx->m_bSaveAndValidate)
        name = MoveIn::NormalizeName(name);
}

void ExchangeIndex(CDataExchange* dx, UINT id, LONG& index) {
    // The exchange function works on an int while the form holds a LONG, so the value goes through
    // a local copy in both directions. With nothing chosen it comes back as -1.
    int value = (int)index;
    DDX_CBIndex(dx, (int)id, value);
    index = value;
}

void ExchangeCheck(CDataExchange* dx, UINT id, DWORD& ticked) {
    int value = ticked ? 1 : 0;
    DDX_Check(dx, (int)id, value);
    ticked = value ? 1 : 0;
}

// The form no longer keeps the password once a record holds it sealed; a page shown again
// takes it back from the record, so that going back keeps what was typed.
void ExchangePasswords(CDataExchange* dx, CKerdoivForm& form, const CHuxDoc* doc) {
    // Applies only while the page is being filled; when it is read, the typed passwords go to the
    // form in the ordinary way. Both edits get the same text, so the repeated password matches
    // without being typed again.
    if (!dx->m_bSaveAndValidate && form.m_securityPassword.IsEmpty() && doc && doc->m_currentFlat &&
        doc->m_currentFlat->m_registration) {
        CString kept = doc->m_currentFlat->m_registration->GetSecurityPassword();
        DDX_Text(dx, (int)kPassword, kept);
        DDX_Text(dx, (int)kPasswordAgain, kept);
        // The readable copy is wiped as soon as the edits have it.
        WipeText(kept);
        return;
    }
    DDX_Text(dx, (int)kPassword, form.m_securityPassword);
    DDX_Text(dx, (int)kPasswordAgain, form.m_passwordAgain);
}

void ShowMessage(UINT id) {
    if (id)
        HuxMessageBox(id, MB_OK, 8);
}

// The new record replaces whatever the flat held (also in the profile).
void StoreRecord(UserSlot& flat, std::unique_ptr<RegistrationRecord> record) {
    // The stored copy has to be erased through the old record, which the next assignment destroys.
    // A record that was not stored has nothing to erase.
    if (flat.m_registration && flat.m_registration->m_stored)
        flat.m_registration->Erase((int)flat.m_flatNumber);
    flat.m_registration = std::move(record);
}

// An address page's choice made: the record is kept, the typed security password leaves the
// page, and the questionnaire follows.
void Register(CWnd* page, CHuxDoc& doc, CKerdoivForm& form, std::unique_ptr<RegistrationRecord> record,
              UINT returnScreen) {
    // The record goes in first, because EnterQuestionnaire may finish the registration at once and
    // then saves what the flat holds. Callers have checked that there is a current flat.
    StoreRecord(*doc.m_currentFlat, std::move(record));
    page->SetDlgItemText(kPassword, "");
    page->SetDlgItemText(kPasswordAgain, "");
    EnterQuestionnaire(doc, form, returnScreen);
}

} // namespace

// The switch destroys the screen that asks for it, so it runs once that screen's command
// handler has returned.
void SwitchScreenLater(UINT screen) {
    // The task holds only the screen number and looks up the frame when it runs, so nothing in it
    // refers to the page that is gone by then. If the main window is not the program's frame,
    // nothing happens.
    AfxPostTask([screen] {
        if (auto* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd()))
            frame->SwitchView(screen);
    });
}

namespace {

CView* MakeProposalPage() {
    return new CQFormB;
}
CView* MakeOwnChoicePage() {
    return new CQFormC;
}
CView* MakeImportPage() {
    return new CImportView;
}
CView* MakeQuestionnaire() {
    return new CKerdoiv;
}

} // namespace

// ---- common page behaviour

CMoveInPage::CMoveInPage(UINT templateId, int backButtonX, int helpModeId)
    : CIDForm(templateId), m_backButtonX(backButtonX), m_helpModeId(helpModeId) {
    MapCommand(kCancel, &CMoveInPage::OnCancel);
    MapCommand(kLeave, &CMoveInPage::OnCancel);
    // OnCtlColor hands these brushes out for drawing that happens after it returns, so they must
    // live as long as the page.
    m_white.CreateSolidBrush(RGB(255, 255, 255));
    m_grey.CreateSolidBrush(RGB(0xC0, 0xC0, 0xC0));
}

CMoveInPage::~CMoveInPage() = default;

// The order matters: PlaceButtons needs the height of the loaded band and the final size of the
// buttons. FillControls runs before the base class, as the domain lists must have their entries by
// the time a stored index is set in them.
void CMoveInPage::OnInitialUpdate() {
    m_backVert.LoadVert(kBackVertBitmap, 100);
    m_backHorz.LoadHorz(kBackHorzBitmap, 200);
    MakeButtons();
    PlaceButtons();
    FillControls();
    CIDForm::OnInitialUpdate();
}

void CMoveInPage::OnSize(UINT type, int cx, int cy) {
    CIDForm::OnSize(type, cx, cy);
    PlaceButtons();
}

void CMoveInPage::PlaceButtons() {
    // Without a loaded band there is no height to centre in. This also covers a size message that
    // comes before OnInitialUpdate.
    if (m_backHorz.m_height <= 0)
        return;
    CRect client;
    GetClientRect(&client);
    // The band's stripe runs along its top edge: the buttons go in the band's middle, below it.
    const int bandTop = client.bottom - m_backHorz.m_height;
    for (UINT id : {(UINT)kNext, (UINT)kCancel}) {
        CWnd* button = GetDlgItem((int)id);
        if (!button)
            continue;
        CRect r;
        button->GetWindowRect(&r);
        ScreenToClient(&r);
        // A band 60 high and a button 24 high leave 36, so the button sits 18 below the top of the
        // band.
        const int top = bandTop + (m_backHorz.m_height - r.Height()) / 2;
        if (top != r.top)
            button->SetWindowPos(nullptr, r.left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// Finds the smallest rectangle around the visible controls, leaving out Next and Back, which sit
// on the band. It is worked out from the windows each time, so controls that are hidden or moved
// change the panel at the next drawing.
CRect CMoveInPage::PanelRect() {
    CRect panel;
    for (CWnd* child = GetWindow(GW_CHILD); child; child = child->GetWindow(GW_HWNDNEXT)) {
        const int id = child->GetDlgCtrlID();
        if (id == (int)kNext || id == (int)kCancel || !child->IsWindowVisible())
            continue;
        CRect r;
        child->GetWindowRect(&r);
        ScreenToClient(&r);
        // The first control is taken as it is; joined with the empty rectangle it would stretch
        // the panel to the top left corner.
        if (panel.IsRectEmpty()) {
            panel = r;
            continue;
        }
        panel.SetRect(std::min(panel.left, r.left), std::min(panel.top, r.top),
                      std::max(panel.right, r.right), std::max(panel.bottom, r.bottom));
    }
    // An empty result must stay empty for OnDraw to skip the panel; with the margin added it would
    // become a square of 16 pixels in the corner.
    if (!panel.IsRectEmpty())
        panel.InflateRect(kPanelMargin, kPanelMargin);
    return panel;
}

void CMoveInPage::OnDrawItem(int id, LPDRAWITEMSTRUCT dis) {
    // Without the skin's strip Next and Back draw a plain face with their own text.
    if (dis && m_buttonStrip.IsEmpty() && (dis->CtlID == kNext || dis->CtlID == kCancel)) {
        CDC* dc = dis->hDC;
        RECT r = dis->rcItem;
        const bool down = (dis->itemState & ODS_SELECTED) != 0;
        dc->FillSolidRect(&r, kSilver);
        // The light and dark edges change places while the button is held down, which makes it
        // look pressed in.
        dc->Draw3dRect(&r, down ? RGB(128, 128, 128) : RGB(255, 255, 255),
                       down ? RGB(255, 255, 255) : RGB(128, 128, 128));
        CString text;
        if (CWnd* button = GetDlgItem((int)dis->CtlID))
            button->GetWindowText(text);
        CFont* old = dc->SelectObject(ProgramFont(kFontNormal));
        dc->SetBkMode(TRANSPARENT);
        dc->SetTextColor(RGB(0, 0, 0));
        dc->DrawText(text, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        dc->SelectObject(old);
        return;
    }
    CIDForm::OnDrawItem(id, dis);
}

void CMoveInPage::MakeButtons() {
    // Without the skin's strip the buttons keep a plain face (OnDrawItem).
    if (!m_buttonStrip.LoadFromResource(kButtonStrip)) {
        PageLog("Subclass 't' error\r\n");
        PageLog("Sublcass 'v' error \r\n");
        return;
    }
    // Both buttons use one strip of pictures. Next starts at its left edge and Back at the offset
    // given to the constructor, which is one cell width for the three address pages.
    if (m_nextButton.SubclassDlgItem(kNext, this)) {
        m_nextButton.SetImageRect(&m_buttonStrip, 0, kCellWidth, kCellHeight);
        m_nextButton.m_focusLook = 1;
        m_nextButton.SizeToImage();
    } else {
        PageLog("Subclass 't' error\r\n");
    }
    if (m_backButton.SubclassDlgItem(kCancel, this)) {
        m_backButton.SetImageRect(&m_buttonStrip, m_backButtonX, kCellWidth, kCellHeight);
        m_backButton.m_focusLook = 1;
        m_backButton.SizeToImage();
    } else {
        PageLog("Sublcass 'v' error \r\n");
    }
}

void CMoveInPage::OnDraw(CDC* dc) {
    CRect client;
    GetClientRect(&client);
    dc->FillSolidRect(&client, kSilver);
    // The band's height is taken off, so that the tall piece stands on the band and not behind it.
    const int bottom = client.bottom - m_backHorz.m_height;
    // The tall piece is centred; in a wider window copies of it beside it reach the edges.
    if (m_backVert.m_height > 0 && m_backVert.m_width > 0) {
        const int w = m_backVert.m_width;
        // Starts at the last copy that still covers the left edge and keeps one copy exactly at
        // the origin: with an origin of 50 and a width of 200 the copies begin at -150, 50, 250
        // and so on. An origin of 0 starts at 0.
        for (int x = Origin() - (Origin() + w - 1) / w * w; x < client.right; x += w)
            m_backVert.Draw(dc, x, 0, bottom - m_backVert.m_height);
    }
    if (m_backHorz.m_width > 0)
        m_backHorz.Draw(dc, 0, bottom, client.right - m_backHorz.m_width);
    // The controls other than edits and lists are drawn on silver: the panel behind them is too.
    CRect panel = PanelRect();
    if (!panel.IsRectEmpty()) {
        dc->FillSolidRect(&panel, kSilver);
        dc->Draw3dRect(&panel, RGB(255, 255, 255), RGB(128, 128, 128));
    }
}

// The text background and the returned brush need the same colour, or the text would stand in a
// box of another shade within its control.
HBRUSH CMoveInPage::OnCtlColor(CDC* dc, CWnd*, UINT ctlColor) {
    dc->SetTextColor(RGB(0, 0, 0));
    if (ctlColor == CTLCOLOR_EDIT || ctlColor == CTLCOLOR_LISTBOX) {
        dc->SetBkColor(RGB(255, 255, 255));
        return &m_white;
    }
    dc->SetBkColor(kSilver);
    return &m_grey;
}

// Tells which clickable part of the background a point is in: 1 for help, 2 for leaving, 0 for
// neither. The help area moves with the centred picture, so an origin of 50 puts it at 576 to 687;
// the leaving area stays at the left edge. HitTest and OnLButtonDown both ask here, so the tip and
// the click agree.
int CMoveInPage::AreaAt(int x, int y) const {
    if (x >= Origin() + 526 && x <= Origin() + 637 && y >= 2 && y <= 69)
        return 1;
    if (x >= 3 && x <= 59 && y >= 3 && y <= 65)
        return 2;
    return 0;
}

int CMoveInPage::HitTest(int x, int y, int mode) {
    switch (AreaAt(x, y)) {
    case 1:
        return (int)kHelpTip;
    case 2:
        return (int)kLeaveTip;
    default:
        return mode == 2 ? m_helpModeId : 0;
    }
}

void CMoveInPage::OnLButtonDown(UINT flags, CPoint pt) {
    switch (AreaAt(pt.x, pt.y)) {
    case 1:
        AfxWinHelp(kHelpTopic);
        return;
    case 2:
        OnLeaveArea();
        return;
    default:
        CIDForm::OnLButtonDown(flags, pt);
    }
}

void CMoveInPage::OnLeaveArea() {
    Switch(kHouse);
}

// Goes through the virtual OnLeaveArea, so a page that overrides it changes Back and the leaving
// area together.
void CMoveInPage::OnCancel() {
    OnLeaveArea();
}

BOOL CMoveInPage::Switch(UINT screen) {
    SwitchScreenLater(screen);
    return TRUE;
}

// The form belongs to the document and is null without one; each page tests this before it
// exchanges data.
CKerdoivForm* CMoveInPage::Form() const {
    CHuxDoc* doc = GetHuxDoc();
    return doc ? doc->GetForm() : nullptr;
}

// ---- the proposal page

CQFormB::CQFormB() : CMoveInPage(IDD, kCellWidth, 1793) {
    MapCommand(kNext, &CQFormB::OnNext);
}

void CQFormB::FillControls() {
    FillDomains(this, kDomainList, GetHuxDoc());
    m_idEdit.SubclassDlgItem(kIdEdit, this);
}

void CQFormB::DoDataExchange(CDataExchange* dx) {
    CKerdoivForm* form = Form();
    if (!form)
        return;
    ExchangeIndex(dx, kDomainList, form->m_domainIndex);
    ExchangeCheck(dx, kTick1, form->m_firstProposalChosen);
    ExchangeCheck(dx, kTick2, form->m_secondProposalChosen);
    ExchangeName(dx, kLastNameB, form->m_lastName);
    ExchangeName(dx, kFirstNameB, form->m_firstName);
    DDX_Text(dx, (int)kIdEdit, form->m_supplementaryId);
    ExchangePasswords(dx, *form, GetHuxDoc());
    // Runs after the exchange in either direction, so the ticks show addresses for the names just
    // filled in, and the form's proposals are current when OnNext hands them to the rules.
    ProposeAddresses();
}

// Each change of a name or of the domain renews the proposals at once. The other commands go to
// the base class, which knows the mapped buttons.
BOOL CQFormB::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam), code = HIWORD(wParam);
    if (((id == kLastNameB || id == kFirstNameB) && code == EN_CHANGE) ||
        (id == kDomainList && code == CBN_SELCHANGE)) {
        ProposeAddresses();
        return TRUE;
    }
    return CMoveInPage::OnCommand(wParam, lParam);
}

void CQFormB::ProposeAddresses() {
    CKerdoivForm* form = Form();
    CHuxDoc* doc = GetHuxDoc();
    if (!form || !doc)
        return;
    CString last, first;
    // The names are read straight from the controls, so typing changes the proposals in the form
    // while its names wait for the next UpdateData.
    GetDlgItemText(kLastNameB, last);
    GetDlgItemText(kFirstNameB, first);
    // The form's index serves only when the list is not there; otherwise the choice on the page
    // counts, which the form may not have yet.
    int index = (int)form->m_domainIndex;
    if (CWnd* list = GetDlgItem(kDomainList))
        index = (int)list->SendMessage(CB_GETCURSEL);
    MakeProposals(last, first, form->m_firstProposal, form->m_secondProposal);
    const CString domain = doc->GetDomain(index);
    // The form keeps the part before the at sign, and the domain is joined on for display. A
    // change of domain therefore relabels both ticks.
    SetDlgItemText(kTick1, form->m_firstProposal + "@" + domain);
    SetDlgItemText(kTick2, form->m_secondProposal + "@" + domain);
}

void CQFormB::OnNext() {
    CKerdoivForm* form = Form();
    CHuxDoc* doc = GetHuxDoc();
    if (!form || !doc || !doc->m_currentFlat)
        return;
    // ProposalNext works on the form and not on the controls, so the page has to be read first.
    UpdateData(TRUE);
    std::unique_ptr<RegistrationRecord> record;
    const MoveInStep step = ProposalNext(*form, *doc, record);
    switch (step.m_kind) {
    case MoveInStep::kAskName: {
        CString format, text;
        LoadStringAnyModule(format, kMsgStrangeName);
        text.Format(format.c_str(), (form->m_lastName + " " + form->m_firstName).c_str());
        // The names stay: the own-choice page asks for them too.
        if (HuxMessageBoxText(text, MB_YESNO, 2) == IDYES)
            Switch(kScreenAddressChoice);
        return;
    }
    case MoveInStep::kAskNoTick:
        // Button 1028 leads to the own-choice page; with any other answer the user stays here and
        // the form keeps its contents.
        if (CChoiceDlg(CChoiceDlg::kNoneTicked, this).DoModal() == 1028)
            Switch(kScreenAddressChoice);
        return;
    case MoveInStep::kRegister:
        Register(this, *doc, *form, std::move(record), kScreenMoveIn);
        return;
    default:
        // A step without a message has the id 0, and ShowMessage then shows nothing.
        ShowMessage(step.m_message);
        return;
    }
}

// ---- the own-choice page

CQFormC::CQFormC() : CMoveInPage(IDD, kCellWidth, 1793) {
    MapCommand(kNext, &CQFormC::OnNext);
}

void CQFormC::FillControls() {
    for (UINT id : {kDomainList, kDomainList2, kDomainList3})
        FillDomains(this, id, GetHuxDoc());
    // The wished addresses are in the order of the form's m_wished array, and the three domain
    // lists likewise go with its three domain indexes.
    const UINT edits[3] = {kWished1, kWished2, kWished3};
    for (int i = 0; i < 3; ++i)
        m_addressEdits[i].SubclassDlgItem(edits[i], this);
}

void CQFormC::DoDataExchange(CDataExchange* dx) {
    CKerdoivForm* form = Form();
    if (!form)
        return;
    ExchangeIndex(dx, kDomainList, form->m_domainIndex);
    DDX_Text(dx, (int)kWished1, form->m_wished[0]);
    ExchangePasswords(dx, *form, GetHuxDoc());
    ExchangeName(dx, kLastNameC, form->m_lastName);
    ExchangeName(dx, kFirstNameC, form->m_firstName);
    DDX_Text(dx, (int)kWished2, form->m_wished[1]);
    DDX_Text(dx, (int)kWished3, form->m_wished[2]);
    ExchangeIndex(dx, kDomainList2, form->m_domainIndex2);
    ExchangeIndex(dx, kDomainList3, form->m_domainIndex3);
}

void CQFormC::OnNext() {
    CKerdoivForm* form = Form();
    CHuxDoc* doc = GetHuxDoc();
    if (!form || !doc || !doc->m_currentFlat)
        return;
    UpdateData(TRUE);
    std::unique_ptr<RegistrationRecord> record;
    const MoveInStep step = OwnChoiceNext(*form, *doc, record);
    switch (step.m_kind) {
    case MoveInStep::kAskUnusable:
        // The same button id leads the opposite way here, back to the proposal page.
        if (CChoiceDlg(CChoiceDlg::kUnusableAddress, this).DoModal() == 1028)
            Switch(kScreenMoveIn);
        return;
    case MoveInStep::kRegister:
        // This page passes its own screen as the one to return to, where the proposal page passes
        // kScreenMoveIn.
        Register(this, *doc, *form, std::move(record), kScreenAddressChoice);
        return;
    default:
        ShowMessage(step.m_message);
        return;
    }
}

// ---- the import page

CImportView::CImportView() : CMoveInPage(IDD, kCellWidth, 0) {
    MapCommand(kNext, &CImportView::OnNext);
}

void CImportView::FillControls() {
    FillDomains(this, kDomainList, GetHuxDoc());
    m_addressEdit.SubclassDlgItem(kWished1, this);
    if (m_picture.SubclassDlgItem(kPicture, this))
        m_picture.LoadFromText();
}

void CImportView::DoDataExchange(CDataExchange* dx) {
    CKerdoivForm* form = Form();
    if (!form)
        return;
    ExchangeIndex(dx, kDomainList, form->m_domainIndex);
    DDX_Text(dx, (int)kWished1, form->m_wished[0]);
    // The passwords are exchanged directly here, so one held in an existing record is not brought
    // back to this page. The address and the domain share the form's fields with the first wish of
    // the own-choice page.
    DDX_Text(dx, (int)kPassword, form->m_securityPassword);
    DDX_Text(dx, (int)kPasswordAgain, form->m_passwordAgain);
}

void CImportView::OnNext() {
    CKerdoivForm* form = Form();
    CHuxDoc* doc = GetHuxDoc();
    if (!form || !doc)
        return;
    UpdateData(TRUE);
    std::unique_ptr<RegistrationRecord> record;
    // Whether there is a current flat is passed on as a flag and not tested beforehand. The code
    // after the test below uses the flat directly, so kTransfer may be returned only when the flag
    // was true.
    const MoveInStep step = ImportNext(*form, *doc, doc->m_currentFlat != nullptr, record);
    if (step.m_kind != MoveInStep::kTransfer) {
        ShowMessage(step.m_message);
        return;
    }
    UserSlot& flat = *doc->m_currentFlat;
    StoreRecord(flat, std::move(record));
    // Saved right away, because no questionnaire follows here; the other two pages leave the
    // saving to CompleteRegistration.
    flat.m_registration->Save((int)flat.m_flatNumber);
    SetDlgItemText(kPassword, "");
    SetDlgItemText(kPasswordAgain, "");
    doc->m_connectionType = 3;
    Switch(kScreenOnline);
}

// ---- shared steps

void CompleteRegistration(CHuxDoc& doc) {
    doc.BuildNameText();
    if (UserSlot* flat = doc.m_currentFlat)
        if (flat->m_registration)
            flat->m_registration->Save((int)flat->m_flatNumber);
}

void EnterQuestionnaire(CHuxDoc& doc, CKerdoivForm& form, UINT returnScreen) {
    doc.m_connectionType = 3;
    form.m_returnScreen = returnScreen;
    // The form decides what comes next, and the return screen is set before it is asked. If no
    // page is left to answer, the registration is completed here, so that it is saved before the
    // transfer screen opens.
    const UINT next = form.NextPage();
    if (next == CKerdoivForm::kTransferScreen)
        CompleteRegistration(doc);
    SwitchScreenLater(next);
}

// Has to run before the frame is first asked for one of these screens, since it ties each screen
// number to the function that makes its page.
void RegisterMoveInScreens() {
    CMainFrame::RegisterScreen(kScreenMoveIn, &MakeProposalPage);
    CMainFrame::RegisterScreen(kScreenAddressChoice, &MakeOwnChoicePage);
    CMainFrame::RegisterScreen(kScreenImport, &MakeImportPage);
    CMainFrame::RegisterScreen(kScreenQuestionnaire, &MakeQuestionnaire);
}
