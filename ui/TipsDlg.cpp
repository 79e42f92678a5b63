/*
 * Shows tips from a CTipsFile one at a time and stores whether they appear at start-up. The
 * dialog's members hold copies of the file object's text and setting; data exchange carries them
 * to and from the controls, and the handlers copy them between dialog and file object. The heading
 * and bulb are painted directly on the dialog.
 */
#include "ui/TipsDlg.h"

#include "core/HuxApp.h"
#include "platform/base/Resource.h"

namespace {

enum : int { kArea = 1260, kShowAtStart = 1261, kNextTip = 1262, kTipText = 1264 };
enum : UINT { kBulbBitmap = 103, kHeading = 109 };

} // namespace

// m_file looks for its first tip while it is being constructed, so a message box about an
// unreadable file comes up before the dialog does.
CTipsDlg::CTipsDlg(CWnd* parent)
    : CDialog(IDD, parent), m_file([](UINT id) { HuxMessageBox(id, MB_OK, 9); }) {
    m_showAtStartup = m_file.m_showAtStartup ? 1 : 0;
    m_tipText = m_file.m_tipText;
    MapCommand(kNextTip, &CTipsDlg::OnNextTip);
}

BOOL CTipsDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // The area is drawn by the dialog itself.
    if (CWnd* area = GetDlgItem(kArea))
        area->ShowWindow(SW_HIDE);
    // With no file open GetNextTipString would change nothing, so the button is disabled.
    if (!m_file.IsOpen())
        if (CWnd* next = GetDlgItem(kNextTip))
            next->EnableWindow(FALSE);
    m_bulb.LoadBitmap(kBulbBitmap);
    return TRUE;
}

void CTipsDlg::DoDataExchange(CDataExchange* dx) {
    DDX_Check(dx, kShowAtStart, m_showAtStartup);
    DDX_Text(dx, kTipText, m_tipText);
}

void CTipsDlg::OnNextTip() {
    // Fetches the check box first; UpdateData(FALSE) below writes both members back and would
    // otherwise undo a tick just made.
    UpdateData(TRUE);
    m_file.GetNextTipString();
    m_tipText = m_file.m_tipText;
    UpdateData(FALSE);
}

void CTipsDlg::OnOK() {
    // The base class reads the controls into m_showAtStartup, so it must run before the value is
    // copied.
    CDialog::OnOK();
    m_file.m_showAtStartup = m_showAtStartup ? TRUE : FALSE;
    m_file.SaveShowAtStartup();
}

void CTipsDlg::OnPaint() {
    CPaintDC dc(this);
    CWnd* area = GetDlgItem(kArea);
    if (!area)
        return;
    CRect r;
    area->GetWindowRect(&r);
    ScreenToClient(&r);
    dc.FillSolidRect(&r, RGB(255, 255, 255));
    int bulbWidth = 0, bulbHeight = 32;
    if (!m_bulb.IsEmpty()) {
        CSize size = m_bulb.GetBitmapDimension();
        bulbWidth = size.cx;
        bulbHeight = size.cy;
        CDC memory;
        memory.CreateCompatibleDC(&dc);
        CBitmap* old = memory.SelectObject(&m_bulb);
        dc.BitBlt(r.left, r.top, size.cx, size.cy, &memory, 0, 0, SRCCOPY);
        memory.SelectObject(old);
    }
    CString heading;
    LoadStringAnyModule(heading, kHeading);
    RECT strip{r.left + bulbWidth + 4, r.top, r.right, r.top + bulbHeight};
    CFont* old = dc.SelectObject(GetFont());
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(0, 0, 0));
    dc.DrawText(heading, &strip, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    dc.SelectObject(old);
}

HBRUSH CTipsDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
    // Gives the tip text the same white background as the painted area around it.
    if (wnd && wnd->GetDlgCtrlID() == kTipText) {
        dc->SetBkColor(RGB(255, 255, 255));
        return GetStockBrush(WHITE_BRUSH);
    }
    return CDialog::OnCtlColor(dc, wnd, ctlColor);
}
