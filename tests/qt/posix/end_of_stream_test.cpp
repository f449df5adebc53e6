// The end of the stream notifies a registered socket as read readiness,
// also when FD_CLOSE is asked for (WinSock posts FD_CLOSE for it instead).
#include "platform_sockets/notify_window.h"

#include <gtest/gtest.h>

using namespace plat;
using namespace notify_window;

namespace {

TEST_F(AsyncSelect, TheEndOfTheStreamIsReadReadiness) {
    ASSERT_EQ(WSAAsyncSelect(client, window, kNotify, FD_READ | FD_CLOSE), 0);
    closesocket(server);
    server = INVALID_SOCKET;
    EXPECT_EQ(Settle(FD_READ, 1), 1u);
    char buffer[4];
    EXPECT_EQ(recv(client, buffer, sizeof buffer, 0), 0);
}

}  // namespace
