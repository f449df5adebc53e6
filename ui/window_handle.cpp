// The main window's handle: the owner of every message box and the way every
// part of the program reaches the main window's controls.
#include "ui/main_window.h"

plat::HWND mainWindow = nullptr;
