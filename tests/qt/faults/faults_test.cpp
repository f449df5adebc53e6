// Faults while the relay is busy: 62 clients keep talking and checking
// everything they receive, while one more client misbehaves. The boxes the
// hosting user sees are exactly those the fault calls for.
#include "../soak/load.h"
#include "../server/relay_support.h"

#include "app/relay_thread.h"
#include "platform/window.h"
#include "server/relay_server.h"
#include "settings/settings_store.h"
#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <thread>

using namespace relaytest;

namespace {

constexpr int CROWD = 62;

class Faults : public ::testing::Test {
protected:
    void SetUp() override {
        InstallRecorder();
        serverState = ServerState::Running;
        port = StartRelay("0");
        ASSERT_NE(port, 0);
        options.clients = crowdSize;
        options.senders = crowdSize;
        options.texts = 1000000;  // until StopSending
        options.longest = 4000;
        options.seed = 3;
        options.paceMs = 100;  // about 600 texts a second, each to 63 clients
        ASSERT_TRUE(crowd.Join(port, options));
        crowd.Start();
        // Traffic is under way before the fault.
        ASSERT_TRUE(WaitUntil([&] { return crowd.TextsSent() >= 200; }, 20000));
    }

    void TearDown() override {
        crowd.Stop();
        EXPECT_TRUE(StopRelay());
    }

    // Stops the crowd's sending; every text sent must reach all 62.
    void ExpectEverythingDelivered() {
        crowd.StopSending();
        EXPECT_TRUE(crowd.WaitUntilDelivered(60000));
        const load::Tally t = crowd.Totals();
        EXPECT_EQ(t.checked, crowd.TextsSent() * static_cast<std::uint64_t>(crowdSize));
        EXPECT_EQ(t.lost + t.repeated + t.corrupted, 0u) << t.firstProblem;
        EXPECT_EQ(crowd.Disconnected(), 0);
    }

    // A connected fault client, read up to its own arrival notice.
    RelayClient Newcomer() {
        RelayClient c(port);
        EXPECT_TRUE(c.Connected());
        EXPECT_TRUE(c.ReadUntil(ARRIVED, 10000));
        return c;
    }

    // Ends a connection in order: no more sending, everything read up to
    // the relay's end, then closed. The relay sees an orderly close.
    void LeaveInOrder(RelayClient& c) {
        const int fd = static_cast<int>(c.Socket());
        ::shutdown(fd, SHUT_WR);
        char chunk[65536];
        for (;;) {
            pollfd ready{fd, POLLIN, 0};
            if (::poll(&ready, 1, 10000) <= 0) break;
            if (::recv(fd, chunk, sizeof chunk, 0) <= 0) break;
        }
        c.Close();
    }

    void ExpectBoxes(const std::vector<std::string>& texts) {
        const auto boxes = Boxes();
        ASSERT_EQ(boxes.size(), texts.size());
        for (std::size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(boxes[i].text, texts[i]);
            EXPECT_EQ(boxes[i].caption, "Plaudo");
            EXPECT_EQ(boxes[i].style, 0x10u);  // the error icon
        }
    }

    int crowdSize = CROWD;
    int port = 0;
    load::Options options;
    load::Crowd crowd;
};

// The relay learns of the reset in its receive, and reports it; or in a
// send to the client when a broadcast comes first, and then the client has
// gone: it leaves with the closing notice. Either way its half text never
// goes out.
TEST_F(Faults, AResetCostsTheClientItsHalfTextAndTheOthersNothing) {
    RelayClient c = Newcomer();
    ASSERT_TRUE(c.Send("halb"));  // a text without its end
    c.Reset();
    ASSERT_TRUE(WaitUntil([&] { return ProbeRelayServer().clientCount == CROWD; }, 10000));
    ExpectEverythingDelivered();
    const auto boxes = Boxes();
    const int closings = crowd.NoticesOfFirstClient()[CLOSED];
    EXPECT_EQ(boxes.size() + closings, 1u);
    for (const auto& box : boxes) EXPECT_EQ(box.text, ReportText("PlaudoServer: Socket Error%s", plat::WSAECONNRESET));
}

TEST_F(Faults, UrgentDataDropsTheSenderWithANoticeAndNoBox) {
    RelayClient c = Newcomer();
    ASSERT_TRUE(c.Send("!", MSG_OOB));
    EXPECT_TRUE(WaitUntil([&] { return ProbeRelayServer().clientCount == CROWD; }, 10000));
    c.Close();
    ExpectEverythingDelivered();
    EXPECT_EQ(crowd.NoticesOfFirstClient()[FAILED], 1);
    ExpectBoxes({});
}

// 61 in the crowd and one more that sends long texts, to fill a connection
// soon.
class FaultsWithFlood : public Faults {
protected:
    void SetUp() override {
        crowdSize = CROWD - 1;
        Faults::SetUp();
    }
};

// The flood is held back while the client that stopped reading is judged,
// and loses nothing; the crowd's chat fits its queue meanwhile.
TEST_F(FaultsWithFlood, AClientThatStopsReadingIsDroppedByItsBound) {
    RelayClient c(port, 4096);
    ASSERT_TRUE(c.Connected());
    // It never reads. The flood's long texts fill its connection soon; the
    // flood reads what it gets on a thread of its own.
    RelayClient flooder = Newcomer();
    const int flood = static_cast<int>(flooder.Socket());
    PacedReader echo(std::move(flooder), 0);
    const std::string text = std::string(16000, 'f') + '\0';
    int sent = 0;
    for (; sent < 2000 && Boxes().empty(); ++sent) ASSERT_TRUE(SendBytes(flood, text));
    ASSERT_TRUE(WaitForBoxes(1, 10000));
    ExpectEverythingDelivered();
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, ReportText("Plaudo-Server: Konnte nicht senden%s", plat::WSAETIMEDOUT));
    c.Close();
    ::shutdown(flood, SHUT_WR);
    EXPECT_TRUE(echo.WaitForEnd(10000));
    const std::vector<std::string> back = echo.Now().texts;
    EXPECT_EQ(std::count(back.begin(), back.end(), text.substr(0, 16000)), sent) << "the flood's own texts came back";
    EXPECT_TRUE(WaitUntil([&] { return ProbeRelayServer().clientCount == crowdSize; }));
}

