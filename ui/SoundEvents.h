#pragma once
// The program's named sound events: registered in the user's sound scheme so that a sound can
// be chosen for each, and played at fixed moments. The events are strings "name;label".
#include "platform/base/CString.h"

class CSoundEvents {
public:
    // Registers the events of the list, which ends at the first id below 1.
    void RegisterAll(const UINT* ids, BOOL withDefault);
    void RegisterFromString(UINT id, BOOL withDefault);
    void Play(UINT id);
    void PlayEventSound(const char* eventName);
};

void RegisterSoundEvent(const char* eventName, const char* label, const char* defaultSound);
// The sound chosen for the event under the application key (the program's own when null);
// empty when none can be read.
CString GetEventSound(const char* eventName, const char* appKey);

// The events of the program, in the order they are registered at start-up; ends with 0.
extern const UINT kSoundEventIds[];
enum : UINT {
    kSoundStart = 57837,
    kSoundEnter = 57838,
    kSoundPasswd = 57839,
    kSoundOnline = 57840,
    kSoundConnect = 57841,
    kSoundConnectEnd = 57842,
    kSoundConnectLost = 57843,
    kSoundAppName = 57844,
};
