// Clients that chat through the relay at a steady pace, on a thread of
// their own, over the platform's socket layer. Each checks what it
// receives: every text of every chatter, whole and in the order it was
// sent, and how long the text took to reach it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/relay_client.h"

namespace relaytest {

class Chatters {
public:
    ~Chatters();

    // Connects count clients one after the other, each read up to its own
    // arrival notice. False when one could not.
    bool Join(int port, int count);
    // From now on each sends a text of about length bytes every paceMs, the
    // chatters spread evenly over the pace.
    void Start(int paceMs, int length = 40);
    // Stops sending, waits at most ms until every text sent has reached
    // every chatter that is still connected, and ends the thread. False
    // when not all arrived.
    bool Finish(int ms = 20000);
    // Ends the thread, and every chatter leaves in order (within 3 s in
    // all).
    void Leave();

    struct Tally {
        std::uint64_t sent = 0;        // texts sent, all chatters
        std::uint64_t delivered = 0;   // texts received that were the next one due from their sender
        std::uint64_t misordered = 0;  // texts received out of turn or damaged
        double worstMs = 0;            // the longest any text took to reach a chatter
        int closed = 0;                // chatters whose connection ended
    };
    Tally Totals();
    // How long the texts took since the last call: their median and the
    // worst, in ms.
    struct Window {
        double medianMs = 0;
        double worstMs = 0;
    };
    Window TakeWindow();
    // Every text received that was no chatter's, with how many chatters
    // got it (texts cut to 60 bytes).
    std::map<std::string, std::uint64_t> Others();

private:
    struct Member {
        RelayClient client;  // its pending bytes: of a text not yet ended
        int sent = 0;
        std::vector<int> expected;  // per sender: the number due next
    };

    void Run();
    void Receive(int index);
    void Take(const std::string& text);

    std::vector<Member> members_;
    std::thread thread_;
    std::atomic<bool> sending_{false};
    std::atomic<bool> stopAsked_{false};  // until the thread has seen sending_ false: it sends no more
    std::atomic<bool> quit_{false};
    int paceMs_ = 0;
    int length_ = 0;
    std::mutex mutex_;  // guards what follows
    Tally tally_;
    std::vector<std::uint64_t> windowCounts_;  // texts per tenth of a millisecond taken, the last for 1 s and more
    double windowWorstMs_ = 0;
    std::map<std::string, std::uint64_t> others_;
    int receiver_ = 0;  // the member whose texts Take looks at
};

}  // namespace relaytest
