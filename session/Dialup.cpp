/*
 * Dials and hangs up the document's remote-access connection and words its errors. StartDial loads
 * the entry points on first need, drops an earlier connection and stores the new handle in the
 * document, from where HangUpDial takes it. Dial events go through OnlineRasCallback to the
 * handler in the shared DialState, which the dialling screen has to set to receive them.
 */
#include "session/Dialup.h"

#include "core/HuxApp.h"
#include "core/HuxDoc.h"
#include "core/InstallSettings.h"
#include "platform/base/Resource.h"
#include "platform/base/Time.h"

// Null until Load succeeds; IsLoaded looks at s_dial alone, so the three are set and cleared
// together.
RasApi::DialFn RasApi::s_dial = nullptr;
RasApi::HangUpFn RasApi::s_hangUp = nullptr;
RasApi::ErrorStringFn RasApi::s_errorString = nullptr;

namespace {
void DialLog(const char* text) {
    if (CHuxApp* app = HuxApp())
        app->Log(text);
}
} // namespace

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

DialState& Dialling() {
    static DialState state;
    return state;
}

void OnlineRasCallback(UINT state, DWORD error) {
    CString s;
    s.Format("RAS callback: %u, %lu\r\n", state, (unsigned long)error);
    DialLog(s);
    if (Dialling().dialling)
        Dialling().dialling(state, error);
    else
        DialLog("RAS WARNING! Dispatching unavailable!\r\n");
}

RasDialNotifier GetRasSinkWindow() {
    return [](UINT state, DWORD error) { OnlineRasCallback(state, error); };
}

CString DialNumber(const CString& prefix, const CString& accessNumber) {
    // With access number 55, the prefix "0," gives "0,55", while "123$" gives "123".
    if (!prefix.IsEmpty() && prefix[prefix.GetLength() - 1] == '$')
        return prefix.Left(prefix.GetLength() - 1);
    return prefix + accessNumber;
}

RASDIALPARAMS MakeDialParams(const CString& number) {
    RASDIALPARAMS p;
    p.entryName = "Zurrog";
    p.phoneNumber = number;
    p.userName = InstallSettings().Get(InstallKey::kDialUser);
    p.password = InstallSettings().Get(InstallKey::kDialPassword);
    return p;
}

DWORD StartDial(CHuxDoc& doc, const CString& number) {
    if (!RasApi::IsLoaded() && !RasApi::Load())
        return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
    // An older handle must go first, since the new one overwrites it below.
    HangUpDial(doc);
    DialLog("Hivott szam: '" + number + "'\r\n");
    HRASCONN handle = nullptr;
    DWORD rc = RasApi::s_dial(MakeDialParams(number), GetRasSinkWindow(), &handle);
    // Stored even when rc is an error, so that HangUpDial can still release a handle the failed
    // dial left.
    doc.m_dialHandle = handle;
    return rc;
}

void HangUpDial(CHuxDoc& doc) {
    if (!doc.m_dialHandle)
        return;
    DialLog("Closing hrasconn\r\n");
    if (RasApi::s_hangUp)
        RasApi::s_hangUp(doc.m_dialHandle);
    doc.m_dialHandle = nullptr;
}

CString DialErrorText(DWORD error) {
    CString text;
    // Error 680 looks for string 2680; codes from 1000 up go straight to the platform's text.
    if (error < 1000 && LoadStringAnyModule(text, 2000 + (UINT)error))
        return text;
    CString platform;
    // The direct call serves when the entry points are not loaded.
    if (RasApi::s_errorString)
        RasApi::s_errorString(error, platform, 500);
    else
        RasGetErrorString(error, platform, 500);
    CString format;
    format.LoadString(2004);
    text.Format(format, (long)error, (const char*)platform);
    return text;
}
