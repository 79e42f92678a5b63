/*
 * Runs a TLS client over the base class's socket by way of a custom BIO. StartTLS builds the
 * context, the connection and the adapter, does the handshake and compares the server's subject
 * with the expected one. After that Receive and Send work through SSL_read and SSL_write, which
 * come back through AdapterRead and AdapterWrite to the plain CSocket calls; before it they go
 * straight to the socket. m_busy counts the TLS calls on the stack, so that a Close arriving
 * inside one puts off freeing the TLS objects until EndBusy sees zero.
 */
#include "session/SSLSocket.h"

#include <cstring>
#include <openssl/err.h>

#include "platform/net/EventLoop.h"
#include "session/TlsCredentials.h"

int CSSLSocket::s_handshakeTimeoutMs = 30000;

namespace {

// A failed call of the blocking socket that the library may simply repeat.
bool Retryable(int result) {
    if (result != 0 && result != -1)
        return false;
    int error = WSAGetLastError();
    // The adapters set the last error to 0 before each call, so -1 with error 0 means that the
    // socket gave no cause, and the call is repeated. A result of 0 with error 0 is not repeated:
    // that is the end of the stream.
    if (result == -1 && error == 0)
        return true;
    return error == 4 || error == 11 || error == WSAEWOULDBLOCK;
}

CSSLSocket* Bound(BIO* b) {
    return static_cast<CSSLSocket*>(BIO_get_data(b));
}

int AdapterWrite(BIO* b, const char* data, int length) {
    CSSLSocket* s = Bound(b);
    if (!s)
        return -1;
    WSASetLastError(0);
    // The call names CSocket explicitly. The virtual Send would lead back into the TLS layer that
    // is calling here and recurse.
    int r = s->CSocket::Send(data, length);
    BIO_clear_retry_flags(b);
    if (r <= 0 && Retryable(r))
        BIO_set_retry_write(b);
    return r;
}

int AdapterRead(BIO* b, char* out, int length) {
    if (!out)
        return 0;
    CSSLSocket* s = Bound(b);
    if (!s)
        return -1;
    WSASetLastError(0);
    int r = s->CSocket::Receive(out, length);
    BIO_clear_retry_flags(b);
    // Without the retry flag the TLS library takes a result of 0 or less for a dead transport;
    // with it, SSL_get_error reports SSL_ERROR_WANT_READ and the connection stays usable.
    if (r <= 0 && Retryable(r))
        BIO_set_retry_read(b);
    return r;
}

int AdapterPuts(BIO* b, const char* text) {
    return AdapterWrite(b, text, (int)strlen(text));
}

long AdapterControl(BIO* b, int command, long number, void*) {
    switch (command) {
    case BIO_CTRL_GET_CLOSE:
        return BIO_get_shutdown(b);
    case BIO_CTRL_SET_CLOSE:
        BIO_set_shutdown(b, (int)number);
        return 1;
    // The library flushes its BIO during the handshake and takes 0 for a failure, so this must
    // report success although nothing is held back here.
    case BIO_CTRL_FLUSH:
    case BIO_CTRL_DUP:
        return 1;
    default:
        return 0;
    }
}

int AdapterCreate(BIO* b) {
    // The BIO counts as not ready until StartTLS has bound a socket to it and set init to 1.
    BIO_set_init(b, 0);
    BIO_set_data(b, nullptr);
    BIO_clear_flags(b, ~0);
    return 1;
}

int AdapterDestroy(BIO* b) {
    if (!b)
        return 0;
    CSSLSocket* s = Bound(b);
    if (BIO_get_shutdown(b) && BIO_get_init(b) && s) {
        s->ShutDown(CAsyncSocket::both);
        // Again CSocket's own Close: FreeTls runs this while m_active is still set, and the
        // virtual Close would enter FreeTls a second time and free the connection twice.
        s->CSocket::Close();
    }
    BIO_set_init(b, 0);
    BIO_clear_flags(b, ~0);
    return 1;
}

BIO_METHOD* AdapterMethod() {
    // Built at the first call and kept for the life of the process, because every adapter BIO
    // refers to this one table.
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_TYPE_SOCKET, "csocket");
        BIO_meth_set_write(m, AdapterWrite);
        BIO_meth_set_read(m, AdapterRead);
        BIO_meth_set_puts(m, AdapterPuts);
        BIO_meth_set_ctrl(m, AdapterControl);
        BIO_meth_set_create(m, AdapterCreate);
        BIO_meth_set_destroy(m, AdapterDestroy);
        return m;
    }();
    return method;
}

} // namespace

