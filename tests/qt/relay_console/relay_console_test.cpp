// plaudo-relay driven as a child process on 127.0.0.1: what is its own,
// its command line, standard error, signals, exit codes and installation.
// The cases that every host of the relay shares are in tests/relay.
#include "../server/relay_support.h"  // before the system headers

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <fstream>
#include <sstream>

#include "console_support.h"

using namespace relayconsole;
using namespace relaytest;

namespace {

TEST(RelayConsole, CommandLine) {
    struct Case {
        std::vector<std::string> arguments;
        int code;
        bool onStandardOutput;
        std::string shows;
    };
    const Case cases[] = {
        {{"--help"}, 0, true, "--bind ADDRESS"},
        {{"--version"}, 0, true, "plaudo-relay " PLAUDO_VERSION "\n"},
        {{"--verbose", "--bogus"}, 2, false, "unknown option '--bogus'"},
        {{"--port"}, 2, false, "missing value for '--port'"},
        {{"--port", "2049", "--bind"}, 2, false, "missing value for '--bind'"},
        {{"--bind", "localhost"}, 2, false, "not 'localhost'"},
        {{"--bind", "127.0.0.256"}, 2, false, "not '127.0.0.256'"},
        {{"--bind=1.2.3"}, 2, false, "not '1.2.3'"},
        {{"--bind", "1.2.3.4.5"}, 2, false, "not '1.2.3.4.5'"},
        {{"--bind", "010.0.0.1"}, 2, false, "not '010.0.0.1'"},
        {{"2048"}, 2, false, "unexpected argument '2048'"},
    };
    for (const Case& c : cases) {
        RelayProcess relay(c.arguments);
        EXPECT_EQ(relay.WaitForExit(EXIT_MS), c.code) << c.arguments[0];
        const std::string shown = c.onStandardOutput ? relay.Output() : relay.Errors();
        EXPECT_NE(shown.find(c.shows), std::string::npos) << shown;
    }
}

// The port is read as the chat program reads "ServerPort": the low 16 bits
// of the leading number; none lets the system pick one.
TEST(RelayConsole, PortIsTheLeadingNumbersLow16Bits) {
    const struct {
        const char* text;
        int port;  // 0: any the system picks
    } cases[] = {{"70000", 4464}, {" +4465 x", 4465}, {"--port=4466", 4466}, {"abc", 0}};
    for (const auto& c : cases) {
        std::vector<std::string> arguments{"--bind", "127.0.0.1"};
        if (std::strncmp(c.text, "--", 2) == 0) {
            arguments.push_back(c.text);
        } else {
            arguments.push_back("--port");
            arguments.push_back(c.text);
        }
        RelayProcess relay(arguments);
        const int port = relay.Port();
        if (c.port != 0)
            EXPECT_EQ(port, c.port) << c.text;
        else
            EXPECT_GT(port, 0) << c.text;
        RelayClient joined;
        Join(joined, port);
        ExpectStopped(relay, {&joined}, SIGINT);
    }
}

// With --verbose every notice is on standard error too, without it only
// the start line.
TEST(RelayConsole, WithVerboseItWritesTheNotices) {
    for (const bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "--verbose" : "quiet");
        RelayProcess relay(OnLoopback(verbose ? std::vector<std::string>{"--verbose"} : std::vector<std::string>{}));
        const int port = relay.Port();
        ASSERT_GT(port, 0) << relay.Errors();
        RelayClient anna, bert;
        Join(anna, port);
        Join(bert, port);
        EXPECT_EQ(anna.Read(), ARRIVED);
        bert.Close();
        EXPECT_EQ(anna.Read(), CLOSED);
        ExpectStopped(relay, {&anna});

        std::string expected = "Info: listening on 127.0.0.1:" + std::to_string(port) + "\n";
        if (verbose)
            expected += "Notice: " + ARRIVED + "\nNotice: " + ARRIVED + "\nNotice: " + CLOSED + "\nNotice: " + STOPPING + "\n";
        EXPECT_EQ(relay.Errors(), expected);
    }
}

// SIGHUP without a configuration file to read again stops it too.
TEST(RelayConsole, SigtermSigintAndSighupTellEveryClientAndEndWithZero) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        RelayProcess relay(OnLoopback());
        const int port = relay.Port();
        ASSERT_GT(port, 0) << relay.Errors();
        RelayClient clients[3];
        for (RelayClient& joined : clients) ASSERT_NO_FATAL_FAILURE(Join(joined, port));
        const auto start = std::chrono::steady_clock::now();
        ExpectStopped(relay, {&clients[0], &clients[1], &clients[2]}, signal);
        const auto took = std::chrono::steady_clock::now() - start;
        std::printf("stopped in %lld ms\n",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
        EXPECT_EQ(relay.Errors().find("Error"), std::string::npos) << relay.Errors();
    }
}

