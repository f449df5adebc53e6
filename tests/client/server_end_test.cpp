// The server ends the connection, in order or by a reset: the client notices
// at once, without a send of its own. What came before the end is in the
// log before the one box shows; then the window is in the not-connected
// state, the log kept.
#include <ostream>
#include <string>
#include <vector>

#include "client/connection.h"
#include "client/receiving.h"
#include "client_fixture.h"
#include "platform/sockets.h"
#include "platform/window.h"
#include "report/report_error.h"
#include "server/relay_server.h"
#include "ui/resource.h"

using namespace plat;

namespace {

// How soon the client must have noticed the end.
constexpr int kNoticeMs = 1000;

}  // namespace

class ServerEnd : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        boxes.WhileOpen([this](const test::MessageBoxCall&) { logAtBox.push_back(Text(IDC_LOG)); });
    }

    // The connection is closed within kNoticeMs, and no second box follows.
    bool NoticesTheEnd() {
        const bool closed = Pump(kNoticeMs, [] { return clientSocket == INVALID_SOCKET; });
        Pump(200);
        return closed;
    }

    void ExpectNotConnected() {
        EXPECT_EQ(Text(IDC_CONNECT), "&Verbinden");
        EXPECT_FALSE(Enabled(IDC_INPUT));
        EXPECT_TRUE(Enabled(IDC_SERVER));
    }

    std::string LastBox() { return boxes.empty() ? "" : boxes.back().text; }

    std::vector<std::string> logAtBox;  // the log's text as each box showed
};

struct Close {
    const char* name;
    bool pauseBeforeTheClose;  // the texts are in the log before the close
};
void PrintTo(const Close& row, std::ostream* out) { *out << row.name; }

class OrderlyServerEnd : public ServerEnd, public ::testing::WithParamInterface<Close> {};

TEST_P(OrderlyServerEnd, GivesOneBoxAfterTheTexts) {
    OpenWindow(true);
    ConnectToPeer();
    server.Send(Z("bis") + Z("bald"));
    if (GetParam().pauseBeforeTheClose) {
        ASSERT_TRUE(PumpUntilLog("bis\r\nbald"));
    }
    server.Close();
    ASSERT_TRUE(NoticesTheEnd());

    ASSERT_EQ(boxes.size(), 1u) << LastBox();
    EXPECT_EQ(boxes[0].text, "FEHLER: Verbindung wurde getrennt!");
    EXPECT_EQ(boxes[0].style, ReportStyle(ReportLevel::Warning));
    EXPECT_EQ(logAtBox[0], "bis\r\nbald");
    ExpectNotConnected();
    EXPECT_EQ(Text(IDC_LOG), "bis\r\nbald");
    EXPECT_EQ(logLength, 10);
}

INSTANTIATE_TEST_SUITE_P(Ways, OrderlyServerEnd,
                         ::testing::Values(Close{"AfterAPause", true}, Close{"RightAfterTexts", false}),
                         [](const auto& info) { return info.param.name; });

TEST_F(ServerEnd, TheRelaysStopEndsTheConnection) {
    OpenWindow(true);
    ConnectToOwnRelay();
    ASSERT_TRUE(PumpUntilLog("Verbindung von 127.0.0.1 erhalten.")) << Text(IDC_LOG);

    serverState = ServerState::StopRequested;
    ASSERT_TRUE(PumpUntilLog("Verbindung von 127.0.0.1 erhalten.\r\nServer wird beendet.")) << Text(IDC_LOG);
    ASSERT_TRUE(NoticesTheEnd());
    ASSERT_EQ(boxes.size(), 1u) << LastBox();
    EXPECT_EQ(boxes[0].text, "FEHLER: Verbindung wurde getrennt!");
    EXPECT_EQ(logAtBox[0], "Verbindung von 127.0.0.1 erhalten.\r\nServer wird beendet.");
    ExpectNotConnected();
    EXPECT_TRUE(Pump(5000, [] { return !ProbeRelayServer().running; }));
}

TEST_F(ServerEnd, AResetByTheServerIsOneBox) {
    OpenWindow(true);
    ConnectToPeer();
    server.Reset();
    ASSERT_TRUE(NoticesTheEnd());
    ASSERT_EQ(boxes.size(), 1u) << LastBox();
    EXPECT_EQ(boxes[0].text, ExpectedReport("FEHLER: Fehler beim Empfangen%s", WSAECONNRESET));
    EXPECT_EQ(boxes[0].style, ReportStyle(ReportLevel::Error));
    ExpectNotConnected();
}

// Where the socket layer tells of the end as a close notification, that may
// come with texts still unread, and it carries the connection's error code
// (0: an orderly end). Posted here by hand on a connection that is still
// open, so that only the notification tells of the end.
struct CloseCode {
    const char* name;
    int error;
    const char* message;
    ReportLevel level;
};
void PrintTo(const CloseCode& row, std::ostream* out) { *out << row.name; }

class CloseNotification : public ServerEnd, public ::testing::WithParamInterface<CloseCode> {};

TEST_P(CloseNotification, TakesTheUnreadTextsThenTheEndItNames) {
    OpenWindow(true);
    ConnectToPeer();
    server.Send(Z("noch") + Z("da"));
    // The texts have arrived, and nothing has read them yet.
    plat::fd_set readable;
    SocketSetClear(&readable);
    SocketSetAdd(clientSocket, &readable);
    plat::timeval wait{2, 0};
    ASSERT_EQ(select(0, &readable, nullptr, nullptr, &wait), 1);
    PostMessageA(window, WM_SOCKET_NOTIFY, static_cast<WPARAM>(clientSocket),
                 MAKELPARAM(static_cast<WORD>(FD_CLOSE), static_cast<WORD>(GetParam().error)));
    ASSERT_TRUE(NoticesTheEnd());

    ASSERT_EQ(boxes.size(), 1u) << LastBox();
    EXPECT_EQ(boxes[0].text, ExpectedReport(GetParam().message, GetParam().error));
    EXPECT_EQ(boxes[0].style, ReportStyle(GetParam().level));
    EXPECT_EQ(logAtBox[0], "noch\r\nda");
    ExpectNotConnected();
}

INSTANTIATE_TEST_SUITE_P(
    Codes, CloseNotification,
    ::testing::Values(CloseCode{"Orderly", 0, "FEHLER: Verbindung wurde getrennt!", ReportLevel::Warning},
                      CloseCode{"Reset", WSAECONNRESET, "FEHLER: Fehler beim Empfangen%s", ReportLevel::Error}),
    [](const auto& info) { return info.param.name; });
