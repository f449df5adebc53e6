// The relay server: its listening sockets, a table of 64 slots (slots 1 to
// 63 the clients, slot 0 never taken) and one select loop that accepts,
// relays, announces and drops connections. It runs on a thread of its own: the chat
// program's relay thread (app/relay_thread.cpp) or the console relay's main
// thread.
//
// No client can hold up the others. Client sockets never block: what a
// socket does not take waits in that client's own output queue, which has
// a bound in bytes and in time. And each pass relays at most a share of
// what one client sent; the rest waits in that client's input, and its
// socket is not read again until the rest has gone out.
#include "server/relay_server.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <new>

#include "platform/sockets.h"
#include "platform/threads.h"
#include "protocol/wire.h"
#include "server/relay_announcement.h"
#include "server/relay_events.h"

using namespace plat;

std::atomic<ServerState> serverState{ServerState::Running};

namespace {

constexpr int SLOT_COUNT = 64;
constexpr int LAST_SLOT = 63;
static_assert(LAST_SLOT + MAX_LISTENERS <= static_cast<int>(SOCKET_SET_SIZE),
              "a select set holds every client and every listener");
constexpr int LISTEN_BACKLOG = 32;
constexpr long WAIT_MICROSECONDS = 250000;

// A text whose terminator has not arrived yet waits this long for its rest
// (a long text can reach the relay in several receives although its sender
// sent it whole). A peer that sends no terminators at all still gets its
// bytes relayed, as a text of their own, after this time.
constexpr long HOLD_MICROSECONDS = 200000;

// The texts of one client that a pass relays; the rest wait for the next
// passes, so a client that floods delays above all itself.
constexpr int TEXT_BUDGET = 64;

// The texts a pass sends from one client's output queue: as many as one
// pass can add to it, so a queue drains as fast as it fills while its
// client reads, and one pass never sends without end to one client.
constexpr int SEND_BUDGET = TEXT_BUDGET * LAST_SLOT;

// What may wait for one client. A client whose queue would pass it is
// dropped as a failed send (WSAENOBUFS).
constexpr std::size_t QUEUE_BOUND = 4 * 1024 * 1024;

// A client that takes nothing of its queue for this long is dropped as a
// failed send (WSAETIMEDOUT). At the stop, the time all queues have to go
// out.
constexpr long SEND_TIMEOUT_MS = 3000;

using Clock = std::chrono::steady_clock;

struct ClientSlot {
    SOCKET socket;        // INVALID_SOCKET when the slot is free
    sockaddr_in address;  // the peer as accept gave it; kept after the slot is freed
};

// A client's last receive, as far as it has not been relayed yet.
struct Input {
    int begin;  // bytes[begin, end) wait; begin == end: nothing waits
    int end;
    Clock::time_point receivedAt;
    char bytes[SERVER_BUFFER_SIZE];  // one receive, and room for a terminator
};

// The start of a client's text that still lacks its terminator.
struct HeldText {
    int length;  // 0: nothing held
    Clock::time_point since;  // when its first bytes arrived
    char bytes[SERVER_BUFFER_SIZE];  // at most one receive's worth, and the terminator
};

// What a client's socket has not taken yet: whole texts, each with its
// terminator, the first perhaps partly sent. A ring of QUEUE_BOUND bytes,
// made the first time the slot needs it and kept for its later clients.
struct OutputQueue {
    std::unique_ptr<char[]> ring;
    std::size_t head;  // the first byte not yet sent
    std::size_t used;  // bytes waiting
    Clock::time_point lastTaken;  // the socket last took bytes, or the queue began to fill
};

// Everything the thread serves with, made once when it starts.
struct RelayState {
    SOCKET listeners[MAX_LISTENERS];  // INVALID_SOCKET once closed
    int listenerCount;
    AdmissionCheck admit;
    ClientSlot slots[SLOT_COUNT];
    ClientSlot spare;  // a connection just accepted, until it is admitted or refused; never in a set
    int clientCount;   // occupied client slots
    char buffer[SERVER_BUFFER_SIZE];  // each notice while it is sent
    char unwrapped[MAX_RELAYED_TEXT];  // a queued text that wraps around its ring, for its send
    Input input[SLOT_COUNT];
    HeldText held[SLOT_COUNT];
    OutputQueue output[SLOT_COUNT];
    bool polled[SLOT_COUNT];  // in the read set of this pass's wait
    Clock::time_point waitStart;  // when this pass's wait began
    RelayAnnouncements announced;  // on the local network, while it listens
};

// What ProbeRelayServer shows: published whenever a slot is taken or freed
// (before the clients hear of it) and at the end of every pass.
std::atomic<int> probePort{0};
std::atomic<int> probeClientCount{0};
std::atomic<std::uint64_t> probeOccupied{0};
std::atomic<bool> probeRunning{false};
std::atomic<void (*)(int)> receiveHook{nullptr};

void Publish(const RelayState& relay) {
    std::uint64_t occupied = 0;
    for (int i = 1; i < SLOT_COUNT; ++i)
        if (relay.slots[i].socket != INVALID_SOCKET) occupied |= std::uint64_t{1} << i;
    for (int i = 0; i < relay.listenerCount; ++i)
        if (relay.listeners[i] != INVALID_SOCKET) occupied |= 1;
    probeOccupied.store(occupied);
    probeClientCount.store(relay.clientCount);
}

long MicrosecondsBetween(Clock::time_point from, Clock::time_point to) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(to - from).count());
}

