// Relay load generator: C clients on one epoll loop against a relay that
// speaks NUL-terminated texts (our relay, the minimal relay) or against an
// IRC server (one channel, PRIVMSG).
//
//   throughput: every client sends M texts of 64 payload bytes with at most
//               W of its own in flight; every receiver checks every text byte
//               for byte and, per sender, in order.
//   latency:    client 0 sends one text every --interval-us; the time from
//               its send until the last receiver has it.
//   --flood K:  in a latency run, the last client floods the relay while it
//               reads what comes back: nul (65,792 NULs in one send, three
//               times), short (65,792 bytes of one-byte texts in one send,
//               three times) or long (texts of 30,000 bytes at 1.8 MB/s).
//   --stuck:    in a latency run, one more client (before the flooder) stops
//               reading once it has joined, with a small receive buffer.
//               Neither counts as a receiver.
//   --flood-rate B: the long flood's bytes a second (default 1,800,000; 0:
//               as fast as the relay takes them). Its texts are numbered.
//   --reader B: in a latency run, one more client (before the stuck one and
//               the flooder; repeatable) that reads B bytes a second and
//               checks that it gets the flood's texts whole and in order
//               (its receive buffer 64 KB);
//               after the texts of client 0 the flood stops and the readers
//               read on until they have it all or the relay dropped them.
//               With --server-pid, the server's resident size is taken
//               before, at the peak and after every client has left.
//   --refused N: in a latency run, N connects from --refused-from (an
//               address the relay does not allow), spread evenly over the
//               run; each must be closed by the relay without a byte.
//
// Prints one "result ..." line of key=value pairs; exit code 0 only when the
// run was complete and clean. Every wait is bounded by --timeout seconds.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int PAYLOAD = 64;
constexpr int HEADER = 11;  // "ss nnnnnnn " : sender, sequence number

struct Options {
    bool irc = false;
    const char* host = "127.0.0.1";
    int port = 2048;
    int clients = 63;
    int texts = 2000;
    int window = 32;
    bool latency = false;
    int intervalUs = 2000;
    int latencyTexts = 2000;
    int serverPid = 0;  // for its CPU time
    int signalPid = 0;  // gets SIGUSR1 right before and right after the measured phase
    int timeout = 120;
    bool noDelay = true;
    std::string label;
    std::string flood;  // "", "nul", "short" or "long"
    bool stuck = false;
    int refused = 0;
    const char* refusedFrom = "127.0.0.2";
    long floodRate = 1800000;
    std::vector<long> readerRates;
};
Options opt;

struct Client {
    int fd = -1;
    std::string in;  // bytes received and not yet split into texts
    std::vector<int> expected;  // per sender: next sequence number
    long received = 0;  // payload texts received in the measured phase
    int sent = 0;
    int acked = 0;
    int arrivals = 0;  // arrival notices or JOINs seen
    bool registered = false;
    bool measures = true;  // a receiver whose arrivals count; not the flooder or the stuck client
    std::string out;       // the flooder's bytes its socket has not taken yet
    long rate = 0;         // a paced reader's bytes a second
    long long taken = 0;   // bytes a paced reader has read in the measured phase
    int floods = 0;        // flood texts received whole and in order (paced readers, the flooder)
    bool floodBroken = false;  // a flood text came cut, changed or out of order
    bool dropped = false;      // the relay ended a paced reader's connection
};
std::vector<Client> clients;
bool measuring = false;
long totalReceived = 0;
// Receives in the measured phase, and those that held more than one whole
// text: a peer that takes one receive as one text would lose the rest.
long receives = 0;
long mergedReceives = 0;
std::string failure;

// The connections the relay is to refuse: open ones, by their epoll tag
// (REFUSED_TAG + index into refusing), and how many were made and closed.
constexpr std::uint32_t REFUSED_TAG = 0x40000000;
std::vector<int> refusing;
int refusedMade = 0;
int refusedClosed = 0;

// Latency phase bookkeeping, per sequence number.
std::vector<std::int64_t> sentAt, lastAt;
std::vector<int> pending;

