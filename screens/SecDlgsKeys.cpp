// The key list, the keys to save, the notices of a flat without a usable key, the key generation,
// and the hooks that lead the security operations to these dialogs.
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <chrono>
#include <map>
#include <memory>

#include "core/HuxApp.h"
#include "core/HuxDoc.h"
#include "core/HuxFolder.h"
#include "core/MailRecord.h"
#include "core/UserSlot.h"
#include "mailsec/SecProfile.h"
#include "platform/base/Resource.h"
#include "platform/base/Time.h"
#include "platform/gui/App.h"
#include "platform/gui/CommonDialogs.h"
#include "platform/gui/Cursors.h"
#include "screens/SecDlgs.h"
#include "screens/SecDlgsCommon.h"

namespace {

enum : UINT {
    kKeyBox = 1040,
    kOwnKeyLine = 1078,
    kOwnInfoButton = 2398,
    kInfoButton = 1068,
    kDeleteButton = 2341,
    kSendButton = 1077,
    kHelpButton = 2385,
    kNewKeyPairButton = 2350,
    kLoadNowButton = 2344,
    kProgressArea = 1072,
    kStartButton = 2323,
};

enum : UINT {
    kAskDeleteKey = 35657,
    kAskSendKey = 59143,
    kMsgKeySent = 59144,
    kMsgNothingChosen = 35677,
    kKeyFileFilterName = 35605,
    kKeyFilePattern = 35604,
    kAnyFileFilterName = 1106,
};

// Matches by profile pointer, the open flat first. Null without a document or profile, or when no
// flat holds this very object.
UserSlot* FlatOfProfile(CHuxDoc* doc, const CSecProfile* profile) {
    if (!doc || !profile)
        return nullptr;
    if (doc->m_currentFlat && doc->m_currentFlat->m_secProfile == profile)
        return doc->m_currentFlat;
    for (UserSlot& flat : doc->m_flats)
        if (flat.m_secProfile == profile)
            return &flat;
    return nullptr;
}

} // namespace

// ---- key list

CKeyListDlg::CKeyListDlg(UserSlot* flat, CHuxDoc* doc, CWnd* parent)
    : CIDDialog(IDD, parent), m_flat(flat), m_pDoc(doc) {
    MapControl(LBN_SELCHANGE, kKeyBox, &CKeyListDlg::OnSelChange);
    MapCommand(kOwnInfoButton, &CKeyListDlg::OnOwnInfo);
    MapCommand(kInfoButton, &CKeyListDlg::OnInfo);
    MapControl(LBN_DBLCLK, kKeyBox, &CKeyListDlg::OnInfo);
    MapCommand(kDeleteButton, &CKeyListDlg::OnDelete);
    MapCommand(kSendButton, &CKeyListDlg::OnSend);
    MapCommand(kHelpButton, &CKeyListDlg::OnHelpButton);
}

// Fills m_entries and the box in the same order, so that a box index is also an index into
// m_entries; Selected and OnDelete rely on this. The pointers are borrowed, the profile's list
// keeps the entries.
BOOL CKeyListDlg::OnInitDialog() {
    CIDDialog::OnInitDialog();
    m_box.SubclassDlgItem(kKeyBox, this);
    CSecProfile* profile = m_flat ? m_flat->m_secProfile : nullptr;
    if (profile) {
        SetDlgItemText(kOwnKeyLine, profile->FormatKeyEntryLine());
        std::map<std::string, int> seen;
        for (auto& entry : profile->m_keyEntries) {
            m_entries.push_back(entry.get());
            m_box.AddString(NumberedLine(entry->FormatCertLine(), seen));
        }
        FitHorizontalExtent(m_box);
    }
    if (CWnd* own = GetDlgItem(kOwnInfoButton))
        own->EnableWindow(profile && profile->m_ownCert);
    EnableButtons(FALSE);
    return TRUE;
}

void CKeyListDlg::EnableButtons(BOOL enable) {
    for (UINT id : {kInfoButton, kDeleteButton, kSendButton})
        if (CWnd* w = GetDlgItem(id))
            w->EnableWindow(enable);
}

CKeyEntry* CKeyListDlg::Selected() const {
    const int sel = m_box.GetCurSel();
    return sel >= 0 && sel < (int)m_entries.size() ? m_entries[(size_t)sel] : nullptr;
}