// Closes a socket without losing the error code of the failure that is
// about to be reported: the explanation belongs to the failed step.
void CloseKeepingError(SOCKET socket, bool shutDown) {
    const int code = WSAGetLastError();
    if (shutDown) shutdown(socket, SD_BOTH);
    closesocket(socket);
    WSASetLastError(code);
}

// Closes a client's connection and forgets what waited for it and from it,
// except its held text, so that nothing of it reaches the slot's next
// client.
void FreeSlot(int index, RelayState& relay) {
    ClientSlot& slot = relay.slots[index];
    CloseKeepingError(slot.socket, true);
    slot.socket = INVALID_SOCKET;
    --relay.clientCount;
    relay.input[index].begin = relay.input[index].end = 0;
    relay.output[index].head = relay.output[index].used = 0;
}

// A client whose connection failed: half a text of it never goes out.
void DropClient(int index, RelayState& relay) {
    FreeSlot(index, relay);
    relay.held[index].length = 0;
}

void FailSend(int index, RelayState& relay) {
    DropClient(index, relay);
    ReportRelayError("Plaudo-Server: Konnte nicht senden%s");
}

// Appends bytes to a client's queue; false when they would pass its bound.
bool Enqueue(OutputQueue& out, const char* data, std::size_t length) {
    if (out.used + length > QUEUE_BOUND) return false;
    if (!out.ring) {
        out.ring.reset(new (std::nothrow) char[QUEUE_BOUND]);
        if (!out.ring) return false;
    }
    const std::size_t tail = (out.head + out.used) % QUEUE_BOUND;
    const std::size_t first = length < QUEUE_BOUND - tail ? length : QUEUE_BOUND - tail;
    std::memcpy(out.ring.get() + tail, data, first);
    std::memcpy(out.ring.get(), data + first, length - first);
    out.used += length;
    return true;
}

// The queue's first text up to and with its terminator, contiguous: in the
// ring, or copied into unwrapped when it wraps around.
const char* FirstQueuedText(const OutputQueue& out, char* unwrapped, int* length) {
    const char* ring = out.ring.get();
    const std::size_t before = out.used < QUEUE_BOUND - out.head ? out.used : QUEUE_BOUND - out.head;
    if (const void* nul = std::memchr(ring + out.head, '\0', before)) {
        *length = static_cast<int>(static_cast<const char*>(nul) - (ring + out.head)) + 1;
        return ring + out.head;
    }
    const char* nul = static_cast<const char*>(std::memchr(ring, '\0', out.used - before));
    const std::size_t after = static_cast<std::size_t>(nul - ring) + 1;
    std::memcpy(unwrapped, ring + out.head, before);
    std::memcpy(unwrapped + before, ring, after);
    *length = static_cast<int>(before + after);
    return unwrapped;
}

