// The socket layer on POSIX sockets: IPv4 TCP only, WinSock error numbers
// kept per thread, no SIGPIPE, close-on-exec descriptors, select on poll().
//
// The platform header is read before the system headers: these define many
// of its names (AF_INET, SOL_SOCKET, FD_SETSIZE, ...) as macros. The Win32
// values that this file needs are therefore taken under names of their own
// first, and the POSIX names below always mean the POSIX values.
#include "platform/qt/sockets_posix.h"
#include "platform/sockets.h"
#include "platform/testing.h"

namespace {

constexpr int kWinAfInet = plat::AF_INET;
constexpr int kWinSockStream = plat::SOCK_STREAM;
constexpr int kWinIpprotoTcp = plat::IPPROTO_TCP;
constexpr int kWinSolSocket = plat::SOL_SOCKET;
constexpr int kWinSoReuseAddr = plat::SO_REUSEADDR;
constexpr int kWinSoSndTimeo = plat::SO_SNDTIMEO;
constexpr int kWinSoRcvTimeo = plat::SO_RCVTIMEO;
constexpr int kWinSoSndBuf = plat::SO_SNDBUF;
constexpr int kWinSoRcvBuf = plat::SO_RCVBUF;
constexpr int kWinSoLinger = plat::SO_LINGER;
constexpr int kWinTcpNoDelay = plat::TCP_NODELAY;
constexpr int kWinMsgOob = plat::MSG_OOB;
constexpr long kWinFionbio = plat::FIONBIO;
constexpr int kWinMsgPeek = 0x2;
constexpr int kWinMsgDontRoute = 0x4;
constexpr unsigned kSetSize = plat::SOCKET_SET_SIZE;

}  // namespace

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_set>

namespace plat::qt {

int WsaErrorFromErrno(int error) {
    switch (error) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EBADF:
    case ENOTSOCK: return WSAENOTSOCK;
    case EACCES:
    case EPERM: return 10013;  // WSAEACCES
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    case EAGAIN: return WSAEWOULDBLOCK;  // EWOULDBLOCK is the same number on Linux
    case EINPROGRESS: return WSAEINPROGRESS;
    case EALREADY: return WSAEALREADY;
    case EDESTADDRREQ: return 10039;  // WSAEDESTADDRREQ
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;  // ENOTSUP too
    case EPFNOSUPPORT: return 10046;        // WSAEPFNOSUPPORT
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET:
    case EPIPE: return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETOOMANYREFS: return 10059;  // WSAETOOMANYREFS
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case ELOOP: return 10062;         // WSAELOOP
    case ENAMETOOLONG: return 10063;  // WSAENAMETOOLONG
    case EHOSTDOWN: return 10064;     // WSAEHOSTDOWN
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return WSASYSCALLFAILURE_CODE;
    }
}

int WsaErrorFromResolver(int status, int systemError) {
    switch (status) {
    case 0: return 0;
    case EAI_NONAME: return WSAHOST_NOT_FOUND;
    case EAI_AGAIN: return WSATRY_AGAIN;
    case EAI_FAIL: return WSANO_RECOVERY;
    case EAI_NODATA:
    case EAI_ADDRFAMILY: return WSANO_DATA;  // the name exists, but has no IPv4 address
    case EAI_FAMILY: return WSAEAFNOSUPPORT;
    case EAI_SOCKTYPE: return WSAESOCKTNOSUPPORT;
    case EAI_SERVICE: return 10109;  // WSATYPE_NOT_FOUND
    case EAI_MEMORY: return WSAENOBUFS;
    case EAI_BADFLAGS: return WSAEINVAL;
    case EAI_SYSTEM: return systemError ? WsaErrorFromErrno(systemError) : WSANO_RECOVERY;
    default: return WSANO_RECOVERY;
    }
}

namespace {
std::atomic<const AsyncSelectHooks*> asyncHooks{nullptr};
}

void SetAsyncSelectHooks(const AsyncSelectHooks* hooks) { asyncHooks.store(hooks); }

