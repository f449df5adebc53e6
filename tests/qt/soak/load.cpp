/*
 * Generates repeatable texts, sends them through a relay from many loopback sockets and checks
 * what comes back. MakeText derives a text from seed, sender and sequence number, so the sending
 * side and each receiver's Checker build the same bytes independently. Join connects the clients
 * and must come before Start, whose thread loops in Run: fill, poll, send, receive, check. Other
 * threads steer that loop through atomic flags and read its counters under mutex_. Stop ends the
 * thread before it closes the sockets.
 */
#include "load.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace load {

namespace {

// The whole state is one 64-bit number, so equal starts give equal sequences on every platform,
// which the standard library's distributions do not promise. Sender and receiver depend on that.
struct Random {
    std::uint64_t state;
    std::uint64_t Next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Both ends are included, and low must not exceed high. Between(1, 8) takes the remainder by
    // 8, 0 to 7, and adds 1.
    int Between(int low, int high) { return low + static_cast<int>(Next() % static_cast<std::uint64_t>(high - low + 1)); }
};

// Mostly short texts, some long ones, a few of the longest size.
int LengthOf(Random& random) {
    // Of 1000 picks, 50 give up to 8 bytes, 600 up to 200, 325 up to 4000, 20 up to one below
    // MAX_TEXT and 5 exactly MAX_TEXT.
    const int pick = random.Between(0, 999);
    if (pick < 50) return random.Between(1, 8);
    if (pick < 650) return random.Between(9, 200);
    if (pick < 975) return random.Between(201, 4000);
    if (pick < 995) return random.Between(4001, MAX_TEXT - 1);
    return MAX_TEXT;
}

// Only the beginnings, since an address and the kind of event follow the first one.
const char* const kNoticeStarts[] = {"Verbindung von ", "Server wird beendet.", "Serverfehler! (Socket ist Fehlerhaft!)",
                                     "Sorry, Zu viele Verbindungen auf diesem Plaudo-Server!"};

}  // namespace

void MakeText(std::uint64_t seed, int sender, int seq, std::string& out, int longest) {
    // For sequence numbers below 1000003 two senders never start from the same state under one
    // seed.
    Random random{seed * 0x100000001B3ull + static_cast<std::uint64_t>(sender) * 1000003u + static_cast<std::uint64_t>(seq)};
    int length = LengthOf(random);
    // Longer texts are cut to this size rather than drawn again. longest must be at least 1,
    // because the first byte is always written.
    if (length > longest) length = longest;
    out.resize(static_cast<std::size_t>(length));
    // Sender 5 gives 0x85. The highest sender, 63, gives 0xBF.
    out[0] = static_cast<char>(0x80 + sender);
    for (int i = 1; i < length; ++i) {
        const std::uint64_t r = random.Next();
        // About one draw in 40 becomes a line break, but only if its second byte still fits: at
        // the last position an ordinary byte is written instead.
        if (r % 40 == 0 && i + 1 < length) {
            out[i++] = '\r';
            out[i] = '\n';
            continue;
        }
        // The remainder is 0 to 254, so the byte is 1 to 255 and never the NUL that ends a text on
        // the wire.
        unsigned char byte = static_cast<unsigned char>(1 + (r >> 8) % 255);
        if (byte == '\r' || byte == '\n') byte = ' ';
        out[i] = static_cast<char>(byte);
    }
}

int SenderOf(const std::string& text) {
    if (text.empty()) return -1;
    // Where char is signed, 0x85 would otherwise come out negative and name no sender.
    const int first = static_cast<unsigned char>(text[0]);
    return first >= 0x80 && first < 0x80 + MAX_SENDERS ? first - 0x80 : -1;
}

bool IsNotice(const std::string& text) {
    for (const char* start : kNoticeStarts)
        if (text.rfind(start, 0) == 0) return true;
    return false;
}

