#pragma once
// Dial-up for the transfer: the remote-access entry points, loaded on first use; the sink that
// turns dial events into calls of the dialling transfer screen; the texts of dial errors.
#include <functional>

#include "platform/net/RemoteAccess.h"

class CHuxDoc;

struct RasApi {
    using DialFn = DWORD (*)(const RASDIALPARAMS&, RasDialNotifier, HRASCONN*);
    using HangUpFn = DWORD (*)(HRASCONN);
    using ErrorStringFn = DWORD (*)(DWORD, CString&, int);
    static BOOL Load();
    static void Free();
    static BOOL IsLoaded() { return s_dial != nullptr; }
    static DialFn s_dial;
    static HangUpFn s_hangUp;
    static ErrorStringFn s_errorString;
};

// The program-wide dial state: the screen that dials (its dial-event handler; none while no
// dial is under way), the re-entry flag of the error handling and the last dial error.
struct DialState {
    std::function<void(UINT state, DWORD error)> dialling;
    BOOL inError = FALSE;
    DWORD lastError = 0;
};
DialState& Dialling();

// The sink's handler of a dial event.
void OnlineRasCallback(UINT state, DWORD error);
// The sink, made on first use: the notifier that dials report to.
RasDialNotifier GetRasSinkWindow();

// The number to dial: a prefix ending in "$" is dialled as typed without it; otherwise the
// prefix is followed by the access number.
CString DialNumber(const CString& prefix, const CString& accessNumber);
// The dial parameters of the service's entry "Zurrog" with the installation's user and password.
RASDIALPARAMS MakeDialParams(const CString& number);
// Dials through the sink into the document's connection handle: 0 or the error at once.
DWORD StartDial(CHuxDoc& doc, const CString& number);
// Hangs the document's dial-up connection up when there is one.
void HangUpDial(CHuxDoc& doc);
// String 2000 + error where the table has one, else 2004 with the code and the platform's text.
CString DialErrorText(DWORD error);
