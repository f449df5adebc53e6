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

// What becomes of a new connection. Admit: it takes a free client slot and
// everybody hears of it. TooMany: it gets NOTICE_TOO_MANY and is closed, as
// a connection that finds every slot taken does. Close: it is closed at
// once, without a text.
enum class Admission { Admit, TooMany, Close };

// Asked on the relay's thread for every new connection before it takes a
// slot, also when every slot is taken (an Admit then counts as TooMany).
// peer is its address as accept gave it, fromPeer the connections that
// address holds now, clientCount the clients served now (over all
// listeners).
using AdmissionCheck = Admission (*)(const plat::sockaddr_in& peer, int fromPeer, int clientCount);

// The stop sequence ends within this many milliseconds of the pass under
// way: the time its clients have to take what waits for them and the stop
// notice, and to end their side of the connection.
inline constexpr plat::DWORD RELAY_STOP_MS = 3000;

// A client's queue that has stayed empty this long gives its memory back
// to the system (one that is used again soon keeps it).
inline constexpr plat::DWORD RELAY_QUEUE_IDLE_MS = 5000;

// The most listening sockets one relay serves: they share the select set
// with the 63 clients.
inline constexpr int MAX_LISTENERS = 16;

// Where a relay listens and whom it takes. The chat program's relay thread
// listens on one address and takes anybody while a slot is free.
struct RelayConfig {
    const plat::sockaddr_in* listeners;  // listenerCount addresses, 1 to MAX_LISTENERS
    int listenerCount;
    AdmissionCheck admit;  // null: everybody while a slot is free
};

// Runs the relay on the calling thread, listening on every address of
// config, until a stop request or a failure ends it. Its 63 client slots
// are shared by all listeners. A listener that cannot be made fails the
// start. started, when not null, is signalled once it listens or its start
// has failed. 0 after the stop sequence, 1 after a failure (reported
// through ReportRelayError).
plat::DWORD RunRelayServer(const RelayConfig& config, plat::HANDLE started);

// The same on one IPv4 address and port, taking everybody.
plat::DWORD RunRelayServer(const plat::sockaddr_in& where, plat::HANDLE started);

// For tests only: what the relay thread of this process shows of itself.
// The thread updates it when it starts listening, whenever it takes or
// frees a slot (before the clients hear of it; a slot freed by a failed
// send shows at the end of the pass) and when it stops. The program never
// reads it.
struct RelayServerProbe {
    int port;                // the port its first listener listens on; 0 before it listens
    int clientCount;         // its client count
    std::uint64_t occupied;  // bit n set: slot n is occupied (bit 0: a listener listens)
    bool running;            // the thread has started and not yet ended
};
RelayServerProbe ProbeRelayServer();

// For tests only: hook, when not null, is called on the relay's thread
// after each receive from a client, once what it gave has been relayed as
// far as the pass relays it (or the client has been dropped). A hook that
// takes its time stands for a pass that is slow at that point.
void SetRelayReceiveHook(void (*hook)(int slot));
