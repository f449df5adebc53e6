// The relay's cases, one table run against every host of the relay loop:
// the chat program's relay thread and the console relay, on each backend
// (on Windows over WinSock), with plain clients on 127.0.0.1. A case that
// needs more than starting a host, serving clients and reading its reports
// runs on the hosts that allow it.
#include "support/relay_hosts.h"  // before the system headers

#include "protocol/wire.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace plat;
using namespace relaytest;

namespace {

class RelayTable : public ::testing::TestWithParam<HostKind>, protected RelayClients {
protected:
    void SetUp() override {
        host = GetParam().make();
        port = host->Start();
        ASSERT_NE(port, 0);
    }
};

using Reports = std::vector<std::string>;

// Cases for every host.
class Relay : public RelayTable {};
INSTANTIATE_TEST_SUITE_P(Hosts, Relay, ::testing::ValuesIn(RelayHosts()),
                         [](const auto& info) { return std::string(info.param.name); });

// Cases that end with the stop a host's user asks for.
class StoppableRelay : public RelayTable {};
INSTANTIATE_TEST_SUITE_P(Hosts, StoppableRelay, ::testing::ValuesIn(RelayHosts(CAN_STOP)),
                         [](const auto& info) { return std::string(info.param.name); });

// Cases that make the relay's listener fail under it (none on a backend
// whose hosts keep their listener out of a test's reach).
class BreakableRelay : public RelayTable {};
INSTANTIATE_TEST_SUITE_P(Hosts, BreakableRelay, ::testing::ValuesIn(RelayHosts(CAN_BREAK_LISTENER)),
                         [](const auto& info) { return std::string(info.param.name); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(BreakableRelay);

// Texts go to every client, the sender included, byte for byte: several
// in one receive, a text without its terminator (after the hold of a
// second), an empty one.
TEST_P(Relay, RelaysEveryTextOfAReceiveToEveryClientByteForByte) {
    Join();
    Join();
    Join();
    EXPECT_TRUE(TableIs(SlotMask({0, 1, 2, 3}), 3));

    std::string every8BitByte;
    for (int c = 1; c < 256; ++c) every8BitByte += static_cast<char>(c);
    using namespace std::string_literals;
    const struct {
        std::string sent;
        std::vector<std::string> relayed;
    } cases[] = {
        {"anna: Hallo\0"s, {"anna: Hallo"}},
        {"bert: Gr\xFC\xDF" "e\r\n" + every8BitByte + "\0"s, {"bert: Gr\xFC\xDF" "e\r\n" + every8BitByte}},
        {"anna: Gr\xFC\xDF" "e\r\naus K\xF6ln \x80\0"s, {"anna: Gr\xFC\xDF" "e\r\naus K\xF6ln \x80"}},
        {"bert: \0"s, {"bert: "}},
        {"bert: \x01\x7F\xFF\0"s, {"bert: \x01\x7F\xFF"}},
        {"eins\0zwei\0"s, {"eins", "zwei"}},
        {"drei\0vier"s, {"drei", "vier"}},
        {"ohne Ende"s, {"ohne Ende"}},
        {"\0"s, {""}},
    };
    std::size_t sender = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent.substr(0, 12));
        ASSERT_TRUE(clients[sender].Send(c.sent));
        EveryoneReads(c.relayed);
        sender = (sender + 1) % clients.size();
    }
    EXPECT_EQ(host->Reports(), Reports{});
}

// A long text may reach the relay in several receives although it was sent
// whole: the start waits for its rest and everybody gets the one text. What
// a client sent without a terminator before it left still goes out, ahead of
// the notice that it left.
TEST_P(Relay, ATextOverSeveralReceivesArrivesWholeAndNothingIsLostAtTheEnd) {
    Join();
    Join();
    using namespace std::string_literals;
    ASSERT_TRUE(clients[0].Send("anna: erste H\xE4lfte,"s));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(clients[0].Send(" zweite H\xE4lfte\0bert"s));
    EveryoneReads({"anna: erste H\xE4lfte, zweite H\xE4lfte"});
    ASSERT_TRUE(clients[0].Send("s Rest"s));
    clients[0].Close();
    EveryoneReads({"berts Rest", CLOSED});
    EXPECT_EQ(host->Reports(), Reports{});
}

// A text written in two parts arrives whole while the pause between them
// stays below the hold time of a second (one lost segment on a lossy link
// is resent within it); after that its start goes out as a text of its own.
TEST_P(Relay, AnUnfinishedTextWaitsASecondForItsRest) {
    RelayClient& sender = Join();
    Join();
    for (const int pauseMs : {150, 500, 800}) {
        SCOPED_TRACE(pauseMs);
        ASSERT_TRUE(sender.Send("anna: erster Teil, "));
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        ASSERT_TRUE(sender.SendText("zweiter Teil"));
        EveryoneReads({"anna: erster Teil, zweiter Teil"});
    }
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(sender.Send("anna: allein"));
    EveryoneReads({"anna: allein"});
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    ASSERT_TRUE(sender.SendText(" und danach"));
    EveryoneReads({" und danach"});
    EXPECT_EQ(host->Reports(), Reports{});
}

TEST_P(Relay, AFullReceiveWithoutNulComesOutWithATerminatorAdded) {
    RelayClient& sender = Join();
    Join();

    std::string text(SERVER_RECEIVE_SIZE, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(1 + i % 255);
    ASSERT_TRUE(sender.Send(text));

    EveryoneReads({text});  // 65,792 bytes and the terminator
    for (RelayClient& client : clients) EXPECT_TRUE(client.StaysQuiet(50));
    EXPECT_EQ(host->Reports(), Reports{});
}

TEST_P(Relay, ALoneClientLeavingTellsNobody) {
    Join().Close();
    EXPECT_TRUE(TableIs(SlotMask({0}), 0));
    Join();  // its first text is its own arrival
    EXPECT_TRUE(TableIs(SlotMask({0, 1}), 1));
    EXPECT_EQ(host->Reports(), Reports{});
}

// 63 clients take the slots and hear of every arrival; the 64th gets the
// refusal and is closed, and nobody hears of it. A client that leaves, and
// one whose connection fails (urgent data), are dropped with the notice to
// the others; a freed slot takes a newcomer; the stop notice reaches
// everybody.
TEST_P(StoppableRelay, SixtyThreeClientsAreServedAndTheNextIsTurnedAway) {
    std::uint64_t occupied = SlotMask({0});
    for (int slot = 1; slot <= 62; ++slot) {
        Join();
        occupied |= SlotMask({slot});
    }
    ASSERT_TRUE(TableIs(occupied, 62));
    Join();
    ASSERT_TRUE(TableIs(~std::uint64_t{0}, 63));

    RelayClient surplus(port);
    ASSERT_TRUE(surplus.Connected());
    EXPECT_EQ(surplus.Read(), TOO_MANY);
    EXPECT_TRUE(surplus.ReadsEnd());
    surplus.Close();

    ASSERT_TRUE(clients[40].SendText("noch da"));
    EveryoneReads({"noch da"});

    clients[9].Close();
    EveryoneReads({CLOSED});
    ASSERT_TRUE(TableIs(~SlotMask({10}), 62));
    Join();
    EXPECT_TRUE(TableIs(~std::uint64_t{0}, 63));

    // Urgent data is the exceptional condition: the connection failed.
    ASSERT_TRUE(clients[20].Send("!", MSG_OOB));
    EXPECT_TRUE(clients[20].ReadsEnd());
    clients[20].Close();
    EveryoneReads({FAILED});
    EXPECT_TRUE(TableIs(~SlotMask({21}), 62));

    host->AskToStop();
    EveryoneIsToldOfTheStop();
    EXPECT_TRUE(host->Ended(Ending::Stopped));
    EXPECT_EQ(host->Reports(), Reports{});
}

TEST_P(StoppableRelay, AStopRequestTellsEveryClientAndClosesEverything) {
    Join();
    Join();
    host->AskToStop();
    EveryoneIsToldOfTheStop();
    EXPECT_TRUE(host->Ended(Ending::Stopped));
    EXPECT_FALSE(RelayClient(port).Connected());
    EXPECT_EQ(host->Reports(), Reports{});
}

// A client that stops reading is dropped once its queue passes its bound
// (or, on a slow machine, once it has taken nothing for the send bound);
// the others get every text, whole and in order, before and after, and
// the stop notice at the end.
TEST_P(StoppableRelay, AClientThatStopsReadingIsDroppedAndTheOthersKeepReceiving) {
    Join();
    RelayClient& stalled = clients.emplace_back(port, 4096);
    ASSERT_TRUE(stalled.Connected());
    EXPECT_EQ(stalled.Read(), ARRIVED);
    EXPECT_EQ(clients[0].Read(), ARRIVED);
    Join();

    // Texts of 8,000 bytes, each telling its number, until the relay has
    // reported the drop (at most 6.4 MB: more than the relay's send buffer
    // and the stalled client's receive buffer hold), then one more. One
    // text at a time, so that each reaches the relay in one receive.
    constexpr int COUNT = 800;
    auto textNumber = [](int k) {
        std::string text = "Text " + std::to_string(k) + ":";
        text.resize(8000, static_cast<char>('a' + k % 26));
        return text;
    };
    auto sendAndRead = [&](int k) {
        ASSERT_TRUE(clients[0].SendText(textNumber(k)));
        for (std::size_t i : {std::size_t{0}, std::size_t{2}}) {
            const std::optional<std::string> got = clients[i].Read(10000);
            ASSERT_TRUE(got) << "client " << i << ", text " << k;
            ASSERT_TRUE(*got == textNumber(k)) << "client " << i << ", text " << k << ": " << got->substr(0, 20);
        }
    };
    int sent = 0;
    for (; sent < COUNT && host->Reports().empty(); ++sent) ASSERT_NO_FATAL_FAILURE(sendAndRead(sent));
    ASSERT_TRUE(host->WaitForReports(1));
    ASSERT_NO_FATAL_FAILURE(sendAndRead(sent++));
    EXPECT_TRUE(TableIs(SlotMask({0, 1, 3}), 2));
    const Reports reports = host->Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0] == host->Shown("Plaudo-Server: Konnte nicht senden%s", WSAENOBUFS) ||
                reports[0] == host->Shown("Plaudo-Server: Konnte nicht senden%s", WSAETIMEDOUT))
        << reports[0];

