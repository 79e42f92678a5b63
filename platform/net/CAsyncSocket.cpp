/*
 * Runs a non-blocking TCP socket on the program's event loop and offers blocking calls on top of
 * it. CAsyncSocket keeps a read and a write watch, switches them according to the connection's
 * state and turns readiness into OnConnect, OnReceive, OnSend and OnClose. CSocket tries the same
 * non-blocking operation and, when it would block, pumps the event loop until a wait watch
 * reports, then tries again. During such a wait the ordinary watches are off, so one event is not
 * consumed twice. CSocketFile passes reads and writes to a CSocket and turns errors into
 * exceptions. Create has to come before the transfer calls.
 */
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/net/CAsyncSocket.h"
#include "platform/net/EventLoop.h"

// Reads errno, so it has to run before another system call can overwrite it.
static void SetErrnoError() {
    WSASetLastError(WsaErrorFromErrno(errno));
}

// The flag is shared with callbacks already posted to the loop and outlives the object, so they
// can tell that it has gone.
CAsyncSocket::CAsyncSocket() : m_alive(std::make_shared<bool>(true)) {}

CAsyncSocket::~CAsyncSocket() {
    *m_alive = false;
    CAsyncSocket::Close();
}

// Fails on a socket that is already open. Port 0 skips the bind and leaves the choice of local
// port to the system.
BOOL CAsyncSocket::Create(UINT port, long events) {
    if (m_hSocket != INVALID_SOCKET) {
        WSASetLastError(WSAEINVAL);
        return FALSE;
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        SetErrnoError();
        return FALSE;
    }
    if (port) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons((uint16_t)port);
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        if (bind(fd, (sockaddr*)&local, sizeof local) < 0) {
            // Comes before close, which could replace the errno of the failed bind.
            SetErrnoError();
            close(fd);
            return FALSE;
        }
    }
    int one = 1;
    // Sends small writes at once instead of holding them back to be merged.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    m_hSocket = fd;
    m_events = events;
    m_connecting = m_connected = m_readHeld = m_closeSent = m_writeWanted = false;
    CEventLoop* loop = GetEventLoop();
    // Both callbacks capture this, so the watches must go before the object does; Close sees to
    // that. Nothing is connected yet, so UpdateWatches switches both off for now.
    m_readWatch = loop->AddWatch(fd, CEventLoop::watchRead, [this] { OnReadReady(); });
    m_writeWatch = loop->AddWatch(fd, CEventLoop::watchWrite, [this] { OnWriteReady(); });
    UpdateWatches();
    return TRUE;
}

// Derives both watches from the current state, so call it after changing any flag used here. A
// close shows up as readability, which is why FD_CLOSE alone also needs the read watch.
void CAsyncSocket::UpdateWatches() {
    if (m_hSocket == INVALID_SOCKET)
        return;
    CEventLoop* loop = GetEventLoop();
    bool quiet = m_waiting > 0;
    bool read = !quiet && m_connected && !m_closeSent && !m_readHeld && (m_events & (FD_READ | FD_CLOSE));
    bool write = !quiet && (m_connecting || (m_connected && m_writeWanted && (m_events & FD_WRITE)));
    loop->EnableWatch(m_readWatch, read);
    loop->EnableWatch(m_writeWatch, write);
}

// Zero stands for no watch, so calling this again does nothing.
void CAsyncSocket::RemoveWatches() {
    CEventLoop* loop = GetEventLoop();
    for (int* id : {&m_readWatch, &m_writeWatch, &m_waitWatch}) {
        if (*id)
            loop->RemoveWatch(*id);
        *id = 0;
    }
}

// FALSE may also mean that the connection is still being made: m_connecting is then set and the
// result arrives through the write watch.
BOOL CAsyncSocket::Connect(const SOCKADDR* address, int length) {
    if (m_hSocket == INVALID_SOCKET) {
        WSASetLastError(WSAENOTSOCK);
        return FALSE;
    }
    if (!address || length < (int)sizeof(SOCKADDR_IN) || address->sa_family != kAddressFamilyInet) {
        WSASetLastError(WSAEFAULT);
        return FALSE;
    }
    const SOCKADDR_IN* in = reinterpret_cast<const SOCKADDR_IN*>(address);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    // Port and address are already in network byte order and are copied unchanged.
    target.sin_port = in->sin_port;
    target.sin_addr.s_addr = in->sin_addr;
    if (connect(m_hSocket, (sockaddr*)&target, sizeof target) == 0) {
        m_connected = true;
        UpdateWatches();
        if (m_events & FD_CONNECT) {
            std::shared_ptr<bool> alive = m_alive;
            // Posted rather than called, so OnConnect does not run inside Connect. The flag is
            // tested before the object is touched.
            GetEventLoop()->Post([this, alive] {
                if (*alive)
                    OnConnect(0);
            });
        }
        return TRUE;
    }
    SetErrnoError();
    if (errno == EINPROGRESS) {
        m_connecting = true;
        UpdateWatches();
    }
    return FALSE;
}

