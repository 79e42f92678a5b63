#pragma once
// The profile of an installation the service has enrolled, as the program tests start from.
#include "core/CProfileStore.h"
#include "core/FlatKey.h"
#include "core/ProfileKey.h"

// The installation number; with a flat, Kiss Anna (user 4242) lives in flat 1 behind the key
// "titok".
inline void EnrolInstallation(CProfileStore& store, bool withFlat) {
    store.SetInt(ProfileKey::InstallationNumber, 4711);
    if (!withFlat)
        return;
    FlatKey key;
    key.SetText("titok");
    store.SetInt(ProfileKey::Flat(1, FlatField::UserId), 4242);
    store.SetString(ProfileKey::Flat(1, FlatField::UserName), "Kiss Anna");
    store.SetString(ProfileKey::Flat(1, FlatField::FlatKey), key.m_text);
}
