/*
 * Enters the program's sound events in the current user's registry sound scheme and plays them by
 * name. Each event starts as a resource string "name;label": the name becomes the registry key and
 * the alias given to PlaySound, the label the text stored for it. Registration creates the keys
 * that GetEventSound reads, and playing asks GetEventSound first, so an event with no sound chosen
 * stays silent.
 */
#include "ui/SoundEvents.h"

#include "platform/base/Collections.h"
#include "platform/base/Registry.h"
#include "platform/base/Resource.h"
#include "platform/gui/Sound.h"

const UINT kSoundEventIds[] = {kSoundStart,   kSoundEnter,      kSoundPasswd,      kSoundOnline,
                               kSoundConnect, kSoundConnectEnd, kSoundConnectLost, 0};

namespace {

BOOL KeyExists(const CString& path) {
    CStringArray names;
    return RegEnumSubKeys(HKEY_CURRENT_USER, path, names) == ERROR_SUCCESS;
}

// The event name before the first ";" and the label after it; FALSE without a ";".
BOOL SplitEvent(UINT id, CString& name, CString& label) {
    CString text;
    if (!LoadStringAnyModule(text, id))
        return FALSE;
    int semicolon = text.Find(';');
    if (semicolon < 0)
        return FALSE;
    name = text.Left(semicolon);
    label = text.Mid(semicolon + 1);
    return TRUE;
}

} // namespace

void RegisterSoundEvent(const char* eventName, const char* label, const char* defaultSound) {
    CString app;
    app.Format("AppEvents\\Schemes\\Apps\\%s", (const char*)GetProgramKeyName());
    CString appName;
    LoadStringAnyModule(appName, kSoundAppName);
    // Each level is written only after the one above it succeeded.
    if (RegSetString(HKEY_CURRENT_USER, app, nullptr, appName) == ERROR_SUCCESS) {
        CString event = app + "\\" + eventName;
        if (RegSetString(HKEY_CURRENT_USER, event, nullptr, label) == ERROR_SUCCESS) {
            CString current = event + "\\.current";
            // The user's choice stands once the key exists; a key is made by giving it a value.
            if (!KeyExists(current))
                RegSetString(HKEY_CURRENT_USER, current, nullptr, defaultSound ? defaultSound : "");
        }
    }
    CString labels;
    labels.Format("AppEvents\\EventLabels\\%s", eventName);
    // An existing label stays, so a changed label text reaches the event's scheme key above but
    // not this one.
    if (!KeyExists(labels))
        RegSetString(HKEY_CURRENT_USER, labels, nullptr, label);
}

CString GetEventSound(const char* eventName, const char* appKey) {
    CString path;
    path.Format("AppEvents\\Schemes\\Apps\\%s\\%s\\.current",
                appKey ? appKey : (const char*)GetProgramKeyName(), eventName);
    CString sound;
    if (RegGetString(HKEY_CURRENT_USER, path, nullptr, sound) != ERROR_SUCCESS)
        return CString();
    // Read as into a buffer of 1000 bytes.
    if (sound.GetLength() > 999)
        sound = sound.Left(999);
    return sound;
}

void CSoundEvents::RegisterAll(const UINT* ids, BOOL withDefault) {
    // A null list registers nothing.
    for (; ids && *ids >= 1; ++ids)
        RegisterFromString(*ids, withDefault);
}

void CSoundEvents::RegisterFromString(UINT id, BOOL withDefault) {
    CString name, label;
    if (!SplitEvent(id, name, label))
        return;
    CString sound;
    // The sound set for the same event under the key "HUX" is only a starting value, because
    // RegisterSoundEvent writes it only where ".current" does not exist yet.
    if (withDefault)
        sound = GetEventSound(name, "HUX");
    RegisterSoundEvent(name, label, withDefault ? (const char*)sound : nullptr);
}

void CSoundEvents::Play(UINT id) {
    CString name, label;
    if (SplitEvent(id, name, label))
        PlayEventSound(name);
}

void CSoundEvents::PlayEventSound(const char* eventName) {
    // SND_NODEFAULT keeps Windows from playing its default sound when the alias is not found, and
    // SND_ASYNC returns without waiting for the end.
    if (!GetEventSound(eventName, nullptr).IsEmpty())
        PlaySound(eventName, nullptr, SND_APPLICATION | SND_NODEFAULT | SND_ASYNC);
}