BOOL CAsyncSocket::Connect(const char* dottedAddress, UINT port) {
    SOCKADDR_IN a{};
    a.sin_family = kAddressFamilyInet;
    a.sin_port = HostToNetShort((USHORT)port);
    a.sin_addr = InetAddr(dottedAddress);
    if (a.sin_addr == kInetAddrNone) {
        WSASetLastError(WSAEINVAL);
        return FALSE;
    }
    // The qualified name selects the non-blocking version even when the object is a CSocket.
    return CAsyncSocket::Connect(reinterpret_cast<SOCKADDR*>(&a), sizeof a);
}

// May take less than length and returns the count accepted. A full send buffer fails with an error
// and arms the write watch, so one OnSend follows when there is room. MSG_NOSIGNAL makes a broken
// connection an error instead of a signal that ends the process.
int CAsyncSocket::Send(const void* data, int length, int flags) {
    if (m_hSocket == INVALID_SOCKET) {
        WSASetLastError(WSAENOTSOCK);
        return SOCKET_ERROR;
    }
    ssize_t n = send(m_hSocket, data, (size_t)std::max(length, 0), flags | MSG_NOSIGNAL);
    if (n < 0) {
        SetErrnoError();
        if (errno == EAGAIN) {
            m_writeWanted = true;
            UpdateWatches();
        }
        return SOCKET_ERROR;
    }
    return (int)n;
}

int CAsyncSocket::Receive(void* buffer, int length, int flags) {
    if (m_hSocket == INVALID_SOCKET) {
        WSASetLastError(WSAENOTSOCK);
        return SOCKET_ERROR;
    }
    ssize_t n = recv(m_hSocket, buffer, (size_t)std::max(length, 0), flags);
    // Saved because UpdateWatches may change errno.
    int err = errno;
    // Allows the next notification: if 40 of 100 waiting bytes are read, the remaining 60 are
    // announced again.
    m_readHeld = false;
    UpdateWatches();
    if (n < 0) {
        WSASetLastError(WsaErrorFromErrno(err));
        return SOCKET_ERROR;
    }
    return (int)n;
}

void CAsyncSocket::Close() {
    if (m_hSocket == INVALID_SOCKET)
        return;
    // Watches go before the descriptor, whose number the system may hand out again as soon as it
    // is closed.
    RemoveWatches();
    if (m_waiting) {
        // Ends a wait in progress, since the watch that would have reported has just been removed.
        m_wait.closed = true;
        m_wait.error = WSAENOTSOCK;
    }
    close(m_hSocket);
    m_hSocket = INVALID_SOCKET;
    m_connecting = m_connected = m_readHeld = m_writeWanted = false;
}

BOOL CAsyncSocket::ShutDown(int how) {
    if (m_hSocket == INVALID_SOCKET) {
        WSASetLastError(WSAENOTSOCK);
        return FALSE;
    }
    if (shutdown(m_hSocket, how) < 0) {
        SetErrnoError();
        return FALSE;
    }
    return TRUE;
}

// Supports FIONREAD alone: the number of bytes that can be read now.
BOOL CAsyncSocket::IOCtl(long command, DWORD* argument) {
    if (m_hSocket == INVALID_SOCKET) {
        WSASetLastError(WSAENOTSOCK);
        return FALSE;
    }
    if (command != FIONREAD || !argument) {
        WSASetLastError(WSAEINVAL);
        return FALSE;
    }
    int queued = 0;
    if (ioctl(m_hSocket, FIONREAD, &queued) < 0) {
        SetErrnoError();
        return FALSE;
    }
    *argument = (DWORD)queued;
    return TRUE;
}

// Replaces the whole event mask. Clearing m_readHeld lets data that was announced but not read be
// announced again.
BOOL CAsyncSocket::AsyncSelect(long events) {
    if (m_hSocket == INVALID_SOCKET) {
        WSASetLastError(WSAENOTSOCK);
        return FALSE;
    }
    m_events = events;
    m_readHeld = false;
    UpdateWatches();
    return TRUE;
}

void CAsyncSocket::OnReceive(int) {}
void CAsyncSocket::OnSend(int) {}
void CAsyncSocket::OnConnect(int) {}
void CAsyncSocket::OnClose(int) {}

