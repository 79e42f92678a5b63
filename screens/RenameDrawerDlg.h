#pragma once
// Relabelling a sorting drawer: its name and its hot key, both unique across the flat's rows.
#include "ui/IDDialog.h"

class UserSlot;

class CRenameDrawerDlg : public CIDDialog {
public:
    enum : UINT { IDD = 177, kNameEdit = 1005, kKeyEdit = 1273 };
    CRenameDrawerDlg(CWnd* parent, UserSlot* flat, int index);
    BOOL OnInitDialog() override;
    void OnOK() override;

    UserSlot* m_flat;
    int m_index;
    CString m_name;
    BYTE m_letter = 0;
};
