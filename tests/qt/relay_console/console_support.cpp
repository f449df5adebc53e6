#include "console_support.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace relaytest;

namespace relayconsole {

std::vector<std::string> OnLoopback(std::vector<std::string> more) {
    std::vector<std::string> arguments{"--bind", "127.0.0.1", "--port", "0"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

void Join(RelayClient& client, int port) {
    ASSERT_TRUE(client.Connect(port));
    ASSERT_EQ(client.Read(), ARRIVED);
}

void JoinFrom(RelayClient& client, const char* source, const char* host, int port) {
    ASSERT_TRUE(client.ConnectFrom(source, host, port)) << source;
    ASSERT_EQ(client.Read(), std::string("Verbindung von ") + source + " erhalten.") << source;
}

std::string ErrorLine(const char* message, int code) { return "Error: " + ReportLine(message, code) + "\n"; }

void ExpectStopped(RelayProcess& relay, std::vector<RelayClient*> clients, int signal) {
    relay.Signal(signal);
    for (RelayClient* client : clients) {
        // Texts sent earlier may still come first.
        EXPECT_TRUE(client->ReadUntil(STOPPING));
        EXPECT_TRUE(client->ReadsEnd());
        client->Close();  // as a client does at the end of the stream: the stop waits for it
    }
    EXPECT_EQ(relay.WaitForExit(EXIT_MS), 0) << relay.Errors();
}

TempFile::TempFile(const std::string& content) {
    char folder[] = "/tmp/plaudo-relay-file-XXXXXX";
    if (::mkdtemp(folder)) folder_ = folder;
    path_ = folder_ + "/plaudo-relay.conf";
    Write(content);
}

TempFile::~TempFile() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

// Written beside it and renamed, so that a reader never sees half of it.
void TempFile::Write(const std::string& content) const {
    const std::string next = path_ + ".new";
    std::ofstream(next, std::ios::binary) << content;
    std::filesystem::rename(next, path_);
}

}  // namespace relayconsole
