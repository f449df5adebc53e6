// The client's wait for the network: a message loop of its own, like the
// loop of a modal box, that ends on the awaited event or on its time-out.
#include "client/network_wait.h"

#include "platform/window.h"
#include "ui/main_window.h"
#include "ui/resource.h"

using namespace plat;

namespace {

enum WaitState { NotWaiting, Waiting, Ended, TimedOut };
WaitState waitState = NotWaiting;

// Each wait has a timer id of its own, so that a WM_TIMER left in the
// queue by an earlier wait cannot end a later one.
UINT_PTR waitTimer = IDT_NETWORK_WAIT_LAST;

}  // namespace

bool WaitForNetwork(unsigned limitMs) {
    if (waitState != NotWaiting) return false;
    waitTimer = waitTimer == IDT_NETWORK_WAIT_LAST ? IDT_NETWORK_WAIT_FIRST : waitTimer + 1;
    // Without its time-out the wait could last for ever: it does not start.
    if (!SetTimer(mainWindow, waitTimer, limitMs, nullptr)) return false;

    waitState = Waiting;
    HWND focus = GetFocus();
    EnableWindow(mainWindow, FALSE);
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
    EnableWindow(mainWindow, TRUE);
    // A window loses the focus when it is disabled; it gets it back where
    // it was, as after a modal box.
    if (focus && !GetFocus()) SetFocus(focus);

    bool ended = waitState == Ended;
    waitState = NotWaiting;
    return ended;
}

void EndNetworkWait() {
    if (waitState == Waiting) waitState = Ended;
}

bool NetworkWaitRunning() { return waitState != NotWaiting; }

void NoteNetworkWaitTimer(UINT_PTR id) {
    if (waitState == Waiting && id == waitTimer) waitState = TimedOut;
}
