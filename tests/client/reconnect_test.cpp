// Connecting again by itself ("Wieder verbinden"): a connection the relay
// ends is not reported; the window shows the not-connected state and tries
// again in the background until the relay is back, the user presses
// Verbinden or changes the server. Without the tick, the end is reported
// as ever and nothing is tried.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "client/connection.h"
#include "client/reconnect.h"
#include "client_fixture.h"
#include "platform/sockets.h"
#include "platform/testing.h"
#include "platform/window.h"
#include "report/report_error.h"
#include "settings/settings_store.h"
#include "ui/resource.h"

using namespace plat;

class Reconnect : public ClientTest {
protected:
    // Pauses of a tenth of the real ones' scale: 100 ms growing to 400 ms.
    void SetUp() override {
        ClientTest::SetUp();
        SetRetryPauses(100, 400);
    }
    void TearDown() override {
        StopRetrying();
        SetRetryPauses(2000, 30000);
        ClientTest::TearDown();
    }
    // Connected to the peer, which then ends the connection and stops
    // listening, as a relay that quits.
    void ConnectAndLoseTheRelay(bool reconnect) {
        WriteSetting("Wieder verbinden", reconnect ? FLAG_TRUE : FLAG_FALSE);
        OpenWindow(true);
        ConnectToPeer();
        server.Close();
        server.StopListening();
        ASSERT_TRUE(Pump(5000, [] { return clientSocket == INVALID_SOCKET; }));
        Pump(50);
    }
};

TEST_F(Reconnect, TheRelayComesBackAndTheWindowIsConnectedAgainWithoutABox) {
    ConnectAndLoseTheRelay(true);
    const unsigned short port = server.port;
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Text(IDC_CONNECT), "&Verbinden");
    EXPECT_TRUE(Enabled(IDC_SERVER));
    EXPECT_TRUE(Retrying());

    // The first tries find nobody; the relay is back on its port before a
    // later one.
    Pump(500);
    EXPECT_EQ(clientSocket, INVALID_SOCKET);
    ASSERT_TRUE(server.Listen(port));
    ASSERT_TRUE(Pump(3000, [] { return clientSocket != INVALID_SOCKET; }));
    ASSERT_TRUE(server.Accept());
    EXPECT_EQ(Text(IDC_CONNECT), "&Trennen");
    EXPECT_FALSE(Retrying());
    server.Send(Z("Verbindung von 127.0.0.1 erhalten."));
    EXPECT_TRUE(PumpUntilLog("Verbindung von 127.0.0.1 erhalten."));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Reconnect, ChangingTheServerEndsTheTries) {
    ConnectAndLoseTheRelay(true);
    const unsigned short port = server.port;
    ASSERT_TRUE(Retrying());
    // Edited, even back to the same server.
    Type(IDC_SERVER, "1");
    Key(IDC_SERVER, VK_BACK);
    ASSERT_EQ(Text(IDC_SERVER), "127.0.0.1");
    EXPECT_FALSE(Retrying());
    ASSERT_TRUE(server.Listen(port));
    Pump(1000);
    EXPECT_EQ(clientSocket, INVALID_SOCKET);
    EXPECT_FALSE(server.Accept(0));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Reconnect, VerbindenTriesOnceAndReportsAsEver) {
    ConnectAndLoseTheRelay(true);
    ASSERT_TRUE(Retrying());
    Command(IDC_CONNECT);
    EXPECT_FALSE(Retrying());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              ExpectedReport("FEHLER: Verbindung zum Server konnte nicht erstellt werden%s", WSAECONNREFUSED));
}

TEST_F(Reconnect, UntickedTheEndIsReportedAndNothingIsTried) {
    ConnectAndLoseTheRelay(false);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "FEHLER: Verbindung wurde getrennt!");
    EXPECT_FALSE(Retrying());
}

TEST_F(Reconnect, TrennenIsNoLoss) {
    WriteSetting("Wieder verbinden", FLAG_TRUE);
    OpenWindow(true);
    ConnectToPeer();
    test::RunLater(100, [&] { server.Close(); });
    Command(IDC_CONNECT);
    EXPECT_EQ(clientSocket, INVALID_SOCKET);
    EXPECT_FALSE(Retrying());
    EXPECT_TRUE(boxes.empty());
}

// Each try looks the name up anew, after a pause that doubles up to the
// longest; a name the lookup does not know is one more silent failure.
TEST_F(Reconnect, ThePausesGrowToTheLongest) {
    // The lookups run on a thread of their own.
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> lookups;
    auto count = [&] {
        std::lock_guard lock(mutex);
        return lookups.size();
    };
    test::SetHostLookup([&](const std::string& name, std::uint32_t*) {
        std::lock_guard lock(mutex);
        if (name == "relay.example") lookups.push_back(std::chrono::steady_clock::now());
        return static_cast<int>(WSAHOST_NOT_FOUND);
    });
    SetRetryPauses(50, 200);
    ConnectAndLoseTheRelay(true);
    SetText(IDC_SERVER, "relay.example");
    // Setting the box is no edit of the user's here: the tries go on only
    // when they are started again.
    StartRetrying();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(Pump(5000, [&] { return count() >= 6; }));
    test::SetHostLookup({});
    std::vector<long long> pauses;
    auto previous = start;
    for (const auto& at : lookups) {
        pauses.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(at - previous).count());
        previous = at;
    }
    const long long least[] = {50, 100, 200, 200, 200, 200};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_GE(pauses[i], least[i] - 20) << i;
        EXPECT_LT(pauses[i], least[i] + 1000) << i;
    }
    EXPECT_TRUE(boxes.empty());
}
