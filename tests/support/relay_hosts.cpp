/*
 * Lets the same tests drive a relay in this process or in another. ThreadHost answers from probes
 * of the running server and from recorded message boxes, while ConsoleHost derives its answers
 * from the log text its subclass supplies. RelayClients works on top of either: Join reads the
 * arrival notices off every connected client, so that later reads start at the text the test
 * expects next.
 */
#include "relay_hosts.h"

#include "platform/window.h"
#include "server/relay_server.h"
#include "support/relay_thread_host.h"

#include <optional>
#include <sstream>

using namespace plat;

namespace relaytest {

// Of the backend: makes the listening socket on port in this process stop
// listening (false where it cannot reach it), and lists its hosts.
bool BreakListenerInProcess(int port);
std::vector<HostKind> AllRelayHosts();

namespace {

// The relay thread of the test's own process; its reports are the boxes
// the stand-in main window shows.
class ThreadHost : public RelayHost {
public:
    // errors_ is destroyed after this body, so a capture still takes the lines written while the
    // relay stops.
    ~ThreadHost() override { EXPECT_TRUE(StopRelay()); }

    int Start() override {
        // The recorder goes in first, so that reports of a failing start find a window and an
        // emptied list. serverState is set again because an earlier stop leaves another value
        // there.
        InstallRecorder();
        serverState = ServerState::Running;
        return StartRelay("0");
    }

    void AskToStop() override { serverState = ServerState::StopRequested; }

    ::testing::AssertionResult Ended(Ending, int ms) override {
        // The ending asked for is not looked at: both kinds must leave the state Stopped and no
        // running thread. The table is probed only after that.
        if (!WaitUntil([] { return serverState == ServerState::Stopped && !ProbeRelayServer().running; }, ms))
            return ::testing::AssertionFailure() << "the relay thread still runs";
        if (const std::uint64_t occupied = ProbeRelayServer().occupied; occupied != 0)
            return ::testing::AssertionFailure() << "slots " << occupied << " (a mask) still occupied";
        return ::testing::AssertionSuccess();
    }

    // Every one an error box of the program's, shown by the UI thread.
    std::vector<std::string> Reports() override {
        std::vector<std::string> texts;
        for (const test::MessageBoxCall& box : Boxes()) {
            EXPECT_EQ(box.caption, "Plaudo") << box.text;
            EXPECT_EQ(box.style, MB_ICONERROR) << box.text;
            EXPECT_TRUE(box.fromUiThread) << box.text;
            texts.push_back(box.text);
        }
        return texts;
    }

    std::string Shown(const char* message, int code) override { return ReportText(message, code); }
    bool WaitForReports(std::size_t count, int ms) override { return WaitForBoxes(count, ms); }
    void CatchRepeats() override { errors_.emplace(); }

    int Repeats(const char* message, int code) override {
        Boxes();  // the window writes the lines the relay left
        return errors_ ? RepeatsIn(errors_->Text(), message, code) : 0;
    }

    bool Slots(std::uint64_t* occupied, int* clientCount) override {
        const RelayServerProbe probe = ProbeRelayServer();
        *occupied = probe.occupied;
        *clientCount = probe.clientCount;
        return true;
    }

    bool Connections(int* count) override {
        *count = ProbeRelayServer().clientCount;
        return true;
    }

