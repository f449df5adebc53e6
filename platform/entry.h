// The program's entry point, called by the backend's process entry once the
// window system is up. Returns the process exit code.
#pragma once

#include "platform/types.h"

int WINAPI WinMain(plat::HINSTANCE instance, plat::HINSTANCE previousInstance, plat::LPSTR commandLine,
                   int showCommand);
