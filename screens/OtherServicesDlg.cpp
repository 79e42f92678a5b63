/*
 * Runs the commands a flat offers without its folders being open: saving chosen folders to an
 * archive, restoring them, exporting and importing mail files, and editing the flat key and name
 * plate. COtherServicesDlg is the hub. Its archive and mail file commands collect a path and a
 * folder choice through smaller dialogs, build an ArchiveFlat from the current flat, and hand the
 * work to the archive or mail file functions. The folder lists come in two layouts, with and
 * without the outbox, and list positions equal folder numbers just in the first. The smaller
 * dialogs change no mail; they leave the choice in public members that the command reads after
 * IDOK.
 */
#include "screens/OtherServicesDlg.h"

#include <ctime>

#include "core/HuxApp.h"
#include "core/HuxDoc.h"
#include "core/UserSlot.h"
#include "mailsec/MailFile.h"
#include "platform/gui/App.h"
#include "platform/gui/CommonDialogs.h"
#include "platform/gui/Controls.h"
#include "screens/EntranceDlgs.h"

namespace {

// Ids are unique per dialog, not across this list: kExtend and kLargeFont are both 2306, one on
// the archive loading dialog and the other on the main one.
enum : int {
    kList = 1040,
    kTargetCombo = 1012,
    kOverwrite = 2304,
    kExtend = 2306,
    kCreateArchive = 2320,
    kLoadArchive = 2328,
    kExportMail = 2347,
    kImportMail = 2355,
    kRefill = 1036,
    kFlatKey = 2386,
    kNamePlate = 2387,
    kSmallFont = 2309,
    kLargeFont = 2306,
    kHelpButton = 2385,
};

constexpr UINT kCrossRestore = 1196;
constexpr UINT kReplaceWall = 1197;
constexpr UINT kImportStopped = 1204;

// The picture of each message the commands show.
int PictureOf(UINT id) {
    // An id that is not listed gets picture 9, so a new message that is not an error needs its own
    // case here.
    switch (id) {
    case 1179:
    case 1198:
        return 1;
    case 1182:
    case 1192:
    case 1200:
    case 1203:
        return 4;
    case 1086:
    case 1221:
    case 1232:
    case kCrossRestore:
        return 8;
    default:
        return 9;
    }
}

// With a suffix the text has to be loaded first so the suffix can be appended; without one the box
// takes the id itself. The archive functions report through this by way of the callbacks below.
void Tell(UINT id, const CString& suffix = CString()) {
    if (suffix.IsEmpty()) {
        HuxMessageBox(id, MB_OK, PictureOf(id));
        return;
    }
    CString text;
    text.LoadString(id);
    HuxMessageBoxText(text + suffix, MB_OK, PictureOf(id));
}

CString Text(UINT id) {
    CString s;
    s.LoadString(id);
    return s;
}

// Null when there is no document or no current flat. The commands test for it before they show
// anything.
UserSlot* FlatOf(CHuxDoc* doc) {
    return doc ? doc->m_currentFlat : nullptr;
}

// Gives four names per drawer row and pads with empty strings when fewer are stored, so index i
// stays drawer i. With 2 rows and 6 stored names the result has 8 entries, the last two empty.
std::vector<CString> DrawerNames(const UserSlot& flat) {
    std::vector<CString> names;
    int n = (int)flat.m_drawerRows * 4;
    for (int i = 0; i < n; ++i)
        names.push_back(i < flat.m_drawerNames.GetSize() ? flat.m_drawerNames[i] : CString());
    return names;
}

// Trash, wall newspaper, (outbox,) cabinet, then the drawers.
void FillFolders(CListBox* list, CComboBox* combo, CHuxDoc* doc, BOOL withOutbox) {
    // With the outbox, positions equal folder numbers: 0 trash, 1 wall newspaper, 2 outbox, 3
    // cabinet, 4 the first drawer. Without it, everything from the cabinet on moves up by one, and
    // the two functions below must convert.
    std::vector<CString> items = {Text(1172), Text(34007)};
    if (withOutbox)
        items.push_back(Text(1173));
    items.push_back(Text(1174));
    if (UserSlot* flat = FlatOf(doc))
        for (const CString& n : DrawerNames(*flat))
            items.push_back(n);
    for (const CString& s : items) {
        if (list)
            list->AddString(s);
        if (combo)
            combo->AddString(s);
    }
}

// Without the outbox, position p stands for folder p below 2 and p + 1 from there on.
int FolderOfPosition(int p) {
    // Position 2 is the cabinet, folder 3, and position 3 is the first drawer, folder 4.
    return p < 2 ? p : p + 1;
}
int PositionOfFolder(int f) {
    // Folder 4 goes back to position 3. The outbox, folder 2, has no place in this layout and
    // would come out as 1, the wall newspaper's position.
    return f < 2 ? f : f - 1;
}

// Row numbers come out in ascending order. GetSel answers a negative value on error, so the test
// is for more than 0.
std::vector<int> Selected(CListBox* list) {
    std::vector<int> out;
    if (!list)
        return out;
    for (int i = 0; i < list->GetCount(); ++i)
        if (list->GetSel(i) > 0)
            out.push_back(i);
    return out;
}

// Returns an empty string when the user cancels. For archives their own file type comes first in
// the filter, followed by the entry for all files.
CString AskFile(CWnd* parent, BOOL open, UINT title, BOOL archive) {
    CString filter;
    if (archive)
        filter = Text(1177) + "|" + Text(1178) + "|";
    filter += Text(1106) + "|*.*||";
    DWORD flags = open ? OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY
                       : OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
    CFileDialog dlg(open, nullptr, nullptr, flags, filter, parent);
    // lpstrTitle keeps just a pointer, so the caption must be a local that lives until DoModal
    // returns.
    CString caption = Text(title);
    dlg.m_ofn.lpstrTitle = caption;
    if (dlg.DoModal() != IDOK)
        return CString();
    return dlg.GetPathName();
}

} // namespace

