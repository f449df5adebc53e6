// Sockets and addresses on 127.0.0.1 for the socket layer's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/sockets.h"

inline plat::sockaddr Loopback(std::uint16_t port) {
    plat::sockaddr_in in{};
    in.sin_family = plat::AF_INET;
    in.sin_port = plat::htons(port);
    in.sin_addr.s_addr = plat::htonl(plat::INADDR_LOOPBACK);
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
    plat::SOCKET s = plat::socket(plat::AF_INET, plat::SOCK_STREAM, 0);
    EXPECT_NE(s, plat::INVALID_SOCKET);
    plat::sockaddr address = Loopback(0);
    EXPECT_EQ(plat::bind(s, &address, sizeof address), 0);
    if (listening) {
        EXPECT_EQ(plat::listen(s, 32), 0);
    }
    return s;
}
