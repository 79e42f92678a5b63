/*
 * Searches the text of an edit control and replaces matches, one at a time or all together. Before
 * searching, each action copies the check boxes into the shared settings and fetches the control's
 * whole text afresh, so the user may type between two actions. The single-step actions start from
 * the control's current selection, which is the only record of where the last match was. Replacing
 * all collects the positions first, asks, and then works through them. With an empty pattern or no
 * edit control these actions do nothing.
 */
#include "screens/FindReplaceDlg.h"

#include "core/FlatRecords.h"
#include "core/TextSearch.h"
#include "platform/gui/Controls.h"
#include "platform/gui/ControlsEdit.h"
#include "platform/gui/Cursors.h"
#include "screens/WriteTexts.h"

namespace {
enum : int {
    kStatus = 1258,
    kWholeWords = 1032,
    kMatchCase = 1024,
    kReplaceCombo = 1292,
    kFindCombo = 1272,
    kNext = 2326,
    kPrevious = 2410,
    kReplace = 2411,
    kReplaceAll = 2412,
    kCloseBar = 2413,
};
}

CFindReplaceDlg::CFindReplaceDlg(SearchSettings& settings, CEdit* edit, CWnd* owner)
    : CIDDialog(IDD, owner), m_settings(settings), m_edit(edit) {
    MapCommand(kNext, &CFindReplaceDlg::OnNext);
    MapCommand(kPrevious, &CFindReplaceDlg::OnPrevious);
    MapCommand(kReplace, &CFindReplaceDlg::OnReplace);
    MapCommand(kReplaceAll, &CFindReplaceDlg::OnReplaceAll);
    MapCommand(kCloseBar, &CFindReplaceDlg::OnClose);
    MapCommand(kWholeWords, &CFindReplaceDlg::OnCheckBox);
    MapCommand(kMatchCase, &CFindReplaceDlg::OnCheckBox);
}

BOOL CFindReplaceDlg::CreateBar() {
    if (!Create(IDD, GetParent()))
        return FALSE;
    m_settings.PlaceReplaceDlg(this);
    ShowWindow(SW_HIDE);
    return TRUE;
}

// Fills the lists and boxes from the settings; a control that the dialog does not have is skipped.
BOOL CFindReplaceDlg::OnInitDialog() {
    CIDDialog::OnInitDialog();
    if (auto* find = static_cast<CComboBox*>(GetDlgItem(kFindCombo)))
        m_settings.FillFindCombo(*find);
    if (auto* replace = static_cast<CComboBox*>(GetDlgItem(kReplaceCombo)))
        m_settings.FillReplaceCombo(*replace);
    if (auto* box = static_cast<CButton*>(GetDlgItem(kMatchCase)))
        box->SetCheck(m_settings.m_matchCase ? 1 : 0);
    if (auto* box = static_cast<CButton*>(GetDlgItem(kWholeWords)))
        box->SetCheck(m_settings.m_wholeWords ? 1 : 0);
    return TRUE;
}

void CFindReplaceDlg::OnCancel() {
    ShowWindow(SW_HIDE);
}

// Stores both boxes whichever was clicked, and a missing box counts as off. The searches call this
// too, so they use what the boxes show at that moment.
void CFindReplaceDlg::OnCheckBox() {
    auto* matchCase = static_cast<CButton*>(GetDlgItem(kMatchCase));
    auto* whole = static_cast<CButton*>(GetDlgItem(kWholeWords));
    m_settings.m_matchCase = matchCase && matchCase->GetCheck() ? 1 : 0;
    m_settings.m_wholeWords = whole && whole->GetCheck() ? 1 : 0;
}

CString CFindReplaceDlg::FindText() {
    CString text;
    GetDlgItemText(kFindCombo, text);
    return text;
}

CString CFindReplaceDlg::ReplaceText() {
    CString text;
    GetDlgItemText(kReplaceCombo, text);
    return text;
}

std::vector<int> CFindReplaceDlg::FindAll(const CString& text, const CString& pattern, bool matchCase,
                                          bool wholeWords) {
    std::vector<int> at;
    const int n = pattern.GetLength();
    // An empty pattern must leave here: with n at 0 a match would not advance i and the loop could
    // run forever.
    if (n == 0)
        return at;
    for (int i = 0; i < text.GetLength();) {
        if (MatchTextAt(text.c_str(), text.GetLength(), pattern.c_str(), n, i, matchCase, wholeWords)) {
            at.push_back(i);
            // Matches never overlap: "aa" in "aaaa" gives 0 and 2, whereas stepping with Find also
            // stops at 1.
            i += n;
        } else {
            ++i;
        }
    }
    return at;
}

