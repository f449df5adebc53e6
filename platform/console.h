// The console: the control events that ask a console program to stop.
#pragma once

#include "platform/types.h"

#ifdef _WIN32

namespace plat {
using ::PHANDLER_ROUTINE;

using ::SetConsoleCtrlHandler;
}  // namespace plat

#else

namespace plat {

// The events a handler receives. The Qt backend maps SIGINT to
// CTRL_C_EVENT and SIGTERM to CTRL_CLOSE_EVENT.
inline constexpr DWORD CTRL_C_EVENT = 0;
inline constexpr DWORD CTRL_BREAK_EVENT = 1;
inline constexpr DWORD CTRL_CLOSE_EVENT = 2;
inline constexpr DWORD CTRL_SHUTDOWN_EVENT = 6;

// TRUE: the event is handled, no further handler is called.
using PHANDLER_ROUTINE = BOOL(WINAPI*)(DWORD ctrlType);

// Adds (add TRUE) or removes a handler. Handlers run on a thread of their
// own, never inside a signal handler, the last added first, until one
// returns TRUE. When none does, the process ends as the signal would end it.
// After the handlers of CTRL_CLOSE_EVENT have returned the process ends
// too, so a handler that must finish work first waits inside. A null
// handler with add TRUE makes the process ignore CTRL_C_EVENT; with add
// FALSE it takes it again. FALSE when a handler to remove is not there or
// the events cannot be caught.
BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add);

}  // namespace plat

#endif
