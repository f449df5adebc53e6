// The chat program's relay thread: started once at program start when the
// settings ask for it, it serves the port it is given on every local
// interface.
#include "app/relay_thread.h"

#include <cstring>

#include "platform/sockets.h"
#include "platform/threads.h"
#include "report/report_error.h"
#include "server/relay_server.h"

using namespace plat;

namespace {

// How long StartRelayServer waits for the thread to listen or to fail.
// Creating, binding and listening do not block, so this is only a backstop.
constexpr DWORD START_WAIT_MS = 10000;

// How long StopRelayServer waits for the stop sequence: its bound, after
// one wait of the loop (250 ms), with room to spare.
constexpr DWORD STOP_WAIT_MS = RELAY_STOP_MS + 1000;

// Signalled when the relay thread ends; null while none was started. Made
// before the thread, never closed (the thread may outlive a wait for it).
HANDLE relayEnded = nullptr;

// The address the thread serves, written before the thread starts.
sockaddr_in relayAddress;

DWORD WINAPI RelayServerThread(LPVOID started) {
    const DWORD result = RunRelayServer(relayAddress, static_cast<HANDLE>(started));
    SetEvent(relayEnded);
    return result;
}

}  // namespace

// Returns once the relay listens or its start has failed, so that an
// automatic connection to the program's own relay finds it listening.
void StartRelayServer(std::uint16_t port) {
    std::memset(&relayAddress, 0, sizeof relayAddress);  // INADDR_ANY: every local interface
    relayAddress.sin_family = AF_INET;
    relayAddress.sin_port = htons(port);
    // The event of a relay started before, in an earlier run of the
    // program's loop, is the caller's once that relay has ended.
    if (relayEnded && WaitForSingleObject(relayEnded, 0) == WAIT_OBJECT_0) CloseHandle(relayEnded);
    relayEnded = nullptr;
    const HANDLE ended = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!ended) {
        ReportError("Konnte Server-Thread nicht starten!", ReportLevel::Error);
        return;
    }
    relayEnded = ended;
    const HANDLE started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const HANDLE thread = CreateThread(nullptr, 0, RelayServerThread, started, 0, nullptr);
    if (!thread) {
        if (started) CloseHandle(started);
        relayEnded = nullptr;
        CloseHandle(ended);
        ReportError("Konnte Server-Thread nicht starten!", ReportLevel::Error);
        return;
    }
    CloseHandle(thread);
    // The thread signals the event and never touches it again; after a wait
    // that gave up it may still do so, and the event is left to it.
    if (started && WaitForSingleObject(started, START_WAIT_MS) == WAIT_OBJECT_0) CloseHandle(started);
}

void AskRelayServerToStop() {
    if (relayEnded) serverState.store(ServerState::StopRequested);
}

// A relay that has already ended (its start or its wait failed) is not
// waited for.
void StopRelayServer() {
    if (!relayEnded) return;
    AskRelayServerToStop();
    WaitForSingleObject(relayEnded, STOP_WAIT_MS);
}
