#pragma once
// The dial-up as the transfer uses it: load the remote-access stand-in, dial the service's
// access number asynchronously, hang up, and the platform's text of an error. Its connection
// events reach the dial sink (session/Dialup.h) on the user-interface thread. The program installs the
// platform's dialler at start-up; without one, dial-up is not available (message 57872).
#include "platform/base/CString.h"

// The dial parameters the transfer fills in.
struct OnlineDialParams {
    CString entryName; // "Zurrog"
    CString phoneNumber;
    CString callbackNumber;
    CString userName;
    CString password;
    CString domain;
};

// Connection states that the transfer looks at.
constexpr UINT kRasStateAuthenticate = 4;
constexpr UINT kRasStateConnected = 0x2000;
constexpr UINT kRasStateDisconnected = 0x2001;

class COnlineDialer {
public:
    virtual ~COnlineDialer() = default;
    virtual BOOL IsLoaded() const = 0;
    // FALSE when the remote-access facility is not there.
    virtual BOOL Load() = 0;
    // Starts the dial; 0, or the error code when it fails at once. The handle is set as soon as
    // a connection exists, also when the dial fails later.
    virtual DWORD Dial(const OnlineDialParams& params, void** handle) = 0;
    virtual void HangUp(void* handle) = 0;
    virtual CString ErrorText(DWORD error) = 0;
};

COnlineDialer* GetOnlineDialer();
// Installs the dialler (not owned); null leaves the transfer without dial-up.
void SetOnlineDialer(COnlineDialer* dialer);

// The dialler over the remote-access stand-in, which the program installs at start-up.
COnlineDialer* DefaultOnlineDialer();
