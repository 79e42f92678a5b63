#pragma once
// The other services of a flat's door: folder archives, standard mail files, the questionnaire
// again, the flat key, the name plate and the font size. The flat is current but not opened,
// so every command works on its folder files.
#include <vector>

#include "core/FolderArchive.h"
#include "ui/IDDialog.h"

class CHuxDoc;
class UserSlot;

// The texts and numbers the commands take from the current flat.
ArchiveFlat ArchiveFlatOf(CHuxDoc& doc, UserSlot& flat);

class CArchiveCreateDlg final : public CIDDialog {
public:
    enum : UINT { IDD = 281 };
    CArchiveCreateDlg(CWnd* parent, CHuxDoc* doc);
    BOOL OnInitDialog() override;
    void OnOK() override;

    std::vector<int> m_folders; // chosen, ascending

private:
    CHuxDoc* m_doc; // not owned
};

class CArchiveLoadDlg final : public CIDDialog {
public:
    enum : UINT { IDD = 282 };
    CArchiveLoadDlg(CWnd* parent, CHuxDoc* doc, const std::vector<CString>& names);
    BOOL OnInitDialog() override;
    void OnOK() override;

    std::vector<int> m_folders; // each row's archived folder, for the checks on OK
    std::vector<int> m_targets; // set by the caller; -1 none
    std::vector<int> m_chosen;  // chosen rows
    int m_mode = 1;             // 0 overwrite, 1 extend

private:
    void OnListChange();
    void OnComboChange();
    CString RowText(int row) const;

    CHuxDoc* m_doc; // not owned
    std::vector<CString> m_names;
};

class CMailFileExportDlg final : public CIDDialog {
public:
    enum : UINT { IDD = 283 };
    CMailFileExportDlg(CWnd* parent, CHuxDoc* doc);
    BOOL OnInitDialog() override;
    void OnOK() override;
    std::vector<int> m_folders;

private:
    CHuxDoc* m_doc; // not owned
};

class CMailFileImportDlg final : public CIDDialog {
public:
    enum : UINT { IDD = 284 };
    CMailFileImportDlg(CWnd* parent, CHuxDoc* doc);
    BOOL OnInitDialog() override;
    void OnOK() override;
    int m_folder = 3;

private:
    CHuxDoc* m_doc; // not owned
};

class COtherServicesDlg final : public CIDDialog {
public:
    enum : UINT { IDD = 280 };
    COtherServicesDlg(CWnd* parent, CHuxDoc* doc);
    BOOL OnInitDialog() override;
    void OnOK() override;

    void OnCreateArchive();
    void OnLoadArchive();
    void OnExportMailFile();
    void OnImportMailFile();
    void OnChangeFlatKey();
    void OnChangeNamePlate();

private:
    void OnRefill();
    void OnHelpButton();
    void StoreValues();

    CHuxDoc* m_doc; // not owned
};
