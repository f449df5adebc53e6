// Flow control: a flood is slowed down to what the relay's readers take,
// and nobody is dropped for it or loses a text; a reader below the floor
// is dropped. The stop: what waits reaches every client with the notice,
// and each connection ends in order.
#include "running_relay.h"

#include "protocol/wire.h"
#include "server/relay_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace relaytest;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t FLOOD_TEXT = 30000;
const std::string FLOOD = "flood ";

// Flood text k: its number, then bytes that follow from it.
std::string FloodText(int k) {
    std::string text = FLOOD + std::to_string(k) + ":";
    for (std::size_t i = text.size(); i < FLOOD_TEXT; ++i) text += static_cast<char>('a' + (k + i) % 26);
    return text;
}

// True when the texts starting with FLOOD are flood texts 0 to count - 1,
// each whole, in order.
::testing::AssertionResult FloodCameWhole(const std::vector<std::string>& texts, int count) {
    int k = 0;
    for (const std::string& text : texts) {
        if (text.compare(0, FLOOD.size(), FLOOD) != 0) continue;
        if (k >= count || text != FloodText(k))
            return ::testing::AssertionFailure() << "flood text " << k << " is " << text.size() << " bytes: "
                                                 << text.substr(0, 20);
        ++k;
    }
    if (k != count) return ::testing::AssertionFailure() << k << " of " << count << " flood texts";
    return ::testing::AssertionSuccess();
}

// Sends count flood texts on s, one send each, a text every intervalUs (0:
// as fast as the connection takes them).
std::thread Flood(plat::SOCKET s, int count, long intervalUs) {
    return std::thread([=] {
        const Clock::time_point start = Clock::now();
        for (int k = 0; k < count; ++k) {
            if (intervalUs > 0) std::this_thread::sleep_until(start + std::chrono::microseconds(k * intervalUs));
            if (!SendBytes(s, FloodText(k) + '\0')) return;
        }
    });
}

// A client whose buffers are small on both ends, so that little of what
// the relay sends can wait on the way: what the relay judges of it is what
// it reads. Read up to its own arrival.
RelayClient SmallClient(int port) {
    RelayClient client(port, 8192);
    EXPECT_EQ(client.Read(), ARRIVED);
    EXPECT_TRUE(SetServerSendBuffer(client, 8192));
    return client;
}

// A flooder whose buffers hold little more than a few of its texts, so
// that the relay holds it back soon once it stops reading from it (much
// smaller ones make TCP itself slow on loopback). Read up to its own
// arrival.
RelayClient SmallSender(int port) {
    RelayClient client(port);
    const int size = 128 * 1024;
    const int fd = static_cast<int>(client.Socket());
    EXPECT_EQ(::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size), 0);
    EXPECT_EQ(client.Read(), ARRIVED);
    EXPECT_EQ(::setsockopt(ServerSideOf(client), SOL_SOCKET, SO_RCVBUF, &size, sizeof size), 0);
    return client;
}

using RelayFlow = RunningRelay;

struct FloodCase {
    const char* name;
    long intervalUs;  // between the flood's texts; 0: as fast as it can
};

class FloodedRelay : public RelayFlow, public ::testing::WithParamInterface<FloodCase> {};

