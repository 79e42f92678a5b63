/*
 * Asks for a search text with four options, and runs such a search over a folder. The dialog loads
 * the options from its SearchSettings, and OnOK writes them back. SearchWorkingFolder never sees
 * the dialog: it takes the options from flat.m_search, so choices count only once they are stored
 * there, while the text is passed separately.
 */
#include "screens/SearchDlg.h"

#include "core/FlatRecords.h"
#include "core/HuxFolder.h"
#include "core/MailRecord.h"
#include "core/UserSlot.h"
#include "platform/gui/Controls.h"
#include "platform/gui/Cursors.h"

CSearchDlg::CSearchDlg(SearchSettings& settings, CWnd* parent)
    : CIDDialog(IDD, parent), m_settings(settings) {
    MapCommand(kBodies, &CSearchDlg::OnBodiesClicked);
    m_bodies = settings.m_searchBodies ? 1 : 0;
    m_encrypted = settings.m_searchEncrypted ? 1 : 0;
    m_case = settings.m_matchCase ? 1 : 0;
    m_whole = settings.m_wholeWords ? 1 : 0;
}

BOOL CSearchDlg::OnInitDialog() {
    CIDDialog::OnInitDialog();
    if (auto* combo = static_cast<CComboBox*>(GetDlgItem(kText))) {
        m_settings.FillFindCombo(*combo);
        if (combo->GetCount() > 0)
            combo->SetCurSel(0);
    }
    CheckDlgButton(kBodies, m_bodies);
    CheckDlgButton(kEncrypted, m_encrypted);
    CheckDlgButton(kCase, m_case);
    CheckDlgButton(kWhole, m_whole);
    // Setting a check mark from code sends no click, so the encrypted box gets its first enabled
    // state here.
    OnBodiesClicked();
    return TRUE;
}

void CSearchDlg::OnBodiesClicked() {
    // Encrypted bodies can only be searched where bodies are.
    if (CWnd* box = GetDlgItem(kEncrypted))
        box->EnableWindow(IsDlgButtonChecked(kBodies));
}

void CSearchDlg::OnOK() {
    GetDlgItemText(kText, m_text);
    m_bodies = IsDlgButtonChecked(kBodies) ? 1 : 0;
    // A disabled box can keep its check mark, so the value is masked with m_bodies.
    m_encrypted = m_bodies && IsDlgButtonChecked(kEncrypted) ? 1 : 0;
    m_case = IsDlgButtonChecked(kCase) ? 1 : 0;
    m_whole = IsDlgButtonChecked(kWhole) ? 1 : 0;
    // An empty text still closes the dialog with OK, but leaves the stored options and the history
    // as they were.
    if (!m_text.IsEmpty()) {
        m_settings.m_searchBodies = (DWORD)m_bodies;
        m_settings.m_searchEncrypted = (DWORD)m_encrypted;
        m_settings.m_matchCase = (DWORD)m_case;
        m_settings.m_wholeWords = (DWORD)m_whole;
        m_settings.AddFindText(m_text);
    }
    CIDDialog::OnOK();
}

BOOL SearchWorkingFolder(UserSlot& flat, CHuxFolder& folder, const CString& text, int* matches) {
    if (folder.GetCount() == 0 || text.IsEmpty())
        return FALSE;
    FolderSearchOptions options;
    options.bodies = flat.m_search.m_searchBodies != 0;
    options.encrypted = options.bodies && flat.m_search.m_searchEncrypted != 0;
    options.matchCase = flat.m_search.m_matchCase != 0;
    options.wholeWords = flat.m_search.m_wholeWords != 0;
    {
        CWaitCursor wait;
        folder.Search(text, options, &flat);
    }
    if (matches)
        *matches = folder.m_selectedCount;
    // Scrolls the list to the first hit: with mails 4 and 9 selected, m_listScroll becomes 4.
    // Without hits the position stays, and the result is still TRUE because a search did run.
    if (folder.m_selectedCount > 0)
        for (int i = 0; i < folder.GetCount(); ++i)
            if (folder.GetMail(i)->m_selected) {
                folder.m_listScroll = i;
                break;
            }
    return TRUE;
}
