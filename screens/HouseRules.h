#pragma once
// What the house screen decides about its flats, apart from its windows: the state a flat's
// door shows, which spot an empty flat is, the lamps, the entrance check of the flat key, and
// the new key and name plate a flat keeps.
#include "core/UserSlot.h"

class CHuxDoc;

// State bits handed to the scene that draws a flat.
enum : DWORD { kFlatLampLit = 1, kFlatHasMail = 2, kFlatOccupied = 4, kFlatPendingMoveIn = 8 };
DWORD FlatStateBits(const UserSlot& flat);

// Spot ids of the house and its flats (also their tooltip texts).
enum : int {
    kSpotLamp = 1301,
    kSpotDoor = 1302,
    kSpotExit = 1303,
    kSpotZurrog = 1312,
    kSpotAbout = 1313,
    kSpotTips = 1315,
    kSpotLetterbox = 1318,
    kSpotMailbox = 1319,
    kSpotHelp = 1399,
    kSpotEmptyFlat = 1401,
    kSpotUnfinishedFlat = 1402,
    kSpotTipsCat = 1450,
};
// The spot of an empty flat: unfinished when a complete moving in waits for the server.
int EmptyFlatSpot(const UserSlot& flat);

// The window id of flat n (1..5) and where it lies on the house.
inline int FlatWindowId(int flat) {
    return 2905 - flat;
}
POINT FlatWindowOrigin(POINT firstCorner, int step, int flat);

// The letters posted in all occupied flats together.
int PostedLetterCount(const CHuxDoc& doc);

// Lights or puts out an occupied flat's lamp; FALSE (nothing changes) for an empty flat.
BOOL ToggleLamp(UserSlot& flat);

// The functions of the entrance dialog, by their place in its list.
enum : int {
    kEnterFlat = 0,
    kMoveOut = 1,
    kForgotKey = 2,
    kMoreAddresses = 3,
    kOtherServices = 4,
    kEncryption = 5,
    kMailFilter = 6,
};
// Whether the entrance dialog may end with the typed key: any key for the forgotten key,
// otherwise only the flat's own.
BOOL EntranceKeyAccepted(const FlatKey& stored, const CString& typed, int function);
// A function that proves the user knows the key cancels a waiting forgotten-key request.
inline BOOL FunctionCancelsForgotKey(int function) {
    return function != kMoveOut && function != kForgotKey;
}

// Stores a new flat key (in its salted form) and a new name plate with the flat's identity.
void StoreNewFlatKey(UserSlot& flat, const CString& key);
void StoreNamePlate(UserSlot& flat, const CString& namePlate);

class ForgotKeyList;

// The checks of the dialogs that take a text twice: 0 when it may end with OK, else the id of
// the message that says why not.
UINT CheckNewFlatKey(const CString& key, const CString& again);
UINT CheckSecurityPassword(const CString& password, const CString& again);

// One step of the entrance dialog's scrolling notice: the first character goes, and the text
// is refilled with the notice again when it runs short.
CString ScrollNotice(const CString& shown, const CString& notice);

// After the entrance dialog: a function that proves the key cancels the flat's waiting
// forgotten-key request. TRUE when a request was cancelled (the user is then told so).
BOOL CancelForgotKeyRequest(ForgotKeyList& list, int flatIndex, int function);

enum : UINT {
    kMsgKeyRequired = 2346,
    kMsgKeysDiffer = 1030,
    kMsgPasswordRequired = 1053,
    kMsgPasswordsDiffer = 1054,
    kMsgPasswordBracket = 34015,
    kMsgWrongKey = 2361,
    kMsgForgotKeyNotice = 1057,
    kMsgKeyRemembered = 1058,
};