namespace {

// Sockets on which a connection has been made, until they are closed: a
// shutdown that finds such a socket no longer connected (the peer has reset
// the connection) succeeds, as WinSock's does. Never destroyed: the relay
// thread may still close sockets while the process ends.
struct ConnectedSockets {
    std::mutex mutex;
    std::unordered_set<SOCKET> sockets;  // guarded by mutex
};
ConnectedSockets& connected = *new ConnectedSockets;

bool WasConnected(SOCKET s) {
    std::lock_guard lock(connected.mutex);
    return connected.sockets.count(s) != 0;
}

void ForgetConnected(SOCKET s) {
    std::lock_guard lock(connected.mutex);
    connected.sockets.erase(s);
}

// The test seam of the lookups; never destroyed, as lookups run on threads
// of their own.
struct LookupSeam {
    std::mutex mutex;
    std::function<int(const std::string&, std::uint32_t*)> lookup;  // guarded by mutex
};
LookupSeam& lookupSeam = *new LookupSeam;

}  // namespace

void NoteConnected(SOCKET s) {
    std::lock_guard lock(connected.mutex);
    connected.sockets.insert(s);
}

int ResolveIPv4(const char* name, std::uint32_t* addresses, int room, int* count) {
    *count = 0;
    if (!name) return WSAEFAULT;
    if (room > 0 && ::inet_pton(AF_INET, name, &addresses[0]) == 1) {
        *count = 1;
        return 0;
    }
    std::function<int(const std::string&, std::uint32_t*)> seam;
    {
        std::lock_guard lock(lookupSeam.mutex);
        seam = lookupSeam.lookup;
    }
    if (seam) {
        int code = seam(name, &addresses[0]);
        if (code == 0 && room > 0) *count = 1;
        return code;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    int status = ::getaddrinfo(name, nullptr, &hints, &list);
    if (status != 0) return WsaErrorFromResolver(status, errno);
    for (addrinfo* a = list; a && *count < room; a = a->ai_next) {
        if (a->ai_family != AF_INET || a->ai_addrlen < sizeof(::sockaddr_in)) continue;
        std::uint32_t address = reinterpret_cast<const ::sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
        bool seen = false;
        for (int i = 0; i < *count && !seen; ++i) seen = addresses[i] == address;
        if (!seen) addresses[(*count)++] = address;
    }
    ::freeaddrinfo(list);
    return *count == 0 ? WSANO_DATA : 0;
}

}  // namespace plat::qt

namespace plat {
namespace {

thread_local int lastError = 0;
std::atomic<int> startupCount{0};
std::atomic<int> failNextStartup{0};

int Fail(int code) {
    lastError = code;
    return SOCKET_ERROR;
}
int FailErrno(int error) { return Fail(qt::WsaErrorFromErrno(error)); }

// The descriptor behind a socket handle; false when it cannot be one.
bool ToFd(SOCKET s, int* fd) {
    if (s < 0 || s > INT_MAX) return false;
    *fd = static_cast<int>(s);
    return true;
}

bool IsNonBlocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_NONBLOCK);
}

// Win32 recv/send flags to POSIX ones; false for a flag that has no match.
bool NativeFlags(int flags, int* native) {
    if (flags & ~(kWinMsgOob | kWinMsgPeek | kWinMsgDontRoute)) return false;
    *native = ((flags & kWinMsgOob) ? MSG_OOB : 0) | ((flags & kWinMsgPeek) ? MSG_PEEK : 0) |
              ((flags & kWinMsgDontRoute) ? MSG_DONTROUTE : 0);
    return true;
}

// A 16-byte IPv4 address of the caller into the POSIX form; the WinSock code
// of the fault, or 0.
int ToNative(const plat::sockaddr* name, int namelen, ::sockaddr_in* out) {
    if (!name || namelen < static_cast<int>(sizeof(plat::sockaddr_in))) return WSAEFAULT;
    plat::sockaddr_in in;
    std::memcpy(&in, name, sizeof in);
    if (in.sin_family != kWinAfInet) return WSAEAFNOSUPPORT;
    std::memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    out->sin_port = in.sin_port;  // already in network order
    out->sin_addr.s_addr = in.sin_addr.s_addr;
    return 0;
}

void FromNative(const ::sockaddr_in& in, plat::sockaddr* name) {
    plat::sockaddr_in out{};
    out.sin_family = static_cast<std::uint16_t>(kWinAfInet);
    out.sin_port = in.sin_port;
    out.sin_addr.s_addr = in.sin_addr.s_addr;
    std::memcpy(name, &out, sizeof out);
}

