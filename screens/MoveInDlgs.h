#pragma once
// The dialogs of moving in: the name plate and flat key, and the choice dialogs that end with
// the id of the button pressed.
#include "ui/IDDialog.h"

class CMoveInDlg : public CIDDialog {
public:
    enum : UINT { IDD = 211, kHelpTopic = 0x50701 };
    explicit CMoveInDlg(CWnd* parent = nullptr);
    void OnOK() override;

    CString m_namePlate;
    CString m_flatKey;

private:
    void OnHelpButton();
};

class CChoiceDlg : public CIDDialog {
public:
    // The templates: how to get an address, an unusable wished address, no proposal ticked, and
    // a moving in that waits for the server.
    enum : UINT { kHowToMoveIn = 181, kUnusableAddress = 182, kNoneTicked = 183, kContinueMoveIn = 206 };
    CChoiceDlg(UINT templateId, CWnd* parent = nullptr);

private:
    void OnChoice(UINT id);
};
