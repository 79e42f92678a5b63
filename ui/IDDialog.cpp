/*
 * Builds the program's white dialogs and scales their controls from the template's pixel size to
 * the program's own proportions. The constructor looks the template up, DoModal measures it before
 * the window exists, and OnInitDialog scales the children and then loads the picture. Plain edits
 * among the children get a shared window procedure that answers keyboard-layout requests itself
 * and hands the rest to the stock one.
 */
#include "ui/IDDialog.h"

#include "core/HuxApp.h"
#include "ui/ProgramFonts.h"

static void Log(const char* text) {
    if (CHuxApp* app = HuxApp())
        app->Log(text);
}

// ---- the picture control

void CIDPicture::LoadFromText() {
    if (m_loaded)
        return;
    // Set before the checks, so that a bad id or a missing bitmap is tried once and not again with
    // every paint.
    m_loaded = TRUE;
    CString text;
    GetWindowText(text);
    // An id whose high byte is 0 ends the text there, as the terminator.
    if (text.GetLength() < 2 || (BYTE)text[0] != 0xFF)
        return;
    // The bytes FF 39 30 name 0x3039, that is 12345. The casts to BYTE keep a signed char from
    // 0x80 up from spreading its sign bits.
    UINT id = (BYTE)text[1] | (text.GetLength() > 2 ? (UINT)(BYTE)text[2] << 8 : 0);
    if (!m_bitmap.LoadFromResource(id))
        return;
    m_width = m_bitmap.GetWidth();
    m_height = m_bitmap.GetHeight();
    SetWindowPos(nullptr, 0, 0, m_width, m_height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CIDPicture::OnPaint() {
    LoadFromText();
    CPaintDC dc(this);
    if (!m_bitmap.IsEmpty())
        m_bitmap.Draw(&dc, 0, 0);
}

// ---- scaling

static WNDPROC g_standardEdit = nullptr;

LRESULT EditSubclassProc(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INPUTLANGCHANGEREQUEST)
        return 1;
    return CallWindowProc(g_standardEdit, wnd, message, wParam, lParam);
}

static int Scale(int v, int to, int from) {
    // The product is widened before the division so that it cannot overflow an int; a from of 0
    // leaves the value unscaled.
    return from ? (int)((long long)v * to / from) : v;
}

void ScaleDialogControls(CWnd* wnd, int fromWidth, int fromHeight, int toWidth, int toHeight,
                         BOOL resizeSelf) {
    // Fetched once and kept. Without it no edit is given EditSubclassProc, which would have
    // nothing to forward to.
    if (!g_standardEdit) {
        g_standardEdit = GetClassWindowProc("Edit");
        if (!g_standardEdit)
            Log("Failed to get class info\r\n");
    }
    if (resizeSelf) {
        CRect client, window;
        wnd->GetClientRect(&client);
        wnd->GetWindowRect(&window);
        // Only the client part is scaled, while the frame keeps its size: 300 client pixels in a
        // window of 306 scaled from 4 to 5 give 375 + 6 = 381.
        int w = Scale(client.Width(), toWidth, fromWidth) + window.Width() - client.Width();
        int h = Scale(client.Height(), toHeight, fromHeight) + window.Height() - client.Height();
        wnd->SetWindowPos(nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        wnd->CenterWindow();
    }
    CFont* font = ProgramFont(kFontNormal);
    for (CWnd* c = wnd->GetWindow(GW_CHILD); c; c = c->GetWindow(GW_HWNDNEXT)) {
        CString cls = c->GetClassName();
        // An edit that already has another procedure keeps it.
        if (cls.CompareNoCase("Edit") == 0 && g_standardEdit && c->GetWindowProc() == g_standardEdit)
            c->SetWindowProc(&EditSubclassProc);
        CRect r;
        // The height MoveWindow sets on a combo box includes its dropped list, so the dropped
        // rectangle is scaled; the window rectangle would leave the list no room.
        if (cls.CompareNoCase("ComboBox") == 0)
            c->SendMessage(CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&r));
        else
            c->GetWindowRect(&r);
        wnd->ScreenToClient(&r);
        r.left = Scale(r.left, toWidth, fromWidth);
        r.right = Scale(r.right, toWidth, fromWidth);
        r.top = Scale(r.top, toHeight, fromHeight);
        r.bottom = Scale(r.bottom, toHeight, fromHeight);
        c->MoveWindow(&r, TRUE);
        c->SetFont(font, TRUE);
    }
}

CSize DialogTargetSize(const DialogTemplate& t) {
    // A template of 200 by 100 units gives 300 by 175 pixels.
    return CSize(t.cx * 6 / 4, t.cy * 14 / 8);
}

// ---- the dialog base

CIDDialog::CIDDialog(UINT templateId, CWnd* parent) : CDialog(templateId, parent) {
    DialogTemplate t;
    if (FindDialogTemplate(templateId, t, true))
        InitModalIndirect(t, parent);
}

void CIDDialog::ReadTemplateMetrics() {
    if (!m_hasTemplate)
        return;
    m_templatePixels = m_template.PixelSize();
    m_targetSize = DialogTargetSize(m_template);
    CString line;
    line.Format("Rects: DU(%d,%d), Pixel(%ld,%ld)\r\n", m_template.cx, m_template.cy,
                (long)m_templatePixels.cx, (long)m_templatePixels.cy);
    Log(line);
}

INT_PTR CIDDialog::DoModal() {
    // A dialog whose template no module has does not open.
    if (!m_hasTemplate) {
        CString line;
        line.Format("ERROR: dialog template %u not found\r\n", m_templateId);
        Log(line);
        return -1;
    }
    ReadTemplateMetrics();
    return CDialog::DoModal();
}

BOOL CIDDialog::OnInitDialog() {
    BOOL result = CDialog::OnInitDialog();
    // A dialog opened by another way than DoModal arrives here unmeasured.
    if (m_templatePixels.cx == 0)
        ReadTemplateMetrics();
    ScaleDialogControls(this, m_templatePixels.cx, m_templatePixels.cy, m_targetSize.cx, m_targetSize.cy,
                        TRUE);
    // Loaded after the scaling, so that the size the picture takes from its bitmap is not scaled
    // as well.
    if (GetDlgItem(2384) && m_picture.SubclassDlgItem(2384, this))
        m_picture.LoadFromText();
    return result;
}

BOOL CIDDialog::OnEraseBkgnd(CDC* dc) {
    CRect r;
    GetClientRect(&r);
    dc->FillSolidRect(&r, RGB(255, 255, 255));
    return TRUE;
}

HBRUSH CIDDialog::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
    // Called for what it does to the context; the brush it returns is dropped for the white one.
    CDialog::OnCtlColor(dc, wnd, ctlColor);
    dc->SetBkColor(RGB(255, 255, 255));
    return GetStockBrush(WHITE_BRUSH);
}
