/*
 * Takes a print job from the user's choices to finished pages, and also draws text with tab stops.
 * OnFilePrint drives the job: DoPreparePrinting settles the page span and, unless the job is
 * direct, runs the dialog through the dialog service; the resulting PrinterHandle then backs a
 * painter that a CDC draws with, page by page. The PRINTDLG inside CPrintInfo is the state these
 * steps share, and 0xFFFF as its last page stands for an unknown length.
 */
#include "platform/gui/Print.h"

#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <algorithm>

#include "platform/base/Cp1250.h"
#include "platform/gui/App.h"
#include "platform/gui/GuiInternal.h"

namespace {
// The toolkit's application comes before its first printer.
struct ApplicationFirst {
    ApplicationFirst() { EnsureApplication(); }
};
} // namespace

// Bases are built before members, so EnsureApplication has finished by the time the QPrinter is
// constructed.
struct PrinterHandle : ApplicationFirst {
    QPrinter printer{QPrinter::HighResolution};
};

PrintDialogAnswer ToolkitPrintDialog(CWnd* owner, const PrintDialogRequest& r) {
    EnsureApplication();
    // Shared, because the answer carries the chosen printer out of this function and into the job
    // after the dialog is gone.
    auto handle = std::make_shared<PrinterHandle>();
    WndImpl* impl = WndImpl::Of(owner ? owner : AfxGetMainWnd());
    QPrintDialog dlg(&handle->printer, impl && impl->widget ? impl->widget->window() : nullptr);
    QAbstractPrintDialog::PrintDialogOptions options = QAbstractPrintDialog::PrintToFile;
    if (!(r.flags & PD_NOSELECTION))
        options |= QAbstractPrintDialog::PrintSelection;
    if (!(r.flags & PD_NOPAGENUMS))
        options |= QAbstractPrintDialog::PrintPageRange;
    dlg.setOptions(options);
    // With an open-ended length no limits are set on the dialog.
    if (r.maxPage != 0xFFFF)
        dlg.setMinMax(r.minPage, r.maxPage);
    PrintDialogAnswer a;
    if (dlg.exec() != QDialog::Accepted)
        return a;
    a.result = IDOK;
    a.printer = handle;
    switch (dlg.printRange()) {
    case QAbstractPrintDialog::PageRange:
        a.range = PD_PAGENUMS;
        a.fromPage = (WORD)handle->printer.fromPage();
        a.toPage = (WORD)handle->printer.toPage();
        break;
    case QAbstractPrintDialog::Selection:
        a.range = PD_SELECTION;
        break;
    default:
        a.range = PD_ALLPAGES;
        break;
    }
    a.copies = (WORD)std::max(1, handle->printer.copyCount());
    return a;
}

// ---- the print dialog

CPrintDialog::CPrintDialog(BOOL, DWORD flags, CWnd* parent) : CCommonDialog(parent) {
    m_pd.Flags = flags;
    m_pd.hwndOwner = parent ? parent->m_hWnd : nullptr;
}

CPrintDialog::~CPrintDialog() = default;

INT_PTR CPrintDialog::DoModal() {
    PrintDialogRequest r;
    r.flags = m_pd.Flags;
    r.minPage = m_pd.nMinPage;
    r.maxPage = m_pd.nMaxPage;
    r.fromPage = m_pd.nFromPage;
    r.toPage = m_pd.nToPage;
    PrintDialogAnswer a = AfxGetDialogService().PrintDialog(m_pParentWnd, r);
    if (a.result != IDOK)
        return IDCANCEL;
    m_pd.Flags &= ~(PD_PAGENUMS | PD_SELECTION);
    // An answer with neither bit leaves both clear, which PrintRange and the page getters treat as
    // the whole document.
    m_pd.Flags |= a.range & (PD_PAGENUMS | PD_SELECTION);
    if (a.range == PD_PAGENUMS) {
        m_pd.nFromPage = a.fromPage;
        m_pd.nToPage = a.toPage;
    }
    m_pd.nCopies = std::max<WORD>(1, a.copies);
    m_outputFile = a.outputFile;
    m_printer = a.printer;
    // A dialog service may accept without supplying a printer. One is made here, and a given
    // output file turns it into a PDF writer; when the answer does bring a printer, that printer's
    // own output settings stand.
    if (!m_printer) {
        m_printer = std::make_shared<PrinterHandle>();
        if (!m_outputFile.IsEmpty()) {
            m_printer->printer.setOutputFormat(QPrinter::PdfFormat);
            m_printer->printer.setOutputFileName(QString::fromStdString(cp1250::ToUtf8(m_outputFile.view())));
        }
    }
    // Copies are left to the printer: OnFilePrint draws each page once, whatever the count.
    m_printer->printer.setCopyCount(m_pd.nCopies);
    return IDOK;
}

int CPrintDialog::GetFromPage() const {
    return PrintRange() ? m_pd.nFromPage : m_pd.nMinPage;
}

int CPrintDialog::GetToPage() const {
    return PrintRange() ? m_pd.nToPage : m_pd.nMaxPage;
}

CPrintInfo::CPrintInfo()
    : m_pPD(std::make_unique<CPrintDialog>(FALSE, PD_ALLPAGES | PD_USEDEVMODECOPIES | PD_NOSELECTION |
                                                      PD_HIDEPRINTTOFILE)) {}