// WinSock's reading of EAGAIN: on a blocking socket it is the time limit
// of SO_RCVTIMEO/SO_SNDTIMEO running out.
int WouldBlockOrTimeout(int fd) { return IsNonBlocking(fd) ? WSAEWOULDBLOCK : WSAETIMEDOUT; }

// EPIPE is a send after our own shutdown (WSAESHUTDOWN) or on a connection
// the peer has reset (WSAECONNRESET); the TCP state tells them apart.
int SendPipeError(int fd) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0) {
        switch (info.tcpi_state) {
        case TCP_FIN_WAIT1:
        case TCP_FIN_WAIT2:
        case TCP_CLOSING:
        case TCP_LAST_ACK:
        case TCP_TIME_WAIT: return WSAESHUTDOWN;
        default: break;
        }
    }
    return WSAECONNRESET;
}

// Waits for a connect that a signal interrupted, as the blocking call would.
int FinishInterruptedConnect(int fd) {
    pollfd p{fd, POLLOUT, 0};
    while (::poll(&p, 1, -1) < 0)
        if (errno != EINTR) return FailErrno(errno);
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) < 0) return FailErrno(errno);
    if (error != 0) return FailErrno(error);
    return 0;
}

// Per-thread storage of gethostbyname's result.
constexpr int kMaxAddresses = 35;
struct HostResult {
    hostent entry;
    char name[256];
    char* aliases[1];
    std::uint32_t addresses[kMaxAddresses];
    char* addressList[kMaxAddresses + 1];
};
thread_local HostResult hostResult;

}  // namespace

int WSAStartup(WORD version, WSADATA* data) {
    int failure = failNextStartup.exchange(0);
    if (failure != 0) return failure;
    if (!data) return WSAEFAULT;
    const WORD highest = MAKEWORD(2, 2);
    if ((version & 0xFF) < 1) return WSAVERNOTSUPPORTED;
    // Versions above 2.2 get 2.2, as WinSock does.
    bool above = (version & 0xFF) > 2 || ((version & 0xFF) == 2 && (version >> 8) > 2);
    data->wVersion = above ? highest : version;
    data->wHighVersion = highest;
    startupCount.fetch_add(1);
    return 0;
}

int WSACleanup() {
    int count = startupCount.load();
    while (count > 0 && !startupCount.compare_exchange_weak(count, count - 1)) {
    }
    if (count <= 0) return Fail(WSANOTINITIALISED);
    return 0;
}

int WSAGetLastError() { return lastError; }
void WSASetLastError(int code) { lastError = code; }

namespace test {
void FailNextWSAStartup(int code) { failNextStartup.store(code); }

void SetHostLookup(std::function<int(const std::string& name, std::uint32_t* address)> lookup) {
    std::lock_guard lock(qt::lookupSeam.mutex);
    qt::lookupSeam.lookup = std::move(lookup);
}
}  // namespace test

SOCKET socket(int af, int type, int protocol) {
    if (af != kWinAfInet) return Fail(WSAEAFNOSUPPORT);
    if (type != kWinSockStream) return Fail(WSAESOCKTNOSUPPORT);
    if (protocol != 0 && protocol != kWinIpprotoTcp) return Fail(WSAEPROTONOSUPPORT);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) return FailErrno(errno);
    qt::ForgetConnected(fd);  // in case the number was closed behind our back
    return fd;
}

int closesocket(SOCKET s) {
    int fd;
    struct stat info;
    // Only sockets are closed: a stale number that now names some other
    // descriptor of the process is left alone.
    if (!ToFd(s, &fd) || ::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) return Fail(WSAENOTSOCK);
    if (const qt::AsyncSelectHooks* hooks = qt::asyncHooks.load()) hooks->closing(s);
    qt::ForgetConnected(s);
    // Linux releases the descriptor even when close reports EINTR.
    if (::close(fd) != 0 && errno != EINTR) return FailErrno(errno);
    return 0;
}

int shutdown(SOCKET s, int how) {
    int fd;
    if (!ToFd(s, &fd)) return Fail(WSAENOTSOCK);
    if (how < SD_RECEIVE || how > SD_BOTH) return Fail(WSAEINVAL);
    // SD_RECEIVE, SD_SEND, SD_BOTH have the numbers of SHUT_RD, SHUT_WR, SHUT_RDWR.
    if (::shutdown(fd, how) != 0) {
        // A connection the peer has reset is still a connection to WinSock:
        // shutting it down is no failure.
        if (errno == ENOTCONN && qt::WasConnected(s)) return 0;
        return FailErrno(errno);
    }
    return 0;
}