void CKeyListDlg::OnSelChange() {
    CKeyEntry* entry = Selected();
    for (UINT id : {kInfoButton, kDeleteButton})
        if (CWnd* w = GetDlgItem(id))
            w->EnableWindow(entry != nullptr);
    // Only a key of the flat's own address can become the flat's key.
    const BOOL own = entry && m_flat && entry->m_email.CompareNoCase(m_flat->m_mailAddress.c_str()) == 0;
    if (CWnd* send = GetDlgItem(kSendButton))
        send->EnableWindow(own);
}

void CKeyListDlg::OnOwnInfo() {
    if (m_flat && m_flat->m_secProfile)
        ShowCertificate(m_flat->m_secProfile->m_ownCert, this);
}

void CKeyListDlg::OnInfo() {
    if (CKeyEntry* entry = Selected())
        ShowCertificate(entry->m_certificate, this);
}

// Takes the entry out of the profile, m_entries and the box. The index is read before anything is
// removed, as it serves the last two. m_flat needs no test: without a profile m_entries is empty
// and Selected gives null.
void CKeyListDlg::OnDelete() {
    CKeyEntry* entry = Selected();
    if (!entry || HuxMessageBox(kAskDeleteKey, MB_YESNO, 8) != IDYES)
        return;
    const int sel = m_box.GetCurSel();
    CKeyEntryList& entries = m_flat->m_secProfile->m_keyEntries;
    for (auto it = entries.begin(); it != entries.end(); ++it)
        if (it->get() == entry) {
            entries.erase(it);
            break;
        }
    m_entries.erase(m_entries.begin() + sel);
    m_box.DeleteString((UINT)sel);
    EnableButtons(FALSE);
    GotoDlgCtrl(&m_box);
}

void CKeyListDlg::OnSend() {
    CKeyEntry* entry = Selected();
    if (!entry || !m_pDoc || HuxMessageBox(kAskSendKey, MB_YESNO, 8) != IDYES)
        return;
    // The unique_ptr owns the mail until WriteMail has succeeded; only then does release hand it
    // to the folder. In the failing cases the unique_ptr deletes it.
    std::unique_ptr<MailRecord> mail(entry->MailCertUpload());
    CHuxFolder* folder = mail ? m_pDoc->GetSystemFolder() : nullptr;
    const BOOL queued = folder && folder->WriteMail(mail.get());
    if (queued)
        folder->AddMail(mail.release());
    m_pDoc->CloseSystemFolder();
    if (queued)
        HuxMessageBox(kMsgKeySent, MB_OK, 4);
}

void CKeyListDlg::OnHelpButton() {
    AfxWinHelp(0x20035);
}

// ---- keys to save

CSaveKeysDlg::CSaveKeysDlg(CSecProfile* profile, BOOL& includeOwn, std::vector<CKeyEntry*>& chosen,
                           CWnd* parent)
    : CIDDialog(IDD, parent), m_profile(profile), m_includeOwn(includeOwn), m_chosen(chosen) {}

// Pairs box lines with m_entries as the key list does, with a null in front for the own key. One
// numbering map serves both kinds of line, so an entry that reads like the own line gets a number.
BOOL CSaveKeysDlg::OnInitDialog() {
    CIDDialog::OnInitDialog();
    m_box.SubclassDlgItem(kKeyBox, this);
    std::map<std::string, int> seen;
    // The own line only where there is a key to save with the certificate.
    if (m_profile->m_ownCert && m_profile->m_ownKey) {
        m_entries.push_back(nullptr);
        m_box.AddString(NumberedLine(m_profile->FormatKeyEntryLine(), seen));
        m_box.SetSel(0, TRUE);
    }
    for (auto& entry : m_profile->m_keyEntries) {
        m_entries.push_back(entry.get());
        m_box.AddString(NumberedLine(entry->FormatCertLine(), seen));
    }
    FitHorizontalExtent(m_box);
    return TRUE;
}

void CSaveKeysDlg::OnOK() {
    if (m_box.GetSelCount() <= 0) {
        HuxMessageBox(kMsgNothingChosen, MB_OK, 8);
        return;
    }
    m_includeOwn = FALSE;
    m_chosen.clear();
    for (int i = 0; i < (int)m_entries.size(); ++i) {
        if (m_box.GetSel(i) <= 0)
            continue;
        if (m_entries[(size_t)i])
            m_chosen.push_back(m_entries[(size_t)i]);
        else
            m_includeOwn = TRUE;
    }
    EndDialog(IDOK);
}

// ---- the notices

