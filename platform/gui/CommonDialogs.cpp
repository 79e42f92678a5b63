/*
 * Dialog classes fill a request, hand it to the current CDialogService and turn the answer back
 * into the fields and getters their callers read. The service is either the Qt implementation or a
 * CScriptedDialogs object, which puts itself in place while it lives and answers from queues.
 * CFileDialog does its own checking on top, so both services go through the same messages and
 * questions, and it repeats the request until an answer passes or is cancelled.
 */
#include "platform/gui/CommonDialogs.h"

#include <QColorDialog>
#include <QFileDialog>
#include <cstring>

#include "platform/base/Cp1250.h"
#include "platform/base/FileSystem.h"
#include "platform/gui/App.h"
#include "platform/gui/GuiInternal.h"

PrintDialogAnswer ToolkitPrintDialog(CWnd* owner, const PrintDialogRequest& request); // Print.cpp

namespace {

// Without an owner the main window stands in. The result is the top-level widget around the owner,
// or null, which leaves the Qt dialog without a parent.
QWidget* OwnerWidget(CWnd* owner) {
    if (!owner)
        owner = AfxGetMainWnd();
    WndImpl* impl = WndImpl::Of(owner);
    return impl && impl->widget ? impl->widget->window() : nullptr;
}

class ToolkitDialogs final : public CDialogService {
public:
    int MessageBox(CWnd* owner, const CString& text, const CString& caption, UINT type) override {
        return AfxToolkitMessageBox(owner, text, caption, type);
    }