// Tries the text that is due, then up to 64 later ones, then up to 64 earlier ones. What matches
// none of them counts as corrupted.
void Checker::Check(const std::string& text, Tally& tally) {
    // One more for the NUL that ended the text and was cut off by the caller.
    tally.bytes += text.size() + 1;
    const int sender = SenderOf(text);
    // The relay's notices start with a plain letter, below 0x80, so they cannot be taken for a
    // sender's text.
    if (sender < 0) {
        if (IsNotice(text)) {
            ++tally.notices;
            ++noticeCounts[text];
        } else {
            ++tally.strangers;
            if (tally.firstProblem.empty()) tally.firstProblem = "a text of nobody: " + text.substr(0, 40);
        }
        return;
    }
    const int due = next[sender];
    MakeText(seed, sender, due, expected, longest);
    if (text == expected) {
        ++tally.checked;
        ++next[sender];
        return;
    }
    // Not the one due: a later one (texts lost), an earlier one (repeated or
    // reordered), or none of the sender's texts at all.
    constexpr int LOOK = 64;
    for (int k = due + 1; k <= due + LOOK; ++k) {
        MakeText(seed, sender, k, expected, longest);
        if (text == expected) {
            // With 5 due and 8 arriving, 5, 6 and 7 count as lost and 9 is due next. Should 5
            // still arrive after that, it counts as repeated.
            tally.lost += static_cast<std::uint64_t>(k - due);
            if (tally.firstProblem.empty())
                tally.firstProblem = "sender " + std::to_string(sender) + ": text " + std::to_string(k) +
                                     " came while " + std::to_string(due) + " was due";
            next[sender] = k + 1;
            return;
        }
    }
    // The number due stays as it is here, since an earlier text says nothing about the next one.
    for (int k = due - 1; k >= 0 && k >= due - LOOK; --k) {
        MakeText(seed, sender, k, expected, longest);
        if (text == expected) {
            ++tally.repeated;
            if (tally.firstProblem.empty())
                tally.firstProblem = "sender " + std::to_string(sender) + ": text " + std::to_string(k) +
                                     " again while " + std::to_string(due) + " was due";
            return;
        }
    }
    ++tally.corrupted;
    if (tally.firstProblem.empty()) {
        // The searches above left another text in expected, and the comparison needs the one that
        // was due.
        MakeText(seed, sender, due, expected, longest);
        std::size_t same = 0;
        while (same < text.size() && same < expected.size() && text[same] == expected[same]) ++same;
        tally.firstProblem = "sender " + std::to_string(sender) + ", text " + std::to_string(due) + ": got " +
                             std::to_string(text.size()) + " bytes for " + std::to_string(expected.size()) +
                             ", alike for the first " + std::to_string(same);
    }
    // A fragment of the text due, or its rest: go on with the next one.
    if (expected.compare(0, text.size(), text) == 0) ++next[sender];
}

// Destroying a thread that is still joinable ends the program, so Stop has to run even if the
// caller never called it.
Crowd::~Crowd() { Stop(); }

