#pragma once
// The reading screen: one mail of the current drawer with its header block, parts summary and
// body over the paper, the attachment strip, the button bar with the two security buttons, the
// help and back figures and the banner's place.
#include <memory>

#include "core/AddressList.h"
#include "core/MailRecord.h"
#include "platform/gui/CMenu.h"
#include "screens/AttachStrip.h"
#include "screens/FindTextDlg.h"
#include "screens/ReadEdit.h"
#include "ui/Bases.h"
#include "ui/ButtonBar.h"
#include "ui/SkinReader.h"

class CHuxDoc;
class CHuxFolder;
class CSecResult;
class UserSlot;
struct CPrintInfo;

class CReadView final : public CROwner, public CReadEditSink {
public:
    enum : UINT {
        kIdBody = 101,
        kIdStrip = 3380,
        kIdBanner = 3301,
        kLayout = 9603,
        kSkinBodyRect = 57914,
        kSkinScrollBar = 57916,
        kSkinStripHeight = 57917,
        kSkinBorder = 57939,
        kBarBitmap = 173,
        kSecurityBitmap = 305,
        kPaperBitmap = 194,
        kBackVert = 195,
        kBackHorz = 196,
        kScrollBitmap = 291,
        kMenuContext = 324,
        kHotBack = 1304,
        kHotHelp = 1399,
        kTextLimit = 55000,
        kTextCut = 54997,
        kAttachmentTextLimit = 50000,
    };
    // Commands: the buttons send 500 + i; keys and menu items as the accelerator table and the
    // context menu give them.
    enum : UINT {
        kCmdPrev = 500,
        kCmdNext = 501,
        kCmdCopyButton = 502,
        kCmdPrint = 503,
        kCmdAddSender = 504,
        kCmdReply = 505,
        kCmdForward = 506,
        kCmdSave = 507,
        kCmdDrawer = 508,
        kCmdFind = 509,
        kCmdSignature = 510,
        kCmdEncryption = 511,
        kCmdView = 512,
        kKeyPrint = 1205,
        kKeySave = 1206,
        kKeyReply = 1207,
        kKeyForward = 1208,
        kKeyAddSender = 1209,
        kKeyPrev = 1213,
        kKeyNext = 1214,
        kKeyLeave = 1215,
        kKeyFind = 1216,
        kKeySecurity1 = 32809,
        kKeySecurity2 = 32830,
        kKeyView = 32829,
        kMenuReply = 32810,
        kMenuForward = 32812,
        kMenuTrash = 32814,
        kMenuPrint = 32815,
        kMenuAddSender = 32816,
        kMenuPrev = 32817,
        kMenuSave = 32818,
        kMenuSecurity = 32819,
        kMenuNext = 32820,
        kMenuView = 35700,
        kCmdCopy = 57634,
        kCmdSelectAll = 57642,
        kCmdForwardAsIs = 347,
        kCmdForwardQuoted = 348,
        kCmdForwardParts = 349,
        kCmdReplyAll = 3200,
        // Drawer and reply-candidate items in blocks of their own, wide enough for every drawer
        // (up to 963) and every candidate, so that no item reads as another command.
        kCmdMoveFirst = 45000,
        kCmdMoveLast = 45999,
        kCmdCopyFirst = 46000,
        kCmdCopyLast = 46999,
        kCmdReplyFirst = 47000,
        kCmdReplyLast = 47999,
    };

    CReadView();
    ~CReadView() override;

