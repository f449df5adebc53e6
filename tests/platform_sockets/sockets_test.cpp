// The socket layer on real sockets on 127.0.0.1.
#include "loopback.h"
#include "platform/sockets.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <thread>

using namespace plat;

namespace {

SOCKET ConnectTo(std::uint16_t port) {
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

TEST(SocketErrors, RealFailuresGiveTheirWinSockCodes) {
    // Nobody listens on a port that is bound but not listening.
    SOCKET reserved = Bound(false);
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr address = Loopback(PortOf(reserved));
    EXPECT_EQ(connect(s, &address, sizeof address), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
    closesocket(s);

    // A port with a listener cannot be bound again.
    SOCKET listener = Bound(true);
    SOCKET second = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr used = Loopback(PortOf(listener));
    used.sa_data[2] = used.sa_data[3] = used.sa_data[4] = used.sa_data[5] = 0;  // INADDR_ANY
    EXPECT_EQ(bind(second, &used, sizeof used), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEADDRINUSE);

    EXPECT_EQ(gethostbyname("no such host.invalid"), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND);

    // A successful call leaves the code as it was; another thread has its own.
    EXPECT_NE(PortOf(listener), 0);
    EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND);
    int other = -1;
    std::thread([&other] { other = WSAGetLastError(); }).join();
    EXPECT_EQ(other, 0);

    for (SOCKET open : {reserved, listener, second}) EXPECT_EQ(closesocket(open), 0);
    // A closed or impossible handle is not a socket.
    EXPECT_EQ(closesocket(listener), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    EXPECT_EQ(shutdown(INVALID_SOCKET, SD_BOTH), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    EXPECT_EQ(socket(AF_INET, 2, 0), INVALID_SOCKET);  // datagrams
    EXPECT_EQ(WSAGetLastError(), WSAESOCKTNOSUPPORT);
}

TEST(SocketLayer, StartupAndItsFailureSeam) {
    WSADATA data{};
    EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    EXPECT_EQ(data.wVersion, MAKEWORD(2, 2));
    test::FailNextWSAStartup(WSASYSNOTREADY);
    EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), &data), WSASYSNOTREADY);
    EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
}

TEST(HostLookup, NamesAndDottedAddresses) {
    hostent* host = gethostbyname("127.0.0.1");
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->h_length, 4);
    EXPECT_EQ(std::memcmp(host->h_addr_list[0], "\x7F\x00\x00\x01", 4), 0);

    host = gethostbyname("localhost");
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(static_cast<unsigned char>(host->h_addr_list[0][0]), 127);

    // Each thread has its own result.
    hostent* other = nullptr;
    std::thread([&other] { other = gethostbyname("127.0.0.2"); }).join();
    EXPECT_NE(other, host);
    EXPECT_EQ(std::memcmp(host->h_addr_list[0], "\x7F\x00\x00\x01", 4), 0);
}

TEST_F(Connection, AcceptGivesThePeerAddress) {
    SOCKET next = ConnectTo(PortOf(listener));
    sockaddr peer;
    int length = sizeof peer;
    SOCKET accepted = accept(listener, &peer, &length);
    ASSERT_NE(accepted, INVALID_SOCKET);
    EXPECT_EQ(length, 16);
    sockaddr_in in;
    std::memcpy(&in, &peer, sizeof in);
    EXPECT_EQ(in.sin_family, AF_INET);
    EXPECT_EQ(std::memcmp(&in.sin_addr, "\x7F\x00\x00\x01", 4), 0);
    EXPECT_EQ(ntohs(in.sin_port), PortOf(next));
    closesocket(next);
    closesocket(accepted);
}

TEST_F(Connection, SelectReportsDataEndOfStreamAndWaitingConnections) {
    bool readable, exceptional;
    EXPECT_EQ(Poll(server, &readable, &exceptional), 0);
    EXPECT_FALSE(readable);

    ASSERT_EQ(send(client, "hi", 3, 0), 3);
    EXPECT_EQ(Poll(server, &readable, &exceptional, 1000000), 1);
    EXPECT_TRUE(readable);
    EXPECT_FALSE(exceptional);
    char buffer[8];
    EXPECT_EQ(recv(server, buffer, sizeof buffer, 0), 3);

    shutdown(client, SD_BOTH);
    EXPECT_EQ(Poll(server, &readable, &exceptional, 1000000), 1);
    EXPECT_TRUE(readable);
    EXPECT_EQ(recv(server, buffer, sizeof buffer, 0), 0);

    SOCKET waiting = ConnectTo(PortOf(listener));
    EXPECT_EQ(Poll(listener, &readable, &exceptional, 1000000), 1);
    EXPECT_TRUE(readable);
    EXPECT_FALSE(exceptional);
    closesocket(waiting);
}

