// The main window is a dialog: the dialog manager acts on the messages
// WM_USER + 0 to + 2 (DM_GETDEFID, DM_SETDEFID, DM_REPOSITION) that the
// dialog procedure leaves unanswered. The socket notification has to be
// WM_USER + 1 (DM_SETDEFID): the main window answers it, so that it leaves
// the default button as it was. (The program's other messages lie in the
// WM_APP range, which the dialog manager leaves alone.)
#include "client_fixture.h"

#include <winsock2.h>
#include <windows.h>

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

}  // namespace
