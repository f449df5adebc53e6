// What the relay tests of this backend add to the shared relay client and
// relay thread: the relay's own side of a connection in the same process,
// and a client that reads at a pace on a thread of its own.
#pragma once

#include "support/relay_thread_host.h"  // before the system headers

#include <cstddef>
#include <string>
#include <vector>

namespace relaytest {

// The relay's own socket for a client's connection (same process), or -1.
int ServerSideOf(const RelayClient& client);
// Waits at most ms until the relay has taken everything the client sent:
// the peer has acknowledged it all (so it reached the relay's socket) and
// none of it is left there unread.
bool WaitUntilRelayHasRead(const RelayClient& client, int ms = 3000);
// Gives the relay's socket for a client's connection a send buffer of that
// size (same process).
bool SetServerSendBuffer(const RelayClient& client, int bytes);

// A client that reads on a thread of its own, at about bytesPerSecond (0:
// as fast as it can), until its connection ends; then it closes it, as a
// client does at the end of the stream. It keeps every text.
class PacedReader {
public:
    PacedReader(RelayClient client, long bytesPerSecond);
    ~PacedReader();  // closes the connection if it is still open
    PacedReader(const PacedReader&) = delete;
    PacedReader& operator=(const PacedReader&) = delete;

    // Waits at most ms until count texts starting with prefix have come.
    bool WaitFor(const std::string& prefix, std::size_t count, int ms);
    // Waits at most ms until the connection has ended.
    bool WaitForEnd(int ms);

    struct Result {
        std::vector<std::string> texts;  // in the order they came
        std::string rest;                // bytes after the last whole text
        bool ended = false;              // the connection has ended
        bool reset = false;              // with a reset, not with the end of the stream
    };
    Result Now();

private:
    void Run();
    struct State;
    State* state_;
};

}  // namespace relaytest
