// The program's start and end around its main loop, and its shared state:
// what the start records, and the main window's handle, the owner of every
// message box and the way every part of the program reaches the main
// window's controls.
#include "app/program.h"
#include "app/relay_reports.h"
#include "app/relay_thread.h"
#include "client/connection.h"
#include "client/notification.h"
#include "client/receiving.h"
#include "platform/login_name.h"
#include "platform/sockets.h"
#include "platform/window.h"
#include "report/report_error.h"
#include "server/relay_server.h"
#include "ui/main_window.h"
#include "ui/resource.h"

using namespace plat;

HINSTANCE instanceHandle = nullptr;
char userName[USER_NAME_SIZE] = "";
bool programEnding = false;
HWND mainWindow = nullptr;

bool StartProgram(HINSTANCE instance, int* exitCode) {
    instanceHandle = instance;
    logLength = 0;
    serverState = ServerState::Running;
    mainWindow = nullptr;
    programEnding = false;

    // A failed lookup leaves the name empty; sent texts then begin with ": ".
    DWORD nameSize = USER_NAME_SIZE;
    GetUserNameA(userName, &nameSize);

    WSADATA socketLayer;
    if (plat::WSAStartup(MAKEWORD(2, 2), &socketLayer) != 0) {
        ReportError("FEHLER: WS2_32.DLL konnte nicht gestartet werden!", ReportLevel::Error);
        WSACleanup();
        *exitCode = -1;
        return false;
    }

    clientSocket = INVALID_SOCKET;

    // The whole initialisation, the stored settings and a possible automatic
    // connection included, runs inside this call, before the window is shown.
    // MainDialogProc has set mainWindow by then, before the relay thread can
    // start; it is not written again here, so that thread reads a value that
    // never changes under it.
    if (!CreateDialogParamA(instanceHandle, MAKEINTRESOURCEA(IDD_MAIN), nullptr, MainDialogProc, 0)) {
        WSACleanup();
        *exitCode = 0;
        return false;
    }
    return true;
}

void EndProgram() {
    StopRelayServer();
    ShowRelayReports();  // the relay's last lines; boxes are no longer shown
    RemoveTextNotification();
    WSACleanup();
}
