// Sockets and addresses on 127.0.0.1 for the socket layer's tests: a bound
// or listening socket on a free port, and a connection through a listener.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/sockets.h"

// The constants are macros on Windows: each function takes them in
// unqualified.

inline plat::sockaddr Loopback(std::uint16_t port) {
    using namespace plat;
    plat::sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = plat::htons(port);
    in.sin_addr.s_addr = plat::htonl(INADDR_LOOPBACK);
    plat::sockaddr out;
    std::memcpy(&out, &in, sizeof out);
    return out;
}

inline std::uint16_t PortOf(plat::SOCKET s) {
    plat::sockaddr name;
    int length = sizeof name;
    EXPECT_EQ(plat::getsockname(s, &name, &length), 0);
    plat::sockaddr_in in;
    std::memcpy(&in, &name, sizeof in);
    return plat::ntohs(in.sin_port);
}

// A socket bound to a free loopback port, listening when asked.
inline plat::SOCKET Bound(bool listening) {
    using namespace plat;
    plat::SOCKET s = plat::socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_NE(s, INVALID_SOCKET);
    plat::sockaddr address = Loopback(0);
    EXPECT_EQ(plat::bind(s, &address, sizeof address), 0);
    if (listening) {
        EXPECT_EQ(plat::listen(s, 32), 0);
    }
    return s;
}

inline plat::SOCKET ConnectTo(std::uint16_t port) {
    using namespace plat;
    plat::SOCKET s = plat::socket(AF_INET, SOCK_STREAM, 0);
    plat::sockaddr address = Loopback(port);
    EXPECT_EQ(plat::connect(s, &address, sizeof address), 0) << plat::WSAGetLastError();
    return s;
}

// A listener and one connection through it: client and server side.
struct Connection : ::testing::Test {
    plat::SOCKET listener = Bound(true);
    plat::SOCKET client = ConnectTo(PortOf(listener));
    plat::SOCKET server = plat::accept(listener, nullptr, nullptr);

    ~Connection() override {
        using namespace plat;
        for (plat::SOCKET s : {client, server, listener})
            if (s != INVALID_SOCKET) plat::closesocket(s);
    }

    // select on the server side's socket alone, in both sets, no waiting.
    int Poll(plat::SOCKET s, bool* readable, bool* exceptional, long usec = 0) {
        plat::fd_set readSet, exceptSet;
        plat::SocketSetClear(&readSet);
        plat::SocketSetClear(&exceptSet);
        plat::SocketSetAdd(s, &readSet);
        plat::SocketSetAdd(s, &exceptSet);
        plat::timeval wait{0, usec};
        int n = plat::select(0, &readSet, nullptr, &exceptSet, &wait);
        *readable = plat::SocketSetHas(s, &readSet);
        *exceptional = plat::SocketSetHas(s, &exceptSet);
        return n;
    }
};