    FileDialogAnswer FileDialog(CWnd* owner, const FileDialogRequest& r) override {
        EnsureApplication();
        QFileDialog dlg(OwnerWidget(owner), ToQString(r.title), ToQString(r.initialDir));
        dlg.setAcceptMode(r.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
        // Multiple selection is tested first, so it wins over the must-exist flag when both are
        // set.
        if (r.open)
            dlg.setFileMode(r.flags & OFN_ALLOWMULTISELECT ? QFileDialog::ExistingFiles
                            : r.flags & OFN_FILEMUSTEXIST  ? QFileDialog::ExistingFile
                                                           : QFileDialog::AnyFile);
        // The overwrite question is the dialog class's, so that scripted runs ask it too.
        dlg.setOption(QFileDialog::DontConfirmOverwrite);
        QStringList filters;
        // Qt wants the patterns in parentheses and separated by spaces. A label's own closing
        // parenthesis part is cut first, so "Mail (*.eml)" with "*.eml;*.txt" becomes "Mail (*.eml
        // *.txt)" and not a label with two lists.
        for (const auto& [label, patterns] : r.filters) {
            QString l = ToQString(label);
            int paren = (int)l.lastIndexOf(QLatin1Char('('));
            if (paren > 0 && l.endsWith(QLatin1Char(')')))
                l = l.left(paren).trimmed();
            filters << l + QStringLiteral(" (") +
                           ToQString(patterns).replace(QLatin1Char(';'), QLatin1Char(' ')) + QLatin1Char(')');
        }
        if (!filters.isEmpty()) {
            dlg.setNameFilters(filters);
            // The request counts filters from 1, the list from 0; an index past the end selects an
            // empty name.
            dlg.selectNameFilter(filters.value(std::max(0, r.filterIndex - 1)));
        }
        if (!r.fileName.IsEmpty())
            dlg.selectFile(ToQString(r.fileName));
        FileDialogAnswer a;
        if (dlg.exec() != QDialog::Accepted)
            return a;
        a.result = IDOK;
        for (const QString& f : dlg.selectedFiles())
            a.paths.push_back(FromQString(f));
        // A filter that is not found gives -1 + 1 = 0, which is raised to 1, so the answer's index
        // is at least 1 even without filters.
        a.filterIndex = std::max(1, (int)filters.indexOf(dlg.selectedNameFilter()) + 1);
        return a;
    }

    ColorDialogAnswer ColorDialog(CWnd* owner, const ColorDialogRequest& r) override {
        EnsureApplication();
        QColorDialog dlg(r.flags & CC_RGBINIT ? ToQColor(r.initial) : QColor(Qt::black), OwnerWidget(owner));
        ColorDialogAnswer a;
        if (dlg.exec() != QDialog::Accepted)
            return a;
        a.result = IDOK;
        a.color = FromQColor(dlg.selectedColor());
        return a;
    }

    PrintDialogAnswer PrintDialog(CWnd* owner, const PrintDialogRequest& r) override {
        return ToolkitPrintDialog(owner, r);
    }
};

ToolkitDialogs g_toolkit;
// Null stands for the toolkit service. The pointer is not owned, so an installed service must
// outlive its use.
CDialogService* g_service = nullptr;

// "a|b|c|d||" as (label, patterns) pairs.
std::vector<std::pair<CString, CString>> ParseFilter(const char* filter) {
    // "Text|*.txt|All|*.*||" splits into five parts, the last one empty. The loop below takes
    // pairs only, giving (Text, *.txt) and (All, *.*), and the odd part drops out.
    std::vector<std::pair<CString, CString>> out;
    if (!filter)
        return out;
    std::vector<CString> parts;
    CString cur;
    for (const char* p = filter; *p; ++p) {
        if (*p == '|') {
            parts.push_back(cur);
            cur.Empty();
        } else {
            cur += *p;
        }
    }
    // Catches a last pattern that has no closing bar.
    if (!cur.IsEmpty())
        parts.push_back(cur);
    for (size_t i = 0; i + 1 < parts.size(); i += 2)
        if (!parts[i].IsEmpty())
            out.emplace_back(parts[i], parts[i + 1]);
    return out;
}

CString NameOf(const CString& path) {
    int slash = path.ReverseFind('/');
    return slash < 0 ? path : path.Mid(slash + 1);
}

// "/home/a.txt" gives "/home", "/a.txt" keeps the root as "/", and a bare name gives an empty
// string, which callers read as no folder.
CString FolderOf(const CString& path) {
    int slash = path.ReverseFind('/');
    return slash < 0 ? CString() : slash == 0 ? CString("/") : path.Left(slash);
}

// The literals here are UTF-8 while the program's strings are in code page 1250, so accented text
// must pass through this before it is joined to a CString.
CString Hungarian(const char* utf8) {
    return CString(cp1250::FromUtf8(utf8));
}

} // namespace

// Looked up at each use rather than stored, so a scripted service installed later takes effect at
// once.
CDialogService& AfxGetDialogService() {
    return g_service ? *g_service : g_toolkit;
}

void AfxSetDialogService(CDialogService* service) {
    g_service = service;
}

// ---- scripted answers

CScriptedDialogs::CScriptedDialogs() : m_previous(g_service) {
    // The service in force was saved by the initialiser before this line replaces it, which lets
    // scripted objects nest.
    g_service = this;
}

CScriptedDialogs::~CScriptedDialogs() {
    // Restores only while this object is still the installed one, so a service set in the meantime
    // stays. Nested objects must therefore go in reverse order of creation.
    if (g_service == this)
        g_service = m_previous;
}

int CScriptedDialogs::MessageBox(CWnd*, const CString& text, const CString& caption, UINT type) {
    // Boxes are recorded before they are answered, so a run can check them even when no answer was
    // queued.
    boxesSeen.push_back({text, caption, type});
    if (!boxes.empty()) {
        int a = boxes.front();
        boxes.pop_front();
        return a;
    }
    // With the queue empty the box gets the cautious reply: an overwrite question is answered No,
    // and types other than OK and Yes/No are cancelled.
    switch (type & MB_TYPEMASK) {
    case MB_OK:
        return IDOK;
    case MB_YESNO:
        return IDNO;
    default:
        return IDCANCEL;
    }
}

// Records the request and takes the oldest queued answer. An empty queue gives a
// default-constructed answer, the same value the toolkit service returns when its dialog is not
// accepted.
template <class Answer, class Request>
static Answer Next(std::deque<Answer>& q, std::vector<Request>& seen, const Request& r) {
    seen.push_back(r);
    if (q.empty())
        return Answer{};
    Answer a = q.front();
    q.pop_front();
    return a;
}

FileDialogAnswer CScriptedDialogs::FileDialog(CWnd*, const FileDialogRequest& r) {
    return Next(files, filesSeen, r);
}

ColorDialogAnswer CScriptedDialogs::ColorDialog(CWnd*, const ColorDialogRequest& r) {
    return Next(colors, colorsSeen, r);
}

PrintDialogAnswer CScriptedDialogs::PrintDialog(CWnd*, const PrintDialogRequest& r) {
    return Next(printers, printersSeen, r);
}

// ---- the file dialog

CFileDialog::CFileDialog(BOOL openFileDialog, LPCTSTR defExt, LPCTSTR fileName, DWORD flags, LPCTSTR filter,
                         CWnd* parent)
    : CCommonDialog(parent), m_open(openFileDialog), m_filters(ParseFilter(filter)) {
    // Kept without its dot, ".txt" as "txt", because the dot is added when a name is completed.
    if (defExt)
        m_defExt = *defExt == '.' ? defExt + 1 : defExt;
    if (fileName)
        m_fileName = fileName;
    for (const auto& [label, patterns] : m_filters) {
        m_filterText += label;
        m_filterText += '\0';
        m_filterText += patterns;
        m_filterText += '\0';
    }
    // The pointers set from here on lead into this object's own members. m_filterText, m_defExt
    // and m_buffer must keep their storage while m_ofn is in use, and a plain copy of the object
    // would still point at the original.
    m_ofn.Flags = flags | OFN_EXPLORER;
    m_ofn.hwndOwner = parent ? parent->m_hWnd : nullptr;
    m_ofn.lpstrFilter = m_filters.empty() ? nullptr : m_filterText.c_str();
    m_ofn.lpstrDefExt = m_defExt.IsEmpty() ? nullptr : m_defExt.c_str();
    // An initial name longer than the buffer is cut to fit and stays terminated.
    snprintf(m_buffer, sizeof(m_buffer), "%s", m_fileName.c_str());
    m_ofn.lpstrFile = m_buffer;
    m_ofn.nMaxFile = sizeof(m_buffer);
}

// The checks the dialog makes before it closes: names completed with the default extension,
// existing files and folders where the flags ask for them, and the overwrite question.
bool CFileDialog::Acceptable(const FileDialogAnswer& a, std::vector<CString>* paths) {
    // Returns true only when the whole selection passes; on false the output may hold the paths
    // accepted so far and must not be used.
    CString caption =
        m_ofn.lpstrTitle ? CString(m_ofn.lpstrTitle) : Hungarian(m_open ? "Megnyitás" : "Mentés");
    CDialogService& service = AfxGetDialogService();
    paths->clear();
    for (CString p : a.paths) {
        if (p.IsEmpty())
            return false;
        if (!m_open) {
            CString name = NameOf(p);
            // A dot anywhere in the name counts as an extension: "report" is completed, "v1.2" is
            // left as it is.
            if (name.Find('.') < 0) {
                CString ext = m_defExt;
                if (a.filterIndex >= 1 && a.filterIndex <= (int)m_filters.size()) {
                    // A concrete pattern of the chosen type ("*.eml") gives its extension.
                    CString pat = m_filters[a.filterIndex - 1].second;
                    // Only the first pattern counts: "*.jpg;*.jpeg" gives "jpg". "*.*" has a
                    // wildcard after the dot, so the default extension stays.
                    int semi = pat.Find(';');
                    if (semi >= 0)
                        pat = pat.Left(semi);
                    if (pat.Left(2) == "*." && pat.Find('*', 2) < 0 && pat.Find('?') < 0)
                        ext = pat.Mid(2);
                }
                if (!ext.IsEmpty())
                    p += "." + ext;
            }
        }
        // Taken after the extension was added, so the checks below, the overwrite question
        // included, concern the final name. A bare name has no folder and skips the folder check.
        CString folder = FolderOf(p);
        if ((m_ofn.Flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) && !folder.IsEmpty() &&
            !IsDirectoryPath(folder)) {
            service.MessageBox(
                m_pParentWnd,
                p + Hungarian("\nAz elérési út nem létezik.\nEllenőrizze, hogy helyes-e a megadott "
                              "elérési út."),
                caption, MB_OK | MB_ICONEXCLAMATION);
            return false;
        }
        if (m_open && (m_ofn.Flags & OFN_FILEMUSTEXIST) && !FileExists(p)) {
            service.MessageBox(
                m_pParentWnd,
                p + Hungarian("\nA fájl nem található.\nEllenőrizze, hogy helyes-e a megadott fájlnév."),
                caption, MB_OK | MB_ICONEXCLAMATION);
            return false;
        }
        if (!m_open && (m_ofn.Flags & OFN_OVERWRITEPROMPT) && FileExists(p) &&
            service.MessageBox(m_pParentWnd, p + Hungarian(" már létezik.\nLecseréli?"), caption,
                               MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
            return false;
        paths->push_back(p);
    }
    // An accepted answer without paths counts as a failure too, and FillBuffer relies on this when
    // it takes the first path.
    return !paths->empty();
}

// The caller's buffer gets the names when they fit; a Linux path longer than the buffer is
// kept by the dialog alone rather than cut.
void CFileDialog::FillBuffer() {
    if (!m_ofn.lpstrFile || m_ofn.nMaxFile == 0)
        return;
    // One path is stored as "/home/a.txt" and two NULs. Several are stored as the folder, then the
    // bare names, each ended by a NUL, with one more NUL closing the list; the folder is that of
    // the first path.
    std::string out;
    CString first = m_paths.front();
    if (m_paths.size() == 1) {
        out = first.c_str();
        out += '\0';
        m_ofn.nFileOffset = (WORD)(FolderOf(first).GetLength() + (FolderOf(first).IsEmpty() ? 0 : 1));
    } else {
        out = FolderOf(first).c_str();
        out += '\0';
        // The folder and its NUL come before the first name, so the size so far is its offset: 6
        // for "/home".
        m_ofn.nFileOffset = (WORD)out.size();
        for (const CString& p : m_paths) {
            out += NameOf(p).c_str();
            out += '\0';
        }
    }
    out += '\0';
    CString name = NameOf(first);
    int dot = name.ReverseFind('.');
    // Points just past the last dot of the first name: offset 6 and "a.txt" give 6 + 1 + 1 = 8.
    // Zero means no extension.
    m_ofn.nFileExtension = dot < 0 ? 0 : (WORD)(m_ofn.nFileOffset + dot + 1);
    // The size already counts the closing NULs, so an exact fit is accepted.
    if (out.size() <= m_ofn.nMaxFile)
        memcpy(m_ofn.lpstrFile, out.data(), out.size());
    else
        m_ofn.lpstrFile[0] = '\0';
}

INT_PTR CFileDialog::DoModal() {
    // Read from m_ofn now rather than at construction, so changes the caller made to the title,
    // flags, filter index or buffer in between count.
    FileDialogRequest r;
    r.open = m_open != FALSE;
    r.title = m_ofn.lpstrTitle ? m_ofn.lpstrTitle : "";
    r.filters = m_filters;
    r.filterIndex = std::max<int>(1, (int)m_ofn.nFilterIndex);
    r.defaultExt = m_defExt;
    r.fileName = m_ofn.lpstrFile ? CString(m_ofn.lpstrFile) : m_fileName;
    r.initialDir = m_ofn.lpstrInitialDir ? m_ofn.lpstrInitialDir : "";
    r.flags = m_ofn.Flags;
    // Cleared before asking, so after a cancel the path getters return empty strings instead of an
    // earlier choice.
    m_paths.clear();
    // Ends only on a cancel or an acceptable answer. A refused scripted answer uses up the next
    // queued one, and an empty queue then has to end the loop through its default answer.
    for (;;) {
        FileDialogAnswer a = AfxGetDialogService().FileDialog(m_pParentWnd, r);
        if (a.result != IDOK)
            return IDCANCEL;
        // Extra paths are dropped before the checks, so no message is shown about a file the
        // caller did not allow.
        if (!(r.flags & OFN_ALLOWMULTISELECT) && a.paths.size() > 1)
            a.paths.resize(1);
        std::vector<CString> paths;
        if (Acceptable(a, &paths)) {
            m_paths = paths;
            m_ofn.nFilterIndex = (DWORD)a.filterIndex;
            FillBuffer();
            return IDOK;
        }
        // Asked again, as the dialog stays open after such a message.
        if (!a.paths.empty())
            r.fileName = NameOf(a.paths.front());
    }
}

CString CFileDialog::GetPathName() const {
    return m_paths.empty() ? CString() : m_paths.front();
}

CString CFileDialog::GetFileName() const {
    return NameOf(GetPathName());
}

CString CFileDialog::GetFileExt() const {
    CString name = GetFileName();
    int dot = name.ReverseFind('.');
    return dot < 0 ? CString() : name.Mid(dot + 1);
}

CString CFileDialog::GetFileTitle() const {
    CString name = GetFileName();
    // The last dot divides the name: "a.tar.gz" has the title "a.tar" and the extension "gz".
    int dot = name.ReverseFind('.');
    return dot < 0 ? name : name.Left(dot);
}

CString CFileDialog::GetFolderPath() const {
    return FolderOf(GetPathName());
}

POSITION CFileDialog::GetStartPosition() const {
    // Positions are indexes plus one, which leaves null free to mean the end.
    return m_paths.empty() ? nullptr : reinterpret_cast<POSITION>(static_cast<intptr_t>(1));
}

CString CFileDialog::GetNextPathName(POSITION& pos) const {
    // A null position wraps around here, but the test below returns before the index is used. With
    // two paths, position 1 returns the first and moves to 2, which returns the second and sets
    // null.
    size_t i = static_cast<size_t>(reinterpret_cast<intptr_t>(pos)) - 1;
    if (!pos || i >= m_paths.size()) {
        pos = nullptr;
        return CString();
    }
    pos = i + 1 < m_paths.size() ? reinterpret_cast<POSITION>(static_cast<intptr_t>(i + 2)) : nullptr;
    return m_paths[i];
}

// ---- the colour dialog

CColorDialog::CColorDialog(COLORREF initial, DWORD flags, CWnd* parent) : CCommonDialog(parent) {
    // The one field carries the starting colour in and the chosen one out, so a cancel leaves the
    // starting colour there.
    m_cc.rgbResult = initial;
    m_cc.Flags = flags;
    m_cc.hwndOwner = parent ? parent->m_hWnd : nullptr;
}

INT_PTR CColorDialog::DoModal() {
    // The toolkit service uses the starting colour only with CC_RGBINIT among the flags; otherwise
    // it starts from black.
    ColorDialogAnswer a = AfxGetDialogService().ColorDialog(m_pParentWnd, {m_cc.rgbResult, m_cc.Flags});
    if (a.result != IDOK)
        return IDCANCEL;
    m_cc.rgbResult = a.color;
    return IDOK;
}
