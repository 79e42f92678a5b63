/*
 * Works out where the program keeps its per-user files and creates that folder on demand. A folder
 * set through SetUserConfigFolder wins over the environment, which is otherwise read afresh on
 * each call.
 */
#include "platform/base/UserFolders.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

#include "platform/base/Cp1250.h"

namespace {
CString& Override() {
    static CString folder;
    return folder;
}
} // namespace

void SetUserConfigFolder(const char* folder) {
    Override() = folder ? folder : "";
}

CString GetUserConfigFolder() {
    if (!Override().IsEmpty())
        return Override();
    const char* xdg = getenv("XDG_CONFIG_HOME");
    std::string base;
    // A relative XDG_CONFIG_HOME counts as unset, and HOME is used instead.
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = getenv("HOME");
        if (!home || !home[0])
            return CString();
        base = std::string(home) + "/.config";
    }
    return CString(cp1250::FromUtf8(base + "/sirkanto"));
}

BOOL EnsureUserConfigFolder() {
    CString folder = GetUserConfigFolder();
    if (folder.IsEmpty())
        return FALSE;
    std::string path = cp1250::ToUtf8(folder.view());
    // Each missing folder on the way is made private; existing ones are left as they are.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        // The search starts behind the leading slash: /a/b makes /a first and then /a/b.
        std::string part = slash == std::string::npos ? path : path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return FALSE;
        if (slash == std::string::npos)
            break;
    }
    struct stat st;
    // mkdir reports EEXIST for a plain file too, so the end of the path is checked to be a folder.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
