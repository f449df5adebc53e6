// A dialog that records the socket notifications it receives, and a
// connection on 127.0.0.1 whose client side is registered with it.
#pragma once

#include "platform/sockets.h"
#include "platform/testing.h"
#include "platform/window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace notify_window {

using namespace plat;

inline constexpr UINT kNotify = WM_USER + 1;
inline constexpr int kAnyTemplate = 108;

struct Notification {
    WPARAM socket;
    WORD event;
};
inline std::vector<Notification> received;

inline INT_PTR CALLBACK NotifyProc(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kNotify) {
        received.push_back({wParam, WSAGETSELECTEVENT(lParam)});
        return TRUE;
    }
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

inline SOCKET Listening() {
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

}  // namespace notify_window
