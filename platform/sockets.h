// Stream sockets: the operations of the socket layer that the program uses.
//
// IPv4 TCP only. Every operation reports failure as -1 (SOCKET_ERROR, or
// INVALID_SOCKET for a new socket); the reason is the calling thread's last
// error, in WinSock numbering, read with WSAGetLastError. Sends never raise
// a signal. Sockets block unless WSAAsyncSelect or ioctlsocket (FIONBIO)
// has made them non-blocking.
//
// Qt backend sources include this header before any system header: the C
// library defines some of these names (AF_INET, SOCK_STREAM, ...) as macros.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/types.h"

namespace plat {
// What one select set holds: the relay's 63 clients and its listeners.
inline constexpr unsigned SOCKET_SET_SIZE = 80;
}  // namespace plat

#ifdef _WIN32

// The SDK's sets hold 64 unless FD_SETSIZE says more: the build sets it.
static_assert(FD_SETSIZE >= plat::SOCKET_SET_SIZE, "FD_SETSIZE is too small");

namespace plat {
using ::fd_set;
using ::hostent;
using ::in_addr;
using ::linger;
using ::sockaddr;
using ::sockaddr_in;
using ::SOCKET;
using ::timeval;
using ::u_long;
using ::WSADATA;

using ::__WSAFDIsSet;
using ::accept;
using ::bind;
using ::closesocket;
using ::connect;
using ::gethostbyname;
using ::getsockname;
using ::htonl;
using ::htons;
using ::ioctlsocket;
using ::listen;
using ::ntohl;
using ::ntohs;
using ::recv;
using ::select;
using ::send;
using ::setsockopt;
using ::shutdown;
using ::socket;
using ::WSAAsyncGetHostByName;
using ::WSAAsyncSelect;
using ::WSACancelAsyncRequest;
using ::WSACleanup;
using ::WSAGetLastError;
using ::WSASetLastError;
}  // namespace plat

#else

