/*
 * Answers questions about flats and applies small changes to them without touching a window. The
 * queries read a slot or the document, and the dialog checks return 0 or a message id. A new key
 * or name plate is set on the slot and then saved with its identity in the same call, while a
 * toggled lamp is only changed in the slot.
 */
#include "screens/HouseRules.h"

#include "core/FlatKey.h"
#include "core/DocLists.h"
#include "core/HuxDoc.h"

DWORD FlatStateBits(const UserSlot& flat) {
    DWORD bits = 0;
    if (flat.m_lamp)
        bits |= kFlatLampLit;
    if (flat.m_inboxCount > 0)
        bits |= kFlatHasMail;
    if (flat.IsOccupied())
        bits |= kFlatOccupied;
    if (flat.HasPendingRegistration())
        bits |= kFlatPendingMoveIn;
    return bits;
}

int EmptyFlatSpot(const UserSlot& flat) {
    return flat.HasPendingRegistration() ? kSpotUnfinishedFlat : kSpotEmptyFlat;
}

// Flats count from 1, so flat 1 lies on the first corner. With corner (30, 250) and step 112, flat
// 3 gets x = 30 + 2 * 112 = 254 and keeps y = 250.
POINT FlatWindowOrigin(POINT firstCorner, int step, int flat) {
    return POINT{firstCorner.x + (flat - 1) * step, firstCorner.y};
}

int PostedLetterCount(const CHuxDoc& doc) {
    int count = 0;
    for (const UserSlot& flat : doc.m_flats)
        if (flat.IsOccupied())
            count += (int)flat.m_postedCount;
    return count;
}

BOOL ToggleLamp(UserSlot& flat) {
    if (!flat.IsOccupied())
        return FALSE;
    flat.m_lamp = flat.m_lamp ? 0 : 1;
    return TRUE;
}

BOOL EntranceKeyAccepted(const FlatKey& stored, const CString& typed, int function) {
    return function == kForgotKey || FlatKeyMatches(stored.m_text, typed);
}

void StoreNewFlatKey(UserSlot& flat, const CString& key) {
    flat.m_flatKey.SetText(key);
    flat.SaveIdentity();
}

void StoreNamePlate(UserSlot& flat, const CString& namePlate) {
    flat.m_namePlate = namePlate;
    flat.SaveIdentity();
}

UINT CheckNewFlatKey(const CString& key, const CString& again) {
    if (key.IsEmpty())
        return kMsgKeyRequired;
    return key == again ? 0u : (UINT)kMsgKeysDiffer;
}

UINT CheckSecurityPassword(const CString& password, const CString& again) {
    if (password.IsEmpty())
        return kMsgPasswordRequired;
    if (password != again)
        return kMsgPasswordsDiffer;
    // "]" ends the password's field on the service's line; it is refused rather than changed.
    return password.Find(']') >= 0 ? (UINT)kMsgPasswordBracket : 0u;
}

// At most one copy of the notice is added per step, so a short notice takes several steps to reach
// 100 characters. An empty text starts the same way.
CString ScrollNotice(const CString& shown, const CString& notice) {
    CString next = shown.IsEmpty() ? shown : shown.Mid(1);
    if (next.GetLength() < 100)
        next += CString("         ") + notice;
    return next;
}

BOOL CancelForgotKeyRequest(ForgotKeyList& list, int flatIndex, int function) {
    // Without a waiting request the list is neither changed nor saved.
    if (!FunctionCancelsForgotKey(function) || !list.Contains(flatIndex))
        return FALSE;
    list.Remove(flatIndex);
    list.Save();
    return TRUE;
}
