// Connecting again by itself after a lost connection: a try is a lookup of
// the server box's name and a connect to its first address and the port
// box's port, both notified to the main window while it serves the user,
// each within its bound. A failed try is silent; the next follows after a
// pause that doubles each time, up to the longest.
#include "client/reconnect.h"

#include <algorithm>

#include "client/connection.h"
#include "client/network_wait.h"
#include "platform/window.h"
#include "ui/main_window.h"
#include "ui/resource.h"

using namespace plat;

bool reconnectEnabled = false;

namespace {

UINT firstPauseMs = 2000;
UINT longestPauseMs = 30000;

enum class Try { None, Pausing, LookingUp, Connecting };
Try state = Try::None;
UINT nextPause = firstPauseMs;

alignas(hostent) char hostBuffer[MAXGETHOSTSTRUCT];
HANDLE lookupTask = nullptr;
SOCKET trySocket = INVALID_SOCKET;

// Gives up what the try under way has started.
void EndTry() {
    KillTimer(mainWindow, IDT_RETRY_LOOKUP_LIMIT);
    KillTimer(mainWindow, IDT_RETRY_CONNECT_LIMIT);
    if (state == Try::LookingUp && lookupTask) WSACancelAsyncRequest(lookupTask);
    lookupTask = nullptr;
    if (trySocket != INVALID_SOCKET) {
        WSAAsyncSelect(trySocket, mainWindow, WM_SOCKET_NOTIFY, 0);
        closesocket(trySocket);
        trySocket = INVALID_SOCKET;
    }
}

void PauseBeforeNextTry() {
    EndTry();
    state = Try::Pausing;
    if (!SetTimer(mainWindow, IDT_RETRY, nextPause, nullptr)) {
        state = Try::None;  // without its timer no try would ever come
        return;
    }
    nextPause = std::min(nextPause * 2, longestPauseMs);
}

void StartLookup() {
    char name[SERVER_NAME_SIZE];
    ServerNameFromWindow(name);
    state = Try::LookingUp;
    lookupTask = WSAAsyncGetHostByName(mainWindow, WM_LOOKUP_DONE, name, hostBuffer, MAXGETHOSTSTRUCT);
    // Without its bound the try could last for ever.
    if (!lookupTask || !SetTimer(mainWindow, IDT_RETRY_LOOKUP_LIMIT, LOOKUP_TIME_LIMIT_MS, nullptr))
        PauseBeforeNextTry();
}

void Connected() {
    SOCKET connected = trySocket;
    trySocket = INVALID_SOCKET;
    EndTry();
    state = Try::None;
    nextPause = firstPauseMs;
    StartConnection(connected);
}

void StartConnect() {
    const hostent* host = reinterpret_cast<const hostent*>(hostBuffer);
    if (!host->h_addr_list || !host->h_addr_list[0]) return PauseBeforeNextTry();
    const sockaddr_in address = ServerAddressFromWindow(host);

    state = Try::Connecting;
    trySocket = socket(AF_INET, SOCK_STREAM, 0);
    if (trySocket == INVALID_SOCKET ||
        WSAAsyncSelect(trySocket, mainWindow, WM_SOCKET_NOTIFY, FD_CONNECT) == SOCKET_ERROR ||
        !SetTimer(mainWindow, IDT_RETRY_CONNECT_LIMIT, CONNECT_TIME_LIMIT_MS, nullptr))
        return PauseBeforeNextTry();
    if (connect(trySocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return Connected();
    if (WSAGetLastError() != WSAEWOULDBLOCK) PauseBeforeNextTry();
}

}  // namespace

void SetReconnect(bool on) {
    reconnectEnabled = on;
    if (!on) StopRetrying();
}

bool RetryWanted() { return reconnectEnabled && clientSocket != INVALID_SOCKET && !DisconnectRequested(); }

void StartRetrying() {
    if (state != Try::None) return;
    nextPause = firstPauseMs;
    PauseBeforeNextTry();
}

void StopRetrying() {
    if (state == Try::None) return;
    EndTry();
    KillTimer(mainWindow, IDT_RETRY);
    state = Try::None;
}

bool Retrying() { return state != Try::None; }

void NoteRetryTimer(UINT_PTR id) {
    if (id == IDT_RETRY) {
        KillTimer(mainWindow, IDT_RETRY);
        if (state == Try::Pausing) StartLookup();
    } else if ((id == IDT_RETRY_LOOKUP_LIMIT && state == Try::LookingUp) ||
               (id == IDT_RETRY_CONNECT_LIMIT && state == Try::Connecting)) {
        PauseBeforeNextTry();
    }
}

void NoteRetryLookupDone(WPARAM task, LPARAM result) {
    if (state != Try::LookingUp || task != reinterpret_cast<WPARAM>(lookupTask)) return;
    KillTimer(mainWindow, IDT_RETRY_LOOKUP_LIMIT);
    lookupTask = nullptr;
    if (WSAGETASYNCERROR(result) != 0) return PauseBeforeNextTry();
    StartConnect();
}

void NoteRetrySocketEvent(SOCKET socket, LPARAM event) {
    if (state != Try::Connecting || socket != trySocket || WSAGETSELECTEVENT(event) != FD_CONNECT) return;
    if (WSAGETSELECTERROR(event) != 0) return PauseBeforeNextTry();
    Connected();
}

void SetRetryPauses(UINT firstMs, UINT longestMs) {
    firstPauseMs = firstMs;
    longestPauseMs = longestMs;
}
