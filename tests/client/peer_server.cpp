#include "peer_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

PeerServer::~PeerServer() {
    Close();
    StopListening();
}

void PeerServer::StopListening() {
    if (listener >= 0) ::close(listener);
    if (filler >= 0) ::close(filler);
    listener = filler = -1;
}

bool PeerServer::ListenSilently() {
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ::htonl(0x7F000001);
    socklen_t length = sizeof address;
    if (listener < 0 || filler < 0 || ::bind(listener, reinterpret_cast<::sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 0) != 0 || ::getsockname(listener, reinterpret_cast<::sockaddr*>(&address), &length) != 0 ||
        ::connect(filler, reinterpret_cast<::sockaddr*>(&address), sizeof address) != 0) {
        StopListening();
        return false;
    }
    port = ::ntohs(address.sin_port);
    return true;
}

bool PeerServer::Listen(unsigned short wantedPort, int receiveBuffer) {
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return false;
    if (receiveBuffer > 0) ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = ::htons(wantedPort);
    address.sin_addr.s_addr = ::htonl(0x7F000001);
    if (::bind(listener, reinterpret_cast<::sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 8) != 0) {
        ::close(listener);
        listener = -1;
        return false;
    }
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<::sockaddr*>(&address), &length);
    port = ::ntohs(address.sin_port);
    return true;
}

bool PeerServer::Accept(int ms) {
    pollfd ready{listener, POLLIN, 0};
    if (::poll(&ready, 1, ms) != 1) return false;
    peer = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (peer < 0) return false;
    int one = 1;
    ::setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return true;
}

void PeerServer::Send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t sent = ::send(peer, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent > 0) {
            done += static_cast<std::size_t>(sent);
        } else if (sent < 0 && errno == EAGAIN) {
            pollfd ready{peer, POLLOUT, 0};
            ::poll(&ready, 1, 100);
        } else {
            ADD_FAILURE() << "peer send failed: " << std::strerror(errno);
            return;
        }
    }
}

bool PeerServer::ReadAvailable() {
    char buffer[65536];
    for (;;) {
        ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
        if (n > 0) {
            received.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EAGAIN) return true;  // nothing more for now
        if (n < 0 && errno == ECONNRESET) reset = true;
        return false;
    }
}

void PeerServer::Close() {
    if (peer >= 0) ::close(peer);
    peer = -1;
}

void PeerServer::Reset() {
    ::linger abort{1, 0};
    if (peer >= 0) ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    Close();
}
