// Sending: what the user types or pastes leaves as one message, "name: text"
// and a NUL, trimmed; nothing is cut or lost when the peer is slow.

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "app/program.h"
#include "client/connection.h"
#include "client/sending.h"
#include "client_fixture.h"
#include "platform/sockets.h"
#include "platform/window.h"
#include "report/report_error.h"
#include "settings/settings_store.h"
#include "ui/resource.h"

using namespace plat;

namespace {

std::string Message(const std::string& text) { return "anna: " + text + std::string(1, '\0'); }

}  // namespace

// Typing as a user would with AutoSenden ticked: the keys, then what the
// peer receives.
struct Typing {
    const char* name;
    std::vector<std::string> keys;  // "\n" stands for Enter, "<" for the left arrow
    std::string sent;
};
void PrintTo(const Typing& row, std::ostream* out) { *out << row.name; }

class AutoSendTyping : public ClientTest, public ::testing::WithParamInterface<Typing> {};

TEST_P(AutoSendTyping, SendsOnTheLineBreak) {
    const Typing& row = GetParam();
    OpenWindow(true);
    ConnectToPeer();
    for (const std::string& key : row.keys) {
        if (key == "\n")
            Key(IDC_INPUT, VK_RETURN);
        else if (key == "<")
            Key(IDC_INPUT, VK_LEFT);
        else
            Type(IDC_INPUT, key);
    }
    PumpUntilReceived(row.sent.size(), row.sent.empty() ? 300 : 5000);
    Pump(100, [&] { return !server.ReadAvailable(); });  // nothing more follows
    EXPECT_EQ(server.received, row.sent);
    EXPECT_EQ(Text(IDC_INPUT), "");
    EXPECT_TRUE(boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, AutoSendTyping,
    ::testing::Values(Typing{"Word", {"hallo", "\n"}, Message("hallo")},
                      Typing{"EnterInEmptyBox", {"\n"}, ""},
                      Typing{"BreakInTheMiddle", {"hallowelt", "<", "<", "<", "<", "\n"}, Message("hallo\r\nwelt")},
                      Typing{"TwoInARow", {"eins", "\n", "zwei", "\n"}, Message("eins") + Message("zwei")},
                      Typing{"Umlauts", {"Gr\xFC\xDF" "e \x80", "\n"},
                             Message("Gr\xFC\xDF" "e \x80")}),
    [](const auto& info) { return info.param.name; });

TEST_F(ClientTest, PastedLinesLeaveAsOneMessage) {
    OpenWindow(true);
    ConnectToPeer();
    test::SetClipboardText("eins\r\nzwei\r\ndrei\r\n");
    Key(IDC_INPUT, 'V', MOD_CONTROL);
    ASSERT_TRUE(PumpUntilReceived(Message("eins\r\nzwei\r\ndrei").size()));
    Pump(100, [&] { return !server.ReadAvailable(); });
    EXPECT_EQ(server.received, Message("eins\r\nzwei\r\ndrei"));
    EXPECT_EQ(Text(IDC_INPUT), "");
}

TEST_F(ClientTest, WithoutAutoSendEnterBreaksTheLineAndCtrlSSends) {
    OpenWindow(false);
    ConnectToPeer();
    Type(IDC_INPUT, "eins");
    Key(IDC_INPUT, VK_RETURN);
    Type(IDC_INPUT, "zwei");
    Key(IDC_INPUT, VK_RETURN);
    Pump(100);
    server.ReadAvailable();
    EXPECT_EQ(server.received, "");
    EXPECT_EQ(Text(IDC_INPUT), "eins\r\nzwei\r\n");

    Key(IDC_INPUT, 'S', MOD_CONTROL);
    ASSERT_TRUE(PumpUntilReceived(Message("eins\r\nzwei").size()));
    EXPECT_EQ(server.received, Message("eins\r\nzwei"));
    EXPECT_EQ(Text(IDC_INPUT), "");
    EXPECT_TRUE(HasFocus(IDC_INPUT));
}

TEST_F(ClientTest, TickingAutoSendSendsAPendingLine) {
    OpenWindow(false);
    ConnectToPeer();
    Type(IDC_INPUT, "hallo");
    Key(IDC_INPUT, VK_RETURN);
    Pump(50);
    Click(IDC_AUTOSEND);
    ASSERT_TRUE(PumpUntilReceived(Message("hallo").size()));
    EXPECT_EQ(server.received, Message("hallo"));
    EXPECT_EQ(Text(IDC_INPUT), "");
}

TEST_F(ClientTest, AutoSendIgnoresALineFeedInFront) {
    OpenWindow(true);
    ConnectToPeer();
    // A text whose only line-break character is an LF in the first position.
    SetText(IDC_INPUT, "\nhallo");
    if (Text(IDC_INPUT) != "\nhallo") GTEST_SKIP() << "the input box keeps no lone LF";
    CheckAutoSend();
    Pump(100);
    server.ReadAvailable();
    EXPECT_EQ(server.received, "");
    EXPECT_EQ(Text(IDC_INPUT), "\nhallo");
}

// Trimming: blanks, CRs and LFs around the text go; tabs and inner breaks stay.
TEST_F(ClientTest, SendTrimsOnlyBlanksAndLineBreaks) {
    OpenWindow(false);
    ConnectToPeer();
    struct {
        const char* input;
        const char* sent;  // null: nothing is sent
    } rows[] = {
        {"  hallo  ", "hallo"},
        {"\r\n\r\n hallo\r\n\r\n", "hallo"},
        {"eins\r\n\r\nzwei", "eins\r\n\r\nzwei"},
        {"\t", "\t"},
        {" \tx\t ", "\tx\t"},
        {" \r\n \r\n", nullptr},
        {"", nullptr},
    };
    std::string expected;
    for (const auto& row : rows) {
        SetText(IDC_INPUT, row.input);
        Command(IDC_SEND);
        EXPECT_EQ(Text(IDC_INPUT), "") << row.input;
        if (row.sent) expected += Message(row.sent);
    }
    // No login name and no name of one's own.
    std::strcpy(userName, "");
    std::strcpy(chatName, "");
    SetText(IDC_INPUT, "ohne Namen");
    Command(IDC_SEND);
    expected += std::string(": ohne Namen") + '\0';

    ASSERT_TRUE(PumpUntilReceived(expected.size()));
    EXPECT_EQ(server.received, expected);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ClientTest, SendWithoutConnectionReportsAndKeepsTheText) {
    OpenWindow(true);
    SetText(IDC_INPUT, "hallo");
    Key(IDC_INPUT, 'S', MOD_CONTROL);
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0].text.rfind("FEHLER: Es konnte nicht gesendet werden", 0), 0u) << boxes[0].text;
    EXPECT_EQ(boxes[0].style, ReportStyle(ReportLevel::Error));
    EXPECT_EQ(boxes[1].text.rfind("FEHLER: Automatische Benachrichtigung konnte nicht deaktiviert werden", 0), 0u);
    EXPECT_EQ(Text(IDC_INPUT), "hallo");
    EXPECT_EQ(Text(IDC_CONNECT), "&Verbinden");
}

