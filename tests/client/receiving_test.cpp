// Receiving: every text from the relay on a line of its own, however the
// receives cut the stream; the log's bookkeeping; the end of a connection.

#include <ostream>
#include <string>
#include <vector>

#include "client/connection.h"
#include "client/receiving.h"
#include "client_fixture.h"
#include "platform/sockets.h"
#include "platform/window.h"
#include "protocol/wire.h"
#include "report/report_error.h"
#include "server/relay_server.h"
#include "settings/settings_store.h"
#include "ui/resource.h"

using namespace plat;

TEST_F(ClientTest, LogLengthFollowsTheWorkedExample) {
    OpenWindow(true);
    ConnectToPeer();
    server.Send(Z("12345678901"));
    ASSERT_TRUE(PumpUntilLog("12345678901"));
    EXPECT_EQ(logLength, 12);
    server.Send(Z("abcdefg"));
    ASSERT_TRUE(PumpUntilLog("12345678901\r\nabcdefg"));
    EXPECT_EQ(logLength, 21);
    EXPECT_TRUE(boxes.empty());
}

// However the stream is cut into receives, each text is one line.
struct Chunks {
    const char* name;
    std::vector<std::string> chunks;  // each sent after the client read the one before
    std::string log;
};
void PrintTo(const Chunks& row, std::ostream* out) { *out << row.name; }

class ReceivedChunks : public ClientTest, public ::testing::WithParamInterface<Chunks> {};

TEST_P(ReceivedChunks, GiveOneLinePerText) {
    const Chunks& row = GetParam();
    OpenWindow(true);
    ConnectToPeer();
    for (const std::string& chunk : row.chunks) {
        server.Send(chunk);
        Pump(60);
    }
    EXPECT_TRUE(PumpUntilLog(row.log)) << Text(IDC_LOG);
    EXPECT_EQ(logLength, static_cast<int>(row.log.size()) + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ReceivedChunks,
    ::testing::Values(Chunks{"TwoInOneReceive", {Z("eins") + Z("zwei")}, "eins\r\nzwei"},
                      Chunks{"OneOverTwoReceives", {"ei", Z("ns")}, "eins"},
                      Chunks{"Interleaved", {Z("eins") + "zw", Z("ei") + Z("drei")}, "eins\r\nzwei\r\ndrei"},
                      Chunks{"EmptyTextIsAnEmptyLine", {Z(""), Z("x")}, "\r\nx"},
                      // A line feed alone is a line break, counted as the box counts it.
                      Chunks{"LoneLineFeeds",
                             {Z("a\nb") + Z("\n"), Z("c\r\nd\n\ne")},
                             "a\r\nb\r\n\r\n\r\nc\r\nd\r\n\r\ne"},
                      Chunks{"LongText", {Z(std::string(33000, 'l'))}, std::string(33000, 'l')},
                      Chunks{"PastTheLongestRelayedText",
                             {std::string(MAX_RELAYED_TEXT - 1, 'a'), Z("bbb")},
                             std::string(MAX_RELAYED_TEXT - 1, 'a') + "\r\nbbb"}),
    [](const auto& info) { return info.param.name; });

class ClearedLog : public ClientTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ClearedLog, StartsAgainWithoutALineBreak) {
    const bool byKey = GetParam();
    OpenWindow(false);
    ConnectToPeer();
    server.Send(Z("alt"));
    ASSERT_TRUE(PumpUntilLog("alt"));
    SetFocus(Item(IDC_SERVER_LABEL));
    if (byKey)
        Key(IDC_LOG, 'L', MOD_CONTROL);
    else
        Click(IDC_CLEAR);
    Pump(20);
    EXPECT_EQ(Text(IDC_LOG), "");
    EXPECT_EQ(logLength, 0);
    EXPECT_TRUE(HasFocus(IDC_INPUT));

    server.Send(Z("neu"));
    EXPECT_TRUE(PumpUntilLog("neu")) << Text(IDC_LOG);
    EXPECT_EQ(logLength, 4);
}

INSTANTIATE_TEST_SUITE_P(Ways, ClearedLog, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "CtrlL" : "Button"; });

TEST_F(ClientTest, NothingToReadIsNoFailure) {
    OpenWindow(true);
    ConnectToPeer();
    ReceiveMessage();
    EXPECT_TRUE(boxes.empty());
    EXPECT_NE(clientSocket, INVALID_SOCKET);
}

TEST_F(ClientTest, UnfinishedTextDoesNotOutliveTheConnection) {
    OpenWindow(true);
    ConnectToPeer();
    server.Send("halb");
    Pump(100);
    Command(IDC_CONNECT);  // disconnect
    ASSERT_EQ(clientSocket, INVALID_SOCKET);
    server.Close();

    ConnectToPeer();
    server.Send(Z("ganz"));
    EXPECT_TRUE(PumpUntilLog("ganz")) << Text(IDC_LOG);
}

// The whole road of one message through the program's own relay: typed,
// relayed back to its sender, shown under the relay's notice; then the
// relay stops with its notice (what the client makes of the end that
// follows: server_end_test.cpp).
TEST_F(ClientTest, OwnTextComesBackThroughTheRelay) {
    OpenWindow(true);
    ConnectToOwnRelay();
    Type(IDC_INPUT, "hallo");
    Key(IDC_INPUT, VK_RETURN);
    EXPECT_TRUE(PumpUntilLog("Verbindung von 127.0.0.1 erhalten.\r\nanna: hallo")) << Text(IDC_LOG);

    serverState = ServerState::StopRequested;
    EXPECT_TRUE(Pump(5000, [] { return !ProbeRelayServer().running; }));
    EXPECT_TRUE(PumpUntilLog("Verbindung von 127.0.0.1 erhalten.\r\nanna: hallo\r\nServer wird beendet."))
        << Text(IDC_LOG);
    EXPECT_EQ(logLength, static_cast<int>(Text(IDC_LOG).size()) + 1);
}

// With Zeitstempel, each text the log shows begins with the time it came,
// "[HH:MM] " before its first line only; copied from the log, the stamps
// come along. Without, the log is the texts alone.
class TimeStamps : public ClientTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TimeStamps, StandBeforeEachTextInTheLog) {
    const bool stamped = GetParam();
    WriteSetting("Zeitstempel", stamped ? FLAG_TRUE : FLAG_FALSE);
    OpenWindow(true);
    ConnectToPeer();
    server.Send(Z("anna: eins") + Z("bert: zwei\r\nzweite Zeile"));
    server.Send(Z(""));
    const std::string texts = "anna: eins\r\nbert: zwei\r\nzweite Zeile\r\n";
    ASSERT_TRUE(Pump(5000, [&] { return Text(IDC_LOG).size() >= texts.size() + (stamped ? 24 : 0); }));

    const std::string log = Text(IDC_LOG);
    EXPECT_EQ(logLength, static_cast<int>(log.size()) + 1);
    if (stamped) {
        EXPECT_TRUE(StampAt(log, 0) && StampAt(log, 20) && StampAt(log, 54)) << log;
        EXPECT_EQ(log.substr(8, 12) + log.substr(28, 26) + log.substr(62), texts) << log;
    } else {
        EXPECT_EQ(log, texts);
    }

    SendDlgItemMessageA(window, IDC_LOG, EM_SETSEL, 0, -1);
    Key(IDC_LOG, 'C', MOD_CONTROL);
    EXPECT_EQ(test::ClipboardText(), log);
    EXPECT_TRUE(boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Zeitstempel, TimeStamps, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "On" : "Off"); });
