/*
 * Connects to a relay over TCP, sends bytes and cuts what comes back into texts at their NULs.
 * Received bytes gather in pending, and Read serves texts from there before it waits on the
 * socket. Readable bounds the wait before a receive. ended_ notes that a receive met the end; the
 * socket itself stays open until Close.
 */
#include "relay_client.h"

#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>

using namespace plat;

namespace relaytest {

namespace {

using Clock = std::chrono::steady_clock;

// A dotted IPv4 address, each of its four numbers 0 to 255, in network
// order.
bool ParseAddress(const char* text, in_addr* address) {
    std::uint32_t value = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0 && *text++ != '.') return false;
        // strtol would accept blanks or a sign before the number, so a digit must come first.
        if (*text < '0' || *text > '9') return false;
        char* end = nullptr;
        const long number = std::strtol(text, &end, 10);
        if (number > 255) return false;
        value = value << 8 | static_cast<std::uint32_t>(number);
        text = end;
    }
    if (*text != '\0') return false;
    address->s_addr = htonl(value);
    return true;
}

sockaddr_in Endpoint(std::uint32_t networkAddress, int port) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<std::uint16_t>(port));
    where.sin_addr.s_addr = networkAddress;
    return where;
}

}  // namespace

// cond is tested before the clock, so it runs at least once even with ms 0, and once more after
// the last sleep.
bool WaitUntil(const std::function<bool()>& cond, int ms) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (cond()) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

RelayClient::RelayClient() : socket_(INVALID_SOCKET) {}

RelayClient::RelayClient(int port, int receiveBuffer) : socket_(INVALID_SOCKET) { Connect(port, receiveBuffer); }

RelayClient::RelayClient(RelayClient&& other) noexcept
    : pending(std::move(other.pending)),
      socket_(std::exchange(other.socket_, INVALID_SOCKET)),
      ended_(other.ended_) {}

bool RelayClient::Connected() const { return socket_ != INVALID_SOCKET; }

RelayClient& RelayClient::operator=(RelayClient&& other) noexcept {
    if (this != &other) {
        // The socket held so far is closed first, or its handle would be lost; the self check
        // keeps this from closing the one to be kept.
        Close();
        pending = std::move(other.pending);
        socket_ = std::exchange(other.socket_, INVALID_SOCKET);
        ended_ = other.ended_;
    }
    return *this;
}

bool RelayClient::Connect(int port, int receiveBuffer) {
    Close();
    ended_ = false;
    socket_ = socket(AF_INET, SOCK_STREAM, 0);
    if (socket_ == INVALID_SOCKET) return false;
    if (receiveBuffer != 0)
        setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receiveBuffer),
                         sizeof receiveBuffer);
    const sockaddr_in relay = Endpoint(htonl(INADDR_LOOPBACK), port);
    if (connect(socket_, reinterpret_cast<const sockaddr*>(&relay), sizeof relay) != 0) Close();
    return Connected();
}

bool RelayClient::ConnectFrom(const char* source, const char* host, int port) {
    Close();
    ended_ = false;
    in_addr local{}, remote{};
    if (!ParseAddress(source, &local) || !ParseAddress(host, &remote)) return false;
    socket_ = socket(AF_INET, SOCK_STREAM, 0);
    if (socket_ == INVALID_SOCKET) return false;
    // Port 0 lets the system pick the local port.
    const sockaddr_in from = Endpoint(local.s_addr, 0);
    const sockaddr_in to = Endpoint(remote.s_addr, port);
    if (bind(socket_, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
        connect(socket_, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
        Close();
    return Connected();
}

// An end of stream or a reset makes the socket readable too, so the caller's recv must tell data
// from an end. A timeout and a failed select both give false.
bool RelayClient::Readable(int ms) {
    if (ms < 0) ms = 0;
    plat::fd_set readable;
    SocketSetClear(&readable);
    SocketSetAdd(socket_, &readable);
    plat::timeval wait{ms / 1000, (ms % 1000) * 1000L};
    return select(0, &readable, nullptr, nullptr, &wait) == 1;
}

// A receive may bring part of a text or several. If A and B arrive together, the first call
// returns A and leaves B with its NUL in pending, and the next returns B without a receive. An
// empty text is still a value, unlike nullopt.
std::optional<std::string> RelayClient::Read(int ms) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
    char chunk[65536];
    for (;;) {
        const std::size_t end = pending.find('\0');
        if (end != std::string::npos) {
            std::string text = pending.substr(0, end);
            pending.erase(0, end + 1);
            return text;
        }
        // left may be negative; Readable takes that as 0, so bytes already there are still read
        // after the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (!Connected() || !Readable(static_cast<int>(left))) return std::nullopt;
        const int n = recv(socket_, chunk, sizeof chunk, 0);
        if (n <= 0) {
            ended_ = true;
            return std::nullopt;
        }
        pending.append(chunk, static_cast<std::size_t>(n));
    }
}

bool RelayClient::ReadUntil(const std::string& text, int ms) {
    while (const std::optional<std::string> got = Read(ms))
        if (*got == text) return true;
    return false;
}

bool RelayClient::ReadsEnd(int ms) {
    if (!pending.empty() || !Connected() || !Readable(ms)) return false;
    char byte;
    ended_ = recv(socket_, &byte, 1, 0) <= 0;
    return ended_;
}

bool RelayClient::StaysQuiet(int ms) { return pending.empty() && Connected() && !Readable(ms); }

bool SendBytes(SOCKET s, const std::string& bytes, int flags) {
    std::size_t sent = 0;
    // send may take fewer bytes than offered: if it takes 4 of 10, the next call starts at offset
    // 4. Empty bytes succeed without a send.
    while (sent < bytes.size()) {
        const int n = send(s, bytes.data() + sent, static_cast<int>(bytes.size() - sent), flags);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

void RelayClient::Close() {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
    socket_ = INVALID_SOCKET;
}

bool RelayClient::Leave(int ms) {
    if (!Connected()) return false;
    shutdown(socket_, SD_SEND);
    pending.clear();
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
    char bytes[4096];
    // Closing with received bytes unread would reset the connection, so they are read and dropped
    // until the relay's end shows. An end met earlier skips the loop.
    while (!ended_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || !Readable(static_cast<int>(left))) break;
        ended_ = recv(socket_, bytes, sizeof bytes, 0) <= 0;
    }
    Close();
    return ended_;
}

void RelayClient::Reset() {
    if (!Connected()) return;
    // Linger on with a time of 0 makes closesocket drop the connection with a reset.
    const linger abort{1, 0};
    setsockopt(socket_, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
    Close();
}

}  // namespace relaytest
