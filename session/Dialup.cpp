#include "session/Dialup.h"

RasApi::DialFn RasApi::s_dial = nullptr;
RasApi::HangUpFn RasApi::s_hangUp = nullptr;
RasApi::ErrorStringFn RasApi::s_errorString = nullptr;

BOOL RasApi::Load() {
    if (!IsRemoteAccessInstalled())
        return FALSE;
    s_dial = &RasDial;
    s_hangUp = &RasHangUp;
    s_errorString = &RasGetErrorString;
    return TRUE;
}

void RasApi::Free() {
    s_dial = nullptr;
    s_hangUp = nullptr;
    s_errorString = nullptr;
}

namespace {

class CRemoteAccessDialer : public COnlineDialer {
public:
    BOOL IsLoaded() const override { return RasApi::IsLoaded(); }
    BOOL Load() override { return RasApi::Load(); }
    DWORD Dial(const OnlineDialParams& params, void** handle) override {
        if (!RasApi::IsLoaded() && !RasApi::Load())
            return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
        RASDIALPARAMS p;
        p.entryName = params.entryName;
        p.phoneNumber = params.phoneNumber;
        p.callbackNumber = params.callbackNumber;
        p.userName = params.userName;
        p.password = params.password;
        p.domain = params.domain;
        // The sink: every event reaches the dialling transfer on the user-interface thread.
        return RasApi::s_dial(
            p, [](UINT state, DWORD error) { OnlineRasCallback(state, error); }, handle);
    }
    void HangUp(void* handle) override {
        if (RasApi::s_hangUp && handle)
            RasApi::s_hangUp(handle);
    }
    CString ErrorText(DWORD error) override {
        CString text;
        (RasApi::s_errorString ? RasApi::s_errorString : &RasGetErrorString)(error, text, 500);
        return text;
    }
};

} // namespace

COnlineDialer* RemoteAccessDialer() {
    static CRemoteAccessDialer dialer;
    return &dialer;
}
