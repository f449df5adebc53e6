// The smallest relay for the same wire format, as a yardstick: epoll, up to
// 63 clients in slot order, blocking sends, one send per text to every
// client (the sender included), each receive split at its NULs, bytes after
// the last NUL relayed as a text of their own. Client sockets get the same
// options as our relay's: TCP_NODELAY and a bounded send. With --carry the
// bytes after the last NUL wait for the client's next receive instead, so
// that a text that reaches it in two receives stays one text.
//
//   mini_relay PORT [--no-nodelay] [--carry]    (listens on 127.0.0.1 only)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int MAX_CLIENTS = 63;
constexpr int RECEIVE_SIZE = 65792;
int slots[MAX_CLIENTS + 1];  // 0: listener; -1 free
sockaddr_in peers[MAX_CLIENTS + 1];
char buffer[RECEIVE_SIZE + 1];
int epollFd;
int noDelay = 1;
bool carry = false;
char carried[MAX_CLIENTS + 1][RECEIVE_SIZE + 1];  // with --carry: a text's start, per slot
size_t carriedLength[MAX_CLIENTS + 1];

void Drop(int i) {
    epoll_ctl(epollFd, EPOLL_CTL_DEL, slots[i], nullptr);
    shutdown(slots[i], SHUT_RDWR);
    close(slots[i]);
    slots[i] = -1;
    carriedLength[i] = 0;
}

void Broadcast(const char* text, size_t n) {  // n includes the NUL
    for (int i = 1; i <= MAX_CLIENTS; ++i)
        if (slots[i] >= 0 && send(slots[i], text, n, MSG_NOSIGNAL) < 0) Drop(i);
}

void Notice(const char* format, const sockaddr_in& peer) {
    char text[96];
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&peer.sin_addr);
    int n = std::snprintf(text, sizeof text, format, b[0], b[1], b[2], b[3]);
    Broadcast(text, size_t(n) + 1);
}

void Accept() {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    int fd = accept(slots[0], reinterpret_cast<sockaddr*>(&peer), &len);
    if (fd < 0) return;
    int slot = 1;
    while (slot <= MAX_CLIENTS && slots[slot] >= 0) ++slot;
    if (slot > MAX_CLIENTS) {
        static const char full[] = "Sorry, Zu viele Verbindungen auf diesem Plaudo-Server!";
        send(fd, full, sizeof full, MSG_NOSIGNAL);
        close(fd);
        return;
    }
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    timeval bound{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    slots[slot] = fd;
    peers[slot] = peer;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u32 = unsigned(slot);
    epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &ev);
    Notice("Verbindung von %d.%d.%d.%d erhalten.", peer);
}

void Relay(int slot) {
    ssize_t n = recv(slots[slot], buffer, RECEIVE_SIZE, 0);
    if (n <= 0) {
        sockaddr_in peer = peers[slot];
        Drop(slot);
        if (n == 0) Notice("Verbindung von %d.%d.%d.%d geschlossen.", peer);
        return;
    }
    buffer[n] = '\0';
    for (char* text = buffer; text < buffer + n;) {
        size_t len = std::strlen(text);
        const bool ended = text + len < buffer + n;
        if (carry && (carriedLength[slot] > 0 || !ended)) {
            size_t& held = carriedLength[slot];
            if (held + len > size_t(RECEIVE_SIZE)) {  // a start as long as a receive goes out alone
                carried[slot][held] = '\0';
                Broadcast(carried[slot], held + 1);
                held = 0;
            }
            std::memcpy(carried[slot] + held, text, len);
            held += len;
            if (ended) {
                carried[slot][held] = '\0';
                Broadcast(carried[slot], held + 1);
                held = 0;
            }
        } else {
            Broadcast(text, len + 1);
        }
        text += len + 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-nodelay") == 0) {
            noDelay = 0;
        } else if (std::strcmp(argv[i], "--carry") == 0) {
            carry = true;
        } else {
            std::fprintf(stderr, "mini_relay PORT [--no-nodelay] [--carry]\n");
            return 2;
        }
    }
    if (argc < 2) {
        std::fprintf(stderr, "mini_relay PORT [--no-nodelay] [--carry]\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    for (int& s : slots) s = -1;
    slots[0] = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(slots[0], SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(std::uint16_t(std::atoi(argv[1])));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(slots[0], reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 || listen(slots[0], 32) < 0) {
        std::perror("mini_relay: bind/listen");
        return 1;
    }
    epollFd = epoll_create1(0);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u32 = 0;
    epoll_ctl(epollFd, EPOLL_CTL_ADD, slots[0], &ev);
    epoll_event ready[MAX_CLIENTS + 1];
    for (;;) {
        int n = epoll_wait(epollFd, ready, MAX_CLIENTS + 1, 250);
        for (int k = 0; k < n; ++k) {
            int slot = int(ready[k].data.u32);
            if (slot == 0)
                Accept();
            else if (slots[slot] >= 0)
                Relay(slot);
        }
    }
}
