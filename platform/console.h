// The console: the control events that ask a console program to stop or to
// read its settings again, and its standard error stream.
#pragma once

#include "platform/types.h"

#ifdef _WIN32

namespace plat {
using ::LPOVERLAPPED;
using ::PHANDLER_ROUTINE;

using ::GetStdHandle;
using ::SetConsoleCtrlHandler;
using ::WriteFile;

// The journal is a service of the other platform.
inline BOOL StandardErrorIsJournal() { return FALSE; }

// Main's arguments come in the ANSI code page, taken as the program's.
inline void ProgramTextFromSystem(const char* text, char* out, int size) { lstrcpynA(out, text, size); }
}  // namespace plat

#else

namespace plat {

// The events a handler receives. The Qt backend maps SIGINT to
// CTRL_C_EVENT, SIGHUP to CTRL_BREAK_EVENT and SIGTERM to
// CTRL_CLOSE_EVENT.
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

// The standard error stream: GetStdHandle(STD_ERROR_HANDLE) gives its
// handle, or null when the process has none (its descriptor 2 was closed;
// the number is then taken by /dev/null, so that no later descriptor gets
// it). The handle is never closed.
inline constexpr DWORD STD_ERROR_HANDLE = static_cast<DWORD>(-12);
HANDLE GetStdHandle(DWORD which);

// Writes bytes to a standard handle: blocks until all are written (a full
// pipe holds it up), FALSE when the stream fails (a reader that is gone
// raises no signal). Only synchronous writes: overlapped must be null.
struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;
BOOL WriteFile(HANDLE file, const void* buffer, DWORD size, DWORD* written, LPOVERLAPPED overlapped);

// Our own: TRUE when standard error is the system journal's stream, as the
// service manager names it in JOURNAL_STREAM (its device and inode).
BOOL StandardErrorIsJournal();

// Our own: a text the system gave the program (an argument of main, a line
// of a file it read), which is UTF-8 here, in the program's code page:
// characters the code page lacks, and bytes that are no UTF-8, become '?'.
// At most size bytes with the terminator; size must be at least 1.
void ProgramTextFromSystem(const char* text, char* out, int size);

}  // namespace plat

#endif
