/*
 * Shows the imported address-book entries as selectable rows and hands the selection back through
 * the caller's vector. Both the entries and the vector are held by reference, so they must outlive
 * the dialog. Row numbers serve as entry indexes in both directions; sorting the rows would break
 * OnOK.
 */
#include "screens/NoteszLoadDlg.h"

#include <algorithm>

#include "platform/gui/Controls.h"

CAddressBookLoadDlg::CAddressBookLoadDlg(const NoteszImportList& entries, std::vector<bool>& chosen,
                                         CWnd* parent)
    : CIDDialog(IDD, parent), m_entries(entries), m_chosen(chosen) {}

BOOL CAddressBookLoadDlg::OnInitDialog() {
    CIDDialog::OnInitDialog();
    CString pattern, text;
    // The same number names the text control and the string that holds its pattern for the entry
    // count.
    pattern.LoadString(kText);
    text.Format(pattern.c_str(), (int)m_entries.size());
    SetDlgItemText(kText, text);
    auto* list = static_cast<CListCtrl*>(GetDlgItem(kList));
    if (!list)
        return TRUE;
    CRect r;
    list->GetClientRect(&r);
    const UINT titles[] = {57816, 57817, 57818};
    // The third column takes the rest, less 16 pixels at the right edge: a client width of 400
    // leaves 134.
    const int widths[] = {170, 80, std::max(40, r.Width() - 170 - 80 - 16)};
    for (int c = 0; c < 3; ++c) {
        CString title;
        title.LoadString(titles[c]);
        list->InsertColumn(c, title, LVCFMT_LEFT, widths[c]);
    }
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const NoteszEntry& e = *m_entries[i]->entry;
        int row = list->InsertItem((int)i, e.m_name);
        list->SetItemText(row, 1, e.m_email);
        list->SetItemText(row, 2, e.m_nickname);
        list->SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
    }
    return TRUE;
}

void CAddressBookLoadDlg::OnOK() {
    // Without the list control the choices stay as the caller set them.
    if (auto* list = static_cast<CListCtrl*>(GetDlgItem(kList)))
        for (size_t i = 0; i < m_chosen.size(); ++i)
            m_chosen[i] = (list->GetItemState((int)i, LVIS_SELECTED) & LVIS_SELECTED) != 0;
    CIDDialog::OnOK();
}
