#pragma once
// The POP3 client's transports: the service link of the relayed pass, the own TCP connection of
// the external pass, and the session's points that the client calls at its passes' ends.
#include <functional>
#include <string>

#include "platform/net/CAsyncSocket.h"

class CHuxDoc;
class CPop3Client;
class CServiceLink;

// One plain connection to an external POP3 server: commands leave with CR LF, every received
// line goes to the client's reply handling as a POP3 line of session 1. Like the service link it
// is given up after the session's silence bound and on a line without end, and the stop of the
// transfer ends it at once, blocking calls included.
class CPop3Connection : public CSocket {
public:
    explicit CPop3Connection(CPop3Client* client) : m_client(client) {}
    ~CPop3Connection() override;

    void SendLine(const CString& text);
    // Input that still arrives is ignored from now on.
    void Abort() { m_ignore = TRUE; }
    // Ends the connection: the client hears nothing more from it.
    void Close() override;
    // After QUIT: waits (a while at most) for the server to close, so that its deletions are
    // committed before the line goes; then closes and deletes itself.
    void Linger();
    // Closes at once and deletes itself once no line is being handed on.
    void Drop();
    // Starts the watch over silence and the stop, from now.
    void Watch();

    void OnReceive(int error) override;
    void OnClose(int error) override;
    BOOL PumpMessages(UINT stopEvent) override;

    BOOL m_ignore = FALSE;
    BOOL m_quitSent = FALSE;

    // The longest line a server may send; the session's bound unless a test lowers it.
    static int s_maxLineLength;

private:
    void Deliver();
    void Finish();
    void CheckWatch();
    CPop3Client* m_client;
    std::string m_partial;
    BOOL m_closed = FALSE;
    BOOL m_closing = FALSE;
    BOOL m_peerClosed = FALSE;
    BOOL m_finished = FALSE;
    BOOL m_draining = FALSE;
    int m_lingerTimer = 0;
    int m_watchTimer = 0;
    DWORD m_lastHeard = 0;
};

// Whether the user stopped the transfer (the stop lamp).
BOOL Pop3TransferStopped();

// What the session protocol provides to the POP3 client.
struct Pop3SessionHooks {
    CServiceLink* serviceLink = nullptr;
    // The session state (200 while a mailbox is open, 0 between the passes).
    std::function<void(CHuxDoc&, int state)> setSessionState;
    // The end of the external pass: the whole transfer ends (all links closed, transfer idle).
    std::function<void(CHuxDoc&)> endTransfer;
    // Whether the user stopped the transfer.
    std::function<BOOL()> interrupted;
};
Pop3SessionHooks& Pop3Hooks();

// The transfer screen's part of a finished host-name lookup that the POP3 client started.
void Pop3HostResolved(CPop3Client& client, int request);
