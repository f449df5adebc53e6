// The socket layer's WinSock rules that the Windows tests cannot show
// under Wine, which loses the error of a reset (the peer sees an orderly
// end) and whose WSACancelAsyncRequest cancels nothing and always
// succeeds: a close with a linger of zero resets the connection, and the
// shutdown after the reset succeeds; a lookup that has answered, or a null
// task, cannot be cancelled.
#include "platform_sockets/loopback.h"
#include "platform/sockets.h"
#include "platform/testing.h"
#include "platform/window.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {

constexpr UINT kLookupDone = WM_USER + 2;
int answers = 0;

INT_PTR CALLBACK CountAnswers(HWND, UINT message, WPARAM, LPARAM) {
    if (message == kLookupDone) ++answers;
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

TEST(WinSockRules, ALingerOfZeroResetsAndTheShutdownAfterTheResetSucceeds) {
    SOCKET listener = Bound(true);
    SOCKET client = ConnectTo(PortOf(listener));
    SOCKET server = accept(listener, nullptr, nullptr);
    ASSERT_NE(server, INVALID_SOCKET);
    ASSERT_EQ(send(server, "part", 4, 0), 4);
    linger abort = {1, 0};
    ASSERT_EQ(setsockopt(server, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort), 0);
    ASSERT_EQ(closesocket(server), 0);

    char buffer[16];
    int n;
    int total = 0;
    while ((n = recv(client, buffer, sizeof buffer, 0)) > 0) total += n;
    EXPECT_EQ(n, SOCKET_ERROR) << "no orderly end after " << total << " bytes";
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
    EXPECT_EQ(shutdown(client, SD_BOTH), 0);
    closesocket(client);
    closesocket(listener);
}

TEST(WinSockRules, AnAnsweredLookupOrANullTaskCannotBeCancelled) {
    HWND window = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(108), nullptr, CountAnswers, 0);
    ASSERT_NE(window, nullptr);
    alignas(hostent) char buffer[MAXGETHOSTSTRUCT];
    HANDLE task = WSAAsyncGetHostByName(window, kLookupDone, "127.0.0.9", buffer, sizeof buffer);
    ASSERT_NE(task, nullptr);
    ASSERT_TRUE(test::PumpMessages(3000, [] { return answers == 1; }));
    EXPECT_EQ(WSACancelAsyncRequest(task), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEALREADY);
    EXPECT_EQ(WSACancelAsyncRequest(nullptr), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
}

}  // namespace
