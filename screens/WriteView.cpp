/*
 * Runs the screen on which a letter is written: it fills the edit fields from the document's
 * current letter, tracks whether that letter can be signed and encrypted, and stores it as posted,
 * unfinished or trash. What the user typed reaches the MailRecord through CollectFields, so
 * actions that store, print or leave call it first; StoreLetter then checks, signs, encrypts and
 * writes. Recipient states flow from ResolveRecipients into m_encryptState, which drives the
 * encryption button and the letter's flags. After a successful store m_leaving blocks a second one
 * while the posted screen change is on its way.
 */
#include "screens/WriteView.h"

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <vector>

#include "core/CProfileStore.h"
#include "core/HuxDoc.h"
#include "core/HuxFolder.h"
#include "core/InstallSettings.h"
#include "core/MailRecord.h"
#include "core/Notesz.h"
#include "core/ProfileKey.h"
#include "core/UserSlot.h"
#include "mailsec/IssuerList.h"
#include "mailsec/SecProfile.h"
#include "platform/base/Cp1250.h"
#include "platform/gui/Clipboard.h"
#include "screens/AttachmentsDlg.h"
#include "screens/FindReplaceDlg.h"
#include "screens/QuitWriteDlg.h"
#include "screens/SignatureDlg.h"
#include "screens/Speller.h"
#include "screens/WriteTexts.h"
#include "ui/MainFrame.h"
#include "ui/ProgramFonts.h"

// Index into the fields of CWriteView::OnSetFocus: 0 body, 1 to, 2 subject, 3 cc, 4 bcc. Being
// global, it is not tied to one view; CreateFields sets it anew and EN_SETFOCUS keeps it current.
int g_lastWriteField = 0;

namespace {
// The language a flat writes in until it chooses one, and the end of the spelling commands.
constexpr LONG kHungarianLanguage = 1038;
// Has to stay below 12000, where the drawer items of the same context menu begin, because
// OnCommand tests the spelling range before the command map is asked.
constexpr UINT kLastSpellingCommand = 11000;
} // namespace

namespace {

enum : UINT {
    kCmdPost = 500,
    kCmdUnfinished = 501,
    kCmdCopy = 502,
    kCmdPaste = 503,
    kCmdPrint = 504,
    kCmdNotesz = 505,
    kCmdSignature = 506,
    kCmdAttachments = 507,
    kCmdSign = 508,
    kCmdEncrypt = 509,
    kCmdFind = 510,
    kCmdLanguage = 511,
    // Item 2000 stands for no language, 2001 and up for the languages in list order. The
    // constructor maps ids up to 2100, which leaves room for 100 languages.
    kFirstLanguageItem = 2000,
    kCmdLeave = 1215,
    kCmdTrash = 32814,
};

constexpr UINT kSkinButtons = 9602;
constexpr UINT kSkinBody = 57915;
constexpr UINT kSkinToggleSize = 57937;
constexpr UINT kSkinBodyBorder = 57940;

// The certificate of an address-book entry is used only when it is valid today, chains to an
// issuer the flat trusts, and names the recipient's own address.
BOOL UsableRecipientCert(X509* cert, const CString& address, CSecProfile* profile) {
    // A missing input means "not usable", so callers may pass the null certificate of an address
    // that is not in the book.
    if (!cert || !profile || address.IsEmpty())
        return FALSE;
    // The result is 1 for a match, 0 for none and negative on an error; comparing with 1 treats an
    // error as a mismatch.
    if (X509_check_email(cert, address.c_str(), (size_t)address.GetLength(), 0) != 1)
        return FALSE;
    // The flat's own issuers go first; the global list steps in when the flat has no list or its
    // list yields no store. The store is freed at the end of this function, so MakeStore has to
    // hand over a reference of its own.
    X509_STORE* store = profile->m_issuers ? profile->m_issuers->MakeStore() : nullptr;
    if (!store) {
        CIssuerList* global = GetGlobalIssuerList();
        store = global ? global->MakeStore() : nullptr;
    }
    if (!store)
        return FALSE;
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    BOOL ok = FALSE;
    if (ctx && X509_STORE_CTX_init(ctx, store, cert, nullptr) == 1) {
        // With this purpose the verification also refuses certificates whose key usage rules out
        // S/MIME encryption. No extra chain was passed to the init call, so intermediate issuers
        // have to be in the store.
        X509_STORE_CTX_set_purpose(ctx, X509_PURPOSE_SMIME_ENCRYPT);
        ok = X509_verify_cert(ctx) == 1;
    }
    // Accepts null, so it also covers a context that could not be created. The context refers to
    // the store and therefore goes first.
    X509_STORE_CTX_free(ctx);
    X509_STORE_free(store);
    return ok;
}

CString InfoDomain() {
    return InstallSettings().Get(InstallKey::kInfoDomain);
}

CString DomainOf(const CString& address) {
    int at = address.ReverseFind('@');
    return at < 0 ? CString() : address.Mid(at + 1);
}

// Holds a reference of its own to every certificate in it: Add raises the count, the destructor
// lowers it, and the caller's reference stays untouched. Null is ignored. It must not be copied,
// as two destructors would free the same stack.
struct CertStack {
    STACK_OF(X509) * certs = sk_X509_new_null();
    ~CertStack() { sk_X509_pop_free(certs, X509_free); }
    void Add(X509* cert) {
        if (cert && X509_up_ref(cert) == 1)
            sk_X509_push(certs, cert);
    }
};

// What storing must put back when signing, encrypting or writing failed.
struct LetterSnapshot {
    // StoreLetter takes this after its checks and before its first change to the letter. The send
    // error and the bcc list are kept because posting clears the one and may empty the other.
    explicit LetterSnapshot(MailRecord* m) : mail(m), copy(MailRecord::Copy(m, TRUE)), flags(m->m_flags) {
        bcc = m->m_bcc;
        sendError = m->m_sendError;
    }
    void Restore() {
        mail->m_body = copy->m_body;
        mail->DeleteParts();
        mail->m_parts = copy->m_parts;
        copy->m_parts = nullptr;
        mail->m_flags = flags;
        mail->m_bcc = bcc;
        mail->m_sendError = sendError;
    }
    MailRecord* mail;
    std::unique_ptr<MailRecord> copy;
    DWORD flags;
    CString bcc;
    CString sendError;
};

} // namespace

// Several ids lead to one handler: Ctrl+O, for example, sends 1210, which ends in LeaveUnfinished
// just like id 501. Clipboard, print and spelling ids are missing here because OnCommand handles
// them before the map is asked. The view is not finished when m_to receives its pointer, so m_to
// may only keep it at that point.
CWriteView::CWriteView() : m_to(this) {
    MapCommand(kCmdPost, &CWriteView::Post);
    MapCommand(1206, &CWriteView::Post);
    MapCommand(35698, &CWriteView::Post);
    MapCommand(35699, &CWriteView::Post);
    MapCommand(35705, &CWriteView::Post);
    MapCommand(32822, &CWriteView::Post);
    MapCommand(kCmdUnfinished, &CWriteView::LeaveUnfinished);
    MapCommand(1210, &CWriteView::LeaveUnfinished);
    MapCommand(32823, &CWriteView::LeaveUnfinished);
    MapCommand(kCmdTrash, &CWriteView::MoveToTrash);
    MapCommand(kCmdLeave, &CWriteView::OnLeave);
    MapCommand(kCmdSign, &CWriteView::ToggleSign);
    MapCommand(32809, &CWriteView::ToggleSign);
    MapCommand(kCmdEncrypt, &CWriteView::ToggleEncrypt);
    MapCommand(32830, &CWriteView::ToggleEncrypt);
    MapCommand(kIdCcToggle, &CWriteView::ToggleCc);
    MapCommand(kIdBccToggle, &CWriteView::ToggleBcc);
    MapCommand(kCmdAttachments, &CWriteView::OnAttachments);
    MapCommand(1208, &CWriteView::OnAttachments);
    MapCommand(32826, &CWriteView::OnAttachments);
    MapCommand(kCmdSignature, &CWriteView::OnSignature);
    MapCommand(1211, &CWriteView::OnSignature);
    MapCommand(32825, &CWriteView::OnSignature);
    MapCommand(kCmdNotesz, &CWriteView::OnAddressBook);
    MapCommand(1212, &CWriteView::OnAddressBook);
    MapCommand(32824, &CWriteView::OnAddressBook);
    MapCommand(kCmdFind, &CWriteView::ToggleFindBar);
    MapCommand(1216, &CWriteView::ToggleFindBar);
    MapCommandRange(12000, 12100, &CWriteView::OnDrawerItem);
    MapCommand(kCmdLanguage, &CWriteView::OnLanguageButton);
    MapMessage(WM_MENUSELECT, &CWriteView::OnMenuSelectMsg);
    MapCommandRange(kFirstLanguageItem, kFirstLanguageItem + 100, &CWriteView::OnLanguageItem);
}

void CWriteEdit::OnRButtonUp(UINT, CPoint pt) {
    // A field that checks spelling showed the screen's menu, with its spelling items, already.
    if (m_hostMenu)
        return;
    // The mouse position is relative to the field, while the popup menu needs screen coordinates.
    ClientToScreen(&pt);
    if (auto* view = dynamic_cast<CWriteView*>(GetParent()))
        view->UpdateMenu(this, pt.x, pt.y);
}

// Defaulted here because a unique_ptr can delete its object only where the type is complete, and
// the find bar's class is included in this file.
CWriteView::~CWriteView() = default;

// The body and the subject are checked in the flat's language; a flat that has none yet gets
// Hungarian. The context menu of either carries its spelling items.
void CWriteView::SetUpSpelling() {
    if (!m_pDoc)
        return;
    if (UserSlot* flat = m_pDoc->m_currentFlat) {
        // A negative value means that no language was chosen yet. The flat keeps what
        // SelectSpeller returned, not the id asked for; writing it to the profile is left to
        // OnLanguageItem.
        if (flat->m_spellLanguage < 0)
            flat->m_spellLanguage = m_pDoc->SelectSpeller(kHungarianLanguage);
        else
            m_pDoc->SelectSpeller(flat->m_spellLanguage);
    }
    CSpeller* speller = m_pDoc->m_speller.get();
    for (CWriteEdit* field : {&m_body, &m_subject}) {
        field->SetSpeller(speller);
        field->EnableChecking(speller != nullptr);
        // The lambda keeps a pointer to the view, which is valid as long as the fields are, since
        // they are the view's own members.
        field->m_hostMenu = [this](CSpellEdit& edit, int position, CPoint screen) {
            CMenu* menu = BuildContextMenu(&edit);
            if (!menu)
                return;
            edit.AddSuggestionItems(*menu, position);
            // OnCommand receives a bare command id for a chosen suggestion, so the field it
            // belongs to has to be noted before the menu opens.
            m_suggestionField = &edit;
            menu->TrackPopupMenu(TPM_RIGHTBUTTON, screen.x + 10, screen.y + 10, this);
        };
    }
}

