// Certificate details, the encryption options, the pass phrases, the trusted issuers and a
// letter's security data.
#include "screens/SecDlgs.h"

#include <openssl/x509v3.h>

#include <map>

#include "core/HuxApp.h"
#include "core/HuxDoc.h"
#include "core/UserSlot.h"
#include "mailsec/SecProfile.h"
#include "platform/base/Resource.h"
#include "platform/gui/App.h"
#include "screens/SecDlgsCommon.h"

namespace {

// Control ids, grouped by the dialog that uses them. They need to be unique only within one
// dialog, and kHelpButton serves three of them.
enum : UINT {
    kCertSubject = 2394,
    kCertIssuer = 1063,
    kCertValidity = 1064,
    kCertSerial = 1065,
    kCertKeySize = 1093,
    kCertComment = 1276,
    kCertQuestion = 1071,
    kYesButton = 1070,
    kNoButton = 2342,

    kKeyListButton = 2397,
    kIssuersButton = 2396,
    kSaveKeysButton = 2357,
    kLoadKeysButton = 2364,
    kNewKeyPairButton = 2350,
    kHelpButton = 2385,

    kNewPassphrase = 1277,
    kRepeatedPassphrase = 1283,
    kPassphrase = 1278,

    kIssuerBox = 2377,
    kDeleteButton = 2341,
    kInfoButton = 1068,

