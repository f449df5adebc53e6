// Readiness notifications to a window (WSAAsyncSelect), delivered through
// the UI thread's message queue.
#include "platform_sockets/notify_window.h"

#include <gtest/gtest.h>

#include <vector>

using namespace plat;
using namespace notify_window;

namespace {

TEST_F(AsyncSelect, ReadIsPostedOncePerReadinessAndRearmedByARecvWithData) {
    ASSERT_EQ(WSAAsyncSelect(client, window, kNotify, FD_READ), 0);
    ASSERT_EQ(send(server, "a", 1, 0), 1);
    EXPECT_EQ(Settle(FD_READ, 1), 1u);  // unread data does not notify again

    char buffer[4];
    ASSERT_EQ(recv(client, buffer, sizeof buffer, 0), 1);
    EXPECT_EQ(Settle(FD_READ, 1), 1u);  // nothing left to read
    ASSERT_EQ(recv(client, buffer, sizeof buffer, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);  // the socket does not block any more

    ASSERT_EQ(send(server, "bc", 2, 0), 2);
    EXPECT_EQ(Settle(FD_READ, 2), 2u);
    ASSERT_EQ(recv(client, buffer, 1, 0), 1);  // leaves "c": still readable
    EXPECT_EQ(Settle(FD_READ, 3), 3u);
}

// A notification posted before the cancel may still come (WinSock keeps
// it in the queue, and so may a backend); nothing is posted after it.
TEST_F(AsyncSelect, NothingIsPostedAfterCancelling) {
    ASSERT_EQ(WSAAsyncSelect(client, window, kNotify, FD_READ), 0);
    ASSERT_EQ(send(server, "a", 1, 0), 1);
    ASSERT_TRUE(Posted());
    ASSERT_EQ(WSAAsyncSelect(client, window, kNotify, 0), 0);
    const size_t cancelled = Quiet(FD_READ);
    EXPECT_LE(cancelled, 1u);
    ASSERT_EQ(send(server, "b", 1, 0), 1);
    EXPECT_EQ(Quiet(FD_READ), cancelled);

    // Closing the socket cancels as well.
    ASSERT_EQ(WSAAsyncSelect(client, window, kNotify, FD_READ), 0);
    ASSERT_TRUE(Posted());
    ASSERT_EQ(closesocket(client), 0);
    const size_t closed = Quiet(FD_READ);
    EXPECT_LE(closed, cancelled + 1);
    send(server, "c", 1, 0);
    EXPECT_EQ(Quiet(FD_READ), closed);

    // A closed socket cannot be registered or cancelled.
    EXPECT_EQ(WSAAsyncSelect(client, window, kNotify, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    client = INVALID_SOCKET;
    EXPECT_EQ(WSAAsyncSelect(INVALID_SOCKET, window, kNotify, FD_READ), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

TEST_F(AsyncSelect, WriteIsPostedAtRegistrationAndAfterASendThatWouldBlock) {
    int small = 4096;
    setsockopt(client, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&small), sizeof small);
    ASSERT_EQ(WSAAsyncSelect(client, window, kNotify, FD_WRITE), 0);
    EXPECT_EQ(Settle(FD_WRITE, 1), 1u);

    std::vector<char> chunk(65536, 'x');
    int sent = 0;
    while (send(client, chunk.data(), static_cast<int>(chunk.size()), 0) != SOCKET_ERROR && ++sent < 1000) {
    }
    ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

    // The peer reads; once there is room again, one more notification, and
    // only one.
    for (int i = 0; i < 300 && Count(FD_WRITE) < 2; ++i) {
        plat::fd_set readable;
        SocketSetClear(&readable);
        SocketSetAdd(server, &readable);
        plat::timeval none{0, 0};
        while (select(0, &readable, nullptr, nullptr, &none) == 1 &&
               recv(server, chunk.data(), static_cast<int>(chunk.size()), 0) > 0)
            SocketSetAdd(server, &readable);
        test::PumpMessages(10);
    }
    EXPECT_EQ(Settle(FD_WRITE, 2), 2u);
}

}  // namespace