// The document is set before the window is created, because OnCreate runs inside CWnd::Create and
// needs the letter and the flat.
BOOL CWriteView::Create(CWnd* parent, const RECT& rect, CHuxDoc* doc) {
    m_pDoc = doc;
    CCreateContext context;
    context.m_pCurrentDoc = doc;
    return CWnd::Create(nullptr, "", WS_CHILD | WS_VISIBLE, rect, parent, AFX_IDW_PANE_FIRST, &context);
}

MailRecord* CWriteView::GetLetter() const {
    return m_pDoc ? m_pDoc->m_letter : nullptr;
}

UserSlot* CWriteView::GetFlat() const {
    return m_pDoc ? m_pDoc->m_currentFlat : nullptr;
}

// Maps a drawer to its place in the combo, where two fixed entries come before the flat's own
// drawers: drawer 6 is item 4. The subtraction matches the filling loop in CreateFields only while
// kFirstDrawer is 4. A drawer the flat no longer has falls back to item 0.
int CWriteView::DrawerToItem(int drawer, int folderCount) {
    if (drawer >= folderCount)
        return 0;
    if (drawer == 0 || drawer == 1)
        return drawer;
    // The outbox and the mail cabinet are no copy drawers: such a letter files no copy.
    if (drawer < kFirstDrawer)
        return 0;
    return drawer - 2;
}

// The names are stored without the folders before kFirstDrawer, hence the offset. A drawer without
// a stored name gets text 1112, the combo's first entry.
CString CWriteView::DrawerName(int drawer) const {
    UserSlot* flat = GetFlat();
    if (drawer >= kFirstDrawer && flat && drawer - kFirstDrawer < flat->m_drawerNames.GetSize())
        return flat->m_drawerNames[drawer - kFirstDrawer];
    if (drawer == kFolderWall)
        return WriteText(34007);
    return WriteText(1112);
}

int CWriteView::OnCreate(LPCREATESTRUCT cs) {
    if (CROwner::OnCreate(cs) == -1)
        return -1;
    if (!m_pDoc)
        m_pDoc = dynamic_cast<CHuxDoc*>(GetDocument());
    // Returning -1 makes the window creation fail, so the later code can count on a letter and a
    // flat being there.
    if (!GetLetter() || !GetFlat())
        return -1;
    CreateFields();
    // Set once all fields exist; a WM_SIZE that arrives earlier is left to the base class by
    // OnSize.
    m_created = TRUE;
    return 0;
}

// The order of the steps matters: the combo's measured height places the body, the fields need
// their texts before the recipients can be resolved, the states set the buttons, and the layout
// runs last, when it is known which fields are shown.
void CWriteView::CreateFields() {
    MailRecord* letter = GetLetter();
    UserSlot* flat = GetFlat();
    const int W = g_extraWidth;
    const BOOL large = flat->m_largeFonts != 0;
    const int r = large ? 19 : 14;
    m_rowHeight = r;
    m_fontOffset = large ? 7 : 0;
    CFont* font = ProgramFont(large ? kFontLarge : kFontNormal);
    m_failed = letter->GetKind() == kMailFailed && !letter->m_sendError.IsEmpty() ? 1 : 0;
    m_greyPen.CreatePen(PS_SOLID, 0, RGB(128, 128, 128));
    m_white.CreateSolidBrush(RGB(255, 255, 255));
    m_backVert.LoadVert(195, 100);
    m_backHorz.LoadHorz(196, 200);
    m_paperclip.LoadBitmap(241);

    m_drawer.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP,
                    RECT{W + 520, 74, W + 620, 7 * r + 94}, this, kIdDrawer);
    m_drawer.SetFont(font);
    m_drawer.AddString(WriteText(1112));
    m_drawer.AddString(WriteText(34007));
    // Adds the drawers in folder order right after the two fixed entries; DrawerToItem depends on
    // this order.
    for (int d = kFirstDrawer; d < flat->GetFolderCount(); ++d)
        m_drawer.AddString(DrawerName(d));
    m_drawer.SetCurSel(DrawerToItem(letter->m_copyDrawer, flat->GetFolderCount()));
    RECT combo;
    // A closed drop-down combo reports the height of its visible line and not the 7 * r + 20 asked
    // for, which includes the list. It is measured after the font is set, since the font decides
    // it.
    m_drawer.GetWindowRect(&combo);
    m_comboHeight = combo.bottom - combo.top;

    m_bodyRect = SkinResolveRect(SkinValues().GetRect(kSkinBody));
    // Makes room below the skin's position for the combo, one row with its gap, and a second row
    // when a send error is shown. With a combo of 22 and rows of 14 that is 39 or 56 pixels.
    m_bodyRect.top += m_comboHeight + r + 3 + (m_failed ? r + 3 : 0);
    m_bodyBase = m_bodyRect;
    DWORD bodyStyle =
        WS_CHILD | WS_VISIBLE | ES_MULTILINE | WS_VSCROLL | WS_TABSTOP | ES_NOHIDESEL | ES_WANTRETURN;
    std::vector<int> border = SkinValues().GetIntList(kSkinBodyBorder);
    if (!border.empty() && border[0])
        bodyStyle |= WS_BORDER;
    m_body.Create(bodyStyle, m_bodyRect, this, kIdBody);
    m_body.SetFont(font);

    // Loading and then processing a secure letter come before the text is shown, because the test
    // for parts below must see the letter as these two steps leave it.
    if (!letter->IsBodyLoaded())
        if (CHuxFolder* outbox = flat->GetFolder(kFolderMailbox))
            outbox->LoadBody(letter);
    if (flat->m_secProfile && (letter->m_flags & MailFlags::kSmime))
        flat->m_secProfile->ProcessSecureMessage(letter, flat, FALSE);
    // A letter with parts keeps its text in the first one, and CollectFields writes it back there.
    // The data is read as a C string, so it has to end with a zero byte.
    if (letter->m_parts && !letter->m_parts->IsEmpty()) {
        AttachmentRecord* text = letter->m_parts->GetHead();
        m_body.SetWindowText(text->m_data ? CString((const char*)text->m_data) : CString());
    } else {
        m_body.SetWindowText(letter->m_body);
    }

    if (m_failed) {
        m_sendErrorBase = RECT{16, 2 * r + 80, W + 620, 3 * r + 82};
        m_sendError.Create(WS_CHILD | WS_VISIBLE | ES_READONLY | WS_TABSTOP | ES_AUTOHSCROLL, m_sendErrorBase,
                           this, kIdSendError);
        m_sendError.SetFont(font);
        m_sendError.SetWindowText(letter->m_sendError);
    }
    m_subjectBase = RECT{r + 52, r + 77, W + 420, 2 * r + 79};
    // Cc and bcc are created without WS_VISIBLE and on the subject's rectangle; LayoutFields gives
    // them their own places once they are switched on. Even these one-row fields are multi-line
    // edits, which FitTextToRows needs.
    const DWORD rowStyle = WS_CHILD | ES_MULTILINE | ES_AUTOHSCROLL | WS_TABSTOP;
    m_subject.Create(rowStyle | WS_VISIBLE, m_subjectBase, this, kIdSubject);
    m_subject.SetFont(font);
    m_subject.SetWindowText(letter->m_subject);
    m_cc.Create(rowStyle, m_subjectBase, this, kIdCc);
    m_cc.SetFont(font);
    m_cc.SetWindowText(letter->m_cc);
    m_bcc.Create(rowStyle, m_subjectBase, this, kIdBcc);
    m_bcc.SetFont(font);
    m_bcc.SetWindowText(letter->m_bcc);
    // One pixel lower than a row gives: the toolkit spaces the lines a pixel wider than the font,
    // and three of them must stay in view together; the field still ends above the next row.
    m_toBase = RECT{r + 52, 74, W + 420, r + 77};
    m_to.Create(WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN | ES_AUTOHSCROLL | ES_AUTOVSCROLL |
                    WS_TABSTOP,
                m_toBase, this, kIdTo);
    m_to.SetFont(font);
    m_to.SetWindowText(letter->m_to);
    m_to.CompactLines();
    SetUpSpelling();

    // The states begin at the best value, 2, because ResolveRecipients can lower a state but never
    // raises it.
    m_ccState = m_bccState = m_to.m_state = 2;
    ResolveRecipients(m_cc, m_ccState, m_ccPlain, TRUE);
    ResolveRecipients(m_bcc, m_bccState, m_bccPlain, TRUE);
    ResolveRecipients(m_to, m_to.m_state, m_to.m_plain, FALSE);

    // The value -1 means that nothing was decided yet, so the choices come from the letter's
    // flags. Encryption is taken over only together with a signature, and a signature only if the
    // flat has a certificate of its own.
    if (m_encryptState == -1) {
        m_canSign = flat->m_secProfile && flat->m_secProfile->m_ownCert ? 1 : 0;
        m_sign = m_canSign && !(letter->m_flags & MailFlags::kNoSign) ? 1 : 0;
        m_encrypt = m_sign && (letter->m_flags & MailFlags::kEncrypt) ? 1 : 0;
        const BOOL possible = m_ccState && m_bccState && m_to.m_state && m_canSign && !m_ccPlain &&
                              !m_bccPlain && !m_to.m_plain;
        if (!possible) {
            m_encryptState = 0;
            // The button must never show an encryption that posting would not do.
            m_encrypt = 0;
        } else if (!m_encrypt) {
            m_encryptState = 1;
        } else {
            m_encryptState = m_ccState == 2 && m_bccState == 2 && m_to.m_state == 2 ? 3 : 2;
        }
    }

    m_buttons.AddBitmap(173);
    m_buttons.AddBitmap(305);
    m_buttons.ParseLayout(SkinValues().GetString(kSkinButtons));
    for (int i : {2, 3, 4, 5, 8, 9, 10, 11})
        m_buttons.SetFocusButton(i, TRUE);
    m_buttons.CreateButtons(this, &m_focusMemory);
    SetSignButton();
    m_buttons.SetButtonState(9, m_encryptState);
    // For a letter marked as changed the choices above are replaced by the default for its
    // recipients. The mark is cleared afterwards, so that opening the screen again respects the
    // letter's flags.
    if (m_pDoc->m_letterChanged)
        UpdateSecurityState();
    m_pDoc->m_letterChanged = 0;
    m_buttons.ShowButton(11, HasSpellLanguages());

    POINT size = SkinValues().GetPoint(kSkinToggleSize);
    // Without a usable size in the skin both members keep the values they had.
    if (size.x > 0 && size.y > 0) {
        m_toggleW = size.x;
        m_toggleH = size.y;
    }
    m_toggleImage.LoadBitmap(1235);
    m_ccToggle.Create(nullptr, "", WS_CHILD | WS_VISIBLE,
                      RECT{W + 520, m_fontOffset + 98, W + 520 + m_toggleW, m_fontOffset + 98 + m_toggleH},
                      this, kIdCcToggle);
    // Sits three pixels to the right of the cc button: with a toggle width of 30 and no extra
    // width, cc covers 520 to 550 and bcc 553 to 583. HitTest repeats these numbers.
    m_bccToggle.Create(
        nullptr, "", WS_CHILD | WS_VISIBLE,
        RECT{W + 523 + m_toggleW, m_fontOffset + 98, W + 523 + 2 * m_toggleW, m_fontOffset + 98 + m_toggleH},
        this, kIdBccToggle);
    m_ccToggle.SetImage(&m_toggleImage, 0, m_toggleW, m_toggleH);
    m_bccToggle.SetImage(&m_toggleImage, m_toggleW, m_toggleW, m_toggleH);
    OnCcBccChanged(TRUE);
    OnCcBccChanged(FALSE);
    // The two calls above were made for the button images but also marked the fields as changed.
    // Left set, the marks would make the first loss of focus run UpdateSecurityState and overwrite
    // the choices taken from the letter.
    m_ccChanged = m_bccChanged = 0;

    m_findBar = std::make_unique<CFindReplaceDlg>(flat->m_search, &m_body, this);
    m_findBar->CreateBar();

    // The document carries the shown fields over from SaveWritingPosition. m_extraFields has to
    // equal the number of shown extra fields, since every position below them is computed from it.
    if (m_pDoc->m_showCc) {
        m_ccShown = 1;
        ++m_extraFields;
        m_ccToggle.m_state = 1;
    }
    if (m_pDoc->m_showBcc) {
        m_bccShown = 1;
        ++m_extraFields;
        m_bccToggle.m_state = 1;
    }
    m_pDoc->m_showCc = m_pDoc->m_showBcc = 0;
    LayoutFields(-1);

    // A line of 0 or more means that SaveWritingPosition ran before. It is set back to -1 so that
    // the position is used once; the low half of the selection is its start and the high half its
    // end.
    if (m_pDoc->m_writeFirstLine >= 0) {
        m_body.LineScroll(m_pDoc->m_writeFirstLine);
        m_pDoc->m_writeFirstLine = -1;
        m_body.SetSel((int)LOWORD(m_pDoc->m_writeSelection), (int)HIWORD(m_pDoc->m_writeSelection), TRUE);
    } else {
        m_body.SetSel(g_initialCaretPos, g_initialCaretPos);
    }
    g_lastWriteField = g_initialFocusField;
}

