// Connecting and disconnecting: the two control states, every reachable
// failure of a connect, and how the port and server texts are read.

#include <cstdlib>
#include <ostream>
#include <string>

#include "client/connection.h"
#include "client_fixture.h"
#include "platform/sockets.h"
#include "platform/testing.h"
#include "platform/window.h"
#include "report/report_error.h"
#include "ui/resource.h"

using namespace plat;

namespace {

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The message without its placeholder: what every box of it starts with.
std::string Head(const char* message) {
    std::string text = message;
    return text.substr(0, text.find("%s"));
}

}  // namespace

// A double-click on the button is one click: the caption changes under the
// pointer, and the second click must not undo the first. The button's
// focus coming and going does nothing either.
TEST_F(ClientTest, ADoubleClickOnTheConnectButtonIsOneClick) {
    OpenWindow(true);
    SetText(IDC_SERVER, "127.0.0.1");
    SetText(IDC_PORT, std::to_string(server.port));
    ASSERT_TRUE(test::DoubleClickButton(Item(IDC_CONNECT)));
    Pump(100);
    EXPECT_NE(clientSocket, INVALID_SOCKET);
    EXPECT_EQ(Text(IDC_CONNECT), "&Trennen");
    ASSERT_TRUE(server.Accept());

    SetFocus(Item(IDC_CONNECT));
    SetFocus(Item(IDC_INPUT));
    Pump(50);
    EXPECT_NE(clientSocket, INVALID_SOCKET);

    ASSERT_TRUE(test::DoubleClickButton(Item(IDC_CONNECT)));
    EXPECT_TRUE(Pump(3000, [&] { return clientSocket == INVALID_SOCKET; }));
    Pump(100);
    EXPECT_EQ(clientSocket, INVALID_SOCKET);
    EXPECT_EQ(Text(IDC_CONNECT), "&Verbinden");
    EXPECT_FALSE(server.Accept(200)) << "connected a second time";
    EXPECT_TRUE(boxes.empty());
}

class ConnectionStates : public ClientTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ConnectionStates, FollowConnectAndDisconnect) {
    const bool ticked = GetParam();
    OpenWindow(ticked);
    SetText(IDC_INPUT, "");
    SetText(IDC_SERVER, "127.0.0.1");
    SetText(IDC_PORT, std::to_string(server.port));
    const ControlSnapshot start = Snapshot();

    Click(IDC_CONNECT);
    ASSERT_NE(clientSocket, INVALID_SOCKET);
    ASSERT_TRUE(server.Accept());

    // Connected: the address is fixed, typing and AutoSenden are open, and
    // Senden only where AutoSenden does not send by itself.
    EXPECT_EQ(Text(IDC_CONNECT), "&Trennen");
    const bool connected[10] = {true, !ticked, true, true, false, false, false, false, true, true};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(Enabled(kAllControls[i]), connected[i]) << "control " << kAllControls[i];
    EXPECT_TRUE(HasFocus(IDC_INPUT));
    EXPECT_EQ(SendDlgItemMessageA(window, IDC_AUTOSEND, BM_GETCHECK, 0, 0), start.autoSendCheck);

    Click(IDC_CONNECT);
    EXPECT_EQ(clientSocket, INVALID_SOCKET);
    EXPECT_TRUE(HasFocus(IDC_SERVER));
    // Back to the state of the start, texts and tick included.
    EXPECT_EQ(Snapshot(), start);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(Pump(2000, [&] { return !server.ReadAvailable(); })) << "the peer sees the connection end";
}

INSTANTIATE_TEST_SUITE_P(AutoSenden, ConnectionStates, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Ticked" : "Unticked"; });

// A failed connect at each step that can be made to fail: one box, with the
// explanation of the step that failed, and nothing else changes. (A socket
// that cannot be made is in tests/qt/client_limits.)
enum class FailingStep { Lookup, Connect };
struct FailedConnect {
    const char* name;
    FailingStep step;
    const char* message;
    ReportLevel level;
    int code;
};
void PrintTo(const FailedConnect& row, std::ostream* out) { *out << row.name; }

class FailedConnects : public ClientTest, public ::testing::WithParamInterface<FailedConnect> {};

TEST_P(FailedConnects, ReportTheStepAndLeaveTheWindowAlone) {
    const FailedConnect& row = GetParam();
    OpenWindow(true);
    // A name server that knows no such name, whatever the machine's is.
    if (row.step == FailingStep::Lookup)
        test::SetHostLookup([](const std::string&, std::uint32_t*) { return WSAHOST_NOT_FOUND; });
    SetText(IDC_SERVER, row.step == FailingStep::Lookup ? "no-such-host.invalid" : "127.0.0.1");
    unsigned short port = server.port;
    if (row.step == FailingStep::Connect) server.StopListening();  // nobody listens there now
    SetText(IDC_PORT, std::to_string(port));
    const ControlSnapshot before = Snapshot();

    // Clicked: the button, grayed while the attempt runs, has the focus
    // again afterwards.
    Click(IDC_CONNECT);
    Pump(20);

    EXPECT_EQ(clientSocket, INVALID_SOCKET);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, ExpectedReport(row.message, row.code));
    EXPECT_EQ(boxes[0].style, ReportStyle(row.level));
    EXPECT_EQ(boxes[0].owner, window);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_TRUE(HasFocus(IDC_CONNECT));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FailedConnects,
    ::testing::Values(
        FailedConnect{"Lookup", FailingStep::Lookup, "FEHLER: Servername konnte nicht aufgel\xF6st werden%s", ReportLevel::Warning,
                      WSAHOST_NOT_FOUND},
        FailedConnect{"Refused", FailingStep::Connect,
                      "FEHLER: Verbindung zum Server konnte nicht erstellt werden%s", ReportLevel::Error, WSAECONNREFUSED}),
    [](const auto& info) { return info.param.name; });

