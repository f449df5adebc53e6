// Receiving texts from the relay server into the message log.
//
// Every text on the wire ends with a NUL. One receive may hold several texts
// or only part of one: each complete text goes into the log on a line of its
// own, and an unfinished one is held until its rest arrives.
#include "client/receiving.h"

#include <cstring>
#include <ctime>

#include "client/connection.h"
#include "client/log_view.h"
#include "client/network_wait.h"
#include "client/notification.h"
#include "client/reconnect.h"
#include "platform/sockets.h"
#include "platform/window.h"
#include "protocol/wire.h"
#include "report/report_error.h"
#include "ui/main_window.h"
#include "ui/resource.h"

using namespace plat;

int logLength = 0;
bool popUpEnabled = false;
bool timeStampsEnabled = false;

namespace {

// The longest text a relay sends, without its NUL. A held text that grows
// past it is shown as a text of its own.
constexpr int HELD_TEXT_LIMIT = MAX_RELAYED_TEXT - 1;

char heldText[HELD_TEXT_LIMIT + 1];
int heldLength = 0;

// The texts of one receive, each after its line break, gathered so that the
// log takes them with one append: the box lays out and scrolls once per
// receive instead of once per text. Room for one held text and a receive
// of nothing but terminators or line feeds, each line feed grown to CR LF.
constexpr int PENDING_APPEND_SIZE = 2 * (HELD_TEXT_LIMIT + CLIENT_RECEIVE_SIZE) + 8;
char pendingAppend[PENDING_APPEND_SIZE];
int pendingLength = 0;

LRESULT LogMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return SendDlgItemMessageA(mainWindow, IDC_LOG, message, wParam, lParam);
}

// The caret to the end of the log: select all, then drop the selection.
void CaretToLogEnd() {
    LogMessage(EM_SETSEL, 0, -1);
    LogMessage(EM_SETSEL, static_cast<WPARAM>(-1), -1);
}

// Appends what was gathered to the end of the log: the text replaces the
// empty selection at the end, so the cost follows the text, not the log.
void FlushAppend() {
    if (pendingLength == 0) return;
    pendingAppend[pendingLength] = '\0';
    CaretToLogEnd();
    LogMessage(EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(pendingAppend));
    pendingLength = 0;
}