CSSLSocket::CSSLSocket(CHuxDoc* doc, int sessionIndex) : CHuxSocket(doc, sessionIndex) {}

CSSLSocket::~CSSLSocket() {
    if (m_active)
        FreeTls();
    delete[] m_buffer;
}

void CSSLSocket::FreeTls() {
    if (m_connection)
        SSL_free(m_connection); // frees the adapter too
    else if (m_adapter)
        BIO_free(m_adapter);
    if (m_context)
        SSL_CTX_free(m_context);
    m_connection = nullptr;
    m_adapter = nullptr;
    m_context = nullptr;
    m_active = 0;
}

CString CSSLSocket::RefusalCause(int result, bool expired, X509* peer, X509_NAME* expected) const {
    // The tests run from the most specific cause to the least. The timer closes the socket, so an
    // expired handshake would otherwise be reported as a connection ended by the server. A
    // positive result means that the handshake itself worked and the subject comparison refused
    // it.
    if (expired)
        return "no handshake within the time allowed";
    if (m_closePending)
        return "the connection was closed during the handshake";
    if (result > 0) {
        if (!expected)
            return "the installation names no server subject";
        char name[512] = "";
        if (peer)
            X509_NAME_oneline(X509_get_subject_name(peer), name, sizeof name);
        return CString("the server's subject \"") + name + "\" is not the expected one";
    }
    long verify = SSL_get_verify_result(m_connection);
    if (verify != X509_V_OK)
        return CString("certificate verification failed: ") + X509_verify_cert_error_string(verify);
    CString errors;
    // ERR_get_error removes what it returns, so the loop ends with the queue empty, and several
    // errors are joined with "; ".
    for (unsigned long e; (e = ERR_get_error()) != 0;) {
        char text[256];
        ERR_error_string_n(e, text, sizeof text);
        if (!errors.IsEmpty())
            errors += "; ";
        errors += text;
    }
    if (!errors.IsEmpty())
        return errors;
    return SSL_get_error(m_connection, result) == SSL_ERROR_SYSCALL ? "the server ended the connection"
                                                                    : "the handshake failed";
}

int CSSLSocket::StartTLS() {
    OPENSSL_init_ssl(0, nullptr);
    m_context = SSL_CTX_new(TLS_client_method());
    if (!m_context)
        return 0;
    // SSL 3.0 and record compression are neither available nor safe: TLS 1.2 and newer only.
    SSL_CTX_set_min_proto_version(m_context, TLS1_2_VERSION);
    SSL_CTX_set_options(m_context, SSL_OP_NO_COMPRESSION);
    if (X509* ca = GetCaCertificate())
        X509_STORE_add_cert(SSL_CTX_get_cert_store(m_context), ca);
    // A bad credential shows up as a failed handshake.
    if (X509* cert = GetClientCertificate())
        SSL_CTX_use_certificate(m_context, cert);
    if (EVP_PKEY* key = GetClientKey())
        SSL_CTX_use_PrivateKey(m_context, key);
    // On a client SSL_VERIFY_PEER makes a certificate that does not verify end the handshake; the
    // other two flags have an effect on servers alone.
    SSL_CTX_set_verify(m_context, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT | SSL_VERIFY_CLIENT_ONCE,
                       nullptr);
    m_connection = SSL_new(m_context);
    if (!m_connection) {
        FreeTls();
        return 0;
    }
    m_adapter = BIO_new(AdapterMethod());
    if (!m_adapter) {
        FreeTls();
        return 0;
    }
    BIO_set_data(m_adapter, this);
    BIO_set_init(m_adapter, 1);
    // The connection now owns the adapter for both directions. m_adapter stays as a plain alias,
    // so FreeTls must not free it besides the connection.
    SSL_set_bio(m_connection, m_adapter, m_adapter);
    // A record that carries no data (a session ticket) ends the read, rather than a wait for
    // data that the server may not send yet.
    SSL_clear_mode(m_connection, SSL_MODE_AUTO_RETRY);

    bool expired = false;
    CEventLoop* loop = GetEventLoop();
    // The callback holds a reference to the local variable expired, so the timer must not outlive
    // this call; it is killed below unless it has already fired.
    int timer = loop->StartTimer(s_handshakeTimeoutMs, false, [this, &expired] {
        expired = true;
        CSocket::Close();
    });
    ++m_busy;
    int r = SSL_connect(m_connection);
    --m_busy;
    if (!expired)
        loop->KillTimer(timer);

    X509* peer = SSL_get1_peer_certificate(m_connection);
    X509_NAME* expected = GetServerSubjectName();
    // The whole subject name must match, not just one part of it. If the installation names no
    // expected subject, the connection is refused even after a good handshake.
    bool ok =
        r > 0 && !expired && peer && expected && X509_NAME_cmp(X509_get_subject_name(peer), expected) == 0;
    if (ok && !m_closePending) {
        X509_free(peer);
        m_active = 1;
        return 1;
    }
    // The user sees one message for every refusal; the log says which it was.
    SessionLog("ERROR: TLS connection refused: " + RefusalCause(r, expired, peer, expected) + "\r\n");
    if (peer)
        X509_free(peer);
    ERR_clear_error();
    FreeTls();
    m_closePending = 0;
    CSocket::Close();
    return 0;
}

