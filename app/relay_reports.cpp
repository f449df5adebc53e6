// The chat program's side of the relay's reports: each failure of the relay
// is a message box on the hosting machine. The relay thread never waits for
// a box: it formats the report at once (with its own last socket error),
// queues it and posts WM_RELAY_REPORT to the main window, whose procedure
// shows the waiting reports on the UI thread. Neither the notices the relay
// sends (the program's own client sees them in its log) nor the address it
// listens on are shown here.
#include "app/relay_reports.h"

#include <cstring>
#include <mutex>

#include "platform/sockets.h"
#include "platform/window.h"
#include "report/report_error.h"
#include "server/relay_events.h"
#include "ui/main_window.h"
#include "ui/resource.h"

using namespace plat;

namespace {

// A fixed ring of formatted reports, the oldest first.
struct WaitingReports {
    std::mutex mutex;
    char texts[RELAY_REPORT_BOUND][REPORT_BUFFER_SIZE];
    int first = 0;
    int count = 0;
};

WaitingReports waiting;  // guarded by waiting.mutex

bool showing = false;  // UI thread: a box of ShowRelayReports is open

// false when the same text already waits or the ring is full.
bool Queue(const char* text) {
    std::lock_guard<std::mutex> lock(waiting.mutex);
    if (waiting.count == RELAY_REPORT_BOUND) return false;
    for (int i = 0; i < waiting.count; ++i)
        if (std::strcmp(waiting.texts[(waiting.first + i) % RELAY_REPORT_BOUND], text) == 0) return false;
    std::strcpy(waiting.texts[(waiting.first + waiting.count) % RELAY_REPORT_BOUND], text);
    ++waiting.count;
    return true;
}

bool TakeOldest(char* text) {
    std::lock_guard<std::mutex> lock(waiting.mutex);
    if (waiting.count == 0) return false;
    std::strcpy(text, waiting.texts[waiting.first]);
    waiting.first = (waiting.first + 1) % RELAY_REPORT_BOUND;
    --waiting.count;
    return true;
}

}  // namespace

// Returns at once on the relay's thread.
void ReportRelayError(const char* message) {
    char text[REPORT_BUFFER_SIZE];
    FormatReport(message, WSAGetLastError(), text, REPORT_BUFFER_SIZE);
    if (Queue(text)) PostMessageA(mainWindow, WM_RELAY_REPORT, 0, 0);
}

void NoteRelayNotice(const char*) {}

void NoteRelayListening(const plat::sockaddr_in&) {}

void ShowRelayReports() {
    if (showing) return;
    showing = true;
    char text[REPORT_BUFFER_SIZE];
    while (TakeOldest(text)) plat::MessageBoxA(mainWindow, text, REPORT_CAPTION, ReportStyle(ReportLevel::Error));
    showing = false;
}
