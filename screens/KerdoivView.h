#pragma once
// The questionnaire screen: one page of the document's form at a time, with Next and Back.
// The form keeps the current page and every answer between the screens.
#include <memory>

#include "screens/MoveInPages.h"

class CFormPageHost;

class CKerdoiv final : public CMoveInPage {
public:
    enum : UINT {
        IDD = 343,
        kSkip = 2418,
        kSkipAll = 2419,
        kIntroduction = 1067,
    };
    CKerdoiv();
    ~CKerdoiv() override;

    void DoDataExchange(CDataExchange* dx) override;
    void OnDestroy() override;
    // Next, or a description's skip buttons.
    void Advance(BOOL skip, BOOL skipAll);
    void OnBack();
    BOOL IsPageValid() const { return m_valid; }

private:
    void FillControls() override;
    CRect PanelRect() override;
    void OnLeaveArea() override;
    void OnNextCommand() { Advance(FALSE, FALSE); }
    void OnSkipCommand() { Advance(TRUE, FALSE); }
    void OnSkipAllCommand() { Advance(TRUE, TRUE); }
    void OnIntroduction();
    void RunKeyGeneration(CHuxDoc& doc, CKerdoivForm& form);

    std::unique_ptr<CFormPageHost> m_host;
    BOOL m_valid = TRUE;
    BOOL m_pageShown = FALSE;
};