void CWriteView::OnDestroy() {
    // The bar works on the body field, so its window is closed while the view and its fields still
    // exist.
    if (m_findBar && m_findBar->m_hWnd)
        m_findBar->DestroyWindow();
    CROwner::OnDestroy();
}

// Parses one recipient field and reports in two values what its recipients allow. The caller sets
// state to 2; it drops to 1 when some recipient's entry lacks the AES mark and to 0 when one has
// no usable certificate. Plain becomes 1 when a recipient asks for unencrypted mail. TRUE means
// that the text could be parsed, not that encryption is possible.
BOOL CWriteView::ResolveRecipients(CEdit& field, int& state, int& plain, BOOL emptyAllowed) {
    UserSlot* flat = GetFlat();
    CString text;
    field.GetWindowText(text);
    CRecipientList list;
    BOOL changed = FALSE;
    int error = flat->ParseAddressList(text, state != 0, &list, TRUE, &changed, kindTo);
    // Setting the text resets the caret, so it is done only when the parser changed something.
    if (changed)
        field.SetWindowText(text);
    plain = 0;
    if (error) {
        DeleteRecipients(list);
        state = 0;
        return FALSE;
    }
    CNotesz* book = flat->m_notesz;
    const CString info = InfoDomain();
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        RecipientRecord* rec = list.GetNext(pos);
        if (rec->m_malformed)
            continue;
        NoteszEntry* entry = book ? book->FindByAddress(rec->m_address) : nullptr;
        // An address-book entry decides by its own mark. The domain rule is for addresses without
        // an entry, so adding an entry for an address of the info domain lifts it.
        if ((entry && entry->m_doNotEncrypt) ||
            (!entry && !info.IsEmpty() && EqualsNoCaseAscii(DomainOf(rec->m_address).c_str(), info.c_str())))
            plain = 1;
    }
    // The weakest recipient decides: a malformed address, a missing entry or an unusable
    // certificate gives 0 and ends the loop, while a missing AES mark lets it go on, as a later
    // recipient may still bring the state to 0.
    if (state != 0)
        for (POSITION pos = list.GetHeadPosition(); pos;) {
            RecipientRecord* rec = list.GetNext(pos);
            NoteszEntry* entry = rec->m_malformed || !book ? nullptr : book->FindByAddress(rec->m_address);
            if (!entry || !UsableRecipientCert(entry->m_certificate, rec->m_address, flat->m_secProfile)) {
                state = 0;
                break;
            }
            // The strong cipher sent is AES-256; the entry's TripleDES mark does not ask for it.
            if (!entry->m_aesEncryption)
                state = 1;
        }
    // An empty cc or bcc must not stand in the way of encryption, but a field that needs a
    // recipient offers nobody to encrypt for.
    if (!emptyAllowed && list.IsEmpty())
        state = 0;
    DeleteRecipients(list);
    return TRUE;
}

void CWriteView::SetSignButton() {
    // Button 8 shows 0 without a certificate, 1 for signing off and 2 for signing on.
    m_buttons.SetButtonState(8, !m_canSign ? 0 : m_sign ? 2 : 1);
}

// Puts both choices back to the default for the present recipients, whatever the user had toggled:
// on, unless one of the fields holds a plain-mail recipient. UpdateEncryptState may then take the
// encryption back for want of a certificate, while the signature stays.
void CWriteView::UpdateSecurityState() {
    if (!m_canSign)
        return;
    if (!m_ccPlain && !m_bccPlain && !m_to.m_plain)
        m_sign = m_encrypt = 1;
    else
        m_sign = m_encrypt = 0;
    SetSignButton();
    UpdateEncryptState();
}

// Derives m_encryptState from the three recipient states and the user's choice: 0 not possible, 1
// possible but off, 2 on, 3 on with the AES mark for every recipient. To, cc and bcc at 2, 1 and 2
// with encryption chosen give 2.
void CWriteView::UpdateEncryptState() {
    // A recipient marked for plain mail rules encryption out as well.
    if (m_ccState && m_bccState && m_to.m_state && m_canSign && !m_ccPlain && !m_bccPlain && !m_to.m_plain) {
        if (!m_encrypt)
            m_encryptState = 1;
        else
            m_encryptState = m_ccState == 2 && m_bccState == 2 && m_to.m_state == 2 ? 3 : 2;
        // Encryption brings the signature with it, so an encrypted letter is always a signed one
        // here.
        if (m_encrypt && !m_sign) {
            m_sign = 1;
            SetSignButton();
        }
    } else {
        m_encryptState = 0;
        m_encrypt = 0;
    }
    m_buttons.SetButtonState(9, m_encryptState);
}

void CWriteView::ToggleSign() {
    if (!m_canSign) {
        HuxMessageBox(35659, MB_OK, 8);
        return;
    }
    m_sign = !m_sign;
    SetSignButton();
    // The encryption has to go as well; otherwise UpdateEncryptState would see an encrypted letter
    // without a signature and switch signing on again.
    if (!m_sign) {
        m_encrypt = 0;
        UpdateEncryptState();
    }
    if (CEdit* field = RememberedField())
        field->SetFocus();
}

void CWriteView::ToggleEncrypt() {
    if (!m_canSign) {
        HuxMessageBox(35659, MB_OK, 8);
        return;
    }
    m_encrypt = !m_encrypt;
    // Noted before the update, which clears m_encrypt when a recipient rules encryption out. The
    // difference between the two tells that the wish was refused.
    const BOOL switchedOn = m_encrypt;
    UpdateEncryptState();
    if (switchedOn && !m_encrypt)
        HuxMessageBox(35684, MB_OK, 8);
    if (CEdit* field = RememberedField())
        field->SetFocus();
}

// The toolkit keeps a margin above the text that rows as high as the font have no room for:
// a field's text starts at its top, level with its label, and keeps its margin at the sides.
void CWriteView::FitTextToRows(CEdit& field) {
    CRect client;
    field.GetClientRect(&client);
    CRect text(client.left + kFieldTextInset, client.top, client.right - kFieldTextInset, client.bottom);
    // Windows honours this rectangle in multi-line edits only and sets it anew when the field is
    // resized, so it has to be applied after every move. This variant does not repaint;
    // LayoutFields invalidates the area afterwards.
    field.SetRectNP(&text);
}

// Moves a one-line position down by the extra lines of the To field and by the shown cc and bcc
// rows. From 100, with rows of 14, three To lines and one extra field, it gives 100 + 28 + 17 =
// 145.
int CWriteView::FieldTop(int base) const {
    return base + (m_lines - 1) * m_rowHeight + m_extraFields * (m_rowHeight + 3);
}

// Places the header fields and the body for a To field of one to three lines; more lines scroll
// inside the field. A call with -1 keeps the line count and is meant for changes of cc, bcc or the
// window size.
void CWriteView::LayoutFields(int lines) {
    if (!m_body.m_hWnd || !m_subject.m_hWnd || !m_to.m_hWnd)
        return;
    if (lines > 3)
        lines = 3;
    if (lines >= 1) {
        // An explicit line count that did not change needs nothing; -1 always lays out again.
        if (lines == m_lines)
            return;
        m_lines = lines;
    }
    const int r = m_rowHeight, down = (m_lines - 1) * r;
    // Moves a window from its stored base rectangle and not from where it stands now, so repeated
    // layouts do not add up.
    auto place = [](CWnd& w, RECT rc, int dy) {
        w.MoveWindow(rc.left, rc.top + dy, rc.right - rc.left, rc.bottom - rc.top);
    };
    if (m_failed && m_sendError.m_hWnd)
        place(m_sendError, m_sendErrorBase, down + m_extraFields * (r + 3));
    if (m_ccShown) {
        // The extra fields take the subject's place and push it down. With two To lines, rows of
        // 14 and both fields shown, cc lies 14, bcc 31 and the subject 48 pixels below the
        // subject's base.
        place(m_cc, m_subjectBase, down);
        m_cc.ShowWindow(SW_SHOW);
    } else {
        m_cc.ShowWindow(SW_HIDE);
    }
    if (m_bccShown) {
        place(m_bcc, m_subjectBase, down + (m_ccShown ? r + 3 : 0));
        m_bcc.ShowWindow(SW_SHOW);
    } else {
        m_bcc.ShowWindow(SW_HIDE);
    }
    // Only the top moves; the bottom stays, so the body shrinks by what the header gains.
    m_bodyRect.top = FieldTop(m_bodyBase.top);
    m_body.MoveWindow(m_bodyRect.left, m_bodyRect.top, m_bodyRect.right - m_bodyRect.left,
                      m_bodyRect.bottom - m_bodyRect.top);
    place(m_subject, m_subjectBase, down + m_extraFields * (r + 3));
    m_to.MoveWindow(m_toBase.left, m_toBase.top, m_toBase.right - m_toBase.left,
                    m_toBase.bottom - m_toBase.top + down);
    for (CEdit* field : {static_cast<CEdit*>(&m_to), static_cast<CEdit*>(&m_subject),
                         static_cast<CEdit*>(&m_cc), static_cast<CEdit*>(&m_bcc)})
        FitTextToRows(*field);
    RECT area = {5, 74, g_extraWidth + 635, m_bodyRect.bottom};
    InvalidateRect(&area);
}