ArchiveFlat ArchiveFlatOf(CHuxDoc& doc, UserSlot& flat) {
    ArchiveFlat a;
    a.flatNumber = (int)flat.m_flatNumber;
    a.userId = flat.m_userId;
    a.installNumber = doc.m_installNumber;
    a.userName = flat.m_userName;
    a.drawerNames = DrawerNames(flat);
    if (CHuxApp* app = HuxApp())
        a.dataDir = app->MakePath("");
    return a;
}

// --- CArchiveCreateDlg

CArchiveCreateDlg::CArchiveCreateDlg(CWnd* parent, CHuxDoc* doc) : CIDDialog(IDD, parent), m_doc(doc) {}

BOOL CArchiveCreateDlg::OnInitDialog() {
    CIDDialog::OnInitDialog();
    auto* list = static_cast<CListBox*>(GetDlgItem(kList));
    FillFolders(list, nullptr, m_doc, FALSE);
    // Positions 3 to 6 are folders 4 to 7, the first four drawers, and start out selected. The
    // count check covers a shorter list.
    for (int p = 3; list && p <= 6 && p < list->GetCount(); ++p)
        list->SetSel(p, TRUE);
    return TRUE;
}

void CArchiveCreateDlg::OnOK() {
    std::vector<int> chosen = Selected(static_cast<CListBox*>(GetDlgItem(kList)));
    // An empty choice leaves the dialog open, so after IDOK m_folders holds at least one folder.
    if (chosen.empty()) {
        Tell(1221);
        return;
    }
    m_folders.clear();
    // The list has no outbox, so positions are turned into folder numbers here. The conversion
    // keeps the ascending order.
    for (int p : chosen)
        m_folders.push_back(FolderOfPosition(p));
    EndDialog(IDOK);
}

// --- CArchiveLoadDlg

CArchiveLoadDlg::CArchiveLoadDlg(CWnd* parent, CHuxDoc* doc, const std::vector<CString>& names)
    : CIDDialog(IDD, parent), m_doc(doc), m_names(names) {
    // The two handlers mirror each other: moving in the list shows that row's target in the combo,
    // and picking in the combo writes the target back to the row.
    MapControl(LBN_SELCHANGE, kList, &CArchiveLoadDlg::OnListChange);
    MapControl(CBN_SELCHANGE, kTargetCombo, &CArchiveLoadDlg::OnComboChange);
}

CString CArchiveLoadDlg::RowText(int row) const {
    // A row without a target, or one beyond m_targets, is shown with a question mark.
    int t = row < (int)m_targets.size() ? m_targets[(size_t)row] : -1;
    CString target('?');
    if (t >= 0) {
        if (UserSlot* flat = FlatOf(m_doc)) {
            // Just the drawer names are filled in, for looking up the target's name.
            ArchiveFlat a;
            a.drawerNames = DrawerNames(*flat);
            target = ArchiveFolderName(a, t);
        }
    }
    return m_names[(size_t)row] + "\t-> " + target;
}