std::int64_t NowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void Fail(const std::string& why) {
    if (failure.empty()) failure = why;
}

// The 64 payload bytes of text `seq` from `sender`: a header that names
// both, then filler that depends on both, all printable and without ':'.
void MakePayload(int sender, int seq, char* out) {
    std::snprintf(out, HEADER + 1, "%02d %07d ", sender, seq);
    std::uint32_t h = 2166136261u ^ std::uint32_t(sender * 7919 + seq);
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-+";
    for (int i = HEADER; i < PAYLOAD; ++i) {
        h = h * 16777619u ^ std::uint32_t(i);
        out[i] = alphabet[(h >> 13) & 63];
    }
}

void SendAll(Client& c, const char* data, size_t n) {
    // One send per text: the socket blocks (bounded by SO_SNDTIMEO), so a
    // short send only happens on an error.
    ssize_t r = ::send(c.fd, data, n, MSG_NOSIGNAL);
    if (r != ssize_t(n)) Fail("send failed: " + std::string(r < 0 ? std::strerror(errno) : "short send"));
}

void SendText(int i, int seq) {
    char buf[128];
    char payload[PAYLOAD + 1];
    MakePayload(i, seq, payload);
    size_t n;
    if (opt.irc) {
        n = std::snprintf(buf, sizeof buf, "PRIVMSG #bench :%.*s\r\n", PAYLOAD, payload);
    } else {
        std::memcpy(buf, payload, PAYLOAD);
        buf[PAYLOAD] = '\0';
        n = PAYLOAD + 1;
    }
    SendAll(clients[i], buf, n);
}

// A payload text arrived at receiver r.
void OnPayload(int r, const char* text, size_t n) {
    if (!measuring) {
        Fail("payload before the start");
        return;
    }
    int sender = -1, seq = -1;
    if (n != size_t(PAYLOAD) || std::sscanf(text, "%2d %7d ", &sender, &seq) != 2 || sender < 0 ||
        sender >= opt.clients) {
        Fail("corrupt text at client " + std::to_string(r) + ": '" + std::string(text, std::min<size_t>(n, 80)) + "'");
        return;
    }
    Client& c = clients[r];
    if (seq != c.expected[sender]) {
        Fail("client " + std::to_string(r) + " got text " + std::to_string(seq) + " of sender " +
             std::to_string(sender) + ", expected " + std::to_string(c.expected[sender]) +
             (seq < c.expected[sender] ? " (duplicate)" : " (loss or reordering)"));
        return;
    }
    char want[PAYLOAD];
    MakePayload(sender, seq, want);
    if (std::memcmp(want, text, PAYLOAD) != 0) {
        Fail("corrupt bytes in text " + std::to_string(seq) + " of sender " + std::to_string(sender));
        return;
    }
    c.expected[sender]++;
    c.received++;
    totalReceived++;
    // The acknowledgement of the sender's window: its own echo, or (IRC,
    // which does not echo) the arrival at the next client.
    int witness = opt.irc ? (sender + 1) % opt.clients : sender;
    if (r == witness) clients[sender].acked++;
    if (opt.latency && seq < int(pending.size())) {
        lastAt[seq] = NowNs();
        pending[seq]--;
    }
}

constexpr size_t FLOOD_TEXT = 30000;

// Long flood text k: 'F', its number in seven digits, then 'f's.
void AppendFloodText(std::string& out, int k) {
    char head[16];
    std::snprintf(head, sizeof head, "F%07d", k);
    out += head;
    out.append(FLOOD_TEXT - 8, 'f');
    out += '\0';
}

// A long flood text at a paced reader or the flooder: the next one due,
// whole.
void OnFloodText(Client& c, const char* text, size_t n) {
    char head[16];
    std::snprintf(head, sizeof head, "F%07d", c.floods);
    if (n == FLOOD_TEXT && std::memcmp(text, head, 8) == 0 && std::count(text + 8, text + n, 'f') == long(n - 8))
        ++c.floods;
    else
        c.floodBroken = true;
}

