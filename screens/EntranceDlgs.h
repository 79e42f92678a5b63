#pragma once
// The dialogs of a flat's door: the entrance with its key and functions, the forgotten key, a
// new flat key and the name plate.
#include "ui/IDDialog.h"
#include "screens/EntranceLogic.h"

class CLoginDlg : public CIDDialog, private EntranceHost {
public:
    enum : UINT { IDD = 136 };
    CLoginDlg(const CString& userName, const CString& address, const FlatKey& storedKey,
              const CString& notice, CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnTimer(UINT_PTR id) override;
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) override;

    int m_function = 0;
    CString m_key;

private:
    void OnSelChange();
    void StartTimer(UINT id, UINT milliseconds) override;
    void StopTimer(UINT id) override;
    void ShowNotice(const CString& text) override;
    void SelectKey() override;
    void PlaySound(UINT id) override;

    CString m_userName;
    CString m_address;
    int m_selection = 0;
    CBrush m_grey;
    CBrush m_white;
    EntranceLogic m_logic;
};

// Two entries of a secret that must be given and agree.
class CTwiceDlg : public CIDDialog {
public:
    CTwiceDlg(UINT templateId, UINT (*check)(const CString&, const CString&), CWnd* parent);
    void OnOK() override;
    CString m_text;

private:
    UINT (*m_check)(const CString&, const CString&);
};

class CForgotKeyDlg : public CTwiceDlg {
public:
    enum : UINT { IDD = 232 };
    explicit CForgotKeyDlg(CWnd* parent = nullptr);

private:
    void OnHelpButton();
};

class CNewFlatKeyDlg : public CTwiceDlg {
public:
    enum : UINT { IDD = 209 };
    explicit CNewFlatKeyDlg(CWnd* parent = nullptr);
};

class CNamePlateDlg : public CIDDialog {
public:
    enum : UINT { IDD = 210 };
    explicit CNamePlateDlg(const CString& namePlate, CWnd* parent = nullptr);
    void DoDataExchange(CDataExchange* dx) override;
    CString m_namePlate;
};
