/*
 * Declares the window that plays the WelcomeHost for the flow functions, so they can ask for
 * dialogs, sounds and screen switches without knowing a window class. CWelcome inherits that
 * interface privately: code outside cannot use the screen as a host, while the class itself and
 * its friend CFlatWnd can pass it on. A CFlatWnd points back to its owner and to the flat it
 * stands for.
 */
#pragma once
// The house screen: the drawn house with its five flats, the exit door, the zurrog, the
// mailbox and the figures for help, tips and the about box.
#include "screens/WelcomeFlow.h"
#include "ui/Bases.h"

class CScreenPlugin;
class CWelcome;
class UserSlot;

// Holds plain pointers and frees neither of them, so both the screen and the flat must outlive the
// window.
class CFlatWnd : public CIDWnd {
public:
    CFlatWnd(CWelcome* owner, UserSlot* flat, int number) : m_owner(owner), m_flat(flat), m_number(number) {}
    int HitTest(int x, int y, int mode) override;
    void OnPaint() override;
    // Reports the background as erased, which keeps Windows from filling it first and flickering;
    // OnPaint therefore has to cover the whole window.
    BOOL OnEraseBkgnd(CDC*) override { return TRUE; }
    void OnLButtonDown(UINT flags, CPoint pt) override;

    CWelcome* m_owner;
    UserSlot* m_flat;
    int m_number;
};

class CWelcome : public CIDOwner, private WelcomeHost {
public:
    CWelcome();
    ~CWelcome() override;

    int OnCreate(LPCREATESTRUCT cs) override;
    void OnDestroy() override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnDraw(CDC* dc) override;
    BOOL OnEraseBkgnd(CDC*) override { return TRUE; }
    void OnTimer(UINT_PTR id) override;
    void OnKeyDown(UINT ch, UINT repeat, UINT flags) override;
    void OnLButtonDown(UINT flags, CPoint pt) override;
    int HitTest(int x, int y, int mode) override;
    void OnFlat(int n);

    int m_postedCount = -1;
    CScreenPlugin* m_welcome = nullptr;
    CScreenPlugin* m_ajto = nullptr;
    // Starts with null entries, so a slot must be tested before use until its window exists.
    CFlatWnd* m_flats[5] = {};

private:
    friend class CFlatWnd;
    void PlaceFlats();
    void OnExitCommand();
    void OnTransferCommand();
    void OnIntroduction();
    void OnJournalTooLarge();

    BOOL RunEntrance(UserSlot& flat, const CString& notice, int& function) override;
    UINT Message(UINT id, int buttons, int picture) override;
    BOOL RunForgotKey(CString& password) override;
    int RunLoadWait() override;
    void PlaySound(UINT id) override;
    BOOL SwitchView(UINT screen) override;
    void RepaintHouse() override;
    BOOL RunMoreAddresses(CString& replyTo) override;
    int RunOtherServices(UserSlot& flat) override;
    BOOL RunCryptOptions(UserSlot& flat) override;
    void RunMailFilter(UserSlot& flat) override;
    BOOL CertificateNeedsNewKey(UserSlot& flat) override;
    BOOL ConfirmNewKey(UserSlot& flat) override;
    void StartRefill() override;
    void StartKeyRenewal() override;
    BOOL RunMoveIn(CString& namePlate, CString& flatKey) override;
    void StartMoveIn(const CString& namePlate, const CString& storedKey) override;
    int RunContinueMoveIn() override;
    void RepaintFlat(int n) override;
    void CloseProgram() override;
    void ShowAbout() override;
    void ShowTips() override;
    void ContextHelp() override;
};

// Registers the house screen with the main frame.
void RegisterHouseScreen();
