/*
 * Takes one online session from the start request to a running dialogue and back to idle: it tests
 * that sockets can be made, dials if the document asks for it, connects, starts TLS and hands over
 * to the document's session. StartTransfer leads to Dial or OnConnect, and these to OnConnected,
 * directly or through a posted action or a name lookup. Dial events and lookup answers arrive
 * later, so OnConnect and OnHostResolved first check that m_transferState is still 1. File-level
 * pointers route those late events to the right transfer, and the destructor takes this transfer
 * out of them. The remaining code shows progress, decides whether the screen may be left, stores
 * dial settings and formats texts.
 */
#include "session/OnlineTransfer.h"
#include "session/Dialup.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "core/CProfileStore.h"
#include "core/DocText.h"
#include "core/HuxApp.h"
#include "core/HuxDoc.h"
#include "core/InstallSettings.h"
#include "core/ProfileKey.h"
#include "platform/base/Cp1250.h"
#include "platform/net/EventLoop.h"
#include "platform/net/HostLookup.h"
#include "mailsec/Pop3Client.h"
#include "session/HostRequests.h"
#include "session/HuxSocket.h"
#include "session/OnlineDial.h"
#include "session/OnlineLookup.h"
#include "session/Pop3Session.h"
#include "session/SSLSocket.h"
#include "session/SessionFile.h"
#include "session/SessionPhases.h"

OnlineHooks g_onlineHooks;
// TRUE while OnRasError is running, so that a nested call ends the dial without a second message.
BOOL COnlineTransfer::s_inRasError = FALSE;

namespace {

constexpr UINT kSoundConnected = 57841;
// Tries per address. OnConnect may use three on the stored address and, after the lookup, three
// more on the resolved one.
constexpr int kConnectAttempts = 3;

COnlineDialer* g_dialer = nullptr;
// Set by Dial and cleared once the line is up, has failed or was given up. Dial events that come
// while it is null end as a log warning.
COnlineTransfer* g_dialingTransfer = nullptr;
// The most recently constructed transfer, unless SetCurrentTransfer changes it; lookup answers are
// delivered to it.
COnlineTransfer* g_currentTransfer = nullptr;
// requestNumber starts at 100 and is raised before use, so the first lookup is request 101.
ServiceLookup g_lookup;

CString LoadText(UINT id) {
    CString s;
    s.LoadString(id);
    return s;
}

void Log(const CString& text) {
    SessionLog(text);
}

// In this mode messages go to the log instead of a box, and the end of a transfer asks the program
// to close.
BOOL DownloadMode() {
    return HuxApp() && HuxApp()->m_downloadMode;
}

// The program's own log sink, so that the session's texts reach this transfer's log too.
void Show(const CString& text) {
    if (CHuxApp* app = HuxApp())
        app->ShowOnlineText(text);
}

void PlaySoundEvent(UINT id) {
    if (g_sessionHooks.playSound)
        g_sessionHooks.playSound(id);
}

// The handle is cleared even when no dialler is installed, so a second call does nothing.
void HangUpLine(CHuxDoc& doc) {
    if (!doc.m_dialHandle)
        return;
    if (g_dialer)
        g_dialer->HangUp(doc.m_dialHandle);
    doc.m_dialHandle = nullptr;
}

// The system keeps just the latest socket error, so this has to be called before any other socket
// call.
CString SocketErrorText() {
    CString text;
    text.Format("%d", WSAGetLastError());
    return text;
}

} // namespace

COnlineDialer* GetOnlineDialer() {
    return g_dialer;
}

void SetOnlineDialer(COnlineDialer* dialer) {
    g_dialer = dialer;
    // The end of a session hangs the line up through the same dialler.
    if (dialer)
        g_sessionHooks.hangUp = [](CHuxDoc& doc) {
            // Reads g_dialer when the line is hung up, not when the hook is installed, so a
            // dialler exchanged in between is the one used.
            if (g_dialer && doc.m_dialHandle)
                g_dialer->HangUp(doc.m_dialHandle);
        };
    else
        g_sessionHooks.hangUp = nullptr;
}

// The dial sink hands events here while a transfer dials.
static void ForwardDialEvent(UINT state, DWORD error) {
    if (g_dialingTransfer)
        g_dialingTransfer->OnRasEvent(state, error);
    else
        Log("RAS WARNING! Dispatching unavailable!\r\n");
}