CNoKeyDlg::CNoKeyDlg(CHuxDoc* doc, CSecProfile* profile, CWnd* parent)
    : CIDDialog(IDD, parent), m_pDoc(doc), m_profile(profile) {
    MapCommand(kNewKeyPairButton, &CNoKeyDlg::OnNewKeyPair);
    MapCommand(kLoadNowButton, &CNoKeyDlg::OnLoadNow);
    MapCommand(kHelpButton, &CNoKeyDlg::OnHelpButton);
}

// Loading starts only after the notice has closed. A profile that FlatOfProfile cannot place is
// loaded with an empty address. The result 0 tells the caller of the choice, not of the outcome of
// the loading.
INT_PTR CNoKeyDlg::DoModal() {
    const INT_PTR result = CIDDialog::DoModal();
    if (result == 0 && m_profile) {
        UserSlot* flat = FlatOfProfile(m_pDoc, m_profile);
        m_profile->LoadKeyFile(flat ? flat->m_mailAddress : CString());
    }
    return result;
}

void CNoKeyDlg::OnHelpButton() {
    AfxWinHelp(0x2003C);
}

CNoCertKeyDlg::CNoCertKeyDlg(UserSlot* flat, CWnd* parent) : CIDDialog(IDD, parent), m_flat(flat) {
    MapCommand(kInfoButton, &CNoCertKeyDlg::OnInfo);
    MapCommand(kLoadNowButton, &CNoCertKeyDlg::OnLoadNow);
}

// OnLoadNow ends the dialog with 1, which is also IDOK, so m_loadNow and not the result tells that
// loading was asked for. It is reset first so that a second run does not act on an old choice.
INT_PTR CNoCertKeyDlg::DoModal() {
    m_loadNow = FALSE;
    const INT_PTR result = CIDDialog::DoModal();
    if (m_loadNow && m_flat && m_flat->m_secProfile)
        m_flat->m_secProfile->LoadKeyFile(m_flat->m_mailAddress);
    return result;
}

void CNoCertKeyDlg::OnInfo() {
    if (m_flat && m_flat->m_secProfile)
        ShowCertificate(m_flat->m_secProfile->m_receivedCert, this);
}

void CNoCertKeyDlg::OnLoadNow() {
    m_loadNow = TRUE;
    EndDialog(1);
}

// ---- key generation

CKeyGenDlg::CKeyGenDlg(CSecProfile* profile, CWnd* parent) : CIDDialog(IDD, parent), m_profile(profile) {
    MapCommand(kStartButton, &CKeyGenDlg::OnStart);
}

// The start button stays off until Collect has filled m_buffer, and the mouse is captured so that
// movements outside the window count too. The progress control is hidden and only lends its
// rectangle to OnPaint. Returning FALSE keeps the focus on the cancel button, where it was just
// set.
BOOL CKeyGenDlg::OnInitDialog() {
    CIDDialog::OnInitDialog();
    SYSTEMTIME now;
    GetSystemTime(&now);
    RAND_seed(&now, sizeof now);
    DWORD tick = GetTickCount();
    RAND_seed(&tick, sizeof tick);
    m_collected = 0;
    m_count = 0;
    m_wanted = kWanted;
    if (CWnd* area = GetDlgItem(kProgressArea)) {
        area->ShowWindow(SW_HIDE);
        area->GetWindowRect(&m_area);
        ScreenToClient(&m_area);
    }
    if (CWnd* start = GetDlgItem(kStartButton))
        start->EnableWindow(FALSE);
    if (CWnd* cancel = GetDlgItem(IDCANCEL))
        GotoDlgCtrl(cancel);
    SetCapture();
    return FALSE;
}

// Works in a cycle of 20: the row fills from the left up to 10, then empties from the left. Count
// 3 lights squares 0 to 2, 13 lights 3 to 9, and 20 none. Collecting stays within 0 to 10;
// OnStart's callback can count further.
BOOL CKeyGenDlg::SquareLit(int i, int count) {
    const int k = count % 20;
    return k <= 10 ? i < k : i >= k - 10;
}

// Cuts the last sample to what still fits: with 1992 bytes collected, a key press of 16 bytes adds
// 8. One square stands for 200 bytes, so 990 bytes give 990 * 10 / 2000 = 4. Once the buffer is
// full the mouse is released, or the start button would get no clicks.
void CKeyGenDlg::Collect(const void* bytes, int length) {
    if (m_collected >= m_wanted)
        return;
    const int n = std::min(length, m_wanted - m_collected);
    memcpy(m_buffer + m_collected, bytes, (size_t)n);
    m_collected += n;
    m_count = m_collected * kSquares / m_wanted;
    RedrawSquares();
    if (m_collected < m_wanted) {
        SetCapture();
        return;
    }
    ReleaseCapture();
    if (CWnd* start = GetDlgItem(kStartButton)) {
        start->EnableWindow(TRUE);
        GotoDlgCtrl(start);
    }
}

