/*
 * Edits a letter's attachment list in place: files chosen or dropped are read whole, tested for
 * text or binary, and appended as records. Each list box row carries a pointer to its record, and
 * m_current is the record whose description and type are in the controls. StoreCurrent writes
 * those controls back, so it has to run before the selection moves or the dialog closes. Adding
 * and removing change m_parts at once, not on OK.
 */
#include "screens/AttachmentsDlg.h"

#include <vector>

#include "screens/WriteTexts.h"
#include "platform/base/CFile.h"
#include "platform/gui/CommonDialogs.h"
#include "platform/gui/Controls.h"
#include "platform/gui/DragDrop.h"

namespace {

enum : int {
    kList = 1041,
    kDescription = 1273,
    kType = 2392,
    kAdd = 1027,
    kRemove = 1028,
    kTypeBinary = 0,
    kTypeText = 1,
};

} // namespace

// The list has to start with the letter's text part, since OnInitDialog passes over the first
// record; a list made here therefore gets an empty one.
CAttachmentsDlg::CAttachmentsDlg(CAttachmentList* parts, CWnd* parent)
    : CIDDialog(IDD, parent), m_parts(parts) {
    if (!m_parts) {
        m_parts = new CAttachmentList;
        auto* text = new AttachmentRecord;
        text->SetData("", 0);
        text->m_partFlags = AttachmentRecord::kTextPart;
        m_parts->AddTail(text);
    }
    MapCommand(kAdd, &CAttachmentsDlg::OnAdd);
    MapCommand(kRemove, &CAttachmentsDlg::OnRemove);
    MapControl(LBN_SELCHANGE, kList, &CAttachmentsDlg::OnSelChange);
    MapMessage(WM_DROPFILES, &CAttachmentsDlg::OnDropFiles);
}

CAttachmentsDlg::~CAttachmentsDlg() = default;

// Both kinds of slash end a folder, so C:\docs/a.txt gives a.txt. With no slash the cut stays -1
// and the whole name is returned.
CString CAttachmentsDlg::BaseName(const CString& path) {
    int cut = -1;
    for (int i = 0; i < path.GetLength(); ++i)
        if (path[i] == '/' || path[i] == '\\')
            cut = i;
    return path.Mid(cut + 1);
}

WORD CAttachmentsDlg::DetectType(const BYTE* data, DWORD size) {
    int line = 0;
    DWORD counted = 0;
    for (DWORD i = 0; i < size; ++i) {
        BYTE c = data[i];
        if (c == '\n') {
            line = 0;
            continue;
        }
        // The count restarts after each line feed, so the 501st byte without one makes the data
        // binary. A carriage return counts as a byte of the line.
        if (++line > 500 || c == 0 || c == 0x0E || c == 0x0F || c == 0x1B)
            return kTypeBinary;
        // Taken as signed bytes, only DEL is above 126: accented letters count as text.
        if ((signed char)c > 126)
            ++counted;
    }
    // Whole-number division: 109 counted bytes in 1000 give 10 and still pass, 110 give 11 and do
    // not. The size test keeps an empty file from dividing by zero and leaves it text.
    if (size != 0 && counted * 100 / size > 10)
        return kTypeBinary;
    return kTypeText;
}

BOOL CAttachmentsDlg::OnInitDialog() {
    CIDDialog::OnInitDialog();
    DragAcceptFiles(TRUE);
    WriteLog("Files will be accepted\r\n");
    auto* list = static_cast<CListBox*>(GetDlgItem(kList));
    POSITION pos = m_parts->GetHeadPosition();
    if (pos)
        m_parts->GetNext(pos);
    while (pos && list) {
        AttachmentRecord* part = m_parts->GetNext(pos);
        int i = list->AddString(part->m_fileName);
        // The index comes from AddString because a sorted list box may put the row anywhere.
        list->SetItemDataPtr(i, part);
    }
    if (auto* combo = static_cast<CComboBox*>(GetDlgItem(kType))) {
        combo->AddString(WriteText(1251));
        combo->AddString(WriteText(1252));
        // The type can be changed only while a suitable part is selected, so the box starts
        // disabled.
        combo->EnableWindow(FALSE);
    }
    return TRUE;
}

void CAttachmentsDlg::OnDestroy() {
    DragAcceptFiles(FALSE);
    WriteLog("Files will be not accepted\r\n");
    CIDDialog::OnDestroy();
}

