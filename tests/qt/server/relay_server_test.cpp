// The relay server thread, driven over real sockets on 127.0.0.1 with its
// reports caught by the box recorder.
#include "chatters.h"
#include "relay_support.h"

#include "app/relay_thread.h"
#include "protocol/wire.h"
#include "report/report_error.h"
#include "server/relay_server.h"
#include "settings/settings_store.h"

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
#include <deque>
#include <mutex>
#include <thread>

using namespace relaytest;

namespace {

constexpr unsigned MB_ICONERROR = 0x10;

std::uint64_t Slots(std::initializer_list<int> slots) {
    std::uint64_t mask = 0;
    for (int slot : slots) mask |= std::uint64_t{1} << slot;
    return mask;
}

// The relay publishes its table at the end of each pass.
::testing::AssertionResult TableIs(std::uint64_t occupied, int clientCount) {
    RelayServerProbe probe{};
    if (WaitUntil([&] {
            probe = ProbeRelayServer();
            return probe.occupied == occupied && probe.clientCount == clientCount;
        }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "slots " << std::hex << probe.occupied << std::dec << " with "
                                         << probe.clientCount << " clients";
}

class RelayServer : public ::testing::Test {
protected:
    void SetUp() override {
        InstallRecorder();
        serverState = ServerState::Running;
    }

    // The clients leave first: a stop waits for each connected client to
    // end its side.
    void TearDown() override {
        for (Client& client : clients)
            if (client.fd >= 0) ::close(client.fd);
        EXPECT_TRUE(StopRelay());
    }

    // Connects a new client. Its first text, and the next text of every
    // client connected before, is its arrival notice.
    Client& Join() {
        Client& joined = clients.emplace_back();
        joined.fd = ConnectTo(port);
        EXPECT_GE(joined.fd, 0);
        EXPECT_EQ(ReadText(joined), ARRIVED) << "the newcomer, client " << clients.size() - 1;
        for (std::size_t i = 0; i + 1 < clients.size(); ++i) {
            if (clients[i].fd >= 0) {
                EXPECT_EQ(ReadText(clients[i]), ARRIVED) << "client " << i;
            }
        }
        return joined;
    }

    void Leave(Client& client) {
        ::close(client.fd);
        client.fd = -1;
    }

    void EveryoneReads(const std::vector<std::string>& texts) {
        for (std::size_t i = 0; i < clients.size(); ++i) {
            if (clients[i].fd < 0) continue;
            for (const std::string& text : texts) {
                const std::optional<std::string> got = ReadText(clients[i]);
                ASSERT_TRUE(got) << "client " << i << " waits for a text of " << text.size() << " bytes";
                EXPECT_TRUE(*got == text) << "client " << i << " got " << got->size() << " bytes: "
                                          << got->substr(0, 60) << "\nnot " << text.substr(0, 60);
            }
        }
    }

    std::deque<Client> clients;  // in the order they joined
    int port = 0;
};

TEST_F(RelayServer, RelaysEveryTextOfAReceiveToEveryClientByteForByte) {
    port = StartRelay();
    ASSERT_NE(port, 0);
    Join();
    Join();
    Join();
    EXPECT_TRUE(TableIs(Slots({0, 1, 2, 3}), 3));

    std::string every8BitByte;
    for (int c = 1; c < 256; ++c) every8BitByte += static_cast<char>(c);
    using namespace std::string_literals;
    const struct {
        std::string sent;
        std::vector<std::string> relayed;
    } cases[] = {
        {"anna: Hallo\0"s, {"anna: Hallo"}},
        {"bert: Gr\xFC\xDF" "e\r\n" + every8BitByte + "\0"s, {"bert: Gr\xFC\xDF" "e\r\n" + every8BitByte}},
        {"eins\0zwei\0"s, {"eins", "zwei"}},
        {"drei\0vier"s, {"drei", "vier"}},
        {"ohne Ende"s, {"ohne Ende"}},
        {"\0"s, {""}},
    };
    int sender = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent.substr(0, 12));
        ASSERT_TRUE(SendBytes(clients[sender].fd, c.sent));
        EveryoneReads(c.relayed);
        sender = (sender + 1) % 3;
    }
    EXPECT_TRUE(NoBoxes());
}

// A long text may reach the relay in several receives although it was sent
// whole: the start waits for its rest and everybody gets the one text. What
// a client sent without a terminator before it left still goes out, ahead of
// the notice that it left.
TEST_F(RelayServer, ATextOverSeveralReceivesArrivesWholeAndNothingIsLostAtTheEnd) {
    port = StartRelay();
    ASSERT_NE(port, 0);
    Join();
    Join();
    using namespace std::string_literals;
    ASSERT_TRUE(SendBytes(clients[0].fd, "anna: erste H\xE4lfte,"s));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(SendBytes(clients[0].fd, " zweite H\xE4lfte\0bert"s));
    EveryoneReads({"anna: erste H\xE4lfte, zweite H\xE4lfte"});
    ASSERT_TRUE(SendBytes(clients[0].fd, "s Rest"s));
    Leave(clients[0]);
    EveryoneReads({"berts Rest", CLOSED});
    EXPECT_TRUE(NoBoxes());
}

// A pass that is slow after it took the start of a text (a report, a long
// broadcast) does not cut the text in two: the rest that came meanwhile is
// read before the start could count as waiting too long.
TEST_F(RelayServer, AHeldTextWaitsOnItsOwnClockNotOnTheSlowPass) {
    port = StartRelay();
    Client& sender = Join();
    Join();
    StallAfterReceive(1);
    ASSERT_TRUE(SendBytes(sender.fd, "AAAA"));
    ASSERT_TRUE(WaitUntilStalled());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // more than a text is held
    ASSERT_TRUE(SendBytes(sender.fd, std::string("BBBB", 5)));
    const int side = ServerSideOf(sender.fd);
    ASSERT_TRUE(WaitUntil([&] {
        int waiting = 0;
        return ::ioctl(side, FIONREAD, &waiting) == 0 && waiting == 5;
    }));
    ReleaseStall();
    EveryoneReads({"AAAABBBB"});
    for (Client& client : clients) EXPECT_TRUE(StaysQuiet(client, 300));
}

// A text written in two parts arrives whole while the pause between them
// stays below the hold time of a second (one lost segment on a lossy link
// is resent within it); after that its start goes out as a text of its own.
TEST_F(RelayServer, AnUnfinishedTextWaitsASecondForItsRest) {
    port = StartRelay();
    Client& sender = Join();
    Join();
    for (const int pauseMs : {150, 500, 800}) {
        SCOPED_TRACE(pauseMs);
        ASSERT_TRUE(SendBytes(sender.fd, "anna: erster Teil, "));
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        ASSERT_TRUE(SendBytes(sender.fd, std::string("zweiter Teil", 13)));
        EveryoneReads({"anna: erster Teil, zweiter Teil"});
    }
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(SendBytes(sender.fd, "anna: allein"));
    EveryoneReads({"anna: allein"});
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    ASSERT_TRUE(SendBytes(sender.fd, std::string(" und danach", 12)));
    EveryoneReads({" und danach"});
    EXPECT_TRUE(NoBoxes());
}

// Connect-and-close probes (a port check) while clients chat: each costs an
// arrival and a leave, and no box, also when a text for it meets its
// closed connection.
TEST_F(RelayServer, PortChecksDuringChatCostAnArrivalAndALeaveEach) {
    constexpr int PROBES = 10;
    constexpr int CHATTING = 3;
    port = StartRelay();
    Chatters chatters;
    ASSERT_TRUE(chatters.Join(port, CHATTING));
    chatters.Start(2);
    const std::uint64_t joined = CHATTING * (CHATTING - 1) / 2;  // the chatters' own arrivals, at those before
    for (int i = 0; i < PROBES; ++i) {
        ::close(ConnectTo(port));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(WaitUntil([&] {
        auto others = chatters.Others();
        return others[ARRIVED] == joined + PROBES * CHATTING && others[CLOSED] == PROBES * CHATTING;
    }));
    ASSERT_TRUE(chatters.Finish());
    EXPECT_EQ(chatters.Totals().closed, 0);
    EXPECT_TRUE(TableIs(Slots({0, 1, 2, 3}), CHATTING));
    chatters.Leave();
    EXPECT_TRUE(NoBoxes());
}

// Each text leaves at once, and what a slow reader's socket holds is
// bounded (left to itself the system lets it grow to megabytes).
TEST_F(RelayServer, AcceptedConnectionsSendWithoutDelayAndHoldLittle) {
    port = StartRelay();
    Client& client = Join();
    const int side = ServerSideOf(client.fd);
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

TEST_F(RelayServer, AFullReceiveWithoutNulComesOutWithATerminatorAdded) {
    port = StartRelay();
    Client& sender = Join();
    Join();

    std::string text(SERVER_RECEIVE_SIZE, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(1 + i % 255);
    ASSERT_TRUE(SendBytes(sender.fd, text));

    EveryoneReads({text});  // 65,792 bytes and the terminator
    for (Client& client : clients) EXPECT_TRUE(StaysQuiet(client, 50));
    EXPECT_TRUE(NoBoxes());
}

// Clients in slots 1, 2 and 4; a newcomer and a text from slot 2 wait for
// the same pass.
TEST_F(RelayServer, ANewcomerAndATextInOnePass) {
    port = StartRelay();
    Join();
    Client& second = Join();
    Client& third = Join();
    Join();
    // The third has begun a text: its reset is a failure, not a port check.
    ASSERT_TRUE(SendBytes(third.fd, "x"));
    ASSERT_TRUE(WaitUntilRelayHasRead(third.fd));
    StallAfterReceive(3);
    Reset(third.fd);
    third.fd = -1;
    ASSERT_TRUE(WaitUntilStalled());

    ASSERT_TRUE(SendBytes(second.fd, std::string("bert: Hallo", 12)));
    const int side = ServerSideOf(second.fd);
    ASSERT_TRUE(WaitUntil([&] {
        int waiting = 0;
        return ::ioctl(side, FIONREAD, &waiting) == 0 && waiting == 12;
    }));
    Client& newcomer = clients.emplace_back();
    newcomer.fd = ConnectTo(port);
    ASSERT_GE(newcomer.fd, 0);
    ReleaseStall();

    EveryoneReads({ARRIVED, "bert: Hallo"});
    EXPECT_TRUE(TableIs(Slots({0, 1, 2, 3, 4}), 4));
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, ReportText("PlaudoServer: Socket Error%s", plat::WSAECONNRESET));
    EXPECT_EQ(boxes[0].caption, "Plaudo");
    EXPECT_EQ(boxes[0].style, MB_ICONERROR);
    EXPECT_TRUE(boxes[0].fromUiThread);
}

TEST_F(RelayServer, SixtyThreeClientsAreServedAndTheNextIsTurnedAway) {
    port = StartRelay();
    std::uint64_t occupied = Slots({0});
    for (int slot = 1; slot <= 62; ++slot) {
        Join();
        occupied |= Slots({slot});
    }
    ASSERT_TRUE(TableIs(occupied, 62));
    Join();
    ASSERT_TRUE(TableIs(~std::uint64_t{0}, 63));

    Client surplus;
    surplus.fd = ConnectTo(port);
    ASSERT_GE(surplus.fd, 0);
    EXPECT_EQ(ReadText(surplus), TOO_MANY);
    EXPECT_TRUE(ReadsEnd(surplus));
    ::close(surplus.fd);

    // Still served, and nobody heard of the surplus connection.
    ASSERT_TRUE(SendBytes(clients[40].fd, std::string("noch da", 8)));
    EveryoneReads({"noch da"});

    // A freed slot is taken again.
    Leave(clients[9]);
    EveryoneReads({CLOSED});
    ASSERT_TRUE(TableIs(~Slots({10}), 62));
    Join();
    EXPECT_TRUE(TableIs(~std::uint64_t{0}, 63));
    EXPECT_TRUE(NoBoxes());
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

    Client& first = clients.emplace_back();
    first.fd = ConnectFrom("127.0.0.1", "127.0.0.1", port);
    EXPECT_EQ(ReadText(first), ARRIVED);
    Client& second = clients.emplace_back();
    second.fd = ConnectFrom("127.0.0.1", "127.0.0.2", port);
    EXPECT_EQ(ReadText(second), ARRIVED);
    EXPECT_EQ(ReadText(first), ARRIVED);

    Client closed;
    closed.fd = ConnectFrom("127.0.0.9", "127.0.0.2", port);
    EXPECT_TRUE(ReadsEnd(closed));
    Client tooMany;
    tooMany.fd = ConnectFrom("127.0.0.8", "127.0.0.1", port);
    EXPECT_EQ(ReadText(tooMany), TOO_MANY);
    EXPECT_TRUE(ReadsEnd(tooMany));
    ::close(closed.fd);
    ::close(tooMany.fd);
    EXPECT_TRUE(TableIs(Slots({0, 1, 2}), 2));

    ASSERT_TRUE(SendBytes(second.fd, std::string("beide", 6)));
    EveryoneReads({"beide"});
    {
        std::lock_guard lock(admissionMutex);
        const std::vector<AdmissionCall> expected{
            {"127.0.0.1", 0, 0}, {"127.0.0.1", 1, 1}, {"127.0.0.9", 0, 2}, {"127.0.0.8", 0, 2}};
        EXPECT_EQ(admissionCalls, expected);
    }
    EXPECT_TRUE(NoBoxes());
    for (Client& client : clients) Leave(client);
    EXPECT_TRUE(StopRelay());
    relay.join();
}

enum class Drop { Close, Reset, Urgent };

class RelayServerDrop : public RelayServer, public ::testing::WithParamInterface<Drop> {};

// The leaving client has begun a text: an orderly close relays it before
// the others hear that it left; a failed connection never puts half a text
// on the wire. Either way the next client in the slot starts afresh.
TEST_P(RelayServerDrop, FreesTheSlotForTheNextClientAndTellsTheOthersAsDue) {
    port = StartRelay();
    Join();
    Client& leaving = Join();
    Join();
    ASSERT_TRUE(SendBytes(leaving.fd, "halb"));
    ASSERT_TRUE(WaitUntilRelayHasRead(leaving.fd));

    switch (GetParam()) {
        case Drop::Close:
            Leave(leaving);
            EveryoneReads({"halb", CLOSED});
            break;
        case Drop::Urgent:
            ASSERT_TRUE(SendBytes(leaving.fd, "!", MSG_OOB));
            EXPECT_TRUE(ReadsEnd(leaving));
            Leave(leaving);
            EveryoneReads({FAILED});
            break;
        case Drop::Reset:
            Reset(leaving.fd);
            leaving.fd = -1;
            ASSERT_TRUE(WaitForBoxes(1));
            break;
    }
    EXPECT_TRUE(TableIs(Slots({0, 1, 3}), 2));
    Client& newcomer = Join();  // the others' next text is its arrival: a reset told them nothing
    EXPECT_TRUE(TableIs(Slots({0, 1, 2, 3}), 3));
    ASSERT_TRUE(SendBytes(newcomer.fd, std::string("neu", 4)));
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

TEST_F(RelayServer, ALoneClientLeavingTellsNobody) {
    port = StartRelay();
    Leave(Join());
    EXPECT_TRUE(TableIs(Slots({0}), 0));
    Join();  // its first text is its own arrival
    EXPECT_TRUE(TableIs(Slots({0, 1}), 1));
    EXPECT_TRUE(NoBoxes());
}

// A client that stops reading is dropped once its queue passes its bound
// (or, on a slow machine, once it has taken nothing for the send bound);
// the others get every text, whole and in order.
TEST_F(RelayServer, AClientThatStopsReadingIsDroppedAndTheOthersKeepReceiving) {
    port = StartRelay();
    Join();
    Client& stalled = clients.emplace_back();
    stalled.fd = ConnectTo(port, 4096);
    ASSERT_GE(stalled.fd, 0);
    EXPECT_EQ(ReadText(stalled), ARRIVED);
    EXPECT_EQ(ReadText(clients[0]), ARRIVED);
    Join();

    // 6.4 MB in texts of 8,000 bytes, each telling its number: more than the
    // relay's send buffer and the stalled client's receive buffer hold. One
    // text at a time, so that each reaches the relay in one receive.
    constexpr int COUNT = 800;
    auto textNumber = [](int k) {
        std::string text = "Text " + std::to_string(k) + ":";
        text.resize(8000, static_cast<char>('a' + k % 26));
        return text;
    };
    for (int k = 0; k < COUNT; ++k) {
        ASSERT_TRUE(SendBytes(clients[0].fd, textNumber(k) + '\0'));
        for (std::size_t i : {std::size_t{0}, std::size_t{2}}) {
            const std::optional<std::string> got = ReadText(clients[i], 10000);
            ASSERT_TRUE(got) << "client " << i << ", text " << k;
            ASSERT_TRUE(*got == textNumber(k)) << "client " << i << ", text " << k << ": " << got->substr(0, 20);
        }
    }
    EXPECT_TRUE(TableIs(Slots({0, 1, 3}), 2));
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text == ReportText("Plaudo-Server: Konnte nicht senden%s", plat::WSAENOBUFS) ||
                boxes[0].text == ReportText("Plaudo-Server: Konnte nicht senden%s", plat::WSAETIMEDOUT))
        << boxes[0].text;

    // What the stalled client did get: its texts whole and in order, at
    // most a part of one more at the end, and then the end of the stream.
    int k = 0;
    while (std::optional<std::string> got = ReadText(stalled, 2000)) {
        ASSERT_LT(k, COUNT);
        ASSERT_TRUE(*got == textNumber(k)) << "text " << k << ": " << got->substr(0, 20);
        ++k;
    }
    EXPECT_LT(k, COUNT);
    EXPECT_LT(stalled.pending.size(), 8001u);
    EXPECT_TRUE(stalled.pending == textNumber(k).substr(0, stalled.pending.size()));
}

TEST_F(RelayServer, AStopRequestTellsEveryClientAndClosesEverything) {
    port = StartRelay();
    Join();
    Join();
    serverState = ServerState::StopRequested;
    EveryoneReads({STOPPING});
    for (Client& client : clients) {
        EXPECT_TRUE(ReadsEnd(client));
        Leave(client);
    }
    EXPECT_TRUE(WaitUntil([] { return serverState == ServerState::Stopped && !ProbeRelayServer().running; }));
    EXPECT_EQ(ProbeRelayServer().occupied, 0u);
    EXPECT_EQ(ConnectTo(port), -1);
    EXPECT_TRUE(NoBoxes());
}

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

// The listening socket stops listening under the relay: it turns readable
// and accept fails.
TEST_F(RelayServer, AFailedAcceptIsReportedThenTheServerStops) {
    port = StartRelay();
    Join();
    Join();
    const int listener = ListenerOn(port);
    ASSERT_GE(listener, 0);
    ASSERT_EQ(::shutdown(listener, SHUT_RD), 0);

    ASSERT_TRUE(WaitForBoxes(1));
    EveryoneReads({STOPPING});
    for (Client& client : clients) {
        EXPECT_TRUE(ReadsEnd(client));
        Leave(client);
    }
    EXPECT_TRUE(WaitUntil([] { return serverState == ServerState::Stopped && !ProbeRelayServer().running; }));
    EXPECT_EQ(ProbeRelayServer().occupied, 0u);
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, ReportText("FEHLER beim Plaudo-Server: accept() ist fehlgeschlagen%s", plat::WSAEINVAL));
}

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
    EXPECT_EQ(boxes[0].style, MB_ICONERROR);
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
    Leave(Join());  // the client closes first, so the port is not held up afterwards
    EXPECT_TRUE(TableIs(Slots({0}), 0));
}

TEST_F(RelayServer, ASettingWithoutDigitsLetsTheSystemPickThePort) {
    port = StartRelay("kein Port");
    EXPECT_NE(port, 0);
    Join();
    EXPECT_TRUE(NoBoxes());
}

// Clients that fail all at once, each after it began a text: the relay
// goes on serving, shows the report once and counts the others, which came
// within a minute of it; the count goes to standard error when it ends.
TEST_F(RelayServer, AStormOfResetsIsReportedOnceAndCounted) {
    constexpr int STORM = 50;
    const StandardErrorCapture errors;
    port = StartRelay();
    Client& reader = Join();
    std::vector<int> storm;
    for (int i = 0; i < STORM; ++i) {
        storm.push_back(ConnectTo(port));
        ASSERT_GE(storm.back(), 0);
        EXPECT_EQ(ReadText(reader), ARRIVED);
    }
    // Each has begun a text, which the relay has read (a reset may throw
    // away what was not read yet).
    for (int fd : storm) ASSERT_TRUE(SendBytes(fd, "x"));
    for (int fd : storm) ASSERT_TRUE(WaitUntilRelayHasRead(fd));
    for (int fd : storm) Reset(fd);
    ASSERT_TRUE(TableIs(Slots({0, 1}), 1));
    ASSERT_TRUE(WaitForBoxes(1));
    ASSERT_TRUE(SendBytes(reader.fd, std::string("noch da", 8)));
    std::optional<std::string> text;
    while ((text = ReadText(reader)) && *text != "noch da") {
    }
    EXPECT_EQ(text, "noch da");

    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, ReportText("PlaudoServer: Socket Error%s", plat::WSAECONNRESET));
    EXPECT_EQ(RepeatsIn(errors.Text(), "PlaudoServer: Socket Error%s", plat::WSAECONNRESET), 0);
    Leave(reader);
    ASSERT_TRUE(StopRelay());
    Boxes();  // the window writes what the relay left
    EXPECT_EQ(RepeatsIn(errors.Text(), "PlaudoServer: Socket Error%s", plat::WSAECONNRESET), STORM - 1);
    EXPECT_EQ(Boxes().size(), 1u);
}

}  // namespace