// The flooder's texts: empty, "x", or 30,000 bytes starting with 'F'.
bool IsFlood(const char* text, size_t n) {
    return !opt.flood.empty() && (n == 0 || (n == 1 && text[0] == 'x') || (n > 1 && text[0] == 'F'));
}

void OnNotice(int r, const char* text, size_t n) {
    if (IsFlood(text, n)) return;
    std::string t(text, n);
    if (t.rfind("Verbindung von ", 0) == 0 && t.find(" erhalten.") != std::string::npos) {
        if (measuring) Fail("arrival notice during the run");
        clients[r].arrivals++;
        return;
    }
    Fail("unexpected text at client " + std::to_string(r) + ": '" + t.substr(0, 80) + "'");
}

void OnIrcLine(int r, const char* line, size_t n) {
    Client& c = clients[r];
    std::string l(line, n);
    if (l.rfind("PING", 0) == 0) {
        std::string pong = "PONG" + l.substr(4) + "\r\n";
        SendAll(c, pong.data(), pong.size());
        return;
    }
    // ":prefix COMMAND params"
    size_t sp = l.find(' ');
    if (l.empty() || l[0] != ':' || sp == std::string::npos) return;
    size_t sp2 = l.find(' ', sp + 1);
    std::string cmd = l.substr(sp + 1, sp2 == std::string::npos ? std::string::npos : sp2 - sp - 1);
    if (cmd == "PRIVMSG") {
        size_t colon = l.find(" :", sp2);
        if (colon == std::string::npos) {
            Fail("PRIVMSG without text");
            return;
        }
        OnPayload(r, line + colon + 2, n - colon - 2);
    } else if (cmd == "001") {
        c.registered = true;
    } else if (cmd == "JOIN") {
        c.arrivals++;
    } else if (cmd == "ERROR" || cmd == "KILL") {
        Fail("server: " + l.substr(0, 120));
    }
}

// Reads what is there and splits it into texts (NUL) or lines (CR LF). One
// receive per readiness: epoll reports the socket again while more waits.
void ReadClient(int r) {
    Client& c = clients[r];
    static char buf[256 * 1024];
    {
        ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0) {
            Fail("client " + std::to_string(r) + ": the server closed the connection");
            return;
        }
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
            Fail("recv: " + std::string(std::strerror(errno)));
            return;
        }
        c.in.append(buf, size_t(n));
        size_t start = 0;
        long before = c.received;
        for (;;) {
            size_t end;
            size_t skip;
            if (opt.irc) {
                end = c.in.find("\r\n", start);
                skip = 2;
            } else {
                end = c.in.find('\0', start);
                skip = 1;
            }
            if (end == std::string::npos) break;
            const char* t = c.in.data() + start;
            size_t len = end - start;
            if (opt.irc)
                OnIrcLine(r, t, len);
            else if (!c.measures && measuring && opt.flood == "long" && len > 0 && t[0] == 'F')
                OnFloodText(c, t, len);
            else if (!c.measures && measuring)
                ;  // the flooder reads only so that it stays connected
            else if (len > 0 && t[0] >= '0' && t[0] <= '9')
                OnPayload(r, t, len);
            else
                OnNotice(r, t, len);
            start = end + skip;
        }
        c.in.erase(0, start);
        if (measuring) {
            ++receives;
            if (c.received - before > 1) ++mergedReceives;
        }
    }
}

int epollFd = -1;

// A paced reader reads what its rate allows by now; its connection's end
// before the run's is the relay dropping it. Returns when it may read next.
std::int64_t ReadPaced(Client& c, std::int64_t t0, std::int64_t now) {
    if (c.dropped || c.fd < 0) return -1;
    static char buf[256 * 1024];
    const long long allowed = (now - t0) / 1000 * c.rate / 1000000 - c.taken;
    if (allowed > 0) {
        const ssize_t n = ::recv(c.fd, buf, size_t(std::min<long long>(allowed, sizeof buf)), MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            c.dropped = true;
            return -1;
        }
        if (n > 0) {
            c.taken += n;
            c.in.append(buf, size_t(n));
            size_t start = 0;
            for (size_t end; (end = c.in.find('\0', start)) != std::string::npos; start = end + 1)
                if (end > start && c.in[start] == 'F') OnFloodText(c, c.in.data() + start, end - start);
            c.in.erase(0, start);
        }
    }
    return now + 5000000;  // five milliseconds
}

