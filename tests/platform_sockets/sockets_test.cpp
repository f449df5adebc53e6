// The socket layer on real sockets on 127.0.0.1.
#include "loopback.h"
#include "platform/sockets.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

using namespace plat;

namespace {

// Drives the WinSock-style calls of the plat layer over real loopback connections. Most checks
// come in pairs: the return value of a call first, then WSAGetLastError for the reason, read at
// once because a later call may replace the code. The tests built on Connection send data between
// its client and server sockets and use its listener to take further connections. Where a step
// leaves data or a condition pending, the next one consumes it, so the order of the calls within a
// test matters.
TEST(SocketErrors, RealFailuresGiveTheirWinSockCodes) {
    // Nobody listens on a port that is bound but not listening.
    SOCKET reserved = Bound(false);
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr address = Loopback(PortOf(reserved));
    // The reserved socket stays open during this attempt, so that no other program can take the
    // port and answer the connect.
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

    // The top-level domain .invalid is reserved and never resolves.
    EXPECT_EQ(gethostbyname("no such host.invalid"), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND);

    // Another thread has its own code.
    int other = -1;
    // This thread's last code is still WSAHOST_NOT_FOUND here, so a code shared between threads
    // would show up as nonzero. The join makes it valid to read the variable afterwards.
    std::thread([&other] { other = WSAGetLastError(); }).join();
    EXPECT_EQ(other, 0);

    // No socket may be opened between this loop and the second close of the listener: the system
    // could hand its number to the new socket, and the close would then succeed.
    for (SOCKET open : {reserved, listener, second}) EXPECT_EQ(closesocket(open), 0);
    // A closed or impossible handle is not a socket.
    EXPECT_EQ(closesocket(listener), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    EXPECT_EQ(shutdown(INVALID_SOCKET, SD_BOTH), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

TEST(SocketLayer, StartupAndItsFailureSeam) {
    WSADATA data{};
    EXPECT_EQ(plat::WSAStartup(MAKEWORD(2, 2), &data), 0);
    EXPECT_EQ(data.wVersion, MAKEWORD(2, 2));
    // The prepared failure is used up by one start: the next call returns it, the one after
    // succeeds.
    test::FailNextWSAStartup(WSASYSNOTREADY);
    EXPECT_EQ(plat::WSAStartup(MAKEWORD(2, 2), &data), WSASYSNOTREADY);
    EXPECT_EQ(plat::WSAStartup(MAKEWORD(2, 2), &data), 0);
    // Two starts succeeded and the failed one does not count, so exactly two stops are matched.
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(WSACleanup(), 0);
    // One stop more than starts fails; the test entry on Windows has
    // started the layer once more for the whole process.
    int more = 0;
    while (WSACleanup() == 0 && more < 2) ++more;
    // Without an outer start the first extra stop fails and the count stays 0; with one it reaches
    // 1. The bound of 2 in the loop ends the test even if stops never fail.
    EXPECT_LE(more, 1);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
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
    // A result buffer shared by the threads would now hold 7F 00 00 02.
    EXPECT_EQ(std::memcmp(host->h_addr_list[0], "\x7F\x00\x00\x01", 4), 0);
}

TEST_F(Connection, AcceptGivesThePeerAddress) {
    SOCKET next = ConnectTo(PortOf(listener));
    sockaddr peer;
    // The length goes in as the room available and comes back as the bytes written.
    int length = sizeof peer;
    SOCKET accepted = accept(listener, &peer, &length);
    ASSERT_NE(accepted, INVALID_SOCKET);
    EXPECT_EQ(length, 16);
    sockaddr_in in;
    std::memcpy(&in, &peer, sizeof in);
    EXPECT_EQ(in.sin_family, AF_INET);
    EXPECT_EQ(std::memcmp(&in.sin_addr, "\x7F\x00\x00\x01", 4), 0);
    // The peer's port is the local port of the connecting socket, which proves that the accepted
    // socket is its other end. The field is in network order, hence ntohs.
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
    // Takes all three bytes, the terminator of "hi" included, so that the next readable report can
    // only come from the end of the stream.
    EXPECT_EQ(recv(server, buffer, sizeof buffer, 0), 3);

    shutdown(client, SD_BOTH);
    EXPECT_EQ(Poll(server, &readable, &exceptional, 1000000), 1);
    EXPECT_TRUE(readable);
    // Readable means that recv will not wait, and at the end of the stream it returns 0 at once.
    EXPECT_EQ(recv(server, buffer, sizeof buffer, 0), 0);

    SOCKET waiting = ConnectTo(PortOf(listener));
    // A listener counts as readable while a connection waits to be accepted.
    EXPECT_EQ(Poll(listener, &readable, &exceptional, 1000000), 1);
    EXPECT_TRUE(readable);
    EXPECT_FALSE(exceptional);
    closesocket(waiting);
}

TEST_F(Connection, SelectRefusesEmptySetsAndClosedSockets) {
    plat::fd_set readSet, exceptSet;
    SocketSetClear(&readSet);
    SocketSetClear(&exceptSet);
    plat::timeval wait{0, 1000};
    // WinSock refuses a select without any socket, whereas POSIX would take it as a plain sleep.
    EXPECT_EQ(select(0, &readSet, nullptr, &exceptSet, &wait), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    EXPECT_EQ(select(0, nullptr, nullptr, nullptr, &wait), SOCKET_ERROR);

    SocketSetClear(&readSet);
    SocketSetAdd(listener, &readSet);
    closesocket(listener);
    // The set still holds the handle that was closed after it was added.
    EXPECT_EQ(select(0, &readSet, nullptr, nullptr, &wait), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    // The number may be reused by the system, so the member must not keep naming it.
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
    // The result counts entries, not sockets: the same server socket is ready in the read set and
    // in the exception set, which makes 2.
    EXPECT_EQ(Poll(server, &readable, &exceptional, 1000000), 2);
    EXPECT_TRUE(readable);
    char buffer[8] = {};
    EXPECT_EQ(recv(server, buffer, sizeof buffer, 0), 2);
    EXPECT_STREQ(buffer, "ab");
    // Reading past the urgent byte ends the exceptional condition, although "!" itself was never
    // fetched.
    EXPECT_EQ(Poll(server, &readable, &exceptional), 0);
}

TEST_F(Connection, SendAfterOwnShutdownAndOptions) {
    // WinSock takes this timeout as a DWORD of milliseconds, where POSIX expects a timeval.
    DWORD ms = 50;
    EXPECT_EQ(setsockopt(server, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms), 0);
    char buffer[8];
    EXPECT_EQ(recv(server, buffer, sizeof buffer, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);

    int on = 1;
    EXPECT_EQ(setsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on), 0);
    EXPECT_EQ(setsockopt(client, SOL_SOCKET, 0x7777, reinterpret_cast<const char*>(&on), sizeof on), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOPROTOOPT);

    EXPECT_EQ(shutdown(client, SD_SEND), 0);
    // On POSIX such a send raises SIGPIPE by default, which would end the process; here it has to
    // come back as an error code.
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
        // The set is built anew for each call because select overwrites it with its result. The
        // zero timeout makes this a mere query.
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
    // The stream may deliver the data in pieces of any size, so the loop counts bytes up to what
    // was sent; one recv more would find nothing.
    for (long read = 0; read < taken;) {
        const int got = recv(client, buffer, sizeof buffer, 0);
        ASSERT_GT(got, 0);
        read += got;
    }
    EXPECT_TRUE(writable());

    u_long off = 0;
    ASSERT_EQ(ioctlsocket(server, FIONBIO, &off), 0);
    DWORD ms = 50;
    // Bounds the wait of the recv below, which would otherwise never return now that the socket
    // blocks again.
    ASSERT_EQ(setsockopt(server, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms), 0);
    EXPECT_EQ(recv(server, buffer, sizeof buffer, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);  // it waited, as a blocking socket does

    EXPECT_EQ(ioctlsocket(0, FIONBIO, &on), SOCKET_ERROR);  // standard input is no socket
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

}  // namespace
