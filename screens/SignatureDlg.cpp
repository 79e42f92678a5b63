/*
 * Lets the user edit a flat's signature and its automatic flag, and can append the signature to
 * the letter being written. OnInitDialog fills the controls from the flat; the insert and close
 * commands both go through ReadAcceptable, which refuses a text that CheckSignature rejects.
 * Insert ends by calling OnClose, so it also stores the signature in the flat and the profile,
 * while cancel stores nothing.
 */
#include "screens/SignatureDlg.h"

#include "core/CProfileStore.h"
#include "core/ProfileKey.h"
#include "core/UserSlot.h"
#include "platform/gui/Controls.h"
#include "platform/gui/ControlsEdit.h"
#include "screens/WriteTexts.h"

namespace {
enum : int { kAutomatic = 1024, kText = 1273, kInsert = 1027, kClose = 1028, kCancel = 1029 };
}

CSignatureDlg::CSignatureDlg(UserSlot& flat, CEdit* body, CWnd* parent)
    : CIDDialog(IDD, parent), m_flat(flat), m_body(body) {
    MapCommand(kInsert, &CSignatureDlg::OnInsert);
    MapCommand(kClose, &CSignatureDlg::OnClose);
    MapCommand(kCancel, &CSignatureDlg::OnCancelButton);
}

UINT CSignatureDlg::CheckSignature(const CString& text) {
    // Lines end at '\r' and a '\n' is skipped, so "a\r\nb" counts two lines and "a\r\n" one: open
    // stays false after a final line break.
    int lines = 0, longest = 0, length = 0;
    bool open = false;
    for (int i = 0; i < text.GetLength(); ++i) {
        char c = text[i];
        if (c == '\n')
            continue;
        if (c == '\r') {
            ++lines;
            longest = std::max(longest, length);
            length = 0;
            open = false;
            continue;
        }
        ++length;
        open = true;
    }
    if (open)
        ++lines;
    longest = std::max(longest, length);
    if (lines > 4)
        return 1010;
    if (longest > 80)
        return 1011;
    return 0;
}

CString CSignatureDlg::SignatureBlock(const CString& body, const CString& signature) {
    // A body that ends without a line break gets one first, so that the "-- " mark starts a line
    // of its own.
    CString block;
    if (!body.IsEmpty() && body[body.GetLength() - 1] != '\n')
        block = "\r\n";
    return block + "-- \r\n" + signature;
}

BOOL CSignatureDlg::OnInitDialog() {
    CIDDialog::OnInitDialog();
    SetDlgItemText(kText, m_flat.m_signature);
    if (auto* box = static_cast<CButton*>(GetDlgItem(kAutomatic)))
        box->SetCheck(m_flat.m_signatureOn ? 1 : 0);
    return TRUE;
}

BOOL CSignatureDlg::ReadAcceptable() {
    // m_text and m_automatic are overwritten even when the text is refused; the flat itself is not
    // touched here.
    GetDlgItemText(kText, m_text);
    auto* box = static_cast<CButton*>(GetDlgItem(kAutomatic));
    m_automatic = box && box->GetCheck() ? 1 : 0;
    if (UINT message = CheckSignature(m_text)) {
        HuxMessageBox(message, MB_OK, 3);
        return FALSE;
    }
    return TRUE;
}

void CSignatureDlg::OnInsert() {
    if (!ReadAcceptable())
        return;
    if (m_body) {
        CString body;
        m_body->GetWindowText(body);
        m_body->SetSel(body.GetLength(), body.GetLength());
        m_body->ReplaceSel(SignatureBlock(body, m_text), TRUE);
    }
    OnClose();
}

void CSignatureDlg::OnClose() {
    if (!ReadAcceptable())
        return;
    m_flat.m_signature = m_text;
    m_flat.m_signatureOn = (DWORD)m_automatic;
    HuxProfile().SetString(m_flat.GetKey(FlatField::Signature), m_text);
    HuxProfile().SetInt(m_flat.GetKey(FlatField::SignatureOn), m_flat.m_signatureOn);
    EndDialog(IDOK);
}