bool Crowd::Join(int port, const Options& options) {
    options_ = options;
    members_.resize(static_cast<std::size_t>(options.clients));
    scratch_.reserve(MAX_TEXT + 1);
    for (int i = 0; i < options.clients; ++i) {
        Member& m = members_[static_cast<std::size_t>(i)];
        m.checker.seed = options.seed;
        m.checker.longest = options.longest;
        m.checker.expected.reserve(MAX_TEXT + 1);
        m.in.reserve(4 * 65536);
        m.out.reserve(2 * (MAX_TEXT + 1));
        m.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The sockets opened so far stay in members_, where Stop closes them.
        if (m.fd < 0) return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
        // Turns off the delay that would hold back a small text until earlier data is
        // acknowledged.
        const int on = 1;
        ::setsockopt(m.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // Read up to the own arrival notice, so that the next one joins
        // after it: notices of later arrivals then reach this one.
        std::string pending;
        char chunk[256];
        for (;;) {
            pollfd ready{m.fd, POLLIN, 0};
            // At most ten seconds for each piece, so a silent relay makes Join fail instead of
            // hang.
            if (::poll(&ready, 1, 10000) <= 0) return false;
            const ssize_t n = ::recv(m.fd, chunk, sizeof chunk, 0);
            if (n <= 0) return false;
            pending.append(chunk, static_cast<std::size_t>(n));
            if (pending.find('\0') != std::string::npos) break;
        }
        // Bytes behind the first NUL already belong to the next text: from a notice, NUL and
        // "Ver", the "Ver" is kept. The own notice is dropped and does not appear in noticeCounts.
        m.in = pending.substr(pending.find('\0') + 1);
        ::fcntl(m.fd, F_SETFL, ::fcntl(m.fd, F_GETFL) | O_NONBLOCK);
    }
    return true;
}

void Crowd::Start() { thread_ = std::thread([this] { Run(); }); }

// Texts already placed in out still go to the end, as only Fill looks at the flag.
void Crowd::StopSending() { stopSending_ = true; }

bool Crowd::WaitUntilDelivered(int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Run renews delivered_ on each pass, so this can only succeed while the thread is running.
    while (std::chrono::steady_clock::now() < deadline) {
        if (delivered_) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return delivered_;
}

void Crowd::Stop() {
    quit_ = true;
    // Run must have ended before the sockets are closed, or it would go on polling numbers that
    // may belong to other files. A second call finds no thread and no open socket.
    if (thread_.joinable()) thread_.join();
    for (Member& m : members_) {
        if (m.fd >= 0) ::close(m.fd);
        m.fd = -1;
    }
}

Tally Crowd::Totals() {
    std::lock_guard lock(mutex_);
    Tally total;
    for (const Member& m : members_) {
        total.checked += m.tally.checked;
        total.lost += m.tally.lost;
        total.repeated += m.tally.repeated;
        total.corrupted += m.tally.corrupted;
        total.notices += m.tally.notices;
        total.strangers += m.tally.strangers;
        total.bytes += m.tally.bytes;
        // The problem of the client with the lowest number, which need not be the earliest in
        // time.
        if (total.firstProblem.empty()) total.firstProblem = m.tally.firstProblem;
    }
    return total;
}

std::uint64_t Crowd::TextsSent() {
    std::lock_guard lock(mutex_);
    std::uint64_t sent = 0;
    for (const Member& m : members_) sent += static_cast<std::uint64_t>(m.sent);
    return sent;
}

int Crowd::Disconnected() {
    std::lock_guard lock(mutex_);
    int closed = 0;
    for (const Member& m : members_) closed += m.open ? 0 : 1;
    return closed;
}

std::map<std::string, int> Crowd::NoticesOfFirstClient() {
    std::lock_guard lock(mutex_);
    // The map is copied while the lock is held, so the caller can read it while Run goes on
    // counting.
    return members_.empty() ? std::map<std::string, int>{} : members_[0].checker.noticeCounts;
}

int Crowd::SentBy(int sender) {
    std::lock_guard lock(mutex_);
    // The number is not checked: it must be that of a client made by Join.
    return members_[static_cast<std::size_t>(sender)].sent;
}

// The next send of a sender: one text, or two back to back, while it has
// fewer than inFlight texts on their way.
void Crowd::Fill(Member& m, int index) {
    // Run calls this with mutex_ held and only when the member's last send has gone out whole.
    if (index >= options_.senders || stopSending_) return;
    if (m.sent + m.pendingInOut >= options_.texts) return;
    // Own texts come back through the relay and open the window again: with inFlight 4, 10 sent
    // and 6 back, the sender waits.
    if (m.sent + m.pendingInOut - m.ownSeen >= options_.inFlight) return;
    if (options_.paceMs > 0) {
        const auto now = std::chrono::steady_clock::now();
        if (now - m.lastSend < std::chrono::milliseconds(options_.paceMs)) return;
        m.lastSend = now;
    }
    m.out.clear();
    m.outDone = 0;
    const int seq = m.sent;
    MakeText(options_.seed, index, seq, scratch_, options_.longest);
    m.out.append(scratch_);
    m.out.push_back('\0');
    m.pendingInOut = 1;
    // Depends on the sequence number alone, so a run can be repeated. At 10 percent the sends that
    // start at 0, 2, 4, 6 and 8 carry two texts, those from 10 to 99 one, and at 100 it begins
    // again.
    if (seq + 1 < options_.texts && static_cast<int>(seq % 100) < options_.backToBackPercent) {
        MakeText(options_.seed, index, seq + 1, scratch_, options_.longest);
        m.out.append(scratch_);
        m.out.push_back('\0');
        m.pendingInOut = 2;
    }
}

bool Crowd::Delivered() {
    for (std::size_t s = 0; s < members_.size() && static_cast<int>(s) < options_.senders; ++s) {
        const Member& sender = members_[s];
        if (sender.pendingInOut > 0) return false;
        // A sender whose connection ended is held only to what it sent, as is everyone after
        // StopSending.
        if (!stopSending_ && sender.open && sender.sent < options_.texts) return false;
        // The sender itself is among the receivers. A Checker's number due also moves past lost
        // texts, so a loss does not keep this false; the tallies tell whether the texts were
        // right.
        for (const Member& m : members_)
            if (m.open && m.checker.next[s] < sender.sent) return false;
    }
    return true;
}

void Crowd::Run() {
    std::vector<pollfd> fds(members_.size());
    char chunk[131072];
    while (!quit_) {
        {
            // Held only for this block: the poll below may sleep for 20 ms, and readers of the
            // counters should not wait for it.
            std::lock_guard lock(mutex_);
            for (std::size_t i = 0; i < members_.size(); ++i) {
                Member& m = members_[i];
                if (m.open && m.pendingInOut == 0) Fill(m, static_cast<int>(i));
                // poll skips negative descriptors, so closed members keep their place and fds
                // stays in step with members_.
                fds[i].fd = m.open ? m.fd : -1;
                // A socket is nearly always ready for writing. Asking for that with nothing to
                // send would make the loop spin.
                fds[i].events = static_cast<short>(POLLIN | (m.pendingInOut > 0 ? POLLOUT : 0));
                fds[i].revents = 0;
            }
            delivered_ = Delivered();
        }
        if (::poll(fds.data(), fds.size(), 20) < 0 && errno != EINTR) break;

        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < members_.size(); ++i) {
            Member& m = members_[i];
            if (!m.open) continue;
            if (fds[i].revents & POLLOUT) {
                // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a
                // signal that ends the process. Fewer bytes may be taken than offered, so outDone
                // remembers where to go on.
                const ssize_t n = ::send(m.fd, m.out.data() + m.outDone, m.out.size() - m.outDone, MSG_NOSIGNAL);
                if (n > 0) {
                    m.outDone += static_cast<std::size_t>(n);
                    if (m.outDone == m.out.size()) {
                        // Counted only when the last byte is taken, both texts of a pair at once.
                        m.sent += m.pendingInOut;
                        m.pendingInOut = 0;
                    }
                } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                    m.open = false;
                }
            }
            // Hang-ups and errors go to recv as well, which returns what is still buffered and
            // then the end or the error.
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::recv(m.fd, chunk, sizeof chunk, 0);
                if (n > 0) {
                    m.in.append(chunk, static_cast<std::size_t>(n));
                    std::size_t start = 0;
                    for (;;) {
                        // A piece may hold several texts or only part of one: from "ab", NUL, "cd"
                        // the first is checked and "cd" waits in m.in for its rest.
                        const std::size_t end = m.in.find('\0', start);
                        if (end == std::string::npos) break;
                        // Fill uses the same buffer, which works because both run on this thread,
                        // one after the other.
                        scratch_.assign(m.in, start, end - start);
                        if (SenderOf(scratch_) == static_cast<int>(i)) ++m.ownSeen;
                        m.checker.Check(scratch_, m.tally);
                        start = end + 1;
                    }
                    // Removed once after the loop rather than text by text, which would move the
                    // remaining bytes each time.
                    m.in.erase(0, start);
                } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                    m.open = false;
                    // The rest of its send can no longer go out, and Delivered would wait for it
                    // without end.
                    m.pendingInOut = 0;
                }
            }
        }
    }
}

}  // namespace load