namespace {

// The transfer's dialler over the remote-access entry points and their sink.
class CRasDialer : public COnlineDialer {
public:
    BOOL IsLoaded() const override { return RasApi::IsLoaded(); }
    BOOL Load() override { return RasApi::Load(); }
    // The handle is stored whatever the result, because a dial that fails may still have created a
    // connection that OnRasFailed must hang up.
    DWORD Dial(const OnlineDialParams& params, void** handle) override {
        RASDIALPARAMS p;
        p.entryName = params.entryName;
        p.phoneNumber = params.phoneNumber;
        p.callbackNumber = params.callbackNumber;
        p.userName = params.userName;
        p.password = params.password;
        p.domain = params.domain;
        HRASCONN connection = nullptr;
        DWORD rc = RasApi::s_dial(p, GetRasSinkWindow(), &connection);
        *handle = connection;
        return rc;
    }
    void HangUp(void* handle) override {
        if (RasApi::s_hangUp && handle)
            RasApi::s_hangUp((HRASCONN)handle);
    }
    // Without the platform's error function the text stays empty, and RasErrorText then shows the
    // bare error number in its template.
    CString ErrorText(DWORD error) override {
        CString text;
        if (RasApi::s_errorString)
            RasApi::s_errorString(error, text, 500);
        return text;
    }
};

} // namespace

// The static object lives until the program ends, so the pointer kept by SetOnlineDialer stays
// valid.
COnlineDialer* DefaultOnlineDialer() {
    static CRasDialer dialer;
    return &dialer;
}

ServiceLookup& ServiceLookupRecord() {
    return g_lookup;
}

COnlineTransfer* CurrentTransfer() {
    return g_currentTransfer;
}

void SetCurrentTransfer(COnlineTransfer* transfer) {
    g_currentTransfer = transfer;
}

int StartServiceLookup(const CString& name) {
    int request = ++g_lookup.requestNumber;
    g_lookup.valid = FALSE;
    Log("GetHostByName started\r\n");
    // The worker's result travels in its own callback, which runs on this thread; a request
    // that a newer one superseded delivers nothing and leaves the shared result alone.
    LookupHostAsync(name, [request](int, const CDWordArray& addresses) {
        // If 101 and 102 are both under way, the answer to 101 finds 102 in the record and writes
        // no more than the "finished" line.
        if (request == g_lookup.requestNumber) {
            Log("GetHostByName valid\r\n");
            g_lookup.addresses.RemoveAll();
            for (int i = 0; i < addresses.GetSize(); ++i)
                g_lookup.addresses.Add(addresses[i]);
            // The addresses are complete before the transfer is told, as OnHostResolved reads them
            // from the shared record. An empty list also counts as valid and means that the name
            // did not resolve.
            g_lookup.valid = TRUE;
            if (g_currentTransfer)
                g_currentTransfer->OnHostResolved(request);
        }
        Log("GetHostByName finished\r\n");
    });
    return request;
}

// m_self is a shared cell that points back to this object. Posted actions hold the cell, not the
// object, and the destructor sets it to null, so they can find out that the transfer is gone.
COnlineTransfer::COnlineTransfer(CHuxDoc* doc)
    : m_pDoc(doc), m_self(std::make_shared<COnlineTransfer*>(this)) {
    g_currentTransfer = this;
    m_pDoc->AddView(this);
    // The lookups of the POP3 client come back through the transfer screen.
    HostLookupRecord().transferScreen = [doc](int request) {
        // Checked when the answer arrives, since the POP3 client may be gone by then.
        if (doc->m_pop3)
            Pop3HostResolved(*doc->m_pop3, request);
    };
}

// The document must outlive the transfer, and so must the display if one is set, because
// Disconnect still uses both.
COnlineTransfer::~COnlineTransfer() {
    Disconnect();
    m_pDoc->RemoveView(this);
    *m_self = nullptr;
    DeleteConnecting();
    // A newer transfer may have registered itself in the meantime; its registration must survive
    // the end of this one.
    if (g_currentTransfer == this) {
        g_currentTransfer = nullptr;
        HostLookupRecord().transferScreen = nullptr;
    }
    if (g_dialingTransfer == this)
        g_dialingTransfer = nullptr;
}

// Runs the action from the event loop after the current callback has returned. If the transfer was
// deleted in between, the action is dropped.
void COnlineTransfer::Post(std::function<void(COnlineTransfer&)> action) {
    std::shared_ptr<COnlineTransfer*> self = m_self;
    GetEventLoop()->Post([self, action] {
        if (*self)
            action(**self);
    });
}

// The lamp values are kept so that a failure path can pass m_startLamp back and change the stop
// lamp alone.
void COnlineTransfer::SetLamps(int start, int stop) {
    m_startLamp = start;
    m_stopLamp = stop;
    if (m_display)
        m_display->LampsChanged();
}

