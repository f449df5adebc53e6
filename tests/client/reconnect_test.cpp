// Connecting again by itself ("Wieder verbinden"): a connection the relay
// ends is not reported; the window shows the not-connected state and tries
// again in the background until the relay is back, the user presses
// Verbinden or changes the server. Without the tick, the end is reported
// as ever and nothing is tried.

#include <string>

#include "client/connection.h"
#include "client/reconnect.h"
#include "client_fixture.h"
#include "platform/sockets.h"
#include "platform/window.h"
#include "report/report_error.h"
#include "settings/settings_store.h"
#include "ui/resource.h"

using namespace plat;

class Reconnect : public ClientTest {
protected:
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

    // The first try, after two seconds, finds nobody; the relay is back on
    // its port before the next one.
    Pump(2500);
    EXPECT_EQ(clientSocket, INVALID_SOCKET);
    ASSERT_TRUE(server.Listen(port));
    ASSERT_TRUE(Pump(8000, [] { return clientSocket != INVALID_SOCKET; }));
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
    Pump(3000);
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