BOOL CSSLSocket::IsCompressed() const {
    return m_active && m_connection && SSL_get_current_compression(m_connection) != nullptr;
}

void CSSLSocket::EndBusy() {
    --m_busy;
    // Calls can nest, because a blocking call pumps the user interface. If a Send runs inside a
    // Receive, m_busy goes 2, 1, 0, and a Close requested in between is completed at 0.
    if (m_busy == 0 && m_closePending)
        Close();
}

int CSSLSocket::Receive(void* buffer, int length, int flags) {
    if (!m_active)
        return CSocket::Receive(buffer, length, flags);
    ++m_busy;
    int r = SSL_read(m_connection, buffer, length);
    int result = r;
    if (r <= 0) {
        int error = SSL_get_error(m_connection, r);
        // A TLS close by the server gives 0. A record without data gives 0 as well, but with
        // WSAEWOULDBLOCK as the last error, which tells the caller to come back later. Other
        // failures give -1.
        result = error == SSL_ERROR_ZERO_RETURN || error == SSL_ERROR_WANT_READ ? 0 : -1;
        if (error == SSL_ERROR_WANT_READ)
            WSASetLastError(WSAEWOULDBLOCK);
        ERR_clear_error();
    }
    // This may free m_connection, so the result must have been worked out before it.
    EndBusy();
    return result;
}

int CSSLSocket::WriteOut(const void* data, int length) {
    if (!m_active)
        return CSocket::Send(data, length);
    ++m_busy;
    int r = SSL_write(m_connection, data, length);
    if (r <= 0) {
        r = -1;
        ERR_clear_error();
    }
    EndBusy();
    return r;
}

int CSSLSocket::Send(const void* data, int length, int) {
    if (!m_coalescing)
        return WriteOut(data, length);
    int result = 0;
    // With a capacity of 20000 and 19000 bytes held, 1500 more would reach 20500: the 19000 are
    // written first and the 1500 then start the empty buffer. A block of 20000 or more is never
    // copied. While coalescing, a result of 0 can simply mean that the bytes are waiting in the
    // buffer.
    if (m_buffered + length >= m_capacity) {
        if (m_buffered > 0) {
            result = WriteOut(m_buffer, m_buffered);
            m_buffered = 0;
        }
        // Too long for the buffer: sent directly behind what was buffered.
        if (length >= m_capacity) {
            int r = WriteOut(data, length);
            return result == -1 || r == -1 ? -1 : result;
        }
    }
    memcpy(m_buffer + m_buffered, data, (size_t)length);
    m_buffered += length;
    return result;
}

int CSSLSocket::Flush() {
    if (!m_coalescing || m_buffered <= 0)
        return 0;
    // Send must see coalescing off here, or it would append the buffer to itself instead of
    // writing it.
    m_coalescing = 0;
    int r = Send(m_buffer, m_buffered);
    m_buffered = 0;
    m_coalescing = 1;
    return r;
}

void CSSLSocket::SetBuffering(BOOL on) {
    if (on) {
        if (!m_buffer)
            m_buffer = new BYTE[(size_t)m_capacity + 10];
        // Switching on again keeps what is buffered rather than dropping it.
        if (!m_coalescing)
            m_buffered = 0;
        m_coalescing = 1;
        return;
    }
    if (m_coalescing)
        Flush();
    m_coalescing = 0;
}

void CSSLSocket::Close() {
    if (m_active) {
        if (m_busy == 0) {
            FreeTls();
            m_closePending = 0;
        } else {
            // SSL_read or SSL_write is still on the stack and uses these objects. Only the socket
            // closes now; EndBusy calls Close again once the last call has returned.
            m_closePending = 1;
        }
    }
    CSocket::Close();
}