// The second value goes to the display and is not stored.
void COnlineTransfer::SetState(int a, int b) {
    m_sceneState = a;
    if (m_display)
        m_display->SceneStateChanged(a, b);
}

int COnlineTransfer::Message(const CString& text, UINT buttons, int picture) {
    if (DownloadMode()) {
        // Nobody is there to answer: the text goes to the log and the journal.
        AddLogLine(text);
        // The low four bits of the flags hold the button set. A plain OK box is answered with OK
        // and any question with No, so no help opens and StopCheck lets a running transfer go on.
        return (buttons & 0xF) == MB_OK ? IDOK : IDNO;
    }
    return HuxMessageBoxText(text, buttons, picture);
}

int COnlineTransfer::Message(UINT id, UINT buttons, int picture) {
    return Message(LoadText(id), buttons, picture);
}

// m_closeWithoutAsking doubles as the guard: once it is set, further calls post no second close
// request.
void COnlineTransfer::EndUnattendedRun() {
    if (!DownloadMode() || m_pDoc->m_closeWithoutAsking)
        return;
    m_pDoc->m_closeWithoutAsking = 1;
    if (g_sessionHooks.postCloseRequest)
        g_sessionHooks.postCloseRequest();
}

// The common way back after a failed start. The state is reset before the display is told, and the
// close request of an unattended run comes last, when everything is idle.
void COnlineTransfer::ReturnToIdle() {
    m_pDoc->m_transferState = 0;
    SetState(kSceneIdle);
    OnUpdate(0);
    EndUnattendedRun();
}

void COnlineTransfer::Begin() {
    SetLamps(kLampBlinking, kLampOff);
    m_pDoc->m_transferState = 0;
    SetState(kSceneIdle);
    // The start is posted, so the caller of Begin finishes its own set-up before the transfer
    // runs.
    if (DownloadMode() && m_pDoc->m_connectionType == 5)
        Post([](COnlineTransfer& t) { t.OnStart(); });
}

void COnlineTransfer::OnStart() {
    // A finished transfer (state 2) may be started again; only a running one refuses.
    if (m_pDoc->m_transferState == 1)
        return;
    m_pDoc->m_serverError = 0;
    CHuxSocket::ClearAbort();
    CHuxApp* app = HuxApp();
    if (app && app->m_journalOn) {
        CString stamp = FormatTime(LoadText(57869).c_str(), CTime::GetCurrentTime());
        try {
            app->m_journalFile.Write(stamp.c_str(), (UINT)stamp.GetLength());
        } catch (const CFileException&) {
            // A full disk only silences the journal.
        }
    }
    SetState(kSceneStarting);
    if (m_pDoc->m_connectionType != 0) {
        // Hint 1 puts the first bar at 1 of 1000 and clears the other two. It also sets the stop
        // lamp to steady, which StartTransfer then changes to blinking.
        OnUpdate(1);
        StartTransfer();
    }
}

void COnlineTransfer::StartTransfer() {
    SetLamps(kLampOff, kLampBlinking);
    // An answer to a lookup of the previous transfer may still come; with the flag down
    // OnHostResolved ignores it.
    m_ownLookup = FALSE;
    CHuxDoc& doc = *m_pDoc;
    // An open session is disconnected before its files are deleted below.
    if (doc.m_sessionFileOpen[0] || doc.m_sessionFileOpen[1]) {
        Disconnect();
        Log("Destroying previous session\r\n");
    }
    for (int i = 0; i < 2; ++i) {
        delete doc.m_sessionFiles[i];
        doc.m_sessionFiles[i] = nullptr;
        doc.m_sessionFileOpen[i] = FALSE;
    }
    // A stop of the previous transfer may have left the abort flag set.
    CHuxSocket::ClearAbort();
    {
        // This socket serves as a test of whether the system provides sockets at all. It is closed
        // at the end of the block, before any dialling or connecting.
        CAsyncSocket probe;
        if (!probe.Create()) {
            if (Message(1001, MB_YESNO, 3) == IDYES && g_onlineHooks.openHelp)
                g_onlineHooks.openHelp(kHelpModemSetup);
            SetLamps(m_startLamp, kLampOff);
            ReturnToIdle();
            return;
        }
    }
    doc.m_dialledNumber = "";
    doc.m_serverError = 0;
    // Must be set before the branch below, because OnConnect returns at once unless the state is
    // 1.
    doc.m_transferState = 1;
    doc.m_interrupted = 0;
    if (doc.m_dialUp)
        Dial();
    else
        OnConnect();
}

