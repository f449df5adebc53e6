// The client's one connection to a relay server, and the two control states
// of the main window that go with it.
#include "client/connection.h"

#include <cstdint>
#include <cstring>

#include "client/network_wait.h"
#include "client/receiving.h"
#include "client/sending.h"
#include "platform/sockets.h"
#include "platform/window.h"
#include "protocol/wire.h"
#include "report/report_error.h"
#include "ui/main_window.h"
#include "ui/resource.h"

using namespace plat;

SOCKET clientSocket = INVALID_SOCKET;

namespace {

constexpr int PORT_TEXT_SIZE = 6;  // at most 5 characters count

void EnableItem(int id, BOOL enable) { EnableWindow(GetDlgItem(mainWindow, id), enable); }

void ShowConnectedState() {
    SetDlgItemTextA(mainWindow, IDC_CONNECT, "&Trennen");
    EnableItem(IDC_SERVER_LABEL, FALSE);
    EnableItem(IDC_SERVER, FALSE);
    EnableItem(IDC_PORT_LABEL, FALSE);
    EnableItem(IDC_PORT, FALSE);
    EnableItem(IDC_INPUT, TRUE);
    EnableItem(IDC_AUTOSEND, TRUE);
    ApplyAutoSendState();
    SetFocus(GetDlgItem(mainWindow, IDC_INPUT));
}

void ShowNotConnectedState() {
    SetDlgItemTextA(mainWindow, IDC_CONNECT, "&Verbinden");
    EnableItem(IDC_SERVER_LABEL, TRUE);
    EnableItem(IDC_SERVER, TRUE);
    EnableItem(IDC_PORT_LABEL, TRUE);
    EnableItem(IDC_PORT, TRUE);
    EnableItem(IDC_INPUT, FALSE);
    EnableItem(IDC_SEND, FALSE);
    EnableItem(IDC_AUTOSEND, FALSE);
    SetFocus(GetDlgItem(mainWindow, IDC_SERVER));
}

// ConnectToServer waits for a lookup or a connect: Verbinden is grayed and
// the pointer shows that the window is busy.
bool connectAttemptRunning = false;
HWND focusBeforeConnect = nullptr;

void ShowConnecting(bool running) {
    connectAttemptRunning = running;
    if (running) focusBeforeConnect = GetFocus();
    EnableItem(IDC_CONNECT, running ? FALSE : TRUE);
    SetCursor(LoadCursorA(nullptr, running ? IDC_WAIT : IDC_ARROW));
    // Verbinden loses the focus while it is grayed: it gets it back.
    HWND button = GetDlgItem(mainWindow, IDC_CONNECT);
    if (!running && focusBeforeConnect == button && GetFocus() != button) SetFocus(button);
}

// The attempt has failed: the window is itself again before the box tells
// why, with the explanation of the failed step. An attempt that the user
// ends by closing the window is given up without a report.
void ReportConnectFailure(const char* message, ReportLevel level) {
    const int code = WSAGetLastError();
    ShowConnecting(false);
    if (CloseAskedDuringWait()) return;
    WSASetLastError(code);
    ReportError(message, level);
}

// The lookup under way, and the buffer its result comes in.
alignas(hostent) char hostBuffer[MAXGETHOSTSTRUCT];
HANDLE lookupTask = nullptr;
bool lookupPending = false;
int lookupError = 0;

// DisconnectAfterSending runs (Trennen or quit).
bool disconnectRequested = false;
// DisconnectAfterSending has ended the client's side and waits for the
// server's.
bool awaitingServerClose = false;

// The connect under way.
bool connectPending = false;
int connectError = 0;

unsigned lookupLimitMs = LOOKUP_TIME_LIMIT_MS;
unsigned connectLimitMs = CONNECT_TIME_LIMIT_MS;

// Looks the name up while the window is served. Null on failure, the last
// socket error telling why.
hostent* LookUpServer(const char* name) {
    lookupTask = WSAAsyncGetHostByName(mainWindow, WM_LOOKUP_DONE, name, hostBuffer, MAXGETHOSTSTRUCT);
    if (!lookupTask) return nullptr;
    lookupPending = true;
    if (WaitForNetwork(lookupLimitMs, true) != WaitEnd::Arrived) {
        // No answer in time, or the user closes the window: the lookup is
        // given up, and an answer that comes after all is dropped. A name
        // server that does not answer is what this error stands for.
        lookupPending = false;
        WSACancelAsyncRequest(lookupTask);
        WSASetLastError(WSATRY_AGAIN);
        return nullptr;
    }
    if (lookupError != 0) {
        WSASetLastError(lookupError);
        return nullptr;
    }
    hostent* host = reinterpret_cast<hostent*>(hostBuffer);
    if (!host->h_addr_list || !host->h_addr_list[0]) {
        WSASetLastError(WSANO_DATA);
        return nullptr;
    }
    return host;
}

// Connects clientSocket while the window is served; the socket must report
// the end of the connect (FD_CONNECT). False on failure, the last socket
// error telling why; a connect that gets no answer in time has timed out.
bool ConnectWithinLimit(const sockaddr_in& address) {
    connectPending = true;
    if (connect(clientSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        connectPending = false;
        return true;
    }
    if (WSAGetLastError() != WSAEWOULDBLOCK) {
        connectPending = false;
        return false;
    }
    if (WaitForNetwork(connectLimitMs, true) != WaitEnd::Arrived) {
        connectPending = false;
        WSASetLastError(WSAETIMEDOUT);
        return false;
    }
    if (connectError != 0) {
        WSASetLastError(connectError);
        return false;
    }
    return true;
}

// The three closing steps and the switch to the not-connected state. A
// reset skips the orderly shutdown: the connection ends at once and what
// the socket has not sent is dropped.
void CloseConnection(bool reset) {
    // Each step runs whatever the ones before it gave; with no connection all
    // three fail and are reported.
    if (WSAAsyncSelect(clientSocket, mainWindow, WM_SOCKET_NOTIFY, 0) == SOCKET_ERROR)
        ReportError("FEHLER: Automatische Benachrichtigung konnte nicht deaktiviert werden%s", ReportLevel::Error);
    if (reset) {
        // Without it the close would be orderly; there is nothing else to
        // try, so the result is not examined.
        linger abort = {1, 0};
        setsockopt(clientSocket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
    } else if (shutdown(clientSocket, SD_BOTH) == SOCKET_ERROR) {
        ReportError("FEHLER: Verbindung zum Server konnte nicht geschlossen werden%s", ReportLevel::Error);
    }
    if (closesocket(clientSocket) == SOCKET_ERROR)
        ReportError("FEHLER: Netzwerkverbindung konnte nicht geschlossen werden%s", ReportLevel::Error);
    clientSocket = INVALID_SOCKET;

    // Nothing of this connection is carried into the next one, and a wait
    // for it is over.
    DiscardPendingOutput();
    DiscardHeldText();
    EndNetworkWait();

    ShowNotConnectedState();
}

}  // namespace

void ConnectToServer() {
    ShowConnecting(true);
    char serverName[SERVER_NAME_SIZE];
    ServerNameFromWindow(serverName);

    // The name goes to the lookup exactly as typed.
    hostent* host = LookUpServer(serverName);
    if (!host) {
        ReportConnectFailure("FEHLER: Servername konnte nicht aufgel\xF6st werden%s", ReportLevel::Warning);
        return;
    }

    clientSocket = socket(AF_INET, SOCK_STREAM, 0);
    if (clientSocket == INVALID_SOCKET) {
        ReportConnectFailure("FEHLER: Es konnte keine Netzwerkverbindung aktiviert werden%s", ReportLevel::Error);
        return;
    }

    const sockaddr_in address = ServerAddressFromWindow(host);

    // The socket tells when the connect has ended; the window is served
    // until then.
    if (WSAAsyncSelect(clientSocket, mainWindow, WM_SOCKET_NOTIFY, FD_CONNECT) == SOCKET_ERROR) {
        ReportConnectFailure("FEHLER: Automatische Benachrichtigung konnte nicht aktiviert werden%s",
                             ReportLevel::Error);
        closesocket(clientSocket);
        clientSocket = INVALID_SOCKET;
        return;
    }
    if (!ConnectWithinLimit(address)) {
        ReportConnectFailure("FEHLER: Verbindung zum Server konnte nicht erstellt werden%s", ReportLevel::Error);
        closesocket(clientSocket);
        clientSocket = INVALID_SOCKET;
        return;
    }

    ShowConnecting(false);
    StartConnection(clientSocket);
}

void ServerNameFromWindow(char (&name)[SERVER_NAME_SIZE]) {
    GetDlgItemTextA(mainWindow, IDC_SERVER, name, SERVER_NAME_SIZE);
}

sockaddr_in ServerAddressFromWindow(const hostent* host) {
    char portText[PORT_TEXT_SIZE];
    GetDlgItemTextA(mainWindow, IDC_PORT, portText, PORT_TEXT_SIZE);
    // The low 16 bits of the leading number: 70000 is 4464, -1 is 65535.
    const std::uint16_t port = PortNumber(portText);

    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    std::memcpy(&address.sin_addr, host->h_addr_list[0], sizeof address.sin_addr);
    return address;
}

bool ConnectAttemptRunning() { return connectAttemptRunning; }

void StartConnection(SOCKET connected) {
    clientSocket = connected;

    // Texts leave at once, each in a segment of its own, so that a relay
    // that takes one receive as one text does not see two texts joined.
    // Without it the connection works as before, so the result is not
    // examined.
    int noDelay = 1;
    setsockopt(clientSocket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);

    // FD_WRITE tells when the socket can take what a send left waiting;
    // FD_CLOSE that the server has closed or reset the connection, where
    // the socket layer does not report that as read readiness.
    if (WSAAsyncSelect(clientSocket, mainWindow, WM_SOCKET_NOTIFY, FD_READ | FD_WRITE | FD_CLOSE) == SOCKET_ERROR) {
        ReportError("FEHLER: Automatische Benachrichtigung konnte nicht aktiviert werden%s", ReportLevel::Error);
        shutdown(clientSocket, SD_BOTH);
        closesocket(clientSocket);
        clientSocket = INVALID_SOCKET;
        return;
    }

    ShowConnectedState();
}

void DisconnectFromServer() { CloseConnection(false); }

void DisconnectAfterSending() {
    disconnectRequested = true;
    if (!SendPendingOutputBeforeClose()) {
        ReportError("FEHLER: Es konnte nicht gesendet werden%s", ReportLevel::Error);
        if (clientSocket != INVALID_SOCKET && PartOfATextSent()) {
            CloseConnection(true);
            disconnectRequested = false;
            return;
        }
    }
    // The connection may have ended during the wait, with a report of its
    // own. Otherwise the server is told that nothing more comes, and what
    // it still sends goes into the log until it closes its side. A failed
    // half-close is left to the orderly shutdown below, which reports it.
    if (clientSocket != INVALID_SOCKET && shutdown(clientSocket, SD_SEND) != SOCKET_ERROR) {
        awaitingServerClose = true;
        WaitForNetwork(SERVER_CLOSE_TIME_LIMIT_MS);
        awaitingServerClose = false;
    }
    if (clientSocket != INVALID_SOCKET) DisconnectFromServer();
    disconnectRequested = false;
}

bool DisconnectRequested() { return disconnectRequested; }

bool AwaitingServerClose() { return awaitingServerClose; }

void NoteLookupDone(WPARAM task, LPARAM result) {
    if (!lookupPending || task != reinterpret_cast<WPARAM>(lookupTask)) return;
    lookupPending = false;
    lookupError = WSAGETASYNCERROR(result);
    EndNetworkWait();
}

void NoteConnectDone(int error) {
    if (!connectPending) return;
    connectPending = false;
    connectError = error;
    EndNetworkWait();
}

void ApplyAutoSendState() {
    if (SendDlgItemMessageA(mainWindow, IDC_AUTOSEND, BM_GETCHECK, 0, 0) == static_cast<LRESULT>(BST_CHECKED)) {
        EnableItem(IDC_SEND, FALSE);
        SetFocus(GetDlgItem(mainWindow, IDC_INPUT));
    } else {
        EnableItem(IDC_SEND, TRUE);
    }
}

void SetConnectWaitBounds(unsigned lookupMs, unsigned connectMs) {
    lookupLimitMs = lookupMs;
    connectLimitMs = connectMs;
}
