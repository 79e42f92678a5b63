#pragma once
// The transfer's control, which the transfer screen drives: starting a transfer (dial-up when
// set, the connects with their host-name lookup, TLS, the hand-over to the session), its
// interruption, the return to idle on every failure, the lamps and progress from the document's
// hints, the transfer log with its journal, and the unattended run. It needs no window: the
// screen shows what it holds and passes the user's commands on.
#include <functional>
#include <memory>

#include "platform/base/CDocument.h"
#include "platform/base/Collections.h"
#include "platform/base/Time.h"

class CHuxDoc;
class CSSLSocket;

enum OnlineLamp { kLampOff = 0, kLampSteady = 1, kLampBlinking = 2 };

// Scene states of the transfer screen.
enum OnlineScene {
    kSceneStarting = -1,
    kSceneIdle = 0,
    kSceneDialling = 1,
    kSceneConnected = 2,
    kSceneEnding = 3
};

// Help topics the transfer opens.
constexpr DWORD kHelpModemSetup = 0x50640;
constexpr DWORD kHelpDialUpEntry = 0x50830;

// What the transfer asks of the program around it; the screen installs these.
struct OnlineHooks {
    void (*openHelp)(DWORD topic) = nullptr;
    void (*bringToFront)() = nullptr;
};
extern OnlineHooks g_onlineHooks;

// It hears the document's hints as the screen's view would.
class COnlineTransfer : public CDocumentObserver {
public:
    // What the screen shows of the transfer; every call is a change to show.
    class Display {
    public:
        virtual ~Display() = default;
        virtual void LampsChanged() {}
        virtual void SceneStateChanged(int, int) {}
        virtual void ProgressChanged() {}
        // The text with its CR LF, to be put at the end of the log window.
        virtual void AppendLog(const CString&) {}
    };

    explicit COnlineTransfer(CHuxDoc* doc);
    ~COnlineTransfer() override;
    COnlineTransfer(const COnlineTransfer&) = delete;
    COnlineTransfer& operator=(const COnlineTransfer&) = delete;

    // The screen's start: lamps and the scene at rest; in the unattended run an ordinary
    // transfer is started by itself.
    void Begin();
    // Commands 1206 and 32804.
    void OnStart();
    void StartTransfer();
    // Command 1500.
    void OnConnect();
    void OnConnected(CSSLSocket* socket);
    // Message 0x4e6.
    void OnHostResolved(int requestNumber);
    void Dial();
    void OnRasEvent(UINT state, DWORD error);
    // Command 1501.
    void OnRasError();
    void OnRasFailed(DWORD error, BOOL showBox);
    // Message 0x4e7.
    void OnRasMessage(const CString& text, UINT buttons);
    void Disconnect();
    void SetState(int a, int b = 0);
    // Document update hints.
    void OnUpdate(LPARAM hint);
    void OnUpdate(CDocumentObserver*, LPARAM hint, CObject*) override { OnUpdate(hint); }
    void AddLogLine(const CString& text);

    // The stop lamp (command 32780): sets may-leave and quit-program.
    void StopCheck();
    // Esc and hot area 1309, after the screen saved its settings: 1 when the screen is to be
    // left for the house screen, 2 when the program is closing, 0 to stay.
    int LeaveScreen();
    // The dial-up settings and the update box as the screen's controls hold them.
    void SaveSettings(const CString& prefix, BOOL dialUp, BOOL updateShown, BOOL updateChecked);
    // The scene's animation tick: the bring-to-front count.
    void OnAnimationTick();
    // The screen goes: the dial-up line is hung up, the flats' working folders closed and their
    // settings saved.
    void OnDestroy();

    // The access-number list: pairs of number and location separated by "\", CR or LF, a run of
    // separators counting as one.
    static void ParseAccessNumbers(const CString& list, CStringArray& numbers, CStringArray& names);
    // A prefix ending in "$" is dialled as typed, without the "$"; otherwise the access number
    // follows it.
    static CString MakeDialNumber(const CString& prefix, const CString& accessNumber);
    // strftime's fields with Hungarian month names; "#" drops leading zeros.
    static CString FormatTime(const char* format, CTime time);
    // The log window's first text: the last successful connection, or empty.
    CString FirstLogText() const;
    // The text of a dial-up error: its own string, else 2004 with the platform's text.
    static CString RasErrorText(DWORD error);

    CHuxDoc* m_pDoc;
    Display* m_display = nullptr;

    int m_startLamp = kLampBlinking;
    int m_stopLamp = kLampOff;
    int m_progress[3] = {};
    int m_sceneState = kSceneIdle;
    int m_bringToFront = 0;
    DWORD m_lastDialError = 0;
    BOOL m_ownLookup = FALSE;
    int m_lookupRequest = 0;
    BOOL m_mayLeave = TRUE;
    BOOL m_quitProgram = FALSE;
    BOOL m_updateBoxShown = FALSE;
    CSSLSocket* m_connecting = nullptr;

private:
    void SetLamps(int start, int stop);
    // The program's message box, or in the unattended run the transfer log (answering No).
    int Message(const CString& text, UINT buttons, int picture);
    int Message(UINT id, UINT buttons, int picture);
    // A start that failed: the transfer and the scene at rest, the lamps back at the start, and
    // the unattended run ended.
    void ReturnToIdle();
    void EndUnattendedRun();
    CSSLSocket* NewSocket();
    // Up to three connects, each on a fresh socket: 1 connected (the socket in m_connecting),
    // 0 every attempt failed, -1 the transfer was stopped meanwhile.
    int ConnectWithRetries(DWORD address, UINT port);
    void StartOwnLookup();
    void Post(std::function<void(COnlineTransfer&)> action);
    void DeleteConnecting();

    std::shared_ptr<COnlineTransfer*> m_self;
    static BOOL s_inRasError;
};