// The caller owns the socket; null means that it could not be created, and the reason is in the
// log.
CSSLSocket* COnlineTransfer::NewSocket() {
    auto* socket = new CSSLSocket(m_pDoc, 0);
    if (!socket->Create()) {
        Log("Socket creation failed due to error " + SocketErrorText() + "\r\n");
        delete socket;
        return nullptr;
    }
    socket->m_nTimeOut = 1000;
    return socket;
}

void COnlineTransfer::DeleteConnecting() {
    delete m_connecting;
    m_connecting = nullptr;
}

// Returns 1 with the connected socket left in m_connecting, 0 when the tries are used up or no
// socket could be made, and -1 when a stop ended the attempts. After 0 or -1, m_connecting is
// null. The address is expected in network order; the port is converted here.
int COnlineTransfer::ConnectWithRetries(DWORD address, UINT port) {
    SOCKADDR_IN a{};
    a.sin_family = kAddressFamilyInet;
    a.sin_port = HostToNetShort((USHORT)port);
    a.sin_addr = address;
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        // A socket whose connect failed is not used again.
        if (!m_connecting && !(m_connecting = NewSocket()))
            return 0;
        if (m_connecting->Connect(reinterpret_cast<SOCKADDR*>(&a), sizeof a))
            return 1;
        Log("Connect failed: " + SocketErrorText() + "\r\n");
        DeleteConnecting();
        // Tested after each failed try, so that a stop does not lead to another connection
        // attempt.
        if (CHuxSocket::s_abortFlag)
            return -1;
    }
    return 0;
}

// Called directly for a network connection and from a posted action once the dial-up line stands.
// It tries the stored address first and falls back on the service's host name.
void COnlineTransfer::OnConnect() {
    CHuxDoc& doc = *m_pDoc;
    // A connect posted by the dial-up after the transfer was stopped.
    if (doc.m_transferState != 1)
        return;
    doc.m_sessionComplete = 0;
    doc.ResetLineBuffer(0);
    if (doc.m_pop3)
        doc.m_pop3->CountMailboxes();
    DeleteConnecting();
    m_connecting = NewSocket();
    if (!m_connecting) {
        if (Message(1001, MB_YESNO, 9) == IDYES && g_onlineHooks.openHelp)
            g_onlineHooks.openHelp(kHelpModemSetup);
        doc.Disconnet(CHuxDoc::DISC_ALL);
        SetLamps(m_startLamp, kLampOff);
        ReturnToIdle();
        return;
    }
    CString address = doc.m_serverAddress;
    UINT port = doc.m_serverPort;
    // Anything but a dotted address cannot be connected to directly, so the name lookup takes over
    // without a connection attempt.
    if (!CHuxDoc::IsDottedIPv4(address)) {
        Log("Default ip wrong format:" + address + "\r\n");
        StartOwnLookup();
        return;
    }
    CString text;
    text.Format("IP: %s:%u\r\n", address.c_str(), port);
    Log(text);
    int result = ConnectWithRetries(InetAddr(address), port);
    if (result == 1) {
        CSSLSocket* socket = m_connecting;
        // Cleared before the hand-over, so that a later DeleteConnecting cannot delete a socket
        // that the session file is using.
        m_connecting = nullptr;
        OnConnected(socket);
    } else if (result < 0) {
        doc.Disconnet(CHuxDoc::DISC_ALL);
        ReturnToIdle();
    } else {
        // The stored address did not answer and nobody stopped the transfer, so the host name gets
        // its chance.
        StartOwnLookup();
    }
}

void COnlineTransfer::StartOwnLookup() {
    m_ownLookup = TRUE;
    // A failure here is not final: ConnectWithRetries creates the socket again when it finds none.
    if (!m_connecting)
        m_connecting = NewSocket();
    Log("Starting name-resolving\r\n");
    CString host = InstallSettings().Get(InstallKey::kServiceHost);
    // OnHostResolved compares its number with m_lookupRequest, so the answer must not arrive
    // before this assignment. It comes through the asynchronous callback.
    m_lookupRequest = StartServiceLookup(host);
}

