/*
 * Turns clicks, keys and dialog answers in the house into changes of the CHuxDoc, and reaches the
 * user only through WelcomeHost. What concerns one flat meets in RunFlatEntrance, which splits
 * into the empty and the occupied flat. The shared state is doc.m_currentFlat: a function of an
 * occupied flat that needs it sets it first, and clears it again when no other screen or
 * questionnaire goes on with that flat.
 */
#include "screens/WelcomeFlow.h"

#include "core/FlatKey.h"
#include "core/HuxDoc.h"
#include "platform/base/Resource.h"
#include "screens/HouseRules.h"

namespace {

// Both callers have set doc.m_currentFlat before this call and leave it set afterwards, unlike the
// paths on which the user gives up.
void RenewKey(WelcomeHost& host) {
    host.Message(kMsgRenewKey, 0, 4);
    host.StartKeyRenewal();
}

void EnterFlat(CHuxDoc& doc, UserSlot& flat, int index, WelcomeHost& host) {
    doc.m_currentFlat = &flat;
    // Checked before the folders are loaded, so a flat that needs a new key goes to the renewal
    // without being opened.
    if (host.CertificateNeedsNewKey(flat)) {
        RenewKey(host);
        return;
    }
    doc.SelectFlat(index);
    if (host.RunLoadWait() == 1) {
        flat.FilterNewMail();
        host.PlaySound(kSoundEnterFlat);
        // A failed switch falls through to the same cleanup as a wait that did not end with 1.
        if (host.SwitchView(kFolderScreenId))
            return;
    }
    // Not entered: the user stays in the house with the flat closed again.
    flat.FreeFolders();
    doc.m_currentFlat = nullptr;
}

void RunEmptyFlat(CHuxDoc& doc, UserSlot& flat, int n, WelcomeHost& host) {
    doc.m_currentFlat = &flat;
    if (flat.HasPendingRegistration()) {
        int choice = host.RunContinueMoveIn();
        if (choice == kChoiceConnect) {
            doc.m_connectionType = 3;
            host.SwitchView(kTransferScreenId);
            return;
        }
        // Other answers, such as kChoiceBack, leave the registration waiting as it was.
        if (choice != kChoiceMoveOut && choice != kChoiceNewMoveIn)
            return;
        // The stored record is erased by the flat number 1 to 5, not by the index, and before
        // reset() destroys the object that can erase it.
        if (flat.m_registration->m_stored)
            flat.m_registration->Erase(n);
        flat.m_registration.reset();
        host.RepaintHouse();
        if (choice == kChoiceMoveOut)
            return;
    }
    CString namePlate, key;
    if (!host.RunMoveIn(namePlate, key))
        return;
    FlatKey stored;
    stored.SetText(key);
    host.StartMoveIn(namePlate, stored.m_text);
}

} // namespace

