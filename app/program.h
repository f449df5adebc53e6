// Program start and the shared state it owns.
#pragma once

#include "platform/types.h"

inline constexpr int USER_NAME_SIZE = 256;

extern plat::HINSTANCE instanceHandle;  // the module all resources are loaded from
extern char userName[USER_NAME_SIZE];   // the login name, at most 255 characters
extern bool programEnding;              // QuitProgram has run: the main loop is about to end
