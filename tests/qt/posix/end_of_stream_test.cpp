// The end of the stream notifies a registered socket as read readiness, so
// that the client learns of a closed connection (WinSock tells of it only
// as FD_CLOSE, which the program does not ask for).
#include "platform_sockets/notify_window.h"

#include <gtest/gtest.h>

using namespace plat;
using namespace notify_window;

namespace {

TEST_F(AsyncSelect, TheEndOfTheStreamIsReadReadiness) {
    ASSERT_EQ(WSAAsyncSelect(client, window, kNotify, FD_READ), 0);
    closesocket(server);
    server = INVALID_SOCKET;
    EXPECT_EQ(Settle(FD_READ, 1), 1u);
    char buffer[4];
    EXPECT_EQ(recv(client, buffer, sizeof buffer, 0), 0);
}

}  // namespace