void RunFlatEntrance(CHuxDoc& doc, int n, WelcomeHost& host) {
    if (n < 1 || n > 5)
        return;
    const int index = n - 1;
    UserSlot& flat = doc.m_flats[index];
    if (!flat.IsOccupied()) {
        RunEmptyFlat(doc, flat, n, host);
        return;
    }
    CString notice;
    if (doc.m_forgotKeys.Contains(index))
        LoadStringAnyModule(notice, kMsgForgotKeyNotice);
    int function = kEnterFlat;
    if (!host.RunEntrance(flat, notice, function))
        return;
    if (CancelForgotKeyRequest(doc.m_forgotKeys, index, function))
        host.Message(kMsgKeyRemembered, 0, 4);

    switch (function) {
    case kEnterFlat:
        EnterFlat(doc, flat, index, host);
        break;
    case kMoveOut:
        if (host.Message(kMsgMoveOutQuestion, 4, 7) == IDYES) {
            doc.m_removeUsers.MoveOut(flat);
            host.RepaintHouse();
        }
        break;
    case kForgotKey: {
        CString password;
        if (host.RunForgotKey(password)) {
            doc.m_forgotKeys.Set(index, password);
            doc.m_forgotKeys.Save();
            host.Message(kMsgForgotKeyStored, 0, 4);
        }
        break;
    }
    case kMoreAddresses: {
        doc.m_currentFlat = &flat;
        // The dialog edits a copy, so cancelling leaves the flat's reply address alone.
        CString replyTo = flat.m_replyTo;
        if (host.RunMoreAddresses(replyTo)) {
            flat.m_replyTo = replyTo;
            flat.SaveSettings();
        }
        doc.m_currentFlat = nullptr;
        break;
    }
    case kOtherServices:
        doc.m_currentFlat = &flat;
        if (host.RunOtherServices(flat) == kOtherServicesRefill)
            host.StartRefill();
        else
            doc.m_currentFlat = nullptr;
        break;
    case kEncryption:
        doc.m_currentFlat = &flat;
        // A certificate that already calls for a new key skips the options dialog; otherwise the
        // renewal needs both the accepted options and the confirmation.
        if (host.CertificateNeedsNewKey(flat))
            RenewKey(host);
        else if (host.RunCryptOptions(flat) && host.ConfirmNewKey(flat))
            RenewKey(host);
        else
            doc.m_currentFlat = nullptr;
        break;
    case kMailFilter:
        doc.m_currentFlat = &flat;
        host.RunMailFilter(flat);
        doc.m_currentFlat = nullptr;
        break;
    default:
        break;
    }
}

// For flat 3 the ids 1423, 1433 and 1443 become lamp, door and letterbox; the same ids mean
// nothing on another flat's window.
void OnFlatClick(CHuxDoc& doc, int n, int spot, WelcomeHost& host) {
    if (n < 1 || n > 5)
        return;
    // A scene may answer with the tooltip ids that carry the flat's number.
    if (spot == 1420 + n)
        spot = kSpotLamp;
    else if (spot == 1430 + n)
        spot = kSpotDoor;
    else if (spot == 1440 + n)
        spot = kSpotLetterbox;
    switch (spot) {
    case kSpotLamp:
        if (ToggleLamp(doc.m_flats[n - 1]))
            host.RepaintFlat(n);
        break;
    case kSpotDoor:
    case kSpotLetterbox:
    case kSpotEmptyFlat:
    case kSpotUnfinishedFlat:
        RunFlatEntrance(doc, n, host);
        break;
    default:
        break;
    }
}

void OnHouseSpot(CHuxDoc& doc, int spot, WelcomeHost& host) {
    switch (spot) {
    case kSpotExit:
        host.CloseProgram();
        break;
    case kSpotZurrog:
        StartTransfer(doc, host);
        break;
    case kSpotAbout:
        host.ShowAbout();
        break;
    case kSpotTips:
    case kSpotTipsCat:
        host.ShowTips();
        break;
    case kSpotHelp:
        host.ContextHelp();
        break;
    default:
        break;
    }
}

BOOL OnHouseKey(CHuxDoc& doc, UINT virtualKey, BOOL shift, WelcomeHost& host) {
    if (virtualKey < '1' || virtualKey > '5')
        return FALSE;
    // '3' is 51 and '0' is 48, which gives flat 3 and index 2 in m_flats.
    const int n = (int)(virtualKey - '0');
    if (!shift)
        RunFlatEntrance(doc, n, host);
    else if (ToggleLamp(doc.m_flats[n - 1]))
        host.RepaintFlat(n);
    // The key counts as used even when the lamp did not change.
    return TRUE;
}

void StartTransfer(CHuxDoc& doc, WelcomeHost& host) {
    if (!doc.AnyTransferWork()) {
        host.Message(kMsgNoTransferWork, 0, 3);
        return;
    }
    doc.m_connectionType = 5;
    host.SwitchView(kTransferScreenId);
}
