// The about box: the program's name and version.
#include "ui/about_box.h"

#include "app/program.h"
#include "platform/window.h"
#include "ui/main_window.h"
#include "ui/resource.h"

using namespace plat;

// Runs the dialog modally, owned by the main window: the call returns once AboutDialogProc ends
// it, with IDOK or IDCANCEL as the result.
INT_PTR ShowAboutBox() {
    return DialogBoxParamA(instanceHandle, MAKEINTRESOURCEA(IDD_ABOUT), mainWindow, AboutDialogProc, 0);
}

INT_PTR CALLBACK AboutDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        // TRUE leaves it to the dialog manager to set the initial focus.
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            EndDialog(window, IDOK);
            return TRUE;
        case IDCANCEL:  // Esc and the close box
            EndDialog(window, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}
