// The chat program's relay thread: started once at program start when the
// settings ask for it, it serves "ServerPort" on every local interface.
#include <cstring>

#include "platform/sockets.h"
#include "platform/threads.h"
#include "protocol/wire.h"
#include "report/report_error.h"
#include "server/relay_server.h"
#include "settings/settings_store.h"

using namespace plat;

namespace {

// How long StartRelayServer waits for the thread to listen or to fail.
// Creating, binding and listening do not block, so this is only a backstop.
constexpr DWORD START_WAIT_MS = 10000;

// How long StopRelayServer waits for the stop sequence: one wait of the
// loop (250 ms) and the sends of the notice, with room to spare.
constexpr DWORD STOP_WAIT_MS = 500;

// Signalled when the relay thread ends; null while none was started. Made
// before the thread, never closed (the thread may outlive a wait for it).
HANDLE relayEnded = nullptr;

// The port is the one the setting names (PortNumber): "70000" listens on
// 4464, a text without digits on a port the system picks.
DWORD WINAPI RelayServerThread(LPVOID started) {
    char portText[SETTING_SIZE];
    ReadSetting("ServerPort", portText);
    sockaddr_in where;
    std::memset(&where, 0, sizeof where);  // INADDR_ANY: every local interface
    where.sin_family = AF_INET;
    where.sin_port = htons(PortNumber(portText));
    const DWORD result = RunRelayServer(where, static_cast<HANDLE>(started));
    SetEvent(relayEnded);
    return result;
}

}  // namespace

// Returns once the relay listens or its start has failed, so that an
// automatic connection to the program's own relay finds it listening.
void StartRelayServer() {
    const HANDLE ended = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!ended) {
        ReportError("Konnte Server-Thread nicht starten!", Error);
        return;
    }
    relayEnded = ended;
    const HANDLE started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const HANDLE thread = CreateThread(nullptr, 0, RelayServerThread, started, 0, nullptr);
    if (!thread) {
        if (started) CloseHandle(started);
        relayEnded = nullptr;
        CloseHandle(ended);
        ReportError("Konnte Server-Thread nicht starten!", Error);
        return;
    }
    CloseHandle(thread);
    // The thread signals the event and never touches it again; after a wait
    // that gave up it may still do so, and the event is left to it.
    if (started && WaitForSingleObject(started, START_WAIT_MS) == WAIT_OBJECT_0) CloseHandle(started);
}

// A relay that has already ended (its start or its wait failed) is not
// waited for.
void StopRelayServer() {
    if (!relayEnded) return;
    serverState.store(StopRequested);
    WaitForSingleObject(relayEnded, STOP_WAIT_MS);
}