// Puts the socket into session slot 0, replacing what was there, and starts TLS on it. The session
// begins after a StartTLS result of 1; any other result closes everything and returns to idle.
void COnlineTransfer::OnConnected(CSSLSocket* socket) {
    CHuxDoc& doc = *m_pDoc;
    SetState(kSceneConnected);
    socket->m_nTimeOut = 1000;
    delete doc.m_sessionFiles[0];
    doc.m_sessionFiles[0] = new CSessionFile(socket);
    doc.m_sessionFileOpen[0] = TRUE;
    doc.m_sessionComplete = 0;
    doc.ResetLineBuffer(0);
    doc.m_transferState = 1;
    Show(LoadText(1083));
    if (socket->StartTLS() != 1) {
        // No session ran, so the end is no successful connection (no 1126, no time stored).
        doc.m_sessionFileOpen[0] = FALSE;
        doc.Disconnet(CHuxDoc::DISC_ALL);
        Message(59142, MB_OK, 3);
        ReturnToIdle();
        return;
    }
    Show(LoadText(1084));
    if (socket->IsCompressed())
        Show(LoadText(59145));
    PlaySoundEvent(kSoundConnected);
    doc.StartSession();
}

void COnlineTransfer::OnHostResolved(int requestNumber) {
    // A result for a request that a newer one superseded is not this transfer's any more.
    if (requestNumber != g_lookup.requestNumber)
        return;
    CHuxDoc& doc = *m_pDoc;
    // The newest request may belong to someone else or to an earlier transfer, so the number must
    // also match the one this transfer started.
    if (!m_ownLookup || requestNumber != m_lookupRequest)
        return;
    // Lowered before the connection attempts, so that one lookup is used once.
    m_ownLookup = FALSE;
    if (doc.m_transferState != 1) {
        // Stopped while the name was being looked up.
        DeleteConnecting();
        return;
    }
    if (g_lookup.addresses.GetSize() == 0) {
        DeleteConnecting();
        Show(LoadText(1257));
        doc.m_interrupted = 1;
        Disconnect();
        ReturnToIdle();
        return;
    }
    // Of several addresses the first one is tried; the others are not used.
    int result = ConnectWithRetries(g_lookup.addresses[0], doc.m_serverPort);
    if (result == 1) {
        CSSLSocket* socket = m_connecting;
        m_connecting = nullptr;
        OnConnected(socket);
        return;
    }
    DeleteConnecting();
    // A result of -1 comes from a stop, which needs no failure text.
    if (result == 0)
        Show(LoadText(1256));
    doc.Disconnet(CHuxDoc::DISC_ALL);
    ReturnToIdle();
}

void COnlineTransfer::Dial() {
    CHuxDoc& doc = *m_pDoc;
    // The remote-access facility is loaded at the first dial that needs it.
    if (!g_dialer || (!g_dialer->IsLoaded() && !g_dialer->Load())) {
        Message(57872, MB_OK, 0);
        SetLamps(m_startLamp, kLampOff);
        ReturnToIdle();
        return;
    }
    // Dial overwrites the handle further down, so a line still open from before has to be closed
    // while its handle is known.
    HangUpLine(doc);
    SetState(kSceneDialling);
    CStringArray numbers, names;
    ParseAccessNumbers(doc.m_dialNumbers, numbers, names);
    CString access;
    // The chosen number counts only while it is still in the list; otherwise the first entry is
    // taken. With an empty list the access number stays empty and the prefix alone makes up the
    // number.
    for (int i = 0; i < numbers.GetSize(); ++i)
        if (numbers[i] == doc.m_accessNumber)
            access = numbers[i];
    if (access.IsEmpty() && numbers.GetSize())
        access = numbers[0];
    CString number = MakeDialNumber(doc.m_dialPrefix, access);
    doc.m_dialledNumber = number;
    Log("Hivott szam: '" + number + "'\r\n");
    OnlineDialParams params;
    params.entryName = "Zurrog";
    params.phoneNumber = number;
    params.userName = InstallSettings().Get(InstallKey::kDialUser);
    params.password = InstallSettings().Get(InstallKey::kDialPassword);
    doc.m_dialStart = (LONGLONG)time(nullptr);
    // Both the target and the sink are set before dialling starts, because an event without a
    // dialling transfer would be lost to the log.
    g_dialingTransfer = this;
    Dialling().dialling = ForwardDialEvent;
    // The dialler writes straight into the document, so OnRasFailed finds the handle even when the
    // call reports an error.
    DWORD error = g_dialer->Dial(params, &doc.m_dialHandle);
    if (error)
        OnRasFailed(error, TRUE);
    else
        Show(LoadText(1169));
}

