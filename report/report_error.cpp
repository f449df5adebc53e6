// The error reporter: every error and notice of the program as a modal
// message box, with the explanation of the calling thread's last socket
// error filled in.
#include "report/report_error.h"

#include "platform/sockets.h"
#include "platform/window.h"
#include "ui/main_window.h"

using namespace plat;

// Keeps no state between calls: both threads may report at the same time.
void ReportError(const char* message, ReportLevel level) {
    int code = WSAGetLastError();
    char text[REPORT_BUFFER_SIZE];
    FormatReport(message, code, text, REPORT_BUFFER_SIZE);
    plat::MessageBoxA(mainWindow, text, REPORT_CAPTION, ReportStyle(level));
}

void ReportText(const char* text, ReportLevel level) {
    plat::MessageBoxA(mainWindow, text, REPORT_CAPTION, ReportStyle(level));
}
