#include "screens/HouseRules.h"

#include "core/FlatKey.h"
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
