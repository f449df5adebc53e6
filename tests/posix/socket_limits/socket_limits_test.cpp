// The socket layer where POSIX limits and signals come in: descriptor
// numbers above the usual range, and no SIGPIPE on a reset connection.
#include "platform_sockets/socket_fixture.h"

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

using namespace socket_test;

namespace {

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
