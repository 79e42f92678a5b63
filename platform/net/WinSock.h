#pragma once
// Socket types, notification events and error codes with the values the program tests.
#include "platform/base/CString.h"

typedef int SOCKET;
#define INVALID_SOCKET (-1)
#define SOCKET_ERROR (-1)

// Notification events of an asynchronous socket.
#define FD_READ 0x01
#define FD_WRITE 0x02
#define FD_OOB 0x04
#define FD_ACCEPT 0x08
#define FD_CONNECT 0x10
#define FD_CLOSE 0x20
#define FD_ALL_EVENTS (FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE)

// The queued-bytes request of IOCtl; the same value as the system's, so both may be seen.
#define FIONREAD 0x541B

// Error codes. The system's EINTR (4) and EAGAIN (11) can also reach the program raw.
#define WSAEINTR 10004
#define WSAEBADF 10009
#define WSAEACCES 10013
#define WSAEFAULT 10014
#define WSAEINVAL 10022
#define WSAEMFILE 10024
#define WSAEWOULDBLOCK 10035
#define WSAEINPROGRESS 10036
#define WSAEALREADY 10037
#define WSAENOTSOCK 10038
#define WSAEMSGSIZE 10040
#define WSAEADDRINUSE 10048
#define WSAEADDRNOTAVAIL 10049
#define WSAENETDOWN 10050
#define WSAENETUNREACH 10051
#define WSAECONNABORTED 10053
#define WSAECONNRESET 10054
#define WSAENOBUFS 10055
#define WSAEISCONN 10056
#define WSAENOTCONN 10057
#define WSAESHUTDOWN 10058
#define WSAETIMEDOUT 10060
#define WSAECONNREFUSED 10061
#define WSAEHOSTUNREACH 10065
#define WSAHOST_NOT_FOUND 11001

// An IPv4 socket address laid out as the system lays it out; port and address in network order.
struct SOCKADDR {
    USHORT sa_family;
    char sa_data[14];
};
struct SOCKADDR_IN {
    USHORT sin_family;
    USHORT sin_port;
    DWORD sin_addr;
    BYTE sin_zero[8];
};
constexpr USHORT kAddressFamilyInet = 2;
// What the address parser answers for a text that is no dotted address (and for all ones).
constexpr DWORD kInetAddrNone = 0xFFFFFFFFu;

// The dotted address in network order, or kInetAddrNone.
DWORD InetAddr(const char* text);
USHORT HostToNetShort(USHORT v);
// The dotted text of an address in network order.
CString InetNtoa(DWORD address);

// The calling thread's last socket error.
int WSAGetLastError();
void WSASetLastError(int error);
// The socket error code for a system error number.
int WsaErrorFromErrno(int err);