// Drops the oldest lines beyond the log's bounds, in one cut from the top;
// the newest line always stays. Returns the characters dropped.
int DropOldestLines() {
    LRESULT lines = LogMessage(EM_GETLINECOUNT, 0, 0);
    LRESULT firstKept = lines - MAX_LOG_LINES;
    int excess = logLength - 1 - MAX_LOG_LENGTH;  // characters too many
    if (excess > 0) {
        LRESULT lastDropped = LogMessage(EM_LINEFROMCHAR, static_cast<WPARAM>(excess - 1), 0);
        if (lastDropped + 1 > firstKept) firstKept = lastDropped + 1;
    }
    if (firstKept > lines - 1) firstKept = lines - 1;
    if (firstKept <= 0) return 0;
    LRESULT cut = LogMessage(EM_LINEINDEX, static_cast<WPARAM>(firstKept), 0);
    if (cut <= 0) return 0;
    LogMessage(EM_SETSEL, 0, cut);
    LogMessage(EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
    logLength -= static_cast<int>(cut);
    CaretToLogEnd();
    return static_cast<int>(cut);
}

// "[HH:MM] ", the local time now.
constexpr int TIME_STAMP_LENGTH = 8;

void WriteTimeStamp(char* out) {
    std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    char stamp[TIME_STAMP_LENGTH + 1] = "[--:--] ";
    if (local) std::strftime(stamp, sizeof stamp, "[%H:%M] ", local);
    std::memcpy(out, stamp, TIME_STAMP_LENGTH);
}

// Puts the held text into the log, on a new line unless the log is empty,
// and empties the hold. A line feed without a CR before it becomes CR LF:
// the log shows it as the line break it is meant to be, and every byte
// that goes in counts as one character of the box, so that logLength stays
// the box's own length plus one.
void AppendHeldText() {
    const int stampLength = timeStampsEnabled ? TIME_STAMP_LENGTH : 0;
    if (pendingLength + 2 + stampLength + 2 * heldLength + 1 > PENDING_APPEND_SIZE) FlushAppend();
    const int start = pendingLength;
    if (logLength > 0) {
        pendingAppend[pendingLength++] = '\r';
        pendingAppend[pendingLength++] = '\n';
    }
    if (stampLength) {
        WriteTimeStamp(pendingAppend + pendingLength);
        pendingLength += stampLength;
    }
    char previous = '\0';
    for (int i = 0; i < heldLength; ++i) {
        if (heldText[i] == '\n' && previous != '\r') pendingAppend[pendingLength++] = '\r';
        previous = pendingAppend[pendingLength++] = heldText[i];
    }
    const int added = pendingLength - start;
    logLength = logLength > 0 ? logLength + added : added + 1;
    heldLength = 0;
}

// Adds bytes without a NUL to the held text. Returns whether that put a
// text into the log.
bool Hold(const char* data, int length) {
    bool appended = false;
    while (length > 0) {
        if (heldLength == HELD_TEXT_LIMIT) {
            AppendHeldText();
            appended = true;
        }
        int take = HELD_TEXT_LIMIT - heldLength;
        if (take > length) take = length;
        std::memcpy(heldText + heldLength, data, take);
        heldLength += take;
        data += take;
        length -= take;
    }
    return appended;
}

// Brings the window forward without taking the keyboard focus: whatever the
// user is typing elsewhere must not land in the input box.
void PopUp() {
    if (IsIconic(mainWindow))
        ShowWindow(mainWindow, SW_SHOWNOACTIVATE);
    else
        SetWindowPos(mainWindow, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    FlashWindow(mainWindow, TRUE);
}

// What one receive gave.
enum class Received { Texts, Nothing, End, Failure };

// One receive on clientSocket; the texts it completes go into the log.
// After Failure the last socket error tells why.
Received ReceiveOnce() {
    char buffer[CLIENT_RECEIVE_SIZE + 1];
    int n = recv(clientSocket, buffer, CLIENT_RECEIVE_SIZE, 0);
    if (n == SOCKET_ERROR) return WSAGetLastError() == WSAEWOULDBLOCK ? Received::Nothing : Received::Failure;
    if (n == 0) return Received::End;

    // Where the user reads, before anything is added.
    const LogView view = ViewOfLog();
    bool appended = false;
    const char* next = buffer;
    const char* end = buffer + n;
    while (next < end) {
        const char* nul = static_cast<const char*>(std::memchr(next, '\0', end - next));
        const char* stop = nul ? nul : end;
        appended |= Hold(next, static_cast<int>(stop - next));
        if (!nul) break;
        NoteArrivedText(heldText, heldLength);
        AppendHeldText();
        appended = true;
        next = nul + 1;
    }
    if (!appended) return Received::Texts;

    // Drawn once the view is back where it belongs.
    LogMessage(WM_SETREDRAW, FALSE, 0);
    FlushAppend();
    RestoreLogView(view, DropOldestLines());
    LogMessage(WM_SETREDRAW, TRUE, 0);
    InvalidateRect(GetDlgItem(mainWindow, IDC_LOG), nullptr, TRUE);
    if (popUpEnabled) PopUp();
    return Received::Texts;
}

// The server has ended the connection in order.
void EndOfStream() {
    if (AwaitingServerClose()) {
        EndNetworkWait();  // the close under way: it ends the connection
        return;
    }
    if (RetryWanted()) {
        DisconnectFromServer();
        StartRetrying();
        return;
    }
    ReportError("FEHLER: Verbindung wurde getrennt!", ReportLevel::Warning);
    DisconnectFromServer();
}

// The connection has failed (a reset, for instance); the last socket error
// tells why.
void ReceiveFailed() {
    if (RetryWanted()) {
        DisconnectFromServer();
        StartRetrying();
        return;
    }
    ReportError("FEHLER: Fehler beim Empfangen%s", ReportLevel::Error);
    DisconnectFromServer();
}

}  // namespace

void ReceiveMessage() {
    switch (ReceiveOnce()) {
    case Received::End:
        EndOfStream();
        break;
    case Received::Failure:
        ReceiveFailed();
        break;
    case Received::Texts:
    case Received::Nothing:  // nothing to read after all: not an error of the connection
        break;
    }
}

void ReceiveUntilClosed(int error) {
    // The close may come with bytes still unread, and no read notification
    // follows for them: they go into the log first.
    Received result = ReceiveOnce();
    while (result == Received::Texts) result = ReceiveOnce();
    if (result == Received::Failure) {
        ReceiveFailed();
    } else if (error != 0) {
        // A reset that the receive did not show: the close's own code says
        // why.
        WSASetLastError(error);
        ReceiveFailed();
    } else {
        EndOfStream();
    }
}

void ClearMessageLog() {
    SetDlgItemTextA(mainWindow, IDC_LOG, "");
    logLength = 0;
    ForgetNewTextBelow();
    SetFocus(GetDlgItem(mainWindow, IDC_INPUT));
}

void DiscardHeldText() { heldLength = 0; }