// A start that fails ends with 1 and the relay's report as its only line.
TEST(RelayConsole, FailedStartEndsWithOneAndTheReport) {
    const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    ASSERT_EQ(::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length), 0);

    const char* bindFailed = "Das Server-Socket konnte nicht auf den angegebenen Port gebunden werden%s";
    const struct {
        std::vector<std::string> arguments;
        int code;
    } cases[] = {
        {{"--bind", "127.0.0.1", "--port", std::to_string(ntohs(address.sin_port))}, plat::WSAEADDRINUSE},
        {{"--bind", "192.0.2.1"}, plat::WSAEADDRNOTAVAIL},  // an address this machine does not have
    };
    for (const auto& c : cases) {
        RelayProcess relay(c.arguments);
        EXPECT_EQ(relay.WaitForExit(EXIT_MS), 1) << c.arguments[1];
        EXPECT_EQ(relay.Errors(), ErrorLine(bindFailed, c.code));
    }
    ::close(taken);
}

// A relay that stops because accept failed (here: out of descriptors) has
// failed, although its clients are told it stops as they would be on
// SIGTERM: exit code 1, so that a service manager restarts it.
TEST(RelayConsole, FailedAcceptStopsItWithOne) {
    RelayProcess relay(OnLoopback(), {.maxFiles = 16});
    const int port = relay.Port();
    ASSERT_GT(port, 0) << relay.Errors();
    std::vector<RelayClient> clients(16);
    std::size_t joined = 0;
    const std::string failure =
        ErrorLine("FEHLER beim Plaudo-Server: accept() ist fehlgeschlagen%s", plat::WSAEMFILE);
    while (joined < clients.size() && relay.Errors().find(failure) == std::string::npos) {
        ASSERT_TRUE(clients[joined].Connect(port));
        if (clients[joined].Read(1000) != ARRIVED) break;
        ++joined;
    }
    ASSERT_TRUE(relay.WaitForError(failure, READ_MS)) << relay.Errors();
    EXPECT_GT(joined, 0u);
    for (std::size_t i = 0; i < joined; ++i) {
        std::optional<std::string> text;
        do text = clients[i].Read();
        while (text && *text == ARRIVED);
        EXPECT_EQ(text, STOPPING) << i;
    }
    EXPECT_EQ(relay.WaitForExit(EXIT_MS), 1);
}

