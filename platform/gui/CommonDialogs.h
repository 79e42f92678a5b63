#pragma once
// The common dialogs (open and save file, colour, print) and the one dialog service that every
// standard dialog and message box asks. The default service shows the toolkit's dialogs; a test
// installs scripted answers, so that no test ever waits on a dialog.
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "platform/base/Collections.h"
#include "platform/gui/CWnd.h"

#define OFN_READONLY 0x00000001u
#define OFN_OVERWRITEPROMPT 0x00000002u
#define OFN_HIDEREADONLY 0x00000004u
#define OFN_NOCHANGEDIR 0x00000008u
#define OFN_ALLOWMULTISELECT 0x00000200u
#define OFN_PATHMUSTEXIST 0x00000800u
#define OFN_FILEMUSTEXIST 0x00001000u
#define OFN_EXPLORER 0x00080000u
#define CC_RGBINIT 0x00000001u
#define CC_FULLOPEN 0x00000002u
#define PD_ALLPAGES 0x00000000u
#define PD_SELECTION 0x00000001u
#define PD_PAGENUMS 0x00000002u
#define PD_NOSELECTION 0x00000004u
#define PD_NOPAGENUMS 0x00000008u
#define PD_PRINTTOFILE 0x00000020u
#define PD_RETURNDC 0x00000100u
#define PD_USEDEVMODECOPIES 0x00040000u
#define PD_HIDEPRINTTOFILE 0x00100000u

// What a file dialog asks: filters are (label, patterns) pairs, patterns separated by ';'.
struct FileDialogRequest {
    bool open = true;
    CString title;
    std::vector<std::pair<CString, CString>> filters;
    int filterIndex = 1; // from 1
    CString defaultExt;  // without the full stop
    CString fileName;    // the name proposed
    CString initialDir;
    DWORD flags = 0;
};
// The chosen files as full paths, and the file type chosen (from 1).
struct FileDialogAnswer {
    INT_PTR result = IDCANCEL;
    std::vector<CString> paths;
    int filterIndex = 1;
};

struct ColorDialogRequest {
    COLORREF initial = 0;
    DWORD flags = 0;
};
struct ColorDialogAnswer {
    INT_PTR result = IDCANCEL;
    COLORREF color = 0;
};

struct PrintDialogRequest {
    DWORD flags = 0;
    WORD minPage = 1, maxPage = 0xFFFF;
    WORD fromPage = 1, toPage = 0xFFFF;
};
struct PrinterHandle;
// The printer: the one the toolkit's dialog set up, else an output file (a PDF), else the
// system's default printer.
struct PrintDialogAnswer {
    INT_PTR result = IDCANCEL;
    std::shared_ptr<PrinterHandle> printer;
    CString outputFile;
    DWORD range = PD_ALLPAGES; // PD_ALLPAGES, PD_PAGENUMS or PD_SELECTION
    WORD fromPage = 1, toPage = 1;
    WORD copies = 1;
};

class CDialogService {
public:
    virtual ~CDialogService() = default;
    virtual int MessageBox(CWnd* owner, const CString& text, const CString& caption, UINT type) = 0;
    virtual FileDialogAnswer FileDialog(CWnd* owner, const FileDialogRequest& request) = 0;
    virtual ColorDialogAnswer ColorDialog(CWnd* owner, const ColorDialogRequest& request) = 0;
    virtual PrintDialogAnswer PrintDialog(CWnd* owner, const PrintDialogRequest& request) = 0;
};

// The service in use: the toolkit's dialogs unless another is installed (null puts them back).
CDialogService& AfxGetDialogService();
void AfxSetDialogService(CDialogService* service);

// Answers that a test scripts: each dialog takes the next answer of its queue, and a dialog
// whose queue is empty is cancelled (a message box gets the answer that does nothing). Every
// request is kept for the test to read. It installs itself while it lives.
class CScriptedDialogs final : public CDialogService {
public:
    CScriptedDialogs();
    ~CScriptedDialogs() override;
    CScriptedDialogs(const CScriptedDialogs&) = delete;
    CScriptedDialogs& operator=(const CScriptedDialogs&) = delete;

    struct BoxSeen {
        CString text, caption;
        UINT type;
    };
    std::deque<int> boxes;
    std::deque<FileDialogAnswer> files;
    std::deque<ColorDialogAnswer> colors;
    std::deque<PrintDialogAnswer> printers;
    std::vector<BoxSeen> boxesSeen;
    std::vector<FileDialogRequest> filesSeen;
    std::vector<ColorDialogRequest> colorsSeen;
    std::vector<PrintDialogRequest> printersSeen;

