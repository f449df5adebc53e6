// Waiting for the network with the window alive: while the client waits
// for a lookup, a connect or its last sends, the main window keeps painting
// and receiving its notifications (socket notifications, the relay's boxes)
// but takes no input, as while a modal box is open; only closing it is
// taken.
#pragma once

#include "platform/types.h"

// The bounds of the waits, in milliseconds.
inline constexpr unsigned LOOKUP_TIME_LIMIT_MS = 10000;
inline constexpr unsigned CONNECT_TIME_LIMIT_MS = 10000;
inline constexpr unsigned SEND_BEFORE_CLOSE_TIME_LIMIT_MS = 3000;
inline constexpr unsigned SERVER_CLOSE_TIME_LIMIT_MS = 1000;

enum class WaitEnd {
    Arrived,   // EndNetworkWait was called
    TimedOut,  // the bound has passed, or a quit message came (posted again for the main loop)
    Closed,    // the user asked to close the window, and the wait gives way to that
};

// Serves the UI thread's messages, the main window's input held, until
// EndNetworkWait is called, limitMs have passed, or (givesWayToClose) the
// user asks to close the window.
WaitEnd WaitForNetwork(unsigned limitMs, bool givesWayToClose = false);

// The awaited event has come: the running wait ends. Nothing happens when
// no wait runs.
void EndNetworkWait();

// True while a wait runs: the main window then runs no command.
bool NetworkWaitRunning();

// WM_TIMER of the main window; the wait's own timer ends the wait.
void NoteNetworkWaitTimer(plat::UINT_PTR id);

// The user asks to close the main window (the close box, Alt+F4, Beenden)
// while a wait runs: a wait that gives way to it ends at once, and the
// close runs when the command that waited is over.
void AskToCloseDuringWait();
// Whether a close asked for during a wait has yet to run.
bool CloseAskedDuringWait();
void ForgetCloseAskedDuringWait();
