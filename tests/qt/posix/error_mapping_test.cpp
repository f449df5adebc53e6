// The WinSock numbers that errno values and resolver results map to: the
// rows of the program's socket error table must be found.
#include "platform/qt/sockets_posix.h"

#include <gtest/gtest.h>

#include <netdb.h>

#include <cerrno>

namespace {

struct Mapping {
    int from;
    int to;
};

TEST(SocketErrorMapping, ErrnoValues) {
    const Mapping table[] = {
        {ECONNREFUSED, 10061}, {EADDRINUSE, 10048},  {EADDRNOTAVAIL, 10049}, {ECONNRESET, 10054},
        {EPIPE, 10054},        {ECONNABORTED, 10053}, {ETIMEDOUT, 10060},    {ENETUNREACH, 10051},
        {EHOSTUNREACH, 10065}, {ENOTCONN, 10057},     {ENOTSOCK, 10038},     {EBADF, 10038},
        {EINVAL, 10022},       {EMFILE, 10024},       {ENFILE, 10024},       {ENOBUFS, 10055},
        {ENOMEM, 10055},       {EAGAIN, 10035},       {EWOULDBLOCK, 10035},  {EINPROGRESS, 10036},
        {EISCONN, 10056},      {EFAULT, 10014},       {EAFNOSUPPORT, 10047}, {EPROTONOSUPPORT, 10043},
        {EOPNOTSUPP, 10045},   {ESHUTDOWN, 10058},    {ENETDOWN, 10050},     {ENETRESET, 10052},
        {EALREADY, 10037},     {EPROTOTYPE, 10041},   {ESOCKTNOSUPPORT, 10044}, {EINTR, 10004},
    };
    for (const Mapping& m : table) EXPECT_EQ(plat::qt::WsaErrorFromErrno(m.from), m.to) << "errno " << m.from;
    // A number without a WinSock counterpart gives a code that has no text.
    EXPECT_EQ(plat::qt::WsaErrorFromErrno(EIO), plat::qt::WSASYSCALLFAILURE_CODE);
}

TEST(SocketErrorMapping, ResolverResults) {
    const Mapping table[] = {
        {EAI_NONAME, 11001}, {EAI_AGAIN, 11002},  {EAI_FAIL, 11003},   {EAI_NODATA, 11004},
        {EAI_ADDRFAMILY, 11004}, {EAI_MEMORY, 10055}, {EAI_FAMILY, 10047},
    };
    for (const Mapping& m : table) EXPECT_EQ(plat::qt::WsaErrorFromResolver(m.from, 0), m.to) << "status " << m.from;
    EXPECT_EQ(plat::qt::WsaErrorFromResolver(EAI_SYSTEM, EMFILE), 10024);
}

}  // namespace