void CKeyGenDlg::OnMouseMove(UINT, CPoint pt) {
    if (m_generating)
        return;
    const int32_t xy[2] = {(int32_t)pt.x, (int32_t)pt.y};
    Collect(xy, (int)sizeof xy);
}

BOOL CKeyGenDlg::PreTranslateMessage(MSG* msg) {
    // Keys count too, so that the dialog is no trap for a user without a mouse; the moment of
    // each press is what is random in it.
    if (!m_generating && m_collected < m_wanted &&
        (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN) && msg->wParam != VK_ESCAPE &&
        msg->wParam != VK_TAB) {
        struct {
            uint32_t key;
            uint32_t flags;
            int64_t nanoseconds;
        } press = {(uint32_t)msg->wParam, (uint32_t)msg->lParam,
                   (int64_t)std::chrono::steady_clock::now().time_since_epoch().count()};
        Collect(&press, (int)sizeof press);
        // TRUE keeps the key from the dialog; the cancel button has the focus at the start, so
        // Space or Enter would otherwise press it. Escape and Tab are let through for leaving and
        // for changing the focus.
        return TRUE;
    }
    return CIDDialog::PreTranslateMessage(msg);
}

void CKeyGenDlg::OnLButtonDown(UINT flags, CPoint pt) {
    // While the dialog holds the mouse, its own buttons get no clicks: the cancel button's place
    // is looked up here.
    if (!m_generating && GetCapture() == this) {
        if (CWnd* cancel = GetDlgItem(IDCANCEL)) {
            CRect r;
            cancel->GetWindowRect(&r);
            ScreenToClient(&r);
            if (r.PtInRect(pt)) {
                OnCancel();
                return;
            }
        }
    }
    CIDDialog::OnLButtonDown(flags, pt);
}

void CKeyGenDlg::OnSetFocus(CWnd* oldWnd) {
    CIDDialog::OnSetFocus(oldWnd);
    if (!m_generating && m_collected < m_wanted)
        SetCapture();
}