void Consume(OutputQueue& out, std::size_t count) {
    out.used -= count;
    out.head = out.used == 0 ? 0 : (out.head + count) % QUEUE_BOUND;
}

// Sends from a client's queue, each text with a send of its own, until its
// socket takes no more or budget texts have gone.
void Flush(int index, RelayState& relay, int budget) {
    OutputQueue& out = relay.output[index];
    const SOCKET socket = relay.slots[index].socket;
    bool took = false;
    for (; out.used > 0 && budget > 0; --budget) {
        int length;
        const char* text = FirstQueuedText(out, relay.unwrapped, &length);
        const int n = send(socket, text, length, 0);
        if (n == SOCKET_ERROR) {
            if (WSAGetLastError() == WSAEWOULDBLOCK) break;
            FailSend(index, relay);
            return;
        }
        took = took || n > 0;
        Consume(out, static_cast<std::size_t>(n));
        if (n < length) break;
    }
    if (took) out.lastTaken = Clock::now();
}

// Sends a text with its terminator to one client with one send, or queues
// what its socket does not take now, behind what already waits for it. A
// client that cannot take it is dropped: it never gets half a text
// followed by the next one.
void SendTextToClient(const char* text, int lengthWithNul, int index, RelayState& relay) {
    OutputQueue& out = relay.output[index];
    int sent = 0;
    if (out.used == 0) {
        sent = send(relay.slots[index].socket, text, lengthWithNul, 0);
        if (sent == lengthWithNul) return;
        if (sent == SOCKET_ERROR) {
            if (WSAGetLastError() != WSAEWOULDBLOCK) {
                FailSend(index, relay);
                return;
            }
            sent = 0;
        }
        out.lastTaken = Clock::now();
    }
    if (!Enqueue(out, text + sent, static_cast<std::size_t>(lengthWithNul - sent))) {
        WSASetLastError(WSAENOBUFS);
        FailSend(index, relay);
    }
}

void SendToClient(const char* text, int index, RelayState& relay) {
    SendTextToClient(text, static_cast<int>(std::strlen(text)) + 1, index, relay);
}

// To every occupied client slot in ascending order; a slot freed earlier in
// the same broadcast is skipped.
void BroadcastText(const char* text, int lengthWithNul, RelayState& relay) {
    for (int i = 1; i <= LAST_SLOT; ++i)
        if (relay.slots[i].socket != INVALID_SOCKET) SendTextToClient(text, lengthWithNul, i, relay);
}

void BroadcastText(const char* text, RelayState& relay) {
    BroadcastText(text, static_cast<int>(std::strlen(text)) + 1, relay);
}

void BroadcastAddressNotice(const char* format, const ClientSlot& slot, RelayState& relay) {
    std::uint8_t address[4];  // in network order, the leftmost byte first
    std::memcpy(address, &slot.address.sin_addr, sizeof address);
    FormatAddressNotice(relay.buffer, SERVER_BUFFER_SIZE, format, address);
    NoteRelayNotice(relay.buffer);
    BroadcastText(relay.buffer, relay);
}

// Relays what a client has held back as a text of its own.
void RelayHeld(HeldText& held, RelayState& relay) {
    if (held.length == 0) return;
    held.bytes[held.length] = '\0';
    const int length = held.length;
    held.length = 0;
    BroadcastText(held.bytes, length + 1, relay);
}

