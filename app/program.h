// Program start and end, and the shared state they own.
#pragma once

#include "platform/types.h"

inline constexpr int USER_NAME_SIZE = 256;

extern plat::HINSTANCE instanceHandle;  // the module all resources are loaded from
extern char userName[USER_NAME_SIZE];   // the login name, at most 255 characters
extern bool programEnding;              // QuitProgram has run: the main loop is about to end

// The program's start, up to its main loop: the shared state, the login
// name, the socket layer and the main window, whose creation reads the
// stored settings, starts the relay thread and connects as they ask.
// Returns false when the program cannot run; *exitCode is then what it
// ends with (the failure has been reported).
bool StartProgram(plat::HINSTANCE instance, int* exitCode);
// The program's end, once its main loop has ended: the relay's stop
// sequence (its goodbye on the network among it), the relay's last
// reports, the notification's removal and the socket layer's end.
void EndProgram();
