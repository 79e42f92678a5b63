// Every window of this suite lives on the toolkit's offscreen platform.
#include <cstdlib>

namespace {
const int kOffscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

// The font library keeps a cache it never frees; that is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
