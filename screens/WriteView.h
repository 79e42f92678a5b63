#pragma once
// The writing screen: one letter's recipients, subject, body, copy drawer, attachments and its
// sign and encrypt choices; posting it into the outbox, leaving it unfinished or throwing it away.
#include <memory>
#include <vector>

#include "platform/gui/CMenu.h"
#include "platform/gui/Controls.h"
#include "platform/gui/ControlsEdit.h"
#include "platform/gui/Print.h"
#include "screens/HeaderEdit.h"
#include "screens/SpellEdit.h"
#include "ui/Bases.h"
#include "ui/ButtonBar.h"
#include "ui/ShiftButton.h"
#include "ui/SkinReader.h"

class CFindReplaceDlg;
class CHuxDoc;
class MailRecord;
class UserSlot;
class CWriteView;

// The body, the subject, cc and bcc. A spell checker draws its marks in the paint-after hook;
// a right click asks the writing screen for its context menu.
class CWriteEdit : public CSpellEdit {
public:
    void OnPaintAfterDefault(CDC* dc, const RECT& painted) override {
        CSpellEdit::OnPaintAfterDefault(dc, painted);
    }
    void OnRButtonUp(UINT flags, CPoint pt) override;
};

// The field that had the focus last: 1 To, 2 subject, 3 cc, 4 bcc, 0 the body.
extern int g_lastWriteField;

class CWriteView final : public CROwner {
public:
    enum : UINT {
        kIdBody = 101,
        kIdTo = 102,
        kIdSubject = 103,
        kIdDrawer = 104,
        kIdCc = 105,
        kIdBcc = 106,
        kIdSendError = 110,
        kIdCcToggle = 600,
        kIdBccToggle = 601,
    };
    CWriteView();
    ~CWriteView() override;

    // Creates the screen as a child of the parent over the document (tests and the frame).
    BOOL Create(CWnd* parent, const RECT& rect, CHuxDoc* doc);
    int OnCreate(LPCREATESTRUCT cs) override;
    void OnDestroy() override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnDraw(CDC* dc) override;
    int HitTest(int x, int y, int mode) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnLButtonDown(UINT flags, CPoint pt) override;
    void OnSetFocus(CWnd* oldWnd) override;
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) override;
    void OnBannerClick(int kind) override;

    MailRecord* GetLetter() const;
    UserSlot* GetFlat() const;
    BOOL ResolveRecipients(CEdit& field, int& state, int& plain, BOOL emptyAllowed);
    void UpdateSecurityState();
    void UpdateEncryptState();
    void LayoutFields(int lines);
    void CollectFields();

    // The commands.
    BOOL StoreLetter(BOOL post, BOOL trash);
    void OnLeave();
    void Post();
    void LeaveUnfinished();
    void MoveToTrash();
    void ToggleSign();
    void ToggleEncrypt();
    void ToggleCc();
    void ToggleBcc();
    void OnAttachments();
    void OnSignature();
    void OnAddressBook();
    void ToggleFindBar();

    // Copy drawer d of a letter as the combo's item, and back.
    static int DrawerToItem(int drawer, int folderCount);
    static int ItemToDrawer(int item) { return item < 2 ? item : item + 2; }
    // The name the quit dialog gives the letter's copy drawer, as the combo names it.
    CString DrawerName(int drawer) const;
    // Whether leaving may drop the letter without a question.
    BOOL IsUntouched() const;

    // The screen the writing screen goes back to when it has no return screen of its own.
    static constexpr UINT kDefaultReturn = 32771;

    CHuxDoc* m_pDoc = nullptr; // not owned
    int m_failed = 0;
    CWnd* m_focusMemory = nullptr; // not owned
    std::unique_ptr<CFindReplaceDlg> m_findBar;
    CPen m_greyPen;
    CButtonBar m_buttons;
    int m_toggleW = 22;
    int m_toggleH = 12;
    CToggleButton m_ccToggle;
    CToggleButton m_bccToggle;
    CBitmap m_toggleImage;
    int m_fontOffset = 0;
    int m_lines = 1;
    int m_extraFields = 0;
    int m_ccShown = 0;
    int m_bccShown = 0;
    int m_ccHasText = 0;
    int m_bccHasText = 0;
    int m_ccChanged = 0;
    int m_bccChanged = 0;
    int m_rowHeight = 14;
    CComboBox m_drawer;
    int m_comboHeight = 20;
    int m_sign = 0;
    int m_encrypt = 0;
    int m_ccState = 2;
    int m_bccState = 2;
    int m_canSign = 0;
    int m_ccPlain = 0;
    int m_bccPlain = 0;
    int m_encryptState = -1;
    CSkinBitmap m_backVert;
    CSkinBitmap m_backHorz;
    CBitmap m_paperclip;
    CBrush m_white;
    RECT m_bodyRect = {};
    RECT m_bodyBase = {};
    RECT m_subjectBase = {};
    RECT m_toBase = {};
    RECT m_sendErrorBase = {};
    CWriteEdit m_body;
    CWriteEdit m_subject;
    CIDEdit m_sendError;
    CWriteEdit m_cc;
    CWriteEdit m_bcc;
    CHeaderEdit m_to;
    BOOL m_created = FALSE;

    // The context menu of a field (null: none): built, then shown at a screen point.
    CMenu* BuildContextMenu(CEdit* field);
    void UpdateMenu(CEdit* field, int x, int y);
    void OnDrawerItem(UINT id);
    std::unique_ptr<CMenu> m_contextMenu;

    // The spelling language: the popup of the installed languages (null when none is installed),
    // shown above button 11 or in the context menu, and the choice of one of them.
    CMenu* BuildLanguagePopup();
    void OnLanguageButton();
    void OnLanguageItem(UINT id);
    LRESULT OnMenuSelectMsg(WPARAM wParam, LPARAM lParam);
    BOOL HasSpellLanguages() const;
    std::unique_ptr<CMenu> m_languageMenu;

    // Printing: the text as the reading screen prints a letter, 10-point Arial, wrapped at
    // spaces, a fixed number of lines per page.
    static CString PrintText(const MailRecord& letter, const CString& body);
    void OnPrintCommand();
    BOOL OnPreparePrinting(CPrintInfo* info) override;
    void OnBeginPrinting(CDC* dc, CPrintInfo* info) override;
    void OnPrint(CDC* dc, CPrintInfo* info) override;
    void OnEndPrinting(CDC* dc, CPrintInfo* info) override;
    CString m_printText;
    std::vector<CString> m_printLines;
    CFont m_printFont;
    int m_printLineHeight = 0;
    int m_printLinesPerPage = 0;
    int m_printLeft = 0;
    int m_printTop = 0;

    // The field whose spelling items the context menu carries (not owned).
    CSpellEdit* m_suggestionField = nullptr;

private:
    void SetUpSpelling();
    void CreateFields();
    CEdit* RememberedField() const;
    BOOL IsField(const CWnd* wnd) const;
    void FocusField(CEdit* field);
    void MoveFocus(CWnd* from, bool forward);
    void OnCcBccChanged(BOOL cc);
    void SetSignButton();
    void SwitchToReturnScreen();
    void SaveWritingPosition();
    void StoreFindBarPlace();
    void RemoveFromOutbox(BOOL toTrash);
    int FieldTop(int base) const;
    static void FitTextToRows(CEdit& field);
    // The space left and right of a field's text.
    static constexpr int kFieldTextInset = 4;
    BOOL m_leaving = FALSE;
    // Set when collecting found that encryption, chosen, can no longer be done.
    int m_encryptLost = 0;
};