// Tells data from an orderly close or a reset without taking any byte.
static int PeekState(int fd, int& error) {
    char c;
    ssize_t n = recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    error = n < 0 ? errno : 0;
    // 1 means data, 0 an orderly close and -1 a failure, the one case where error is non-zero.
    return n > 0 ? 1 : n == 0 ? 0 : -1;
}

void CAsyncSocket::OnReadReady() {
    int err;
    int state = PeekState(m_hSocket, err);
    if (state < 0 && (err == EAGAIN || err == EINTR))
        return;
    if (state > 0) {
        // Set before the handler runs, so that a Receive inside it can clear the flag. Until then
        // the same unread data is not announced again.
        m_readHeld = true;
        UpdateWatches();
        if (m_events & FD_READ)
            OnReceive(0);
        return;
    }
    // A closed connection stays readable, so without this flag OnClose would be repeated.
    m_closeSent = true;
    UpdateWatches();
    if (m_events & FD_CLOSE)
        OnClose(state == 0 ? 0 : WsaErrorFromErrno(err));
}

void CAsyncSocket::OnWriteReady() {
    // A finished connection attempt, good or bad, shows up as writability; SO_ERROR tells which,
    // with 0 for success.
    if (m_connecting) {
        int err = 0;
        socklen_t len = sizeof err;
        getsockopt(m_hSocket, SOL_SOCKET, SO_ERROR, &err, &len);
        m_connecting = false;
        m_connected = err == 0;
        UpdateWatches();
        if (m_events & FD_CONNECT)
            OnConnect(WsaErrorFromErrno(err));
        return;
    }
    m_writeWanted = false;
    UpdateWatches();
    if (m_events & FD_WRITE)
        OnSend(0);
}

// Starts a wait for one event. The raised m_waiting silences the ordinary watches, and the watch
// added here records the outcome in m_wait. Each call needs a matching EndBlockingWait.
void CAsyncSocket::BeginBlockingWait(UINT stopEvent) {
    ++m_waiting;
    m_wait = WaitState{};
    m_wait.event = stopEvent;
    CEventLoop* loop = GetEventLoop();
    if (m_waitWatch)
        loop->RemoveWatch(m_waitWatch);
    m_waitWatch = 0;
    if (m_hSocket == INVALID_SOCKET) {
        m_wait.closed = true;
        m_wait.error = WSAENOTSOCK;
        return;
    }
    bool read = stopEvent == FD_READ;
    // Connecting and sending both wait for writability; m_wait.event tells them apart in the
    // callback.
    m_waitWatch = loop->AddWatch(m_hSocket, read ? CEventLoop::watchRead : CEventLoop::watchWrite, [this] {
        if (m_wait.event == FD_READ) {
            int err;
            int state = PeekState(m_hSocket, err);
            if (state < 0 && (err == EAGAIN || err == EINTR))
                return;
            if (state > 0) {
                m_wait.ready = true;
            } else {
                m_wait.closed = true;
                m_wait.error = state == 0 ? 0 : WsaErrorFromErrno(err);
            }
        } else if (m_wait.event == FD_CONNECT) {
            int err = 0;
            socklen_t len = sizeof err;
            getsockopt(m_hSocket, SOL_SOCKET, SO_ERROR, &err, &len);
            m_connecting = false;
            m_connected = err == 0;
            m_wait.error = WsaErrorFromErrno(err);
            m_wait.ready = true;
        } else {
            m_writeWanted = false;
            m_wait.ready = true;
        }
        // One outcome is enough. The early return above leaves the watch on, so a false alarm
        // keeps waiting.
        GetEventLoop()->EnableWatch(m_waitWatch, false);
    });
    UpdateWatches();
}

void CAsyncSocket::EndBlockingWait() {
    if (m_waitWatch)
        GetEventLoop()->RemoveWatch(m_waitWatch);
    m_waitWatch = 0;
    if (m_waiting)
        --m_waiting;
    // Notifications held back during the wait are looked at again.
    UpdateWatches();
}

CSocket::~CSocket() {
    if (m_pbBlocking)
        *m_pbBlocking = FALSE;
}

// Clears the flag on the stack of PumpMessages, which then fails with WSAEINTR. Without a wait
// there is nothing to clear.
void CSocket::CancelBlockingCall() {
    if (m_pbBlocking)
        *m_pbBlocking = FALSE;
}

void CSocket::Close() {
    CancelBlockingCall();
    CAsyncSocket::Close();
}

