// Readiness notifications to a window (WSAAsyncSelect), delivered through
// the UI thread's message queue.
#include "platform/sockets.h"
#include "platform/testing.h"
#include "platform/window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

using namespace plat;

namespace {

constexpr UINT kNotify = WM_USER + 1;
constexpr int kAnyTemplate = 108;

struct Notification {
    WPARAM socket;
    WORD event;
};
std::vector<Notification> received;

INT_PTR CALLBACK NotifyProc(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kNotify) {
        received.push_back({wParam, WSAGETSELECTEVENT(lParam)});
        return TRUE;
    }
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

SOCKET Listening() {
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr address;
    std::memcpy(&address, &in, sizeof address);
    EXPECT_EQ(bind(s, &address, sizeof address), 0);
    EXPECT_EQ(listen(s, 4), 0);
    return s;
}

struct AsyncSelect : ::testing::Test {
    HWND window = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(kAnyTemplate), nullptr, NotifyProc, 0);
    SOCKET listener = Listening();
    SOCKET client = socket(AF_INET, SOCK_STREAM, 0);
    SOCKET server = INVALID_SOCKET;

    void SetUp() override {
        ASSERT_NE(window, nullptr);
        received.clear();
        sockaddr address;
        int length = sizeof address;
        ASSERT_EQ(getsockname(listener, &address, &length), 0);
        sockaddr_in in;
        std::memcpy(&in, &address, sizeof in);
        in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::memcpy(&address, &in, sizeof address);
        ASSERT_EQ(connect(client, &address, sizeof address), 0);
        server = accept(listener, nullptr, nullptr);
        ASSERT_NE(server, INVALID_SOCKET);
    }
    ~AsyncSelect() override {
        for (SOCKET s : {client, server, listener})
            if (s != INVALID_SOCKET) closesocket(s);
    }

    size_t Count(WORD event) {
        size_t n = 0;
        for (const Notification& r : received) n += r.event == event && r.socket == static_cast<WPARAM>(client);
        return n;
    }
    // Waits until count notifications of the event have come, then a little
    // longer to see that no more follow.
    size_t Settle(WORD event, size_t count) {
        test::PumpMessages(3000, [&] { return Count(event) >= count; });
        test::PumpMessages(100);
        return Count(event);
    }
    // The notifications that have come after a short while of serving.
    size_t Quiet(WORD event) {
        test::PumpMessages(200);
        return Count(event);
    }
    // True once a notification sits in the queue, not yet delivered.
    bool Posted() {
        MSG msg;
        for (int i = 0; i < 300; ++i) {
            if (PeekMessageA(&msg, window, kNotify, kNotify, PM_NOREMOVE)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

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

    // The end of the stream is read readiness too.
    ASSERT_EQ(recv(client, buffer, sizeof buffer, 0), 1);
    closesocket(server);
    server = INVALID_SOCKET;
    EXPECT_EQ(Settle(FD_READ, 4), 4u);
    EXPECT_EQ(recv(client, buffer, sizeof buffer, 0), 0);
}

TEST_F(AsyncSelect, CancellingDropsANotificationAlreadyPosted) {
    ASSERT_EQ(WSAAsyncSelect(client, window, kNotify, FD_READ), 0);
    ASSERT_EQ(send(server, "a", 1, 0), 1);
    ASSERT_TRUE(Posted());
    ASSERT_EQ(WSAAsyncSelect(client, window, kNotify, 0), 0);
    ASSERT_EQ(send(server, "b", 1, 0), 1);
    EXPECT_EQ(Quiet(FD_READ), 0u);

    // Closing the socket cancels as well.
    ASSERT_EQ(WSAAsyncSelect(client, window, kNotify, FD_READ), 0);
    ASSERT_TRUE(Posted());
    ASSERT_EQ(closesocket(client), 0);
    EXPECT_EQ(Quiet(FD_READ), 0u);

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
