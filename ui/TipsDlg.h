#pragma once
// "Tippek és trükkök": one tip at a time from the tips file, at start-up and on request.
#include "platform/gui/CDialog.h"
#include "ui/TipsFile.h"

class CTipsDlg : public CDialog {
public:
    enum : UINT { IDD = 105 };
    explicit CTipsDlg(CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;
    void OnPaint() override;
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) override;

    int m_showAtStartup = 1;
    CString m_tipText;

private:
    void OnNextTip();
    // Keeps the place of the next tip in the profile when the dialog object goes.
    CTipsFile m_file;
    CBitmap m_bulb;
};