TEST_F(Faults, AThousandConnectsAndDisconnects) {
    constexpr int CYCLES = 1000;
    for (int i = 0; i < CYCLES; ++i) {
        RelayClient c = Newcomer();
        ASSERT_TRUE(c.Connected());
        LeaveInOrder(c);
    }
    ExpectEverythingDelivered();
    auto notices = crowd.NoticesOfFirstClient();
    EXPECT_EQ(notices[ARRIVED], CYCLES + CROWD - 1);  // the first client also saw the crowd join
    EXPECT_EQ(notices[CLOSED], CYCLES);
    ExpectBoxes({});
    EXPECT_EQ(ProbeRelayServer().clientCount, CROWD);
}

// Random bytes, NULs among them, in random pieces: relayed as texts of their
// own, and nothing else is disturbed. (Its bytes leave out the range with
// which the crowd's texts name their sender.)
TEST_F(Faults, RandomBytesAreRelayedAsTextsAndDisturbNothing) {
    RelayClient c = Newcomer();
    std::mt19937 random(5);
    std::string bytes;
    std::size_t total = 0;
    while (total < (1u << 20)) {
        bytes.resize(1 + random() % 3000);
        for (char& b : bytes) {
            unsigned v = random() % 256;
            if (v >= 0x80 && v < 0xC0) v = 'x';
            b = static_cast<char>(v);
        }
        ASSERT_TRUE(c.Send(bytes));
        total += bytes.size();
        char chunk[65536];
        while (::recv(static_cast<int>(c.Socket()), chunk, sizeof chunk, MSG_DONTWAIT) > 0) {
        }
    }
    LeaveInOrder(c);
    ExpectEverythingDelivered();
    EXPECT_GT(crowd.Totals().strangers, 0u);
    ExpectBoxes({});
}

// An accept that fails for want of descriptors: its report, then the stop
// sequence; every client of the crowd gets every text relayed before it,
// then "Server wird beendet." and the end of its connection.
TEST_F(Faults, NoDescriptorsAtAcceptStopsTheServerInOrder) {
    const int pending = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(pending, 0);
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // The relay posts its report while the limit is low. The first call on
    // an object of a new type needs a free descriptor in a sanitizer build
    // (its runtime checks the object); the post makes such a call, so make
    // it once before.
    plat::PostMessageA(mainWindow, plat::WM_NULL, 0, 0);
    rlimit lowered = saved;
    lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int connected = ::connect(pending, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // The limit goes back once the relay has ended: nothing on its way
    // there makes a descriptor.
    const bool ended = WaitUntil([] { return !ProbeRelayServer().running; }, 10000);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_EQ(connected, 0);
    ASSERT_TRUE(ended);

    EXPECT_TRUE(WaitUntil([&] { return crowd.Disconnected() == CROWD; }, 30000));
    EXPECT_TRUE(WaitUntil([] { return serverState == ServerState::Stopped && !ProbeRelayServer().running; }));
    const load::Tally t = crowd.Totals();
    EXPECT_GT(t.checked, 0u);
    EXPECT_EQ(t.lost + t.repeated + t.corrupted + t.strangers, 0u) << t.firstProblem;
    EXPECT_EQ(crowd.NoticesOfFirstClient()[STOPPING], 1);
    ExpectBoxes({ReportText("FEHLER beim Plaudo-Server: accept() ist fehlgeschlagen%s", plat::WSAEMFILE)});
    ::close(pending);
}

// The listening port held by another program: the relay's start reports
// the bind failure once and ends; the other program keeps its port.
TEST(PortTaken, TheBindIsReportedOnceAndTheOtherProgramKeepsThePort) {
    InstallRecorder();
    serverState = ServerState::Running;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t other = ::fork();
    if (other == 0) {
        const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        if (::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(taken, 4) != 0)
            _exit(1);
        socklen_t length = sizeof address;
        ::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
        const int number = ntohs(address.sin_port);
        (void)!::write(ready[1], &number, sizeof number);
        ::pause();
        _exit(0);
    }
    int taken = 0;
    ASSERT_EQ(::read(ready[0], &taken, sizeof taken), static_cast<ssize_t>(sizeof taken));
    StartRelayServer(static_cast<std::uint16_t>(taken));
    EXPECT_TRUE(WaitForBoxes(1));
    EXPECT_TRUE(WaitUntil([] { return !ProbeRelayServer().running; }));
    EXPECT_EQ(serverState, ServerState::Running);
    EXPECT_TRUE(RelayClient(taken).Connected());  // the other program still listens
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              ReportText("Das Server-Socket konnte nicht auf den angegebenen Port gebunden werden%s", plat::WSAEADDRINUSE));
}

}  // namespace
