/*
 * Plays a sound file through whichever command-line player suits the running sound server.
 * PlaySound resolves its argument to an existing file, by way of the registry for event names, and
 * passes it to the current starter, which is StartDesktopSound unless SetSoundStarter has replaced
 * it. GetProgramKeyName supplies the program's part of the registry path.
 */
#include "platform/gui/Sound.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/Cp1250.h"
#include "platform/base/FileSystem.h"
#include "platform/base/Registry.h"

namespace {

SoundStarter g_starter = &StartDesktopSound;

bool PathExists(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

std::string RuntimeDir() {
    const char* dir = getenv("XDG_RUNTIME_DIR");
    return dir ? dir : "";
}

QString Utf8Path(const CString& file) {
    return QString::fromStdString(cp1250::ToUtf8(file.str()));
}

} // namespace

CString GetProgramKeyName() {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return "sirkanto";
    buffer[n] = 0;
    std::string path = buffer;
    std::string base = path.substr(path.find_last_of('/') + 1);
    // The suffix is matched without regard to case, so "Prog.EXE" gives "Prog"; a name that is
    // nothing but ".exe" is kept whole.
    if (base.size() > 4 && cp1250::StrICmp(base.c_str() + base.size() - 4, ".exe") == 0)
        base.resize(base.size() - 4);
    return CString(cp1250::FromUtf8(base));
}

void SetSoundStarter(SoundStarter starter) {
    // Null restores the default, so PlaySound can call the starter without a check.
    g_starter = starter ? starter : &StartDesktopSound;
}

BOOL StartDesktopSound(const CString& file) {
    // The player is chosen by the sound server that runs; without one the desktop has no sound.
    struct Player {
        const char* program;
        bool (*available)();
        const char* option;
    };
    // Order is preference. PULSE_SERVER alone is enough for paplay, since the server it names need
    // not have a socket in the local runtime folder.
    static const Player players[] = {
        {"paplay", [] { return getenv("PULSE_SERVER") || PathExists(RuntimeDir() + "/pulse/native"); },
         nullptr},
        {"pw-play", [] { return PathExists(RuntimeDir() + "/pipewire-0"); }, nullptr},
        {"aplay", [] { return PathExists("/dev/snd"); }, "-q"},
    };
    for (const Player& p : players) {
        if (!p.available())
            continue;
        QString program = QStandardPaths::findExecutable(p.program);
        // A server may run without its player being installed; the next entry is then tried. Once
        // a player is found, its start result is final.
        if (program.isEmpty())
            continue;
        QStringList args;
        if (p.option)
            args << p.option;
        args << Utf8Path(file);
        // Detached: the player runs on its own, with no shell between, and nobody waits for it.
        return QProcess::startDetached(program, args) ? TRUE : FALSE;
    }
    return FALSE;
}

BOOL PlaySound(const char* sound, void*, DWORD flags) {
    if (!sound || !*sound)
        return FALSE;
    CString file = sound;
    // Here the argument names an event, not a file. Event "Ding" in program "prog" is looked up
    // under AppEvents\Schemes\Apps\prog\Ding\.current, whose default value holds the file's path.
    if (flags & (SND_APPLICATION | SND_ALIAS)) {
        CString path;
        path.Format("AppEvents\\Schemes\\Apps\\%s\\%s\\.current", (const char*)GetProgramKeyName(), sound);
        file.Empty();
        if (RegGetString(HKEY_CURRENT_USER, path, nullptr, file) != ERROR_SUCCESS || file.IsEmpty())
            return FALSE;
    }
    // There is no system default sound to fall back on, so SND_NODEFAULT needs no work.
    if (!FileExists(file))
        return FALSE;
    return g_starter(file);
}
