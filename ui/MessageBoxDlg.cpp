/*
 * Builds a message box whose size follows its text and picture. The constructor reduces the
 * caller's type to a button set and loads the picture; OnInitDialog has ComputeLayout wrap the
 * text and place everything, then sizes the window and creates the buttons. OnPaint later draws
 * from the stored wrapped text and positions, so both must use the same font. The id of the button
 * pressed ends the dialog and becomes the answer handed back by the installed handler.
 */
#include "ui/MessageBoxDlg.h"

#include "core/HuxApp.h"
#include "platform/gui/App.h"
#include "ui/ProgramFonts.h"

namespace {

const UINT kBitmapOfPicture[10] = {0, 234, 227, 228, 233, 235, 245, 246, 247, 248};

// Rows follow the Windows MB_ order from MB_OK (0) to MB_YESNO (4); row 2 offers OK alone. Short
// rows are padded with zeros, so ButtonCount must agree with the row lengths.
const UINT kSetIds[5][3] = {{IDOK}, {IDOK, IDCANCEL}, {IDOK}, {IDYES, IDNO, IDCANCEL}, {IDYES, IDNO}};

UINT CaptionOf(UINT id) {
    switch (id) {
    case IDOK:
        return 2378;
    case IDCANCEL:
        return 1047;
    case IDYES:
        return 1048;
    default:
        return 1049;
    }
}

} // namespace

int CMessageBoxDlg::ButtonCount(UINT set) {
    static const int counts[5] = {1, 2, 1, 3, 2};
    return counts[set > 4 ? 1 : set];
}

UINT CMessageBoxDlg::ButtonId(UINT set, int index) {
    return kSetIds[set > 4 ? 1 : set][index];
}

CMessageBoxDlg::CMessageBoxDlg(const CString& text, UINT type, int picture, CWnd* parent)
    : CDialog(231, parent), m_text(text) {
    // Only the low four bits choose the buttons: MB_YESNO | MB_ICONQUESTION is 0x24 and gives 4.
    // Values above 4 fall back to OK/Cancel.
    m_buttonSet = type & 15;
    if (m_buttonSet > 4)
        m_buttonSet = 1;
    if (picture > 0 && picture <= 9)
        m_picture.LoadFromResource(kBitmapOfPicture[picture]);
    m_nIDHelp = 128;
    // CDialog itself handles only OK and Cancel, so Yes and No need their own handlers.
    MapCommand(IDYES, &CMessageBoxDlg::OnYes);
    MapCommand(IDNO, &CMessageBoxDlg::OnNo);
}

// Text measuring is passed in, so the geometry needs no window or device context. The returned
// text carries the added line breaks.
CMessageBoxDlg::Layout CMessageBoxDlg::ComputeLayout(const CString& input, UINT set, CSize pic,
                                                     const std::function<CSize(const CString&)>& measure,
                                                     int emptyHeight) {
    Layout L;
    CString text = input;
    L.lineCount = 1;
    for (int i = 0; i < text.GetLength(); ++i)
        if (text[i] == '\n')
            ++L.lineCount;
    int W = 0, H = 0;
    int start = 0;
    int shiftSingle = 0;
    // With <=, empty text or text ending in a newline still gets its last empty line, which
    // matches lineCount.
    while (start <= text.GetLength()) {
        int end = text.Find('\n', start);
        if (end < 0)
            end = text.GetLength();
        CString line = text.Mid(start, end - start);
        CSize size = measure(line);
        if (size.cx > 300) {
            // Break at the last space whose text before it still fits in 300 pixels.
            for (int sp = line.ReverseFind(' '); sp > 0; sp = line.Left(sp).ReverseFind(' ')) {
                if (measure(line.Left(sp)).cx <= 300) {
                    // Overwriting the space keeps the text length, so the offsets stay valid; the
                    // rest of the line is measured, and perhaps broken again, in the next pass. A
                    // line without a fitting space keeps its full width.
                    text.SetAt(start + sp, '\n');
                    ++L.lineCount;
                    end = start + sp;
                    line = line.Left(sp);
                    break;
                }
            }
            size = measure(line);
        }
        W = std::max<int>(W, size.cx);
        H += line.IsEmpty() ? emptyHeight : size.cy;
        if (end >= text.GetLength())
            break;
        start = end + 1;
    }
    if (W < 200) {
        // A lone short line is centred in the minimum width: 120 pixels wide gives a shift of 40.
        if (L.lineCount == 1)
            shiftSingle = (200 - W) / 2;
        W = 200;
    }
    int bw = pic.cx, bh = pic.cy;
    if (bw <= 0 || bh <= 0) {
        L.textOrigin = CPoint(10, 10);
        // The 58 is a 10 pixel margin, a 10 pixel gap, the 28 pixel button and a 10 pixel margin.
        L.client = CSize(W + 20, H + 58);
        L.buttonTop = H + 20;
        L.buttonAreaOffset = 0;
        L.buttonAreaWidth = W;
    } else if (bh <= H) {
        L.textOrigin = CPoint(bw + 20, 10);
        L.pictureRect = CRect(CPoint(10, (H - bh) / 2 + 10), CSize(bw, bh));
        L.client = CSize(W + bw + 30, H + 58);
        L.buttonTop = H + 20;
        L.buttonAreaWidth = W + bw + 10;
    } else if (bh <= H + 38) {
        L.textOrigin = CPoint(bw + 20, (bh - H) / 2 + 10);
        L.pictureRect = CRect(CPoint(10, 10), CSize(bw, bh));
        L.client = CSize(W + bw + 30, bh + 58);
        L.buttonTop = bh + 20;
        L.buttonAreaWidth = W + bw + 10;
    } else {
        // The picture is tall enough for text and buttons to stand beside it. With H 40 and bh 100
        // the text starts at 21 and the buttons span 82 to 110, level with the picture's bottom.
        L.textOrigin = CPoint(bw + 20, (bh - H - 38) / 2 + 10);
        L.pictureRect = CRect(CPoint(10, 10), CSize(bw, bh));
        L.client = CSize(W + bw + 30, bh + 20);
        L.buttonTop = bh - 18;
        L.buttonAreaOffset = bw + 10;
        L.buttonAreaWidth = W;
    }
    L.textOrigin.x += shiftSingle;
    int n = ButtonCount(set);
    int A = L.buttonAreaWidth;
    // Buttons shrink when 92 pixels each do not fit: three in 200 get width 62 and gap 3.
    int width = A < n * 92 ? A / n - 4 : 88;
    int gap = (A - n * width) / (n + 1);
    for (int i = 0; i < n; ++i) {
        int x = L.buttonAreaOffset + gap * (i + 1) + width * i;
        L.buttons[i] = CRect(x, L.buttonTop, x + width, L.buttonTop + 28);
    }
    L.buttonCount = n;
    L.text = text;
    return L;
}

