// plaudo-relay's settings on 127.0.0.1 (every 127.x.y.z is this machine's,
// so clients connect from several addresses): the command line and the
// configuration file, SIGHUP reading the file again, the log's journal
// priorities.
#include "console_support.h"  // before the system headers

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "protocol/wire.h"

using namespace relayconsole;
using namespace relaytest;

namespace {

const std::string ANY = "not '";  // how every complaint about a value ends

std::string NotAllowed(const std::string& address) { return "Refused: " + address + " (not allowed)\n"; }

// A connection the relay closes without a text.
::testing::AssertionResult ClosedWithoutAWord(const char* source, int port) {
    RelayClient client;
    if (!client.ConnectFrom(source, "127.0.0.1", port))
        return ::testing::AssertionFailure() << "no connection from " << source;
    const bool ended = client.ReadsEnd();
    if (ended) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << source << " got bytes or stayed connected";
}

// A connection the relay refuses with its text for too many.
::testing::AssertionResult TurnedAway(const char* source, int port) {
    RelayClient client;
    if (!client.ConnectFrom(source, "127.0.0.1", port))
        return ::testing::AssertionFailure() << "no connection from " << source;
    const std::optional<std::string> text = client.Read();
    const bool ended = client.ReadsEnd();
    if (text == TOO_MANY && ended) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << source << " got " << text.value_or("nothing");
}

TEST(RelaySettings, BadCommandLinesEndWithTwoAndNameTheValue) {
    std::vector<std::string> seventeen;
    for (int i = 1; i <= 17; ++i) seventeen.insert(seventeen.end(), {"--bind", "127.0.0." + std::to_string(i)});
    const struct {
        std::vector<std::string> arguments;
        std::string shows;
    } cases[] = {
        {{"--allow", "10.0.0.0/33"}, ANY + "10.0.0.0/33'"},
        {{"--allow", "10.0.0/8"}, ANY + "10.0.0/8'"},
        {{"--allow=10.0.0.0/08"}, ANY + "10.0.0.0/08'"},
        {{"--allow", "10.0.0.0/"}, ANY + "10.0.0.0/'"},
        {{"--allow", "any"}, "--allow needs a network such as 192.168.1.0/24 or one address, not 'any'"},
        {{"--max-clients", "0"}, "--max-clients needs a number from 1 to 63, not '0'"},
        {{"--max-clients", "64"}, ANY + "64'"},
        {{"--max-per-address", "-1"}, "--max-per-address needs a number from 1 to 63, not '-1'"},
        {{"--max-per-address", "2x"}, ANY + "2x'"},
        {{"--verbose=yes"}, "unknown option '--verbose=yes'"},
        {{"--name="}, "--name needs a name, not ''"},
        {{"--no-announce=yes"}, "unknown option '--no-announce=yes'"},
        {{"--config"}, "missing value for '--config'"},
        {{"--config", "/nonexistent/plaudo-relay.conf"},
         "/nonexistent/plaudo-relay.conf: cannot be read: No such file or directory"},
        {{"--config", "/tmp"}, "/tmp: cannot be read: Is a directory"},
        {{"--optional-config"}, "missing value for '--optional-config'"},
        {{"--optional-config="}, "--optional-config needs a file, not ''"},
        {{"--optional-config", "/tmp"}, "/tmp: cannot be read: Is a directory"},
        {seventeen, "at most 16 addresses to bind, not 17"},
    };
    for (const auto& c : cases) {
        RelayProcess relay(c.arguments);
        EXPECT_EQ(relay.WaitForExit(EXIT_MS), 2) << c.shows;
        EXPECT_NE(relay.Errors().find(c.shows), std::string::npos) << relay.Errors();
    }
}

TEST(RelaySettings, BadFilesEndWithTwoAndNameFileAndLine) {
    const struct {
        std::string content;
        std::string shows;  // after "FILE:"
    } cases[] = {
        {"port 2049\nbogus 1\n", "2: unknown option 'bogus'"},
        {"# only a comment\n\nallow\n", "3: missing value for 'allow'"},
        {"verbose yes\n", "1: verbose takes no value, not 'yes'"},
        {"allow 10.0.0.0/33", "1: allow needs a network such as 192.168.1.0/24 or one address, not '10.0.0.0/33'"},
        {"max-per-address = 0\n", "1: max-per-address needs a number from 1 to 63, not '0'"},
        {"config other.conf\n", "1: unknown option 'config'"},
        {"--port 2049\n", "1: unknown option '--port'"},
        {"bind 127.0.0.1\r\nbind localhost\r\n", "2: bind needs an IPv4 address such as 127.0.0.1, not 'localhost'"},
    };
    // Also as the second file, one that may be missing: there it is.
    TempFile shared("max-clients 2\n");
    for (const auto& c : cases) {
        TempFile file(c.content);
        for (const auto& arguments : {std::vector<std::string>{"--config", file.Path()},
                                      {"--config", shared.Path(), "--optional-config", file.Path()}}) {
            RelayProcess relay(arguments);
            EXPECT_EQ(relay.WaitForExit(EXIT_MS), 2) << c.shows;
            EXPECT_EQ(relay.Errors(), "plaudo-relay: " + file.Path() + ":" + c.shows + "\n");
        }
    }
}

// Blanks, "=", comments and CR LF line ends are all right. The command
// line's networks join the file's; its numbers replace the file's.
TEST(RelaySettings, TheCommandLineAddsToTheFile) {
    TempFile file(
        "# plaudo-relay\n"
        "  port = 0   # any free port\r\n"
        "\tbind 127.0.0.1\n"
        "allow 127.0.0.2\n"
        "max-clients 1\n"
        "verbose\n");
    RelayProcess relay({"--config", file.Path(), "--allow", "127.0.0.3", "--max-clients", "2"});
    const int port = relay.Port();
    ASSERT_GT(port, 0) << relay.Errors();
    RelayClient second, third;
    JoinFrom(second, "127.0.0.2", "127.0.0.1", port);
    JoinFrom(third, "127.0.0.3", "127.0.0.1", port);
    EXPECT_TRUE(TurnedAway("127.0.0.2", port));
    EXPECT_TRUE(ClosedWithoutAWord("127.0.0.4", port));
    ExpectStopped(relay, {&second, &third});

    const std::string errors = relay.Errors();
    EXPECT_NE(errors.find("Refused: 127.0.0.2 (full)\n"), std::string::npos) << errors;
    EXPECT_NE(errors.find(NotAllowed("127.0.0.4")), std::string::npos) << errors;
    EXPECT_NE(errors.find("Notice: Verbindung von 127.0.0.3 erhalten.\n"), std::string::npos) << errors;
}

// A second file adds to the first as the command line adds to a file; an
// optional one that is not there adds nothing, and SIGHUP reads it once it
// is there (a room with settings of its own beside the shared ones).
TEST(RelaySettings, FilesAddUpAndAnOptionalOneMayBeMissing) {
    TempFile shared("port 0\nbind 127.0.0.1\nallow 127.0.0.2\nmax-clients 2\n");
    TempFile room;
    std::filesystem::remove(room.Path());
    RelayProcess relay({"--config", shared.Path(), "--optional-config", room.Path(), "--max-per-address", "1"});
    const int port = relay.Port();
    ASSERT_GT(port, 0) << relay.Errors();
    RelayClient first;
    JoinFrom(first, "127.0.0.2", "127.0.0.1", port);
    EXPECT_TRUE(TurnedAway("127.0.0.2", port));
    EXPECT_TRUE(ClosedWithoutAWord("127.0.0.3", port));

    auto readAgain = [&](const std::string& says) {
        relay.Signal(SIGHUP);
        EXPECT_TRUE(relay.WaitForError(says, READ_MS)) << relay.Errors();
    };
    // The room's networks join the shared ones and its numbers replace
    // them; the command line's number stays over both.
    room.Write("allow 127.0.0.3\nallow 127.0.0.4\nmax-clients 3\nmax-per-address 2\n");
    readAgain("Info: read " + shared.Path() + " and " + room.Path() + " again\n");
    RelayClient second, third;
    JoinFrom(second, "127.0.0.3", "127.0.0.1", port);
    JoinFrom(third, "127.0.0.4", "127.0.0.1", port);
    for (RelayClient* joined : {&first, &first, &second})
        EXPECT_TRUE(joined->Read().has_value());  // the arrivals after its own
    EXPECT_TRUE(TurnedAway("127.0.0.2", port));
    EXPECT_TRUE(relay.WaitForError(" again\nRefused: 127.0.0.2 (too many from this address)\n", READ_MS))
        << relay.Errors();

    room.Write("allow 127.0.0.4\nallow 127.0.0.0/33\n");
    readAgain("Error: " + room.Path() + ":2: allow needs a network such as 192.168.1.0/24 or one address, not "
              "'127.0.0.0/33'; the settings stay as they were\n");
    std::filesystem::remove(room.Path());
    readAgain("Info: read " + shared.Path() + " again; " + room.Path() + " is not there\n");
    EXPECT_TRUE(ClosedWithoutAWord("127.0.0.3", port));
    EXPECT_TRUE(second.SendText("noch da"));
    for (RelayClient* joined : {&first, &second, &third}) EXPECT_EQ(joined->Read(), "noch da");
    ExpectStopped(relay, {&first, &second, &third});
}

// SIGHUP reads the file again: new connections meet its networks and
// limits, those already served stay. A file that cannot be read, or has a
// bad line, keeps the settings as they were; the addresses to listen on
// stay until the next start.
TEST(RelaySettings, SighupReadsTheFileAgain) {
    TempFile file("bind 127.0.0.1\nport 0\nallow 127.0.0.2\n");
    RelayProcess relay({"--config", file.Path()});
    const int port = relay.Port();
    ASSERT_GT(port, 0) << relay.Errors();
    EXPECT_TRUE(ClosedWithoutAWord("127.0.0.1", port));

    auto readAgain = [&](const std::string& content, const std::string& says) {
        file.Write(content);
        relay.Signal(SIGHUP);
        EXPECT_TRUE(relay.WaitForError(says, READ_MS)) << relay.Errors();
    };
    readAgain("bind 127.0.0.1\nport 0\nallow 127.0.0.0/8\nmax-per-address 1\n",
              "Info: read " + file.Path() + " again\n");
    RelayClient first;
    JoinFrom(first, "127.0.0.1", "127.0.0.1", port);
    EXPECT_TRUE(TurnedAway("127.0.0.1", port));

    const std::string kept = "; the settings stay as they were\n";
    readAgain("allow 127.0.0.0/8\nmax-per-address 0\n",
              "Error: " + file.Path() + ":2: max-per-address needs a number from 1 to 63, not '0'" + kept);
    std::filesystem::remove(file.Path());
    relay.Signal(SIGHUP);
    EXPECT_TRUE(relay.WaitForError("Error: " + file.Path() + ": cannot be read: No such file or directory" + kept,
                                   READ_MS));
    RelayClient other;
    JoinFrom(other, "127.0.0.3", "127.0.0.1", port);
    EXPECT_EQ(first.Read(), "Verbindung von 127.0.0.3 erhalten.");
    EXPECT_TRUE(TurnedAway("127.0.0.1", port));

    readAgain("bind 127.0.0.5\nallow 127.0.0.9\n",
              "Info: read " + file.Path() +
                  " again; the addresses and the port to listen on change only at the next start\n");
    EXPECT_TRUE(ClosedWithoutAWord("127.0.0.1", port));
    EXPECT_TRUE(other.SendText("noch da"));
    EXPECT_EQ(first.Read(), "noch da");
    EXPECT_EQ(other.Read(), "noch da");
    ExpectStopped(relay, {&first, &other});
}

// Where the journal reads standard error, each line starts with its syslog
// priority; JOURNAL_STREAM naming another stream (a shell started by a
// service passes it on) changes nothing.
TEST(RelaySettings, TheJournalGetsPriorities) {
    for (const bool journal : {true, false}) {
        SCOPED_TRACE(journal ? "journal" : "another stream");
        Launch launch{.journal = journal};
        if (!journal) launch.environment = {"JOURNAL_STREAM=1:1"};
        RelayProcess relay(OnLoopback({"--allow", "127.0.0.2", "--verbose"}), launch);
        const int port = relay.Port();
        ASSERT_GT(port, 0) << relay.Errors();
        EXPECT_TRUE(ClosedWithoutAWord("127.0.0.1", port));
        ASSERT_TRUE(relay.WaitForError("(not allowed)", READ_MS));
        ExpectStopped(relay, {});
        const std::string p3 = journal ? "<3>" : "", p4 = journal ? "<4>" : "", p6 = journal ? "<6>" : "";
        EXPECT_EQ(relay.Errors(), p6 + "Info: listening on 127.0.0.1:" + std::to_string(port) + "\n" + p4 +
                                      NotAllowed("127.0.0.1") + p6 + "Notice: " + STOPPING + "\n");

        RelayProcess failing({"--bind", "192.0.2.1"}, launch);  // an address this machine does not have
        EXPECT_EQ(failing.WaitForExit(EXIT_MS), 1);
        EXPECT_EQ(failing.Errors().substr(0, p3.size() + 7), p3 + "Error: ") << failing.Errors();
    }
}

// The fail2ban filter matches the refusals that the peer is to blame for,
// as the relay writes them, and nothing else of its log.
TEST(RelaySettings, TheFail2banFilterMatchesThePeersRefusals) {
    if (std::system("command -v fail2ban-regex >/dev/null 2>&1") != 0) GTEST_SKIP() << "no fail2ban-regex";
    RelayProcess relay(OnLoopback({"--allow", "127.0.0.0/30", "--max-per-address", "1", "--max-clients", "2",
                                   "--verbose"}));
    const int port = relay.Port();
    ASSERT_GT(port, 0) << relay.Errors();
    RelayClient first, second;
    JoinFrom(first, "127.0.0.1", "127.0.0.1", port);
    EXPECT_TRUE(TurnedAway("127.0.0.1", port));
    EXPECT_TRUE(ClosedWithoutAWord("127.0.0.9", port));
    JoinFrom(second, "127.0.0.2", "127.0.0.1", port);
    EXPECT_TRUE(TurnedAway("127.0.0.3", port));
    ExpectStopped(relay, {&first, &second});

    TempFile log(relay.Errors());
    const std::string filter = PLAUDO_SOURCE_DIR "/packaging/fail2ban/filter.d/plaudo-relay.conf";
    FILE* output = ::popen(("fail2ban-regex --print-all-matched " + log.Path() + " " + filter + " 2>&1").c_str(), "r");
    ASSERT_TRUE(output);
    std::string said;
    char chunk[4096];
    while (std::size_t n = std::fread(chunk, 1, sizeof chunk, output)) said.append(chunk, n);
    EXPECT_EQ(::pclose(output), 0) << said;
    // The start line, two arrivals, three refusals, the stop.
    EXPECT_NE(said.find("Lines: 7 lines, 0 ignored, 2 matched, 5 missed"), std::string::npos) << said;
    EXPECT_NE(said.find("|  Refused: 127.0.0.1 (too many from this address)\n|  Refused: 127.0.0.9 (not allowed)\n`-"),
              std::string::npos)
        << said;
}

}  // namespace
