/*
 * Connects socket notifications to the document and runs the waits of blocking calls. OnReceive
 * passes the number of queued bytes to the document for one socket at a time; a static depth
 * counter turns nested calls away, and the outermost call arms the refused sockets again at its
 * end. PumpMessages turns the event loop until the awaited event, a close, the time-out or the
 * abort flag ends the wait. The flag is shared by all sockets and stays set until ClearAbort.
 */
#include "session/HuxSocket.h"

#include <algorithm>

#include "core/HuxApp.h"
#include "core/HuxDoc.h"
#include "platform/net/EventLoop.h"

UINT CHuxSocket::s_abortFlag = 0;
int CHuxSocket::s_receiveDepth = 0;
std::vector<CHuxSocket*> CHuxSocket::s_heldBack;

void SessionLog(const char* text) {
    if (HuxApp())
        HuxApp()->Log(text);
}

CHuxSocket::CHuxSocket(CHuxDoc* doc, int sessionIndex) : m_sessionIndex(sessionIndex), m_pDoc(doc) {}

CHuxSocket::~CHuxSocket() {
    // The held-back list stores raw pointers, so a dying socket has to leave it before the outer
    // OnReceive walks it.
    std::erase(s_heldBack, this);
}

void CHuxSocket::AbortSockets() {
    s_abortFlag = 1;
}

void CHuxSocket::ClearAbort() {
    s_abortFlag = 0;
}

void CHuxSocket::OnReceive(int error) {
    if (m_ignore || !m_pDoc) {
        // Dropped unread, so that the peer's close is still noticed.
        char scratch[4096];
        while (CAsyncSocket::Receive(scratch, sizeof scratch) > 0) {
        }
        return;
    }
    if (++s_receiveDepth != 1) {
        // Handling a line can pump messages; the bytes stay queued for the outer call, and this
        // socket is looked at again when that call is done.
        SessionLog("WARNING: Socket-receive reenter\r\n");
        // Set back to 1, so that the one decrement of the outer call reaches 0 and its pass over
        // the held-back sockets runs.
        s_receiveDepth = 1;
        if (std::find(s_heldBack.begin(), s_heldBack.end(), this) == s_heldBack.end())
            s_heldBack.push_back(this);
        return;
    }
    DWORD queued = 0;
    IOCtl(FIONREAD, &queued);
    m_pDoc->OnSessionData((int)queued, m_sessionIndex);
    if (error) {
        SessionLog("HUXSock: Error while reading!\r\n");
        m_pDoc->OnSocketClosed(m_sessionIndex, TRUE);
    }
    --s_receiveDepth;
    if (s_receiveDepth == 0 && !s_heldBack.empty()) {
        std::vector<CHuxSocket*> again;
        // Taken out first, so that a socket refused from here on goes into a fresh list and not
        // into the one being walked.
        again.swap(s_heldBack);
        for (CHuxSocket* s : again)
            if (s->m_hSocket != INVALID_SOCKET)
                s->AsyncSelect();
    }
}

void CHuxSocket::OnClose(int) {
    if (m_pDoc)
        m_pDoc->OnSocketClosed(m_sessionIndex, m_ignore == 0);
}

// A time-out or a close also returns TRUE; FALSE tells the caller of an abort, with WSAEINTR as
// the last error.
BOOL CHuxSocket::PumpMessages(UINT stopEvent) {
    BOOL blocking = TRUE;
    m_pbBlocking = &blocking;
    CEventLoop* loop = GetEventLoop();
    bool timedOut = false;
    int timer = loop->StartTimer(m_nTimeOut, false, [&timedOut] { timedOut = true; });
    if (!timer) {
        m_pbBlocking = nullptr;
        throw CResourceException();
    }
    BeginBlockingWait(stopEvent);
    bool aborted = false;
    while (blocking) {
        if (s_abortFlag) {
            m_nConnectError = WSAEINTR;
            aborted = true;
            break;
        }
        if (timedOut || m_wait.closed)
            break;
        if (m_wait.ready) {
            if (stopEvent == FD_CONNECT)
                m_nConnectError = m_wait.error;
            break;
        }
        try {
            loop->PumpOnce(true);
        } catch (...) {
            // A failing handler does not end the wait.
        }
    }
    if (!timedOut)
        loop->KillTimer(timer);
    EndBlockingWait();
    // The pointer refers to a local variable and must not outlive this call.
    m_pbBlocking = nullptr;
    // The abort ends every kind of blocking call, not only a connect, so nothing retries for ever.
    if (aborted || (s_abortFlag && !blocking)) {
        WSASetLastError(WSAEINTR);
        return FALSE;
    }
    return TRUE;
}

SOCKADDR* MakeSockAddr(const char* text, UINT port) {
    static SOCKADDR_IN address;
    DWORD a = InetAddr(text);
    if (a == kInetAddrNone)
        return nullptr;
    address = SOCKADDR_IN{};
    address.sin_family = kAddressFamilyInet;
    address.sin_port = HostToNetShort((USHORT)port);
    address.sin_addr = a;
    return reinterpret_cast<SOCKADDR*>(&address);
}
