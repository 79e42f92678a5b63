#pragma once
// The remote-access stand-in: a dial-up connection is the installation's dial command (pppd or
// a wrapper around it), run as a child process for as long as the line is up. The command
// reports its progress on its standard output, one line each:
//   STATE <n>      a connection state (4: talking to the remote computer)
//   CONNECTED      the line is up (state 0x2000)
//   ERROR <code>   the dial failed with a remote-access error code (600..799)
// When it ends before CONNECTED without an ERROR line, an exit status s from 1 to 199 stands
// for error 600 + s, any other for 629; when it ends after CONNECTED, the line dropped
// (state 0x2001). The dial data reach it in its environment, never on its command line:
// SIRKANTO_DIAL_ENTRY, SIRKANTO_DIAL_NUMBER, SIRKANTO_DIAL_USER, SIRKANTO_DIAL_PASSWORD.
// Hanging up runs the hang-up command (with SIRKANTO_DIAL_PID) and ends the dial command.
#include <functional>

#include "platform/base/CString.h"

typedef void* HRASCONN;

constexpr UINT RASCS_Connected = 0x2000;
constexpr UINT RASCS_Disconnected = 0x2001;
constexpr DWORD ERROR_CANNOT_FIND_PHONEBOOK_ENTRY = 623;
constexpr DWORD ERROR_INVALID_HANDLE = 6;

struct RASDIALPARAMS {
    CString entryName;
    CString phoneNumber;
    CString callbackNumber;
    CString userName;
    CString password;
    CString domain;
};

// Dial events, on the event loop's thread.
using RasDialNotifier = std::function<void(UINT state, DWORD error)>;

// The dial and hang-up commands (installation settings, run through /bin/sh). Without a dial
// command remote access is not installed.
void SetRemoteAccessCommands(const CString& dialCommand, const CString& hangUpCommand);
BOOL IsRemoteAccessInstalled();

// Starts dialling; 0 with the handle set, or the error at once.
DWORD RasDial(const RASDIALPARAMS& params, RasDialNotifier notifier, HRASCONN* handle);
// Ends the connection and frees the handle; no events follow.
DWORD RasHangUp(HRASCONN handle);
// The platform's text of an error code, at most size - 1 characters.
DWORD RasGetErrorString(DWORD error, CString& text, int size);