// A line of /proc/PID/status in KB, such as VmRSS; -1 without it.
long StatusKb(int pid, const char* name) {
    if (pid <= 0) return -1;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", pid);
    FILE* f = std::fopen(path, "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    const size_t length = std::strlen(name);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, name, length) == 0 && line[length] == ':') kb = std::atol(line + length + 1);
    std::fclose(f);
    return kb;
}

// One connect that the relay is to refuse, without waiting for it.
void StartRefused() {
    ++refusedMade;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, opt.refusedFrom, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(std::uint16_t(opt.port));
    inet_pton(AF_INET, opt.host, &to.sin_addr);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
        Fail("refused connect from " + std::string(opt.refusedFrom) + ": " + std::strerror(errno));
        if (fd >= 0) ::close(fd);
        return;
    }
    size_t slot = 0;
    while (slot < refusing.size() && refusing[slot] >= 0) ++slot;
    if (slot == refusing.size()) refusing.push_back(-1);
    refusing[slot] = fd;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u32 = REFUSED_TAG + std::uint32_t(slot);
    epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &ev);
}

// A refused connection has news: it must be its end, without a byte.
void ReadRefused(size_t slot) {
    char byte;
    const ssize_t n = ::recv(refusing[slot], &byte, 1, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (n > 0) Fail("a connection from " + std::string(opt.refusedFrom) + " got bytes");
    if (n < 0 && errno != ECONNRESET) Fail("refused connection: " + std::string(std::strerror(errno)));
    ::close(refusing[slot]);
    refusing[slot] = -1;
    ++refusedClosed;
}

// Serves the sockets until done() or the time is up (ms from now, at most
// the overall bound); returns done().
template <typename Done, typename Tick>
bool Serve(std::int64_t deadlineNs, Done done, Tick tick) {
    epoll_event ev[128];
    while (failure.empty() && !done()) {
        std::int64_t now = NowNs();
        if (now >= deadlineNs) return false;
        int waitMs = int(std::min<std::int64_t>((deadlineNs - now) / 1000000 + 1, 100));
        std::int64_t next = tick();
        if (next >= 0) waitMs = int(std::max<std::int64_t>(0, std::min<std::int64_t>(waitMs, (next - NowNs()) / 1000000)));
        int n = epoll_wait(epollFd, ev, 128, waitMs);
        if (n < 0 && errno != EINTR) {
            Fail("epoll_wait");
            return false;
        }
        for (int k = 0; k < n; ++k) {
            if (ev[k].data.u32 >= REFUSED_TAG)
                ReadRefused(ev[k].data.u32 - REFUSED_TAG);
            else
                ReadClient(int(ev[k].data.u32));
        }
    }
    return failure.empty() && done();
}

std::int64_t NoTick() { return -1; }

// Sum of the run times of all the threads of a process, in nanoseconds.
std::int64_t ProcessCpuNs(int pid) {
    if (pid <= 0) return 0;
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (!d) return 0;
    std::int64_t total = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::string path = dir + "/" + e->d_name + "/schedstat";
        if (FILE* f = std::fopen(path.c_str(), "r")) {
            long long run = 0;
            if (std::fscanf(f, "%lld", &run) == 1) total += run;
            std::fclose(f);
        }
    }
    closedir(d);
    return total;
}