// Hides or shows the field but leaves its text alone: CollectFields still takes the recipients of
// a hidden field into the letter, which is why the toggle has an image for "has text".
void CWriteView::ToggleCc() {
    if (m_ccShown) {
        --m_extraFields;
        // The focus moves away before the field is hidden, or typing would go on into an invisible
        // window.
        if (CWnd::GetFocus() == &m_cc)
            m_to.SetFocus();
        m_ccShown = 0;
    } else {
        ++m_extraFields;
        m_ccShown = 1;
    }
    m_ccToggle.m_state = m_ccShown;
    LayoutFields(-1);
    if (m_ccShown)
        m_cc.SetFocus();
}

// Keeps the same order as ToggleCc: the count and flag first, then the layout, and the focus last,
// because a field has to be visible to take it.
void CWriteView::ToggleBcc() {
    if (m_bccShown) {
        --m_extraFields;
        if (CWnd::GetFocus() == &m_bcc)
            m_to.SetFocus();
        m_bccShown = 0;
    } else {
        ++m_extraFields;
        m_bccShown = 1;
    }
    m_bccToggle.m_state = m_bccShown;
    LayoutFields(-1);
    if (m_bccShown)
        m_bcc.SetFocus();
}

// Picks one of four images lying side by side: cc and bcc without text, then cc and bcc with text.
// At a width of 30 they begin at 0, 30, 60 and 90.
void CWriteView::OnCcBccChanged(BOOL cc) {
    CIDEdit& field = cc ? m_cc : m_bcc;
    CToggleButton& toggle = cc ? m_ccToggle : m_bccToggle;
    (cc ? m_ccChanged : m_bccChanged) = 1;
    const BOOL hasText = field.GetWindowTextLength() > 0;
    (cc ? m_ccHasText : m_bccHasText) = hasText;
    const int x = (cc ? 0 : m_toggleW) + (hasText ? 2 * m_toggleW : 0);
    toggle.SetImage(&m_toggleImage, x, m_toggleW, m_toggleH);
    if (toggle.m_hWnd)
        toggle.Invalidate();
}

// Brings the letter up to date with the screen and recomputes the security choices. Without the
// field windows it changes nothing.
void CWriteView::CollectFields() {
    if (!m_body.m_hWnd || !m_subject.m_hWnd || !m_to.m_hWnd)
        return;
    MailRecord* letter = GetLetter();
    CString body;
    m_body.GetWindowText(body);
    // The text lives in one place: in the first part when there are parts, and otherwise in
    // m_body.
    if (letter->m_parts && !letter->m_parts->IsEmpty()) {
        letter->m_parts->GetHead()->SetData(body.c_str(), (DWORD)body.GetLength());
        letter->m_body.Empty();
    } else {
        letter->m_body = body;
    }
    m_to.CompactLines();
    // Each state is raised to 2 before its field is resolved, as the function can only lower it.
    // An empty To field is let through here, so that an unfinished letter keeps its encryption;
    // StoreLetter is the one that insists on a recipient.
    m_to.m_state = 2;
    ResolveRecipients(m_to, m_to.m_state, m_to.m_plain, TRUE);
    // Read after resolving, which may have rewritten the field's text.
    m_to.GetWindowText(letter->m_to);
    m_ccState = 2;
    ResolveRecipients(m_cc, m_ccState, m_ccPlain, TRUE);
    m_cc.GetWindowText(letter->m_cc);
    m_bccState = 2;
    ResolveRecipients(m_bcc, m_bccState, m_bccPlain, TRUE);
    m_bcc.GetWindowText(letter->m_bcc);
    m_to.m_changed = m_ccChanged = m_bccChanged = 0;
    letter->FindToLineEnd();
    // The states may have changed since the button was last set: it is recomputed here, so
    // that the letter's flags never promise an encryption that cannot be done, and posting
    // learns that a chosen encryption became impossible.
    const int chosen = m_encrypt;
    UpdateEncryptState();
    // By the time StoreLetter looks, m_encrypt is 0 already, so the loss is kept in a flag of its
    // own.
    if (chosen && !m_encrypt)
        m_encryptLost = 1;
    m_subject.GetWindowText(letter->m_subject);
    // A combo without a selection gives -1, and the letter then keeps its drawer.
    int s = m_drawer.GetCurSel();
    if (s >= 0)
        letter->m_copyDrawer = (WORD)ItemToDrawer(s);
    letter->m_state |= MailState::kBodyLoaded;
    // All three flags are cleared first, so that choices the user took back do not survive from an
    // earlier save.
    letter->m_flags &= ~(MailFlags::kNoSign | MailFlags::kEncrypt | MailFlags::kCanEncrypt);
    if (m_encryptState > 0)
        letter->m_flags |= MailFlags::kCanEncrypt;
    if (m_encrypt)
        letter->m_flags |= MailFlags::kEncrypt;
    if (!m_sign)
        letter->m_flags |= MailFlags::kNoSign;
}

// The command is posted and not sent, so the calling handler can finish before the frame replaces
// this screen. From here on m_leaving makes StoreLetter and OnLeave return at once.
void CWriteView::SwitchToReturnScreen() {
    m_leaving = TRUE;
    UINT target = m_pDoc->m_writeReturnScreen ? (UINT)m_pDoc->m_writeReturnScreen : kDefaultReturn;
    if (auto* frame = dynamic_cast<CMainFrame*>(GetParentFrame()))
        frame->PostMessage(WM_COMMAND, target, 0);
    else if (CWnd* parent = GetParent())
        parent->PostMessage(WM_COMMAND, target, 0);
}

// Keeps the bar's screen position in the flat, which outlives this view.
void CWriteView::StoreFindBarPlace() {
    UserSlot* flat = GetFlat();
    if (!m_findBar || !m_findBar->m_hWnd || !flat)
        return;
    RECT r;
    m_findBar->GetWindowRect(&r);
    flat->m_search.m_replaceX = r.left;
    flat->m_search.m_replaceY = r.top;
}

// When StoreLetter returns FALSE the screen stays open and the fields still hold the text.
void CWriteView::Post() {
    CollectFields();
    StoreLetter(TRUE, FALSE);
}

void CWriteView::LeaveUnfinished() {
    CollectFields();
    StoreLetter(FALSE, FALSE);
}