CPrintInfo::~CPrintInfo() = default;

// ---- the view's print path

BOOL CView::OnPreparePrinting(CPrintInfo* info) {
    return DoPreparePrinting(info);
}

BOOL CView::DoPreparePrinting(CPrintInfo* info) {
    PRINTDLG& pd = info->m_pPD->m_pd;
    info->m_pPD->m_pParentWnd = this;
    // A known last page makes a range meaningful, so the dialog may offer page numbers.
    if (pd.nMaxPage != 0xFFFF && pd.nMaxPage >= pd.nMinPage)
        pd.Flags &= ~PD_NOPAGENUMS;
    // Start from the full span, so that a direct job, which returns before any dialog, has its
    // limits too.
    pd.nFromPage = pd.nMinPage;
    pd.nToPage = pd.nMaxPage;
    // Without a dialog the system's printer takes the job (OnFilePrint makes it).
    if (info->m_bDirect)
        return TRUE;
    if (info->m_pPD->DoModal() != IDOK)
        return FALSE;
    if (!info->m_pPD->PrintRange()) {
        pd.nFromPage = pd.nMinPage;
        pd.nToPage = pd.nMaxPage;
    }
    return TRUE;
}

void CView::OnBeginPrinting(CDC*, CPrintInfo*) {}

void CView::OnPrint(CDC* dc, CPrintInfo*) {
    OnDraw(dc);
}

void CView::OnEndPrinting(CDC*, CPrintInfo*) {}

void CView::OnFilePrint() {
    CPrintInfo info;
    if (!OnPreparePrinting(&info))
        return;
    PrinterHandle* handle = info.m_pPD->Printer();
    // Declared out here so that the printer behind the raw handle lasts for the whole job; the
    // painter, declared later, is destroyed before it.
    std::shared_ptr<PrinterHandle> direct;
    if (!handle) {
        direct = std::make_shared<PrinterHandle>();
        handle = direct.get();
    }
    QPrinter& printer = handle->printer;
    QPainter painter;
    // OnBeginPrinting and OnEndPrinting run only once the painter has started.
    if (!painter.begin(&printer)) {
        AfxMessageBox(cp1250::FromUtf8("A nyomtatás nem indítható el.").c_str(), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    CDC dc;
    AttachPainter(&dc, &painter, page.size(), printer.resolution(), printer.resolution());
    OnBeginPrinting(&dc, &info);
    // The last page may only be known once printing has begun.
    UINT first = std::max(info.GetFromPage(), info.GetMinPage());
    UINT last = std::min(info.GetToPage(), info.GetMaxPage());
    if (info.GetMaxPage() == 0xFFFF && info.GetToPage() == 0xFFFF)
        last = first; // an unknown length prints one page unless OnPrepareDC asks for more
    bool firstPage = true;
    // The continue flag is tested before each page, so clearing it while a page is drawn still
    // completes that page.
    for (info.m_nCurPage = first; info.m_nCurPage <= last && info.m_bContinuePrinting; ++info.m_nCurPage) {
        // Starting the painter has already opened the first page; a break before it would put out
        // a blank sheet.
        if (!firstPage)
            printer.newPage();
        firstPage = false;
        info.m_rectDraw = CRect(0, 0, page.width(), page.height());
        OnPrepareDC(&dc);
        OnPrint(&dc, &info);
    }
    // The painter is still active here, so an override can use the context; ending the painter
    // afterwards closes the job.
    OnEndPrinting(&dc, &info);
    painter.end();
}

// ---- tabbed text

CSize CDC::TabbedTextOut(int x, int y, const char* text, int count, int tabCount, const int* tabs,
                         int tabOrigin) {
    TEXTMETRIC tm;
    GetTextMetrics(&tm);
    // A single positive stop is a repeating interval; otherwise the interval is eight average
    // characters. The minimum of 1 keeps the division by step below valid.
    int step = tabCount == 1 && tabs && tabs[0] > 0 ? tabs[0] : 8 * std::max<LONG>(1, tm.tmAveCharWidth);
    int cx = x;
    int start = 0;
    // Running to i == count treats the end of the text as a delimiter, so the last run is drawn
    // too.
    for (int i = 0; i <= count; ++i) {
        if (i < count && text[i] != '\t')
            continue;
        if (i > start) {
            TextOut(cx, y, text + start, i - start);
            cx += GetTextExtent(text + start, i - start).cx;
        }
        if (i < count) {
            int rel = cx - tabOrigin;
            int next = -1;
            if (tabCount > 1 && tabs) {
                // The first stop beyond the current position wins, so the array has to be in
                // ascending order.
                for (int t = 0; t < tabCount; ++t)
                    if (tabs[t] > rel) {
                        next = tabs[t];
                        break;
                    }
            }
            // Past the last given stop, multiples of step take over. With step 64, an offset of 70
            // goes to 128, and so does exactly 64, since a tab moves forward even from a stop.
            if (next < 0)
                next = (rel / step + 1) * step;
            cx = tabOrigin + next;
        }
        start = i + 1;
    }
    return CSize(cx - x, tm.tmHeight);
}
