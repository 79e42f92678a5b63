#pragma once
// The reading screen's find bar: a small modeless tool window that searches the body control's
// text forwards and backwards with the flat's find history and options.
#include "core/FlatRecords.h"
#include "platform/gui/Controls.h"
#include "ui/IDDialog.h"

class CEdit;

class CFindTextDlg final : public CIDDialog {
public:
    enum : UINT {
        kTemplate = 334,
        kIdStatus = 1258,
        kIdWholeWords = 1032,
        kIdText = 1272,
        kIdCase = 1024,
        kIdNext = 2326,
        kIdPrev = 2410,
        kIdClose = 2413,
        kTextNotFound = 57852,
    };

    CFindTextDlg(SearchSettings* settings, CEdit* edit, CWnd* owner);
    BOOL CreateBar();
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnCancel() override;
    void OnOK() override;
    // forward: 1 next, 0 previous; TRUE when found.
    BOOL Find(BOOL forward);

    SearchSettings* m_settings; // the flat's
    CEdit* m_edit;              // the body control, not owned
    CStatic m_status;
    CButton m_wholeWords;
    CComboBox m_text;
    CButton m_case;
};
