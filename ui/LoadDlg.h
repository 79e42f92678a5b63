#pragma once
// The wait dialog: a bitmap progress bar and an interrupt button, up while the main frame does
// a long job step by step in idle time; the frame ends it when the job is done.
#include "ui/IDDialog.h"

class CBitmapProgress : public CButton {
public:
    CBitmapProgress();
    // p is 0..100; an unchanged value paints nothing.
    void SetPercent(int p);
    void DrawItem(LPDRAWITEMSTRUCT dis) override;
    void Paint(CDC* dc);
    int m_width = 0;
    int m_height = 0;
    CDibBitmap m_bar; // bitmap 200: the full bar above the empty one
    int m_percent = 0;
    int m_paints = 0;
};

class CLoadDlg : public CIDDialog {
public:
    CLoadDlg(UINT templateId, CWnd* parent = nullptr);
    BOOL OnInitDialog() override;
    void OnDestroy() override;
    // Stores the result (1 the job finished) and closes the dialog.
    void Finish(int code);

    int m_result = 2;
    int m_jobKind = 1;
    DWORD* m_pIdleJob = nullptr;
    CBitmapProgress m_progress;
};

// The main frame's idle-job word (a private word when there is no main frame).
DWORD* GetIdleJobWord();
