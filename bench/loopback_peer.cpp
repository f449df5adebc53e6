/*
 * Opens a loopback TCP listener, trades it for one accepted connection, and writes NUL-terminated
 * texts to that until it is closed.
 */
#include "loopback_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

int ListenOnLoopback(int* port) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so bind picks a free one, and getsockname writes it back into a.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (listener >= 0) ::close(listener);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return listener;
}

int AcceptPeer(int listener) {
    int peer = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    if (peer >= 0) {
        int one = 1;  // as the relay does: every text a segment of its own
        ::setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return peer;
}

bool SendText(int peer, const std::string& text) {
    // The NUL counts: "abc" must go out as 4 bytes, and a closed peer gives false, not SIGPIPE.
    return ::send(peer, text.c_str(), text.size() + 1, MSG_NOSIGNAL) == ssize_t(text.size() + 1);
}

void ClosePeer(int peer) { ::close(peer); }
