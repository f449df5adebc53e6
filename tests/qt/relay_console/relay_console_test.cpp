// plaudo-relay driven as a child process on 127.0.0.1, with clients of
// plain sockets.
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
#include "relay_process.h"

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
        Joined joined;
        Join(joined, port);
        ExpectStopped(relay, {&joined.client}, SIGINT);
    }
}

// Texts go to every client, the sender included, byte for byte; with
// --verbose every notice is on standard error too, without it only the
// start line.
TEST(RelayConsole, ClientsChatThroughItAndItReportsTheNotices) {
    for (const bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "--verbose" : "quiet");
        RelayProcess relay(OnLoopback(verbose ? std::vector<std::string>{"--verbose"} : std::vector<std::string>{}));
        const int port = relay.Port();
        ASSERT_GT(port, 0) << relay.Errors();
        Joined anna, bert;
        Join(anna, port);
        Join(bert, port);
        EXPECT_EQ(ReadText(anna.client, READ_MS), ARRIVED);

        const std::string texts[] = {"anna: Gr\xFC\xDF" "e\r\naus K\xF6ln \x80", "bert: ", "bert: \x01\x7F\xFF"};
        EXPECT_TRUE(SendText(anna.client, texts[0]));
        EXPECT_TRUE(SendText(bert.client, texts[1]));
        for (Joined* reader : {&anna, &bert}) {
            EXPECT_EQ(ReadText(reader->client, READ_MS), texts[0]);
            EXPECT_EQ(ReadText(reader->client, READ_MS), texts[1]);
        }
        EXPECT_TRUE(SendText(bert.client, texts[2]));
        EXPECT_EQ(ReadText(anna.client, READ_MS), texts[2]);
        EXPECT_EQ(ReadText(bert.client, READ_MS), texts[2]);

        ::close(bert.client.fd);
        bert.client.fd = -1;
        EXPECT_EQ(ReadText(anna.client, READ_MS), CLOSED);
        ExpectStopped(relay, {&anna.client});

        std::string expected = "Info: listening on 127.0.0.1:" + std::to_string(port) + "\n";
        if (verbose)
            expected += "Notice: " + ARRIVED + "\nNotice: " + ARRIVED + "\nNotice: " + CLOSED + "\nNotice: " + STOPPING + "\n";
        EXPECT_EQ(relay.Errors(), expected);
    }
}

TEST(RelayConsole, ServesSixtyThreeClientsAndTurnsTheNextAway) {
    RelayProcess relay(OnLoopback());
    const int port = relay.Port();
    ASSERT_GT(port, 0) << relay.Errors();
    std::vector<Joined> clients(63);
    for (Joined& joined : clients) ASSERT_NO_FATAL_FAILURE(Join(joined, port));

    Joined surplus;
    surplus.client.fd = ConnectTo(port);
    ASSERT_GE(surplus.client.fd, 0);
    EXPECT_EQ(ReadText(surplus.client, READ_MS), TOO_MANY);
    EXPECT_TRUE(ReadsEnd(surplus.client, READ_MS));

    // The 63 are still served: a text reaches every one, after the arrivals
    // of those who came later.
    EXPECT_TRUE(SendText(clients.back().client, "last: hallo"));
    for (std::size_t i = 0; i < clients.size(); ++i) {
        for (std::size_t later = i + 1; later < clients.size(); ++later)
            ASSERT_EQ(ReadText(clients[i].client, READ_MS), ARRIVED) << i;
        EXPECT_EQ(ReadText(clients[i].client, READ_MS), "last: hallo") << i;
    }
    std::vector<Client*> all;
    for (Joined& joined : clients) all.push_back(&joined.client);
    ExpectStopped(relay, all);
}