// Keeps the whole program's events running while the caller appears to block, so other handlers
// can run meanwhile. TRUE means the wait ended, not that the operation succeeded: the caller tries
// again or checks the result.
BOOL CSocket::PumpMessages(UINT stopEvent) {
    BOOL blocking = TRUE;
    m_pbBlocking = &blocking;
    BeginBlockingWait(stopEvent);
    CEventLoop* loop = GetEventLoop();
    while (blocking && !m_wait.ready && !m_wait.closed) {
        try {
            loop->PumpOnce(true);
        } catch (...) {
            // A failing handler does not end the wait.
        }
    }
    if (stopEvent == FD_CONNECT && m_wait.ready)
        m_nConnectError = m_wait.error;
    EndBlockingWait();
    // The pointer refers to a local variable and must not outlast this call.
    m_pbBlocking = nullptr;
    if (!blocking) {
        WSASetLastError(WSAEINTR);
        return FALSE;
    }
    return TRUE;
}

BOOL CSocket::Connect(const SOCKADDR* address, int length) {
    if (IsBlocking()) {
        WSASetLastError(WSAEINPROGRESS);
        return FALSE;
    }
    if (CAsyncSocket::Connect(address, length))
        return TRUE;
    if (GetLastError() != WSAEWOULDBLOCK)
        return FALSE;
    // -1 marks that no result has come in yet; 0 is success and other values are the error.
    m_nConnectError = -1;
    while (PumpMessages(FD_CONNECT)) {
        if (m_nConnectError != -1) {
            WSASetLastError(m_nConnectError);
            return m_nConnectError == 0;
        }
        if (m_hSocket == INVALID_SOCKET) {
            WSASetLastError(WSAENOTSOCK);
            return FALSE;
        }
    }
    return FALSE;
}

BOOL CSocket::Connect(const char* dottedAddress, UINT port) {
    SOCKADDR_IN a{};
    a.sin_family = kAddressFamilyInet;
    a.sin_port = HostToNetShort((USHORT)port);
    a.sin_addr = InetAddr(dottedAddress);
    if (a.sin_addr == kInetAddrNone) {
        WSASetLastError(WSAEINVAL);
        return FALSE;
    }
    return Connect(reinterpret_cast<SOCKADDR*>(&a), sizeof a);
}

// Returns as soon as some data is there, possibly less than length, or 0 after an orderly close. A
// nested call during a wait is refused.
int CSocket::Receive(void* buffer, int length, int flags) {
    if (IsBlocking()) {
        WSASetLastError(WSAEINPROGRESS);
        return SOCKET_ERROR;
    }
    for (;;) {
        int n = CAsyncSocket::Receive(buffer, length, flags);
        if (n != SOCKET_ERROR)
            return n;
        if (GetLastError() != WSAEWOULDBLOCK)
            return SOCKET_ERROR;
        if (!PumpMessages(FD_READ))
            return SOCKET_ERROR;
    }
}

// Goes on until the whole buffer is accepted: if 6000 of 10000 bytes fit, it waits and continues
// at offset 6000. An error part way returns SOCKET_ERROR without telling how much went out.
int CSocket::Send(const void* data, int length, int flags) {
    if (IsBlocking()) {
        WSASetLastError(WSAEINPROGRESS);
        return SOCKET_ERROR;
    }
    const char* p = static_cast<const char*>(data);
    int sent = 0;
    while (sent < length) {
        int n = CAsyncSocket::Send(p + sent, length - sent, flags);
        if (n != SOCKET_ERROR) {
            sent += n;
            continue;
        }
        if (GetLastError() != WSAEWOULDBLOCK)
            return SOCKET_ERROR;
        if (!PumpMessages(FD_WRITE))
            return SOCKET_ERROR;
    }
    return sent;
}

// Keeps a plain pointer, so the socket must outlive the file. The second argument is ignored.
CSocketFile::CSocketFile(CSocket* socket, BOOL) : m_pSocket(socket) {}

CSocketFile::~CSocketFile() = default;

UINT CSocketFile::Read(void* buffer, UINT count) {
    // Receive takes an int; a larger count would turn negative and be treated as zero. Fewer bytes
    // than asked for may come back, and 0 means the peer has closed.
    int n = m_pSocket->Receive(buffer, (int)std::min<UINT>(count, 0x7fffffff));
    if (n == SOCKET_ERROR)
        throw CFileException(CFileException::genericException, WSAGetLastError());
    return (UINT)n;
}

// A failure is thrown even when part of the data has already been sent.
void CSocketFile::Write(const void* buffer, UINT count) {
    if (m_pSocket->Send(buffer, (int)std::min<UINT>(count, 0x7fffffff)) == SOCKET_ERROR)
        throw CFileException(CFileException::genericException, WSAGetLastError());
}

void CSocketFile::Close() {
    // The socket belongs to its owner; the file holds no descriptor of its own.
}
