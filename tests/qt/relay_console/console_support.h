// What the console relay's tests share: their bounds, clients that join
// and the relay's stop as its clients see it.
#pragma once

#include "../server/relay_support.h"  // before the system headers

#include <signal.h>

#include <string>
#include <vector>

#include "relay_process.h"

namespace relayconsole {

// Generous bounds: the relay acts within a pass of 250 ms; these only keep
// a broken relay from hanging the test.
inline constexpr int EXIT_MS = 5000;
inline constexpr int READ_MS = 5000;

// The arguments for a relay on 127.0.0.1 on a port the system picks.
std::vector<std::string> OnLoopback(std::vector<std::string> more = {});

// A client that closes its connection when it goes.
struct Joined {
    relaytest::Client client;
    ~Joined();
};

// Connects to 127.0.0.1 and reads the notice of its own arrival.
void Join(Joined& joined, int port);
// Connects from source to host and reads the notice of its own arrival.
void JoinFrom(Joined& joined, const char* source, const char* host, int port);

bool SendText(relaytest::Client& client, const std::string& text);

// What a report looks like on the relay's standard error.
std::string ErrorLine(const char* message, int code);

// Its stop: every client is told, then the relay ends its side, and the
// program ends with 0 once each client has ended its own.
void ExpectStopped(RelayProcess& relay, std::vector<relaytest::Client*> clients, int signal = SIGTERM);

// A file in a folder of its own, removed with it.
class TempFile {
public:
    explicit TempFile(const std::string& content = "");
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    void Write(const std::string& content) const;
    const std::string& Path() const { return path_; }

private:
    std::string folder_;
    std::string path_;
};

}  // namespace relayconsole
