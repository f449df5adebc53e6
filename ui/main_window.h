// The main window: its dialog procedure, initialisation and exit path.
#pragma once

#include "platform/types.h"

extern plat::HWND mainWindow;  // written only by the UI thread

plat::INT_PTR CALLBACK MainDialogProc(plat::HWND window, plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam);
void InitMainWindow();
void QuitProgram();
