#pragma once
// The question when the writing screen is left with a changed letter: post it, leave it
// unfinished, throw it away, or stay.
#include "ui/IDDialog.h"

class CQuitWriteDlg final : public CIDDialog {
public:
    enum { IDD = 178 };
    enum : int { kPost = 1027, kUnfinished = 1028, kTrash = 1029, kStay = 2354 };
    CQuitWriteDlg(CWnd* parent, const CString& drawerName);

    BOOL OnInitDialog() override;
    void OnChoice(UINT id);

    int m_remember = 0;
    CString m_drawerName;
};
