// No client can make the others wait: not one that floods the relay with
// texts, nor one that stops reading. Ten chatters measure how long their
// texts take meanwhile.
#include "running_relay.h"

#include "protocol/wire.h"
#include "server/relay_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

using namespace relaytest;

namespace {

constexpr int CHATTERS = 10;

// The chatters join every relay of these tests.
class RelayFairness : public RunningRelay {
protected:
    void SetUp() override {
        RunningRelay::SetUp();
        ASSERT_TRUE(chatters.Join(port, CHATTERS));
    }
};

// 64 KB of NULs in one send, three times, then a stream of one-byte texts.
// The flooder reads what comes back to it and checks that it got all of it,
// in order.
TEST_F(RelayFairness, AFloodOfEmptyAndOneByteTextsDelaysNobodyElse) {
    constexpr int NUL_SENDS = 3;
    constexpr int SHORT_SENDS = 5;  // of 4096 one-byte texts each
    constexpr int SHORT_TEXTS = SHORT_SENDS * 4096;
    RelayClient flooding(port);  // joined after the chatters: its first text is its own arrival
    ASSERT_TRUE(flooding.Connected());
    ASSERT_EQ(flooding.Read(), ARRIVED);
    const plat::SOCKET flooder = flooding.Socket();
    std::string& pending = flooding.pending;

    chatters.Start(20);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    int empties = 0;
    int shorts = 0;
    bool inOrder = true;
    std::thread flood([&] {
        const std::string nuls(SERVER_RECEIVE_SIZE, '\0');
        std::string stream;
        for (int i = 0; i < 4096; ++i) stream += std::string("x\0", 2);
        auto drain = [&](int waitMs) {
            plat::fd_set readable;
            plat::SocketSetClear(&readable);
            plat::SocketSetAdd(flooder, &readable);
            plat::timeval wait{0, waitMs * 1000L};
            if (plat::select(0, &readable, nullptr, nullptr, &wait) != 1) return false;
            char chunk[65536];
            const int n = plat::recv(flooder, chunk, sizeof chunk, 0);
            if (n <= 0) return false;
            pending.append(chunk, static_cast<std::size_t>(n));
            std::size_t at = 0;
            for (std::size_t end; (end = pending.find('\0', at)) != std::string::npos; at = end + 1) {
                if (end == at) {
                    inOrder = inOrder && shorts == 0;
                    ++empties;
                } else if (end == at + 1 && pending[at] == 'x') {
                    ++shorts;
                }
            }
            pending.erase(0, at);
            return true;
        };
        for (int i = 0; i < NUL_SENDS; ++i) {
            plat::send(flooder, nuls.data(), static_cast<int>(nuls.size()), 0);
            while (drain(0)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        for (int sent = 0; sent < SHORT_SENDS;) {
            plat::fd_set writable;
            plat::SocketSetClear(&writable);
            plat::SocketSetAdd(flooder, &writable);
            plat::timeval now{0, 0};
            if (plat::select(0, nullptr, &writable, nullptr, &now) == 1) {
                plat::send(flooder, stream.data(), static_cast<int>(stream.size()), 0);
                ++sent;
            }
            drain(1);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while ((empties < NUL_SENDS * SERVER_RECEIVE_SIZE || shorts < SHORT_TEXTS) &&
               std::chrono::steady_clock::now() < deadline)
            drain(10);
    });
    flood.join();
    ASSERT_TRUE(chatters.Finish());

    EXPECT_EQ(empties, NUL_SENDS * SERVER_RECEIVE_SIZE);
    EXPECT_EQ(shorts, SHORT_TEXTS);
    EXPECT_TRUE(inOrder);
    const Chatters::Tally t = chatters.Totals();
    EXPECT_GT(t.sent, 0u);
    EXPECT_EQ(t.delivered, t.sent * CHATTERS);
    EXPECT_EQ(t.misordered, 0u);
    EXPECT_LT(t.worstMs, 250.0);
    const auto others = chatters.Others();
    EXPECT_EQ(others.at(""), std::uint64_t{NUL_SENDS} * SERVER_RECEIVE_SIZE * CHATTERS);
    EXPECT_EQ(others.at("x"), std::uint64_t{SHORT_TEXTS} * CHATTERS);
    EXPECT_TRUE(NoBoxes());
    flooding.Close();  // texts may still be coming: a reset, which the relay reports
}

// A client that never reads, its connection's buffers small on both ends.
// Once the connection is full, what the others send waits in its queue
// until it is dropped as stuck: it takes nothing for the send bound (3 s).
// Light chat fits the queue meanwhile and goes on as before; heavy chat
// fills the senders' shares of it, so they are held back, and lose
// nothing, until the stuck client is gone. A newcomer in its slot starts
// afresh.
struct StuckCase {
    const char* name;
    int paceMs;      // each chatter sends a text this often
    int length;      // of the chatters' texts
    double worstMs;  // the longest a chatter's text may take
};

class StuckClient : public RelayFairness, public ::testing::WithParamInterface<StuckCase> {};

TEST_P(StuckClient, IsDroppedByTheSendBoundAndNobodyLosesAText) {
    const StuckCase& c = GetParam();
    RelayClient stuck(port, 4096);
    ASSERT_TRUE(stuck.Connected());
    ASSERT_EQ(stuck.Read(), ARRIVED);
    ASSERT_TRUE(SetServerSendBuffer(stuck, 4096));

    const auto start = std::chrono::steady_clock::now();
    chatters.Start(c.paceMs, c.length);
    ASSERT_TRUE(WaitForBoxes(1, 15000));
    const double droppedAfter =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(WaitUntil([] { return ProbeRelayServer().clientCount == CHATTERS; }));

    // The newcomer takes the stuck client's slot; its first text is whole.
    RelayClient newcomer(port);
    ASSERT_TRUE(newcomer.Connected());
    EXPECT_EQ(newcomer.Read(), ARRIVED);
    EXPECT_EQ(ProbeRelayServer().clientCount, CHATTERS + 1);
    ASSERT_TRUE(newcomer.SendText("neu"));
    EXPECT_TRUE(newcomer.ReadUntil("neu", 10000)) << "the newcomer's own text came back";
    EXPECT_TRUE(newcomer.Leave());
    ASSERT_TRUE(chatters.Finish());

    const Chatters::Tally t = chatters.Totals();
    EXPECT_EQ(t.delivered, t.sent * CHATTERS);
    EXPECT_EQ(t.misordered, 0u);
    EXPECT_LT(t.worstMs, c.worstMs);
    EXPECT_EQ(chatters.Others()["neu"], std::uint64_t{CHATTERS});
    const auto boxes = Boxes();
    for (const auto& box : boxes) EXPECT_EQ(box.text, ReportText("Plaudo-Server: Konnte nicht senden%s", plat::WSAETIMEDOUT));
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_GE(droppedAfter, 3.0);
}

INSTANTIATE_TEST_SUITE_P(Chat, StuckClient,
                         ::testing::Values(StuckCase{"Light", 50, 200, 100.0},        // 40 KB/s
                                           StuckCase{"Heavy", 100, 25000, 10000.0}),  // 2.5 MB/s
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
