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

#include <chrono>
#include <functional>
#include <vector>

#include "app/relay_thread.h"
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

// A client that joins and then resets its connection: a report of the
// relay.
void ResetAClient(int port) {
    relaytest::Client client;
    client.fd = relaytest::ConnectTo(port);
    relaytest::ReadText(client);  // its arrival: it is in a slot
    relaytest::Reset(client.fd);
}

// The boxes are real: the main window shows them on the UI thread while
// 60 clients go on chatting through the relay. A second report waits until
// the first box is closed.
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

    ResetAClient(port);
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
            ResetAClient(port);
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
    StopRelayServer();
}

// Quitting the hosting copy: every client of its relay gets the stop
// notice, then the end of its connection.
TEST(RelayHost, QuittingTheHostingCopyTellsTheRelaysClients) {
    WriteHostSettings();
    relaytest::InstallRecorder();
    std::vector<relaytest::Client> clients(3);
    double quitSeconds = -1;
    QTimer::singleShot(50, [&] {
        const int port = ProbeRelayServer().port;
        for (std::size_t i = 0; i < clients.size(); ++i) {
            clients[i].fd = relaytest::ConnectTo(port);
            for (std::size_t j = 0; j <= i; ++j) EXPECT_EQ(relaytest::ReadText(clients[j]), relaytest::ARRIVED);
        }
        const Clock::time_point start = Clock::now();
        plat::SendMessageA(mainWindow, plat::WM_CLOSE, 0, 0);
        quitSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    });
    char commandLine[] = "";
    EXPECT_EQ(WinMain(nullptr, nullptr, commandLine, plat::SW_SHOW), 0);

    EXPECT_EQ(serverState, ServerState::Stopped);
    EXPECT_LT(quitSeconds, 1.0);
    for (relaytest::Client& client : clients) {
        EXPECT_EQ(relaytest::ReadText(client), relaytest::STOPPING);
        EXPECT_TRUE(relaytest::ReadsEnd(client));
        ::close(client.fd);
    }
    EXPECT_TRUE(relaytest::Boxes().empty());
}

}  // namespace