// One peer floods 30,000-byte texts while five readers take 1 MB/s each
// and five chatters talk: the flood goes at the readers' pace (their
// buffers are small, so little of it can wait on the way), nobody is
// dropped, every reader gets every text whole and in order, and the
// chatters' texts still reach each other within 250 ms.
TEST_P(FloodedRelay, GoesAtTheReadersPaceAndNobodyIsDroppedOrLosesAText) {
    constexpr int CHATTERS = 5;
    constexpr int READERS = 5;
    constexpr int COUNT = 100;  // 3 MB
    ASSERT_TRUE(chatters.Join(port, CHATTERS));
    for (int i = 0; i < READERS; ++i) Reader(SmallClient(port), 1000000);
    RelayClient flooder = SmallSender(port);
    const plat::SOCKET flood = flooder.Socket();
    PacedReader& echo = Reader(std::move(flooder), 0);
    ASSERT_TRUE(WaitUntil([] { return ProbeRelayServer().clientCount == CHATTERS + READERS + 1; }));

    chatters.Start(20);
    const Clock::time_point start = Clock::now();
    Flood(flood, COUNT, GetParam().intervalUs).join();
    const double floodSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_TRUE(echo.WaitFor(FLOOD, COUNT, 30000));
    for (auto& reader : readers) EXPECT_TRUE(reader->WaitFor(FLOOD, COUNT, 30000));
    ASSERT_TRUE(chatters.Finish());

    for (auto& reader : readers) EXPECT_TRUE(FloodCameWhole(reader->Now().texts, COUNT));
    EXPECT_GT(floodSeconds, 1.5) << "3 MB at 1 MB/s, less what the buffers on the way hold";
    EXPECT_EQ(ProbeRelayServer().clientCount, CHATTERS + READERS + 1);
    const Chatters::Tally t = chatters.Totals();
    EXPECT_EQ(t.delivered, t.sent * CHATTERS);
    EXPECT_EQ(t.misordered, 0u);
    EXPECT_EQ(t.closed, 0);
    EXPECT_LT(t.worstMs, 250.0);
    EXPECT_TRUE(NoBoxes());
}

