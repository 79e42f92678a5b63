#pragma once
// The program's dialogs: templates from the skin first, laid out so that 4 horizontal dialog
// units are 6 pixels and 8 vertical ones 14, drawn on white, with the picture control 2384.
#include "platform/gui/CDialog.h"
#include "ui/DibBitmap.h"

// A static control that shows the bitmap its text names: 0xFF, then the id low byte first.
class CIDPicture : public CStatic {
public:
    // Reads the text and loads the bitmap; sizes the control to it.
    void LoadFromText();
    void OnPaint() override;
    CDibBitmap m_bitmap;
    BOOL m_loaded = FALSE;
    int m_width = 0;
    int m_height = 0;
};

// An edit control that follows the user's keyboard-layout switches.
class CIDEdit : public CEdit {
public:
    CIDEdit() { MapMessage(WM_INPUTLANGCHANGEREQUEST, &CIDEdit::OnInputLangChangeRequest); }
    LRESULT OnInputLangChangeRequest(WPARAM, LPARAM) { return 1; }
};

// The procedure put in front of plain edit controls of scaled dialogs and forms.
LRESULT EditSubclassProc(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam);

// Resizes the window (with resizeSelf) and moves every child by toWidth / fromWidth across and
// toHeight / fromHeight down, giving each the program's normal font.
void ScaleDialogControls(CWnd* wnd, int fromWidth, int fromHeight, int toWidth, int toHeight,
                         BOOL resizeSelf);

// The target size of a template: its dialog units at 6 pixels per 4 across and 14 per 8 down.
CSize DialogTargetSize(const DialogTemplate& tmpl);

class CIDDialog : public CDialog {
public:
    CIDDialog(UINT templateId, CWnd* parent = nullptr);
    INT_PTR DoModal() override;
    BOOL OnInitDialog() override;
    BOOL OnEraseBkgnd(CDC* dc) override;
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) override;
    void ReadTemplateMetrics();
    BOOL HasTemplate() const { return m_hasTemplate; }

    CIDPicture m_picture;
    CString m_text;
    CSize m_templatePixels;
    CSize m_targetSize;
};