// Adds bytes without a terminator, which arrived at arrival, to what the
// client holds back. A hold that reaches the size of one receive goes out
// as a text of its own.
void Hold(HeldText& held, const char* data, int length, Clock::time_point arrival, RelayState& relay) {
    while (length > 0) {
        if (held.length == 0) held.since = arrival;
        int take = SERVER_RECEIVE_SIZE - held.length;
        if (take > length) take = length;
        std::memcpy(held.bytes + held.length, data, take);
        held.length += take;
        data += take;
        length -= take;
        if (held.length == SERVER_RECEIVE_SIZE) RelayHeld(held, relay);
    }
}

// Relays up to budget texts of what waits from the client in slot index,
// in order, each with its own terminator. The first completes what the
// client held back; bytes after the last NUL are held for their rest.
void RelayInput(int index, RelayState& relay, int budget) {
    Input& in = relay.input[index];
    HeldText& held = relay.held[index];
    const SOCKET sender = relay.slots[index].socket;
    while (in.begin < in.end && budget > 0 && relay.slots[index].socket == sender) {
        char* text = in.bytes + in.begin;
        const int left = in.end - in.begin;
        const char* nul = static_cast<const char*>(std::memchr(text, '\0', left));
        if (!nul) {
            in.begin = in.end;
            Hold(held, text, left, in.receivedAt, relay);
            break;
        }
        const int length = static_cast<int>(nul - text);
        in.begin += length + 1;
        --budget;
        if (held.length > 0) {
            Hold(held, text, length, in.receivedAt, relay);
            RelayHeld(held, relay);
        } else {
            BroadcastText(text, length + 1, relay);
        }
    }
    if (in.begin == in.end) in.begin = in.end = 0;
}

// A listening socket bound to the given address and port, added to the
// listeners. Returns the report for a failure, null when it listens.
const char* StartListening(RelayState& relay, const sockaddr_in& address) {
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
    if (listener == INVALID_SOCKET) return "Das Server-Socket konnte nicht gestartet werden%s";

    if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == SOCKET_ERROR) {
        CloseKeepingError(listener, false);
        return "Das Server-Socket konnte nicht auf den angegebenen Port gebunden werden%s";
    }
    if (listen(listener, LISTEN_BACKLOG) == SOCKET_ERROR) {
        CloseKeepingError(listener, false);
        return "FEHLER: listen() konnte nicht gestartet werden%s";
    }
    relay.listeners[relay.listenerCount++] = listener;
    return nullptr;
}

// Where a listener listens, with the port the system picked for port 0.
sockaddr_in BoundAddress(SOCKET listener, const sockaddr_in& asked) {
    sockaddr_in bound = asked;
    int length = sizeof bound;
    if (getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length) != 0) bound = asked;
    return bound;
}

// A listener for every address of config, all or none. An address asking
// for port 0 takes the port the system picked for the first listener, so
// that the relay has one port. Returns the report for a failure, null when
// all listen; only then is each announced.
const char* StartListeners(RelayState& relay, const RelayConfig& config) {
    int port = 0;
    for (int i = 0; i < config.listenerCount && i < MAX_LISTENERS; ++i) {
        sockaddr_in address = config.listeners[i];
        if (address.sin_port == 0) address.sin_port = static_cast<std::uint16_t>(port);
        if (const char* failure = StartListening(relay, address)) {
            for (int k = 0; k < relay.listenerCount; ++k) CloseKeepingError(relay.listeners[k], false);
            relay.listenerCount = 0;
            return failure;
        }
        if (i == 0) port = BoundAddress(relay.listeners[0], address).sin_port;
    }
    probePort.store(ntohs(static_cast<std::uint16_t>(port)));
    for (int i = 0; i < relay.listenerCount; ++i)
        NoteRelayListening(BoundAddress(relay.listeners[i], config.listeners[i]));
    return nullptr;
}