// An error outranks the state that came with it. Connecting and cleaning up are posted, so they do
// not run inside the dialler's own callback.
void COnlineTransfer::OnRasEvent(UINT state, DWORD error) {
    if (error) {
        Show(LoadText(2003));
        m_lastDialError = error;
        Post([](COnlineTransfer& t) { t.OnRasError(); });
    } else if (state == kRasStateConnected) {
        Show(LoadText(2002));
        Post([](COnlineTransfer& t) { t.OnConnect(); });
        // The window is brought forward now and again on each of the next five animation ticks,
        // six times in all.
        m_bringToFront = 5;
        if (g_onlineHooks.bringToFront)
            g_onlineHooks.bringToFront();
        // The dial is over. If the line drops later, the event finds no dialling transfer and is
        // merely logged.
        g_dialingTransfer = nullptr;
    } else if (state == kRasStateDisconnected) {
        Show(LoadText(2003));
        // A disconnection without an error is reported as error 0, whose text is looked up under
        // 2000.
        m_lastDialError = 0;
        Post([](COnlineTransfer& t) { t.OnRasError(); });
    } else if (state == kRasStateAuthenticate) {
        Show(LoadText(2001));
    }
}

void COnlineTransfer::OnRasError() {
    if (!s_inRasError) {
        s_inRasError = TRUE;
        OnRasFailed(m_lastDialError, TRUE);
        s_inRasError = FALSE;
    } else {
        Log("\r\nRAS error reenter\r\n");
        OnRasFailed(m_lastDialError, FALSE);
    }
}

// The program's own text has number 2000 plus the error, so error 623 is looked up as 2623. If
// there is none, text 2004 is filled with the number and the platform's text.
CString COnlineTransfer::RasErrorText(DWORD error) {
    CString text;
    // The limit keeps 2000 plus the error below 0x7FFFFFFF, so a huge error code cannot wrap round
    // to an unrelated text.
    if (error < 0x7FFFFFFF - 2000 && text.LoadString(2000 + (UINT)error) && !text.IsEmpty())
        return text;
    CString platform = g_dialer ? g_dialer->ErrorText(error) : CString();
    if (platform.GetLength() > 500)
        platform = platform.Left(500);
    text = LoadText(2004);
    // The number goes in first, so a "%ld" inside the platform's text is left as it is.
    text.Replace("%ld", FormatLong((LONG)error));
    text.Replace("%s", platform);
    return text;
}

// Closes the failed dial: it detaches the transfer from dial events, hangs up what exists and
// returns to idle. With showBox FALSE the error is still logged by number.
void COnlineTransfer::OnRasFailed(DWORD error, BOOL showBox) {
    CHuxDoc& doc = *m_pDoc;
    CString line;
    line.Format("RAS failed:%lu\r\n", (unsigned long)error);
    Log(line);
    if (g_dialingTransfer == this)
        g_dialingTransfer = nullptr;
    CString text = RasErrorText(error);
    if (doc.m_dialHandle) {
        Log("Closing hrasconn\r\n");
        HangUpLine(doc);
    }
    if (showBox) {
        // Error 623 offers Yes and No, and Yes opens the help on the dial-up entry. Other errors
        // get an OK box, whose answer is not IDYES and so opens nothing.
        UINT buttons = error == 623 ? MB_YESNO : MB_OK;
        // The box is posted, so the clean-up below is finished before the user sees it. An
        // unattended run logs the text at once, because it is about to close.
        if (DownloadMode())
            AddLogLine(text);
        else
            Post([text, buttons](COnlineTransfer& t) { t.OnRasMessage(text, buttons); });
    }
    SetState(kSceneIdle);
    doc.m_transferState = 0;
    doc.UpdateAllViews(nullptr, 0);
    EndUnattendedRun();
}

void COnlineTransfer::OnRasMessage(const CString& text, UINT buttons) {
    if (Message(text, buttons, 3) == IDYES && g_onlineHooks.openHelp)
        g_onlineHooks.openHelp(kHelpDialUpEntry);
}

// Does not set m_transferState itself; StopCheck does so after the call, and OnHostResolved
// through ReturnToIdle.
void COnlineTransfer::Disconnect() {
    // Events of a dial that was given up reach nobody.
    if (g_dialingTransfer == this)
        g_dialingTransfer = nullptr;
    Log("COnline::Disconnect(): CHuxSocket::AbortSockets()\n");
    CHuxSocket::AbortSockets();
    SetState(kSceneEnding);
    Log("COnline::Disconnect(): pDoc->Disconnet(DISC_ALL)\n");
    m_pDoc->Disconnet(CHuxDoc::DISC_ALL);
}

