// Program start, the one message loop of the UI thread, and the exit.
#include "app/program.h"
#include "app/relay_reports.h"
#include "app/relay_thread.h"
#include "client/connection.h"
#include "client/notification.h"
#include "client/receiving.h"
#include "platform/entry.h"
#include "platform/sockets.h"
#include "platform/login_name.h"
#include "platform/window.h"
#include "report/report_error.h"
#include "server/relay_server.h"
#include "ui/keyboard.h"
#include "ui/main_window.h"
#include "ui/resource.h"

using namespace plat;

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    instanceHandle = instance;
    logLength = 0;
    serverState = ServerState::Running;
    mainWindow = nullptr;
    programEnding = false;

    HACCEL accelerators = LoadAcceleratorsA(instanceHandle, MAKEINTRESOURCEA(IDR_ACCELERATOR));

    // A failed lookup leaves the name empty; sent texts then begin with ": ".
    DWORD nameSize = USER_NAME_SIZE;
    GetUserNameA(userName, &nameSize);

    WSADATA socketLayer;
    if (plat::WSAStartup(MAKEWORD(2, 2), &socketLayer) != 0) {
        ReportError("FEHLER: WS2_32.DLL konnte nicht gestartet werden!", ReportLevel::Error);
        WSACleanup();
        return -1;
    }

    clientSocket = INVALID_SOCKET;

    // The whole initialisation, the stored settings and a possible automatic
    // connection included, runs inside this call, before the window is shown.
    // MainDialogProc has set mainWindow by then, before the relay thread can
    // start; it is not written again here, so that thread reads a value that
    // never changes under it.
    if (!CreateDialogParamA(instanceHandle, MAKEINTRESOURCEA(IDD_MAIN), nullptr, MainDialogProc, 0)) {
        WSACleanup();
        return 0;
    }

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

    StopRelayServer();
    ShowRelayReports();  // the relay's last lines; boxes are no longer shown
    RemoveTextNotification();
    WSACleanup();
    return static_cast<int>(msg.wParam);
}
