#pragma once
// The program's own message box: a text of one or more lines, an optional picture and one of
// five button sets; it sizes itself to its text and answers the id of the button pressed.
#include <functional>

#include "platform/gui/CDialog.h"
#include "ui/DibBitmap.h"

class CMessageBoxDlg : public CDialog {
public:
    CMessageBoxDlg(const CString& text, UINT type, int picture, CWnd* parent = nullptr);
    BOOL OnInitDialog() override;
    void OnPaint() override;
    BOOL OnEraseBkgnd(CDC* dc) override;
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) override;
    void OnCancel() override;
    void OnAnswer(UINT id);
    void OnYes() { OnAnswer(IDYES); }
    void OnNo() { OnAnswer(IDNO); }

    // The layout for a text, as the box computes it; measure gives a line's width and height.
    struct Layout {
        CString text; // with the line breaks that wrapping added
        int lineCount = 0;
        CPoint textOrigin;
        CRect pictureRect;
        CSize client;
        int buttonTop = 0;
        int buttonAreaOffset = 0;
        int buttonAreaWidth = 0;
        CRect buttons[4];
        int buttonCount = 0;
    };
    static Layout ComputeLayout(const CString& text, UINT buttonSet, CSize picture,
                                const std::function<CSize(const CString& line)>& measure,
                                int emptyLineHeight);
    static int ButtonCount(UINT buttonSet);
    static UINT ButtonId(UINT buttonSet, int index);

    CDibBitmap m_picture;
    UINT m_buttonSet;
    CButton m_buttons[4];
    CPoint m_textOrigin;
    CRect m_pictureRect;
    int m_lineCount = 0;
    CString m_text;
};

// Answers the program's message boxes (HuxMessageBox) with this dialog, parented to the main window.
void InstallProgramMessageBox();