    BOOL Create(CWnd* parent, const RECT& rect, CHuxDoc* doc);
    int OnCreate(LPCREATESTRUCT cs) override;
    void ShowMail(int reset);
    void SelectAttachment(AttachmentRecord* attachment);
    int HitTest(int x, int y, int mode) override;
    int OnEditChar(UINT ch, UINT repeat, UINT flags) override;
    int OnEditKeyDown(UINT key, UINT repeat, UINT flags) override;
    void TrackContextMenu(int x, int y) override;
    void OnBannerClick(int kind) override;
    void OnDraw(CDC* dc) override;
    BOOL OnEraseBkgnd(CDC*) override { return TRUE; }
    void OnSize(UINT type, int cx, int cy) override;
    void OnLButtonDown(UINT flags, CPoint pt) override;
    void OnRButtonDown(UINT flags, CPoint pt) override;
    void OnSetFocus(CWnd* oldWnd) override;
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) override;
    BOOL OnCmdMsg(UINT id, int code, NMHDR* notify = nullptr, LRESULT* result = nullptr) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    LRESULT OnMenuSelectMsg(WPARAM wParam, LPARAM lParam);
    // Runs a command of the screen; FALSE when it is not one.
    BOOL RunCommand(UINT id);

    // Commands.
    void Step(BOOL forward);
    void OnCopyButton();
    void OnCopy();
    void OnSelectAll();
    void OnPrintCommand();
    void OnAddSender();
    void OnReply();
    void ReplyTo(int candidate);
    void ReplyToAll();
    void OnForwardPopup();
    void Forward(BOOL quoted);
    void OnSave();
    void OnView();
    void OnDrawerPopup(BOOL copy);
    void MoveToDrawer(int drawer, BOOL copy);
    void OnFindBar();
    void OnSecurityData();
    void LeaveToFolders(BOOL storeFindBar);
    void PostScreenSwitch(UINT screen);
    LRESULT OnSwitchMsg(WPARAM screen, LPARAM);
    static constexpr UINT kMsgSwitch = WM_APP + 0x75;
    CMenu* BuildPopupMenu(BOOL copy);

    BOOL OnPreparePrinting(CPrintInfo* info) override;
    void OnBeginPrinting(CDC* dc, CPrintInfo* info) override;
    void OnPrint(CDC* dc, CPrintInfo* info) override;
    void OnEndPrinting(CDC* dc, CPrintInfo* info) override;

    // The pieces of the screen's texts, for the commands and their tests.
    UserSlot* Flat() const;
    CHuxFolder* Folder() const;
    MailRecord* CurrentMail() const;
    CString BuildText(MailRecord& mail);
    // The letter as printed and saved as text.
    CString LetterText(MailRecord& mail);
    void BuildReplyCandidates(MailRecord& mail);
    // The next (or previous) eligible mail from index i, or -1.
    int FindStep(int from, BOOL forward) const;
    // Wraps the print text into lines of at most width, measured by the function.
    template <class Measure> void WrapPrintText(int width, Measure measure);
    void SaveReadingPosition();

    // Where the security data and the address-book entry dialogs come in: a null security hook
    // shows the security data dialog; a null entry hook takes the prefilled entry as it is.
    struct Hooks {
        void (*showSecurityData)(CWnd* owner, CSecResult& result) = nullptr;
        // FALSE when the user cancelled; the entry's fields may be changed.
        BOOL(*editAddressEntry)
        (CWnd* owner, CString& name, CString& email, CString& nickname, CString& note,
         UINT& secure) = nullptr;
    };
    static Hooks s_hooks;

    CRecipientList m_replyCandidates; // owned
    CRecipientList m_ccCandidates;    // refers into the candidates
    CButtonBar m_buttonBar;
    CBrush m_whiteBrush;
    std::unique_ptr<CAttachStrip> m_strip;
    AttachmentRecord* m_shownAttachment = nullptr; // not owned
    std::unique_ptr<CReadEdit> m_body;
    std::unique_ptr<CFindTextDlg> m_findBar;
    CSkinBitmap m_backVert;
    CSkinBitmap m_backHorz;
    CDibBitmap m_paper;
    int m_stripShown = 0;
    int m_stripHeight = 32;
    RECT m_bodyRectRaw{};
    RECT m_bodyRect{};
    // The print job.
    CString m_printText;
    CDWordArray m_lineStarts;
    CDWordArray m_lineLengths;
    int m_linesPerPage = 1;
    int m_lineCount = 0;
    int m_lineHeight = 0;
    int m_topMargin = 0;
    int m_leftMargin = 0;
    CFont m_printFont;
    std::unique_ptr<CMenu> m_replyMenu;
    std::unique_ptr<CMenu> m_forwardMenu;
    std::unique_ptr<CMenu> m_drawerMenu;
    std::unique_ptr<CMenu> m_contextMenu;
    int m_viewAttachment = 0;
    CWnd* m_focusBeforeCopy = nullptr; // the copy button's memory
    CHuxDoc* m_pDoc = nullptr;

private:
    void PlaceBody();
    void SetButtonImages(MailRecord& mail);
    CMenu* BuildReplyMenu();
    CMenu* BuildForwardMenu();
    void TrackAbove(CMenu* menu, int button);
    BOOL WriteLetterFile(const CString& path, MailRecord& mail, BOOL eml);
};

// Reduces a name that came with a mail to a safe base name: no folders, "..", control bytes or
// leading dots, at most 100 bytes; an empty result becomes "melleklet".
CString SafeAttachmentName(const CString& name);
// Types the desktop may open without a warning: documents and pictures.
BOOL IsViewableAttachment(const CString& name);

template <class Measure> void CReadView::WrapPrintText(int width, Measure measure) {
    m_lineStarts.RemoveAll();
    m_lineLengths.RemoveAll();
    const char* s = m_printText.c_str();
    const int n = m_printText.GetLength();
    int start = 0;
    while (start < n) {
        int i = start, space = -1, next = n, end = n;
        for (; i < n; ++i) {
            if (s[i] == '\n') {
                end = i;
                next = i + 1;
                break;
            }
            if (i > start && measure(s + start, i - start) > width) {
                if (space >= start + 7) {
                    end = space;
                    next = space + 1;
                } else {
                    end = i;
                    next = i;
                }
                break;
            }
            if (s[i] == ' ')
                space = i;
        }
        if (i >= n)
            end = next = n;
        int len = end - start;
        while (len > 0 && (s[start + len - 1] == '\r' || s[start + len - 1] == ' '))
            --len;
        m_lineStarts.Add((DWORD)start);
        m_lineLengths.Add((DWORD)len);
        start = next;
    }
    m_lineCount = m_lineStarts.GetSize();
}