// Each listener on the network, once whoever waits for the start has been
// told: the start waits for nothing of it.
void AnnounceListeners(RelayState& relay, const RelayConfig& config) {
    for (int i = 0; i < relay.listenerCount; ++i)
        AnnounceListener(BoundAddress(relay.listeners[i], config.listeners[i]), relay.announced);
}

// What the admission check makes of the connection just accepted into
// spare; without a check, everybody is admitted while a slot is free.
Admission Admit(const RelayState& relay) {
    const ClientSlot& spare = relay.spare;
    Admission admission = Admission::Admit;
    if (relay.admit) {
        int fromPeer = 0;
        for (int i = 1; i <= LAST_SLOT; ++i)
            if (relay.slots[i].socket != INVALID_SOCKET &&
                relay.slots[i].address.sin_addr.s_addr == spare.address.sin_addr.s_addr)
                ++fromPeer;
        admission = relay.admit(spare.address, fromPeer, relay.clientCount);
    }
    if (admission == Admission::Admit && relay.clientCount >= LAST_SLOT) admission = Admission::TooMany;
    return admission;
}

// Accepts a waiting connection on listener. An admitted one goes into the
// first free client slot (slot 63 only when 1 to 62 are all taken) and is
// announced to everybody, the newcomer included; a refused one gets the
// refusal or nothing and is closed, which nobody hears of. Returns false when
// accept failed while a slot was free (reported); when every slot is
// taken, a failed accept is not examined.
bool AcceptClient(SOCKET listener, RelayState& relay) {
    ClientSlot& spare = relay.spare;
    int length = sizeof spare.address;
    spare.socket = accept(listener, reinterpret_cast<sockaddr*>(&spare.address), &length);
    if (spare.socket == INVALID_SOCKET) {
        if (relay.clientCount >= LAST_SLOT) return true;
        ReportRelayError("FEHLER beim Plaudo-Server: accept() ist fehlgeschlagen%s");
        return false;
    }
    const Admission admission = Admit(relay);
    if (admission != Admission::Admit) {
        if (admission == Admission::TooMany) {
            send(spare.socket, NOTICE_TOO_MANY, static_cast<int>(std::strlen(NOTICE_TOO_MANY)) + 1, 0);
            shutdown(spare.socket, SD_BOTH);
        }
        closesocket(spare.socket);
        spare.socket = INVALID_SOCKET;
        return true;
    }

    int chosen = LAST_SLOT;
    for (int i = 1; i < LAST_SLOT; ++i) {
        if (relay.slots[i].socket == INVALID_SOCKET) {
            chosen = i;
            break;
        }
    }
    ClientSlot& slot = relay.slots[chosen];
    slot.address = spare.address;
    const SOCKET client = spare.socket;
    spare.socket = INVALID_SOCKET;
    // Each text leaves as a segment of its own; the socket never blocks.
    // Neither option fails on a socket that accept has just made.
    const int noDelay = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
    u_long nonBlocking = 1;
    ioctlsocket(client, FIONBIO, &nonBlocking);

    slot.socket = client;
    ++relay.clientCount;
    Publish(relay);
    BroadcastAddressNotice(NOTICE_CONNECTED, slot, relay);
    return true;
}

// One receive from a client whose input is empty. A failed receive drops
// the client with what it held back; an orderly close relays that first.
void ReceiveFrom(int index, RelayState& relay) {
    ClientSlot& slot = relay.slots[index];
    Input& in = relay.input[index];
    const int n = recv(slot.socket, in.bytes, SERVER_RECEIVE_SIZE, 0);
    if (n == SOCKET_ERROR) {
        if (WSAGetLastError() == WSAEWOULDBLOCK) return;  // it had nothing after all
        DropClient(index, relay);
        Publish(relay);
        ReportRelayError("PlaudoServer: Socket Error%s");
    } else if (n == 0) {
        FreeSlot(index, relay);
        Publish(relay);
        RelayHeld(relay.held[index], relay);  // what it sent last, before the others hear it left
        BroadcastAddressNotice(NOTICE_CLOSED, slot, relay);
    } else {
        in.begin = 0;
        in.end = n;
        in.receivedAt = Clock::now();
    }
}

