/*
 * Gives a test a hand on both ends of a connection held in one process. The relay's own socket is
 * found by matching addresses among the process's descriptors, and the wait for unread bytes and
 * the send buffer setting both build on that lookup. The paced reader runs a thread that receives,
 * splits the stream into texts and stores them under a mutex, while the test's thread waits on a
 * condition variable or takes a copy.
 */
#include "relay_support.h"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace relaytest {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

int ServerSideOf(const RelayClient& client) {
    const int clientFd = static_cast<int>(client.Socket());
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(clientFd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return -1;
    // Descriptors that are no connected socket fail getpeername and are passed over. Address and
    // port are compared in network byte order on both sides, so no conversion is needed.
    for (int fd = 3; fd < 4096; ++fd) {
        if (fd == clientFd) continue;
        sockaddr_in theirPeer{};
        length = sizeof theirPeer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&theirPeer), &length) != 0) continue;
        if (theirPeer.sin_port == local.sin_port && theirPeer.sin_addr.s_addr == local.sin_addr.s_addr) return fd;
    }
    return -1;
}

bool WaitUntilRelayHasRead(const RelayClient& client, int ms) {
    const int side = ServerSideOf(client);
    if (side < 0) return false;
    const int fd = static_cast<int>(client.Socket());
    // Reading the relay's side alone is not enough: bytes still on their
    // way through loopback show there as nothing waiting.
    return WaitUntil(
        [&] {
            int unacknowledged = -1;
            int unread = -1;
            // The order matters: once nothing is unacknowledged, every byte sent has reached the
            // relay's socket, so an empty receive queue then means read, not still to come.
            return ::ioctl(fd, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged == 0 &&
                   ::ioctl(side, FIONREAD, &unread) == 0 && unread == 0;
        },
        ms);
}

bool SetServerSendBuffer(const RelayClient& client, int bytes) {
    const int side = ServerSideOf(client);
    // Linux doubles the value it is given, so 8192 reads back as 16384.
    return side >= 0 && ::setsockopt(side, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) == 0;
}

// The mutex guards result; quit is atomic because Run checks it without the lock.
struct PacedReader::State {
    RelayClient client;
    int fd;
    long bytesPerSecond;
    std::mutex mutex;
    std::condition_variable changed;
    Result result;
    std::atomic<bool> quit{false};
    std::thread thread;
};

PacedReader::PacedReader(RelayClient client, long bytesPerSecond) : state_(new State) {
    state_->fd = static_cast<int>(client.Socket());
    state_->client = std::move(client);
    state_->bytesPerSecond = bytesPerSecond;
    // Started last, since Run reads the other fields without a lock.
    state_->thread = std::thread([this] { Run(); });
}

PacedReader::~PacedReader() {
    state_->quit = true;
    // Joined before the delete because Run uses the state to its end; a pace sleep under way is
    // waited out.
    state_->thread.join();
    delete state_;
}

// Reads a chunk a tenth of its rate in size (at least 1 KB) and then
// sleeps until its pace allows the next.
void PacedReader::Run() {
    State& s = *state_;
    const std::size_t chunk =
        s.bytesPerSecond > 0 ? std::max<std::size_t>(1024, static_cast<std::size_t>(s.bytesPerSecond / 10)) : 65536;
    std::vector<char> buffer(chunk);
    const Clock::time_point start = Clock::now();
    std::uint64_t total = 0;
    std::string pending = s.client.pending;
    while (!s.quit) {
        pollfd ready{s.fd, POLLIN, 0};
        // The timeout lets a quiet connection notice quit within about 20 ms.
        if (::poll(&ready, 1, 20) <= 0) continue;
        const ssize_t n = ::recv(s.fd, buffer.data(), buffer.size(), 0);
        std::lock_guard lock(s.mutex);
        if (n <= 0) {
            s.result.ended = true;
            s.result.reset = n < 0;
            s.result.rest = pending;
            s.client.Close();
            s.changed.notify_all();
            return;
        }
        pending.append(buffer.data(), static_cast<std::size_t>(n));
        std::size_t at = 0;
        // With "ab\0cd\0e" pending, "ab" and "cd" become texts and "e" stays for the next chunk.
        for (std::size_t end; (end = pending.find('\0', at)) != std::string::npos; at = end + 1)
            s.result.texts.push_back(pending.substr(at, end - at));
        pending.erase(0, at);
        s.result.rest = pending;
        s.changed.notify_all();
        total += static_cast<std::uint64_t>(n);
        if (s.bytesPerSecond > 0) {
            // Reckoned from the start, so late wake-ups don't add up: 5000 bytes in all at 50000 a
            // second are due 100 ms after it.
            const auto due = start + std::chrono::microseconds(total * 1000000 / s.bytesPerSecond);
            // Released for the sleep so that waiting callers get in, and taken again because the
            // guard unlocks at the end of the scope.
            s.mutex.unlock();
            std::this_thread::sleep_until(due);
            s.mutex.lock();
        }
    }
}

bool PacedReader::WaitFor(const std::string& prefix, std::size_t count, int ms) {
    auto found = [&] {
        return static_cast<std::size_t>(std::count_if(
            state_->result.texts.begin(), state_->result.texts.end(),
            [&](const std::string& text) { return text.compare(0, prefix.size(), prefix) == 0; }));
    };
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(lock, std::chrono::milliseconds(ms),
                             [&] { return found() >= count || state_->result.ended; });
    // Counted again, as the wait also stops at the connection's end; texts that came before the
    // call count too.
    return found() >= count;
}

bool PacedReader::WaitForEnd(int ms) {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return state_->result.ended; });
}

PacedReader::Result PacedReader::Now() {
    std::lock_guard lock(state_->mutex);
    return state_->result;
}

}  // namespace relaytest
