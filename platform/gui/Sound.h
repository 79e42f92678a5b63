#pragma once
// Sounds of named events. An event's sound file is the default value of its ".current" key in
// the user's sound scheme (HKEY_CURRENT_USER "AppEvents\Schemes\Apps\<program>\<event>"); it is
// played by the desktop's sound player when there is one, never waiting for it.
#include "platform/base/CString.h"

#define SND_ASYNC 0x0001
#define SND_NODEFAULT 0x0002
#define SND_APPLICATION 0x0080
#define SND_ALIAS 0x00010000
#define SND_FILENAME 0x00020000

// sound: an event name with SND_APPLICATION (or SND_ALIAS), else a file name. FALSE when
// nothing was started.
BOOL PlaySound(const char* sound, void* module, DWORD flags);

// The executable's name without a trailing ".exe": the program's key in the sound scheme.
CString GetProgramKeyName();

// Starts playing a file, answering FALSE when no player could take it. The default looks for a
// command-line player of the desktop's sound server; tests put in their own.
using SoundStarter = BOOL (*)(const CString& file);
void SetSoundStarter(SoundStarter starter);
BOOL StartDesktopSound(const CString& file);
