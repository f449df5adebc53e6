// The chat program hosting its relay: the relay's boxes on the hosting
// machine while the relay goes on serving, and the host's quit, which
// tells the relay's clients.
#include "../server/chatters.h"
#include "../server/relay_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>


#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <functional>
#include <vector>

#include "app/relay_thread.h"
#include "server/relay_events.h"
#include "platform/entry.h"
#include "platform/testing.h"
#include "platform/window.h"
#include "server/relay_server.h"
#include "settings/settings_store.h"
#include "ui/main_window.h"
#include "ui/resource.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int CHATTERS = 60;

// Settings that host a relay on a port the system picks, with no
// connection of the window's own.
void WriteHostSettings() {
    WriteSetting("Server", "localhost");
    WriteSetting("Port", "2048");
    WriteSetting("AutoSenden", "False");
    WriteSetting("PopUp!", "False");
    WriteSetting("ServerPort", "0");
    WriteSetting("ServerAktiv", "True");
    WriteSetting("AutoConnect", "False");
}

std::vector<QMessageBox*> OpenBoxes() {
    std::vector<QMessageBox*> open;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) open.push_back(box);
    return open;
}

// A client that joins and then reads nothing, its connection's buffers
// small on both ends: once the chat has filled them it takes nothing, and
// the relay drops it with a report after the send bound. Its socket stays
// open until the end of the test.
std::vector<relaytest::RelayClient> stalled;
void StallAClient(int port) {
    relaytest::RelayClient& client = stalled.emplace_back(port, 4096);
    client.Read();  // its arrival: it is in a slot
    relaytest::SetServerSendBuffer(client, 4096);
}

// The boxes are real: the main window shows them on the UI thread while
// 60 clients go on chatting through the relay. A second report, made on
// another thread as the relay makes them, waits until the first box is
// closed.
TEST(RelayHost, TheRelayServesWhileItsBoxesAreOpen) {
    WriteHostSettings();
    serverState = ServerState::Running;
    ASSERT_TRUE(plat::CreateDialogParamA(nullptr, plat::MAKEINTRESOURCEA(IDD_MAIN), nullptr, MainDialogProc, 0));
    const int port = ProbeRelayServer().port;
    ASSERT_NE(port, 0);
    relaytest::Chatters chatters;
    ASSERT_TRUE(chatters.Join(port, CHATTERS));
    chatters.Start(50);
    plat::test::PumpMessages(500);
    const relaytest::Chatters::Window before = chatters.TakeWindow();

    StallAClient(port);
    enum { WaitForFirst, FirstOpen, SecondAsked, WaitForSecond, Done } phase = WaitForFirst;
    QPointer<QMessageBox> first;  // null once the box is gone
    Clock::time_point openedAt;
    std::uint64_t deliveredAtOpen = 0;
    std::uint64_t deliveredWhileOpen = 0;
    relaytest::Chatters::Window whileOpen;
    std::size_t mostOpen = 0;
    QTimer steps;
    QObject::connect(&steps, &QTimer::timeout, [&] {
        const std::vector<QMessageBox*> open = OpenBoxes();
        mostOpen = std::max(mostOpen, open.size());
        const auto sinceOpen = Clock::now() - openedAt;
        switch (phase) {
        case WaitForFirst:
            if (open.empty()) return;
            first = open.front();
            openedAt = Clock::now();
            deliveredAtOpen = chatters.Totals().delivered;
            chatters.TakeWindow();
            phase = FirstOpen;
            return;
        case FirstOpen:
            if (sinceOpen < std::chrono::milliseconds(1000)) return;
            // A second report, of another kind: the same one would be
            // counted within the minute, not shown.
            std::thread([] { ReportRelayError("Plaudo-Server: ein zweiter Bericht"); }).join();
            phase = SecondAsked;
            return;
        case SecondAsked:
            if (sinceOpen < std::chrono::milliseconds(1500)) return;
            deliveredWhileOpen = chatters.Totals().delivered - deliveredAtOpen;
            whileOpen = chatters.TakeWindow();
            QTest::keyClick(first, Qt::Key_Return);
            phase = WaitForSecond;
            return;
        case WaitForSecond:
            if (open.empty() || first) return;
            QTest::keyClick(open.front(), Qt::Key_Return);
            phase = Done;
            return;
        case Done:
            return;
        }
    });
    steps.start(20);
    EXPECT_TRUE(plat::test::PumpMessages(30000, [&] { return phase == Done && OpenBoxes().empty(); }));
    steps.stop();
    ASSERT_TRUE(chatters.Finish());

    // 20 texts a second from each of 60 chatters, to all 60, for 1.5 s, as
    // fast as before the box within the noise of a loaded machine; a relay
    // that stood still would show the whole 1.5 s.
    EXPECT_GT(deliveredWhileOpen, 0.8 * CHATTERS * 20 * CHATTERS * 1.5);
    EXPECT_LT(whileOpen.medianMs, before.medianMs + 20.0) << "before the box: " << before.medianMs << " ms";
    EXPECT_LT(whileOpen.worstMs, 500.0) << "before the box: " << before.worstMs << " ms";
    EXPECT_EQ(mostOpen, 1u);
    const relaytest::Chatters::Tally t = chatters.Totals();
    EXPECT_EQ(t.delivered, t.sent * CHATTERS);
    EXPECT_EQ(t.misordered, 0u);
    EXPECT_EQ(t.closed, 0);
    chatters.Leave();
    stalled.clear();
    StopRelayServer();
}