BOOL CArchiveLoadDlg::OnInitDialog() {
    CIDDialog::OnInitDialog();
    // The caller must have filled m_targets before DoModal, because RowText reads it for the rows
    // added here.
    auto* list = static_cast<CListBox*>(GetDlgItem(kList));
    auto* combo = static_cast<CComboBox*>(GetDlgItem(kTargetCombo));
    if (list) {
        // Wide enough for the folder names in the program's font.
        list->SetTabStops(70);
        for (size_t i = 0; i < m_names.size(); ++i)
            list->AddString(RowText((int)i));
        for (int p = 4; p <= 7 && p < list->GetCount(); ++p)
            list->SetSel(p, TRUE);
        if (list->GetCount() > 0)
            list->SetCaretIndex(0);
    }
    FillFolders(nullptr, combo, m_doc, FALSE);
    // m_mode starts at 1, so extending is preselected unless the caller changes it.
    CheckRadioButton(kOverwrite, kExtend, m_mode == 0 ? kOverwrite : kExtend);
    OnListChange();
    return TRUE;
}

void CArchiveLoadDlg::OnListChange() {
    auto* list = static_cast<CListBox*>(GetDlgItem(kList));
    auto* combo = static_cast<CComboBox*>(GetDlgItem(kTargetCombo));
    if (!list || !combo)
        return;
    // Several rows can be selected at once, so the combo follows the caret row and not the
    // selection.
    int row = list->GetCaretIndex();
    int t = row >= 0 && row < (int)m_targets.size() ? m_targets[(size_t)row] : -1;
    // A current selection of -1 leaves the combo blank for a row that has no target yet.
    combo->SetCurSel(t >= 0 ? PositionOfFolder(t) : -1);
}

void CArchiveLoadDlg::OnComboChange() {
    auto* list = static_cast<CListBox*>(GetDlgItem(kList));
    auto* combo = static_cast<CComboBox*>(GetDlgItem(kTargetCombo));
    if (!list || !combo)
        return;
    int row = list->GetCaretIndex();
    int c = combo->GetCurSel();
    if (row < 0 || row >= (int)m_targets.size() || c < 0)
        return;
    m_targets[(size_t)row] = FolderOfPosition(c);
    // A list box row cannot be rewritten in place. It is deleted and inserted again, which loses
    // its selection and caret, so the selection is read beforehand and both are restored.
    BOOL selected = list->GetSel(row) > 0;
    list->DeleteString((UINT)row);
    list->InsertString(row, RowText(row));
    list->SetSel(row, selected);
    list->SetCaretIndex(row);
}

void CArchiveLoadDlg::OnOK() {
    std::vector<int> chosen = Selected(static_cast<CListBox*>(GetDlgItem(kList)));
    if (chosen.empty()) {
        Tell(1221);
        return;
    }
    // Checks the chosen rows one by one and stops at the first that has no target or whose
    // archived folder does not fit its target. The dialog then stays open, and m_chosen and m_mode
    // are not touched until the whole choice has passed.
    for (int row : chosen) {
        int t = m_targets[(size_t)row];
        if (t < 0) {
            Tell(1232);
            return;
        }
        if (row < (int)m_folders.size() && !ArchiveTargetFits(m_folders[(size_t)row], t)) {
            Tell(kCrossRestore);
            return;
        }
    }
    m_chosen = chosen;
    m_mode = IsDlgButtonChecked(kOverwrite) ? 0 : 1;
    EndDialog(IDOK);
}

// --- CMailFileExportDlg and CMailFileImportDlg

CMailFileExportDlg::CMailFileExportDlg(CWnd* parent, CHuxDoc* doc) : CIDDialog(IDD, parent), m_doc(doc) {}

BOOL CMailFileExportDlg::OnInitDialog() {
    CIDDialog::OnInitDialog();
    // This list includes the outbox, so the selected positions are already folder numbers and OnOK
    // stores them unconverted.
    FillFolders(static_cast<CListBox*>(GetDlgItem(kList)), nullptr, m_doc, TRUE);
    return TRUE;
}

void CMailFileExportDlg::OnOK() {
    m_folders = Selected(static_cast<CListBox*>(GetDlgItem(kList)));
    if (m_folders.empty()) {
        Tell(1221);
        return;
    }
    EndDialog(IDOK);
}

CMailFileImportDlg::CMailFileImportDlg(CWnd* parent, CHuxDoc* doc) : CIDDialog(IDD, parent), m_doc(doc) {}

BOOL CMailFileImportDlg::OnInitDialog() {
    CIDDialog::OnInitDialog();
    auto* list = static_cast<CListBox*>(GetDlgItem(kList));
    FillFolders(list, nullptr, m_doc, TRUE);
    // Position 3 is the cabinet, the same folder as the default of m_folder.
    if (list)
        list->SetCurSel(3);
    return TRUE;
}

