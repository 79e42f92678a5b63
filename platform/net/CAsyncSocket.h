#pragma once
// Asynchronous and blocking TCP sockets over non-blocking system sockets. Notifications arrive
// through the event loop (EventLoop.h) on its thread. As with the platform's sockets, a receive
// notification is not repeated until the program has called Receive (or AsyncSelect) again, and
// the close notification follows only when every queued byte has been read.
#include <memory>

#include "platform/base/CFile.h"
#include "platform/net/WinSock.h"

class CAsyncSocket {
public:
    CAsyncSocket();
    virtual ~CAsyncSocket();
    CAsyncSocket(const CAsyncSocket&) = delete;
    CAsyncSocket& operator=(const CAsyncSocket&) = delete;

    // A stream socket, optionally bound to a local port, with the notifications asked for.
    BOOL Create(UINT port = 0, long events = FD_ALL_EVENTS);
    // Starts a connect; FALSE with WSAEWOULDBLOCK while it is under way (OnConnect follows).
    BOOL Connect(const SOCKADDR* address, int length);
    BOOL Connect(const char* dottedAddress, UINT port);
    virtual int Send(const void* data, int length, int flags = 0);
    virtual int Receive(void* buffer, int length, int flags = 0);
    virtual void Close();
    enum { receives = 0, sends = 1, both = 2 };
    BOOL ShutDown(int how = sends);
    BOOL IOCtl(long command, DWORD* argument);
    // Sets the notifications asked for and re-enables a receive notification that was held back.
    BOOL AsyncSelect(long events = FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE);
    static int GetLastError() { return WSAGetLastError(); }

    virtual void OnReceive(int error);
    virtual void OnSend(int error);
    virtual void OnConnect(int error);
    virtual void OnClose(int error);

    SOCKET m_hSocket = INVALID_SOCKET;

protected:
    // While a blocking call waits, the socket's own notifications are held back; the wait sees
    // the readiness it waits for in m_wait.
    struct WaitState {
        UINT event = 0;
        bool ready = false;
        bool closed = false;
        int error = 0;
    };
    void BeginBlockingWait(UINT stopEvent);
    void EndBlockingWait();
    WaitState m_wait;

private:
    void OnReadReady();
    void OnWriteReady();
    void UpdateWatches();
    void RemoveWatches();

    long m_events = 0;
    bool m_connecting = false;
    bool m_connected = false;
    bool m_readHeld = false;    // a receive notification was delivered and Receive not called yet
    bool m_closeSent = false;   // the close notification was delivered
    bool m_writeWanted = false; // a send would have blocked: OnSend when there is room
    int m_waiting = 0;          // depth of blocking waits
    int m_readWatch = 0;
    int m_writeWatch = 0;
    int m_waitWatch = 0;
    // Guards the posted callbacks against a socket deleted before they run.
    std::shared_ptr<bool> m_alive;
};

// The blocking socket: Connect, Send and Receive wait, pumping events through PumpMessages,
// until they are done, fail, or the wait is cancelled.
class CSocket : public CAsyncSocket {
public:
    CSocket() = default;
    ~CSocket() override;

    BOOL Connect(const SOCKADDR* address, int length);
    BOOL Connect(const char* dottedAddress, UINT port);
    int Send(const void* data, int length, int flags = 0) override;
    int Receive(void* buffer, int length, int flags = 0) override;
    void Close() override;
    BOOL IsBlocking() const { return m_pbBlocking != nullptr; }
    void CancelBlockingCall();

    // The wait of every blocking call, until the stop event (FD_READ, FD_WRITE, FD_CONNECT) or a
    // close is seen. Answers FALSE when the wait was cancelled (the last error then says why).
    virtual BOOL PumpMessages(UINT stopEvent);

    int m_nTimeOut = 2000; // ms
    BOOL* m_pbBlocking = nullptr;
    int m_nConnectError = -1;
};

// The platform's resource exception (no timer could be made).
class CResourceException {};

// A file over a blocking socket in archive-compatible mode: one Read is one Receive, one Write is
// one Send; a failing call throws CFileException with the socket error as its system error.
class CSocketFile : public CFile {
public:
    explicit CSocketFile(CSocket* socket, BOOL archiveCompatible = TRUE);
    ~CSocketFile() override;
    UINT Read(void* buffer, UINT count) override;
    void Write(const void* buffer, UINT count) override;
    void Close() override;

protected:
    CSocket* m_pSocket;
};