// A hold goes out as it is once its bytes have waited the hold time and a
// wait begun after that found no more of the text: a pass that took long
// elsewhere does not cut a text whose rest is already there.
void ExpireHolds(RelayState& relay) {
    for (int i = 1; i <= LAST_SLOT; ++i) {
        HeldText& held = relay.held[i];
        if (held.length > 0 && relay.polled[i] && relay.slots[i].socket != INVALID_SOCKET &&
            MicrosecondsBetween(held.since, relay.waitStart) >= HOLD_MICROSECONDS)
            RelayHeld(held, relay);
    }
}

// Drops the clients whose sockets have taken nothing for the send bound.
void DropStalledClients(RelayState& relay) {
    const Clock::time_point now = Clock::now();
    for (int i = 1; i <= LAST_SLOT; ++i) {
        const OutputQueue& out = relay.output[i];
        if (relay.slots[i].socket == INVALID_SOCKET || out.used == 0) continue;
        if (MicrosecondsBetween(out.lastTaken, now) < SEND_TIMEOUT_MS * 1000) continue;
        WSASetLastError(WSAETIMEDOUT);
        FailSend(i, relay);
    }
}

// How long the next wait may last: not at all while input waits, and no
// longer than until the first hold or send bound runs out.
long NextWait(const RelayState& relay) {
    long wait = WAIT_MICROSECONDS;
    const Clock::time_point now = Clock::now();
    for (int i = 1; i <= LAST_SLOT; ++i) {
        if (relay.slots[i].socket == INVALID_SOCKET) continue;
        if (relay.input[i].begin < relay.input[i].end) return 0;
        long left = wait;
        if (relay.held[i].length > 0) left = HOLD_MICROSECONDS - MicrosecondsBetween(relay.held[i].since, now);
        if (relay.output[i].used > 0) {
            const long send = SEND_TIMEOUT_MS * 1000 - MicrosecondsBetween(relay.output[i].lastTaken, now);
            if (send < left) left = send;
        }
        if (left < wait) wait = left < 0 ? 0 : left;
    }
    return wait;
}

// Sends what waits for the clients until every queue is empty or the send
// bound has passed; a client not served by then counts as a failed send.
void DrainQueues(RelayState& relay) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(SEND_TIMEOUT_MS);
    for (;;) {
        plat::fd_set writeSet;
        SocketSetClear(&writeSet);
        for (int i = 1; i <= LAST_SLOT; ++i)
            if (relay.slots[i].socket != INVALID_SOCKET && relay.output[i].used > 0)
                SocketSetAdd(relay.slots[i].socket, &writeSet);
        if (writeSet.fd_count == 0) return;
        const long left = MicrosecondsBetween(Clock::now(), deadline);
        if (left <= 0) break;
        plat::timeval wait{left / 1000000, left % 1000000};
        if (select(0, nullptr, &writeSet, nullptr, &wait) == SOCKET_ERROR) return;
        for (int i = 1; i <= LAST_SLOT; ++i)
            if (relay.slots[i].socket != INVALID_SOCKET && SocketSetHas(relay.slots[i].socket, &writeSet))
                Flush(i, relay, SEND_BUDGET);
    }
    for (int i = 1; i <= LAST_SLOT; ++i) {
        if (relay.slots[i].socket == INVALID_SOCKET || relay.output[i].used == 0) continue;
        WSASetLastError(WSAETIMEDOUT);
        FailSend(i, relay);
    }
}

void CloseListener(int index, RelayState& relay) {
    SOCKET& listener = relay.listeners[index];
    if (listener == INVALID_SOCKET) return;
    shutdown(listener, SD_BOTH);
    closesocket(listener);
    listener = INVALID_SOCKET;
}

