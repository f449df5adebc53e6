// How a connection ends: on Trennen and at quit what waits still goes out,
// within a bound; what cannot is reported and never reaches the peer cut.

#include <chrono>
#include <ostream>
#include <string>
#include <thread>

#include "client/connection.h"
#include "client/network_wait.h"
#include "client/sending.h"
#include "client_fixture.h"
#include "platform/sockets.h"
#include "report/report_error.h"
#include "ui/main_window.h"
#include "ui/resource.h"

using namespace plat;

namespace {

std::string Message(const std::string& text) { return "anna: " + text + std::string(1, '\0'); }

}  // namespace

class ConnectionEnd : public ClientTest {
protected:
    // Ten texts of 30,000 bytes taken from the input box while the peer does
    // not read: most of them wait in the output queue.
    std::string QueueTenLongTexts() {
        std::string expected;
        for (int i = 0; i < 10; ++i) {
            std::string text = std::to_string(i) + InLines(30000, static_cast<char>('a' + i));
            SetText(IDC_INPUT, text);
            SendInput();
            EXPECT_EQ(Text(IDC_INPUT), "") << "text " << i << " was not taken";
            expected += Message(text);
        }
        EXPECT_TRUE(boxes.empty());
        return expected;
    }
};

struct Ending {
    const char* name;
    void (*end)(ConnectionEnd* test);
};
void PrintTo(const Ending& row, std::ostream* out) { *out << row.name; }

class EndingWithTextsWaiting : public ConnectionEnd, public ::testing::WithParamInterface<Ending> {};

// The peer reads slowly and says something meanwhile: every text reaches
// it whole before the orderly end, and the window takes in what comes
// while it waits.
TEST_P(EndingWithTextsWaiting, SendsThemAllFirst) {
    OpenWindow(false);
    ConnectThroughSmallBuffers();
    const std::string expected = QueueTenLongTexts();

    std::thread peer([this] {
        server.Send(std::string("inzwischen") + '\0');
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (server.ReadAvailable() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        server.Close();  // as a relay closes when its client has ended
    });
    GetParam().end(this);
    peer.join();

    EXPECT_TRUE(server.received == expected) << "received " << server.received.size() << " of " << expected.size();
    EXPECT_FALSE(server.reset);
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0].text);
    EXPECT_EQ(clientSocket, INVALID_SOCKET);
    EXPECT_EQ(Text(IDC_LOG), "inzwischen");
}

INSTANTIATE_TEST_SUITE_P(
    Ways, EndingWithTextsWaiting,
    ::testing::Values(Ending{"Trennen", [](ConnectionEnd*) { SendMessageA(mainWindow, WM_COMMAND, IDC_CONNECT, 0); }},
                      Ending{"Quit", [](ConnectionEnd*) { QuitProgram(); }}),
    [](const auto& info) { return info.param.name; });

// The server closes its side as soon as the client has ended its own: that
// close ends the wait at once, without a box.
TEST_F(ConnectionEnd, TheServersCloseEndsTheWaitAtOnce) {
    OpenWindow(false);
    ConnectToOwnRelay();
    ASSERT_TRUE(PumpUntilLog("Verbindung von 127.0.0.1 erhalten.")) << Text(IDC_LOG);

    const auto start = std::chrono::steady_clock::now();
    Command(IDC_CONNECT);
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(waited, SERVER_CLOSE_TIME_LIMIT_MS / 2);
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0].text);
    EXPECT_EQ(clientSocket, INVALID_SOCKET);
    EXPECT_EQ(Text(IDC_CONNECT), "&Verbinden");
}

// The peer reads slowly and talks all the while: when the output queue is
// empty the socket still holds the end of the text, and received texts wait
// unread. The client ends its side and waits for the peer's end, so the
// text arrives whole; a close with unread bytes would reset the connection
// and drop it.
TEST_F(ConnectionEnd, WhatTheSocketStillHoldsReachesAPeerThatKeepsTalking) {
    OpenWindow(false);
    ConnectThroughSmallBuffers();
    const std::string text(30000, 'z');
    SetText(IDC_INPUT, text);
    SendInput();
    ASSERT_EQ(Text(IDC_INPUT), "");

    std::thread peer([this] {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (server.ReadAvailable() && std::chrono::steady_clock::now() < giveUp) {
            for (int i = 0; i < 20; ++i) server.Send(std::string("noch was") + '\0');
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        server.Close();
    });
    Command(IDC_CONNECT);
    peer.join();

    EXPECT_FALSE(server.reset);
    EXPECT_TRUE(server.received == Message(text)) << "received " << server.received.size() << " bytes";
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0].text);
    EXPECT_EQ(clientSocket, INVALID_SOCKET);
}

// A peer that reads nothing: after the bound, one box says that not
// everything went out, and the connection is reset so that the text the
// socket had begun never reaches the peer as a text of its own.
TEST_F(ConnectionEnd, WhatCannotGoOutInTimeIsReportedAndNeverArrivesCut) {
    OpenWindow(false);
    ConnectThroughSmallBuffers();
    const std::string expected = QueueTenLongTexts();

    ExpectCommandWaitsForTheBound(IDC_CONNECT, SEND_BEFORE_CLOSE_TIME_LIMIT_MS);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, ExpectedReport("FEHLER: Es konnte nicht gesendet werden%s", WSAETIMEDOUT));
    EXPECT_EQ(boxes[0].style, ReportStyle(ReportLevel::Error));
    EXPECT_EQ(clientSocket, INVALID_SOCKET);
    EXPECT_EQ(Text(IDC_CONNECT), "&Verbinden");

    Pump(2000, [&] { return !server.ReadAvailable(); });
    EXPECT_TRUE(server.reset) << "an orderly end after " << server.received.size() << " bytes";
    EXPECT_LT(server.received.size(), expected.size());
    EXPECT_EQ(server.received, expected.substr(0, server.received.size()));
}
