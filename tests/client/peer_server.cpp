/*
 * Plays the remote end of a TCP connection for the tests, with plain blocking socket calls whose
 * waits are bounded by select where a test must not hang. Listen or ListenSilently comes first and
 * fills in port, Accept then yields the peer socket, and Send and ReadAvailable work on that
 * socket. Bytes read pile up in received across calls. A closed socket's field goes back to
 * INVALID_SOCKET, so the closing methods can be repeated and the destructor can follow any of
 * them.
 */
#include "peer_server.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace plat;

namespace {

// Whether s has something to read (data, a connection, or its end) within ms.
bool Readable(SOCKET s, int ms) {
    plat::fd_set ready;
    SocketSetClear(&ready);
    SocketSetAdd(s, &ready);
    // Splits milliseconds into seconds and microseconds: 1500 becomes 1 and 500000. A timeout (0)
    // and a failed select both count as not readable.
    plat::timeval wait{ms / 1000, (ms % 1000) * 1000L};
    return select(0, &ready, nullptr, nullptr, &wait) == 1;
}

}  // namespace

PeerServer::PeerServer() : listener(INVALID_SOCKET), peer(INVALID_SOCKET), filler(INVALID_SOCKET) {}

PeerServer::~PeerServer() {
    Close();
    StopListening();
}

void PeerServer::StopListening() {
    for (SOCKET* s : {&listener, &filler}) {
        if (*s != INVALID_SOCKET) closesocket(*s);
        *s = INVALID_SOCKET;
    }
}

namespace {

// A listener on 127.0.0.1 with the given backlog; its address in *name.
SOCKET ListenOnLoopback(unsigned short wantedPort, int receiveBuffer, int backlog, sockaddr* name) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return s;
    // Set before listen, because a connection's receive window is negotiated during its handshake,
    // which can finish before accept is called.
    if (receiveBuffer > 0)
        setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receiveBuffer), sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(wantedPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::memcpy(name, &address, sizeof *name);
    int length = sizeof *name;
    // getsockname overwrites *name with the bound address, so a wanted port of 0 comes back as the
    // port the system chose.
    if (bind(s, name, length) != 0 || listen(s, backlog) != 0 || getsockname(s, name, &length) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

unsigned short PortOf(const sockaddr& name) {
    sockaddr_in address;
    std::memcpy(&address, &name, sizeof address);
    return ntohs(address.sin_port);
}

}  // namespace

bool PeerServer::Listen(unsigned short wantedPort, int receiveBuffer) {
    sockaddr name;
    listener = ListenOnLoopback(wantedPort, receiveBuffer, 8, &name);
    if (listener == INVALID_SOCKET) return false;
    port = PortOf(name);
    return true;
}

bool PeerServer::ListenSilently() {
    sockaddr name;
    listener = ListenOnLoopback(0, 0, 0, &name);
    filler = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // This connect can succeed without an accept, since the kernel completes the handshake and
    // leaves the connection queued.
    if (listener == INVALID_SOCKET || filler == INVALID_SOCKET || connect(filler, &name, sizeof name) != 0) {
        StopListening();
        return false;
    }
    port = PortOf(name);
    return true;
}

bool PeerServer::Accept(int ms) {
    if (!Readable(listener, ms)) return false;
    peer = accept(listener, nullptr, nullptr);
    if (peer == INVALID_SOCKET) return false;
    int one = 1;
    // Without this, Nagle's algorithm could hold back a small chunk until earlier data is
    // acknowledged.
    setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    return true;
}

void PeerServer::Send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // send may take only part of the bytes, so the loop goes on from done.
        int sent = send(peer, bytes.data() + done, static_cast<int>(bytes.size() - done), 0);
        if (sent == SOCKET_ERROR) {
            ADD_FAILURE() << "peer send failed: " << WSAGetLastError();
            return;
        }
        done += static_cast<std::size_t>(sent);
    }
}

bool PeerServer::ReadAvailable() {
    char buffer[65536];
    while (Readable(peer, 0)) {
        int n = recv(peer, buffer, sizeof buffer, 0);
        if (n == 0) return false;  // closed
        if (n < 0 && WSAGetLastError() == WSAECONNRESET) {
            reset = true;
            return false;
        }
        if (n < 0) return true;  // failed: nothing more for now
        received.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

void PeerServer::Close() {
    if (peer != INVALID_SOCKET) closesocket(peer);
    peer = INVALID_SOCKET;
}

void PeerServer::Reset() {
    // On, with zero seconds: closesocket then drops unsent data and sends a RST instead of a FIN.
    linger abort = {1, 0};
    if (peer != INVALID_SOCKET)
        setsockopt(peer, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
    Close();
}