// A peer that stops reading for a while: the texts wait, in order, and all
// of them arrive whole once it reads again; the sender stays connected.
TEST_F(ClientTest, SlowPeerGetsEveryTextWhole) {
    OpenWindow(false);
    ConnectThroughSmallBuffers();

    std::string expected;
    for (int i = 0; i < 20; ++i) {
        std::string text = std::to_string(i) + InLines(32000, static_cast<char>('a' + i));
        SetText(IDC_INPUT, text);
        SendInput();
        expected += Message(text);
    }
    Pump(200);  // the peer does not read
    EXPECT_TRUE(boxes.empty());
    EXPECT_NE(clientSocket, INVALID_SOCKET);

    ASSERT_TRUE(PumpUntilReceived(expected.size(), 20000));
    EXPECT_TRUE(server.received == expected) << "received " << server.received.size() << " of " << expected.size();
    EXPECT_TRUE(boxes.empty());
    EXPECT_NE(clientSocket, INVALID_SOCKET);
}

// Past the bound of what may wait, a send fails like any other failed send.
TEST_F(ClientTest, TooMuchWaitingFailsTheSend) {
    OpenWindow(false);
    ConnectThroughSmallBuffers();

    const std::string text = InLines(32000, 'x');
    int sends = 0;
    while (clientSocket != INVALID_SOCKET && sends < 2 * MAX_PENDING_OUTPUT / 32000) {
        SetText(IDC_INPUT, text);
        SendInput();
        ++sends;
    }
    EXPECT_GT(sends, MAX_PENDING_OUTPUT / 32006 - 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, ExpectedReport("FEHLER: Es konnte nicht gesendet werden%s", WSAENOBUFS));
    EXPECT_EQ(clientSocket, INVALID_SOCKET);
    EXPECT_EQ(Text(IDC_INPUT), text);
    EXPECT_EQ(Text(IDC_CONNECT), "&Verbinden");
}

// The name in front of the text: the stored "Name", or the login name
// where it is empty or blanks only (an empty one is written with the login
// name at start).
struct NameRow {
    const char* stored;
    const char* sentAs;
    const char* storedAfterStart;
};
void PrintTo(const NameRow& row, std::ostream* out) { *out << '"' << row.stored << '"'; }

class SenderName_ : public ClientTest, public ::testing::WithParamInterface<NameRow> {};

TEST_P(SenderName_, TextsGoOutWithTheName) {
    const NameRow& row = GetParam();
    WriteSetting("Name", row.stored);
    OpenWindow(false);
    ConnectToPeer();
    SetText(IDC_INPUT, " hallo ");
    Command(IDC_SEND);
    const std::string expected = std::string(row.sentAs) + ": hallo" + std::string(1, '\0');
    ASSERT_TRUE(PumpUntilReceived(expected.size()));
    EXPECT_EQ(server.received, expected);
    char stored[SETTING_SIZE];
    ReadSetting("Name", stored);
    EXPECT_EQ(std::string(stored), row.storedAfterStart);
}

INSTANTIATE_TEST_SUITE_P(Names, SenderName_,
                         ::testing::Values(NameRow{"bert", "bert", "bert"}, NameRow{"J\xF6rg M\xFCller", "J\xF6rg M\xFCller", "J\xF6rg M\xFCller"},
                                           NameRow{"", "anna", "anna"}, NameRow{"  \t ", "anna", "  \t "}),
                         [](const auto& info) { return std::to_string(info.index); });
