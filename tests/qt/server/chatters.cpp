/*
 * Runs a group of relay clients on one thread that both sends numbered, time-stamped texts and
 * checks what comes back. Join connects the members and starts the thread, and Start and Finish
 * steer it through atomic flags. Run sends what is due, waits in select and has Receive cut each
 * stream at its NULs, and Take tallies the texts. The tallies are shared with the caller under
 * mutex_, while the members belong to the thread as long as it runs. Finish and Leave end the
 * thread for good, so a later Start sends nothing.
 */
#include "chatters.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace relaytest {

namespace {

using Clock = std::chrono::steady_clock;

long long MicrosecondsNow() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

// "chat SENDER NUMBER SENT-AT-µs " and filler up to length bytes.
std::string ChatText(int sender, int number, long long sentAt, int length) {
    // The longest head is 50 characters, with both ints and the time at full width, so it is never
    // cut.
    char head[64];
    const int n = std::snprintf(head, sizeof head, "chat %d %d %lld ", sender, number, sentAt);
    std::string text(head, static_cast<std::size_t>(n));
    // The letter follows from sender, number and position: sender 2, number 3, position 30 gives
    // 35 % 26 = 9, a 'j'. A length below the head's adds no filler.
    for (int i = n; i < length; ++i) text += static_cast<char>('a' + (sender + number + i) % 26);
    return text;
}

bool IsChatText(const std::string& text, int* sender, int* number, long long* sentAt) {
    int used = 0;
    // %n does not count towards the 3. It leaves in used the index where the filler starts, the
    // same position ChatText counted from.
    if (std::sscanf(text.c_str(), "chat %d %d %lld %n", sender, number, sentAt, &used) != 3 || used == 0) return false;
    for (std::size_t i = static_cast<std::size_t>(used); i < text.size(); ++i)
        if (text[i] != static_cast<char>('a' + (*sender + *number + static_cast<int>(i)) % 26)) return false;
    return true;
}

}  // namespace

Chatters::~Chatters() { Leave(); }

// The thread must have ended before the clients are touched, because Run uses them without a lock.
// After Finish there is nothing left to join.
void Chatters::Leave() {
    quit_ = true;
    if (thread_.joinable()) thread_.join();
    // Each leaves in order, as a client does: a close while the others'
    // leave notices still come would be a reset, which the relay reports.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(3);
    // All members share one deadline: if the first takes 2 s, 1 s is left for the rest, and after
    // that each gets 0.
    for (Member& m : members_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        m.client.Leave(static_cast<int>(std::max<long long>(left, 0)));
    }
}

bool Chatters::Join(int port, int count) {
    for (int i = 0; i < count; ++i) {
        Member& m = members_.emplace_back();
        m.expected.assign(static_cast<std::size_t>(count), 0);
        if (!m.client.Connect(port)) return false;
        const plat::DWORD bound = 5000;  // a send that cannot go out fails the run instead of hanging it
        plat::setsockopt(m.client.Socket(), plat::SOL_SOCKET, plat::SO_SNDTIMEO, reinterpret_cast<const char*>(&bound),
                         sizeof bound);
        if (!m.client.Read()) return false;  // its first text is its own arrival
    }
    // Started last, as growing members_ would move the members under the running thread.
    thread_ = std::thread([this] { Run(); });
    return true;
}

void Chatters::Start(int paceMs, int length) {
    paceMs_ = paceMs;
    length_ = length;
    // Set last: the thread reads the pace and length only after it has seen this flag.
    sending_ = true;
}