// RDW_UPDATENOW paints before the call returns. During generation OnStart does not get back to the
// message loop, so a mere invalidation would have to wait until the end.
void CKeyGenDlg::RedrawSquares() {
    RedrawWindow(&m_area, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CKeyGenDlg::OnPaint() {
    // Needed even if nothing is drawn: it validates the window, without which WM_PAINT would keep
    // coming.
    CPaintDC dc(this);
    const int h = m_area.Height();
    if (h <= 0)
        return;
    // The gap is a quarter of a square's side. For h = 16 the step is 20 and the row 9 * 20 + 16 =
    // 196 wide; in an area of 216 it starts 10 from the left.
    const int step = 5 * h / 4;
    const int total = (kSquares - 1) * step + h;
    const int left = m_area.left + (m_area.Width() - total) / 2;
    for (int i = 0; i < kSquares; ++i)
        dc.FillSolidRect(left + i * step, m_area.top, h, h,
                         SquareLit(i, m_count) ? RGB(0, 0, 255) : RGB(128, 128, 128));
}

// While m_generating is set, mouse, keys and OnCancel leave m_buffer alone. The buffer is wiped
// whether or not a key was made; m_collected still says full after that, so the dialog has to end
// here and not offer another start.
void CKeyGenDlg::OnStart() {
    if (m_generating || m_collected < m_wanted || !m_profile)
        return;
    m_generating = TRUE;
    for (UINT id : {(UINT)kStartButton, (UINT)IDCANCEL})
        if (CWnd* w = GetDlgItem(id))
            w->EnableWindow(FALSE);
    m_count = 0;
    BOOL made = FALSE;
    {
        CWaitCursor wait;
        made = m_profile->MakeNewKey(m_buffer, m_collected, [this] {
            ++m_count;
            RedrawSquares();
        });
    }
    OPENSSL_cleanse(m_buffer, sizeof m_buffer);
    m_generating = FALSE;
    if (made) {
        EndDialog(1);
        return;
    }
    if (CHuxApp* app = HuxApp())
        app->Log("ERROR: the key pair could not be generated\r\n");
    EndDialog(IDCANCEL);
}

// Refused during generation, while m_buffer is in use. Otherwise the collected bytes are wiped
// before the dialog ends; a click caught by OnLButtonDown comes here too.
void CKeyGenDlg::OnCancel() {
    if (m_generating)
        return;
    ReleaseCapture();
    OPENSSL_cleanse(m_buffer, sizeof m_buffer);
    EndDialog(IDCANCEL);
}

// ---- the hooks

namespace {

// A local static, so it exists at the first call. Until InstallSecurityDialogs has run it is
// empty, and Document gives null instead of calling it.
std::function<CHuxDoc*()>& DocumentGetter() {
    static std::function<CHuxDoc*()> getter;
    return getter;
}

CHuxDoc* Document() {
    return DocumentGetter() ? DocumentGetter()() : nullptr;
}

// Over the dialog that runs, else over the program's window.
CWnd* DialogParent() {
    if (CDialog* dlg = AfxGetModalDialog())
        return dlg;
    return AfxGetMainWnd();
}

BOOL KeyFileDialog(BOOL open, UINT titleId, CString& path) {
    const CString filter = LoadResourceString(kKeyFileFilterName) + "|" +
                           LoadResourceString(kKeyFilePattern) + "|" +
                           LoadResourceString(kAnyFileFilterName) + "|*.*||";
    const DWORD flags =
        OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | (open ? OFN_FILEMUSTEXIST : OFN_OVERWRITEPROMPT);
    CFileDialog dlg(open, "p12", nullptr, flags, filter.c_str(), DialogParent());
    const CString title = LoadResourceString(titleId);
    // lpstrTitle only points into title, so title has to live until DoModal is done.
    dlg.m_ofn.lpstrTitle = title.c_str();
    if (dlg.DoModal() != IDOK)
        return FALSE;
    path = dlg.GetPathName();
    return !path.IsEmpty();
}

// A stack, because the waitCursor hook can be switched on again before it was switched off: each
// TRUE adds a cursor, each FALSE removes one, and a FALSE too many is ignored.
std::vector<std::unique_ptr<CWaitCursor>>& WaitCursors() {
    static std::vector<std::unique_ptr<CWaitCursor>> cursors;
    return cursors;
}

} // namespace

// Keeps the getter and not a document, so a hook that needs the document asks for the one open at
// that moment. A second call replaces the getter.
void InstallSecurityDialogs(std::function<CHuxDoc*()> document) {
    DocumentGetter() = std::move(document);
    SecDialogHooks& h = g_secDialogs;
    h.noKey = [](CSecProfile& profile) {
        CNoKeyDlg dlg(Document(), &profile, DialogParent());
        return (int)dlg.DoModal();
    };
    h.certificateWithoutKey = [](CSecProfile& profile) {
        UserSlot* flat = FlatOfProfile(Document(), &profile);
        if (!flat)
            return;
        CNoCertKeyDlg dlg(flat, DialogParent());
        dlg.DoModal();
    };
    h.chooseKeys = [](CSecProfile& profile, BOOL& includeOwn, std::vector<CKeyEntry*>& chosen) {
        CSaveKeysDlg dlg(&profile, includeOwn, chosen, DialogParent());
        return (BOOL)(dlg.DoModal() == IDOK);
    };
    h.newPassphrase = [](CString& passphrase) {
        CNewPassphraseDlg dlg(DialogParent());
        if (dlg.DoModal() != IDOK)
            return FALSE;
        passphrase = dlg.m_passphrase;
        return TRUE;
    };
    h.passphrase = [](CString& passphrase) {
        CPassphraseDlg dlg(DialogParent());
        if (dlg.DoModal() != IDOK)
            return FALSE;
        passphrase = dlg.m_passphrase;
        return TRUE;
    };
    h.saveFile = [](UINT titleId, CString& path) { return KeyFileDialog(FALSE, titleId, path); };
    h.openFile = [](UINT titleId, CString& path) { return KeyFileDialog(TRUE, titleId, path); };
    // Leaving the dialog in any way other than Yes counts as No.
    h.trustIssuer = [](X509* cert, UINT questionId) {
        CCertDataDlg dlg(cert, LoadResourceString(questionId), TRUE, DialogParent());
        return dlg.DoModal() == IDYES ? IDYES : IDNO;
    };
    h.generateKey = [](CSecProfile& profile) {
        CKeyGenDlg dlg(&profile, DialogParent());
        return (BOOL)(dlg.DoModal() == 1);
    };
    h.waitCursor = [](BOOL on) {
        if (on)
            WaitCursors().push_back(std::make_unique<CWaitCursor>());
        else if (!WaitCursors().empty())
            WaitCursors().pop_back();
    };
}