// SIGHUP without a configuration file to read again stops it too.
TEST(RelayConsole, SigtermSigintAndSighupTellEveryClientAndEndWithZero) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        RelayProcess relay(OnLoopback());
        const int port = relay.Port();
        ASSERT_GT(port, 0) << relay.Errors();
        Joined clients[3];
        for (Joined& joined : clients) ASSERT_NO_FATAL_FAILURE(Join(joined, port));
        const auto start = std::chrono::steady_clock::now();
        ExpectStopped(relay, {&clients[0].client, &clients[1].client, &clients[2].client}, signal);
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
    std::vector<Joined> clients(16);
    std::size_t joined = 0;
    const std::string failure =
        ErrorLine("FEHLER beim Plaudo-Server: accept() ist fehlgeschlagen%s", plat::WSAEMFILE);
    while (joined < clients.size() && relay.Errors().find(failure) == std::string::npos) {
        clients[joined].client.fd = ConnectTo(port);
        ASSERT_GE(clients[joined].client.fd, 0);
        if (ReadText(clients[joined].client, 1000) != ARRIVED) break;
        ++joined;
    }
    ASSERT_TRUE(relay.WaitForError(failure, READ_MS)) << relay.Errors();
    EXPECT_GT(joined, 0u);
    for (std::size_t i = 0; i < joined; ++i) {
        std::optional<std::string> text;
        do text = ReadText(clients[i].client, READ_MS);
        while (text && *text == ARRIVED);
        EXPECT_EQ(text, STOPPING) << i;
    }
    EXPECT_EQ(relay.WaitForExit(EXIT_MS), 1);
}

// A client that stops reading is dropped once the relay cannot send to it
// any more; the others receive everything, in order, before and after.
TEST(RelayConsole, ClientThatStopsReadingIsDroppedWhileTheOthersGoOn) {
    RelayProcess relay(OnLoopback());
    const int port = relay.Port();
    ASSERT_GT(port, 0) << relay.Errors();
    Joined sender, reader, silent;
    Join(sender, port);
    Join(reader, port);
    EXPECT_EQ(ReadText(sender.client, READ_MS), ARRIVED);
    // The silent client takes little into its receive buffer, and reads
    // nothing from here on.
    silent.client.fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int small = 4096;
    ::setsockopt(silent.client.fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(silent.client.fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    for (Joined* joined : {&sender, &reader}) EXPECT_EQ(ReadText(joined->client, READ_MS), ARRIVED);

    // The sender sends texts of 60,000 bytes until the relay reports the
    // failed send, then one more; sender and reader read all the while.
    const std::string dropped = "Error: Plaudo-Server: Konnte nicht senden";
    for (Joined* joined : {&sender, &reader}) ::fcntl(joined->client.fd, F_SETFL, O_NONBLOCK);
    std::string sent;
    std::string outgoing;
    std::string received[2];
    std::size_t sentBytes = 0;         // without terminators
    std::size_t receivedBytes[2] = {};  // the same
    int texts = 0;
    bool last = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (outgoing.empty() && !last) {
            last = relay.Errors().find(dropped) != std::string::npos;
            std::string text = "t" + std::to_string(texts) + ":" + std::string(60000, static_cast<char>('a' + texts % 26));
            ++texts;
            if (last) text = "last";
            outgoing = text + '\0';
            sent += outgoing;
            sentBytes += text.size();
        }
        if (last && outgoing.empty() && receivedBytes[0] == sentBytes && receivedBytes[1] == sentBytes &&
            received[0].back() == '\0' && received[1].back() == '\0')
            break;
        pollfd fds[2] = {{sender.client.fd, static_cast<short>(POLLIN | (outgoing.empty() ? 0 : POLLOUT)), 0},
                         {reader.client.fd, POLLIN, 0}};
        ::poll(fds, 2, 50);
        if ((fds[0].revents & POLLOUT) && !outgoing.empty()) {
            const ssize_t n = ::send(sender.client.fd, outgoing.data(), outgoing.size(), MSG_NOSIGNAL);
            if (n > 0) outgoing.erase(0, static_cast<std::size_t>(n));
        }
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            char chunk[65536];
            const ssize_t n = ::recv(fds[i].fd, chunk, sizeof chunk, 0);
            ASSERT_GT(n, 0) << "client " << i << " lost its connection";
            received[i].append(chunk, static_cast<std::size_t>(n));
            receivedBytes[i] += static_cast<std::size_t>(n - std::count(chunk, chunk + n, '\0'));
        }
    }
    ASSERT_TRUE(last) << "no failed send reported after " << texts << " texts: " << relay.Errors();
    // Every byte in order; a text may have reached the relay in parts, each
    // of which it ends with a terminator of its own.
    auto withoutTerminators = [](std::string bytes) {
        bytes.erase(std::remove(bytes.begin(), bytes.end(), '\0'), bytes.end());
        return bytes;
    };
    for (const std::string& bytes : received) EXPECT_TRUE(withoutTerminators(bytes) == withoutTerminators(sent));

    // The silent client's connection has ended: what was sent to it reads,
    // then the end.
    const auto drained = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < drained) {
        pollfd ready{silent.client.fd, POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0) continue;
        char chunk[65536];
        ended = ::recv(silent.client.fd, chunk, sizeof chunk, 0) <= 0;
    }
    EXPECT_TRUE(ended);

    for (Joined* joined : {&sender, &reader}) ::fcntl(joined->client.fd, F_SETFL, 0);
    sender.client.pending.clear();
    reader.client.pending.clear();
    ExpectStopped(relay, {&sender.client, &reader.client});
}