// Works in stages: with post set, all checks come first; then the letter is stamped, signed,
// encrypted and written, and the older record is deleted last. Up to the write, a failure puts the
// letter back and returns FALSE. For the trash the letter is neither signed nor encrypted.
BOOL CWriteView::StoreLetter(BOOL post, BOOL trash) {
    MailRecord* m = GetLetter();
    UserSlot* flat = GetFlat();
    if (!m || !flat || m_leaving)
        return FALSE;
    CSecProfile* sec = flat->m_secProfile;
    CertStack certs;
    BOOL leftService = FALSE, toChannel = FALSE, withoutCert = FALSE;
    // Each certificate in here carries a reference taken by hand, so every way out of the function
    // has to free them: freeCopies during the checks, fail after them, and the loop behind the
    // encryption.
    std::vector<std::pair<CString, X509*>> bccCopies; // the bcc recipients' texts and certificates
    if (post) {
        BOOL valid = TRUE;
        if (m->m_subject.IsEmpty()) {
            HuxMessageBox(2303, MB_OK, 8);
            m_subject.SetFocus();
            return FALSE;
        }
        CRecipientList list;
        const CString info = InfoDomain();
        struct Field {
            CString* text;
            UINT kind;
        } fields[] = {{&m->m_to, kindTo}, {&m->m_cc, kindCc}, {&m->m_bcc, kindBcc}};
        for (const Field& f : fields) {
            // The parser may rewrite the text it is given; a copy keeps the letter's own field as
            // the user wrote it.
            CString text = *f.text;
            BOOL changed = FALSE;
            if (flat->ParseAddressList(text, TRUE, &list, TRUE, &changed, f.kind) != 0) {
                // A list that does not parse cannot be sent as written.
                DeleteRecipients(list);
                HuxMessageBoxText(WriteText(1013) + *f.text, MB_OK, 1);
                return FALSE;
            }
        }
        if (list.IsEmpty()) {
            HuxMessageBox(1269, MB_OK, 8);
            return FALSE;
        }
        for (POSITION pos = list.GetHeadPosition(); pos;) {
            RecipientRecord* rec = list.GetNext(pos);
            if (rec->m_malformed || rec->m_address.IsEmpty()) {
                HuxMessageBoxText(WriteText(1013) + rec->m_text, MB_OK, 1);
                valid = FALSE;
                break;
            }
            CString domain = DomainOf(rec->m_address);
            if (!domain.IsEmpty()) {
                // The info domain makes a signed letter ask for confirmation below. Another domain
                // the document does not know marks the letter as leaving the service, which
                // changes how SignMail is called.
                if (!info.IsEmpty() && EqualsNoCaseAscii(domain.c_str(), info.c_str()))
                    toChannel = TRUE;
                else if (!m_pDoc->IsKnownDomain(domain))
                    leftService = TRUE;
            }
            NoteszEntry* entry = flat->m_notesz ? flat->m_notesz->FindByAddress(rec->m_address) : nullptr;
            X509* cert = entry ? entry->m_certificate : nullptr;
            // Checked again for each recipient, as this is the place where the certificates
            // themselves are gathered. One recipient without a usable one sets withoutCert for the
            // whole letter.
            if (!UsableRecipientCert(cert, rec->m_address, sec)) {
                withoutCert = TRUE;
            } else if (rec->m_kind == kindBcc) {
                // Bcc certificates are kept out of the common stack, because an envelope lists
                // whom it is encrypted for.
                bccCopies.push_back({rec->m_text, cert});
                X509_up_ref(cert);
            } else {
                certs.Add(cert);
            }
        }
        DeleteRecipients(list);
        auto freeCopies = [&] {
            for (auto& c : bccCopies)
                X509_free(c.second);
            bccCopies.clear();
        };
        if (m_sign && sec) {
            if (sec->IsCertExpired()) {
                HuxMessageBox(59147, MB_OK, 8);
                freeCopies();
                return FALSE;
            }
            if (sec->IsCertNotYetValid()) {
                HuxMessageBox(59148, MB_OK, 8);
                valid = FALSE;
            }
        }
        // Asked only while nothing else has stopped the posting, so the user does not confirm a
        // letter that is refused anyway.
        if (valid && m_sign && toChannel && HuxMessageBox(1087, MB_YESNO, 8) != IDYES)
            valid = FALSE;
        // Encryption was chosen: a recipient it cannot reach stops the posting, so that the
        // letter never leaves in the clear.
        if (valid && (m_encryptLost || (m_encrypt && withoutCert))) {
            m_encryptLost = 0;
            HuxMessageBox(35684, MB_OK, 8);
            valid = FALSE;
        }
        if (!valid) {
            freeCopies();
            return FALSE;
        }
    }

    LetterSnapshot snapshot(m);
    // An unfinished save leaves a failed letter its kind and its error text, so the screen can
    // show the error again when the letter is reopened.
    if (post) {
        m->SetKind(kMailPosted);
        m->m_sendError.Empty();
    } else if (m->GetKind() != kMailFailed) {
        m->SetKind(kMailUnfinished);
    }
    m->m_date.SetNow();
    m->m_date.Normalize();
    m->m_state |= MailState::kBodyLoaded;
    if (!m_sign)
        m->m_flags &= ~MailFlags::kDecoded;

    // Common way out for failures after the snapshot; 0 means that no message is shown here. Once
    // the certificates have been freed further down, the list is empty and the loop does nothing,
    // so the write step can use it too.
    auto fail = [&](UINT message) {
        snapshot.Restore();
        for (auto& c : bccCopies)
            X509_free(c.second);
        if (message)
            HuxMessageBox(message, MB_OK, 9);
        return FALSE;
    };

    std::vector<std::unique_ptr<MailRecord>> copies;
    // Only a letter being posted is encrypted. Unfinished ones are signed at most.
    const BOOL encrypt = !trash && post && sec && sec->m_ownCert && !withoutCert && m_encrypt;
    if (!trash && m_sign && sec) {
        // Stays TRUE only when no recipient is outside the known domains and the last certificate
        // of the flat's chain is its own issuer and stands in the global list. An empty chain
        // gives no last certificate and so FALSE.
        BOOL fullChain = !leftService;
        if (fullChain) {
            int n = sk_X509_num(sec->m_ownChain);
            X509* last = n > 0 ? sk_X509_value(sec->m_ownChain, n - 1) : nullptr;
            CIssuerList* global = GetGlobalIssuerList();
            fullChain = last && X509_NAME_cmp(X509_get_issuer_name(last), X509_get_subject_name(last)) == 0 &&
                        global && global->FindByName(X509_get_subject_name(last), FALSE);
        }
        if (!sec->SignMail(m, !encrypt, !fullChain)) {
            // An unsigned letter is never posted as a signed one.
            if (post)
                return fail(1458);
            snapshot.Restore();
            m->SetKind(m->GetKind() == kMailFailed ? kMailFailed : kMailUnfinished);
        } else {
            m->m_flags = (m->m_flags & ~MailFlags::kDecoded) | MailFlags::kSmime;
        }
    }
    if (encrypt) {
        // The sender is added as a recipient; without this the flat could not open its own posted
        // letter.
        certs.Add(sec->m_ownCert);
        // Every bcc recipient gets a copy of their own, so that no envelope names them to the others.
        for (auto& [text, cert] : bccCopies) {
            // Taken after signing and before the main letter is encrypted, so each copy carries
            // the signed content and gets an envelope of its own. Its copy drawer is 0, so that
            // only the main letter files a copy.
            std::unique_ptr<MailRecord> copy(MailRecord::Copy(m, TRUE));
            copy->SetKind(kMailPosted);
            copy->m_to = text;
            copy->m_cc.Empty();
            copy->m_bcc.Empty();
            copy->m_copyDrawer = 0;
            copy->m_from = m->m_from;
            copy->m_replyTo = m->m_replyTo;
            copy->FindToLineEnd();
            CertStack one;
            one.Add(cert);
            one.Add(sec->m_ownCert);
            if (!sec->EncryptMail(copy.get(), one.certs, FALSE))
                return fail(1459);
            copy->m_flags = (copy->m_flags & ~MailFlags::kDecoded) | MailFlags::kSmime;
            copies.push_back(std::move(copy));
        }
        // These recipients are served by their copies now. The list is emptied before the letter
        // is encrypted and written; the snapshot brings it back if a later step fails.
        if (!bccCopies.empty())
            m->m_bcc.Empty();
        // The strong cipher is asked for only if every recipient in all three fields has the AES
        // mark.
        const BOOL strong = m_to.m_state == 2 && m_ccState == 2 && m_bccState == 2;
        if (!sec->EncryptMail(m, certs.certs, strong))
            return fail(1459);
        m->m_flags = (m->m_flags & ~MailFlags::kDecoded) | MailFlags::kSmime;
    }
    for (auto& c : bccCopies)
        X509_free(c.second);
    bccCopies.clear();

    // The new record goes to the file before the old one is deleted: a failed write keeps it.
    CHuxFolder* outbox = flat->GetFolder(kFolderMailbox);
    CHuxFolder* target = trash ? flat->GetFolder(kFolderTrash) : outbox;
    if (!target || !outbox)
        return fail(0);
    // Carries just the place and the lengths of the former record, because writing gives the
    // letter a new place. The offset -1 marks a letter that has no record.
    MailRecord old;
    old.m_deleteOffset = m->m_fileOffset;
    old.m_recordLength = m->m_recordLength;
    old.m_headerLength = m->m_headerLength;
    m->m_fileOffset = -1;
    if (!target->WriteMail(m)) {
        // The letter points at its former record again, which is still in the file.
        m->m_fileOffset = old.m_deleteOffset;
        return fail(0);
    }
    m->m_deleteOffset = m->m_fileOffset;
    // A letter that was never stored has nothing to delete. The former record is always in the
    // outbox, even when the new one went to the trash.
    if (old.m_deleteOffset != -1)
        outbox->DeleteRecord(&old);
    for (auto& copy : copies)
        if (outbox->WriteMail(copy.get())) {
            copy->m_deleteOffset = copy->m_fileOffset;
            copy->UnloadBody();
            outbox->AddMail(copy.release());
        }

    // The mail being answered is marked once, and already when the reply is saved unfinished. The
    // pointer is cleared afterwards in every case.
    if (m->m_repliedTo && !trash) {
        if (!(m->m_repliedTo->m_flags & MailFlags::kAnswered)) {
            m->m_repliedTo->m_flags |= MailFlags::kAnswered;
            if (flat->m_currentFolder)
                flat->m_currentFolder->WriteRecordFlags(m->m_repliedTo);
        }
    }
    m->m_repliedTo = nullptr;
    m->UnloadBody();
    SwitchToReturnScreen();
    return TRUE;
}

// Takes the letter out of the outbox's list without freeing it. With toTrash the trash folder gets
// the pointer; otherwise the caller has to take care of the record, as OnLeave does by deleting
// it.
void CWriteView::RemoveFromOutbox(BOOL toTrash) {
    MailRecord* m = GetLetter();
    UserSlot* flat = GetFlat();
    CHuxFolder* outbox = flat ? flat->GetFolder(kFolderMailbox) : nullptr;
    if (!m || !outbox)
        return;
    for (int i = 0; i < outbox->GetCount(); ++i)
        if (outbox->GetMail(i) == m) {
            // The folder counts its selected letters, so a selected one has to be taken out of
            // both counters before it leaves the list.
            if (m->m_selected) {
                --outbox->m_selectedCount;
                --outbox->m_selectedOutbox;
                m->m_selected = 0;
            }
            outbox->RemoveMailAt(i);
            break;
        }
    if (toTrash)
        if (CHuxFolder* trashFolder = flat->GetFolder(kFolderTrash))
            trashFolder->AddMail(m);
}

void CWriteView::MoveToTrash() {
    StoreFindBarPlace();
    CollectFields();
    RemoveFromOutbox(TRUE);
    // The letter lies in the trash now; the one who replied to a mail did not answer it.
    if (!StoreLetter(FALSE, TRUE))
        return;
    // The record belongs to the trash folder's list now and must no longer be offered as the
    // letter being written.
    m_pDoc->m_letter = nullptr;
}

// Compares the letter with what the document noted as its initial state. It reads the addresses
// and the subject from the record, so CollectFields has to run first, and it expects a letter and
// a flat to exist. Parts are compared by their number.
BOOL CWriteView::IsUntouched() const {
    MailRecord* m = GetLetter();
    UserSlot* flat = GetFlat();
    // A letter that has been stored before is the user's work: it is never dropped silently.
    if (m->m_fileOffset != -1)
        return FALSE;
    CString body;
    m_body.GetWindowText(body);
    // A body that holds nothing but the automatic signature counts as empty, provided the flat has
    // the signature switched on.
    const CString signature = "-- \r\n" + flat->m_signature;
    BOOL differs = FALSE;
    if (body != m_pDoc->m_initialBody && !(flat->m_signatureOn && body == signature))
        differs = TRUE;
    if (m->m_to != m_pDoc->m_initialTo || m->m_cc != m_pDoc->m_initialCc || m->m_bcc != m_pDoc->m_initialBcc)
        differs = TRUE;
    if (m->m_subject != m_pDoc->m_initialSubject)
        differs = TRUE;
    const int parts = m->m_parts ? m->m_parts->GetCount() : 0;
    if (parts != m_pDoc->m_initialPartCount)
        differs = TRUE;
    return !differs;
}

// Leaves without a question when nothing was written and otherwise lets the user post, keep or
// trash the letter. Any other answer changes no folder and stays on the screen.
void CWriteView::OnLeave() {
    MailRecord* m = GetLetter();
    UserSlot* flat = GetFlat();
    if (!m || !flat || m_leaving)
        return;
    StoreFindBarPlace();
    CollectFields();
    if (IsUntouched()) {
        CHuxFolder* outbox = flat->GetFolder(kFolderMailbox);
        m->m_date.SetNow();
        m->m_state |= MailState::kBodyLoaded;
        m->m_deleteOffset = m->m_fileOffset;
        if (outbox && m->m_deleteOffset != -1)
            outbox->DeleteRecord(m);
        // The order matters: the outbox forgets the pointer before the record is deleted, and the
        // document's pointer is cleared before the screen changes.
        RemoveFromOutbox(FALSE);
        m->UnloadBody();
        delete m;
        m_pDoc->m_letter = nullptr;
        m_pDoc->m_letterIndex = -1;
        SwitchToReturnScreen();
        return;
    }
    CQuitWriteDlg dlg(this, DrawerName(m->m_copyDrawer));
    // The box starts ticked when the letter's drawer is the flat's default already. Taking the
    // tick away changes nothing; a new default is saved only when it is ticked and the drawer
    // differs.
    dlg.m_remember = flat->m_defaultDrawer == m->m_copyDrawer ? 1 : 0;
    INT_PTR answer = dlg.DoModal();
    if (answer == CQuitWriteDlg::kPost || answer == CQuitWriteDlg::kUnfinished) {
        if (dlg.m_remember && flat->m_defaultDrawer != m->m_copyDrawer) {
            flat->m_defaultDrawer = m->m_copyDrawer;
            HuxProfile().SetInt(flat->GetKey(FlatField::DefaultDrawer), flat->m_defaultDrawer);
        }
        StoreLetter(answer == CQuitWriteDlg::kPost, FALSE);
    } else if (answer == CQuitWriteDlg::kTrash) {
        RemoveFromOutbox(TRUE);
        if (StoreLetter(FALSE, TRUE))
            m_pDoc->m_letter = nullptr;
    }
}