// Hint 0 means idle and 10000 the end; other values are a position along three bars of 1000 each.
// Hint 1500 gives 1000, 500 and 0, and hint 2300 gives 1000, 1000 and 300.
void COnlineTransfer::OnUpdate(LPARAM hint) {
    if (hint == 0) {
        SetLamps(kLampBlinking, kLampOff);
        m_progress[0] = m_progress[1] = m_progress[2] = 0;
    } else if (hint == 10000) {
        SetState(kSceneEnding);
        SetLamps(kLampOff, kLampOff);
        m_progress[0] = m_progress[1] = m_progress[2] = 1000;
    } else {
        SetLamps(kLampOff, kLampSteady);
        long long h = hint;
        m_progress[0] = (int)std::min<long long>(h, 1000);
        m_progress[1] = (int)std::clamp<long long>(h - 1000, 0, 1000);
        m_progress[2] = (int)std::clamp<long long>(h - 2000, 0, 1000);
    }
    if (m_display)
        m_display->ProgressChanged();
}

// Sends the line to the display, the program's log and, when it is on, the journal. Without an
// application object the display alone gets it.
void COnlineTransfer::AddLogLine(const CString& text) {
    CString line = text + "\r\n";
    if (m_display)
        m_display->AppendLog(line);
    CHuxApp* app = HuxApp();
    if (!app)
        return;
    app->Log(line);
    if (app->m_journalOn) {
        try {
            app->m_journalFile.Write(line.c_str(), (UINT)line.GetLength());
            // Flushed line by line, so the journal is complete up to the last text even if the
            // program ends abruptly.
            app->m_journalFile.Flush();
        } catch (const CFileException&) {
            // A full disk only silences the journal.
        }
    }
}

// Leaves its verdict in m_mayLeave and m_quitProgram, which LeaveScreen reads. It may stop a
// running transfer on the way, after asking.
void COnlineTransfer::StopCheck() {
    CHuxDoc& doc = *m_pDoc;
    m_mayLeave = TRUE;
    m_quitProgram = FALSE;
    if (doc.m_transferState == 1) {
        if (Message(34009, MB_YESNO, 7) != IDYES) {
            m_mayLeave = FALSE;
            return;
        }
        // Looked at again because the transfer may have ended while the question was on the
        // screen; then there is nothing left to stop.
        if (doc.m_transferState == 1) {
            doc.m_interrupted = 1;
            Disconnect();
            doc.m_transferState = 0;
            SetState(kSceneIdle);
            OnUpdate(0);
        }
    } else if (doc.m_connectionType == 2 && !doc.m_enrolmentDone) {
        // Leaving before the enrolment is done is asked whether the last transfer failed or
        // never ran.
        if (Message(34010, MB_YESNO, 7) != IDYES) {
            m_mayLeave = FALSE;
            return;
        }
    }
    // Reached after either question was answered with Yes. With the enrolment still open, the
    // screen is not left for another one; the whole program closes instead.
    if (doc.m_connectionType == 2 && !doc.m_enrolmentDone) {
        m_quitProgram = TRUE;
        m_mayLeave = FALSE;
    }
}

// Answers 0 to stay, 1 to leave the screen and 2 when the program has been asked to close.
int COnlineTransfer::LeaveScreen() {
    StopCheck();
    if (m_quitProgram) {
        m_pDoc->m_closeWithoutAsking = 1;
        if (g_sessionHooks.postCloseRequest)
            g_sessionHooks.postCloseRequest();
        return 2;
    }
    return m_mayLeave ? 1 : 0;
}

// A setting is written to the profile when it differs from the document's value, so confirming
// without changes writes nothing.
void COnlineTransfer::SaveSettings(const CString& prefix, BOOL dialUp, BOOL updateShown, BOOL updateChecked) {
    CHuxDoc& doc = *m_pDoc;
    CProfileStore& p = HuxProfile();
    if (prefix != doc.m_dialPrefix) {
        doc.m_dialPrefix = prefix;
        p.SetString(ProfileKey::DialPrefix, prefix);
    }
    DWORD dial = dialUp ? 1 : 0;
    if (dial != doc.m_dialUp) {
        doc.m_dialUp = dial;
        p.SetInt(ProfileKey::DialUp, dial);
    }
    // State 0 is left untouched, as is any state while the check box is not shown. Otherwise
    // checked is stored as 2 and unchecked as 1.
    if (updateShown && doc.m_updateState != 0) {
        DWORD state = updateChecked ? 2 : 1;
        if (state != doc.m_updateState) {
            doc.m_updateState = state;
            p.SetInt(ProfileKey::UpdateState, state);
        }
    }
}