// Clients that have said something and reset: the first reset is an error line,
// the others within the minute are counted, and the count is a line of its
// own when the relay ends.
TEST(RelayConsole, TheSameErrorWithinAMinuteIsCountedNotRepeated) {
    constexpr int RESETS = 10;
    RelayProcess relay(OnLoopback());
    const int port = relay.Port();
    ASSERT_GT(port, 0) << relay.Errors();
    Joined observer;
    Join(observer, port);
    Joined failing[RESETS];
    for (Joined& client : failing) {
        ASSERT_NO_FATAL_FAILURE(Join(client, port));
        ASSERT_EQ(ReadText(observer.client, READ_MS), ARRIVED);
    }
    // Each says something, which the observer reading it shows the relay
    // has read (a reset may throw away what was not read yet); then they
    // reset. Nothing more is sent to them: each reset is found by a receive.
    for (Joined& client : failing) ASSERT_TRUE(SendText(client.client, "x"));
    for (int i = 0; i < RESETS; ++i) ASSERT_EQ(ReadText(observer.client, READ_MS), "x");
    for (Joined& client : failing) {
        Reset(client.client.fd);
        client.client.fd = -1;
    }
    const std::string error = ErrorLine("PlaudoServer: Socket Error%s", plat::WSAECONNRESET);
    ASSERT_TRUE(relay.WaitForError(error, READ_MS));
    ExpectStopped(relay, {&observer.client});
    const std::string log = relay.Errors();
    EXPECT_EQ(log.find(error), log.rfind(error)) << log;
    EXPECT_NE(log.find("\nRepeated: "), std::string::npos) << log;
    EXPECT_EQ(RepeatsIn(log, "PlaudoServer: Socket Error%s", plat::WSAECONNRESET), RESETS - 1) << log;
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
    std::vector<int> readers;
    for (int i = 0; i < READERS; ++i) {
        readers.push_back(ConnectTo(port, 8192));
        ASSERT_GE(readers.back(), 0);
    }
    Joined flooder;
    Join(flooder, port);
    const long before = relay.StatusKilobytes("VmRSS");

    PacedReader echo(flooder.client.fd, 0);
    const std::string text = std::string(30000, 'f') + '\0';
    std::thread flood([&] {
        for (int k = 0; k < COUNT; ++k) SendBytes(flooder.client.fd, text);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the readers' queues fill meanwhile
    const long peak = relay.StatusKilobytes("VmRSS");
    {
        std::vector<std::unique_ptr<PacedReader>> reading;
        for (int fd : readers) reading.push_back(std::make_unique<PacedReader>(fd, 0));
        flood.join();
        EXPECT_TRUE(echo.WaitFor(std::string(30, 'f'), COUNT, 30000));
        for (auto& reader : reading) EXPECT_TRUE(reader->WaitFor(std::string(30, 'f'), COUNT, 30000));
    }  // the readers leave
    ::shutdown(flooder.client.fd, SHUT_WR);
    EXPECT_TRUE(echo.WaitForEnd(5000));
    flooder.client.fd = -1;  // closed by its reader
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