BOOL CMessageBoxDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    CFont* font = ProgramFont(kFontMessage);
    CClientDC dc(this);
    CFont* old = dc.SelectObject(font);
    TEXTMETRIC tm;
    dc.GetTextMetrics(&tm);
    Layout L = ComputeLayout(
        m_text, m_buttonSet, m_picture.IsEmpty() ? CSize(0, 0) : m_picture.GetBitmapDimension(),
        [&](const CString& line) { return dc.GetTextExtent(line); }, tm.tmHeight);
    dc.SelectObject(old);
    m_text = L.text;
    m_lineCount = L.lineCount;
    m_textOrigin = L.textOrigin;
    m_pictureRect = L.pictureRect;
    CRect client, window;
    GetClientRect(&client);
    GetWindowRect(&window);
    // The difference between window and client size adds the frame and title bar to the computed
    // client size.
    SetWindowPos(nullptr, 0, 0, L.client.cx + window.Width() - client.Width(),
                 L.client.cy + window.Height() - client.Height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    CenterWindow();
    for (int i = 0; i < L.buttonCount; ++i) {
        UINT id = ButtonId(m_buttonSet, i);
        CString caption;
        caption.LoadString(CaptionOf(id));
        m_buttons[i].Create(caption,
                            WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == 0 ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON),
                            L.buttons[i], this, id);
        m_buttons[i].SetFont(font);
    }
    SetDefID(ButtonId(m_buttonSet, 0));
    m_buttons[0].SetFocus();
    // FALSE keeps the focus just set on the first button; TRUE would let the dialog manager
    // choose.
    return FALSE;
}

BOOL CMessageBoxDlg::OnEraseBkgnd(CDC*) {
    // OnPaint fills the whole client area, so erasing first would only add flicker.
    return TRUE;
}

void CMessageBoxDlg::OnPaint() {
    CPaintDC dc(this);
    CRect r;
    GetClientRect(&r);
    CPalette* oldPal = dc.SelectPalette(m_picture.GetPalette(), FALSE);
    dc.RealizePalette();
    dc.FillSolidRect(&r, RGB(255, 255, 255));
    if (!m_picture.IsEmpty())
        m_picture.Draw(&dc, m_pictureRect.left, m_pictureRect.top);
    CFont* old = dc.SelectObject(ProgramFont(kFontMessage));
    TEXTMETRIC tm;
    dc.GetTextMetrics(&tm);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(0, 0, 0));
    int y = m_textOrigin.y;
    int start = 0;
    while (true) {
        int end = m_text.Find('\n', start);
        CString line = m_text.Mid(start, (end < 0 ? m_text.GetLength() : end) - start);
        dc.TextOut(m_textOrigin.x, y, line);
        // Advances exactly as ComputeLayout summed the heights, so the text fills the space
        // reserved for it.
        y += line.IsEmpty() ? tm.tmHeight : dc.GetTextExtent(line).cy;
        if (end < 0)
            break;
        start = end + 1;
    }
    dc.SelectObject(old);
    dc.SelectPalette(oldPal, FALSE);
}

HBRUSH CMessageBoxDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
    HBRUSH b = CDialog::OnCtlColor(dc, wnd, ctlColor);
    if (ctlColor == CTLCOLOR_EDIT || ctlColor == CTLCOLOR_STATIC) {
        dc->SetBkColor(RGB(255, 255, 255));
        return GetStockBrush(WHITE_BRUSH);
    }
    return b;
}

// Escape and the close box answer No on a Yes/No box, so that a caller that asks only whether
// the answer was No never takes them for Yes.
void CMessageBoxDlg::OnCancel() {
    // Sets 0 and 2 also return IDCANCEL here, although they show no Cancel button.
    EndDialog(m_buttonSet == 4 ? IDNO : IDCANCEL);
}

void CMessageBoxDlg::OnAnswer(UINT id) {
    EndDialog((int)id);
}

void InstallProgramMessageBox() {
    SetMessageBoxHandler([](const CString& text, UINT buttons, int picture) {
        // The main window is looked up at each call, so the handler can be installed before that
        // window exists.
        CMessageBoxDlg box(text, buttons, picture, AfxGetMainWnd());
        return (int)box.DoModal();
    });
}
