#pragma once
// The transfer's dialler over the remote-access stand-in: the entry points are taken on first
// use, and the stand-in's connection events go to the transfer's sink (OnlineRasCallback).
#include "platform/net/RemoteAccess.h"
#include "session/OnlineDial.h"

struct RasApi {
    using DialFn = DWORD (*)(const RASDIALPARAMS&, RasDialNotifier, HRASCONN*);
    using HangUpFn = DWORD (*)(HRASCONN);
    using ErrorStringFn = DWORD (*)(DWORD, CString&, int);
    // FALSE when remote access is not installed (no dial command among the settings).
    static BOOL Load();
    static void Free();
    static BOOL IsLoaded() { return s_dial != nullptr; }
    static DialFn s_dial;
    static HangUpFn s_hangUp;
    static ErrorStringFn s_errorString;
};

// The dialler the program installs with SetOnlineDialer at start-up.
COnlineDialer* RemoteAccessDialer();