void CMailFileImportDlg::OnOK() {
    auto* list = static_cast<CListBox*>(GetDlgItem(kList));
    int sel = list ? list->GetCurSel() : -1;
    if (sel < 0) {
        Tell(1221);
        return;
    }
    // The outbox is in this list too, so the position is the folder number.
    m_folder = sel;
    EndDialog(IDOK);
}

// --- COtherServicesDlg

COtherServicesDlg::COtherServicesDlg(CWnd* parent, CHuxDoc* doc) : CIDDialog(IDD, parent), m_doc(doc) {
    MapCommand(kCreateArchive, &COtherServicesDlg::OnCreateArchive);
    MapCommand(kLoadArchive, &COtherServicesDlg::OnLoadArchive);
    MapCommand(kExportMail, &COtherServicesDlg::OnExportMailFile);
    MapCommand(kImportMail, &COtherServicesDlg::OnImportMailFile);
    MapCommand(kRefill, &COtherServicesDlg::OnRefill);
    MapCommand(kFlatKey, &COtherServicesDlg::OnChangeFlatKey);
    MapCommand(kNamePlate, &COtherServicesDlg::OnChangeNamePlate);
    MapCommand(kHelpButton, &COtherServicesDlg::OnHelpButton);
}

BOOL COtherServicesDlg::OnInitDialog() {
    CIDDialog::OnInitDialog();
    UserSlot* flat = FlatOf(m_doc);
    // The pair's ids run downwards, so each button is set by itself.
    BOOL large = flat && flat->m_largeFonts;
    CheckDlgButton(kSmallFont, large ? BST_UNCHECKED : BST_CHECKED);
    CheckDlgButton(kLargeFont, large ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
}

// Copies the font choice into the flat. Both OK and the questionnaire button call it before
// closing, so the choice survives either way out.
void COtherServicesDlg::StoreValues() {
    if (UserSlot* flat = FlatOf(m_doc))
        flat->m_largeFonts = IsDlgButtonChecked(kLargeFont) ? 1 : 0;
}

void COtherServicesDlg::OnOK() {
    StoreValues();
    EndDialog(IDOK);
}

void COtherServicesDlg::OnRefill() {
    StoreValues();
    // Ends with the button's id, 1036, instead of IDOK, so the caller can tell that the
    // questionnaire was asked for.
    EndDialog(kRefill);
}

void COtherServicesDlg::OnHelpButton() {
    AfxWinHelp(0x50900);
}

void COtherServicesDlg::OnCreateArchive() {
    UserSlot* flat = FlatOf(m_doc);
    if (!flat)
        return;
    // The folders are chosen before the path, and cancelling either dialog ends the command before
    // a file is touched.
    CArchiveCreateDlg pick(this, m_doc);
    if (pick.DoModal() != IDOK)
        return;
    CString path = AskFile(this, FALSE, 1176, TRUE);
    if (path.IsEmpty())
        return;
    ArchiveFlat a = ArchiveFlatOf(*m_doc, *flat);
    std::time_t now = std::time(nullptr);
    // localtime returns a pointer to shared storage, so the result is copied at once. Its years
    // count from 1900 and its months from 0, hence the + 1900 and + 1 below: 99 and 0 stand for
    // January 1999.
    std::tm local = *std::localtime(&now);
    BeginWaitCursor();
    CreateArchive(path, a, pick.m_folders,
                  ArchiveTitle(a.userName, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
                  [](UINT id, const CString& suffix) { Tell(id, suffix); });
    EndWaitCursor();
}

void COtherServicesDlg::OnLoadArchive() {
    UserSlot* flat = FlatOf(m_doc);
    if (!flat)
        return;
    CString path = AskFile(this, TRUE, 1194, TRUE);
    if (path.IsEmpty())
        return;
    // The same open file serves the header and then RestoreArchive, so it stays open while the
    // user chooses.
    CFile file;
    if (!file.Open(path, CFile::modeRead)) {
        Tell(1186);
        return;
    }
    ArchiveFlat a = ArchiveFlatOf(*m_doc, *flat);
    ArchiveInfo info;
    if (!ReadArchiveHeader(file, info)) {
        Tell(1188);
        return;
    }
    // ArchiveRows sets this: 2 refuses the archive, while 1 gives a message and lets the loading
    // go on.
    int foreign = 0;
    std::vector<ArchiveRow> rows = ArchiveRows(info, a, foreign);
    if (foreign == 2) {
        Tell(1222);
        return;
    }
    if (foreign == 1)
        Tell(1187);
    if (rows.empty()) {
        Tell(1185);
        return;
    }
    std::vector<CString> names;
    for (const ArchiveRow& r : rows)
        names.push_back(r.name);
    CArchiveLoadDlg dlg(this, m_doc, names);
    // Names, folders and targets run parallel to rows, so one row number indexes them all after
    // the dialog.
    for (const ArchiveRow& r : rows) {
        dlg.m_folders.push_back(r.folder);
        dlg.m_targets.push_back(r.target);
    }
    if (dlg.DoModal() != IDOK)
        return;
    ArchiveRestorePlan plan;
    // The plan is indexed by entry in the archive's table, not by dialog row, and -1 marks an
    // entry the user did not choose. If row 2 has entry 5, its target goes into targets[5].
    plan.targets.assign(info.table.size(), -1);
    plan.mode = dlg.m_mode;
    BOOL wall = FALSE;
    for (int row : dlg.m_chosen) {
        int t = dlg.m_targets[(size_t)row];
        plan.targets[(size_t)rows[(size_t)row].entry] = t;
        wall = wall || t == kFolderWall;
    }
    // The wall newspaper is every flat's: it is replaced only when the user says so.
    if (plan.mode == 0 && wall)
        plan.overwriteWall = HuxMessageBox(kReplaceWall, MB_YESNO, 8) == IDYES;
    BeginWaitCursor();
    RestoreArchive(file, info, a, plan, [](UINT id, const CString& suffix) { Tell(id, suffix); });
    EndWaitCursor();
}

void COtherServicesDlg::OnExportMailFile() {
    UserSlot* flat = FlatOf(m_doc);
    if (!flat)
        return;
    Tell(1086);
    CMailFileExportDlg pick(this, m_doc);
    if (pick.DoModal() != IDOK)
        return;
    CString path = AskFile(this, FALSE, 1195, FALSE);
    if (path.IsEmpty())
        return;
    BeginWaitCursor();
    int count = 0;
    // The count comes back by reference and is shown in the success message.
    int r = ExportMailFile(path, ArchiveFlatOf(*m_doc, *flat), flat, pick.m_folders,
                           CHuxDoc::s_mailFileWriter, count);
    EndWaitCursor();
    // A file that could not be opened has its own message; other failures share one.
    if (r == kMailFileOpen) {
        Tell(1198);
    } else if (r != kMailFileOk) {
        Tell(1199);
    } else {
        CString text;
        text.Format(Text(1200), count);
        HuxMessageBoxText(text, MB_OK, 4);
    }
}

void COtherServicesDlg::OnImportMailFile() {
    UserSlot* flat = FlatOf(m_doc);
    if (!flat)
        return;
    // Here the file is asked for before the folder, the other way round from the export.
    CString path = AskFile(this, TRUE, 1201, FALSE);
    if (path.IsEmpty())
        return;
    CMailFileImportDlg pick(this, m_doc);
    if (pick.DoModal() != IDOK)
        return;
    BeginWaitCursor();
    int count = 0;
    int r = ImportMailFile(path, ArchiveFlatOf(*m_doc, *flat), flat, pick.m_folder, count);
    EndWaitCursor();
    CString text;
    if (r == kMailFileOpen) {
        Tell(1202);
    } else if (r != kMailFileOk) {
        // An import that stops midway still reports the count reached.
        text.Format(Text(kImportStopped), count);
        HuxMessageBoxText(text, MB_OK, 9);
    } else {
        text.Format(Text(1203), count);
        HuxMessageBoxText(text, MB_OK, 4);
    }
}

void COtherServicesDlg::OnChangeFlatKey() {
    UserSlot* flat = FlatOf(m_doc);
    if (!flat)
        return;
    CNewFlatKeyDlg dlg(this);
    if (dlg.DoModal() != IDOK)
        return;
    // The new key is set in memory first, then SaveIdentity is called to store it.
    flat->m_flatKey.SetText(dlg.m_text);
    flat->SaveIdentity();
}

void COtherServicesDlg::OnChangeNamePlate() {
    UserSlot* flat = FlatOf(m_doc);
    if (!flat)
        return;
    CNamePlateDlg dlg(flat->m_namePlate, this);
    if (dlg.DoModal() != IDOK)
        return;
    flat->m_namePlate = dlg.m_namePlate;
    flat->SaveIdentity();
    // The parent window is redrawn so that a name plate shown there does not stay the old one.
    if (CWnd* parent = GetParent())
        parent->Invalidate();
}
