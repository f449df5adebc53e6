// The console relay's settings: read from its command line and its
// configuration file, and what they make of a new connection.
//
// The file holds one option per line in the command line's words without
// the dashes ("allow 192.168.1.0/24", "max-clients 20", "verbose"), an
// optional "=" between name and value, "#" to the end of a line a comment.
// Options of the command line add to the file's: its addresses and
// networks join the file's lists, its numbers and flags take the place of
// the file's. Several files add up the same way, each over the ones before.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/relay_server.h"

inline constexpr int MAX_CLIENTS = 63;

// An IPv4 network: every address whose bits under mask are address's.
struct Network {
    std::uint32_t address;  // host order, the bits outside mask 0
    std::uint32_t mask;
};

// What one source of settings names; the rest it leaves to the others.
struct SettingsLayer {
    std::optional<std::uint16_t> port;  // host order
    std::vector<std::uint32_t> binds;   // host order, each once
    std::vector<Network> allowed;
    std::optional<int> maxPerAddress;
    std::optional<int> maxClients;
    bool verbose = false;
    std::optional<std::string> name;  // as the system gave it (UTF-8 on Linux)
    bool noAnnounce = false;
};

// A configuration file the command line names.
struct ConfigFile {
    std::string path;
    bool optional;  // one that does not exist adds nothing
};

// The command line: its settings and what it asks for besides.
struct CommandLine {
    SettingsLayer settings;
    std::vector<ConfigFile> configFiles;  // in the order given
    bool help = false;
    bool version = false;
};

// The settings the relay runs with.
struct RelaySettings {
    std::uint16_t port;                // host order
    std::vector<std::uint32_t> binds;  // host order; empty: every interface
    std::vector<Network> allowed;      // empty: everybody
    int maxPerAddress;                 // 0: no limit
    int maxClients;                    // 1 to MAX_CLIENTS
    bool verbose;
    bool announce;     // announced on the local network while it listens
    std::string name;  // its instance name there; empty: the machine's name
};

// Reads the command line (argv[1] onwards). Empty, or what is wrong with
// it: a problem, then the value concerned in quotes.
std::string ParseCommandLine(int argc, char** argv, CommandLine& line);

// Adds a configuration file's settings to layer, as the command line adds
// to a file's. Empty, or what is wrong: "FILE: ..." when it cannot be
// read, "FILE:LINE: ..." for a bad line; layer is then as it was. An
// optional file that does not exist adds nothing and sets *missing.
std::string ReadConfigFile(const ConfigFile& file, SettingsLayer& layer, bool* missing = nullptr);

// The file's settings with the command line's added, over the defaults.
RelaySettings CombineSettings(const SettingsLayer& file, const SettingsLayer& commandLine);

// The listening addresses the settings name, with their port.
std::vector<plat::sockaddr_in> ListenAddresses(const RelaySettings& settings);

// What the settings make of a connection from peer (host order) that holds
// fromPeer connections already while clientCount clients are served. A
// refusal names its reason: "not allowed", "too many from this address"
// or "full".
Admission Decide(const RelaySettings& settings, std::uint32_t peer, int fromPeer, int clientCount,
                 const char** reason);