void CWriteView::OnAttachments() {
    MailRecord* m = GetLetter();
    if (!m)
        return;
    // The text part takes the body as it is now, so that the size limit counts the current text.
    CollectFields();
    CAttachmentList* parts = m->m_parts;
    // The list changes its owner: the letter lets go of it before the dialog takes it, and it is
    // taken back after DoModal by clearing the dialog's pointer. At no time may both hold it, or
    // it would be freed twice.
    m->m_parts = nullptr;
    CAttachmentsDlg dlg(parts, this);
    // Without a list from the letter the dialog works on its own, whose first part is the text and
    // is filled from the body here.
    if (!parts)
        dlg.m_parts->GetHead()->SetData(m->m_body.c_str(), (DWORD)m->m_body.GetLength());
    dlg.DoModal();
    parts = dlg.m_parts;
    dlg.m_parts = nullptr;
    if (parts->GetCount() < 2) {
        // Only the text part is left: the body is the letter's own again.
        if (!parts->IsEmpty() && parts->GetHead()->m_data)
            m->m_body = CString((const char*)parts->GetHead()->m_data);
        for (POSITION pos = parts->GetHeadPosition(); pos;)
            delete parts->GetNext(pos);
        delete parts;
        m->m_flags &= ~MailFlags::kParts;
    } else {
        m->m_parts = parts;
        m->m_body.Empty();
        m->m_flags |= MailFlags::kParts;
    }
    // The number beside the paperclip is painted by OnDraw and may have changed.
    Invalidate();
}

void CWriteView::OnSignature() {
    if (UserSlot* flat = GetFlat()) {
        CSignatureDlg dlg(*flat, &m_body, this);
        dlg.DoModal();
    }
}

// Notes what CreateFields needs to bring back the same view after a visit to another screen: the
// first visible line, the selection packed into one value, and which extra fields are shown.
void CWriteView::SaveWritingPosition() {
    m_pDoc->m_writeFirstLine = m_body.GetFirstVisibleLine();
    int s = 0, e = 0;
    m_body.GetSel(s, e);
    m_pDoc->m_writeSelection = MAKELONG(s, e);
    m_pDoc->m_showCc = (BYTE)m_ccShown;
    m_pDoc->m_showBcc = (BYTE)m_bccShown;
}

// The letter and the document carry everything over, since the fields go away with this view. The
// pick target is 0 for to, 1 for cc and 2 for bcc; the remembered field counts as well, because a
// clicked button may hold the focus by now.
void CWriteView::OnAddressBook() {
    CollectFields();
    m_pDoc->m_noteszReturnScreen = kScreenWrite;
    m_pDoc->m_pickMode = 1;
    SaveWritingPosition();
    CWnd* focus = CWnd::GetFocus();
    if (focus == &m_cc || m_focusMemory == &m_cc)
        m_pDoc->m_pickTarget = 1;
    else if (focus == &m_bcc || m_focusMemory == &m_bcc)
        m_pDoc->m_pickTarget = 2;
    else
        m_pDoc->m_pickTarget = 0;
    if (auto* frame = dynamic_cast<CMainFrame*>(GetParentFrame()))
        frame->PostMessage(WM_COMMAND, kScreenNotesz, 0);
}

void CWriteView::OnBannerClick(int) {
    CollectFields();
    SaveWritingPosition();
    m_pDoc->m_reklamReturnScreen = kScreenWrite;
    ShowReklamScreen();
}

void CWriteView::ToggleFindBar() {
    if (!m_findBar || !m_findBar->m_hWnd)
        return;
    m_findBar->ShowWindow(m_findBar->IsWindowVisible() ? SW_HIDE : SW_SHOW);
}

BOOL CWriteView::IsField(const CWnd* wnd) const {
    return wnd && (wnd == &m_body || wnd == &m_subject || wnd == &m_to || wnd == &m_cc || wnd == &m_bcc);
}

// The memory may point to a window that is not a text field; the check comes before the cast, and
// callers get null in that case.
CEdit* CWriteView::RememberedField() const {
    if (IsField(m_focusMemory))
        return static_cast<CEdit*>(m_focusMemory);
    return nullptr;
}

void CWriteView::FocusField(CEdit* field) {
    if (field)
        field->SetFocus();
}

// Goes round the shown fields in the order to, cc, bcc, subject, body. With cc shown there are
// four, and going back from the first gives (0 + 4 - 1) % 4 = 3, the body; adding the size keeps
// the unsigned index from wrapping below zero. The drawer is outside the ring and leads to its
// neighbours.
void CWriteView::MoveFocus(CWnd* from, bool forward) {
    std::vector<CEdit*> order = {&m_to};
    if (m_ccShown)
        order.push_back(&m_cc);
    if (m_bccShown)
        order.push_back(&m_bcc);
    order.push_back(&m_subject);
    order.push_back(&m_body);
    if (from == &m_drawer) {
        FocusField(forward ? static_cast<CEdit*>(&m_subject) : static_cast<CEdit*>(&m_to));
        return;
    }
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i] == from) {
            size_t next = forward ? (i + 1) % order.size() : (i + order.size() - 1) % order.size();
            FocusField(order[next]);
            return;
        }
}

// Sees the keys before the focused control does; returning TRUE uses a key up, and everything else
// goes on to the base class.
BOOL CWriteView::PreTranslateMessage(MSG* msg) {
    if (msg->message == WM_KEYDOWN) {
        CWnd* focus = CWnd::GetFocus();
        const UINT vk = (UINT)msg->wParam;
        const bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
        if (ctrl && !shift) {
            // The writing screen's own keys beside the frame's table.
            const std::pair<UINT, UINT> keys[] = {{'O', 1210}, {'P', 1205}, {'M', 32809}, {'L', 32830}};
            for (auto [key, command] : keys)
                if (vk == key) {
                    SendMessage(WM_COMMAND, command, 0);
                    return TRUE;
                }
        }
        if (IsField(focus) || focus == &m_drawer) {
            if (vk == VK_TAB && !ctrl) {
                // A plain Tab in the body is left to the edit field as text, so only Shift+Tab
                // leads out of it.
                if (shift || focus != &m_body) {
                    MoveFocus(focus, !shift);
                    return TRUE;
                }
            }
            // These fields have one row, so Enter and the arrows are free to change the field. The
            // To field is not among them, since it can hold several lines.
            if ((focus == &m_subject || focus == &m_cc || focus == &m_bcc) && !ctrl) {
                if (vk == VK_RETURN || vk == VK_DOWN) {
                    MoveFocus(focus, true);
                    return TRUE;
                }
                if (vk == VK_UP) {
                    MoveFocus(focus, false);
                    return TRUE;
                }
            }
            // On the first line there is nowhere further up to go in the body. LineFromChar(-1)
            // gives the line of the caret.
            if (focus == &m_body && vk == VK_UP && !shift && !ctrl && m_body.LineFromChar(-1) == 0) {
                m_subject.SetFocus();
                return TRUE;
            }
        }
    }
    return CROwner::PreTranslateMessage(msg);
}

// Tests its ids in a fixed order and passes the rest to the base class, where the command map
// applies. A zero lParam stands for a menu, a key or a posted command, and a non-zero one for a
// notification from a control.
BOOL CWriteView::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam), code = HIWORD(wParam);
    if (id >= CSpellEdit::kAddWordCommand && id <= kLastSpellingCommand && lParam == 0 && m_suggestionField) {
        m_suggestionField->OnSuggestion(id);
        return TRUE;
    }
    if (id == CHeaderEdit::kNextFieldCommand && lParam == 0) {
        FocusField(m_ccShown ? &m_cc : m_bccShown ? &m_bcc : static_cast<CEdit*>(&m_subject));
        return TRUE;
    }
    if (id >= kIdBody && id <= kIdBcc && id != kIdDrawer && lParam != 0) {
        if (code == EN_SETFOCUS) {
            // Turns the control's distance from kIdBody into the index OnSetFocus uses: distance
            // 5, bcc, gives 4.
            const int field[] = {0, 1, 2, 0, 3, 4};
            g_lastWriteField = field[id - kIdBody];
        } else if (code == EN_CHANGE) {
            if (id == kIdTo)
                m_to.OnTextChanged();
            else if (id == kIdCc || id == kIdBcc)
                OnCcBccChanged(id == kIdCc);
        } else if (code == EN_KILLFOCUS) {
            if (id == kIdTo) {
                m_to.OnFocusLost();
            } else if ((id == kIdCc && m_ccChanged) || (id == kIdBcc && m_bccChanged)) {
                // Only a changed field is resolved again. UpdateSecurityState resets signing and
                // encryption, so merely passing through the field must not get here.
                BOOL cc = id == kIdCc;
                (cc ? m_ccState : m_bccState) = 2;
                ResolveRecipients(cc ? m_cc : m_bcc, cc ? m_ccState : m_bccState, cc ? m_ccPlain : m_bccPlain,
                                  TRUE);
                UpdateSecurityState();
                (cc ? m_ccChanged : m_bccChanged) = 0;
            }
        }
    }
    // The clipboard commands act on the field that had the focus before the button took it.
    if ((id == kCmdCopy || id == 57875 || id == kCmdPaste || id == 57876 || id == 57874 || id == 57877) &&
        code == 0) {
        if (CEdit* field = RememberedField()) {
            int s = 0, e = 0;
            field->GetSel(s, e);
            if ((id == kCmdCopy || id == 57875) && s != e)
                field->Copy();
            else if (id == 57874 && s != e)
                field->Cut();
            else if (id == kCmdPaste || id == 57876)
                field->Paste();
            else if (id == 57877 && field->CanUndo())
                field->Undo();
            // Clicking the button took the focus; it goes back to the field so that typing can go
            // on.
            field->SetFocus();
        }
        return TRUE;
    }
    // The clipboard keys' commands act on whichever edit has the focus, as far as it allows.
    if ((id == 57634 || id == 57635 || id == 57637 || id == 57643) && code == 0) {
        CWnd* focus = GetFocus();
        // Room for five characters and the end mark: a longer class name is cut to five and cannot
        // pass for "Edit".
        char cls[6] = {};
        if (focus)
            focus->GetClassName(cls, (int)sizeof(cls));
        if (focus && cp1250::StrICmp(cls, "Edit") == 0) {
            const DWORD style = focus->GetStyle();
            DWORD start = 0, end = 0;
            focus->SendMessage(EM_GETSEL, (WPARAM)&start, (LPARAM)&end);
            const BOOL selection = start != end;
            if ((id == 57634 || id == 57635) && selection)
                focus->SendMessage(id == 57634 ? WM_COPY : WM_CUT);
            else if (id == 57637 && !(style & ES_READONLY) && IsClipboardFormatAvailable(CF_TEXT))
                focus->SendMessage(WM_PASTE);
            else if (id == 57643 && !(style & ES_READONLY) && focus->SendMessage(EM_CANUNDO))
                focus->SendMessage(WM_UNDO);
        }
        return TRUE;
    }
    if (id == 57642 && code == 0) {
        // Selects the whole body, whichever field has the focus.
        m_body.SetSel(0, -1);
        return TRUE;
    }
    if (id == kCmdPrint || id == 1205 || id == 32815 || id == ID_FILE_PRINT) {
        OnPrintCommand();
        return TRUE;
    }
    return CROwner::OnCommand(wParam, lParam);
}

