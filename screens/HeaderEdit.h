#pragma once
// The To field of the writing screen: it grows to three lines, drops empty lines when it is
// compacted, and hands the focus on to the next field from its last line.
#include "ui/IDDialog.h"

class CWriteView;

class CHeaderEdit final : public CIDEdit {
public:
    explicit CHeaderEdit(CWriteView* view) : m_view(view) {}

    // The text without LFs and empty lines, each kept line break as CR LF, no line break at
    // the end.
    static CString CompactText(const CString& text);
    void CompactLines();
    // The writing screen forwards the field's change and focus-loss notifications.
    void OnTextChanged();
    void OnFocusLost();

    void OnChar(UINT ch, UINT repeat, UINT flags) override;
    void OnKeyDown(UINT ch, UINT repeat, UINT flags) override;
    void OnRButtonUp(UINT flags, CPoint pt) override;

    int m_changed = 0;
    int m_state = 0;
    int m_plain = 0;

    // Command the field posts to its parent when the focus should move on.
    static constexpr UINT kNextFieldCommand = 172;

private:
    BOOL CaretOnLastLine() const;
    CWriteView* m_view; // not owned
    static BOOL s_downOnLastLine;
};
