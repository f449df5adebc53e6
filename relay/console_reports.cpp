// The console relay's side of the relay's reports: lines on standard error.
#include "relay/console_reports.h"

#include <cstdio>
#include <cstring>

#include "platform/sockets.h"
#include "report/report_error.h"
#include "server/relay_events.h"

using namespace plat;

namespace {

bool noticesShown = false;

constexpr int LEVEL_SIZE = 16;

// Writes level and text as one line in one write, so that lines written
// at the same time do not mix. Each run of CR and LF in the text becomes one
// blank: the socket error explanations start with a blank line.
void WriteLine(const char* level, const char* text) {
    char line[LEVEL_SIZE + REPORT_BUFFER_SIZE + 2];
    const int room = static_cast<int>(sizeof line) - 1;  // the line's own LF
    int used = 0;
    for (const char* p = level; *p && used < room; ++p) line[used++] = *p;
    for (const char* p = text; *p && used < room; ++p) {
        if (*p != '\r' && *p != '\n')
            line[used++] = *p;
        else if (p[1] != '\r' && p[1] != '\n')
            line[used++] = ' ';
    }
    line[used++] = '\n';
    std::fwrite(line, 1, static_cast<std::size_t>(used), stderr);
    std::fflush(stderr);
}

}  // namespace

void ShowNotices(bool shown) { noticesShown = shown; }

void ReportRelayError(const char* message) {
    char text[REPORT_BUFFER_SIZE];
    FormatReport(message, WSAGetLastError(), text, REPORT_BUFFER_SIZE);
    WriteLine("Error: ", text);
}

void NoteRelayNotice(const char* text) {
    if (noticesShown) WriteLine("Notice: ", text);
}

void NoteRelayListening(const sockaddr_in& address) {
    unsigned char bytes[4];  // in network order, the leftmost first
    std::memcpy(bytes, &address.sin_addr, sizeof bytes);
    char text[64];
    std::snprintf(text, sizeof text, "listening on %u.%u.%u.%u:%u", bytes[0], bytes[1], bytes[2], bytes[3],
                  static_cast<unsigned>(ntohs(address.sin_port)));
    WriteLine("Info: ", text);
}