// Relays what the clients sent, tells every client that the server ends,
// sends what waits for them, closes everything and marks the server
// stopped.
DWORD StopSequence(RelayState& relay) {
    for (int i = 1; i <= LAST_SLOT; ++i)
        if (relay.slots[i].socket != INVALID_SOCKET) RelayInput(i, relay, SERVER_RECEIVE_SIZE);  // all of it
    for (int i = 1; i <= LAST_SLOT; ++i) RelayHeld(relay.held[i], relay);
    NoteRelayNotice(NOTICE_STOPPING);
    for (int i = 1; i <= LAST_SLOT; ++i)
        if (relay.slots[i].socket != INVALID_SOCKET) SendToClient(NOTICE_STOPPING, i, relay);
    DrainQueues(relay);
    for (int i = 1; i <= LAST_SLOT; ++i)
        if (relay.slots[i].socket != INVALID_SOCKET) DropClient(i, relay);
    for (int i = 0; i < relay.listenerCount; ++i) CloseListener(i, relay);
    Publish(relay);
    serverState.store(ServerState::Stopped);
    return 0;
}

// The sets of one wait: the listeners and every client into the read and
// the exceptional set, a client only while no input of its own waits;
// those with a queue into the write set; false when no set holds a socket.
bool MakeSets(RelayState& relay, plat::fd_set* readSet, plat::fd_set* writeSet, plat::fd_set* exceptSet) {
    SocketSetClear(readSet);
    SocketSetClear(writeSet);
    SocketSetClear(exceptSet);
    for (int i = 0; i < relay.listenerCount; ++i) {
        if (relay.listeners[i] == INVALID_SOCKET) continue;
        SocketSetAdd(relay.listeners[i], readSet);
        SocketSetAdd(relay.listeners[i], exceptSet);
    }
    for (int i = 1; i < SLOT_COUNT; ++i) {
        const SOCKET socket = relay.slots[i].socket;
        relay.polled[i] = socket != INVALID_SOCKET && relay.input[i].begin == relay.input[i].end;
        if (relay.polled[i]) {
            SocketSetAdd(socket, readSet);
            SocketSetAdd(socket, exceptSet);
        }
        if (socket != INVALID_SOCKET && relay.output[i].used > 0) SocketSetAdd(socket, writeSet);
    }
    return readSet->fd_count + writeSet->fd_count > 0;
}

