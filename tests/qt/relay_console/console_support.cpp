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

Joined::~Joined() {
    if (client.fd >= 0) ::close(client.fd);
}

void Join(Joined& joined, int port) {
    joined.client.fd = ConnectTo(port);
    ASSERT_GE(joined.client.fd, 0);
    ASSERT_EQ(ReadText(joined.client, READ_MS), ARRIVED);
}

void JoinFrom(Joined& joined, const char* source, const char* host, int port) {
    joined.client.fd = ConnectFrom(source, host, port);
    ASSERT_GE(joined.client.fd, 0) << source;
    ASSERT_EQ(ReadText(joined.client, READ_MS), std::string("Verbindung von ") + source + " erhalten.") << source;
}

bool SendText(Client& client, const std::string& text) { return SendBytes(client.fd, text + '\0'); }

std::string ErrorLine(const char* message, int code) {
    std::string text = ReportText(message, code);
    std::string line = "Error: ";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool lineBreak = text[i] == '\n' || text[i] == '\r';
        if (!lineBreak)
            line += text[i];
        else if (i + 1 == text.size() || (text[i + 1] != '\n' && text[i + 1] != '\r'))
            line += ' ';
    }
    return line + "\n";
}

void ExpectStopped(RelayProcess& relay, std::vector<Client*> clients, int signal) {
    relay.Signal(signal);
    for (Client* client : clients) {
        // Texts sent earlier may still come first.
        std::optional<std::string> text;
        do text = ReadText(*client, READ_MS);
        while (text && *text != STOPPING);
        EXPECT_EQ(text, STOPPING);
        EXPECT_TRUE(ReadsEnd(*client, READ_MS));
        ::close(client->fd);  // as a client does at the end of the stream: the stop waits for it
        client->fd = -1;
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
