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
// line goes to the client's reply handling as a POP3 line of session 1.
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

    void OnReceive(int error) override;
    void OnClose(int error) override;

    BOOL m_ignore = FALSE;
    BOOL m_quitSent = FALSE;

private:
    void Deliver();
    void Finish();
    CPop3Client* m_client;
    std::string m_partial;
    BOOL m_closed = FALSE;
    BOOL m_closing = FALSE;
    BOOL m_peerClosed = FALSE;
    BOOL m_finished = FALSE;
    int m_lingerTimer = 0;
};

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