    kSignerBox = 1040,
    kSignerCertsButton = 1069,
    kSignatureText = 1073,
    kSignerText = 1074,
    kReportText = 1075,
};

enum : UINT {
    kMsgPassphrasesDiffer = 35600,
    kMsgNoPassphrase = 35601,
    kMsgWeakPassphrase = 35678,
    kAskDeleteIssuer = 35658,
    kMsgBuiltInIssuer = 35611,
    kTextPgpSigned = 1088,
    kTextOtherSigned = 1089,
    kTextNotSigned = 35660,
    kTextSigned = 35661,
};

// Multi-line edits take their lines with CR LF.
CString EditLines(const CString& text) {
    // A CR is added only before an LF that lacks one: "a\nb" becomes "a\r\nb", while "a\r\nb"
    // passes unchanged.
    CString out;
    for (int i = 0; i < text.GetLength(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out += '\r';
        out += text[i];
    }
    return out;
}

// A pass phrase does not stay in memory longer than the dialog that asked for it.
void Wipe(CString& text) {
    for (int i = 0; i < text.GetLength(); ++i)
        text.SetAt(i, 0);
    text.Empty();
}

// Null when the document, its current flat or the flat's profile is missing. Callers then do
// nothing.
CSecProfile* ProfileOf(CHuxDoc* doc) {
    return doc && doc->m_currentFlat ? doc->m_currentFlat->m_secProfile : nullptr;
}

} // namespace

// ---- shared by the list dialogs

CString NumberedLine(const CString& line, std::map<std::string, int>& seen) {
    // A missing key starts at 0, so the first "Smith" gives 1 and stays plain, and the second
    // becomes "Smith #2". One map has to serve the whole filling of a list, starting empty.
    const int n = ++seen[line.str()];
    if (n < 2)
        return line;
    CString out;
    out.Format("%s #%d", line.c_str(), n);
    return out;
}

// A list box does not work out its scroll width itself, so this has to run after the rows are
// added. The box's own font is selected first, because a fresh device context would measure with
// the system font.
void FitHorizontalExtent(CListBox& box) {
    CClientDC dc(&box);
    CFont* old = box.GetFont() ? dc.SelectObject(box.GetFont()) : nullptr;
    int widest = 0;
    for (int i = 0; i < box.GetCount(); ++i) {
        CString text;
        box.GetText(i, text);
        widest = std::max(widest, (int)dc.GetTextExtent(text).cx);
    }
    if (old)
        dc.SelectObject(old);
    box.SetHorizontalExtent(widest + 5);
}

// Shows a certificate without a question. A null certificate opens no window and gives IDCANCEL;
// closing the opened dialog by Cancel gives IDOK, since CCertDataDlg::OnCancel answers that way
// when it does not ask.
INT_PTR ShowCertificate(X509* cert, CWnd* parent) {
    if (!cert)
        return IDCANCEL;
    CCertDataDlg dlg(cert, CString(), FALSE, parent);
    return dlg.DoModal();
}

// ---- certificate details

CCertDataDlg::CCertDataDlg(X509* cert, const CString& comment, BOOL ask, CWnd* parent)
    : CIDDialog(IDD, parent), m_cert(cert), m_comment(comment), m_ask(ask) {
    MapCommand(kYesButton, &CCertDataDlg::OnYes);
    MapCommand(kNoButton, &CCertDataDlg::OnNo);
}

// Writes the serial's bytes as hex pairs, so the bytes 01 A4 read "01:a4". The serial belongs to
// the certificate and must not be freed here.
CString CCertDataDlg::SerialText(const X509* cert) {
    const ASN1_INTEGER* serial = cert ? X509_get0_serialNumber(cert) : nullptr;
    CString out;
    if (!serial)
        return out;
    const unsigned char* bytes = ASN1_STRING_get0_data(serial);
    for (int i = 0; i < ASN1_STRING_length(serial); ++i) {
        if (i)
            out += ':';
        out.AppendFormat("%02x", bytes[i]);
    }
    return out;
}

// The key is borrowed from the certificate, so there is nothing to free. A missing or unreadable
// key reads "0 bit".
CString CCertDataDlg::KeySizeText(X509* cert) {
    EVP_PKEY* key = cert ? X509_get0_pubkey(cert) : nullptr;
    CString out;
    out.Format("%ld bit", key ? (long)EVP_PKEY_get_bits(key) : 0L);
    return out;
}

CString CCertDataDlg::CommentText(const X509* cert) {
    CString out;
    if (!cert)
        return out;
    // Unlike the get0 calls, this decodes the extension into a new object that the caller owns,
    // hence the free below. Null means no single usable comment extension, and the text stays
    // empty.
    auto* comment = (ASN1_IA5STRING*)X509_get_ext_d2i(cert, NID_netscape_comment, nullptr, nullptr);
    if (comment) {
        const unsigned char* bytes = ASN1_STRING_get0_data(comment);
        // Zero bytes are left out, since one in the middle would end the text early when it is
        // handed on as a C string.
        for (int i = 0; i < ASN1_STRING_length(comment); ++i)
            if (bytes[i])
                out += (char)bytes[i];
        ASN1_IA5STRING_free(comment);
    }
    return out;
}

CString CCertDataDlg::ValidityText(const X509* cert) {
    if (!cert)
        return CString();
    return FormatUtcTime(X509_get0_notBefore(cert)) + " - " + FormatUtcTime(X509_get0_notAfter(cert));
}

BOOL CCertDataDlg::OnInitDialog() {
    CIDDialog::OnInitDialog();
    // With a question only Yes and No can be pressed, otherwise only OK. The buttons hidden here
    // must match the one that gets the focus at the end.
    if (m_ask) {
        if (CWnd* ok = GetDlgItem(IDOK))
            ok->ShowWindow(SW_HIDE);
    } else {
        for (UINT id : {kYesButton, kNoButton})
            if (CWnd* w = GetDlgItem(id))
                w->ShowWindow(SW_HIDE);
    }
    if (m_cert) {
        SetDlgItemText(kCertSubject, EditLines(FormatX509Name(X509_get_subject_name(m_cert))));
        SetDlgItemText(kCertIssuer, EditLines(FormatX509Name(X509_get_issuer_name(m_cert))));
        SetDlgItemText(kCertValidity, ValidityText(m_cert));
        SetDlgItemText(kCertSerial, SerialText(m_cert));
        SetDlgItemText(kCertKeySize, KeySizeText(m_cert));
        SetDlgItemText(kCertComment, EditLines(CommentText(m_cert)));
    }
    SetDlgItemText(kCertQuestion, m_comment);
    if (CWnd* first = GetDlgItem(m_ask ? (UINT)kYesButton : (UINT)IDOK))
        GotoDlgCtrl(first);
    // FALSE because the focus has just been set by hand; TRUE would let the dialog manager move it
    // to its default control.
    return FALSE;
}

void CCertDataDlg::OnCancel() {
    // Leaving the question unanswered is No.
    EndDialog(m_ask ? IDNO : IDOK);
}

// ---- encryption options

CCryptOptionsDlg::CCryptOptionsDlg(CWnd* parent, CHuxDoc* doc) : CIDDialog(IDD, parent), m_pDoc(doc) {
    MapCommand(kKeyListButton, &CCryptOptionsDlg::OnKeyList);
    MapCommand(kIssuersButton, &CCryptOptionsDlg::OnIssuers);
    MapCommand(kSaveKeysButton, &CCryptOptionsDlg::OnSaveKeys);
    MapCommand(kLoadKeysButton, &CCryptOptionsDlg::OnLoadKeys);
    MapCommand(kNewKeyPairButton, &CCryptOptionsDlg::OnNewKeyPair);
    MapCommand(kHelpButton, &CCryptOptionsDlg::OnHelpButton);
}

void CCryptOptionsDlg::OnKeyList() {
    if (!m_pDoc || !m_pDoc->m_currentFlat)
        return;
    CKeyListDlg dlg(m_pDoc->m_currentFlat, m_pDoc, this);
    dlg.DoModal();
}

void CCryptOptionsDlg::OnIssuers() {
    CSecProfile* profile = ProfileOf(m_pDoc);
    if (!profile || !profile->m_issuers)
        return;
    // The dialog works on the profile's own list, not a copy: a deletion there takes effect at
    // once and closing the dialog does not undo it.
    CKeyIssuersDlg dlg(profile->m_issuers.get(), this);
    dlg.DoModal();
}

void CCryptOptionsDlg::OnSaveKeys() {
    if (CSecProfile* profile = ProfileOf(m_pDoc))
        profile->SaveKeyFile();
}

void CCryptOptionsDlg::OnLoadKeys() {
    // A profile is found only when the document and its current flat exist, so both can be
    // followed below without another test.
    if (CSecProfile* profile = ProfileOf(m_pDoc))
        profile->LoadKeyFile(m_pDoc->m_currentFlat->m_mailAddress);
}

void CCryptOptionsDlg::OnHelpButton() {
    AfxWinHelp(0x20030);
}

// ---- pass phrases

CNewPassphraseDlg::CNewPassphraseDlg(CWnd* parent) : CIDDialog(IDD, parent) {}

// Both texts are wiped with the dialog, so a caller has to take m_passphrase after DoModal and
// before the object goes out of scope.
CNewPassphraseDlg::~CNewPassphraseDlg() {
    Wipe(m_passphrase);
    Wipe(m_repeated);
}

void CNewPassphraseDlg::OnOK() {
    GetDlgItemText(kNewPassphrase, m_passphrase);
    GetDlgItemText(kRepeatedPassphrase, m_repeated);
    // The first failing test picks the message. Two empty fields are equal, so emptiness is tested
    // before the comparison, and strength is judged only once both entries agree.
    UINT message = 0;
    if (m_passphrase.IsEmpty())
        message = kMsgNoPassphrase;
    else if (m_passphrase != m_repeated)
        message = kMsgPassphrasesDiffer;
    else if (!CheckPassphrase(m_passphrase))
        message = kMsgWeakPassphrase;
    // After a refusal the dialog stays open with the focus on the first field; IDOK is returned
    // only for a pass phrase that passed all three tests.
    if (message) {
        HuxMessageBox(message, MB_OK, 8);
        if (CWnd* first = GetDlgItem(kNewPassphrase))
            GotoDlgCtrl(first);
        return;
    }
    EndDialog(IDOK);
}

CPassphraseDlg::CPassphraseDlg(CWnd* parent) : CIDDialog(IDD, parent) {}

CPassphraseDlg::~CPassphraseDlg() {
    Wipe(m_passphrase);
}

// Only an empty entry is refused here. Whether the pass phrase opens anything is not tested, so
// IDOK says no more than that something was typed.
void CPassphraseDlg::OnOK() {
    GetDlgItemText(kPassphrase, m_passphrase);
    if (m_passphrase.IsEmpty()) {
        HuxMessageBox(kMsgNoPassphrase, MB_OK, 8);
        return;
    }
    EndDialog(IDOK);
}

// ---- trusted issuers

CKeyIssuersDlg::CKeyIssuersDlg(CIssuerList* list, CWnd* parent) : CIDDialog(IDD, parent), m_list(list) {
    MapControl(LBN_SELCHANGE, kIssuerBox, &CKeyIssuersDlg::OnSelChange);
    MapCommand(kInfoButton, &CKeyIssuersDlg::OnInfo);
    // A double click on a row does the same as the info button.
    MapControl(LBN_DBLCLK, kIssuerBox, &CKeyIssuersDlg::OnInfo);
    MapCommand(kDeleteButton, &CKeyIssuersDlg::OnDelete);
    MapCommand(kHelpButton, &CKeyIssuersDlg::OnHelpButton);
}

BOOL CKeyIssuersDlg::OnInitDialog() {
    CIDDialog::OnInitDialog();
    m_box.SubclassDlgItem(kIssuerBox, this);
    std::map<std::string, int> seen;
    // Adds the own list first, then each parent's. Row i of the box must stay m_entries[i], as the
    // handlers index by row, so the box must not sort. With 2 own and 3 inherited issuers
    // m_ownCount is 2, and rows 2 to 4 cannot be deleted. The name counts run across all lists, so
    // an inherited namesake is numbered too.
    for (CIssuerList* list = m_list; list; list = list->GetParent()) {
        for (int i = 0; i < list->GetCount(); ++i) {
            IssuerEntry* entry = list->GetAt(i);
            m_entries.push_back(entry);
            m_box.AddString(NumberedLine(entry->m_name, seen));
        }
        if (list == m_list)
            m_ownCount = (int)m_entries.size();
    }
    FitHorizontalExtent(m_box);
    EnableButtons(FALSE);
    return TRUE;
}

void CKeyIssuersDlg::EnableButtons(BOOL enable) {
    for (UINT id : {kInfoButton, kDeleteButton})
        if (CWnd* w = GetDlgItem(id))
            w->EnableWindow(enable);
}

// GetCurSel gives -1 when no row is selected, which disables both buttons.
void CKeyIssuersDlg::OnSelChange() {
    EnableButtons(m_box.GetCurSel() >= 0);
}

void CKeyIssuersDlg::OnInfo() {
    const int sel = m_box.GetCurSel();
    if (sel >= 0 && sel < (int)m_entries.size())
        ShowCertificate(m_entries[(size_t)sel]->m_certificate, this);
}

void CKeyIssuersDlg::OnDelete() {
    const int sel = m_box.GetCurSel();
    if (sel < 0 || sel >= (int)m_entries.size())
        return;
    // Rows from m_ownCount on come from a parent list and can be viewed but not removed.
    if (sel >= m_ownCount) {
        HuxMessageBox(kMsgBuiltInIssuer, MB_OK, 8);
        return;
    }
    CCertDataDlg ask(m_entries[(size_t)sel]->m_certificate, LoadResourceString(kAskDeleteIssuer), TRUE, this);
    // Closing the question without an answer gives IDNO, so only an explicit Yes goes on to remove
    // the issuer.
    if (ask.DoModal() != IDYES)
        return;
    // The very entry selected: names repeat, and the first of a name may be another issuer.
    if (!m_list->Remove(m_entries[(size_t)sel]))
        return;
    // The entry, the count of own rows and the box row go together; if one were left out, later
    // rows would point to the wrong issuer. The pointer is only dropped, not followed, as Remove
    // has already run.
    m_entries.erase(m_entries.begin() + sel);
    --m_ownCount;
    m_box.DeleteString((UINT)sel);
    const int count = m_box.GetCount();
    if (count == 0) {
        EnableButtons(FALSE);
        GotoDlgCtrl(&m_box);
        return;
    }
    // Selects the row that moved up, or the new last one: after deleting row 3 of 4, count is 3
    // and row 2 is selected. SetCurSel sends no LBN_SELCHANGE, so the buttons simply stay enabled.
    m_box.SetCurSel(sel < count ? sel : count - 1);
    GotoDlgCtrl(&m_box);
}

void CKeyIssuersDlg::OnHelpButton() {
    AfxWinHelp(0x20033);
}

// ---- a letter's security data

CSecurityDataDlg::CSecurityDataDlg(CSecResult* result, CWnd* parent)
    : CIDDialog(IDD, parent), m_result(result) {
    MapControl(LBN_SELCHANGE, kSignerBox, &CSecurityDataDlg::OnSelChange);
    MapCommand(kSignerCertsButton, &CSecurityDataDlg::OnCertificates);
    MapCommand(kHelpButton, &CSecurityDataDlg::OnHelpButton);
}

BOOL CSecurityDataDlg::OnInitDialog() {
    CIDDialog::OnInitDialog();
    m_box.SubclassDlgItem(kSignerBox, this);
    if (!m_result)
        return TRUE;
    // Has to come before the report texts are read below. Without a result the dialog opens with
    // its fields unfilled.
    m_result->FormatReport();
    for (const auto& signer : m_result->m_signers)
        m_box.AddString(signer->m_name + " <" + signer->m_email + ">");
    // The flags outrank the signer list: a letter flagged as PGP signed gets the PGP text even if
    // signers are listed, and the plain signed text needs signers and neither flag.
    UINT explanation = kTextNotSigned;
    if (m_result->m_flags & CSecResult::kPgpSigned)
        explanation = kTextPgpSigned;
    else if (m_result->m_flags & CSecResult::kOtherSigned)
        explanation = kTextOtherSigned;
    else if (!m_result->m_signers.empty())
        explanation = kTextSigned;
    SetDlgItemText(kSignatureText, LoadResourceString(explanation));
    SetDlgItemText(kReportText, m_result->m_report);
    // sk_X509_num gives -1 for a null stack, so a missing stack disables the button just as an
    // empty one does.
    if (CWnd* button = GetDlgItem(kSignerCertsButton))
        button->EnableWindow(sk_X509_num(m_result->m_certificates) > 0);
    if (m_box.GetCount() > 0) {
        // Selecting from code sends no notification, so the first signer's report is filled in by
        // calling the handler directly.
        m_box.SetCurSel(0);
        OnSelChange();
    }
    return TRUE;
}

// Box rows follow the order of m_signers, so the row number is the index. Without a valid
// selection the text is cleared rather than left showing another signer's report.
void CSecurityDataDlg::OnSelChange() {
    const int sel = m_box.GetCurSel();
    CString text;
    if (m_result && sel >= 0 && sel < (int)m_result->m_signers.size())
        text = m_result->m_signers[(size_t)sel]->m_report;
    SetDlgItemText(kSignerText, text);
}

void CSecurityDataDlg::OnCertificates() {
    const int sel = m_box.GetCurSel();
    if (!m_result || sel < 0 || sel >= (int)m_result->m_signers.size())
        return;
    // Opens one modal dialog after another, the next when the last is closed; with three
    // certificates the user closes three, as the results are not looked at. A null stack shows
    // nothing.
    STACK_OF(X509)* certs = m_result->m_signers[(size_t)sel]->m_certificates;
    for (int i = 0; certs && i < sk_X509_num(certs); ++i)
        ShowCertificate(sk_X509_value(certs, i), this);
}

void CSecurityDataDlg::OnHelpButton() {
    AfxWinHelp(0x2003A);
}