    // What the stalled client did get: its texts whole and in order, at
    // most a part of one more at the end, and then the end of the stream.
    int k = 0;
    while (std::optional<std::string> got = stalled.Read(2000)) {
        ASSERT_LT(k, sent);
        ASSERT_TRUE(*got == textNumber(k)) << "text " << k << ": " << got->substr(0, 20);
        ++k;
    }
    EXPECT_TRUE(stalled.Ended());
    EXPECT_LT(k, sent);
    EXPECT_LT(stalled.pending.size(), 8001u);
    EXPECT_TRUE(stalled.pending == textNumber(k).substr(0, stalled.pending.size()));

    stalled.Close();
    host->AskToStop();
    EveryoneIsToldOfTheStop();
    EXPECT_TRUE(host->Ended(Ending::Stopped));
}

// Clients that fail all at once, each after it said something, which the
// relay has read (a reset may throw away what was not read yet): the relay
// goes on serving, shows the report once and counts the others, which
// came within a minute of it; the count is a line of its own when it ends.
TEST_P(StoppableRelay, AStormOfResetsIsReportedOnceAndCounted) {
    constexpr int STORM = 50;
    host->CatchRepeats();
    RelayClient& reader = Join();
    std::vector<RelayClient> storm(STORM);
    for (RelayClient& client : storm) {
        ASSERT_TRUE(client.Connect(port));
        EXPECT_EQ(reader.Read(), ARRIVED);
    }
    for (RelayClient& client : storm) ASSERT_TRUE(client.SendText("x"));
    for (int i = 0; i < STORM; ++i) ASSERT_EQ(reader.Read(), "x");
    // Each has also read all the relay sent it (the arrivals from its own
    // on, every "x"): nothing waits to be sent to it, so each reset is found
    // by a receive. A send that met the reset first would let it go
    // silently, as a client that ended its side.
    for (std::size_t k = 0; k < storm.size(); ++k) {
        for (std::size_t later = k; later < storm.size(); ++later) ASSERT_EQ(storm[k].Read(), ARRIVED) << k;
        for (int i = 0; i < STORM; ++i) ASSERT_EQ(storm[k].Read(), "x") << k;
    }
    for (RelayClient& client : storm) client.Reset();
    // Every one found before anything more is sent to the others.
    ASSERT_TRUE(TableIs(SlotMask({0, 1}), 1));
    ASSERT_TRUE(host->WaitForReports(1));
    ASSERT_TRUE(reader.SendText("noch da"));
    EXPECT_TRUE(reader.ReadUntil("noch da"));

    const std::string report = host->Shown("PlaudoServer: Socket Error%s", WSAECONNRESET);
    EXPECT_EQ(host->Reports(), Reports{report});
    EXPECT_EQ(host->Repeats("PlaudoServer: Socket Error%s", WSAECONNRESET), 0);
    host->AskToStop();
    EveryoneIsToldOfTheStop();
    EXPECT_TRUE(host->Ended(Ending::Stopped));
    EXPECT_EQ(host->Repeats("PlaudoServer: Socket Error%s", WSAECONNRESET), STORM - 1);
    EXPECT_EQ(host->Reports(), Reports{report});
}

// The listening socket stops listening under the relay: it turns readable
// and accept fails. The relay reports it and stops as if asked to, but it
// has failed.
TEST_P(BreakableRelay, AFailedAcceptIsReportedThenTheServerStops) {
    Join();
    Join();
    ASSERT_TRUE(host->BreakListener());
    ASSERT_TRUE(host->WaitForReports(1));
    EveryoneIsToldOfTheStop();
    EXPECT_TRUE(host->Ended(Ending::Failed));
    EXPECT_EQ(host->Reports(),
              Reports{host->Shown("FEHLER beim Plaudo-Server: accept() ist fehlgeschlagen%s", WSAEINVAL)});
}

}  // namespace
