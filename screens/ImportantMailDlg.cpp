/*
 * Lists the given mails in three columns: partner, subject and date. The column widths live in the
 * flat's slot: OnInitDialog applies them, and each way of closing stores them again through
 * KeepWidths. The mails are only read here, and without a flat the list stays empty.
 */
#include "screens/ImportantMailDlg.h"

#include <algorithm>

#include "core/MailRecord.h"
#include "core/UserSlot.h"
#include "platform/gui/Controls.h"

CImportantMailDlg::CImportantMailDlg(CListT<MailRecord*>& mails, UserSlot* flat, CWnd* parent)
    : CIDDialog(IDD, parent), m_mails(mails), m_flat(flat) {}

BOOL CImportantMailDlg::OnInitDialog() {
    CIDDialog::OnInitDialog();
    auto* list = static_cast<CListCtrl*>(GetDlgItem(kList));
    if (!list || !m_flat)
        return TRUE;
    static const UINT titles[3] = {57506, 57507, 57508};
    static const char* const fallback[3] = {"Tekerdoc\xedm", "T\xe9ma", "D\xe1tum"};
    RECT c;
    list->GetClientRect(&c);
    LONG* w = m_flat->m_importantColumns;
    for (int i = 0; i < 3; ++i) {
        CString t;
        if (!t.LoadString(titles[i]))
            t = fallback[i];
        int width = (int)w[i];
        // -1: the last column takes the rest of the list.
        if (i == 2 && width < 0)
            width = std::max(40, (int)(c.right - w[0] - w[1] - 16));
        list->InsertColumn(i, t, LVCFMT_LEFT, std::max(20, width));
    }
    // Rows are counted apart from the list position, so a null entry leaves no gap.
    int row = 0;
    for (POSITION pos = m_mails.GetHeadPosition(); pos;) {
        MailRecord* m = m_mails.GetNext(pos);
        if (!m)
            continue;
        list->InsertItem(row, m->GetPartner());
        list->SetItemText(row, 1, m->m_subject);
        list->SetItemText(row, 2, m->m_date.FormatShort(TRUE));
        ++row;
    }
    return TRUE;
}

// Must run before the base handlers, while the list control still exists. It stores real pixel
// widths, so a -1 is replaced after the first closing.
void CImportantMailDlg::KeepWidths() {
    if (auto* list = static_cast<CListCtrl*>(GetDlgItem(kList)); list && m_flat && list->m_hWnd)
        for (int i = 0; i < 3; ++i)
            m_flat->m_importantColumns[i] = list->GetColumnWidth(i);
}

void CImportantMailDlg::OnOK() {
    KeepWidths();
    CIDDialog::OnOK();
}

void CImportantMailDlg::OnCancel() {
    KeepWidths();
    CIDDialog::OnCancel();
}

void CImportantMailDlg::OnDestroy() {
    KeepWidths();
    CIDDialog::OnDestroy();
}
