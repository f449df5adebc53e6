// The chat program's side of the relay's reports: each failure of the relay
// is a message box on the hosting machine, and how often one came again
// within a minute (the relay counts such repeats instead of reporting them)
// is a line on standard error. The relay thread never waits for a box or
// for standard error: it formats the report or the line at once (with its
// own last socket error), queues it and posts WM_RELAY_REPORT to the main
// window, whose procedure shows and writes what waits on the UI thread.
// Neither the notices the relay sends (the program's own client sees them
// in its log) nor the address it listens on are shown here.
#include "app/relay_reports.h"

#include <cstring>
#include <mutex>

#include "app/program.h"
#include "platform/console.h"
#include "platform/sockets.h"
#include "platform/window.h"
#include "report/report_error.h"
#include "server/relay_events.h"
#include "ui/main_window.h"
#include "ui/resource.h"

using namespace plat;

namespace {

// A fixed ring of formatted reports and lines, the oldest first.
struct WaitingReports {
    std::mutex mutex;
    char texts[RELAY_REPORT_BOUND][REPORT_BUFFER_SIZE];
    bool lines[RELAY_REPORT_BOUND];  // a line for standard error, not a box
    int first = 0;
    int count = 0;
};

WaitingReports waiting;  // guarded by waiting.mutex

bool showing = false;  // UI thread: a box of ShowRelayReports is open

// false when the same box already waits or the ring is full.
bool Queue(const char* text, bool line) {
    std::lock_guard<std::mutex> lock(waiting.mutex);
    if (waiting.count == RELAY_REPORT_BOUND) return false;
    for (int i = 0; i < waiting.count; ++i) {
        const int k = (waiting.first + i) % RELAY_REPORT_BOUND;
        if (!line && !waiting.lines[k] && std::strcmp(waiting.texts[k], text) == 0) return false;
    }
    const int k = (waiting.first + waiting.count) % RELAY_REPORT_BOUND;
    std::strcpy(waiting.texts[k], text);
    waiting.lines[k] = line;
    ++waiting.count;
    return true;
}

bool TakeOldest(char* text, bool* line) {
    std::lock_guard<std::mutex> lock(waiting.mutex);
    if (waiting.count == 0) return false;
    std::strcpy(text, waiting.texts[waiting.first]);
    *line = waiting.lines[waiting.first];
    waiting.first = (waiting.first + 1) % RELAY_REPORT_BOUND;
    --waiting.count;
    return true;
}

// A failed write (no standard error, as for a program started from the
// desktop) loses the line and nothing else.
void WriteStandardError(const char* text) {
    const HANDLE stream = GetStdHandle(STD_ERROR_HANDLE);
    if (!stream) return;
    DWORD written = 0;
    WriteFile(stream, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}

}  // namespace

// Returns at once on the relay's thread.
void ReportRelayError(const char* message) {
    char text[REPORT_BUFFER_SIZE];
    FormatReport(message, WSAGetLastError(), text, REPORT_BUFFER_SIZE);
    if (Queue(text, false)) PostMessageA(mainWindow, WM_RELAY_REPORT, 0, 0);
}

void NoteRelayRepeats(const char* message, int count) {
    static constexpr char PREFIX[] = "Plaudo: repeated: ";
    char text[REPORT_BUFFER_SIZE];
    std::strcpy(text, PREFIX);
    FormatRepeats(message, WSAGetLastError(), count, text + sizeof PREFIX - 1,
                  REPORT_BUFFER_SIZE - static_cast<int>(sizeof PREFIX));  // and room for the LF
    std::strcat(text, "\n");
    if (Queue(text, true)) PostMessageA(mainWindow, WM_RELAY_REPORT, 0, 0);
}

void NoteRelayNotice(const char*) {}

void NoteRelayListening(const plat::sockaddr_in&) {}

void ShowRelayReports() {
    if (showing) return;
    showing = true;
    char text[REPORT_BUFFER_SIZE];
    bool line;
    while (TakeOldest(text, &line)) {
        if (line)
            WriteStandardError(text);
        else if (!programEnding)
            plat::MessageBoxA(mainWindow, text, REPORT_CAPTION, ReportStyle(ReportLevel::Error));
    }
    showing = false;
}