// Uses up the count set when the line came up, one request per tick, until it reaches 0.
void COnlineTransfer::OnAnimationTick() {
    if (m_bringToFront > 0) {
        --m_bringToFront;
        Log("Setting the focus\r\n");
        if (g_onlineHooks.bringToFront)
            g_onlineHooks.bringToFront();
    }
}

// Hangs up the line and, for the occupied flats, closes the working folder before saving the
// settings.
void COnlineTransfer::OnDestroy() {
    HangUpLine(*m_pDoc);
    if (g_dialingTransfer == this)
        g_dialingTransfer = nullptr;
    for (UserSlot& flat : m_pDoc->m_flats) {
        if (!flat.IsOccupied())
            continue;
        flat.CloseWorkingFolder();
        flat.SaveSettings();
    }
}

// Splits the list into items at backslashes and line ends and reads them in pairs:
// 1234\North\5678\South gives the numbers 1234 and 5678 with the names North and South. Both
// arrays are emptied first and end up equally long.
void COnlineTransfer::ParseAccessNumbers(const CString& list, CStringArray& numbers, CStringArray& names) {
    numbers.RemoveAll();
    names.RemoveAll();
    CStringArray items;
    CString item;
    // Runs one step past the end with an invented separator, so the last item is stored too.
    for (int i = 0; i <= list.GetLength(); ++i) {
        char c = i < list.GetLength() ? list[i] : '\\';
        if (c == '\\' || c == '\r' || c == '\n') {
            // Empty items are skipped, so a carriage return followed by a line feed acts as one
            // separator.
            if (!item.IsEmpty())
                items.Add(item);
            item = "";
        } else {
            item += c;
        }
    }
    // A number without its location name is no entry.
    for (int i = 0; i + 1 < items.GetSize(); i += 2) {
        numbers.Add(items[i]);
        names.Add(items[i + 1]);
    }
}

// A prefix ending in "$" is a complete number and replaces the access number: "0619$" dials 0619.
// Any other prefix is put in front, so "0," and 555 give "0,555".
CString COnlineTransfer::MakeDialNumber(const CString& prefix, const CString& accessNumber) {
    if (!prefix.IsEmpty() && prefix[prefix.GetLength() - 1] == '$')
        return prefix.Left(prefix.GetLength() - 1);
    return prefix + accessNumber;
}

// A small formatter with fixed Hungarian month names, in local time. Numbers other than the year
// have two digits unless "#" follows the percent sign: in March "%m" gives 03 and "%#m" gives 3.
CString COnlineTransfer::FormatTime(const char* format, CTime time) {
    static const char* const months[12] = {"január",     "február", "március",  "április",
                                           "május",      "június",  "július",   "augusztus",
                                           "szeptember", "október", "november", "december"};
    time_t t = time.GetTime();
    struct tm local {};
    localtime_r(&t, &local);
    CString out;
    for (const char* p = format; *p; ++p) {
        // A percent sign at the very end has no letter after it and is copied as it stands.
        if (*p != '%' || !p[1]) {
            out += *p;
            continue;
        }
        ++p;
        BOOL noZero = FALSE;
        if (*p == '#' && p[1]) {
            noZero = TRUE;
            ++p;
        }
        char buf[16];
        auto number = [&](int v) {
            snprintf(buf, sizeof buf, noZero ? "%d" : "%02d", v);
            out += buf;
        };
        switch (*p) {
        case 'Y':
            snprintf(buf, sizeof buf, "%d", local.tm_year + 1900);
            out += buf;
            break;
        case 'm':
            number(local.tm_mon + 1);
            break;
        case 'B':
            // The names above are UTF-8, while the program's texts use Windows-1250, so they are
            // converted before being added.
            out += CString(cp1250::FromUtf8(months[local.tm_mon]).c_str());
            break;
        case 'd':
            number(local.tm_mday);
            break;
        case 'H':
            number(local.tm_hour);
            break;
        case 'M':
            number(local.tm_min);
            break;
        case 'S':
            number(local.tm_sec);
            break;
        case '%':
            out += '%';
            break;
        default:
            // An unknown letter is kept together with its percent sign, so a mistake in the format
            // text stays visible.
            out += '%';
            out += *p;
        }
    }
    return out;
}

CString COnlineTransfer::FirstLogText() const {
    // All bits set means that there is no earlier connection to show, so the log starts empty.
    if (m_pDoc->m_lastConnection == 0xFFFFFFFF)
        return CString();
    return LoadText(35689) + FormatTime(LoadText(57873).c_str(), CTime((time_t)m_pDoc->m_lastConnection)) +
           "\r\n";
}
