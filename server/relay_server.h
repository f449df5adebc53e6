// The relay loop. It runs on whatever thread its host gives it, for the
// address the host names, and reports through the outlets of
// relay_events.h: the chat program's relay thread (app/) and the console
// relay (relay/) each host it.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/sockets.h"
#include "platform/types.h"

enum class ServerState { Running = 0, StopRequested = 1, Stopped = 2 };

// Set to Running at program start; a host asks the loop to stop by storing
// StopRequested, and the loop stores Stopped once it has ended.
extern std::atomic<ServerState> serverState;

// Runs the relay on the calling thread, listening on the given IPv4 address
// and port, until a stop request or a failure ends it. started, when not
// null, is signalled once it listens or its start has failed. 0 after the
// stop sequence, 1 after a failure (reported through ReportRelayError).
plat::DWORD RunRelayServer(const plat::sockaddr_in& where, plat::HANDLE started);

// For tests only: what the relay thread of this process shows of itself.
// The thread updates it when it starts listening, whenever it takes or
// frees a slot (before the clients hear of it; a slot freed by a failed
// send shows at the end of the pass) and when it stops. The program never
// reads it.
struct RelayServerProbe {
    int port;                // the port it listens on; 0 before it listens
    int clientCount;         // its client count
    std::uint64_t occupied;  // bit n set: slot n is occupied (slot 0: the listener)
    bool running;            // the thread has started and not yet ended
};
RelayServerProbe ProbeRelayServer();

// For tests only: hook, when not null, is called on the relay's thread
// after each receive from a client, once what it gave has been relayed as
// far as the pass relays it (or the client has been dropped). A hook that
// takes its time stands for a pass that is slow at that point.
void SetRelayReceiveHook(void (*hook)(int slot));
