/*
 * Shows progress for a job that the main frame does in idle time. OnInitDialog writes the job kind
 * into the frame's idle-job word, which lets the frame start; the frame then sets the percentage
 * and ends the dialog through Finish. OnDestroy clears the word, so that no step is taken for a
 * dialog that is gone.
 */
#include "ui/LoadDlg.h"

#include <algorithm>

#include "platform/gui/App.h"
#include "ui/MainFrame.h"

CBitmapProgress::CBitmapProgress() {
    if (m_bar.LoadFromResource(200)) {
        m_width = m_bar.GetWidth();
        m_height = m_bar.GetHeight() / 2;
    }
}

void CBitmapProgress::SetPercent(int p) {
    p = std::clamp(p, 0, 100);
    if (p == m_percent)
        return;
    m_percent = p;
    // Before the window exists the value is only stored, and the first paint shows it.
    if (!m_hWnd)
        return;
    CClientDC dc(this);
    Paint(&dc);
}

void CBitmapProgress::DrawItem(LPDRAWITEMSTRUCT dis) {
    Paint(dis->hDC);
}

// The left part from the full bar, the rest from the empty one at the same x.
void CBitmapProgress::Paint(CDC* dc) {
    ++m_paints;
    if (m_bar.IsEmpty())
        return;
    CPalette* old = dc->SelectPalette(m_bar.GetPalette(), FALSE);
    dc->RealizePalette();
    // At 25 percent a bar 200 wide takes its first 50 pixels from the upper half of the bitmap.
    int full = m_percent * m_width / 100;
    m_bar.Draw(dc, 0, 0, full, m_height, 0, 0);
    m_bar.Draw(dc, full, 0, m_width - full, m_height, full, m_height);
    dc->SelectPalette(old, FALSE);
}

DWORD* GetIdleJobWord() {
    if (auto* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd()))
        return &frame->m_idleJob;
    // Gives callers a word to write to without a null test.
    static DWORD none = 0;
    return &none;
}

CLoadDlg::CLoadDlg(UINT templateId, CWnd* parent) : CIDDialog(templateId, parent) {}

BOOL CLoadDlg::OnInitDialog() {
    CIDDialog::OnInitDialog();
    m_progress.m_percent = 0;
    m_progress.SubclassDlgItem(1027, this);
    m_pIdleJob = GetIdleJobWord();
    *m_pIdleJob = (DWORD)m_jobKind;
    if (m_progress.m_hWnd)
        m_progress.SetWindowPos(nullptr, 0, 0, m_progress.m_width, m_progress.m_height,
                                SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW);
    return TRUE;
}

void CLoadDlg::OnDestroy() {
    if (m_pIdleJob)
        *m_pIdleJob = 0;
    m_pIdleJob = nullptr;
    CIDDialog::OnDestroy();
}

void CLoadDlg::Finish(int code) {
    // The result is stored before the close, which is posted so that the caller's idle step ends
    // with the dialog still there.
    m_result = code;
    PostMessage(WM_CLOSE);
}
