#pragma once
// The find-and-replace bar of the writing screen: a modeless tool window over the letter's body.
#include "ui/IDDialog.h"

class SearchSettings;
class CEdit;

class CFindReplaceDlg final : public CIDDialog {
public:
    enum { IDD = 335 };
    CFindReplaceDlg(SearchSettings& settings, CEdit* edit, CWnd* owner);

    // Creates the bar hidden, at its saved place.
    BOOL CreateBar();
    // The match positions as replace-all takes them: after a match the walk skips its length.
    static std::vector<int> FindAll(const CString& text, const CString& pattern, bool matchCase,
                                    bool wholeWords);

    BOOL OnInitDialog() override;
    void OnCancel() override;
    void OnClose() override { ShowWindow(SW_HIDE); }
    void OnCheckBox();
    void OnNext() { Find(true); }
    void OnPrevious() { Find(false); }
    void OnReplace();
    void OnReplaceAll();
    BOOL Find(bool forward);

private:
    CString FindText();
    CString ReplaceText();
    void SetStatus(const CString& text) { SetDlgItemText(1258, text); }
    SearchSettings& m_settings;
    CEdit* m_edit; // not owned
};
