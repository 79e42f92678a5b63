/*
 * Posting, leaving unfinished and trashing end the dialog with the pressed button's id and store
 * the remember box in m_remember; staying ends it with IDCANCEL and leaves m_remember alone.
 */
#include "screens/QuitWriteDlg.h"

#include "platform/gui/Controls.h"

namespace {
constexpr int kRemember = 1024;
}

CQuitWriteDlg::CQuitWriteDlg(CWnd* parent, const CString& drawerName)
    : CIDDialog(IDD, parent), m_drawerName(drawerName) {
    MapCommandRange(kPost, kTrash, &CQuitWriteDlg::OnChoice);
    // kStay is 2354, outside 1027 to 1029, so it needs its own range.
    MapCommandRange(kStay, kStay, &CQuitWriteDlg::OnChoice);
}

BOOL CQuitWriteDlg::OnInitDialog() {
    CIDDialog::OnInitDialog();
    CString label;
    GetDlgItemText(kRemember, label);
    label.Replace("%s", m_drawerName);
    SetDlgItemText(kRemember, label);
    if (auto* box = static_cast<CButton*>(GetDlgItem(kRemember)))
        box->SetCheck(m_remember ? 1 : 0);
    return TRUE;
}

void CQuitWriteDlg::OnChoice(UINT id) {
    if (id == (UINT)kStay) {
        EndDialog(IDCANCEL);
        return;
    }
    auto* box = static_cast<CButton*>(GetDlgItem(kRemember));
    m_remember = box && box->GetCheck() ? 1 : 0;
    EndDialog((int)id);
}
