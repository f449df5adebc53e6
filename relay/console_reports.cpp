// The console relay's side of the relay's reports: lines on standard error,
// written by a thread of their own so that the relay never waits for them.
#include "relay/console_reports.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/console.h"
#include "platform/threads.h"
#include "report/report_error.h"
#include "server/relay_events.h"

using namespace plat;

namespace {

enum class Level { Error, Refused, Warning, Info, Notice, Repeated };

struct LevelText {
    const char* name;
    const char* priority;  // syslog's, for the journal
};

constexpr LevelText LEVELS[] = {
    {"Error: ", "<3>"}, {"Refused: ", "<4>"},  {"Warning: ", "<4>"},
    {"Info: ", "<6>"},  {"Notice: ", "<6>"},   {"Repeated: ", "<3>"},
};

constexpr int LEVEL_SIZE = 16;  // a priority and a level's name
constexpr int LINE_SIZE = LEVEL_SIZE + REPORT_BUFFER_SIZE + 2;

// The lines that wait for standard error: some hundreds. The writer takes
// them out in chunks, which frees their room at once.
constexpr std::size_t BUFFER_SIZE = 64 * 1024;
constexpr std::size_t CHUNK_SIZE = 16 * 1024;

// How often FlushReports looks whether the lines are out.
constexpr DWORD FLUSH_POLL_MS = 5;

// Once woken, the writer lets the lines of this long gather before it
// writes, so that a stream of lines (a connect refused every millisecond)
// costs a write, and a wake-up, per batch instead of per line.
constexpr DWORD BATCH_MS = 10;

struct Log {
    std::mutex mutex;
    char ring[BUFFER_SIZE];
    std::size_t head = 0;  // the first byte not yet taken by the writer
    std::size_t used = 0;
    unsigned long dropped = 0;  // lines dropped since the last that fitted
    bool writing = false;       // the writer holds a chunk
    bool started = false;       // the writer runs
    HANDLE wake = nullptr;      // lines wait (an auto-reset event)
    HANDLE stream = GetStdHandle(STD_ERROR_HANDLE);  // null: there is none
    bool journal = StandardErrorIsJournal() != FALSE;
};

// Never destroyed: the writer may still be inside a write when the
// process ends.
Log& TheLog() {
    static Log* log = new Log;
    return *log;
}

std::atomic<bool> noticesShown{false};

// Writes all of bytes to standard error; a failure drops them.
void WriteOut(Log& log, const char* bytes, std::size_t length) {
    if (!log.stream || length == 0) return;
    DWORD written = 0;
    WriteFile(log.stream, bytes, static_cast<DWORD>(length), &written, nullptr);
}

void Put(Log& log, const char* bytes, std::size_t length) {
    const std::size_t tail = (log.head + log.used) % BUFFER_SIZE;
    const std::size_t first = length < BUFFER_SIZE - tail ? length : BUFFER_SIZE - tail;
    std::memcpy(log.ring + tail, bytes, first);
    std::memcpy(log.ring, bytes + first, length - first);
    log.used += length;
}

// Takes up to size bytes of what waits into chunk.
std::size_t Take(Log& log, char* chunk, std::size_t size) {
    const std::size_t count = log.used < size ? log.used : size;
    const std::size_t first = count < BUFFER_SIZE - log.head ? count : BUFFER_SIZE - log.head;
    std::memcpy(chunk, log.ring + log.head, first);
    std::memcpy(chunk + first, log.ring, count - first);
    log.head = (log.head + count) % BUFFER_SIZE;
    log.used -= count;
    return count;
}

// Level and text as one line: the priority first for the journal, each run
// of CR and LF in the text one blank (the socket error explanations start
// with a blank line), at most one report's length. Returns its length.
int FormatLine(const Log& log, Level level, const char* text, char* line) {
    const LevelText& prefix = LEVELS[static_cast<int>(level)];
    const int room = LINE_SIZE - 1;  // the line's own LF
    int used = 0;
    if (log.journal)
        for (const char* p = prefix.priority; *p; ++p) line[used++] = *p;
    for (const char* p = prefix.name; *p; ++p) line[used++] = *p;
    for (const char* p = text; *p && used < room; ++p) {
        if (*p != '\r' && *p != '\n')
            line[used++] = *p;
        else if (p[1] != '\r' && p[1] != '\n')
            line[used++] = ' ';
    }
    line[used++] = '\n';
    return used;
}

// The warning of what was dropped since the last line that fitted, put
// into the buffer as a line of its own; the count starts again. With the
// log's lock held.
int DroppedWarning(const Log& log, char* line) {
    char count[64];
    std::snprintf(count, sizeof count, "%lu log lines dropped", log.dropped);
    return FormatLine(log, Level::Warning, count, line);
}

DWORD WINAPI WriteLines(LPVOID) {
    Log& log = TheLog();
    static char chunk[CHUNK_SIZE];  // only this thread's
    for (;;) {
        WaitForSingleObject(log.wake, INFINITE);
        Sleep(BATCH_MS);
        for (;;) {
            std::size_t length;
            {
                // Once all that waited is out, the warning of what was
                // dropped goes out too, without waiting for the next line.
                std::lock_guard lock(log.mutex);
                length = Take(log, chunk, sizeof chunk);
                if (length == 0 && log.dropped > 0) {
                    char warning[LINE_SIZE];
                    Put(log, warning, static_cast<std::size_t>(DroppedWarning(log, warning)));
                    log.dropped = 0;
                    length = Take(log, chunk, sizeof chunk);
                }
                log.writing = length > 0;
            }
            if (length == 0) break;
            WriteOut(log, chunk, length);
        }
    }
}

// Queues one line for the writer, after the warning of what was dropped
// before it; drops it when there is no room for both.
void WriteLine(Level level, const char* text) {
    Log& log = TheLog();
    char line[LINE_SIZE];
    const int length = FormatLine(log, level, text, line);
    bool queued = false;
    {
        std::lock_guard lock(log.mutex);
        if (!log.started) {
            WriteOut(log, line, static_cast<std::size_t>(length));
            return;
        }
        char warning[LINE_SIZE];
        const int warningLength = log.dropped > 0 ? DroppedWarning(log, warning) : 0;
        if (log.used + static_cast<std::size_t>(warningLength + length) <= BUFFER_SIZE) {
            Put(log, warning, static_cast<std::size_t>(warningLength));
            Put(log, line, static_cast<std::size_t>(length));
            log.dropped = 0;
            queued = true;
        } else {
            ++log.dropped;
        }
    }
    if (queued) SetEvent(log.wake);
}

}  // namespace