// The view itself takes no typing and hands the focus to the field used last. An index out of
// range, or one of a hidden cc or bcc field, leads to the body; the window check covers a call
// before the fields exist.
void CWriteView::OnSetFocus(CWnd* oldWnd) {
    CROwner::OnSetFocus(oldWnd);
    CEdit* fields[] = {&m_body, &m_to, &m_subject, &m_cc, &m_bcc};
    int i = g_lastWriteField >= 0 && g_lastWriteField <= 4 ? g_lastWriteField : 0;
    if ((i == 3 && !m_ccShown) || (i == 4 && !m_bccShown))
        i = 0;
    if (fields[i]->m_hWnd)
        fields[i]->SetFocus();
}

// The error row is read-only and would get the grey background of such fields, so it is given the
// white brush too, with blue text. The brush is a member because it has to outlive the call.
HBRUSH CWriteView::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
    if (wnd && (IsField(wnd) || wnd == &m_sendError)) {
        dc->SetTextColor(wnd == &m_sendError ? RGB(0, 0, 255) : RGB(0, 0, 0));
        dc->SetBkColor(RGB(255, 255, 255));
        return &m_white;
    }
    return CROwner::OnCtlColor(dc, wnd, ctlColor);
}

void CWriteView::OnLButtonDown(UINT flags, CPoint pt) {
    switch (HitTest(pt.x, pt.y, 0)) {
    case 1305:
        OnLeave();
        return;
    case 1457:
        OnAttachments();
        return;
    default:
        CROwner::OnLButtonDown(flags, pt);
    }
}

// Gives the id for the thing under a point, or 0. Areas are tested from top to bottom of the
// function and the first match wins. The numbers repeat those of OnDraw and LayoutFields, so a
// changed position has to be changed in all of them.
int CWriteView::HitTest(int x, int y, int mode) {
    const int W = g_extraWidth, r = m_rowHeight, n = m_lines, k = m_extraFields;
    if (x > W + 525 && x < W + 638 && y >= 2 && y < 70)
        return 1399;
    if (x >= 3 && x < r + 46 && y >= 3 && y < 66)
        return 1305;
    if (x > 6 && x < r + 52) {
        if (y > 74 && y < n * r + 77)
            return 1452;
        // The subject's label moves down with the To lines and the extra fields. With one line, no
        // extra field and rows of 14 it answers from y 92 to 107.
        if (y > n * r + k * (r + 3) + 77 && y < (n + 1) * r + k * (r + 3) + 80)
            return 1453;
    }
    if (x >= 7 && x < r + 52) {
        if (m_ccShown && y > n * r + 77 && y < (n + 1) * r + 80)
            return 1480;
        const int d = m_ccShown ? r + 3 : 0;
        if (m_bccShown && y > n * r + 77 + d && y < (n + 1) * r + 80 + d)
            return 1481;
    }
    if (m_failed && m_sendError.m_hWnd) {
        RECT e;
        m_sendError.GetWindowRect(&e);
        ScreenToClient(&e);
        if (CRect(e).PtInRect(POINT{x, y}))
            return 1456;
    }
    CSize label(60, r);
    {
        // The label's width depends on the font and the text, so it is measured as OnDraw does it;
        // the clickable area ends at the drawer combo.
        CClientDC dc(this);
        dc.SelectObject(ProgramFont(m_fontOffset ? kFontLarge : kFontNormal));
        label = dc.GetTextExtent(WriteText(1266));
    }
    if ((x > W + 520 - label.cx && x < W + 520 && y >= 77 && y < r + 75) ||
        (x > W + 520 && x < W + 620 && y >= 77 && y < r + 85))
        return 1454;
    MailRecord* m = GetLetter();
    if (m && m->m_parts && x > W + 520 - label.cx && x < W + 520 && y > r + 77 && y < 2 * r + 78)
        return 1457;
    if (CRect(m_bodyRect).PtInRect(POINT{x, y}))
        return mode == 1 ? 0 : 1455;
    // The toggles' areas are where the buttons are, whatever the font and the skin's size.
    const int ty = m_fontOffset + 98;
    if (y >= ty && y < ty + m_toggleH) {
        if (x >= W + 520 && x < W + 520 + m_toggleW)
            return 1482;
        if (x >= W + 523 + m_toggleW && x < W + 523 + 2 * m_toggleW)
            return 1483;
    }
    int b = m_buttons.HitTest(POINT{x, y});
    if (b >= 0) {
        // The zeros at 8, 9 and 11 are only placeholders: these three buttons depend on the state
        // and are answered separately below.
        static const int tips[] = {1370, 1371, 1372, 1373, 1374, 1375, 1376, 1377, 0, 0, 1634, 0};
        if (b == 11)
            return HasSpellLanguages() ? 1620 : 0;
        if (b == 8)
            return !m_canSign ? 1606 : m_sign ? 1608 : 1607;
        // The four states give 1609 to 1612; the lower limit catches -1, the state before anything
        // was computed.
        if (b == 9)
            return 1609 + std::max(0, m_encryptState);
        return b < 12 ? tips[b] : 0;
    }
    return 0;
}

// Paints what the child windows leave free: the background strips, the white header, the labels
// and the attachment count.
void CWriteView::OnDraw(CDC* dc) {
    const int W = g_extraWidth, H = g_extraHeight, r = m_rowHeight, n = m_lines, k = m_extraFields;
    RECT client;
    GetClientRect(&client);
    RECT strip = {m_bodyRect.left - 10, m_bodyRect.top, m_bodyRect.left, m_bodyRect.bottom};
    dc->FillSolidRect(&strip, RGB(255, 255, 255));
    m_backHorz.Draw(dc, 0, 0, client.right - m_backHorz.m_width, 0, 71);
    m_buttons.PaintBackground(dc);
    m_backHorz.Draw(dc, 0, m_bodyRect.bottom, client.right - m_backHorz.m_width, 72,
                    480 + H - m_bodyRect.bottom);
    const int sideHeight = m_bodyRect.bottom - 71;
    if (m_backVert.m_height > 0 && sideHeight > 0) {
        m_backVert.Draw(dc, 0, 71, sideHeight - m_backVert.m_height, 0, 5);
        m_backVert.Draw(dc, W + 634, 71, sideHeight - m_backVert.m_height, 6, 5);
    }
    // The lower edge of the header, which grows with the To lines, the extra fields and the error
    // row. With rows of 14, one line and a combo of 22 it is 14 + 22 + 77 = 113.
    const int hb = n * r + (m_failed ? r + 3 : 0) + k * (r + 3) + m_comboHeight + 77;
    RECT header = {5, 71, W + 634, hb};
    dc->FillSolidRect(&header, RGB(255, 255, 255));
    CPen* oldPen = dc->SelectObject(&m_greyPen);
    dc->MoveTo(11, hb - 1);
    dc->LineTo(W + 628, hb - 1);
    dc->SelectObject(oldPen);
    CFont* oldFont = dc->SelectObject(ProgramFont(m_fontOffset ? kFontLarge : kFontNormal));
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(RGB(0, 0, 0));
    // Writes a label that ends at the given edge and returns its width, which places the paperclip
    // under the start of the drawer's label.
    auto right = [&](UINT id, int edge, int y) {
        CString text = WriteText(id);
        CSize size = dc->GetTextExtent(text);
        // A label as wide as the large font makes "Címzett:" stays off the frame's left strip.
        dc->TextOut(std::max(edge - (int)size.cx, 7), y, text);
        return size.cx;
    };
    right(1265, r + 46, 74);
    if (m_ccShown)
        right(1236, r + 46, n * r + 77);
    if (m_bccShown)
        right(1237, r + 46, n * r + 77 + (m_ccShown ? r + 3 : 0));
    right(1004, r + 46, k * (r + 3) + n * r + 77);
    const int labelWidth = right(1266, W + 520, m_fontOffset ? 78 : 76);
    MailRecord* m = GetLetter();
    if (m && m->m_parts && m->m_parts->GetCount() > 0) {
        const int px = W + 520 - labelWidth, py = r + 77 + (m_fontOffset ? 2 : 0);
        CDC mem;
        mem.CreateCompatibleDC(dc);
        CBitmap* old = mem.SelectObject(&m_paperclip);
        dc->BitBlt(px, py, 8, 14, &mem, 0, 0, SRCCOPY);
        // The paperclip has to be out of the memory DC before that DC goes away, since a selected
        // bitmap cannot be deleted.
        mem.SelectObject(old);
        CString count;
        // The first part is the letter's text and not an attachment, so three parts show as ": 2".
        count.Format(": %d", m->m_parts->GetCount() - 1);
        dc->TextOut(px + 18, py, count);
    }
    dc->SelectObject(oldFont);
}

// Takes only the right and bottom edges from the skin; the body's top depends on the header and is
// set by LayoutFields. The base rectangles are widened as well, because the layout starts from
// them.
void CWriteView::OnSize(UINT type, int cx, int cy) {
    CROwner::OnSize(type, cx, cy);
    if (!m_created)
        return;
    const int W = g_extraWidth, r = m_rowHeight;
    RECT skin = SkinResolveRect(SkinValues().GetRect(kSkinBody));
    m_bodyRect.right = m_bodyBase.right = skin.right;
    m_bodyRect.bottom = m_bodyBase.bottom = skin.bottom;
    m_body.MoveWindow(m_bodyRect.left, m_bodyRect.top, m_bodyRect.right - m_bodyRect.left,
                      m_bodyRect.bottom - m_bodyRect.top);
    m_drawer.MoveWindow(W + 520, 74, 100, 7 * r + 20);
    m_sendErrorBase.right = W + 620;
    m_ccToggle.MoveWindow(W + 520, m_fontOffset + 98, m_toggleW, m_toggleH);
    m_bccToggle.MoveWindow(W + 523 + m_toggleW, m_fontOffset + 98, m_toggleW, m_toggleH);
    m_toBase.right = m_subjectBase.right = W + 420;
    LayoutFields(-1);
    m_buttons.MoveButtons();
}