TEST_F(Connection, SelectRefusesEmptyAndOversizedSets) {
    plat::fd_set readSet, exceptSet;
    SocketSetClear(&readSet);
    SocketSetClear(&exceptSet);
    plat::timeval wait{0, 1000};
    EXPECT_EQ(select(0, &readSet, nullptr, &exceptSet, &wait), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    EXPECT_EQ(select(0, nullptr, nullptr, nullptr, &wait), SOCKET_ERROR);

    readSet.fd_count = SOCKET_SET_SIZE + 1;
    for (SOCKET& s : readSet.fd_array) s = server;
    EXPECT_EQ(select(0, &readSet, nullptr, nullptr, &wait), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);

    SocketSetClear(&readSet);
    SocketSetAdd(listener, &readSet);
    closesocket(listener);
    EXPECT_EQ(select(0, &readSet, nullptr, nullptr, &wait), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    listener = INVALID_SOCKET;
}

TEST_F(Connection, UrgentDataIsTheExceptionalConditionAndDoesNotSpin) {
    ASSERT_EQ(send(client, "!", 1, MSG_OOB), 1);
    bool readable, exceptional;
    EXPECT_EQ(Poll(server, &readable, &exceptional, 1000000), 1);
    EXPECT_TRUE(exceptional);
    EXPECT_FALSE(readable);  // nothing ordinary to read: no busy loop on recv

    // Ordinary data behind it reads without the urgent byte.
    ASSERT_EQ(send(client, "ab", 2, 0), 2);
    EXPECT_EQ(Poll(server, &readable, &exceptional, 1000000), 2);
    EXPECT_TRUE(readable);
    char buffer[8] = {};
    EXPECT_EQ(recv(server, buffer, sizeof buffer, 0), 2);
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(Poll(server, &readable, &exceptional), 0);
}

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

TEST_F(Connection, SendAfterOwnShutdownAndOptions) {
    DWORD ms = 50;
    EXPECT_EQ(setsockopt(server, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms), 0);
    char buffer[8];
    EXPECT_EQ(recv(server, buffer, sizeof buffer, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);

    int on = 1;
    EXPECT_EQ(setsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on), 0);
    EXPECT_EQ(setsockopt(client, SOL_SOCKET, 0x0008, reinterpret_cast<const char*>(&on), sizeof on), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOPROTOOPT);  // SO_KEEPALIVE is not offered

    EXPECT_EQ(shutdown(client, SD_SEND), 0);
    EXPECT_EQ(send(client, "late", 5, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAESHUTDOWN);
}

// A socket that no longer blocks: what cannot proceed fails with
// WSAEWOULDBLOCK, a send may take only part, and the write set tells when
// it can take more. FIONBIO 0 makes it block again.
TEST_F(Connection, NonBlockingSocketsAndTheWriteSet) {
    u_long on = 1;
    ASSERT_EQ(ioctlsocket(server, FIONBIO, &on), 0);
    char buffer[65536] = {};
    EXPECT_EQ(recv(server, buffer, sizeof buffer, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

    auto writable = [&] {
        plat::fd_set writeSet;
        SocketSetClear(&writeSet);
        SocketSetAdd(server, &writeSet);
        plat::timeval now{0, 0};
        return select(0, nullptr, &writeSet, nullptr, &now) == 1 && SocketSetHas(server, &writeSet);
    };
    EXPECT_TRUE(writable());
    long taken = 0;
    int n;
    while ((n = send(server, buffer, sizeof buffer, 0)) > 0) taken += n;  // until the connection is full
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    EXPECT_GT(taken, 0);
    EXPECT_FALSE(writable());
    for (long read = 0; read < taken;) {
        const int got = recv(client, buffer, sizeof buffer, 0);
        ASSERT_GT(got, 0);
        read += got;
    }
    EXPECT_TRUE(writable());

    u_long off = 0;
    ASSERT_EQ(ioctlsocket(server, FIONBIO, &off), 0);
    DWORD ms = 50;
    ASSERT_EQ(setsockopt(server, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms), 0);
    EXPECT_EQ(recv(server, buffer, sizeof buffer, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);  // it waited, as a blocking socket does

    EXPECT_EQ(ioctlsocket(0, FIONBIO, &on), SOCKET_ERROR);  // standard input is no socket
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

}  // namespace