// Forty readers take nothing for a while, so that a flood waits in the
// relay's queues for them, then read it all and leave: the relay's
// resident size grows with the queues and comes back when they are gone.
TEST(RelayConsole, ItsMemoryComesBackWhenTheClientsHaveLeft) {
    constexpr int READERS = 40;
    constexpr int COUNT = 20;  // texts of 30,000 bytes
    RelayProcess relay(OnLoopback());
    const int port = relay.Port();
    ASSERT_GT(port, 0) << relay.Errors();
    std::vector<RelayClient> readers(READERS);
    for (RelayClient& reader : readers) ASSERT_TRUE(reader.Connect(port, 8192));
    RelayClient flooder;
    Join(flooder, port);
    const long before = relay.StatusKilobytes("VmRSS");

    const int flood = static_cast<int>(flooder.Socket());
    PacedReader echo(std::move(flooder), 0);
    const std::string text = std::string(30000, 'f') + '\0';
    std::thread flooding([&] {
        for (int k = 0; k < COUNT; ++k) SendBytes(flood, text);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the readers' queues fill meanwhile
    const long peak = relay.StatusKilobytes("VmRSS");
    {
        std::vector<std::unique_ptr<PacedReader>> reading;
        for (RelayClient& reader : readers) reading.push_back(std::make_unique<PacedReader>(std::move(reader), 0));
        flooding.join();
        EXPECT_TRUE(echo.WaitFor(std::string(30, 'f'), COUNT, 30000));
        for (auto& reader : reading) EXPECT_TRUE(reader->WaitFor(std::string(30, 'f'), COUNT, 30000));
    }  // the readers leave
    ::shutdown(flood, SHUT_WR);
    EXPECT_TRUE(echo.WaitForEnd(5000));  // its reader closes it
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // a pass or two gives the buffers back
    const long after = relay.StatusKilobytes("VmRSS");

    EXPECT_GT(peak, before + 2048) << "the queues were not used: " << before << " KB, then " << peak << " KB";
    EXPECT_LT(after, before + 1024) << before << " KB, " << peak << " KB with the queues full, " << after << " KB";
    relay.Signal(SIGTERM);
    EXPECT_EQ(relay.WaitForExit(EXIT_MS), 0) << relay.Errors();
}

std::string RunCommand(const std::string& command, int* status) {
    std::string said;
    FILE* output = ::popen((command + " 2>&1").c_str(), "r");
    if (!output) {
        *status = -1;
        return said;
    }
    char chunk[4096];
    while (std::size_t n = std::fread(chunk, 1, sizeof chunk, output)) said.append(chunk, n);
    *status = ::pclose(output);
    return said;
}

// cmake --install (here only its relay component, into a folder of its
// own through DESTDIR) puts the relay, its manual page, its configuration
// file and its two systemd units in place, the units naming the installed
// binary and where the settings are; the file holds only comments; each
// unit's command line starts the relay with the installed files alone (the
// template's without a PORT.conf); each unit passes systemd's own check,
// which also looks up the manual page the unit names.
TEST(RelayConsole, InstallsWithUnitsThatVerify) {
    char folder[] = "/tmp/plaudo-relay-install-XXXXXX";
    ASSERT_TRUE(::mkdtemp(folder));
    const std::string root = folder;
    const std::string prefix = root + PLAUDO_INSTALL_PREFIX;
    int status = 0;
    const std::string said = RunCommand(
        "DESTDIR=" + root + " \"" PLAUDO_CMAKE "\" --install \"" PLAUDO_BUILD_DIR "\" --component relay", &status);
    ASSERT_EQ(status, 0) << said;
    const std::string binary = root + PLAUDO_RELAY_INSTALLED;
    EXPECT_EQ(::access(binary.c_str(), X_OK), 0) << binary;
    const std::string manual = prefix + "/share/man/man1/plaudo-relay.1.gz";
    EXPECT_EQ(::access(manual.c_str(), R_OK), 0) << manual;

    const std::string config = root + PLAUDO_RELAY_CONFIG_INSTALLED;
    std::ifstream configIn(config);
    ASSERT_TRUE(configIn) << config;
    for (std::string line; std::getline(configIn, line);) EXPECT_TRUE(line.empty() || line[0] == '#') << line;

    const std::string settingsFolder = std::filesystem::path(PLAUDO_RELAY_CONFIG_INSTALLED).parent_path();
    const std::string installed = "\nExecStart=" PLAUDO_RELAY_INSTALLED;
    const bool canVerify = std::system("command -v systemd-analyze >/dev/null 2>&1") == 0;
    const std::pair<std::string, std::string> units[] = {
        {"plaudo-relay.service", installed + " --config " PLAUDO_RELAY_CONFIG_INSTALLED "\n"},
        {"plaudo-relay@.service", installed + " --config " PLAUDO_RELAY_CONFIG_INSTALLED " --optional-config " +
                                      settingsFolder + "/%i.conf --port %i\n"},
    };
    for (const auto& [unitName, execStart] : units) {
        SCOPED_TRACE(unitName);
        std::ifstream in(prefix + "/lib/systemd/system/" + unitName);
        ASSERT_TRUE(in) << "not in " << prefix << "/lib/systemd/system";
        std::stringstream content;
        content << in.rdbuf();
        std::string unit = content.str();
        const std::size_t at = unit.find(execStart);
        ASSERT_NE(at, std::string::npos) << unit;
        EXPECT_NE(unit.find("\nExecReload=/bin/kill -HUP $MAINPID\n"), std::string::npos) << unit;

        // Its arguments, the files where they were installed to, as instance
        // 0 (any free port), on 127.0.0.1 alone.
        std::vector<std::string> arguments;
        std::istringstream words(execStart.substr(installed.size()));
        for (std::string word; words >> word;) {
            if (const std::size_t instance = word.find("%i"); instance != std::string::npos) word.replace(instance, 2, "0");
            arguments.push_back(word[0] == '/' ? root + word : word);
        }
        RelayProcess relay(OnLoopback(arguments));
        EXPECT_GT(relay.Port(), 0) << relay.Errors();
        if (!canVerify) continue;

        // Checked where it was installed to, which has the binary.
        unit.replace(at, installed.size(), "\nExecStart=" + binary);
        const std::string path = root + "/" + unitName;
        std::ofstream(path) << unit;
        const std::string verdict =
            RunCommand("MANPATH=" + prefix + "/share/man systemd-analyze verify " + path, &status);
        EXPECT_EQ(status, 0) << verdict;
        // It warns of settings it ignores but still succeeds: no word about our unit.
        EXPECT_EQ(verdict.find("plaudo-relay"), std::string::npos) << verdict;
    }
    std::filesystem::remove_all(root);
    if (!canVerify) GTEST_SKIP() << "no systemd-analyze";
}

}  // namespace
