#pragma once
// The session socket: a blocking socket that knows its document and session index (0 the
// service link, 1 the own POP3 connection), refuses a receive notification that arrives while
// another is handled, and whose blocking waits end on the program-wide abort flag or their timer.
#include <vector>

#include "platform/net/CAsyncSocket.h"

class CHuxDoc;

class CHuxSocket : public CSocket {
public:
    CHuxSocket(CHuxDoc* doc, int sessionIndex);
    ~CHuxSocket() override;

    void OnReceive(int error) override;
    void OnClose(int error) override;
    BOOL PumpMessages(UINT stopEvent) override;

    // Ends every blocking socket call at its next pass of the pump (the transfer screen's stop).
    static void AbortSockets();
    // A new transfer starts with the flag cleared.
    static void ClearAbort();

    UINT m_ignore = 0;
    int m_sessionIndex;
    CHuxDoc* m_pDoc;

    static UINT s_abortFlag;
    static int s_receiveDepth;

private:
    // Sockets whose refused notification must be looked at again once the outer one is done.
    static std::vector<CHuxSocket*> s_heldBack;
};

// Fills one static IPv4 address from a dotted text (overwritten by the next call); null when
// the text is no dotted address.
SOCKADDR* MakeSockAddr(const char* text, UINT port);

// The debug log of the session classes (quiet without an application object).
void SessionLog(const char* text);
