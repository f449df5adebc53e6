// The chat program's window with "Wieder verbinden" against plaudo-relay
// restarted on the same port, as a relay run as a service is: the window
// is connected again within the tries' time, and no box is shown.
#include <gtest/gtest.h>

#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "client/connection.h"
#include "client/reconnect.h"
#include "platform/sockets.h"
#include "platform/testing.h"
#include "platform/window.h"
#include "support/qt/relay_process.h"
#include "settings/settings_store.h"
#include "ui/main_window.h"
#include "ui/resource.h"

using relaytest::RelayProcess;

namespace {

// Runs the real main dialog in the test process against a relay in a child process, which is
// stopped and started again on its port. The global clientSocket shows whether the window is
// connected, and the log control's text, read here up to 65535 characters, shows what it received.
// Both change only as messages are handled, so the test pumps messages while it waits.
std::string Log(plat::HWND window) {
    std::vector<char> text(65536);
    plat::GetDlgItemTextA(window, IDC_LOG, text.data(), static_cast<int>(text.size()));
    return text.data();
}

}  // namespace

TEST(ProgramAndRelay, TheWindowIsConnectedAgainWhenTheRelayIsRestarted) {
    std::vector<std::string> boxes;
    plat::test::SetMessageBoxRecorder([&](const plat::test::MessageBoxCall& call) {
        boxes.push_back(call.text);
        return plat::IDOK;
    });
    auto relay = std::make_unique<RelayProcess>(std::vector<std::string>{"--bind", "127.0.0.1", "--port", "0"});
    // The system picks the port; it is kept because the second relay must listen where the
    // window's settings point.
    const int port = relay->Port();
    ASSERT_GT(port, 0);

    WriteSetting("ServerAktiv", FLAG_FALSE);
    WriteSetting("AutoConnect", FLAG_FALSE);
    WriteSetting("PopUp!", FLAG_FALSE);
    WriteSetting("Wieder verbinden", FLAG_TRUE);
    WriteSetting("Server", "127.0.0.1");
    WriteSetting("Port", std::to_string(port).c_str());
    plat::HWND window = plat::CreateDialogParamA(nullptr, plat::MAKEINTRESOURCEA(IDD_MAIN), nullptr, MainDialogProc, 0);
    ASSERT_NE(window, nullptr);
    ConnectToServer();
    ASSERT_NE(clientSocket, plat::INVALID_SOCKET);
    const std::string arrived = "Verbindung von 127.0.0.1 erhalten.";
    ASSERT_TRUE(plat::test::PumpMessages(5000, [&] { return Log(window) == arrived; })) << Log(window);

    relay->Signal(SIGTERM);
    // Pumping comes before WaitForExit because the relay's stop waits for its clients to close
    // their side, and the window does so only while its messages run.
    ASSERT_TRUE(plat::test::PumpMessages(5000, [] { return clientSocket == plat::INVALID_SOCKET; }));
    EXPECT_EQ(relay->WaitForExit(5000), 0);
    EXPECT_TRUE(Retrying());

    // The new relay is started before the assignment destroys the old object, so the port is free
    // only because the first process has already exited.
    relay = std::make_unique<RelayProcess>(
        std::vector<std::string>{"--bind", "127.0.0.1", "--port", std::to_string(port)});
    ASSERT_EQ(relay->Port(), port);
    EXPECT_TRUE(plat::test::PumpMessages(10000, [] { return clientSocket != plat::INVALID_SOCKET; }));
    EXPECT_TRUE(plat::test::PumpMessages(5000, [&] {
        return Log(window) == arrived + "\r\nServer wird beendet.\r\n" + arrived;
    })) << Log(window);
    // The streamed front() is evaluated only on failure, when boxes is not empty.
    EXPECT_TRUE(boxes.empty()) << boxes.front();

    // Retrying ends first, so that no later try opens another socket; the event mask of 0 then
    // turns off the socket's notifications before it is closed.
    StopRetrying();
    if (clientSocket != plat::INVALID_SOCKET) {
        plat::WSAAsyncSelect(clientSocket, window, WM_SOCKET_NOTIFY, 0);
        plat::closesocket(clientSocket);
        clientSocket = plat::INVALID_SOCKET;
    }
    // The recorder refers to the local boxes, so it must be gone before the test returns.
    plat::test::SetMessageBoxRecorder({});
}
