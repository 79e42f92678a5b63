#pragma once
// Small helpers the writing screen and its dialogs share.
#include "core/HuxApp.h"
#include "platform/base/CString.h"

inline CString WriteText(UINT id) {
    CString s;
    s.LoadString(id);
    return s;
}

inline void WriteLog(const char* text) {
    if (CHuxApp* app = HuxApp())
        app->Log(text);
}