namespace plat {

using SOCKET = std::intptr_t;

inline constexpr SOCKET INVALID_SOCKET = -1;
inline constexpr int SOCKET_ERROR = -1;

inline constexpr int AF_INET = 2;
inline constexpr int SOCK_STREAM = 1;
inline constexpr int IPPROTO_TCP = 6;
inline constexpr std::uint32_t INADDR_ANY = 0;
inline constexpr std::uint32_t INADDR_LOOPBACK = 0x7F000001;  // host order

// shutdown
inline constexpr int SD_RECEIVE = 0;
inline constexpr int SD_SEND = 1;
inline constexpr int SD_BOTH = 2;

// setsockopt levels and options (Win32 values; the backend translates)
inline constexpr int SOL_SOCKET = 0xFFFF;
inline constexpr int SO_REUSEADDR = 0x0004;
inline constexpr int SO_SNDTIMEO = 0x1005;  // value: DWORD milliseconds
inline constexpr int SO_RCVTIMEO = 0x1006;  // value: DWORD milliseconds
inline constexpr int SO_SNDBUF = 0x1001;    // value: int bytes
inline constexpr int SO_RCVBUF = 0x1002;    // value: int bytes
inline constexpr int SO_LINGER = 0x0080;    // value: linger
inline constexpr int TCP_NODELAY = 0x0001;  // level IPPROTO_TCP, value: int

// recv / send flags
inline constexpr int MSG_OOB = 0x1;

// ioctlsocket commands
using u_long = unsigned long;
inline constexpr long FIONBIO = static_cast<long>(0x8004667EUL);  // *argp != 0: the socket no longer blocks

// WSAAsyncSelect events; the posted message has the socket in wParam and
// the event in the low word of lParam, the error code in the high word.
inline constexpr long FD_READ = 0x01;
inline constexpr long FD_WRITE = 0x02;
inline constexpr long FD_CONNECT = 0x10;
inline constexpr long FD_CLOSE = 0x20;
inline constexpr WORD WSAGETSELECTEVENT(LPARAM l) { return LOWORD(static_cast<std::uintptr_t>(l)); }
inline constexpr WORD WSAGETSELECTERROR(LPARAM l) { return HIWORD(static_cast<std::uintptr_t>(l)); }

// The message of an asynchronous lookup has the task handle in wParam, the
// buffer length the result needs in the low word of lParam and the error
// code in the high word.
inline constexpr int MAXGETHOSTSTRUCT = 1024;  // room for any lookup result
inline constexpr WORD WSAGETASYNCBUFLEN(LPARAM l) { return LOWORD(static_cast<std::uintptr_t>(l)); }
inline constexpr WORD WSAGETASYNCERROR(LPARAM l) { return HIWORD(static_cast<std::uintptr_t>(l)); }

// WinSock error codes that the program and its tests name.
inline constexpr int WSAEINTR = 10004;
inline constexpr int WSAEBADF = 10009;
inline constexpr int WSAEFAULT = 10014;
inline constexpr int WSAEINVAL = 10022;
inline constexpr int WSAEMFILE = 10024;
inline constexpr int WSAEWOULDBLOCK = 10035;
inline constexpr int WSAEINPROGRESS = 10036;
inline constexpr int WSAEALREADY = 10037;
inline constexpr int WSAENOTSOCK = 10038;
inline constexpr int WSAEMSGSIZE = 10040;
inline constexpr int WSAEPROTOTYPE = 10041;
inline constexpr int WSAENOPROTOOPT = 10042;
inline constexpr int WSAEPROTONOSUPPORT = 10043;
inline constexpr int WSAESOCKTNOSUPPORT = 10044;
inline constexpr int WSAEOPNOTSUPP = 10045;
inline constexpr int WSAEAFNOSUPPORT = 10047;
inline constexpr int WSAEADDRINUSE = 10048;
inline constexpr int WSAEADDRNOTAVAIL = 10049;
inline constexpr int WSAENETDOWN = 10050;
inline constexpr int WSAENETUNREACH = 10051;
inline constexpr int WSAENETRESET = 10052;
inline constexpr int WSAECONNABORTED = 10053;
inline constexpr int WSAECONNRESET = 10054;
inline constexpr int WSAENOBUFS = 10055;
inline constexpr int WSAEISCONN = 10056;
inline constexpr int WSAENOTCONN = 10057;
inline constexpr int WSAESHUTDOWN = 10058;
inline constexpr int WSAETIMEDOUT = 10060;
inline constexpr int WSAECONNREFUSED = 10061;
inline constexpr int WSAEHOSTUNREACH = 10065;
inline constexpr int WSAEPROCLIM = 10067;
inline constexpr int WSASYSNOTREADY = 10091;
inline constexpr int WSAVERNOTSUPPORTED = 10092;
inline constexpr int WSANOTINITIALISED = 10093;
inline constexpr int WSAHOST_NOT_FOUND = 11001;
inline constexpr int WSATRY_AGAIN = 11002;
inline constexpr int WSANO_RECOVERY = 11003;
inline constexpr int WSANO_DATA = 11004;

// The 16-byte IPv4 socket address: family, port and address in network
// order, eight zero bytes.
struct in_addr {
    std::uint32_t s_addr;  // network order: the leftmost byte first in memory
};
struct sockaddr_in {
    std::uint16_t sin_family;
    std::uint16_t sin_port;
    in_addr sin_addr;
    std::uint8_t sin_zero[8];
};
struct sockaddr {
    std::uint16_t sa_family;
    char sa_data[14];
};
static_assert(sizeof(sockaddr_in) == 16 && sizeof(sockaddr) == 16);

// A host lookup result. It stays valid until the calling thread's next
// lookup.
struct hostent {
    char* h_name;
    char** h_aliases;
    short h_addrtype;
    short h_length;
    char** h_addr_list;  // null-terminated list of 4-byte IPv4 addresses
};

// How closesocket ends a connection (SO_LINGER): on with time 0 resets it,
// dropping what has not been sent.
struct linger {
    std::uint16_t l_onoff;
    std::uint16_t l_linger;  // seconds
};

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
};

// A socket set for select: at most SOCKET_SET_SIZE sockets, each once.
struct fd_set {
    unsigned fd_count;
    SOCKET fd_array[SOCKET_SET_SIZE];
};
inline bool __WSAFDIsSet(SOCKET s, fd_set* set) {
    for (unsigned i = 0; i < set->fd_count; ++i)
        if (set->fd_array[i] == s) return true;
    return false;
}

struct timeval {
    long tv_sec;
    long tv_usec;
};

inline constexpr std::uint16_t htons(std::uint16_t v) {
    // Network order is big-endian; every platform we build for is little-endian.
    return static_cast<std::uint16_t>((v << 8) | (v >> 8));
}
inline constexpr std::uint16_t ntohs(std::uint16_t v) { return htons(v); }
inline constexpr std::uint32_t htonl(std::uint32_t v) {
    return ((v & 0xFFu) << 24) | ((v & 0xFF00u) << 8) | ((v >> 8) & 0xFF00u) | (v >> 24);
}
inline constexpr std::uint32_t ntohl(std::uint32_t v) { return htonl(v); }