void StartReports() {
    Log& log = TheLog();
    std::lock_guard lock(log.mutex);
    if (log.started) return;
    log.wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!log.wake) return;
    const HANDLE thread = CreateThread(nullptr, 0, WriteLines, nullptr, 0, nullptr);
    if (!thread) {
        CloseHandle(log.wake);
        log.wake = nullptr;
        return;
    }
    CloseHandle(thread);
    log.started = true;
}

void FlushReports(DWORD ms) {
    Log& log = TheLog();
    for (DWORD waited = 0;; waited += FLUSH_POLL_MS) {
        {
            std::lock_guard lock(log.mutex);
            if (!log.started || (log.used == 0 && !log.writing)) return;
        }
        if (waited >= ms) return;
        Sleep(FLUSH_POLL_MS);
    }
}

void ShowNotices(bool shown) { noticesShown.store(shown); }

void ReportRefusal(const sockaddr_in& peer, const char* reason) {
    unsigned char bytes[4];  // in network order, the leftmost first
    std::memcpy(bytes, &peer.sin_addr, sizeof bytes);
    char text[96];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u (%s)", bytes[0], bytes[1], bytes[2], bytes[3], reason);
    WriteLine(Level::Refused, text);
}

void ReportConsoleError(const char* text) { WriteLine(Level::Error, text); }

void ReportInfo(const char* text) { WriteLine(Level::Info, text); }

void ReportRelayError(const char* message) {
    char text[REPORT_BUFFER_SIZE];
    FormatReport(message, WSAGetLastError(), text, REPORT_BUFFER_SIZE);
    WriteLine(Level::Error, text);
}

void NoteRelayRepeats(const char* message, int count) {
    char text[REPORT_BUFFER_SIZE];
    FormatRepeats(message, WSAGetLastError(), count, text, REPORT_BUFFER_SIZE);
    WriteLine(Level::Repeated, text);
}

void NoteRelayNotice(const char* text) {
    if (noticesShown.load()) WriteLine(Level::Notice, text);
}

void NoteRelayListening(const sockaddr_in& address) {
    unsigned char bytes[4];  // in network order, the leftmost first
    std::memcpy(bytes, &address.sin_addr, sizeof bytes);
    char text[64];
    std::snprintf(text, sizeof text, "listening on %u.%u.%u.%u:%u", bytes[0], bytes[1], bytes[2], bytes[3],
                  static_cast<unsigned>(ntohs(address.sin_port)));
    WriteLine(Level::Info, text);
}
