// The program's entry: its start, the one message loop of the UI thread,
// and its end.
#include "app/program.h"
#include "platform/entry.h"
#include "platform/window.h"
#include "ui/keyboard.h"
#include "ui/main_window.h"
#include "ui/resource.h"

using namespace plat;

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    HACCEL accelerators = LoadAcceleratorsA(instance, MAKEINTRESOURCEA(IDR_ACCELERATOR));
    int exitCode = 0;
    if (!StartProgram(instance, &exitCode)) return exitCode;

    // The accelerators first, then the main window's own keys (Tab, the
    // underlined letters, Enter in the server fields); every other keystroke
    // reaches the focused control as it is.
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0)) {
        if (TranslateAcceleratorA(mainWindow, accelerators, &msg)) continue;
        if (HandleMainWindowKey(&msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }

    EndProgram();
    return static_cast<int>(msg.wParam);
}