hostent* gethostbyname(const char* name) {
    HostResult& r = hostResult;
    int count = 0;
    if (int code = qt::ResolveIPv4(name, r.addresses, kMaxAddresses, &count)) {
        lastError = code;
        return nullptr;
    }
    std::strncpy(r.name, name, sizeof r.name - 1);
    r.name[sizeof r.name - 1] = '\0';
    r.aliases[0] = nullptr;
    for (int i = 0; i < count; ++i) r.addressList[i] = reinterpret_cast<char*>(&r.addresses[i]);
    r.addressList[count] = nullptr;
    r.entry.h_name = r.name;
    r.entry.h_aliases = r.aliases;
    r.entry.h_addrtype = static_cast<short>(kWinAfInet);
    r.entry.h_length = 4;
    r.entry.h_addr_list = r.addressList;
    return &r.entry;
}

int connect(SOCKET s, const sockaddr* name, int namelen) {
    int fd;
    if (!ToFd(s, &fd)) return Fail(WSAENOTSOCK);
    ::sockaddr_in address;
    if (int fault = ToNative(name, namelen, &address)) return Fail(fault);
    const qt::AsyncSelectHooks* hooks = qt::asyncHooks.load();
    if (::connect(fd, reinterpret_cast<const ::sockaddr*>(&address), sizeof address) == 0) {
        qt::NoteConnected(s);
        // A non-blocking connect that ended at once still reports its end.
        if (hooks && IsNonBlocking(fd)) hooks->connecting(s);
        return 0;
    }
    int error = errno;
    if (error == EINTR && !IsNonBlocking(fd)) {
        if (FinishInterruptedConnect(fd) != 0) return SOCKET_ERROR;
        qt::NoteConnected(s);
        return 0;
    }
    // A non-blocking connect under way (interrupted or not); on a blocking
    // socket EINPROGRESS means that SO_SNDTIMEO ran out.
    if (error == EINPROGRESS || error == EINTR) {
        int code = WouldBlockOrTimeout(fd);
        if (code == WSAEWOULDBLOCK && hooks) hooks->connecting(s);
        return Fail(code);
    }
    return FailErrno(error);
}

int bind(SOCKET s, const sockaddr* name, int namelen) {
    int fd;
    if (!ToFd(s, &fd)) return Fail(WSAENOTSOCK);
    ::sockaddr_in address;
    if (int fault = ToNative(name, namelen, &address)) return Fail(fault);
    // On Linux SO_REUSEADDR only lets a new listener take a port whose old
    // connections linger in TIME_WAIT; a port with an active listener still
    // fails with address in use.
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<const ::sockaddr*>(&address), sizeof address) != 0) return FailErrno(errno);
    return 0;
}

int listen(SOCKET s, int backlog) {
    int fd;
    if (!ToFd(s, &fd)) return Fail(WSAENOTSOCK);
    if (::listen(fd, backlog) != 0) return FailErrno(errno);
    return 0;
}

SOCKET accept(SOCKET s, sockaddr* addr, int* addrlen) {
    int fd;
    if (!ToFd(s, &fd)) return Fail(WSAENOTSOCK);
    if (addr && (!addrlen || *addrlen < static_cast<int>(sizeof(plat::sockaddr_in)))) return Fail(WSAEFAULT);
    ::sockaddr_in peer{};
    socklen_t length = sizeof peer;
    int client;
    do client = ::accept4(fd, reinterpret_cast<::sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    while (client < 0 && errno == EINTR);
    if (client < 0) return Fail(errno == EAGAIN ? WouldBlockOrTimeout(fd) : qt::WsaErrorFromErrno(errno));
    qt::NoteConnected(client);
    if (addr) {
        FromNative(peer, addr);
        *addrlen = sizeof(plat::sockaddr_in);
    }
    return client;
}

int getsockname(SOCKET s, sockaddr* name, int* namelen) {
    int fd;
    if (!ToFd(s, &fd)) return Fail(WSAENOTSOCK);
    if (!name || !namelen || *namelen < static_cast<int>(sizeof(plat::sockaddr_in))) return Fail(WSAEFAULT);
    ::sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd, reinterpret_cast<::sockaddr*>(&local), &length) != 0) return FailErrno(errno);
    if (local.sin_family != AF_INET) return Fail(WSAEAFNOSUPPORT);
    FromNative(local, name);
    *namelen = sizeof(plat::sockaddr_in);
    return 0;
}

