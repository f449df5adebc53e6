// Sockets on 127.0.0.1 for the socket layer's tests: a bound socket, a
// connection through a listener, select on one socket.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/sockets.h"

namespace socket_test {

using namespace plat;

inline sockaddr Loopback(std::uint16_t port) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr out;
    std::memcpy(&out, &in, sizeof out);
    return out;
}

inline std::uint16_t PortOf(SOCKET s) {
    sockaddr name;
    int length = sizeof name;
    EXPECT_EQ(getsockname(s, &name, &length), 0);
    sockaddr_in in;
    std::memcpy(&in, &name, sizeof in);
    return ntohs(in.sin_port);
}

// A socket bound to a free loopback port, listening when asked.
inline SOCKET Bound(bool listening) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_NE(s, INVALID_SOCKET);
    sockaddr address = Loopback(0);
    EXPECT_EQ(bind(s, &address, sizeof address), 0);
    if (listening) {
        EXPECT_EQ(listen(s, 32), 0);
    }
    return s;
}

inline SOCKET ConnectTo(std::uint16_t port) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr address = Loopback(port);
    EXPECT_EQ(connect(s, &address, sizeof address), 0) << WSAGetLastError();
    return s;
}

// A listener and one connection through it: client and server side.
struct Connection : ::testing::Test {
    SOCKET listener = Bound(true);
    SOCKET client = ConnectTo(PortOf(listener));
    SOCKET server = accept(listener, nullptr, nullptr);

    ~Connection() override {
        for (SOCKET s : {client, server, listener})
            if (s != INVALID_SOCKET) closesocket(s);
    }

    // select on the server side's socket alone, in both sets, no waiting.
    int Poll(SOCKET s, bool* readable, bool* exceptional, long usec = 0) {
        plat::fd_set readSet, exceptSet;
        SocketSetClear(&readSet);
        SocketSetClear(&exceptSet);
        SocketSetAdd(s, &readSet);
        SocketSetAdd(s, &exceptSet);
        plat::timeval wait{0, usec};
        int n = select(0, &readSet, nullptr, &exceptSet, &wait);
        *readable = SocketSetHas(s, &readSet);
        *exceptional = SocketSetHas(s, &exceptSet);
        return n;
    }
};

}  // namespace socket_test
