/*
 * Keeps a last socket error for each thread, translates system error numbers into WSA codes and
 * converts IPv4 addresses. WsaErrorFromErrno only answers a code; recording it takes a separate
 * WSASetLastError call.
 */
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>

#include "platform/net/WinSock.h"

static thread_local int t_lastError = 0;

int WSAGetLastError() {
    return t_lastError;
}

void WSASetLastError(int error) {
    t_lastError = error;
}

int WsaErrorFromErrno(int err) {
    switch (err) {
    case 0:
        return 0;
    case EINTR:
        return WSAEINTR;
    case EBADF:
        return WSAENOTSOCK;
    case EACCES:
    case EPERM:
        return WSAEACCES;
    case EFAULT:
        return WSAEFAULT;
    case EINVAL:
        return WSAEINVAL;
    case EMFILE:
    case ENFILE:
        return WSAEMFILE;
    // A non-blocking connect that has just started gives EINPROGRESS; sharing one code with EAGAIN
    // leaves a single value to test for both.
    case EAGAIN:
    case EINPROGRESS:
        return WSAEWOULDBLOCK;
    case EALREADY:
        return WSAEALREADY;
    case ENOTSOCK:
        return WSAENOTSOCK;
    case EMSGSIZE:
        return WSAEMSGSIZE;
    case EADDRINUSE:
        return WSAEADDRINUSE;
    case EADDRNOTAVAIL:
        return WSAEADDRNOTAVAIL;
    case ENETDOWN:
        return WSAENETDOWN;
    case ENETUNREACH:
        return WSAENETUNREACH;
    case ECONNABORTED:
        return WSAECONNABORTED;
    case ECONNRESET:
    case EPIPE:
        return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM:
        return WSAENOBUFS;
    case EISCONN:
        return WSAEISCONN;
    case ENOTCONN:
        return WSAENOTCONN;
    case ESHUTDOWN:
        return WSAESHUTDOWN;
    case ETIMEDOUT:
        return WSAETIMEDOUT;
    case ECONNREFUSED:
        return WSAECONNREFUSED;
    case EHOSTUNREACH:
    case EHOSTDOWN:
        return WSAEHOSTUNREACH;
    // An unlisted number cannot be told apart from a real EINVAL.
    default:
        return WSAEINVAL;
    }
}

DWORD InetAddr(const char* text) {
    in_addr a;
    // inet_aton also accepts short forms: 10.1 is read as 10.0.0.1.
    if (!text || inet_aton(text, &a) == 0)
        return kInetAddrNone;
    return a.s_addr;
}

USHORT HostToNetShort(USHORT v) {
    return htons(v);
}

CString InetNtoa(DWORD address) {
    in_addr a;
    a.s_addr = address;
    char buf[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return CString(buf);
}

// These compare sizes only; a change in the order of the fields would go unnoticed here.
static_assert(sizeof(SOCKADDR_IN) == sizeof(sockaddr_in));
static_assert(sizeof(SOCKADDR) == sizeof(sockaddr));
