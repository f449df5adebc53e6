// Sending the input box's text as one message, "name: text" and a NUL, by
// command or automatically when a line break is typed.
//
// The client socket is non-blocking: what it does not take at once waits
// here, in order, and leaves when the socket reports that it can take more.
// Later messages wait behind it, so no message is cut or overtaken.
#include "client/sending.h"

#include <cstdio>
#include <cstring>

#include "app/program.h"
#include "client/connection.h"
#include "client/network_wait.h"
#include "client/reconnect.h"
#include "platform/sockets.h"
#include "platform/window.h"
#include "protocol/wire.h"
#include "report/report_error.h"
#include "ui/main_window.h"
#include "ui/resource.h"

using namespace plat;

char chatName[USER_NAME_SIZE] = "";

namespace {

// A send has failed: reported, and the connection closed (and tried
// again when it is to be).
void SendFailed() {
    ReportError("FEHLER: Es konnte nicht gesendet werden%s", ReportLevel::Error);
    const bool retry = RetryWanted();
    DisconnectFromServer();
    if (retry) StartRetrying();
}

constexpr int INPUT_BUFFER_SIZE = 65536;  // at most 65,535 characters of the input box

// The input box's text as CheckAutoSend last read it while AutoSenden was
// ticked. Survives connects and disconnects.
char lastInputText[INPUT_BUFFER_SIZE] = "";

// Bytes waiting for the socket: pendingOutput[pendingStart, pendingEnd).
char pendingOutput[MAX_PENDING_OUTPUT];
int pendingStart = 0;
int pendingEnd = 0;

// The last byte the socket took was not a text's NUL.
bool textCutByTheSocket = false;
// A wait for the queue to empty before the connection closes is running.
bool sendingBeforeClose = false;

bool IsTrimmed(char c) { return c == ' ' || c == '\r' || c == '\n'; }

// Sends as much of data as the socket takes now. Returns the count taken,
// or -1 on a real send error; a would-block only ends the attempt.
int SendWhatFits(const char* data, int length) {
    int taken = 0;
    while (taken < length) {
        int sent = send(clientSocket, data + taken, length - taken, 0);
        if (sent == SOCKET_ERROR) {
            if (WSAGetLastError() == WSAEWOULDBLOCK) break;
            return -1;
        }
        if (sent == 0) break;
        taken += sent;
        textCutByTheSocket = data[taken - 1] != '\0';
    }
    return taken;
}

void KeepPending(const char* data, int length) {
    if (pendingEnd + length > MAX_PENDING_OUTPUT) {
        std::memmove(pendingOutput, pendingOutput + pendingStart, pendingEnd - pendingStart);
        pendingEnd -= pendingStart;
        pendingStart = 0;
    }
    std::memcpy(pendingOutput + pendingEnd, data, length);
    pendingEnd += length;
}

// False on a real send error.
bool SendPending() {
    int taken = SendWhatFits(pendingOutput + pendingStart, pendingEnd - pendingStart);
    if (taken < 0) return false;
    pendingStart += taken;
    if (pendingStart == pendingEnd) pendingStart = pendingEnd = 0;
    return true;
}

// Sends one message or queues it behind what waits. False when it cannot
// go: a real send error, or too much waiting already (the last socket error
// then says why).
bool SendMessageBytes(const char* data, int length) {
    if (pendingEnd > pendingStart) {
        if (pendingEnd - pendingStart + length > MAX_PENDING_OUTPUT) {
            WSASetLastError(WSAENOBUFS);
            return false;
        }
        KeepPending(data, length);
        return SendPending();
    }
    int taken = SendWhatFits(data, length);
    if (taken < 0) return false;
    if (taken < length) KeepPending(data + taken, length - taken);
    return true;
}

}  // namespace

const char* SenderName() {
    for (const char* c = chatName; *c; ++c)
        if (*c != ' ' && *c != '\t') return chatName;
    return userName;
}

void SendInput() {
    char input[INPUT_BUFFER_SIZE];
    GetDlgItemTextA(mainWindow, IDC_INPUT, input, INPUT_BUFFER_SIZE);
    input[INPUT_BUFFER_SIZE - 1] = '\0';

    // Blanks, CRs and LFs around the text go; tabs and inner line breaks stay.
    char* text = input;
    while (IsTrimmed(*text)) ++text;
    char* end = text + std::strlen(text);
    while (end > text && IsTrimmed(end[-1])) --end;
    *end = '\0';

    if (*text != '\0') {
        char message[MESSAGE_BUFFER_SIZE];
        int length = std::snprintf(message, sizeof message, "%s: %s", SenderName(), text);
        if (length < 0) length = 0;
        if (length > MESSAGE_BUFFER_SIZE - 1) length = MESSAGE_BUFFER_SIZE - 1;  // cut; the NUL stays

        // The text and its NUL, as one message.
        if (!SendMessageBytes(message, length + 1)) {
            SendFailed();
            return;  // the text stays in the box
        }
    }

    SetDlgItemTextA(mainWindow, IDC_INPUT, "");
    SetFocus(GetDlgItem(mainWindow, IDC_INPUT));
}

bool SendOnEnterIntoAFullBox() {
    if (SendDlgItemMessageA(mainWindow, IDC_AUTOSEND, BM_GETCHECK, 0, 0) != static_cast<LRESULT>(BST_CHECKED))
        return false;
    DWORD start = 0;
    DWORD end = 0;
    SendDlgItemMessageA(mainWindow, IDC_INPUT, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                        reinterpret_cast<LPARAM>(&end));
    const LRESULT kept = SendDlgItemMessageA(mainWindow, IDC_INPUT, WM_GETTEXTLENGTH, 0, 0) - (end - start);
    if (kept + 2 <= INPUT_TYPING_LIMIT) return false;  // the line break fits: it sends as typed
    SendInput();
    return true;
}

void CheckAutoSend() {
    if (SendDlgItemMessageA(mainWindow, IDC_AUTOSEND, BM_GETCHECK, 0, 0) != static_cast<LRESULT>(BST_CHECKED))
        return;

    char input[INPUT_BUFFER_SIZE];
    GetDlgItemTextA(mainWindow, IDC_INPUT, input, INPUT_BUFFER_SIZE);
    input[INPUT_BUFFER_SIZE - 1] = '\0';

    bool unchanged = std::strcmp(input, lastInputText) == 0;
    std::strcpy(lastInputText, input);
    if (unchanged) return;

    // A CR anywhere, or an LF anywhere but in the first position, sends.
    int i = 0;
    while (input[i] != '\0' && input[i] != '\r' && input[i + 1] != '\n') ++i;
    if (input[i] != '\0') SendInput();
}

void SendPendingOutput() {
    if (pendingEnd == pendingStart) return;
    if (!SendPending()) {
        SendFailed();
        return;
    }
    if (sendingBeforeClose && pendingEnd == pendingStart) EndNetworkWait();
}

void DiscardPendingOutput() {
    pendingStart = pendingEnd = 0;
    textCutByTheSocket = false;
}

bool SendPendingOutputBeforeClose() {
    if (pendingEnd == pendingStart) return true;
    // FD_WRITE brings the rest out (SendPendingOutput); a connection that
    // ends meanwhile ends the wait too, and its queue with it.
    sendingBeforeClose = true;
    WaitForNetwork(SEND_BEFORE_CLOSE_TIME_LIMIT_MS);
    sendingBeforeClose = false;
    if (pendingEnd == pendingStart) return true;
    WSASetLastError(WSAETIMEDOUT);
    return false;
}

bool PartOfATextSent() { return textCutByTheSocket; }