    bool BreakListener() override { return BreakListenerInProcess(ProbeRelayServer().port); }

private:
    std::optional<StandardErrorCapture> errors_;
};

}  // namespace

std::unique_ptr<RelayHost> MakeThreadHost() { return std::make_unique<ThreadHost>(); }

std::string ConsoleHost::Shown(const char* message, int code) { return ReportLine(message, code); }

bool ConsoleHost::WaitForReports(std::size_t count, int ms) {
    // Reports reads the log anew at each poll, so lines added during the wait are counted.
    return WaitUntil([&] { return Reports().size() >= count; }, ms);
}

int ConsoleHost::Repeats(const char* message, int code) {
    for (const std::string& line : Lines("Repeated: "))
        if (const int count = RepeatsIn(line, message, code)) return count;
    return 0;
}

std::vector<std::string> ConsoleHost::Lines(const std::string& kind) {
    std::vector<std::string> lines;
    const std::string log = Log();
    // A last line without its newline is left out, so a line still being written is not taken for
    // a report. With kind "Error: ", a log of "Error: a", a newline and "Error: b" gives just "a".
    for (std::size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1)
        if (log.compare(at, kind.size(), kind) == 0) lines.push_back(log.substr(at + kind.size(), end - at - kind.size()));
    return lines;
}

std::vector<HostKind> RelayHosts(unsigned abilities) {
    std::vector<HostKind> kinds;
    // All the bits asked for must be there: asking for 3 skips a host that has 1, and 0 takes
    // every host.
    for (const HostKind& kind : AllRelayHosts())
        if ((kind.abilities & abilities) == abilities) kinds.push_back(kind);
    return kinds;
}

std::uint64_t SlotMask(std::initializer_list<int> slots) {
    std::uint64_t mask = 0;
    // Slots 0 and 2 give 1 | 4 = 5. The one is 64 bits wide so that slots up to 63 can be shifted
    // to.
    for (int slot : slots) mask |= std::uint64_t{1} << slot;
    return mask;
}

RelayClient& RelayClients::Join(int receiveBuffer) {
    // A deque keeps references to its elements valid when one is added at the end, so a client
    // returned by an earlier Join can still be used.
    RelayClient& joined = clients.emplace_back(port, receiveBuffer);
    EXPECT_TRUE(joined.Connected());
    EXPECT_EQ(joined.Read(), ARRIVED) << "the newcomer, client " << clients.size() - 1;
    for (std::size_t i = 0; i + 1 < clients.size(); ++i) {
        if (clients[i].Connected()) {
            EXPECT_EQ(clients[i].Read(), ARRIVED) << "client " << i;
        }
    }
    return joined;
}

void RelayClients::EveryoneReads(const std::vector<std::string>& texts) {
    for (std::size_t i = 0; i < clients.size(); ++i) {
        if (!clients[i].Connected()) continue;
        for (const std::string& text : texts) {
            const std::optional<std::string> got = clients[i].Read();
            // ASSERT_TRUE leaves this function at the first missing text, so the remaining clients
            // do not wait out their time as well.
            ASSERT_TRUE(got) << "client " << i << " waits for a text of " << text.size() << " bytes";
            EXPECT_TRUE(*got == text) << "client " << i << " got " << got->size() << " bytes: " << got->substr(0, 60)
                                      << "\nnot " << text.substr(0, 60);
        }
    }
}

void RelayClients::EveryoneIsToldOfTheStop() {
    EveryoneReads({STOPPING});
    for (RelayClient& client : clients) {
        if (!client.Connected()) continue;
        // ReadsEnd is false when bytes are left over, so this also checks that nothing follows the
        // notice.
        EXPECT_TRUE(client.ReadsEnd());
        client.Close();
    }
}

::testing::AssertionResult RelayClients::TableIs(std::uint64_t occupied, int clientCount) {
    std::uint64_t slots = 0;
    int count = 0;
    // The first call finds out whether the host can tell its slots. The polls then refresh slots
    // and count, so a failure shows the last values seen.
    if (host->Slots(&slots, &count)) {
        if (WaitUntil([&] { return host->Slots(&slots, &count) && slots == occupied && count == clientCount; }))
            return ::testing::AssertionSuccess();
        std::ostringstream table;  // an assertion's message takes no stream manipulators
        table << "slots " << std::hex << slots << std::dec << " with " << count << " clients";
        return ::testing::AssertionFailure() << table.str();
    }
    if (!host->Connections(&count)) return ::testing::AssertionSuccess();
    if (WaitUntil([&] { return host->Connections(&count) && count == clientCount; }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << count << " connections, not " << clientCount;
}

}  // namespace relaytest
