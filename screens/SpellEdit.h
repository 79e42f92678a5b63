#pragma once
// The letter body's edit with spell checking while typing: misspelt words get a red line, the
// text still to be checked is checked in slices of about 100 ms between the user's messages,
// and the context menu offers the speller's suggestions.
#include <functional>
#include <memory>
#include <vector>

#include "platform/gui/CMenu.h"
#include "screens/SpellEditMarks.h"
#include "ui/IDDialog.h"

class CSpeller;

class CSpellEdit : public CIDEdit {
public:
    enum : UINT { kCheckMessage = WM_USER + 223, kAddWordCommand = 10000, kFirstSuggestion = 10001 };
    CSpellEdit();
    ~CSpellEdit() override;

    void SetSpeller(CSpeller* speller);
    CSpeller* GetSpeller() const { return m_speller; }
    void EnableChecking(BOOL enable);
    void SetText(const char* text);
    void InsertText(const char* text, BOOL canUndo);

    // The spelling items for the word at the character position, appended to the menu; the
    // word and the suggestions are kept for OnSuggestion.
    void AddSuggestionItems(CMenu& menu, int position);
    // The context menu at a screen point: the host's (when it installed one) or our own.
    void ShowSuggestionMenu(int position, CPoint screen);
    void OnSuggestion(UINT id);
    // A host that shows the menu with its own items (the writing screen): it builds the menu,
    // calls AddSuggestionItems, and sends the spelling commands back through OnSuggestion.
    std::function<void(CSpellEdit& edit, int position, CPoint screen)> m_hostMenu;

    // For tests and the benchmark: whether text is left to check, and the marked words.
    BOOL IsCheckPending() const { return !m_dirty.IsEmpty() && m_speller && m_enabled; }
    BOOL IsCheckScheduled() const { return m_scheduled; }
    std::vector<std::pair<int, int>> MarkedWords();
    // One slice of checking; TRUE when more is left.
    BOOL CheckInIdle();
    // The longest slice so far, in microseconds (for the benchmark).
    long long m_longestSliceUs = 0;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnPaintAfterDefault(CDC* dc, const RECT& painted) override;
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    void BeginChange();
    void EndChange(BOOL characterForm);
    void OnTextChanged(int position, int removed, int inserted);
    void ResetLists();
    void Schedule();
    void ResumeCheck();
    void RebuildLists();
    int TextLength() const { return m_text.GetLength(); }
    BOOL WordVisible(int start, int length) const;
    void ComputeVisible();
    void SyncText(int selStart);
    void Clean(int from, int to);

    std::unique_ptr<CMenu> m_menu;
    CSpeller* m_speller = nullptr; // not owned
    CMarkRangeList m_marks;
    CMarkRangeList m_dirty;
    BOOL m_scheduled = FALSE;
    BOOL m_resume = FALSE;
    CPoint m_mouse{0, 0};
    int m_menuWordStart = -1;
    int m_menuWordLength = 0;
    int m_menuPosition = -1;
    int m_changeDepth = 0;
    int m_startSelStart = 0;
    int m_startSelEnd = 0;
    int m_startLength = 0;
    BOOL m_enabled = FALSE;
    COLORREF m_markColour = RGB(255, 0, 0);
    // The text as the lists know it (the window's, in the program's code page).
    CString m_text;
    std::vector<CString> m_suggestions;
    CString m_menuWord;
    int m_visibleFirst = 0;
    int m_visibleLast = -1;
    // Cleared by the destructor: a handler that let other messages run checks it after them.
    std::shared_ptr<bool> m_alive;
};