    int MessageBox(CWnd* owner, const CString& text, const CString& caption, UINT type) override;
    FileDialogAnswer FileDialog(CWnd* owner, const FileDialogRequest& request) override;
    ColorDialogAnswer ColorDialog(CWnd* owner, const ColorDialogRequest& request) override;
    PrintDialogAnswer PrintDialog(CWnd* owner, const PrintDialogRequest& request) override;

private:
    CDialogService* m_previous;
};

// The toolkit's message box, for a service that shows real dialogs.
int AfxToolkitMessageBox(CWnd* owner, const CString& text, const CString& caption, UINT type);

class CCommonDialog {
public:
    explicit CCommonDialog(CWnd* parent) : m_pParentWnd(parent) {}
    virtual ~CCommonDialog() = default;
    virtual INT_PTR DoModal() = 0;
    CWnd* m_pParentWnd;
};

struct OPENFILENAME {
    DWORD lStructSize = sizeof(OPENFILENAME);
    HWND hwndOwner = nullptr;
    LPCTSTR lpstrFilter = nullptr; // label NUL patterns NUL ... NUL
    DWORD nFilterIndex = 1;
    LPTSTR lpstrFile = nullptr;
    DWORD nMaxFile = 0;
    LPCTSTR lpstrInitialDir = nullptr;
    LPCTSTR lpstrTitle = nullptr;
    DWORD Flags = 0;
    WORD nFileOffset = 0;
    WORD nFileExtension = 0;
    LPCTSTR lpstrDefExt = nullptr;
};

// The file dialog. The filter is "label|patterns|label|patterns||". With OFN_ALLOWMULTISELECT
// several files come back as "folder NUL name NUL name NUL NUL" in lpstrFile, one file as its
// full path. The chosen names are kept in the dialog as well, so that GetPathName and
// GetNextPathName give them even when the caller's buffer is too short for a Linux path.
class CFileDialog : public CCommonDialog {
public:
    CFileDialog(BOOL openFileDialog, LPCTSTR defExt = nullptr, LPCTSTR fileName = nullptr,
                DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCTSTR filter = nullptr,
                CWnd* parent = nullptr);
    INT_PTR DoModal() override;
    CString GetPathName() const;
    CString GetFileName() const;
    CString GetFileExt() const;
    CString GetFileTitle() const;
    CString GetFolderPath() const;
    POSITION GetStartPosition() const;
    CString GetNextPathName(POSITION& pos) const;

    OPENFILENAME m_ofn;

private:
    bool Acceptable(const FileDialogAnswer& answer, std::vector<CString>* paths);
    void FillBuffer();
    BOOL m_open;
    CString m_defExt, m_fileName, m_filterText;
    std::vector<std::pair<CString, CString>> m_filters;
    char m_buffer[260] = {};
    std::vector<CString> m_paths;
};

struct CHOOSECOLOR {
    DWORD lStructSize = sizeof(CHOOSECOLOR);
    HWND hwndOwner = nullptr;
    COLORREF rgbResult = 0;
    COLORREF* lpCustColors = nullptr;
    DWORD Flags = 0;
};

class CColorDialog : public CCommonDialog {
public:
    explicit CColorDialog(COLORREF initial = 0, DWORD flags = 0, CWnd* parent = nullptr);
    INT_PTR DoModal() override;
    COLORREF GetColor() const { return m_cc.rgbResult; }
    CHOOSECOLOR m_cc;
};

// The print dialog's fields the print path reads.
struct PRINTDLG {
    DWORD lStructSize = sizeof(PRINTDLG);
    HWND hwndOwner = nullptr;
    DWORD Flags = 0;
    WORD nFromPage = 1, nToPage = 0xFFFF, nMinPage = 1, nMaxPage = 0xFFFF, nCopies = 1;
};

// The print dialog: the printer it chose stays with the dialog until it goes.
class CPrintDialog : public CCommonDialog {
public:
    explicit CPrintDialog(BOOL printSetupOnly,
                          DWORD flags = PD_ALLPAGES | PD_USEDEVMODECOPIES | PD_NOPAGENUMS |
                                        PD_HIDEPRINTTOFILE | PD_NOSELECTION,
                          CWnd* parent = nullptr);
    ~CPrintDialog() override;
    INT_PTR DoModal() override;
    int GetFromPage() const;
    int GetToPage() const;
    int GetCopies() const { return m_pd.nCopies; }
    BOOL PrintAll() const { return !PrintRange() && !PrintSelection(); }
    BOOL PrintRange() const { return (m_pd.Flags & PD_PAGENUMS) != 0; }
    BOOL PrintSelection() const { return (m_pd.Flags & PD_SELECTION) != 0; }
    // The output file, or empty for the system's printer.
    CString GetOutputFile() const { return m_outputFile; }
    PrinterHandle* Printer() const { return m_printer.get(); }

    PRINTDLG m_pd;

private:
    CString m_outputFile;
    std::shared_ptr<PrinterHandle> m_printer;
};