bool Chatters::Finish(int ms) {
    sending_ = false;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
    // Run clears this at the top of a pass, when no send is under way, so tally_.sent is final
    // once the wait ends.
    stopAsked_ = true;
    while (stopAsked_ && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    bool complete = false;
    while (!complete && Clock::now() < deadline) {
        {
            std::lock_guard lock(mutex_);
            const int open = static_cast<int>(members_.size()) - tally_.closed;
            // With 200 texts sent and 10 chatters open, 2000 must arrive. Misordered ones count
            // too, so that they do not hold the wait until the deadline.
            complete = tally_.delivered + tally_.misordered >= tally_.sent * static_cast<std::uint64_t>(open);
        }
        if (!complete) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    quit_ = true;
    if (thread_.joinable()) thread_.join();
    return complete;
}

Chatters::Tally Chatters::Totals() {
    std::lock_guard lock(mutex_);
    return tally_;
}

Chatters::Window Chatters::TakeWindow() {
    std::lock_guard lock(mutex_);
    Window window;
    window.worstMs = windowWorstMs_;
    std::uint64_t total = 0;
    for (std::uint64_t count : windowCounts_) total += count;
    std::uint64_t seen = 0;
    // Walks up to the bucket where half the texts are reached: 3 texts in bucket 12 and 2 in
    // bucket 40 give 6 >= 5 at bucket 12, so 1.2 ms. Without texts the median stays 0.
    for (std::size_t i = 0; i < windowCounts_.size() && total > 0; ++i) {
        seen += windowCounts_[i];
        if (2 * seen >= total) {
            window.medianMs = static_cast<double>(i) / 10.0;
            break;
        }
    }
    windowCounts_.assign(windowCounts_.size(), 0);
    windowWorstMs_ = 0;
    return window;
}

std::map<std::string, std::uint64_t> Chatters::Others() {
    std::lock_guard lock(mutex_);
    return others_;
}

// Sends what is due, then waits for texts until the next send is due.
void Chatters::Run() {
    const int count = static_cast<int>(members_.size());
    Clock::time_point start{};
    bool started = false;
    while (!quit_) {
        const Clock::time_point now = Clock::now();
        // Caps the wait in select at 5 ms, so that changed flags are noticed soon.
        long long nextDueUs = 5000;
        if (stopAsked_ && !sending_) stopAsked_ = false;
        if (sending_) {
            if (!started) {
                start = now;
                started = true;
            }
            const long long paceUs = paceMs_ * 1000LL;
            for (int i = 0; i < count; ++i) {
                Member& m = members_[static_cast<std::size_t>(i)];
                if (!m.client.Connected()) continue;
                for (;;) {
                    // Due times count from the start, so delays do not add up and late texts are
                    // caught up in this loop. At 20 ms and 10 chatters, member 3's third text is
                    // due at 40000 + 6000 µs.
                    const long long dueUs = m.sent * paceUs + i * paceUs / count;
                    const long long left =
                        dueUs - std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
                    if (left > 0) {
                        if (left < nextDueUs) nextDueUs = left;
                        break;
                    }
                    std::string text = ChatText(i, m.sent, MicrosecondsNow(), length_);
                    text += '\0';
                    // A failed send is not counted, and the next pass tries the same number again.
                    if (!m.client.Send(text)) break;
                    ++m.sent;
                    std::lock_guard lock(mutex_);
                    ++tally_.sent;
                }
            }
        }
        plat::fd_set readable;
        plat::SocketSetClear(&readable);
        for (Member& m : members_)
            if (m.client.Connected()) plat::SocketSetAdd(m.client.Socket(), &readable);
        // With no connection left there is nothing to wait on, and the sleep keeps the loop from
        // spinning until quit_ is set.
        if (readable.fd_count == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        plat::timeval wait{0, static_cast<long>(nextDueUs)};
        if (plat::select(0, &readable, nullptr, nullptr, &wait) <= 0) continue;
        for (int i = 0; i < count; ++i) {
            const RelayClient& client = members_[static_cast<std::size_t>(i)].client;
            if (client.Connected() && plat::SocketSetHas(client.Socket(), &readable)) Receive(i);
        }
    }
}

void Chatters::Receive(int index) {
    Member& m = members_[static_cast<std::size_t>(index)];
    char chunk[65536];
    const int n = plat::recv(m.client.Socket(), chunk, sizeof chunk, 0);
    if (n <= 0) {
        m.client.Close();
        std::lock_guard lock(mutex_);
        ++tally_.closed;
        return;
    }
    std::string& pending = m.client.pending;
    pending.append(chunk, static_cast<std::size_t>(n));
    // Held for the whole chunk, because Take relies on both the lock and receiver_.
    std::lock_guard lock(mutex_);
    receiver_ = index;
    std::size_t at = 0;
    for (std::size_t end; (end = pending.find('\0', at)) != std::string::npos; at = end + 1)
        Take(pending.substr(at, end - at));
    // Keeps the start of a text whose NUL has yet to come.
    pending.erase(0, at);
}

void Chatters::Take(const std::string& text) {
    Member& m = members_[static_cast<std::size_t>(receiver_)];
    int sender = 0;
    int number = 0;
    long long sentAt = 0;
    if (!IsChatText(text, &sender, &number, &sentAt) || sender < 0 ||
        sender >= static_cast<int>(members_.size())) {
        ++others_[text.substr(0, 60)];
        return;
    }
    int& due = m.expected[static_cast<std::size_t>(sender)];
    if (number == due)
        ++tally_.delivered;
    else
        ++tally_.misordered;
    // Goes on from the number received, so a gap counts once: if 5 is due and 7 comes, that is one
    // misordered text, and 8 is in order again.
    due = number + 1;
    const double ms = static_cast<double>(MicrosecondsNow() - sentAt) / 1000.0;
    if (ms > tally_.worstMs) tally_.worstMs = ms;
    if (ms > windowWorstMs_) windowWorstMs_ = ms;
    if (windowCounts_.empty()) windowCounts_.assign(10001, 0);
    // 12.34 ms goes to bucket 123, and 1000 ms or more to the last one, 10000.
    ++windowCounts_[ms < 1000.0 ? static_cast<std::size_t>(ms * 10.0) : windowCounts_.size() - 1];
}

}  // namespace relaytest