TEST_F(ClientTest, DisconnectWithoutConnectionReportsAllThreeSteps) {
    OpenWindow(false);
    DisconnectFromServer();

    const char* steps[] = {"FEHLER: Automatische Benachrichtigung konnte nicht deaktiviert werden%s",
                           "FEHLER: Verbindung zum Server konnte nicht geschlossen werden%s",
                           "FEHLER: Netzwerkverbindung konnte nicht geschlossen werden%s"};
    ASSERT_EQ(boxes.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(StartsWith(boxes[i].text, Head(steps[i]))) << boxes[i].text;
        EXPECT_EQ(boxes[i].style, ReportStyle(ReportLevel::Error));
    }
    EXPECT_EQ(clientSocket, INVALID_SOCKET);
    EXPECT_EQ(Text(IDC_CONNECT), "&Verbinden");
    EXPECT_FALSE(Enabled(IDC_INPUT));
    EXPECT_TRUE(HasFocus(IDC_SERVER));
}

// The port text is read as its leading number, cut to 16 bits, from at most
// five characters. The ports are found free at run time; the preferred one
// gives the classic text (70000, -1).
struct PortText {
    const char* name;
    unsigned preferred, low, high;
    std::string (*text)(unsigned port);
};
void PrintTo(const PortText& row, std::ostream* out) { *out << row.name; }

class PortTexts : public ClientTest, public ::testing::WithParamInterface<PortText> {};

TEST_P(PortTexts, ConnectToTheLow16BitsOfTheLeadingNumber) {
    const PortText& row = GetParam();
    OpenWindow(true);
    PeerServer target;
    bool listening = target.Listen(static_cast<unsigned short>(row.preferred));
    for (int attempt = 0; !listening && attempt < 200; ++attempt)
        listening = target.Listen(static_cast<unsigned short>(row.low + std::rand() % (row.high - row.low + 1)));
    ASSERT_TRUE(listening);

    SetText(IDC_SERVER, "127.0.0.1");
    SetText(IDC_PORT, row.text(target.port));
    Command(IDC_CONNECT);
    ASSERT_NE(clientSocket, INVALID_SOCKET) << (boxes.empty() ? "" : boxes[0].text);
    EXPECT_TRUE(target.Accept());
    EXPECT_TRUE(boxes.empty());
    // The client closes first, so that the port is not held up afterwards
    // for the next test that wants it.
    Command(IDC_CONNECT);
    EXPECT_EQ(clientSocket, INVALID_SOCKET);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PortTexts,
    ::testing::Values(
        PortText{"Above16Bits", 4464, 1024, 34463, [](unsigned p) { return std::to_string(p + 65536); }},
        PortText{"Negative", 65535, 61000, 65535, [](unsigned p) { return "-" + std::to_string(65536 - p); }},
        PortText{"SixDigits", 0, 10000, 32767, [](unsigned p) { return std::to_string(p) + "9"; }},
        PortText{"Plus", 4711, 1024, 9999, [](unsigned p) { return "+" + std::to_string(p); }}),
    [](const auto& info) { return info.param.name; });

TEST_F(ClientTest, PortTextOfLettersAsksForPortZero) {
    OpenWindow(true);
    SetText(IDC_SERVER, "127.0.0.1");
    SetText(IDC_PORT, "abc");
    Command(IDC_CONNECT);
    EXPECT_EQ(clientSocket, INVALID_SOCKET);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              ExpectedReport("FEHLER: Verbindung zum Server konnte nicht erstellt werden%s", WSAECONNREFUSED));
}

TEST_F(ClientTest, LongServerNameIsLookedUpByItsFirst127Characters) {
    OpenWindow(true);
    // 127 characters that name 127.0.0.1 (octal 0177 with leading zeros),
    // then more that would make the name unresolvable.
    std::string name = std::string(118, '0') + "177.0.0.1";
    ASSERT_EQ(name.size(), 127u);
    SetText(IDC_SERVER, name + std::string(73, 'x'));
    SetText(IDC_PORT, std::to_string(server.port));
    Command(IDC_CONNECT);
    ASSERT_NE(clientSocket, INVALID_SOCKET) << (boxes.empty() ? "" : boxes[0].text);
    EXPECT_TRUE(server.Accept());
    EXPECT_EQ(Text(IDC_SERVER).size(), 200u);
}

TEST_F(ClientTest, AutoSendStateFollowsTheTickAlsoWhileNotConnected) {
    OpenWindow(false);
    Command(IDC_AUTOSEND);  // as Ctrl+A: applies, does not toggle
    EXPECT_TRUE(Enabled(IDC_SEND));
    EXPECT_EQ(SendDlgItemMessageA(window, IDC_AUTOSEND, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_UNCHECKED));

    SendDlgItemMessageA(window, IDC_AUTOSEND, BM_SETCHECK, BST_CHECKED, 0);
    Command(IDC_AUTOSEND);
    EXPECT_FALSE(Enabled(IDC_SEND));
}
