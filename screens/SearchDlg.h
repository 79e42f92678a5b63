#pragma once
// Searching the working folder: the text with its history, and where and how to look.
#include "ui/IDDialog.h"

class SearchSettings;

class CSearchDlg : public CIDDialog {
public:
    enum : UINT { IDD = 202, kText = 1012, kBodies = 1032, kEncrypted = 1090, kCase = 1038, kWhole = 2374 };
    CSearchDlg(SearchSettings& settings, CWnd* parent);
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnBodiesClicked();

    SearchSettings& m_settings;
    CString m_text;
    int m_bodies = 0, m_encrypted = 0, m_case = 0, m_whole = 0;
};

// Runs the search of the flat's working folder as the folder screen's command does: FALSE when
// nothing was searched (an empty folder or an empty text). matches gets the number found.
class CHuxFolder;
class UserSlot;
BOOL SearchWorkingFolder(UserSlot& flat, CHuxFolder& folder, const CString& text, int* matches);
