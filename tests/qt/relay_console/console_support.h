// What the console relay's tests share: clients that join, the relay's
// stop as its clients see it, its lines and files for its settings.
#pragma once

#include "support/relay_thread_host.h"  // before the system headers

#include <signal.h>

#include <string>
#include <vector>

#include "support/qt/relay_process.h"

namespace relayconsole {

using relaytest::RelayClient;
using relaytest::RelayProcess;

// A generous bound for the relay's exit.
inline constexpr int EXIT_MS = 5000;

// The arguments for a relay on 127.0.0.1 on a port the system picks.
std::vector<std::string> OnLoopback(std::vector<std::string> more = {});

// Connects to 127.0.0.1 and reads the notice of its own arrival.
void Join(RelayClient& client, int port);
// Connects from source to host and reads the notice of its own arrival.
void JoinFrom(RelayClient& client, const char* source, const char* host, int port);

// What a report looks like on the relay's standard error.
std::string ErrorLine(const char* message, int code);

// Its stop: every client is told, then the relay ends its side, and the
// program ends with 0 once each client has ended its own.
void ExpectStopped(RelayProcess& relay, std::vector<RelayClient*> clients, int signal = SIGTERM);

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