// One client after another says something and resets, every 0.2 s: the
// host sees one box, and the repeats within the minute are counted on
// standard error. Quitting works all along: with the close box once the
// box has been closed, and by a close asked for while the box is open,
// after which the reports still waiting are not shown.
TEST(RelayHost, AStormOfResetsShowsOneBoxAndQuittingWorksAllAlong) {
    for (const bool whileOpen : {false, true}) {
        SCOPED_TRACE(whileOpen ? "a close asked for while the box is open" : "the close box after the box");
        WriteHostSettings();
        const relaytest::StandardErrorCapture errors;
        std::atomic<bool> storming{true};
        std::thread storm;
        std::vector<QMessageBox*> seen;
        std::vector<std::string> texts;
        enum { FirstBox, AfterBox, Done } phase = FirstBox;
        Clock::time_point since;
        QTimer steps;
        QObject::connect(&steps, &QTimer::timeout, [&] {
            const std::vector<QMessageBox*> open = OpenBoxes();
            for (QMessageBox* box : open) {
                if (std::find(seen.begin(), seen.end(), box) != seen.end()) continue;
                seen.push_back(box);
                texts.push_back(box->text().toStdString());
            }
            switch (phase) {
            case FirstBox:
                if (open.empty() || Clock::now() - since < std::chrono::milliseconds(1000)) return;
                if (whileOpen) {
                    ReportRelayError("Ein Bericht, der wartet");
                    ReportRelayError("Noch einer, der wartet");
                    plat::PostMessageA(mainWindow, plat::WM_CLOSE, 0, 0);
                    phase = Done;
                } else {
                    QTest::keyClick(open.front(), Qt::Key_Return);
                    phase = AfterBox;
                }
                since = Clock::now();
                return;
            case AfterBox:
                if (Clock::now() - since < std::chrono::milliseconds(1000)) return;  // the storm goes on
                plat::test::ClickCloseBox(mainWindow);
                phase = Done;
                return;
            case Done:
                // The quit has run: a box still in front is closed as the
                // user would (the quit closes it itself where the system's
                // quit ends the boxes' loops).
                if (!open.empty() && !plat::IsWindowVisible(mainWindow)) QTest::keyClick(open.front(), Qt::Key_Return);
                return;
            }
        });
        QTimer::singleShot(50, [&] {
            const int port = ProbeRelayServer().port;
            since = Clock::now();
            storm = std::thread([&storming, port] {
                while (storming) {
                    relaytest::RelayClient client(port);
                    if (client.Connected()) {
                        // Its arrival, then what it says, which the relay has
                        // read once it comes back (a reset may throw away what
                        // was not read yet).
                        client.Read(1000);
                        client.SendText("x");
                        client.Read(1000);
                        client.Reset();
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                }
            });
            steps.start(20);
        });
        char commandLine[] = "";
        EXPECT_EQ(WinMain(nullptr, nullptr, commandLine, plat::SW_SHOW), 0);
        steps.stop();
        storming = false;
        storm.join();

        EXPECT_EQ(phase, Done);
        EXPECT_EQ(seen.size(), 1u);
        for (const std::string& text : texts) EXPECT_EQ(text.rfind("PlaudoServer: Socket Error", 0), 0u) << text;
        EXPECT_GE(relaytest::RepeatsIn(errors.Text(), "PlaudoServer: Socket Error%s", plat::WSAECONNRESET), 4);
    }
}

// Quitting the hosting copy: the window goes at once, every client of its
// relay gets the stop notice, then the end of its connection, and the
// program ends once they have ended theirs.
TEST(RelayHost, QuittingTheHostingCopyTellsTheRelaysClients) {
    WriteHostSettings();
    relaytest::InstallRecorder();
    std::vector<relaytest::RelayClient> clients(3);
    std::thread reader;
    double quitSeconds = -1;
    bool hidden = false;
    QTimer::singleShot(50, [&] {
        const int port = ProbeRelayServer().port;
        for (std::size_t i = 0; i < clients.size(); ++i) {
            EXPECT_TRUE(clients[i].Connect(port));
            for (std::size_t j = 0; j <= i; ++j) EXPECT_EQ(clients[j].Read(), relaytest::ARRIVED);
        }
        // Each client ends its side once it has read the end, as the chat
        // program does.
        reader = std::thread([&] {
            for (relaytest::RelayClient& client : clients) {
                EXPECT_EQ(client.Read(), relaytest::STOPPING);
                EXPECT_TRUE(client.ReadsEnd());
                client.Close();
            }
        });
        const Clock::time_point start = Clock::now();
        plat::SendMessageA(mainWindow, plat::WM_CLOSE, 0, 0);
        quitSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        hidden = !plat::IsWindowVisible(mainWindow);
    });
    char commandLine[] = "";
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(WinMain(nullptr, nullptr, commandLine, plat::SW_SHOW), 0);
    const double runSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    reader.join();

    EXPECT_EQ(serverState, ServerState::Stopped);
    EXPECT_LT(quitSeconds, 1.0);
    EXPECT_TRUE(hidden);
    EXPECT_LT(runSeconds, RELAY_STOP_MS / 1000.0) << "the clients' ends do not end the stop at once";
    EXPECT_TRUE(relaytest::Boxes().empty());
}

}  // namespace