std::int64_t OwnCpuNs() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool Connect(int i, std::int64_t deadline) {
    Client& c = clients[i];
    c.expected.assign(opt.clients, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(opt.port));
    inet_pton(AF_INET, opt.host, &a.sin_addr);
    for (;;) {  // the server may still be starting
        c.fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (opt.stuck && i == opt.clients - 1 - (opt.flood.empty() ? 0 : 1)) {
            int small = 4096;
            setsockopt(c.fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        }
        // A paced reader's system does not gather megabytes for it, so that
        // what the flood achieves soon shows the readers' pace.
        if (c.rate > 0) {
            int size = 65536;
            setsockopt(c.fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        }
        if (::connect(c.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) break;
        ::close(c.fd);
        c.fd = -1;
        int connectError = errno;
        if (NowNs() > deadline || (opt.serverPid > 0 && kill(opt.serverPid, 0) != 0)) {
            Fail("connect: " + std::string(std::strerror(connectError)));
            return false;
        }
        usleep(20000);
    }
    int one = opt.noDelay ? 1 : 0;
    setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (!c.measures) {
        int flags = fcntl(c.fd, F_GETFL);
        fcntl(c.fd, F_SETFL, flags | O_NONBLOCK);  // the flooder never holds up the loop
    }
    timeval tv{5, 0};
    setsockopt(c.fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u32 = std::uint32_t(i);
    epoll_ctl(epollFd, EPOLL_CTL_ADD, c.fd, &ev);
    if (opt.irc) {
        char reg[128];
        int n = std::snprintf(reg, sizeof reg, "NICK b%02d\r\nUSER b%02d 0 * :bench\r\n", i, i);
        SendAll(c, reg, size_t(n));
        if (!Serve(deadline, [&] { return c.registered; }, NoTick)) return false;
        SendAll(c, "JOIN #bench\r\n", 13);
    }
    // Connect the next client only after this one has been announced, so
    // that the slots are taken in order.
    return Serve(deadline, [&] { return c.arrivals >= 1; }, NoTick);
}

void Usage() {
    std::fprintf(stderr,
                 "loadgen [--irc] [--host A] [--port P] [--clients C] [--texts M] [--window W]\n"
                 "        [--latency [--interval-us U] [--latency-texts N]] [--server-pid PID]\n"
                 "        [--signal-pid PID] [--timeout S] [--no-nodelay] [--label TEXT]\n"
                 "        [--flood nul|short|long [--flood-rate B]] [--stuck] [--reader B]...\n"
                 "        [--refused N [--refused-from A]]\n");
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> const char* {
            if (i + 1 >= argc) Usage();
            return argv[++i];
        };
        if (a == "--irc") opt.irc = true;
        else if (a == "--host") opt.host = next();
        else if (a == "--port") opt.port = std::atoi(next());
        else if (a == "--clients") opt.clients = std::atoi(next());
        else if (a == "--texts") opt.texts = std::atoi(next());
        else if (a == "--window") opt.window = std::atoi(next());
        else if (a == "--latency") opt.latency = true;
        else if (a == "--interval-us") opt.intervalUs = std::atoi(next());
        else if (a == "--latency-texts") opt.latencyTexts = std::atoi(next());
        else if (a == "--server-pid") opt.serverPid = std::atoi(next());
        else if (a == "--signal-pid") opt.signalPid = std::atoi(next());
        else if (a == "--timeout") opt.timeout = std::atoi(next());
        else if (a == "--no-nodelay") opt.noDelay = false;
        else if (a == "--label") opt.label = next();
        else if (a == "--flood") opt.flood = next();
        else if (a == "--stuck") opt.stuck = true;
        else if (a == "--refused") opt.refused = std::atoi(next());
        else if (a == "--refused-from") opt.refusedFrom = next();
        else if (a == "--flood-rate") opt.floodRate = std::atol(next());
        else if (a == "--reader") opt.readerRates.push_back(std::atol(next()));
        else Usage();
    }
    if (opt.clients < 2 || opt.clients > 63 || opt.texts < 1 || opt.texts > 9999999 || opt.window < 1 ||
        opt.timeout < 1 || opt.latencyTexts < 1 || opt.latencyTexts > 9999999)
        Usage();
    if (!opt.flood.empty() && opt.flood != "nul" && opt.flood != "short" && opt.flood != "long") Usage();
    const int readers = int(opt.readerRates.size());
    const int extra = (opt.flood.empty() ? 0 : 1) + (opt.stuck ? 1 : 0) + readers;
    if (opt.floodRate < 0 || (readers > 0 && opt.flood != "long")) Usage();
    for (long rate : opt.readerRates)
        if (rate <= 0) Usage();
    if (extra > 0 && (!opt.latency || opt.irc || opt.clients - extra < 2)) Usage();
    if (opt.refused < 0 || (opt.refused > 0 && (!opt.latency || opt.irc))) Usage();
    signal(SIGPIPE, SIG_IGN);
    rlimit nofile{4096, 4096};
    setrlimit(RLIMIT_NOFILE, &nofile);

    const std::int64_t deadline = NowNs() + std::int64_t(opt.timeout) * 1000000000;
    epollFd = epoll_create1(0);
    clients.resize(size_t(opt.clients));
    for (int i = opt.clients - extra; i < opt.clients; ++i) clients[size_t(i)].measures = false;
    for (int k = 0; k < readers; ++k) clients[size_t(opt.clients - extra + k)].rate = opt.readerRates[size_t(k)];
    for (int i = 0; i < opt.clients && failure.empty(); ++i) Connect(i, deadline);
    // Every client has seen the arrivals of itself and of all who came after.
    Serve(deadline, [&] {
        for (int i = 0; i < opt.clients; ++i)
            if (clients[i].arrivals < opt.clients - i) return false;
        return true;
    }, NoTick);

    const int receiversPerText = opt.irc ? opt.clients - 1 : opt.clients - extra;
    const long want = opt.latency ? long(opt.latencyTexts) * receiversPerText
                                  : long(opt.texts) * opt.clients * receiversPerText;
    std::int64_t t0 = 0, t1 = 0, cpu0 = 0, cpu1 = 0, own0 = 0, own1 = 0;
    const long rssBefore = StatusKb(opt.serverPid, "VmRSS");
    long rssPeak = rssBefore;
    int floodSent = 0;  // long flood texts its socket has taken whole
    double floodSeconds = 0;  // from the start until the last of them was taken
    // What the relay had relayed of the flood by the end of the measured
    // texts (its echo at the flooder), and when that was: the buffers of
    // the flooder's own connection take megabytes before TCP holds it.
    int relayedAtEnd = -1;
    double phaseSeconds = 0;
    if (failure.empty()) {
        if (opt.stuck) {
            // From now on it reads nothing.
            const int stuck = opt.clients - extra + readers;
            epoll_ctl(epollFd, EPOLL_CTL_DEL, clients[size_t(stuck)].fd, nullptr);
        }
        // The paced readers read only when their pace allows.
        for (int k = 0; k < readers; ++k) epoll_ctl(epollFd, EPOLL_CTL_DEL, clients[size_t(opt.clients - extra + k)].fd, nullptr);
        if (opt.signalPid > 0) kill(opt.signalPid, SIGUSR1);
        measuring = true;
        cpu0 = ProcessCpuNs(opt.serverPid);
        own0 = OwnCpuNs();
        t0 = NowNs();
        if (!opt.latency) {
            auto refill = [&] {
                for (int i = 0; i < opt.clients && failure.empty(); ++i) {
                    Client& c = clients[i];
                    while (c.sent < opt.texts && c.sent - c.acked < opt.window) SendText(i, c.sent++);
                }
                return std::int64_t(-1);
            };
            refill();
            Serve(deadline, [&] { return totalReceived >= want; }, refill);
        } else {
            int n = opt.latencyTexts;
            sentAt.assign(size_t(n), 0);
            lastAt.assign(size_t(n), 0);
            pending.assign(size_t(n), receiversPerText);
            int next = 0;
            Client* flooder = opt.flood.empty() ? nullptr : &clients.back();
            int floods = 0;  // flood sends made
            // What the flooder's socket took of the long flood, for the
            // count of its texts that went whole.
            long long floodBytes = 0;
            auto flood = [&](std::int64_t now) -> std::int64_t {
                if (!flooder) return -1;
                // nul and short: one receive's worth at 0.5, 1.5 and 2.5 s;
                // long: a 30,000-byte text every 30,000 / rate seconds, or
                // (rate 0) whenever the socket has taken the last. Once the
                // texts of client 0 are out, only what was begun goes on.
                const bool burst = opt.flood != "long";
                const bool eager = !burst && opt.floodRate == 0;
                const std::int64_t period =
                    burst ? 1000000000 : eager ? 0 : std::int64_t(FLOOD_TEXT + 1) * 1000000000 / opt.floodRate;
                const std::int64_t first = burst ? 500000000 : 0;
                // The texts not yet begun when the texts of client 0 are out
                // are never sent.
                if (next >= n && relayedAtEnd < 0) {
                    relayedAtEnd = flooder->floods;
                    phaseSeconds = double(now - t0) / 1e9;
                }
                if (next >= n && !burst && !flooder->out.empty()) {
                    const size_t begun = size_t(floodBytes % std::int64_t(FLOOD_TEXT + 1));
                    const size_t rest = begun == 0 ? 0 : FLOOD_TEXT + 1 - begun;
                    if (flooder->out.size() > rest) flooder->out.resize(rest);
                }
                while (next < n && (!burst || floods < 3) &&
                       (eager ? flooder->out.size() <= FLOOD_TEXT : now >= t0 + first + floods * period)) {
                    if (opt.flood == "nul") {
                        flooder->out.append(65792, '\0');
                    } else if (opt.flood == "short") {
                        for (int k = 0; k < 65792 / 2; ++k) flooder->out.append("x\0", 2);
                    } else {
                        AppendFloodText(flooder->out, floods);
                    }
                    ++floods;
                }
                while (!flooder->out.empty()) {
                    ssize_t r = ::send(flooder->fd, flooder->out.data(), flooder->out.size(), MSG_NOSIGNAL);
                    if (r <= 0) break;
                    flooder->out.erase(0, size_t(r));
                    floodBytes += r;
                }
                if (!burst && int(floodBytes / std::int64_t(FLOOD_TEXT + 1)) > floodSent) {
                    floodSent = int(floodBytes / std::int64_t(FLOOD_TEXT + 1));
                    floodSeconds = double(now - t0) / 1e9;
                }
                if (!flooder->out.empty() || eager) return now + 1000000;  // try again soon
                if (next >= n || (burst && floods >= 3)) return -1;
                return t0 + first + floods * period;
            };
            // The refused connects, evenly over the time the texts take.
            const std::int64_t refusedSpacing =
                opt.refused > 0 ? std::int64_t(n) * opt.intervalUs * 1000 / opt.refused : 0;
            auto refuse = [&](std::int64_t now) -> std::int64_t {
                while (refusedMade < opt.refused && failure.empty() && now >= t0 + refusedMade * refusedSpacing)
                    StartRefused();
                // Those due within the next two milliseconds wait for them: the
                // loop waits whole milliseconds, rounded down, and a wait of
                // less than one would spin.
                if (refusedMade >= opt.refused) return -1;
                return std::max(t0 + refusedMade * refusedSpacing, now + 2000000);
            };
            std::int64_t nextRss = 0;
            auto tick = [&]() -> std::int64_t {
                std::int64_t now = NowNs();
                std::int64_t paced = -1;
                for (int k = 0; k < readers; ++k)
                    paced = std::max(paced, ReadPaced(clients[size_t(opt.clients - extra + k)], t0, now));
                if (readers > 0 && now >= nextRss) {  // every 50 ms
                    rssPeak = std::max(rssPeak, StatusKb(opt.serverPid, "VmRSS"));
                    nextRss = now + 50000000;
                }
                while (next < n && now >= t0 + std::int64_t(next) * opt.intervalUs * 1000) {
                    sentAt[size_t(next)] = NowNs();
                    SendText(0, next++);
                    now = NowNs();
                }
                std::int64_t due = next < n ? t0 + std::int64_t(next) * opt.intervalUs * 1000 : -1;
                for (const std::int64_t other : {flood(now), refuse(now), paced})
                    if (other >= 0 && (due < 0 || other < due)) due = other;
                return due;
            };
            tick();
            Serve(deadline, [&] { return next >= n && totalReceived >= want && refusedClosed >= opt.refused; },
                  tick);
            // The flood has stopped: the readers that are still there, and
            // the flooder, read on until each has all of it.
            if (readers > 0)
                Serve(deadline, [&] {
                    if (!flooder->out.empty() || flooder->floods < floodSent) return false;
                    for (int k = 0; k < readers; ++k) {
                        const Client& c = clients[size_t(opt.clients - extra + k)];
                        if (!c.dropped && !c.floodBroken && c.floods < floodSent) return false;
                    }
                    return true;
                }, tick);
        }
        t1 = NowNs();
        own1 = OwnCpuNs();
        cpu1 = ProcessCpuNs(opt.serverPid);
        if (opt.signalPid > 0) kill(opt.signalPid, SIGUSR1);
        if (failure.empty() && totalReceived < want)
            Fail("timed out with " + std::to_string(totalReceived) + " of " + std::to_string(want) + " deliveries");
    }

    double secs = double(t1 - t0) / 1e9;
    std::printf("result label=%s proto=%s mode=%s clients=%d window=%d texts=%d deliveries=%ld seconds=%.4f",
                opt.label.empty() ? "-" : opt.label.c_str(), opt.irc ? "irc" : "plaudo",
                opt.latency ? "latency" : "throughput", opt.clients, opt.latency ? 1 : opt.window,
                opt.latency ? opt.latencyTexts : opt.texts, totalReceived, secs);
    if (!opt.latency) {
        double dps = secs > 0 ? double(totalReceived) / secs : 0;
        double cpu = double(cpu1 - cpu0) / 1e9;
        std::printf(" dps=%.0f server_cpu_s=%.4f cpu_s_per_M=%.4f", dps, cpu,
                    totalReceived > 0 ? cpu / double(totalReceived) * 1e6 : 0.0);
    } else if (failure.empty()) {
        std::vector<double> lat;
        for (size_t k = 0; k < sentAt.size(); ++k) lat.push_back(double(lastAt[k] - sentAt[k]) / 1e3);
        std::sort(lat.begin(), lat.end());
        auto q = [&](double p) { return lat[std::min(lat.size() - 1, size_t(p * double(lat.size())))]; };
        std::printf(" p50_us=%.1f p90_us=%.1f p99_us=%.1f max_us=%.1f server_cpu_s=%.4f", q(0.50), q(0.90), q(0.99),
                    lat.back(), double(cpu1 - cpu0) / 1e9);
    }
    if (opt.refused > 0) std::printf(" refused=%d", refusedClosed);
    if (opt.flood == "long") {
        std::printf(" flood_texts=%d flood_MBps=%.2f relayed_MBps=%.2f flood_back=%d", floodSent,
                    floodSeconds > 0 ? double(floodSent) * double(FLOOD_TEXT + 1) / floodSeconds / 1e6 : 0.0,
                    phaseSeconds > 0 ? double(relayedAtEnd) * double(FLOOD_TEXT + 1) / phaseSeconds / 1e6 : 0.0,
                    clients.back().floods);
        for (int k = 0; k < readers; ++k) {
            const Client& c = clients[size_t(opt.clients - extra + k)];
            std::printf(" reader_%ld=%s/%d", c.rate, c.dropped ? "dropped" : c.floodBroken ? "broken" : "kept", c.floods);
        }
    }
    std::printf(" receives=%ld merged_pct=%.2f", receives, receives ? 100.0 * double(mergedReceives) / double(receives) : 0.0);
    for (auto& c : clients)
        if (c.fd >= 0) ::close(c.fd);
    if (readers > 0 && rssBefore >= 0) {
        // Once everybody has left the relay gives its clients' memory back
        // at the end of the pass; a second is plenty.
        usleep(1000000);
        std::printf(" rss_before_kb=%ld rss_peak_kb=%ld rss_after_kb=%ld", rssBefore, rssPeak,
                    StatusKb(opt.serverPid, "VmRSS"));
    }
    std::printf(" loadgen_cpu_share=%.2f status=%s\n", secs > 0 ? double(own1 - own0) / 1e9 / secs : 0.0,
                failure.empty() ? "ok" : "FAIL");
    if (!failure.empty()) std::fprintf(stderr, "loadgen: %s\n", failure.c_str());
    return failure.empty() ? 0 : 1;
}