DWORD RelayLoop(RelayState& relay) {
    long waitMicroseconds = WAIT_MICROSECONDS;
    for (;;) {
        if (serverState.load() == ServerState::StopRequested) return StopSequence(relay);

        plat::fd_set readSet;
        plat::fd_set writeSet;
        plat::fd_set exceptSet;
        const bool anySocket = MakeSets(relay, &readSet, &writeSet, &exceptSet);
        relay.waitStart = Clock::now();
        // With input still waiting there may be nothing to wait on; without,
        // a wait on no socket at all fails as it should.
        if (anySocket || waitMicroseconds > 0) {
            plat::timeval wait{0, waitMicroseconds};
            if (select(0, &readSet, &writeSet, &exceptSet, &wait) == SOCKET_ERROR) {
                // Ends the thread as it stands: no notice, no socket closed.
                ReportRelayError("Fehler beim PlaudoServer: select() gescheitert%s");
                return 1;
            }
        }

        // One new connection per listener and pass. A refused one is closed
        // and the pass goes on, so the clients stay served.
        for (int i = 0; i < relay.listenerCount; ++i) {
            const SOCKET listener = relay.listeners[i];
            if (listener != INVALID_SOCKET && SocketSetHas(listener, &readSet) && !AcceptClient(listener, relay))
                return StopSequence(relay);
        }

        for (int i = 1; i <= LAST_SLOT; ++i) {
            const SOCKET socket = relay.slots[i].socket;
            if (socket != INVALID_SOCKET && SocketSetHas(socket, &writeSet)) Flush(i, relay, SEND_BUDGET);
        }

        for (int i = 1; i <= LAST_SLOT; ++i) {
            const SOCKET socket = relay.slots[i].socket;
            if (socket == INVALID_SOCKET) continue;
            const bool readable = relay.polled[i] && SocketSetHas(socket, &readSet);
            if (readable) ReceiveFrom(i, relay);
            if (relay.slots[i].socket == socket) RelayInput(i, relay, TEXT_BUDGET);
            if (void (*hook)(int) = receiveHook.load(); readable && hook) hook(i);
        }

        for (int i = 0; i < relay.listenerCount; ++i) {
            if (relay.listeners[i] == INVALID_SOCKET || !SocketSetHas(relay.listeners[i], &exceptSet)) continue;
            CloseListener(i, relay);
            Publish(relay);
            NoteRelayNotice(NOTICE_LISTENER_FAILED);
            BroadcastText(NOTICE_LISTENER_FAILED, relay);
        }

        // A client whose input still waits is dropped for its exceptional
        // condition only once that input has gone out; the condition stays
        // until then.
        for (int i = 1; i <= LAST_SLOT; ++i) {
            ClientSlot& slot = relay.slots[i];
            if (slot.socket == INVALID_SOCKET || !relay.polled[i] || !SocketSetHas(slot.socket, &exceptSet) ||
                relay.input[i].begin < relay.input[i].end)
                continue;
            DropClient(i, relay);
            Publish(relay);
            BroadcastAddressNotice(NOTICE_FAILED, slot, relay);
        }

        ExpireHolds(relay);
        DropStalledClients(relay);
        waitMicroseconds = NextWait(relay);
        Publish(relay);
    }
}

}  // namespace

// The relay itself, on the calling thread. started is signalled once the
// listening sockets listen or their start has failed; a start failure is
// reported only after that, so that whoever waits for the start is free to
// show the report. 0 after the stop sequence, 1 after a failure.
DWORD RunRelayServer(const RelayConfig& config, HANDLE started) {
    // One block for the whole run (the inputs and holds make it some
    // megabytes, too much for a thread's stack on every platform). Its
    // buffers are left as they are: only what is used is ever touched.
    const std::unique_ptr<RelayState> state(new RelayState);
    RelayState& relay = *state;
    for (int i = 0; i < SLOT_COUNT; ++i) {
        relay.slots[i].socket = INVALID_SOCKET;
        std::memset(&relay.slots[i].address, 0, sizeof relay.slots[i].address);
        relay.input[i].begin = relay.input[i].end = 0;
        relay.held[i].length = 0;
        relay.output[i].head = relay.output[i].used = 0;
        relay.polled[i] = false;
    }
    relay.spare.socket = INVALID_SOCKET;
    std::memset(&relay.spare.address, 0, sizeof relay.spare.address);
    relay.clientCount = 0;
    relay.listenerCount = 0;
    relay.admit = config.admit;
    relay.announced.count = 0;
    probePort.store(0);
    probeRunning.store(true);

    const char* failure = StartListeners(relay, config);
    Publish(relay);
    if (started) SetEvent(started);
    DWORD result = 1;
    if (failure) {
        ReportRelayError(failure);
    } else {
        AnnounceListeners(relay, config);
        result = RelayLoop(relay);
    }
    WithdrawListeners(relay.announced);
    probeRunning.store(false);
    return result;
}

DWORD RunRelayServer(const sockaddr_in& where, HANDLE started) {
    const RelayConfig config{&where, 1, nullptr};
    return RunRelayServer(config, started);
}

RelayServerProbe ProbeRelayServer() {
    RelayServerProbe probe;
    probe.port = probePort.load();
    probe.clientCount = probeClientCount.load();
    probe.occupied = probeOccupied.load();
    probe.running = probeRunning.load();
    return probe;
}

void SetRelayReceiveHook(void (*hook)(int slot)) { receiveHook.store(hook); }