// Builds the printed heading and the body in the program's one-byte encoding, where \xf3 is the
// "ó" of "Feladó". The escape ends at the colon; a hex digit in its place would be read as part of
// it.
CString CWriteView::PrintText(const MailRecord& letter, const CString& body) {
    CString date;
    date.Format("%04d.%02d.%02d. %02d:%02d", letter.m_date.m_year, letter.m_date.m_month, letter.m_date.m_day,
                letter.m_date.m_hour, letter.m_date.m_minute);
    return "Felad\xf3: " + letter.m_from + "\r\n" + WriteText(1107) + " " + date + "\r\n" + WriteText(1265) +
           " " + letter.m_to + "\r\n" + WriteText(1004) + " " + letter.m_subject + "\r\n\r\n" + body;
}

// The text has to be ready in m_printText before OnFilePrint starts, as OnBeginPrinting breaks it
// into lines. Printing just the selection leaves the heading out. The selection's ends may come in
// either order, so start and length are taken from the smaller one and the distance.
void CWriteView::OnPrintCommand() {
    MailRecord* m = GetLetter();
    if (!m)
        return;
    CollectFields();
    m->m_date.SetNow();
    m->m_date.Normalize();
    int s = 0, e = 0;
    m_body.GetSel(s, e);
    CString body;
    m_body.GetWindowText(body);
    if (s != e && HuxMessageBox(57854, MB_YESNO, 4) == IDYES)
        m_printText = body.Mid(std::min(s, e), std::abs(e - s));
    else
        m_printText = PrintText(*m, body);
    OnFilePrint();
}

BOOL CWriteView::OnPreparePrinting(CPrintInfo* info) {
    return DoPreparePrinting(info);
}

// Breaks the whole text into lines before the first page, because the number of pages has to be
// known by then.
void CWriteView::OnBeginPrinting(CDC* dc, CPrintInfo* info) {
    const int dpi = dc->GetDeviceCaps(LOGPIXELSY);
    m_printFont.DeleteObject();
    // Ten points in device pixels: at 600 dpi 6000 / 72 gives 83. The minus sign asks for the
    // height of the characters without the line's inner spacing.
    m_printFont.CreateFont(-(10 * dpi) / 72, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0,
                           "Arial");
    dc->SelectObject(&m_printFont);
    TEXTMETRIC tm;
    dc->GetTextMetrics(&tm);
    m_printLineHeight = std::max<int>(1, tm.tmHeight);
    // Four lines are left for the margins, two of them above the text. On 6600 pixels with lines
    // of 96 this gives 68 - 4 = 64. The minimum of 1 keeps the page count from dividing by zero.
    m_printLinesPerPage = std::max(1, dc->GetDeviceCaps(VERTRES) / m_printLineHeight - 4);
    m_printTop = 2 * m_printLineHeight;
    m_printLeft = 2 * tm.tmMaxCharWidth;
    const int width = dc->GetDeviceCaps(HORZRES) - 4 * tm.tmMaxCharWidth;
    m_printLines.clear();
    const char* t = m_printText.c_str();
    const int n = m_printText.GetLength();
    for (int start = 0; start < n;) {
        int end = start, lastSpace = -1;
        while (end < n && t[end] != '\n') {
            if (dc->GetTextExtent(t + start, end - start + 1).cx > width)
                break;
            if (t[end] == ' ')
                lastSpace = end;
            ++end;
        }
        int next = end + 1;
        // The width ran out inside a word, so the line ends at its last space and the next one
        // starts behind it. A space at the very start does not count, as it would give an empty
        // line.
        if (end < n && t[end] != '\n' && lastSpace > start) {
            end = lastSpace;
            next = lastSpace + 1;
        } else if (end < n && t[end] != '\n') {
            // A word wider than the page is cut where the width ran out. Going at least one
            // character further keeps the loop from standing still.
            next = std::max(end, start + 1);
        }
        int len = end - start;
        // Drops the carriage return before the line feed and trailing spaces.
        while (len > 0 && (t[start + len - 1] == '\r' || t[start + len - 1] == ' '))
            --len;
        m_printLines.emplace_back(t + start, len);
        start = next;
    }
    // Rounds up: 130 lines at 64 a page need (130 + 63) / 64 = 3 pages. An empty text still counts
    // as one.
    info->SetMaxPage(
        (UINT)std::max<size_t>(1, (m_printLines.size() + m_printLinesPerPage - 1) / m_printLinesPerPage));
}

void CWriteView::OnPrint(CDC* dc, CPrintInfo* info) {
    dc->SelectObject(&m_printFont);
    // Pages count from 1, so with 64 lines a page the second one starts at line index 64.
    const size_t first = (info->m_nCurPage - 1) * (size_t)m_printLinesPerPage;
    for (size_t k = 0; k < (size_t)m_printLinesPerPage && first + k < m_printLines.size(); ++k)
        dc->TabbedTextOut(m_printLeft, m_printTop + (int)k * m_printLineHeight, m_printLines[first + k], 0,
                          nullptr, m_printLeft);
}

void CWriteView::OnEndPrinting(CDC*, CPrintInfo*) {
    m_printLines.clear();
    m_printFont.DeleteObject();
}

// The loaded menu is kept in m_contextMenu and replaced by the next call; the pointer returned is
// its submenu, which callers must not delete. Without a field the four editing items are grey.
CMenu* CWriteView::BuildContextMenu(CEdit* field) {
    m_contextMenu = std::make_unique<CMenu>();
    if (!m_contextMenu->LoadMenu(327))
        return nullptr;
    CMenu* menu = m_contextMenu->GetSubMenu(0);
    if (!menu)
        return nullptr;
    // The chosen command acts on the remembered field, so the field that was clicked has to become
    // that one before the menu opens.
    if (IsField(field))
        m_focusMemory = field;
    int s = 0, e = 0;
    if (field)
        field->GetSel(s, e);
    const BOOL selection = field && s != e;
    const BOOL text = field && IsClipboardFormatAvailable(CF_TEXT);
    const BOOL undo = field && field->CanUndo();
    menu->EnableMenuItem(57875, MF_BYCOMMAND | (selection ? MF_ENABLED : MF_GRAYED));
    menu->EnableMenuItem(57874, MF_BYCOMMAND | (selection ? MF_ENABLED : MF_GRAYED));
    menu->EnableMenuItem(57876, MF_BYCOMMAND | (text ? MF_ENABLED : MF_GRAYED));
    menu->EnableMenuItem(57877, MF_BYCOMMAND | (undo ? MF_ENABLED : MF_GRAYED));
    // The copy drawer, as the combo names them: item i is command 12000 + i.
    // The menu owns its popups.
    auto* drawers = new CMenu;
    drawers->CreatePopupMenu();
    for (int i = 0; i < m_drawer.GetCount(); ++i) {
        CString name;
        m_drawer.GetLBText(i, name);
        drawers->AppendMenu(MF_STRING | (i == m_drawer.GetCurSel() ? MF_CHECKED : 0), 12000 + i, name);
    }
    menu->AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(drawers), WriteText(57864));
    if (CMenu* languages = BuildLanguagePopup())
        menu->AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(languages), WriteText(35696));
    return menu;
}

BOOL CWriteView::HasSpellLanguages() const {
    return m_pDoc && !m_pDoc->GetSpellLanguages().empty();
}

// Returns a menu the caller has to own, or null without languages. The first item switches
// checking off and is ticked when the current language is 0 or negative; the list stops at 100
// entries to stay inside the mapped ids.
CMenu* CWriteView::BuildLanguagePopup() {
    if (!HasSpellLanguages())
        return nullptr;
    const std::vector<SpellLanguage>& languages = m_pDoc->GetSpellLanguages();
    const LONG current = m_pDoc->m_spellLanguage;
    auto* popup = new CMenu;
    popup->CreatePopupMenu();
    popup->AppendMenu(MF_STRING | (current <= 0 ? MF_CHECKED : 0), kFirstLanguageItem, WriteText(57370));
    for (size_t i = 0; i < languages.size() && i < 100; ++i)
        popup->AppendMenu(MF_STRING | ((LONG)languages[i].m_id == current ? MF_CHECKED : 0),
                          kFirstLanguageItem + 1 + (UINT)i, languages[i].m_name);
    return popup;
}

void CWriteView::OnLanguageButton() {
    // Kept in a member, so the menu lives as long as it can be open.
    m_languageMenu.reset(BuildLanguagePopup());
    if (!m_languageMenu)
        return;
    // Above the button, which sits at the bottom of the screen.
    RECT button = m_buttons.GetButtonRect(11);
    ClientToScreen(&button);
    TPMPARAMS params;
    params.rcExclude = button;
    m_languageMenu->TrackPopupMenuEx(TPM_RIGHTBUTTON, button.left, button.top, this, &params);
}

void CWriteView::OnLanguageItem(UINT id) {
    UserSlot* flat = GetFlat();
    if (!m_pDoc || !flat)
        return;
    const std::vector<SpellLanguage>& languages = m_pDoc->GetSpellLanguages();
    // Id 2000 gives 0, no language; 2003 gives 3 and so the third entry, languages[2]. An index
    // equal to the size is still valid because of that shift.
    const size_t i = id - kFirstLanguageItem;
    if (i > languages.size())
        return;
    const LONG language = i == 0 ? 0 : (LONG)languages[i - 1].m_id;
    // Negative and zero both mean no language, so choosing "none" again changes nothing.
    const LONG current = m_pDoc->m_spellLanguage <= 0 ? 0 : m_pDoc->m_spellLanguage;
    if (language != current) {
        flat->m_spellLanguage = m_pDoc->SelectSpeller(language);
        HuxProfile().SetInt(flat->GetKey(FlatField::SpellLanguage), (DWORD)flat->m_spellLanguage);
        // Selecting a language can change the document's speller, so both fields are handed the
        // pointer again; null switches their checking off.
        CSpeller* speller = m_pDoc->m_speller.get();
        for (CWriteEdit* field : {&m_body, &m_subject}) {
            field->SetSpeller(speller);
            field->EnableChecking(speller != nullptr);
        }
    }
    if (CEdit* field = RememberedField())
        field->SetFocus();
}

// A closed menu leaves the focus in the body; a chosen item's command may move it on.
LRESULT CWriteView::OnMenuSelectMsg(WPARAM wParam, LPARAM lParam) {
    // Windows reports a closed menu with all flag bits set and no menu handle.
    if (HIWORD(wParam) == 0xFFFF && lParam == 0 && m_body.m_hWnd)
        m_body.SetFocus();
    return 0;
}

void CWriteView::UpdateMenu(CEdit* field, int x, int y) {
    if (CMenu* menu = BuildContextMenu(field))
        menu->TrackPopupMenu(TPM_RIGHTBUTTON, x + 10, y + 10, this);
}

// Only moves the combo's selection; the letter learns of the drawer in the next CollectFields. The
// mapped ids reach further than the combo's items, hence the check.
void CWriteView::OnDrawerItem(UINT id) {
    const int item = (int)id - 12000;
    if (item >= 0 && item < m_drawer.GetCount())
        m_drawer.SetCurSel(item);
    if (CEdit* field = RememberedField())
        field->SetFocus();
}
