// The program's shared state: what program start records, and the main
// window's handle, the owner of every message box and the way every part
// of the program reaches the main window's controls.
#include "app/program.h"
#include "ui/main_window.h"

plat::HINSTANCE instanceHandle = nullptr;
char userName[USER_NAME_SIZE] = "";
bool programEnding = false;
plat::HWND mainWindow = nullptr;
