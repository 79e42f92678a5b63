#pragma once
// The dialogs of a flat's keys and certificates: certificate details, the encryption options of
// the door, the pass phrases, the trusted issuers, a letter's security data, the key list, the
// keys to save, the notices of a flat without a usable key and the key generation.
#include <openssl/x509.h>

#include <functional>
#include <vector>

#include "platform/gui/Controls.h"
#include "ui/IDDialog.h"

class CHuxDoc;
class CIssuerList;
class CKeyEntry;
class CSecProfile;
class CSecResult;
class UserSlot;
struct IssuerEntry;

// Certificate details; with ask, a yes/no question instead of OK. Ends with IDOK, IDYES or IDNO.
class CCertDataDlg : public CIDDialog {
public:
    enum : UINT { IDD = 295 };
    CCertDataDlg(X509* cert, const CString& comment, BOOL ask, CWnd* parent = nullptr);
    BOOL OnInitDialog() override;
    void OnCancel() override;

    // The texts the controls show, in the forms the dialog gives them.
    static CString SerialText(const X509* cert);
    static CString KeySizeText(X509* cert);
    static CString CommentText(const X509* cert);
    static CString ValidityText(const X509* cert);

private:
    void OnYes() { EndDialog(IDYES); }
    void OnNo() { EndDialog(IDNO); }

    X509* m_cert; // not owned
    CString m_comment;
    BOOL m_ask;
};

// The encryption functions of the door; ends with 1 when a new key pair was asked for.
class CCryptOptionsDlg : public CIDDialog {
public:
    enum : UINT { IDD = 296 };
    CCryptOptionsDlg(CWnd* parent, CHuxDoc* doc);

private:
    void OnKeyList();
    void OnIssuers();
    void OnSaveKeys();
    void OnLoadKeys();
    void OnNewKeyPair() { EndDialog(1); }
    void OnHelpButton();

    CHuxDoc* m_pDoc; // not owned
};

class CNewPassphraseDlg : public CIDDialog {
public:
    enum : UINT { IDD = 297 };
    explicit CNewPassphraseDlg(CWnd* parent = nullptr);
    ~CNewPassphraseDlg() override;
    void OnOK() override;
    CString m_passphrase;
    CString m_repeated;
};

class CPassphraseDlg : public CIDDialog {
public:
    enum : UINT { IDD = 298 };
    explicit CPassphraseDlg(CWnd* parent = nullptr);
    ~CPassphraseDlg() override;
    void OnOK() override;
    CString m_passphrase;
};

// The flat's own issuers, then those of each parent list; only the flat's own can be removed.
class CKeyIssuersDlg : public CIDDialog {
public:
    enum : UINT { IDD = 299 };
    CKeyIssuersDlg(CIssuerList* list, CWnd* parent = nullptr);
    BOOL OnInitDialog() override;

private:
    void OnSelChange();
    void OnInfo();
    void OnDelete();
    void OnHelpButton();
    void EnableButtons(BOOL enable);

    CIssuerList* m_list; // not owned
    std::vector<IssuerEntry*> m_entries;
    int m_ownCount = 0;
    CListBox m_box;
};

// A read letter's signers and the texts of its signature and encryption.
class CSecurityDataDlg : public CIDDialog {
public:
    enum : UINT { IDD = 300 };
    CSecurityDataDlg(CSecResult* result, CWnd* parent = nullptr);
    BOOL OnInitDialog() override;

private:
    void OnSelChange();
    void OnCertificates();
    void OnHelpButton();

    CSecResult* m_result; // not owned
    CListBox m_box;
};

class CKeyListDlg : public CIDDialog {
public:
    enum : UINT { IDD = 301 };
    CKeyListDlg(UserSlot* flat, CHuxDoc* doc, CWnd* parent = nullptr);
    BOOL OnInitDialog() override;

private:
    void OnSelChange();
    void OnOwnInfo();
    void OnInfo();
    void OnDelete();
    void OnSend();
    void OnHelpButton();
    void EnableButtons(BOOL enable);
    CKeyEntry* Selected() const;

    UserSlot* m_flat; // not owned
    CHuxDoc* m_pDoc;  // not owned
    std::vector<CKeyEntry*> m_entries;
    CListBox m_box;
};

// Chooses the keys of a key file: the own key first (chosen at the start), then the entries.
class CSaveKeysDlg : public CIDDialog {
public:
    enum : UINT { IDD = 302 };
    CSaveKeysDlg(CSecProfile* profile, BOOL& includeOwn, std::vector<CKeyEntry*>& chosen,
                 CWnd* parent = nullptr);
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    CSecProfile* m_profile; // not owned
    BOOL& m_includeOwn;
    std::vector<CKeyEntry*>& m_chosen;
    std::vector<CKeyEntry*> m_entries; // in box order; null for the own key
    CListBox m_box;
};

// A flat without a key: ends with 2350 for a new key pair, 0 to load a key file, else IDCANCEL.
class CNoKeyDlg : public CIDDialog {
public:
    enum : UINT { IDD = 303 };
    CNoKeyDlg(CHuxDoc* doc, CSecProfile* profile, CWnd* parent = nullptr);
    // The notice and, when asked for, the loading of a key file.
    INT_PTR DoModal() override;

private:
    void OnNewKeyPair() { EndDialog(2350); }
    void OnLoadNow() { EndDialog(0); }
    void OnHelpButton();

    CHuxDoc* m_pDoc;        // not owned
    CSecProfile* m_profile; // not owned
};

// A certificate arrived whose key is not on this machine.
class CNoCertKeyDlg : public CIDDialog {
public:
    enum : UINT { IDD = 304 };
    explicit CNoCertKeyDlg(UserSlot* flat, CWnd* parent = nullptr);
    // The notice and, when asked for, the loading of a key file.
    INT_PTR DoModal() override;

private:
    void OnInfo();
    void OnLoadNow();

    UserSlot* m_flat; // not owned
    BOOL m_loadNow = FALSE;
};

// Collects randomness from mouse movements and keys, then makes the key awaiting certification.
// Ends with 1 when the key was made, IDCANCEL when the user left it.
class CKeyGenDlg : public CIDDialog {
public:
    enum : UINT { IDD = 346 };
    enum : int { kWanted = 2000, kSquares = 10 };
    explicit CKeyGenDlg(CSecProfile* profile, CWnd* parent = nullptr);
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void OnMouseMove(UINT flags, CPoint pt) override;
    void OnLButtonDown(UINT flags, CPoint pt) override;
    void OnSetFocus(CWnd* oldWnd) override;
    void OnPaint() override;
    void OnCancel() override;

    int Collected() const { return m_collected; }
    int SquareCount() const { return m_count; }
    // Blue for square i of a row showing count c.
    static BOOL SquareLit(int i, int count);

private:
    void Collect(const void* bytes, int length);
    void RedrawSquares();
    void OnStart();

    int m_wanted = kWanted;
    int m_collected = 0;
    BYTE m_buffer[kWanted] = {};
    int m_count = 0;
    BOOL m_generating = FALSE;
    CSecProfile* m_profile; // not owned
    CRect m_area;
};

// Puts the dialogs behind the security operations' hooks; document gives the open document.
void InstallSecurityDialogs(std::function<CHuxDoc*()> document);
