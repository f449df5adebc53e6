// The about box.
#pragma once

#include "platform/types.h"

// Blocks until the box closes, then returns IDOK or IDCANCEL.
plat::INT_PTR ShowAboutBox();
plat::INT_PTR CALLBACK AboutDialogProc(plat::HWND window, plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam);
