#pragma once
// The service link's socket: a TLS client connection over the session socket, driven through
// the transport adapter "csocket" so that the handshake, reads and writes pump the user
// interface. Writes can be coalesced so that a line and its LF leave in one record; a close
// requested inside a read or write closes the socket at once and frees the TLS objects when the
// outermost call returns.
#include <openssl/ssl.h>

#include "session/HuxSocket.h"

class CSSLSocket : public CHuxSocket {
public:
    CSSLSocket(CHuxDoc* doc, int sessionIndex);
    ~CSSLSocket() override;

    void Close() override;
    int Receive(void* buffer, int length, int flags = 0) override;
    int Send(const void* data, int length, int flags = 0) override;

    // 1 when the connection is up and the server is the expected one; 0 otherwise, with every
    // TLS object freed and the socket closed.
    int StartTLS();
    // TRUE only when the negotiated session compresses its records; this TLS library offers no
    // compression, so in practice always FALSE.
    BOOL IsCompressed() const;
    void SetBuffering(BOOL on);
    BOOL IsBuffering() const { return m_coalescing != 0; }
    int Flush();

    // Bounds the whole handshake, so that a server that never answers cannot hold the start.
    static int s_handshakeTimeoutMs;

    BYTE* m_buffer = nullptr;
    int m_capacity = 20000;
    int m_buffered = 0;
    int m_busy = 0;
    UINT m_closePending = 0;
    UINT m_coalescing = 0;
    BIO* m_adapter = nullptr;
    SSL* m_connection = nullptr;
    SSL_CTX* m_context = nullptr;
    UINT m_active = 0;

private:
    // Why the handshake did not give the expected server, for the log.
    CString RefusalCause(int result, bool expired, X509* peer, X509_NAME* expected) const;
    int WriteOut(const void* data, int length);
    void FreeTls();
    void EndBusy();
};
