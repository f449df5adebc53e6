// The end of the connection, orderly or by a reset, reaches the client as
// read readiness on the POSIX socket layer (WinSock tells of it only as
// FD_CLOSE, which the client does not ask for): one box, the window back in
// the not-connected state, the log kept.
#include "client_fixture.h"

#include "client/connection.h"
#include "client/receiving.h"
#include "platform/sockets.h"
#include "report/report_error.h"
#include "server/relay_server.h"
#include "ui/resource.h"

using namespace plat;

TEST_F(ClientTest, ServerClosingGivesOneBoxAndKeepsTheLog) {
    OpenWindow(true);
    ConnectToPeer();
    server.Send(Z("bis bald"));
    ASSERT_TRUE(PumpUntilLog("bis bald"));
    server.Close();
    ASSERT_TRUE(Pump(3000, [&] { return clientSocket == INVALID_SOCKET; }));
    Pump(200);  // no second box follows

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "FEHLER: Verbindung wurde getrennt!");
    EXPECT_EQ(boxes[0].style, ReportStyle(Warning));
    EXPECT_EQ(Text(IDC_CONNECT), "&Verbinden");
    EXPECT_FALSE(Enabled(IDC_INPUT));
    EXPECT_EQ(Text(IDC_LOG), "bis bald");
    EXPECT_EQ(logLength, 9);
}

TEST_F(ClientTest, TheRelaysStopEndsTheConnection) {
    OpenWindow(true);
    ConnectToOwnRelay();
    ASSERT_TRUE(PumpUntilLog("Verbindung von 127.0.0.1 erhalten.")) << Text(IDC_LOG);

    serverState = StopRequested;
    EXPECT_TRUE(Pump(5000, [] { return !ProbeRelayServer().running && clientSocket == INVALID_SOCKET; }));
    EXPECT_EQ(Text(IDC_LOG), "Verbindung von 127.0.0.1 erhalten.\r\nServer wird beendet.");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "FEHLER: Verbindung wurde getrennt!");
    EXPECT_EQ(Text(IDC_CONNECT), "&Verbinden");
}

TEST_F(ClientTest, AResetByTheServerIsOneBox) {
    OpenWindow(true);
    ConnectToPeer();
    server.Reset();
    ASSERT_TRUE(Pump(3000, [&] { return clientSocket == INVALID_SOCKET; }));
    Pump(200);
    ASSERT_EQ(boxes.size(), 1u) << (boxes.size() > 1 ? boxes[1].text : "");
    EXPECT_EQ(boxes[0].text, ExpectedReport("FEHLER: Fehler beim Empfangen%s", WSAECONNRESET));
    EXPECT_EQ(Text(IDC_CONNECT), "&Verbinden");
}
