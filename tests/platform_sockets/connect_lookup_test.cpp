// The calls that let the client wait without blocking: the end of a
// connect as a notification (FD_CONNECT), the host lookup in the
// background, and the shutdown of a socket that never connected. (How a
// reset ends a connection, and what a cancel of a finished lookup says, is
// tested in tests/qt/posix: Wine, where the Windows tests run, resets for no
// linger of zero and cancels nothing.)
#include "loopback.h"
#include "platform/sockets.h"
#include "platform/testing.h"
#include "platform/window.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace plat;

namespace {

constexpr UINT kNotify = WM_USER + 1;
constexpr UINT kLookupDone = WM_USER + 2;
constexpr int kAnyTemplate = 108;

std::vector<MSG> received;

INT_PTR CALLBACK RecordProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kNotify || message == kLookupDone) {
        MSG msg{};
        msg.hwnd = window;
        msg.message = message;
        msg.wParam = wParam;
        msg.lParam = lParam;
        received.push_back(msg);
        return TRUE;
    }
    return message == WM_INITDIALOG ? TRUE : FALSE;
}


struct Waits : ::testing::Test {
    HWND window = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(kAnyTemplate), nullptr, RecordProc, 0);
    std::vector<SOCKET> sockets;

    void SetUp() override {
        ASSERT_NE(window, nullptr);
        received.clear();
    }
    ~Waits() override {
        test::SetHostLookup({});
        for (SOCKET s : sockets) closesocket(s);
    }
    SOCKET Keep(SOCKET s) {
        sockets.push_back(s);
        return s;
    }
    // The notifications of one kind that have come, after serving until
    // count of them are there and a little longer.
    std::vector<MSG> Settle(UINT message, size_t count) {
        auto of = [&] {
            std::vector<MSG> found;
            for (const MSG& m : received)
                if (m.message == message) found.push_back(m);
            return found;
        };
        test::PumpMessages(3000, [&] { return of().size() >= count; });
        test::PumpMessages(100);
        return of();
    }
};

TEST_F(Waits, TheEndOfAConnectIsPostedOnceWithItsResult) {
    SOCKET listener = Keep(Bound(true));
    SOCKET refusing = Keep(Bound(false));  // bound, nobody listens
    struct Row {
        std::uint16_t port;
        WORD error;
    } rows[] = {{PortOf(listener), 0}, {PortOf(refusing), static_cast<WORD>(WSAECONNREFUSED)}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.port);
        received.clear();
        SOCKET s = Keep(socket(AF_INET, SOCK_STREAM, 0));
        ASSERT_EQ(WSAAsyncSelect(s, window, kNotify, FD_CONNECT), 0);
        test::PumpMessages(100);
        EXPECT_TRUE(received.empty()) << "nothing before the connect starts";

        sockaddr address = Loopback(row.port);
        int result = connect(s, &address, sizeof address);
        if (result == SOCKET_ERROR) {
            EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
        }
        std::vector<MSG> ends = Settle(kNotify, 1);
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].wParam, static_cast<WPARAM>(s));
        EXPECT_EQ(WSAGETSELECTEVENT(ends[0].lParam), FD_CONNECT);
        EXPECT_EQ(WSAGETSELECTERROR(ends[0].lParam), row.error);
    }
    // The connected one works as any other: its peer gets what it sends.
    SOCKET server = Keep(accept(listener, nullptr, nullptr));
    ASSERT_NE(server, INVALID_SOCKET);
    ASSERT_EQ(send(sockets[2], "x", 1, 0), 1);
    char byte = 0;
    EXPECT_EQ(recv(server, &byte, 1, 0), 1);
}

TEST_F(Waits, ShutdownOfASocketNeverConnectedFails) {
    SOCKET fresh = Keep(socket(AF_INET, SOCK_STREAM, 0));
    EXPECT_EQ(shutdown(fresh, SD_BOTH), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTCONN);
}

// A lookup result as the program reads it from the buffer.
std::string FirstAddress(const char* buffer) {
    const hostent* host = reinterpret_cast<const hostent*>(buffer);
    if (!host->h_addr_list || !host->h_addr_list[0]) return "none";
    const auto* a = reinterpret_cast<const unsigned char*>(host->h_addr_list[0]);
    return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." + std::to_string(a[3]);
}

TEST_F(Waits, ALookupPostsItsResultIntoTheBuffer) {
    // A dotted address needs no resolver; the seam stands in for one that
    // does not know the name.
    alignas(hostent) char buffer[MAXGETHOSTSTRUCT];
    HANDLE task = WSAAsyncGetHostByName(window, kLookupDone, "127.0.0.9", buffer, sizeof buffer);
    ASSERT_NE(task, nullptr);
    std::vector<MSG> done = Settle(kLookupDone, 1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].wParam, reinterpret_cast<WPARAM>(task));
    EXPECT_EQ(WSAGETASYNCERROR(done[0].lParam), 0);
    EXPECT_LE(WSAGETASYNCBUFLEN(done[0].lParam), sizeof buffer);
    EXPECT_EQ(FirstAddress(buffer), "127.0.0.9");
    EXPECT_EQ(reinterpret_cast<const hostent*>(buffer)->h_length, 4);

    test::SetHostLookup([](const std::string&, std::uint32_t*) { return WSAHOST_NOT_FOUND; });
    received.clear();
    task = WSAAsyncGetHostByName(window, kLookupDone, "unbekannt", buffer, sizeof buffer);
    done = Settle(kLookupDone, 1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(WSAGETASYNCERROR(done[0].lParam), WSAHOST_NOT_FOUND);

    // Too small a buffer: the error, and the length it would need.
    test::SetHostLookup({});
    received.clear();
    char small[16];
    task = WSAAsyncGetHostByName(window, kLookupDone, "127.0.0.1", small, sizeof small);
    done = Settle(kLookupDone, 1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(WSAGETASYNCERROR(done[0].lParam), WSAENOBUFS);
    EXPECT_GT(WSAGETASYNCBUFLEN(done[0].lParam), sizeof small);
}

// A name server that answers when the test lets it. Shared with the
// lookup's thread, which may outlive the test's scope by a moment.
struct SlowResolver {
    std::mutex mutex;
    std::condition_variable changed;
    bool asked = false;
    bool answer = false;

    void Answer() {
        std::lock_guard lock(mutex);
        answer = true;
        changed.notify_all();
    }
    void WaitUntilAsked() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return asked; });
    }
};

TEST_F(Waits, ACancelledLookupNeitherWritesNorPosts) {
    auto resolver = std::make_shared<SlowResolver>();
    test::SetHostLookup([resolver](const std::string&, std::uint32_t* address) {
        std::unique_lock lock(resolver->mutex);
        resolver->asked = true;
        resolver->changed.notify_all();
        resolver->changed.wait(lock, [&] { return resolver->answer; });
        *address = htonl(INADDR_LOOPBACK);
        return 0;
    });
    char buffer[MAXGETHOSTSTRUCT];
    std::memset(buffer, 'u', sizeof buffer);
    HANDLE task = WSAAsyncGetHostByName(window, kLookupDone, "langsam", buffer, sizeof buffer);
    ASSERT_NE(task, nullptr);
    resolver->WaitUntilAsked();
    EXPECT_EQ(WSACancelAsyncRequest(task), 0);
    resolver->Answer();

    // The late answer is dropped: nothing arrives, the buffer stays as it was.
    test::PumpMessages(300);
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(std::string(buffer, 8), "uuuuuuuu");
}

}  // namespace