int recv(SOCKET s, char* buf, int len, int flags) {
    int fd;
    if (!ToFd(s, &fd)) return Fail(WSAENOTSOCK);
    if (len < 0 || (!buf && len > 0)) return Fail(WSAEFAULT);
    int native;
    if (!NativeFlags(flags, &native)) return Fail(WSAEOPNOTSUPP);
    ssize_t n;
    do n = ::recv(fd, buf, static_cast<size_t>(len), native);
    while (n < 0 && errno == EINTR);
    const qt::AsyncSelectHooks* hooks = qt::asyncHooks.load();
    if (n < 0) {
        int error = errno;
        int code = error == EAGAIN ? WouldBlockOrTimeout(fd) : qt::WsaErrorFromErrno(error);
        if (code == WSAEWOULDBLOCK && hooks) hooks->receivedData(s);
        return Fail(code);
    }
    if (n > 0 && hooks) hooks->receivedData(s);
    return static_cast<int>(n);
}

int send(SOCKET s, const char* buf, int len, int flags) {
    int fd;
    if (!ToFd(s, &fd)) return Fail(WSAENOTSOCK);
    if (len < 0 || (!buf && len > 0)) return Fail(WSAEFAULT);
    int native;
    if (!NativeFlags(flags & ~kWinMsgPeek, &native) || (flags & kWinMsgPeek)) return Fail(WSAEOPNOTSUPP);
    ssize_t n;
    do n = ::send(fd, buf, static_cast<size_t>(len), native | MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        int error = errno;
        int code = error == EAGAIN ? WouldBlockOrTimeout(fd)
                   : error == EPIPE ? SendPipeError(fd)
                                    : qt::WsaErrorFromErrno(error);
        if (code == WSAEWOULDBLOCK)
            if (const qt::AsyncSelectHooks* hooks = qt::asyncHooks.load()) hooks->sendWouldBlock(s);
        return Fail(code);
    }
    return static_cast<int>(n);
}

int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen) {
    int fd;
    if (!ToFd(s, &fd)) return Fail(WSAENOTSOCK);
    if (!optval || optlen < static_cast<int>(sizeof(int))) return Fail(WSAEFAULT);
    int value;
    std::memcpy(&value, optval, sizeof value);
    int rc;
    if (level == kWinSolSocket) {
        if (optname == kWinSoLinger) {
            plat::linger given;
            std::memcpy(&given, optval, sizeof given);
            ::linger native{given.l_onoff != 0, given.l_linger};
            rc = ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &native, sizeof native);
        } else if (optname == kWinSoSndTimeo || optname == kWinSoRcvTimeo) {
            DWORD ms;
            std::memcpy(&ms, optval, sizeof ms);
            ::timeval limit{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
            rc = ::setsockopt(fd, SOL_SOCKET, optname == kWinSoSndTimeo ? SO_SNDTIMEO : SO_RCVTIMEO, &limit,
                              sizeof limit);
        } else if (optname == kWinSoReuseAddr || optname == kWinSoSndBuf || optname == kWinSoRcvBuf) {
            int native = optname == kWinSoReuseAddr ? SO_REUSEADDR : optname == kWinSoSndBuf ? SO_SNDBUF : SO_RCVBUF;
            if (native == SO_REUSEADDR) value = value != 0;
            rc = ::setsockopt(fd, SOL_SOCKET, native, &value, sizeof value);
        } else {
            return Fail(WSAENOPROTOOPT);
        }
    } else if (level == kWinIpprotoTcp) {
        if (optname != kWinTcpNoDelay) return Fail(WSAENOPROTOOPT);
        value = value != 0;
        rc = ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value);
    } else {
        return Fail(WSAEINVAL);
    }
    if (rc != 0) return FailErrno(errno);
    return 0;
}

