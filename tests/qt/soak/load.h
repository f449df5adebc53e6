// A crowd of plain clients on 127.0.0.1 that talk through a relay and check
// everything they receive: every text of every sender, byte for byte, each
// sender's texts in the order they were sent.
//
// Each text tells who sent it: its first byte is 0x80 plus the sender's
// number, and the rest follows from (seed, sender, sequence number) alone.
// So a receiver knows for every text what it must be, and tells apart lost,
// repeated or reordered texts from corrupted ones.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace load {

inline constexpr int MAX_SENDERS = 64;
inline constexpr int MAX_TEXT = 33000;

// The text number seq of sender (0 to MAX_SENDERS - 1): 1 to longest bytes
// (at most MAX_TEXT),
// never NUL, CR LF pairs inside (never a lone CR or LF), every other byte
// value from 0x01 to 0xFF. Written into out, which keeps its capacity.
void MakeText(std::uint64_t seed, int sender, int seq, std::string& out, int longest = MAX_TEXT);
// The sender a text names, or -1 when its first byte names none.
int SenderOf(const std::string& text);

// What one receiver's checks found, added up over the receivers.
struct Tally {
    std::uint64_t checked = 0;     // texts that were exactly the next one expected
    std::uint64_t lost = 0;        // expected texts skipped over
    std::uint64_t repeated = 0;    // a text of a sender seen again, or earlier than due
    std::uint64_t corrupted = 0;   // a text that is no text of its sender at all
    std::uint64_t notices = 0;     // the relay's own notices
    std::uint64_t strangers = 0;   // texts that are neither
    std::uint64_t bytes = 0;       // bytes received
    std::string firstProblem;      // a description of the first fault seen
};

// Checks the texts of one receiver as they arrive.
struct Checker {
    std::uint64_t seed = 0;
    int longest = MAX_TEXT;
    int next[MAX_SENDERS] = {};    // per sender: the sequence number due next
    std::string expected;          // scratch, keeps its capacity
    std::map<std::string, int> noticeCounts;

    void Check(const std::string& text, Tally& tally);
};

// True for a notice of the relay: arrival, closing, failure, stop, refusal.
bool IsNotice(const std::string& text);

struct Options {
    int clients = 63;
    int senders = 63;          // the first this many clients send; the others only read
    int texts = 200;           // per sender; senders stop earlier at StopSending()
    int inFlight = 4;          // texts a sender may have out before its own come back
    int backToBackPercent = 10;  // share of sends that carry two texts at once
    std::uint64_t seed = 1;
    int longest = MAX_TEXT;    // the longest text
    int paceMs = 0;            // a sender starts a send at most this often (0: as fast as it can)
};

// Runs the crowd on a thread of its own. Non-blocking sockets, one poll loop.
class Crowd {
public:
    ~Crowd();
    // Connects the clients one after the other, each read up to its own
    // arrival notice. False when one could not connect.
    bool Join(int port, const Options& options);
    void Start();
    // From now on no sender starts a new text.
    void StopSending();
    // Waits until every receiver has every text that was sent, or ms passed.
    bool WaitUntilDelivered(int ms);
    // Ends the thread and closes the sockets.
    void Stop();

    Tally Totals();
    std::uint64_t TextsSent();   // texts sent whole, all senders
    int Disconnected();          // clients whose connection ended
    // Notices as the first client saw them, with their counts.
    std::map<std::string, int> NoticesOfFirstClient();
    // Texts the given sender sent whole.
    int SentBy(int sender);

private:
    struct Member {
        int fd = -1;
        bool open = true;
        std::string in;            // received bytes of a text not yet ended
        std::string out;           // bytes of the current send not yet taken
        std::size_t outDone = 0;
        int sent = 0;              // texts handed to the socket whole
        int pendingInOut = 0;      // texts in out
        int ownSeen = 0;           // own texts that came back
        std::chrono::steady_clock::time_point lastSend{};
        Checker checker;
        Tally tally;
    };

    void Run();
    void Fill(Member& m, int index);
    bool Delivered();

    Options options_;
    std::vector<Member> members_;
    std::thread thread_;
    std::atomic<bool> stopSending_{false};
    std::atomic<bool> quit_{false};
    std::atomic<bool> delivered_{false};
    std::mutex mutex_;  // guards the members' tallies and counters for readers
    std::string scratch_;
};

}  // namespace load
