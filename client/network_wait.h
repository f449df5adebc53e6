// Waiting for the network with the window alive: while the client waits
// for a lookup, a connect or its last sends, the main window keeps painting
// and receiving its notifications (socket notifications, the relay's boxes)
// but takes no input, as while a modal box is open.
#pragma once

#include "platform/types.h"

// The bounds of the waits, in milliseconds.
inline constexpr unsigned LOOKUP_TIME_LIMIT_MS = 10000;
inline constexpr unsigned CONNECT_TIME_LIMIT_MS = 10000;
inline constexpr unsigned SEND_BEFORE_CLOSE_TIME_LIMIT_MS = 3000;
inline constexpr unsigned SERVER_CLOSE_TIME_LIMIT_MS = 1000;

// Serves the UI thread's messages, the main window disabled, until
// EndNetworkWait is called (true) or limitMs have passed (false). A quit
// message ends the wait too (false) and is posted again for the main loop.
bool WaitForNetwork(unsigned limitMs);

// The awaited event has come: the running wait ends. Nothing happens when
// no wait runs.
void EndNetworkWait();

// True while a wait runs: the main window then runs no command and does
// not close.
bool NetworkWaitRunning();

// WM_TIMER of the main window; the wait's own timer ends the wait.
void NoteNetworkWaitTimer(plat::UINT_PTR id);