// Appends one file, or shows a message and leaves the list as it was.
BOOL CAttachmentsDlg::AddFile(const CString& path) {
    CFile file;
    if (!file.Open(path, CFile::modeRead)) {
        HuxMessageBox(1114, MB_OK, 9);
        return FALSE;
    }
    ULONGLONG size = 0;
    try {
        size = file.GetLength();
    } catch (const CFileException&) {
        file.Abort();
        HuxMessageBox(1114, MB_OK, 9);
        return FALSE;
    }
    ULONGLONG total = size;
    // The letter's own text part counts towards the limit too. The sum is 64 bits wide, so a huge
    // file cannot wrap it, and it is checked before memory is taken for the contents.
    for (POSITION pos = m_parts->GetHeadPosition(); pos;)
        total += m_parts->GetNext(pos)->m_size;
    if (total > kMaxTotalSize) {
        file.Abort();
        HuxMessageBox(1120, MB_OK, 2);
        return FALSE;
    }
    auto* part = new AttachmentRecord;
    part->m_fileName = BaseName(path);
    std::vector<BYTE> bytes((size_t)size);
    try {
        // A short read is thrown to the same handler as a read error, where the record, not yet in
        // the list, has to be deleted.
        if (size && file.Read(bytes.data(), (UINT)size) != (UINT)size)
            throw CFileException();
        file.Close();
    } catch (const CFileException&) {
        file.Abort();
        delete part;
        HuxMessageBox(1114, MB_OK, 9);
        return FALSE;
    }
    part->SetData(bytes.data(), (DWORD)size);
    // The two lowest flag bits hold the type; the other bits are kept.
    part->m_partFlags = (WORD)((part->m_partFlags & ~3) | DetectType(bytes.data(), (DWORD)size));
    m_parts->AddTail(part);
    if (auto* list = static_cast<CListBox*>(GetDlgItem(kList))) {
        int i = list->AddString(part->m_fileName);
        list->SetItemDataPtr(i, part);
        list->SetCurSel(i);
        // SetCurSel sends no LBN_SELCHANGE, so the handler is called by hand to store the previous
        // part's fields and show the new one's.
        OnSelChange();
    }
    return TRUE;
}

void CAttachmentsDlg::OnAdd() {
    FileDialogRequest request;
    request.open = true;
    request.title = WriteText(1113);
    request.filters.push_back({WriteText(1106), "*.*"});
    request.flags =
        OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER;
    FileDialogAnswer answer = AfxGetDialogService().FileDialog(this, request);
    if (answer.result != IDOK)
        return;
    // Each file stands alone: one that fails does not stop those after it.
    for (const CString& path : answer.paths)
        AddFile(path);
}

LRESULT CAttachmentsDlg::OnDropFiles(WPARAM wParam, LPARAM) {
    HDROP drop = reinterpret_cast<HDROP>(wParam);
    // The index 0xFFFFFFFF asks for the number of dropped files.
    UINT count = DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        char name[501] = {};
        if (DragQueryFile(drop, i, name, sizeof name) > 0)
            AddFile(name);
    }
    // Frees the memory the system holds for the drop, so the handle is dead after this.
    DragFinish(drop);
    return 0;
}

// Row 0 of the type box is stored as 2 and row 1 as 1. A part whose type bits are 0 keeps them, as
// its box is disabled in OnSelChange.
void CAttachmentsDlg::StoreCurrent() {
    if (!m_current)
        return;
    GetDlgItemText(kDescription, m_current->m_description);
    auto* combo = static_cast<CComboBox*>(GetDlgItem(kType));
    WORD type = m_current->m_partFlags & 3;
    if (type != 0 && combo && combo->GetCurSel() >= 0)
        m_current->m_partFlags =
            (WORD)((m_current->m_partFlags & ~3) | (combo->GetCurSel() == 0 ? 2 : kTypeText));
}

void CAttachmentsDlg::OnSelChange() {
    // Has to come first, while the controls still hold the old part's values and m_current still
    // points to it.
    StoreCurrent();
    auto* list = static_cast<CListBox*>(GetDlgItem(kList));
    int i = list ? list->GetCurSel() : -1;
    m_current = i >= 0 ? static_cast<AttachmentRecord*>(list->GetItemDataPtr(i)) : nullptr;
    auto* combo = static_cast<CComboBox*>(GetDlgItem(kType));
    SetDlgItemText(kDescription, m_current ? m_current->m_description : CString());
    if (combo) {
        WORD type = m_current ? (m_current->m_partFlags & 3) : 0;
        // Types 0 and 2 both show as row 0, and no selection clears the box.
        combo->SetCurSel(m_current ? (type == kTypeText ? 1 : 0) : -1);
        combo->EnableWindow(m_current && (type == 1 || type == 2));
    }
}

void CAttachmentsDlg::OnOK() {
    // Edits of the part still selected have not been stored by any selection change.
    StoreCurrent();
    EndDialog(IDOK);
}

void CAttachmentsDlg::OnRemove() {
    auto* list = static_cast<CListBox*>(GetDlgItem(kList));
    int i = list ? list->GetCurSel() : -1;
    if (i < 0) {
        m_current = nullptr;
        return;
    }
    auto* part = static_cast<AttachmentRecord*>(list->GetItemDataPtr(i));
    list->DeleteString((UINT)i);
    // The record is deleted only if it was found in the list, and after both the row and the list
    // entry are gone.
    if (POSITION pos = m_parts->Find(part)) {
        m_parts->RemoveAt(pos);
        delete part;
    }
    // Otherwise the next StoreCurrent would write into the deleted record.
    m_current = nullptr;
    SetDlgItemText(kDescription, "");
    if (auto* combo = static_cast<CComboBox*>(GetDlgItem(kType))) {
        combo->SetCurSel(-1);
        combo->EnableWindow(FALSE);
    }
}
