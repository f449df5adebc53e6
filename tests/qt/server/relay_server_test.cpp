// The chat program's relay thread on this backend, where a test reaches
// into the relay's own sockets and its pass: what the relay holds and
// when it reads, its listeners and admission check, its start. The cases
// that every host of the relay shares are in tests/relay.
#include "chatters.h"
#include "relay_support.h"

#include "app/relay_thread.h"
#include "protocol/wire.h"
#include "server/relay_server.h"
#include "settings/settings_store.h"
#include "support/relay_hosts.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>

using namespace relaytest;

namespace {

// The relay thread's host, started by each test itself (some with a port
// setting of their own).
class RelayServer : public ::testing::Test, protected RelayClients {
protected:
    void SetUp() override {
        host = MakeThreadHost();
        InstallRecorder();
        serverState = ServerState::Running;
    }
};

// The bytes the relay has received from client and not yet read.
::testing::AssertionResult RelayHolds(const RelayClient& client, int bytes) {
    const int side = ServerSideOf(client);
    int waiting = -1;
    if (WaitUntil([&] { return ::ioctl(side, FIONREAD, &waiting) == 0 && waiting == bytes; }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << waiting << " bytes wait, not " << bytes;
}

// A pass that is slow after it took the start of a text (a report, a long
// broadcast) does not cut the text in two: the rest that came meanwhile is
// read before the start could count as waiting too long.
TEST_F(RelayServer, AHeldTextWaitsOnItsOwnClockNotOnTheSlowPass) {
    port = host->Start();
    RelayClient& sender = Join();
    Join();
    StallAfterReceive(1);
    ASSERT_TRUE(sender.Send("AAAA"));
    ASSERT_TRUE(WaitUntilStalled());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // more than a text is held
    ASSERT_TRUE(sender.SendText("BBBB"));
    ASSERT_TRUE(RelayHolds(sender, 5));
    ReleaseStall();
    EveryoneReads({"AAAABBBB"});
    for (RelayClient& client : clients) EXPECT_TRUE(client.StaysQuiet(300));
}

// Connect-and-close probes (a port check) while clients chat: each costs an
// arrival and a leave, and no box, also when a text for it meets its
// closed connection.
TEST_F(RelayServer, PortChecksDuringChatCostAnArrivalAndALeaveEach) {
    constexpr int PROBES = 10;
    constexpr int CHATTING = 3;
    port = host->Start();
    Chatters chatters;
    ASSERT_TRUE(chatters.Join(port, CHATTING));
    chatters.Start(2);
    const std::uint64_t joined = CHATTING * (CHATTING - 1) / 2;  // the chatters' own arrivals, at those before
    for (int i = 0; i < PROBES; ++i) {
        RelayClient(port).Close();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(WaitUntil([&] {
        auto others = chatters.Others();
        return others[ARRIVED] == joined + PROBES * CHATTING && others[CLOSED] == PROBES * CHATTING;
    }));
    ASSERT_TRUE(chatters.Finish());
    EXPECT_EQ(chatters.Totals().closed, 0);
    EXPECT_TRUE(TableIs(SlotMask({0, 1, 2, 3}), CHATTING));
    chatters.Leave();
    EXPECT_TRUE(NoBoxes());
}

// Each text leaves at once, and what a slow reader's socket holds is
// bounded (left to itself the system lets it grow to megabytes).
TEST_F(RelayServer, AcceptedConnectionsSendWithoutDelayAndHoldLittle) {
    port = host->Start();
    const int side = ServerSideOf(Join());
    ASSERT_GE(side, 0);
    int noDelay = 0;
    socklen_t length = sizeof noDelay;
    ASSERT_EQ(::getsockopt(side, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
    EXPECT_NE(noDelay, 0);
    int sendBuffer = 0;
    length = sizeof sendBuffer;
    ASSERT_EQ(::getsockopt(side, SOL_SOCKET, SO_SNDBUF, &sendBuffer, &length), 0);
    EXPECT_LE(sendBuffer, 512 * 1024);
}

// Clients in slots 1, 2 and 4; a newcomer and a text from slot 2 wait for
// the same pass.
TEST_F(RelayServer, ANewcomerAndATextInOnePass) {
    port = host->Start();
    Join();
    RelayClient& second = Join();
    RelayClient& third = Join();
    Join();
    // The third has begun a text: its reset is a failure, not a port check.
    ASSERT_TRUE(third.Send("x"));
    ASSERT_TRUE(WaitUntilRelayHasRead(third));
    // A text the first sends now is read in a later pass than the third's
    // start: once everyone has it, that pass is over, and the stall is the
    // one after the receive that finds the reset.
    ASSERT_TRUE(clients[0].SendText("anna: da"));
    EveryoneReads({"anna: da"});
    StallAfterReceive(3);
    third.Reset();
    ASSERT_TRUE(WaitUntilStalled());

    ASSERT_TRUE(second.SendText("bert: Hallo"));
    ASSERT_TRUE(RelayHolds(second, 12));
    ASSERT_TRUE(clients.emplace_back(port).Connected());
    ReleaseStall();

    EveryoneReads({ARRIVED, "bert: Hallo"});
    EXPECT_TRUE(TableIs(SlotMask({0, 1, 2, 3, 4}), 4));
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, ReportText("PlaudoServer: Socket Error%s", plat::WSAECONNRESET));
    EXPECT_EQ(boxes[0].caption, "Plaudo");
    EXPECT_EQ(boxes[0].style, plat::MB_ICONERROR);
    EXPECT_TRUE(boxes[0].fromUiThread);
}

// What the admission check of the next test was asked, on the relay's
// thread: 127.0.0.9 is closed without a text, 127.0.0.8 refused as too
// many, everybody else admitted.
struct AdmissionCall {
    std::string peer;
    int fromPeer;
    int clientCount;
    bool operator==(const AdmissionCall&) const = default;
};
std::mutex admissionMutex;
std::vector<AdmissionCall> admissionCalls;

Admission TestAdmission(const plat::sockaddr_in& peer, int fromPeer, int clientCount) {
    char text[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    {
        std::lock_guard lock(admissionMutex);
        admissionCalls.push_back({text, fromPeer, clientCount});
    }
    if (std::string(text) == "127.0.0.9") return Admission::Close;
    if (std::string(text) == "127.0.0.8") return Admission::TooMany;
    return Admission::Admit;
}

// Two listeners on one port, served by one loop with one table; each new
// connection goes through the admission check, and a refused one costs no
// slot and nobody hears of it.
TEST_F(RelayServer, SeveralListenersShareTheTableAndTheAdmissionCheckDecides) {
    plat::sockaddr_in listeners[2]{};
    for (plat::sockaddr_in& where : listeners) where.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &listeners[0].sin_addr);
    ::inet_pton(AF_INET, "127.0.0.2", &listeners[1].sin_addr);
    const RelayConfig config{listeners, 2, TestAdmission};
    std::thread relay([&] { RunRelayServer(config, nullptr); });
    // The port of a relay that ran before in this process may still show.
    ASSERT_TRUE(WaitUntil([] { return ProbeRelayServer().running && ProbeRelayServer().port != 0; }));
    port = ProbeRelayServer().port;

    RelayClient& first = clients.emplace_back();
    ASSERT_TRUE(first.ConnectFrom("127.0.0.1", "127.0.0.1", port));
    EXPECT_EQ(first.Read(), ARRIVED);
    RelayClient& second = clients.emplace_back();
    ASSERT_TRUE(second.ConnectFrom("127.0.0.1", "127.0.0.2", port));
    EXPECT_EQ(second.Read(), ARRIVED);
    EXPECT_EQ(first.Read(), ARRIVED);

    RelayClient closed;
    ASSERT_TRUE(closed.ConnectFrom("127.0.0.9", "127.0.0.2", port));
    EXPECT_TRUE(closed.ReadsEnd());
    RelayClient tooMany;
    ASSERT_TRUE(tooMany.ConnectFrom("127.0.0.8", "127.0.0.1", port));
    EXPECT_EQ(tooMany.Read(), TOO_MANY);
    EXPECT_TRUE(tooMany.ReadsEnd());
    closed.Close();
    tooMany.Close();
    EXPECT_TRUE(TableIs(SlotMask({0, 1, 2}), 2));

    ASSERT_TRUE(second.SendText("beide"));
    EveryoneReads({"beide"});
    {
        std::lock_guard lock(admissionMutex);
        const std::vector<AdmissionCall> expected{
            {"127.0.0.1", 0, 0}, {"127.0.0.1", 1, 1}, {"127.0.0.9", 0, 2}, {"127.0.0.8", 0, 2}};
        EXPECT_EQ(admissionCalls, expected);
    }
    EXPECT_TRUE(NoBoxes());
    clients.clear();
    EXPECT_TRUE(StopRelay());
    relay.join();
}

enum class Drop { Close, Reset, Urgent };

class RelayServerDrop : public RelayServer, public ::testing::WithParamInterface<Drop> {};

// The leaving client has begun a text: an orderly close relays it before
// the others hear that it left; a failed connection never puts half a text
// on the wire. Either way the next client in the slot starts afresh.
TEST_P(RelayServerDrop, FreesTheSlotForTheNextClientAndTellsTheOthersAsDue) {
    port = host->Start();
    Join();
    RelayClient& leaving = Join();
    Join();
    ASSERT_TRUE(leaving.Send("halb"));
    ASSERT_TRUE(WaitUntilRelayHasRead(leaving));

    switch (GetParam()) {
        case Drop::Close:
            leaving.Close();
            EveryoneReads({"halb", CLOSED});
            break;
        case Drop::Urgent:
            ASSERT_TRUE(leaving.Send("!", MSG_OOB));
            EXPECT_TRUE(leaving.ReadsEnd());
            leaving.Close();
            EveryoneReads({FAILED});
            break;
        case Drop::Reset:
            leaving.Reset();
            ASSERT_TRUE(WaitForBoxes(1));
            break;
    }
    EXPECT_TRUE(TableIs(SlotMask({0, 1, 3}), 2));
    RelayClient& newcomer = Join();  // the others' next text is its arrival: a reset told them nothing
    EXPECT_TRUE(TableIs(SlotMask({0, 1, 2, 3}), 3));
    ASSERT_TRUE(newcomer.SendText("neu"));
    EveryoneReads({"neu"});

    const auto boxes = Boxes();
    if (GetParam() == Drop::Reset) {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, ReportText("PlaudoServer: Socket Error%s", plat::WSAECONNRESET));
    } else {
        EXPECT_TRUE(boxes.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, RelayServerDrop, ::testing::Values(Drop::Close, Drop::Reset, Drop::Urgent),
                         [](const auto& info) {
                             switch (info.param) {
                                 case Drop::Close: return "Close";
                                 case Drop::Reset: return "Reset";
                                 default: return "Urgent";
                             }
                         });

// Lowers the descriptor limit so that no new descriptor can be made, and
// raises it again at the end of the scope.
struct NoMoreDescriptors {
    rlimit saved{};
    NoMoreDescriptors() {
        ::getrlimit(RLIMIT_NOFILE, &saved);
        const int lowestFree = ::open("/dev/null", O_RDONLY);
        ::close(lowestFree);
        rlimit lowered = saved;
        lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~NoMoreDescriptors() { ::setrlimit(RLIMIT_NOFILE, &saved); }
};

// A start that fails is reported by the thread; the thread then ends and
// serverState stays Running.
void ExpectStartFailure(int port, const std::string& report) {
    StartRelayServer(static_cast<std::uint16_t>(port));
    EXPECT_EQ(ProbeRelayServer().port, 0);
    EXPECT_TRUE(WaitUntil([] { return !ProbeRelayServer().running; }));
    EXPECT_TRUE(WaitForBoxes(1));
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, report);
    EXPECT_EQ(boxes[0].style, plat::MB_ICONERROR);
    EXPECT_EQ(serverState, ServerState::Running);
}

TEST_F(RelayServer, APortInUseIsReportedAndTheThreadEnds) {
    const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
    ExpectStartFailure(ntohs(address.sin_port), ReportText("Das Server-Socket konnte nicht auf den angegebenen Port gebunden werden%s",
                                  plat::WSAEADDRINUSE));
    ::close(taken);
}

TEST_F(RelayServer, ASocketThatCannotBeMadeIsReported) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizer runtime of this build needs free descriptors for its own checks";
#endif
    NoMoreDescriptors limit;
    ExpectStartFailure(0, ReportText("Das Server-Socket konnte nicht gestartet werden%s", plat::WSAEMFILE));
}

TEST_F(RelayServer, ThePortIsTheLow16BitsOfTheSettingsNumber) {
    {
        // Connections closed lately may linger on the port; the relay's
        // socket layer lets a listener take it all the same.
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(4464);
        const bool free = ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(probe);
        if (!free) GTEST_SKIP() << "port 4464 is taken";
    }
    port = StartRelay("70000");
    EXPECT_EQ(port, 4464);
    Join().Close();  // the client closes first, so the port is not held up afterwards
    EXPECT_TRUE(TableIs(SlotMask({0}), 0));
}

TEST_F(RelayServer, ASettingWithoutDigitsLetsTheSystemPickThePort) {
    port = StartRelay("kein Port");
    EXPECT_NE(port, 0);
    Join();
    EXPECT_TRUE(NoBoxes());
}

}  // namespace
