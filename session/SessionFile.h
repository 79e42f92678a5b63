#pragma once
// The line file over a session socket: lines leave with one LF in one write, binary blocks as
// they are. After the first failed write the file is broken and sends nothing more.
#include "platform/net/CAsyncSocket.h"
#include "session/ServiceLink.h"

class CHuxSocket;

class CSessionFile : public CSocketFile, public CServiceLink {
public:
    explicit CSessionFile(CHuxSocket* socket);
    ~CSessionFile() override; // deletes the socket

    void SendLine(const CString& line) override;
    void SendBinary(const void* data, int length);
    // The socket's notifications are ignored from now on.
    void Abort() override;
    void SetBuffering(BOOL on) override;
    BOOL IsBuffering() const;
    CHuxSocket* GetSocket() const { return m_pHuxSocket; }

    UINT m_broken = 0;

private:
    void MarkBroken(int error);
    CHuxSocket* m_pHuxSocket;
};
