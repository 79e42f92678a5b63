#pragma once
// The choice of the entries an address-book file holds: every entry one row, all selected at
// first; OK sets each entry's choice from its row.
#include <vector>

#include "core/NoteszExport.h"
#include "ui/IDDialog.h"

class CAddressBookLoadDlg : public CIDDialog {
public:
    enum : UINT { IDD = 336, kText = 2417, kList = 1040 };
    CAddressBookLoadDlg(const NoteszImportList& entries, std::vector<bool>& chosen, CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    const NoteszImportList& m_entries;
    std::vector<bool>& m_chosen;
};