BOOL CFindReplaceDlg::Find(bool forward) {
    CString pattern = FindText();
    if (pattern.IsEmpty() || !m_edit)
        return FALSE;
    OnCheckBox();
    // The pattern enters the history before the search, so it is kept even when nothing is found.
    m_settings.AddFindText(pattern);
    CString text;
    m_edit->GetWindowText(text);
    int start = 0, end = 0;
    m_edit->GetSel(start, end);
    // One character past the found text's start (or before its end), so that overlapping
    // occurrences are found too, as the reading screen's find bar does.
    const int from = forward ? (start != end ? start + 1 : start) : (start != end ? end - 1 : end);
    // With 4 to 7 selected, from is 5 forwards and 6 backwards; a bare caret at 4 gives 4 both
    // ways.
    int at = forward ? FindTextForward(text, pattern, from, m_settings.m_matchCase, m_settings.m_wholeWords)
                     : FindTextBackward(text, pattern, from, m_settings.m_matchCase, m_settings.m_wholeWords);
    if (at < 0) {
        SetStatus(WriteText(57852));
        return FALSE;
    }
    // Selecting the match also sets the starting point for the next Find and lets OnReplace
    // recognise it.
    m_edit->SetSel(at, at + pattern.GetLength());
    m_edit->SendMessage(EM_SCROLLCARET);
    SetStatus("");
    return TRUE;
}

// Replaces the selection only if it is itself a match, then goes on to the next one. When the
// selection is something else, the first press therefore just finds.
void CFindReplaceDlg::OnReplace() {
    CString pattern = FindText();
    if (pattern.IsEmpty() || !m_edit)
        return;
    OnCheckBox();
    CString text;
    m_edit->GetWindowText(text);
    int start = 0, end = 0;
    m_edit->GetSel(start, end);
    m_settings.AddReplaceText(ReplaceText());
    // The length must agree as well as the text: a longer selection that merely begins with the
    // pattern is not replaced.
    if (end - start == pattern.GetLength() &&
        MatchTextAt(text.c_str(), text.GetLength(), pattern.c_str(), pattern.GetLength(), start,
                    m_settings.m_matchCase, m_settings.m_wholeWords))
        m_edit->ReplaceSel(ReplaceText(), TRUE);
    // After a replacement the caret stands behind the new text, so the search does not enter what
    // was just inserted.
    Find(true);
}

void CFindReplaceDlg::OnReplaceAll() {
    CString pattern = FindText();
    if (pattern.IsEmpty() || !m_edit)
        return;
    OnCheckBox();
    CString text;
    m_edit->GetWindowText(text);
    std::vector<int> at = FindAll(text, pattern, m_settings.m_matchCase, m_settings.m_wholeWords);
    CString replacement = ReplaceText();
    m_settings.AddReplaceText(replacement);
    if (at.empty()) {
        HuxMessageBox(57801, MB_OK, 8);
        SetStatus(WriteText(57801));
        return;
    }
    CString question;
    question.Format(WriteText(57802).c_str(), (int)at.size());
    // Any answer but yes leaves the text as it is, though the replacement is already in the
    // history.
    if (HuxMessageBoxText(question, MB_YESNO, 4) != IDYES)
        return;
    {
        CWaitCursor wait;
        // While disabled, the control takes no typing or clicks that could move the collected
        // positions.
        m_edit->EnableWindow(FALSE);
        // The positions belong to the old text, so shift carries the growth so far. Replacing 3
        // characters by 5 at 0 and 10 selects 0 to 3, then 12 to 15; a shorter replacement makes
        // shift negative.
        int shift = 0;
        for (int p : at) {
            m_edit->SetSel(p + shift, p + shift + pattern.GetLength());
            m_edit->ReplaceSel(replacement, TRUE);
            shift += replacement.GetLength() - pattern.GetLength();
        }
        m_edit->EnableWindow(TRUE);
    }
    CString done;
    done.Format(WriteText(57853).c_str(), (int)at.size());
    SetStatus(done);
}