INSTANTIATE_TEST_SUITE_P(Rates, FloodedRelay,
                         ::testing::Values(FloodCase{"At12MBps", 2500}, FloodCase{"AsFastAsItCan", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// While the flood waits for them, one reader takes 24 KB/s, below the
// floor of 64 KB/s, and is dropped as stuck; the other takes 192 KB/s and
// gets everything.
TEST_F(RelayFlow, AReaderBelowTheFloorIsDroppedAndOneAboveItIsNot) {
    constexpr int COUNT = 16;  // 480 KB
    PacedReader& below = Reader(SmallClient(port), 24 * 1024);
    PacedReader& above = Reader(SmallClient(port), 192 * 1024);
    RelayClient flooder(port);
    ASSERT_TRUE(flooder.Connected());
    const plat::SOCKET flood = flooder.Socket();
    PacedReader& echo = Reader(std::move(flooder), 0);

    Flood(flood, COUNT, 0).join();
    EXPECT_TRUE(echo.WaitFor(FLOOD, COUNT, 30000));
    EXPECT_TRUE(above.WaitFor(FLOOD, COUNT, 30000));
    EXPECT_TRUE(below.WaitForEnd(10000));

    EXPECT_TRUE(FloodCameWhole(above.Now().texts, COUNT));
    EXPECT_TRUE(FloodCameWhole(echo.Now().texts, COUNT));
    EXPECT_FALSE(above.Now().ended);
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, ReportText("Plaudo-Server: Konnte nicht senden%s", plat::WSAETIMEDOUT));
}

// A reader at 80 KB/s paces a flood, and a talker sends 50 KB/s
// besides: the talker's texts pile up behind the flood's at that reader,
// but the flood, which has the most waiting there, is the one held back,
// so the talker is never paused and hears itself at once.
TEST_F(RelayFlow, AFloodAtASlowReaderHoldsBackTheFloodNotALighterSender) {
    Reader(SmallClient(port), 80 * 1000);
    ASSERT_TRUE(chatters.Join(port, 1));
    RelayClient flooder = SmallSender(port);
    const plat::SOCKET floodSocket = flooder.Socket();
    PacedReader& echo = Reader(std::move(flooder), 0);
    chatters.Start(10, 500);  // 50 KB/s
    std::thread flood = Flood(floodSocket, 16, 0);
    std::this_thread::sleep_for(std::chrono::seconds(4));
    ASSERT_TRUE(chatters.Finish());
    const Chatters::Tally t = chatters.Totals();
    EXPECT_EQ(t.delivered, t.sent);
    EXPECT_LT(t.worstMs, 500.0) << "the talker was held back behind the flood";
    readers.front().reset();  // the slow reader leaves; the rest of the flood goes on
    EXPECT_TRUE(echo.WaitFor(FLOOD, 16, 30000));
    flood.join();
    EXPECT_TRUE(NoBoxes());
}

// The texts of client k of the stop test, each a send of its own.
std::string Chat(int k) { return "chat " + std::to_string(k); }

// At the stop, four readers at 1 MB/s still have the end of a flood to
// take, and one of them is sending a text every 5 ms: each gets every text
// the relay took and the notice, then the end of the stream, and the stop
// ends as soon as they have ended their side.
TEST_F(RelayFlow, TheStopBringsEveryTextAndTheNoticeToSlowReadersAndToAClientThatSends) {
    constexpr int COUNT = 40;  // 1.2 MB
    std::vector<PacedReader*> slow;
    for (int i = 0; i < 3; ++i) slow.push_back(&Reader(SmallClient(port), 1000000));
    RelayClient talker = SmallClient(port);
    // The talker sends on a descriptor of its own until its reader has
    // seen the end; the connection ends once both are closed.
    const int talkerSends = ::dup(static_cast<int>(talker.Socket()));
    PacedReader& talkerReads = Reader(std::move(talker), 1000000);
    RelayClient flooder(port);
    ASSERT_TRUE(flooder.Connected());
    const plat::SOCKET flood = flooder.Socket();
    PacedReader& echo = Reader(std::move(flooder), 0);

    std::thread talk([&] {
        for (int k = 0; !talkerReads.Now().ended && SendBytes(talkerSends, Chat(k) + '\0'); ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ::close(talkerSends);
    });
    Flood(flood, COUNT, 0).join();
    ASSERT_TRUE(echo.WaitFor(FLOOD, COUNT, 30000));  // the relay has sent it all on

    const Clock::time_point stop = Clock::now();
    serverState = ServerState::StopRequested;
    EXPECT_TRUE(WaitUntil([] { return serverState == ServerState::Stopped; }, 10000));
    const double stopSeconds = std::chrono::duration<double>(Clock::now() - stop).count();
    talk.join();

    for (PacedReader* reader : slow) {
        EXPECT_TRUE(reader->WaitForEnd(5000));
        const PacedReader::Result got = reader->Now();
        EXPECT_TRUE(FloodCameWhole(got.texts, COUNT));
        ASSERT_FALSE(got.texts.empty());
        EXPECT_TRUE(got.texts.back() == STOPPING) << got.texts.back().substr(0, 20);
        EXPECT_FALSE(got.reset);
        EXPECT_TRUE(got.rest.empty());
    }
    EXPECT_TRUE(talkerReads.WaitForEnd(5000));
    const PacedReader::Result heard = talkerReads.Now();
    ASSERT_FALSE(heard.texts.empty());
    EXPECT_TRUE(heard.texts.back() == STOPPING) << heard.texts.back().substr(0, 20);
    EXPECT_FALSE(heard.reset);
    int k = 0;
    for (const std::string& text : heard.texts) {
        if (text.compare(0, 5, "chat ") == 0) {
            EXPECT_TRUE(text == Chat(k++)) << text.substr(0, 20);
        }
    }
    EXPECT_GT(k, 0);
    EXPECT_LT(stopSeconds, RELAY_STOP_MS / 1000.0);
    EXPECT_TRUE(NoBoxes());
}

// A client that reads nothing at the stop, with part of a long text sent:
// once the bound has run out its connection is reset, so that the part
// never looks like a whole text followed by an orderly end.
TEST_F(RelayFlow, TheBoundRunningOutInsideATextResetsTheConnection) {
    RelayClient stuck = SmallClient(port);
    RelayClient flooder(port);
    ASSERT_TRUE(flooder.Connected());
    EXPECT_EQ(stuck.Read(), ARRIVED);  // the flooder's arrival
    const plat::SOCKET flooding = flooder.Socket();
    PacedReader& echo = Reader(std::move(flooder), 0);
    std::thread flood = Flood(flooding, 4, 0);
    ASSERT_TRUE(echo.WaitFor(FLOOD, 2, 10000));  // the relay holds the rest of the second for the stuck one

    serverState = ServerState::StopRequested;
    EXPECT_TRUE(WaitUntil([] { return serverState == ServerState::Stopped; }, 10000));
    flood.join();
    PacedReader late(std::move(stuck), 0);
    EXPECT_TRUE(late.WaitForEnd(5000));
    const PacedReader::Result got = late.Now();
    EXPECT_TRUE(got.reset);
    for (std::size_t k = 0; k < got.texts.size(); ++k) EXPECT_TRUE(got.texts[k] == FloodText(static_cast<int>(k)));
    EXPECT_LT(got.texts.size(), 4u);
}

}  // namespace
