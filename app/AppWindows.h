#pragma once
// The windows of the application that other parts of the program make: the about box and the
// splash window, the tips dialog, and what must be installed before the document is made. The
// program's main() fills them in.
#include "core/HuxApp.h"

struct AppWindowHooks {
    void (*aboutBox)(CHuxApp& app) = nullptr;
    void (*tipsDialog)(CHuxApp& app, BOOL atStartUp) = nullptr;
    void (*splash)(CHuxApp& app) = nullptr;
    // The splash window's part of the message filter: TRUE swallows the message.
    BOOL (*splashFilter)(MSG* msg) = nullptr;
    void (*beforeDocument)(CHuxApp& app) = nullptr;
};

extern AppWindowHooks g_appWindowHooks;
