// The relay's receive handling, driven through the real relay thread over
// 127.0.0.1 (its receive code has no narrower seam): any bytes that one
// client sends reach another client as texts, each ended by a NUL. What
// arrives is what was sent, with a NUL put in at most where a receive of
// the relay ended. The relay keeps both clients (each of its reports
// comes with a dropped client or its end).
#include "app/relay_thread.h"
#include "platform/sockets.h"
#include "server/relay_server.h"
#include "settings/settings_store.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int sender = -1;
int receiver = -1;
const std::string kEnd = std::string("\xFF" "ende des Falls") + '\0';

int Connect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

std::string WithoutNuls(const std::string& bytes) {
    std::string out;
    for (char c : bytes)
        if (c != '\0') out += c;
    return out;
}

// Everything up to and including the end marker. The relay may have put a
// NUL into the marker too, where one of its receives ended.
bool EndsWithMarker(const std::string& got) {
    static const std::string marker = WithoutNuls(kEnd);
    if (got.empty() || got.back() != '\0') return false;
    const std::string tail = WithoutNuls(got.substr(got.size() > 64 ? got.size() - 64 : 0));
    return tail.size() >= marker.size() && tail.compare(tail.size() - marker.size(), marker.size(), marker) == 0;
}

// Reads both clients at once (a client that is not read while the relay
// sends to it only holds things up) until each has the end marker. Returns
// what the receiver got.
std::string ReadBothUntilEnd() {
    std::string got[2];
    const int fds[2] = {receiver, sender};
    char chunk[65536];
    while (!EndsWithMarker(got[0]) || !EndsWithMarker(got[1])) {
        pollfd ready[2] = {{fds[0], static_cast<short>(EndsWithMarker(got[0]) ? 0 : POLLIN), 0},
                           {fds[1], static_cast<short>(EndsWithMarker(got[1]) ? 0 : POLLIN), 0}};
        if (::poll(ready, 2, 10000) <= 0) {
            const RelayServerProbe probe = ProbeRelayServer();
            std::fprintf(stderr, "nothing more after %zu bytes (receiver) and %zu (sender); relay: running %d, %d clients\n",
                         got[0].size(), got[1].size(), probe.running, probe.clientCount);
            for (int other = 3; other < 1024; ++other) {
                sockaddr_in local{}, remote{};
                socklen_t length = sizeof local;
                if (::getsockname(other, reinterpret_cast<sockaddr*>(&local), &length) != 0) continue;
                length = sizeof remote;
                if (::getpeername(other, reinterpret_cast<sockaddr*>(&remote), &length) != 0) continue;
                int unread = 0, unsent = 0;
                ::ioctl(other, FIONREAD, &unread);
                ::ioctl(other, SIOCOUTQ, &unsent);
                std::fprintf(stderr, "fd %d %d->%d: %d unread, %d unsent\n", other, ntohs(local.sin_port),
                             ntohs(remote.sin_port), unread, unsent);
            }
            std::abort();
        }
        for (int k = 0; k < 2; ++k) {
            if (!(ready[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::recv(fds[k], chunk, sizeof chunk, 0);
            if (n <= 0) std::abort();
            got[k].append(chunk, static_cast<std::size_t>(n));
        }
    }
    return got[0];
}

void SendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) std::abort();
        sent += static_cast<std::size_t>(n);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char folder[] = "/tmp/plaudo-fuzz-relay-XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    setenv("XDG_CONFIG_HOME", folder, 1);
    plat::WSADATA data;
    plat::WSAStartup(plat::MAKEWORD(2, 2), &data);
    StartRelayServer(0);
    const int port = ProbeRelayServer().port;
    if (port == 0) std::abort();
    sender = Connect(port);
    receiver = Connect(port);
    // Both read their arrival notices: the sender two, the receiver one.
    SendAll(sender, kEnd);
    ReadBothUntilEnd();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 60000) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (WithoutNuls(bytes).find("ende des Falls") != std::string::npos) return 0;  // the marker stays the marker
    // The case's bytes, ended, then the end marker as a text of its own.
    const std::string sent = bytes + '\0' + kEnd;
    SendAll(sender, sent);
    const std::string got = ReadBothUntilEnd();  // the sender gets it all too

    // got must be sent with NULs put in (a NUL left over from the case
    // before may come first): walk both.
    std::size_t i = 0;
    for (std::size_t j = 0; j < got.size(); ++j) {
        if (i < sent.size() && got[j] == sent[i]) {
            ++i;
        } else if (got[j] != '\0') {
            std::fprintf(stderr, "byte %zu of what arrived is not what was sent\n", j);
            std::abort();
        }
    }
    if (i != sent.size()) std::abort();
    if (ProbeRelayServer().clientCount != 2) std::abort();
    return 0;
}
