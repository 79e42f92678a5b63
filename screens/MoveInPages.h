#pragma once
// The registration pages of moving in: the proposal page, the own-choice page and the import
// page. Their values live in the document's questionnaire form, so a page shown again gets back
// what was typed on it.
#include <memory>

#include "ui/Bases.h"
#include "ui/FilterEdits.h"
#include "ui/SkinReader.h"
#include "ui/ShiftButton.h"

class CKerdoivForm;

// What the pages and the questionnaire screen share: the frame, the colours, the buttons from
// the skin's strip, the help and leave areas, and the way back to the house.
class CMoveInPage : public CIDForm {
public:
    enum : UINT { kNext = 1014, kCancel = 32780, kLeave = 1215, kHouse = 32772 };
    CMoveInPage(UINT templateId, int backButtonX, int helpModeId);
    ~CMoveInPage() override;

    void OnInitialUpdate() override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnDraw(CDC* dc) override;
    void OnDrawItem(int id, LPDRAWITEMSTRUCT dis) override;
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) override;
    int HitTest(int x, int y, int mode) override;
    void OnLButtonDown(UINT flags, CPoint pt) override;

protected:
    // The area a point is in: 1 help, 2 leave, 0 neither.
    int AreaAt(int x, int y) const;
    virtual void OnLeaveArea();
    virtual void FillControls() {}
    // The silver panel the page's controls stand on: around every control but Next and Back.
    virtual CRect PanelRect();
    BOOL Switch(UINT screen);
    CKerdoivForm* Form() const;

private:
    void OnCancel();
    void MakeButtons();
    // Next and Back sit in the bottom band, clear of its stripe.
    void PlaceButtons();

    int m_backButtonX;
    int m_helpModeId;
    CDibBitmap m_buttonStrip;
    CShiftButton m_nextButton;
    CShiftButton m_backButton;
    CSkinBitmap m_backVert;
    CSkinBitmap m_backHorz;
    CBrush m_white;
    CBrush m_grey;
};

class CQFormB final : public CMoveInPage {
public:
    enum : UINT { IDD = 179 };
    CQFormB();
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void ProposeAddresses();
    void OnNext();

private:
    void FillControls() override;
    CFilterEdit m_idEdit;
};

class CQFormC final : public CMoveInPage {
public:
    enum : UINT { IDD = 180 };
    CQFormC();
    void DoDataExchange(CDataExchange* dx) override;
    void OnNext();

private:
    void FillControls() override;
    CFilterEdit m_addressEdits[3];
};

class CImportView final : public CMoveInPage {
public:
    enum : UINT { IDD = 342 };
    CImportView();
    void DoDataExchange(CDataExchange* dx) override;
    void OnNext();

private:
    void FillControls() override;
    CFilterEdit m_addressEdit;
    CIDPicture m_picture;
};

// After a registration page: to the screen the questionnaire answers first, finishing the
// registration at once when it answers the transfer screen.
void EnterQuestionnaire(CHuxDoc& doc, CKerdoivForm& form, UINT returnScreen);
// The end of a new user's questionnaire: the answers go into the flat's registration record,
// which becomes pending and is written to the profile for the next transfer.
void CompleteRegistration(CHuxDoc& doc);
// The main frame switches to the screen once the current event is handled.
void SwitchScreenLater(UINT screen);
// The screens of moving in, for the main frame's table.
void RegisterMoveInScreens();
