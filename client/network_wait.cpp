// The client's wait for the network: a message loop of its own, like the
// loop of a modal box, that ends on the awaited event, on its time-out, or
// on the user's asking to close the window.
#include "client/network_wait.h"

#include "platform/window.h"
#include "ui/main_window.h"
#include "ui/resource.h"

using namespace plat;

namespace {

enum WaitState { NotWaiting, Waiting, Ended, TimedOut, Closed };
WaitState waitState = NotWaiting;
bool waitGivesWayToClose = false;
bool closeAsked = false;

// Each wait has a timer id of its own, so that a WM_TIMER left in the
// queue by an earlier wait cannot end a later one.
UINT_PTR waitTimer = IDT_NETWORK_WAIT_LAST;

}  // namespace

WaitEnd WaitForNetwork(unsigned limitMs, bool givesWayToClose) {
    if (waitState != NotWaiting) return WaitEnd::TimedOut;
    if (givesWayToClose && closeAsked) return WaitEnd::Closed;
    waitTimer = waitTimer == IDT_NETWORK_WAIT_LAST ? IDT_NETWORK_WAIT_FIRST : waitTimer + 1;
    // Without its time-out the wait could last for ever: it does not start.
    if (!SetTimer(mainWindow, waitTimer, limitMs, nullptr)) return WaitEnd::TimedOut;

    waitState = Waiting;
    waitGivesWayToClose = givesWayToClose;
    HWND focus = GetFocus();
    HoldUserInput(mainWindow, TRUE);
    // No accelerators and no dialog keys: the window takes no input.
    MSG msg;
    while (waitState == Waiting) {
        BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
        if (got <= 0) {
            waitState = TimedOut;
            break;
        }
        DispatchMessageA(&msg);
    }
    KillTimer(mainWindow, waitTimer);
    HoldUserInput(mainWindow, FALSE);
    // A box shown meanwhile may have left the window without the focus.
    if (focus && !GetFocus()) SetFocus(focus);

    const WaitEnd end = waitState == Ended ? WaitEnd::Arrived : waitState == Closed ? WaitEnd::Closed : WaitEnd::TimedOut;
    waitState = NotWaiting;
    return end;
}

void EndNetworkWait() {
    if (waitState == Waiting) waitState = Ended;
}

bool NetworkWaitRunning() { return waitState != NotWaiting; }

void NoteNetworkWaitTimer(UINT_PTR id) {
    if (waitState == Waiting && id == waitTimer) waitState = TimedOut;
}

void AskToCloseDuringWait() {
    closeAsked = true;
    if (waitState != Waiting || !waitGivesWayToClose) return;
    waitState = Closed;
    // The request may come from outside the wait's loop (a window system's
    // close event): a message wakes the loop to see it.
    PostMessageA(mainWindow, WM_NULL, 0, 0);
}

bool CloseAskedDuringWait() { return closeAsked; }

void ForgetCloseAskedDuringWait() { closeAsked = false; }
