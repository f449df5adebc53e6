// The main window is a dialog: the dialog manager acts on the messages
// WM_USER + 0 to + 2 (DM_GETDEFID, DM_SETDEFID, DM_REPOSITION) that the
// dialog procedure leaves unanswered. The socket notification has to be
// WM_USER + 1 (DM_SETDEFID): the main window answers it, so that it leaves
// the default button as it was. (The program's other messages lie in the
// WM_APP range, which the dialog manager leaves alone.) During a wait for
// the network the window stays enabled, so that it can be closed.
#include "client_fixture.h"

#include <winsock2.h>
#include <windows.h>

#include "client/connection.h"
#include "client/network_wait.h"
#include "platform/testing.h"
#include "ui/resource.h"

namespace {

class DialogMessages : public ClientTest {};

TEST_F(DialogMessages, TheProgramsMessagesAreNoneOfTheDialogManagers) {
    OpenWindow(false);
    const LRESULT defaultButton = SendMessageA(window, DM_GETDEFID, 0, 0);
    // Notifications of a socket that is not (or no longer) the client's,
    // sent and posted, with a control's id among them.
    for (WPARAM socket : {WPARAM(4242), WPARAM(IDC_CONNECT)}) {
        SendMessageA(window, WM_SOCKET_NOTIFY, socket, WSAMAKESELECTREPLY(FD_READ, 0));
        PostMessageA(window, WM_SOCKET_NOTIFY, socket, WSAMAKESELECTREPLY(FD_CLOSE, 0));
    }
    Pump(100);
    EXPECT_EQ(SendMessageA(window, DM_GETDEFID, 0, 0), defaultButton);

    EXPECT_TRUE(boxes.empty());
}

// While a connect waits, the window takes no input but its close: a key
// typed into a box is dropped, Alt+F4 ends the wait at once and quits.
TEST_F(DialogMessages, DuringAWaitTheKeyboardOnlyCloses) {
    OpenWindow(true);
    PeerServer host;
    ASSERT_TRUE(host.ListenSilently());
    SetText(IDC_SERVER, "127.0.0.1");
    SetText(IDC_PORT, std::to_string(host.port));
    plat::test::RunLater(300, [&] { plat::test::PressKey(Item(IDC_SERVER), 'X'); });
    plat::test::RunLater(600, [&] { plat::test::PressKey(Item(IDC_SERVER), VK_F4, MOD_ALT); });
    const DWORD start = GetTickCount();
    Command(IDC_CONNECT);
    EXPECT_LT(GetTickCount() - start, CONNECT_TIME_LIMIT_MS / 2);
    int quitCode = -1;
    plat::test::PumpMessages(200, {}, nullptr, nullptr, &quitCode);
    EXPECT_EQ(quitCode, 0);
    EXPECT_EQ(Text(IDC_SERVER), "127.0.0.1");
    EXPECT_EQ(clientSocket, INVALID_SOCKET);
    EXPECT_TRUE(boxes.empty());
}

}  // namespace