inline constexpr WORD MAKEWORD(std::uint8_t low, std::uint8_t high) {
    return static_cast<WORD>(low | (high << 8));
}

int WSACleanup();
int WSAGetLastError();
void WSASetLastError(int code);

SOCKET socket(int af, int type, int protocol);
int closesocket(SOCKET s);
int shutdown(SOCKET s, int how);
hostent* gethostbyname(const char* name);
int connect(SOCKET s, const sockaddr* name, int namelen);
int bind(SOCKET s, const sockaddr* name, int namelen);
int listen(SOCKET s, int backlog);
SOCKET accept(SOCKET s, sockaddr* addr, int* addrlen);
int getsockname(SOCKET s, sockaddr* name, int* namelen);
int recv(SOCKET s, char* buf, int len, int flags);
int send(SOCKET s, const char* buf, int len, int flags);
int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen);
// FIONBIO only: with *argp not 0 a recv or send that cannot proceed at once
// fails with WSAEWOULDBLOCK, and a send may take only part of the bytes;
// with 0 the socket blocks again.
int ioctlsocket(SOCKET s, long cmd, u_long* argp);

// Waits until a socket of readfds is readable, one of writefds can take
// more bytes (or has failed), or one of exceptfds has an exceptional
// condition (urgent data), for at most *timeout (null: no limit). Any set
// may be null. Cuts the sets down to the ready sockets. Returns the number
// of ready sockets, 0 on time-out, -1 on failure, also when all sets are
// empty.
int select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, timeval* timeout);

// Readiness notification to a window: posts msg to hwnd on the UI thread
// with the socket in wParam and the event in lParam. FD_READ is posted once
// per readiness and armed again by the next recv that returned data;
// FD_WRITE once after registration and again after a send failed with
// WSAEWOULDBLOCK and the socket can take more; FD_CONNECT once when a
// connect that failed with WSAEWOULDBLOCK has ended, with its error code
// (0: connected). FD_CLOSE is accepted; this layer reports the peer's close
// or reset as read readiness (a recv then gives 0 or fails), where WinSock
// posts FD_CLOSE instead, possibly with bytes still unread and with the
// reset's error code. The socket becomes non-blocking for good. lEvent 0 cancels: no new notification is
// posted for the socket, but one posted before may still arrive (its
// wParam names the socket it was for).
int WSAAsyncSelect(SOCKET s, HWND hwnd, UINT msg, long lEvent);

// Looks a host name up in the background and posts msg to hwnd when it is
// done; the result (a hostent and what it points to) is put into buf, which
// must stay valid until then; MAXGETHOSTSTRUCT bytes hold any result.
// Returns the task's handle, or null on failure. A cancelled task writes
// nothing and posts nothing; cancelling fails (WSAEALREADY) once the result
// has been posted.
HANDLE WSAAsyncGetHostByName(HWND hwnd, UINT msg, const char* name, char* buf, int buflen);
int WSACancelAsyncRequest(HANDLE task);

}  // namespace plat

#endif

namespace plat {

// Starts the socket layer; 0 when ready. A function of our own on every
// backend, so that a test can make it fail (plat::test::FailNextWSAStartup):
// call it qualified, plat::WSAStartup.
int WSAStartup(WORD version, WSADATA* data);

// What a connected TCP socket has taken with send and its peer has not yet
// acknowledged: the bytes still in its send buffer or on their way. WinSock
// has no call that tells this, so it is a function of our own: 0 with
// *count set, or SOCKET_ERROR. The Win32 backend always fails it with
// WSAEOPNOTSUPP; a caller then judges by what send took.
int GetUnsentBytes(SOCKET s, u_long* count);

// The set operations. The SDK's FD_SET, FD_ISSET and FD_ZERO are macros
// that the C library defines differently, so the program uses these.
inline void SocketSetClear(fd_set* set) { set->fd_count = 0; }
inline bool SocketSetHas(SOCKET s, fd_set* set) {
    for (unsigned i = 0; i < set->fd_count; ++i)
        if (set->fd_array[i] == s) return true;
    return false;
}
inline void SocketSetAdd(SOCKET s, fd_set* set) {
    if (set->fd_count < SOCKET_SET_SIZE && !SocketSetHas(s, set)) set->fd_array[set->fd_count++] = s;
}

}  // namespace plat
