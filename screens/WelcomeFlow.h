#pragma once
// What a click on a flat of the house leads to: the entrance dialog and the function chosen in
// it for an occupied flat, continuing or starting a moving in for an empty one. The house screen
// is the host that shows the dialogs and switches the screens; the flow decides.
#include "platform/base/CString.h"

class CHuxDoc;
class UserSlot;

class WelcomeHost {
public:
    virtual ~WelcomeHost() = default;
    // The entrance dialog; FALSE when cancelled, else the chosen function.
    virtual BOOL RunEntrance(UserSlot& flat, const CString& notice, int& function) = 0;
    virtual UINT Message(UINT id, int buttons, int picture) = 0;
    virtual BOOL RunForgotKey(CString& password) = 0;
    // The wait dialog while the flat's folders load: 1 when they are loaded.
    virtual int RunLoadWait() = 0;
    virtual void PlaySound(UINT id) = 0;
    // FALSE when the screen could not be shown.
    virtual BOOL SwitchView(UINT screen) = 0;
    virtual void RepaintHouse() = 0;
    virtual BOOL RunMoreAddresses(CString& replyTo) = 0;
    // The other-services dialog's ending.
    virtual int RunOtherServices(UserSlot& flat) = 0;
    virtual BOOL RunCryptOptions(UserSlot& flat) = 0;
    virtual void RunMailFilter(UserSlot& flat) = 0;
    // The security code's certificate check and confirmation of a new key pair.
    virtual BOOL CertificateNeedsNewKey(UserSlot& flat) = 0;
    virtual BOOL ConfirmNewKey(UserSlot& flat) = 0;
    // The questionnaire: filled in again (refill), before a new key pair (renewal), or the
    // moving-in pages with the chosen name plate and the stored form of the chosen key.
    virtual void StartRefill() = 0;
    virtual void StartKeyRenewal() = 0;
    virtual BOOL RunMoveIn(CString& namePlate, CString& flatKey) = 0;
    virtual void StartMoveIn(const CString& namePlate, const CString& storedKey) = 0;
    // The choice dialog of a moving in that waits for the server.
    virtual int RunContinueMoveIn() = 0;
    // The house's own spots.
    virtual void RepaintFlat(int n) = 0;
    virtual void CloseProgram() = 0;
    virtual void ShowAbout() = 0;
    virtual void ShowTips() = 0;
    virtual void ContextHelp() = 0;
};

// n: the flat number 1..5.
void RunFlatEntrance(CHuxDoc& doc, int n, WelcomeHost& host);
// A click on flat n's window, on the spot its hit test answered.
void OnFlatClick(CHuxDoc& doc, int n, int spot, WelcomeHost& host);
// A click on a spot of the house itself.
void OnHouseSpot(CHuxDoc& doc, int spot, WelcomeHost& host);
// The keys 1 to 5 (Shift: the lamp) of the main keyboard; FALSE for other keys.
BOOL OnHouseKey(CHuxDoc& doc, UINT virtualKey, BOOL shift, WelcomeHost& host);
// The zurrog: a transfer when some occupied flat has posted letters or a lit lamp.
void StartTransfer(CHuxDoc& doc, WelcomeHost& host);

enum : UINT {
    kHouseScreenId = 32772,
    kFolderScreenId = 32771,
    kTransferScreenId = 32779,
    kSoundEnterFlat = 57838,
    kChoiceBack = 2,
    kChoiceConnect = 1,
    kChoiceNewMoveIn = 1028,
    kChoiceMoveOut = 1029,
    kOtherServicesRefill = 1036,
    kMsgMoveOutQuestion = 1033,
    kMsgForgotKeyStored = 1056,
    kMsgRenewKey = 1085,
    kMsgNoTransferWork = 1157,
};
