// The settings dialog.
#pragma once

#include "platform/types.h"

// Modal: the call returns only once the dialog has ended.
plat::INT_PTR ShowSettingsDialog();
plat::INT_PTR CALLBACK SettingsDialogProc(plat::HWND window, plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam);