int ioctlsocket(SOCKET s, long cmd, u_long* argp) {
    int fd;
    struct stat info;
    if (!ToFd(s, &fd) || ::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) return Fail(WSAENOTSOCK);
    if (!argp) return Fail(WSAEFAULT);
    if (cmd != kWinFionbio) return Fail(WSAEINVAL);
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return FailErrno(errno);
    flags = *argp ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (::fcntl(fd, F_SETFL, flags) != 0) return FailErrno(errno);
    return 0;
}

// TIOCOUTQ (SIOCOUTQ) counts what the peer has not acknowledged yet.
int GetUnsentBytes(SOCKET s, u_long* count) {
    int fd;
    if (!ToFd(s, &fd)) return Fail(WSAENOTSOCK);
    if (!count) return Fail(WSAEFAULT);
    int unsent = 0;
    if (::ioctl(fd, TIOCOUTQ, &unsent) != 0) return FailErrno(errno);
    *count = static_cast<u_long>(unsent);
    return 0;
}

int select(int, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, timeval* timeout) {
    fd_set* sets[3] = {readfds, writefds, exceptfds};
    const short wanted[3] = {POLLIN, POLLOUT, POLLPRI};
    pollfd fds[3 * kSetSize];
    unsigned count = 0;
    unsigned total = 0;
    for (int k = 0; k < 3; ++k) {
        if (!sets[k]) continue;
        if (sets[k]->fd_count > kSetSize) return Fail(WSAEINVAL);
        total += sets[k]->fd_count;
        for (unsigned i = 0; i < sets[k]->fd_count; ++i) {
            int fd;
            if (!ToFd(sets[k]->fd_array[i], &fd)) return Fail(WSAENOTSOCK);
            unsigned j = 0;
            while (j < count && fds[j].fd != fd) ++j;
            if (j == count) fds[count++] = pollfd{fd, 0, 0};
            fds[j].events = static_cast<short>(fds[j].events | wanted[k]);
        }
    }
    if (total == 0) return Fail(WSAEINVAL);
    if (timeout && (timeout->tv_sec < 0 || timeout->tv_usec < 0)) return Fail(WSAEINVAL);

    using Clock = std::chrono::steady_clock;
    const bool limited = timeout != nullptr;
    Clock::time_point deadline{};
    if (limited)
        deadline = Clock::now() + std::chrono::seconds(timeout->tv_sec) + std::chrono::microseconds(timeout->tv_usec);
    int ready;
    for (;;) {
        ::timespec wait{};
        if (limited) {
            auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now()).count();
            if (left < 0) left = 0;
            wait.tv_sec = static_cast<time_t>(left / 1000000000);
            wait.tv_nsec = static_cast<long>(left % 1000000000);
        }
        ready = ::ppoll(fds, count, limited ? &wait : nullptr, nullptr);
        if (ready >= 0 || errno != EINTR) break;
    }
    if (ready < 0) return FailErrno(errno);
    for (unsigned j = 0; j < count; ++j)
        if (fds[j].revents & POLLNVAL) return Fail(WSAENOTSOCK);

    // Readable: data, end of stream, a waiting connection, or an error. The
    // exceptional condition: urgent data; for a listening socket, an error.
    auto listening = [](int fd) {
        int on = 0;
        socklen_t length = sizeof on;
        return ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &on, &length) == 0 && on != 0;
    };
    int result = 0;
    for (int k = 0; k < 3; ++k) {
        if (!sets[k]) continue;
        unsigned kept = 0;
        for (unsigned i = 0; i < sets[k]->fd_count; ++i) {
            SOCKET s = sets[k]->fd_array[i];
            unsigned j = 0;
            while (fds[j].fd != static_cast<int>(s)) ++j;
            short r = fds[j].revents;
            bool error = (r & POLLERR) != 0;
            bool hit = false;
            if (k == 0) hit = (r & (POLLIN | POLLHUP)) || (error && !((fds[j].events & POLLPRI) && listening(fds[j].fd)));
            if (k == 1) hit = (r & POLLOUT) || error;
            if (k == 2) hit = (r & POLLPRI) || (error && listening(fds[j].fd));
            if (hit) sets[k]->fd_array[kept++] = s;
        }
        sets[k]->fd_count = kept;
        result += static_cast<int>(kept);
    }
    return result;
}

}  // namespace plat
