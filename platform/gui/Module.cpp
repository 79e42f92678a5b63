/*
 * Wraps dlopen, dlsym and dlclose in Windows-style calls and finds the executable's folder through
 * /proc/self/exe. Paths are Windows-1250 for callers and UTF-8 for the system, so each is
 * converted at that border.
 */
#include "platform/gui/Module.h"

#include <climits>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

#include "platform/base/Cp1250.h"

void* LoadLibraryFromPath(const char* path) {
    if (!path || !strchr(path, '/'))
        return nullptr;
    std::string utf8 = cp1250::ToUtf8(path);
    if (access(utf8.c_str(), R_OK) != 0)
        return nullptr;
    return dlopen(utf8.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* GetProcAddress(void* module, const char* name) {
    return module && name ? dlsym(module, name) : nullptr;
}

BOOL FreeLibrary(void* module) {
    return module && dlclose(module) == 0;
}

CString GetModuleDirectory() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0)
        return CString("./");
    // readlink writes no terminator, hence the byte kept free in the buffer.
    buf[n] = 0;
    std::string p(buf);
    size_t slash = p.rfind('/');
    p = slash == std::string::npos ? std::string("./") : p.substr(0, slash + 1);
    return CString(cp1250::FromUtf8(p));
}
