// The POSIX socket layer where it promises more than WinSock does, or
// where POSIX shows through: only stream sockets, a last error that a
// successful call leaves alone, sets checked for their size, an option it
// does not offer (SO_KEEPALIVE), descriptor numbers beyond the select limit
// of the C library, and no SIGPIPE on a send to a reset peer.
#include "platform/sockets.h"
#include "platform_sockets/loopback.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

using namespace plat;

namespace {

TEST(PosixSocketLayer, OnlyStreamSocketsAndTheLastErrorStaysUntilTheNextFailure) {
    EXPECT_EQ(socket(AF_INET, 2, 0), INVALID_SOCKET);  // datagrams
    EXPECT_EQ(WSAGetLastError(), WSAESOCKTNOSUPPORT);
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_NE(s, INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAESOCKTNOSUPPORT);
    EXPECT_EQ(closesocket(s), 0);
}

TEST_F(Connection, SelectRefusesOversizedSetsAndKeepAliveIsNotOffered) {
    plat::fd_set readSet;
    readSet.fd_count = SOCKET_SET_SIZE + 1;
    for (SOCKET& s : readSet.fd_array) s = server;
    plat::timeval wait{0, 1000};
    EXPECT_EQ(select(0, &readSet, nullptr, nullptr, &wait), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);

    int on = 1;
    EXPECT_EQ(setsockopt(client, SOL_SOCKET, 0x0008, reinterpret_cast<const char*>(&on), sizeof on), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOPROTOOPT);
}

TEST_F(Connection, HighDescriptorNumbersWork) {
    rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_cur < 2100) {
        if (limit.rlim_max < 2100) GTEST_SKIP() << "descriptor limit too low";
        limit.rlim_cur = 2100;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    }
    const SOCKET high = 2000;
    ASSERT_EQ(dup2(static_cast<int>(server), static_cast<int>(high)), high);
    ASSERT_EQ(send(client, "x", 1, 0), 1);
    bool readable, exceptional;
    EXPECT_EQ(Poll(high, &readable, &exceptional, 1000000), 1);
    EXPECT_TRUE(readable);
    char byte;
    EXPECT_EQ(recv(high, &byte, 1, 0), 1);
    EXPECT_EQ(closesocket(high), 0);
}

TEST_F(Connection, SendsToAResetPeerFailWithoutSignal) {
    std::signal(SIGPIPE, SIG_DFL);  // a SIGPIPE would end the test process
    // Closing with unread data makes the server side reset the connection.
    ASSERT_EQ(send(client, "unread", 6, 0), 6);
    bool readable, exceptional;
    EXPECT_EQ(Poll(server, &readable, &exceptional, 1000000), 1);
    closesocket(server);
    server = INVALID_SOCKET;

    char buffer[8];
    EXPECT_EQ(recv(client, buffer, sizeof buffer, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(send(client, "hello", 6, 0), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
    }
}

}  // namespace
