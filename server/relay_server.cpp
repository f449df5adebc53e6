// The relay server: a table of 64 slots (slot 0 the listening socket, slots
// 1 to 63 the clients) and one select loop that accepts, relays, announces
// and drops connections. It runs on a thread of its own: the chat
// program's relay thread (relay_thread.cpp) or the console relay's main
// thread. Every socket of the loop blocks.
#include "server/relay_server.h"

#include <chrono>
#include <cstring>
#include <memory>

#include "platform/sockets.h"
#include "platform/threads.h"
#include "protocol/wire.h"
#include "server/relay_events.h"

using namespace plat;

std::atomic<int> serverState{Running};

namespace {

constexpr int SLOT_COUNT = 64;  // what one select set holds
constexpr int LISTENER_SLOT = 0;
constexpr int LAST_SLOT = 63;
constexpr int LISTEN_BACKLOG = 32;
constexpr long WAIT_MICROSECONDS = 250000;

// A text whose terminator has not arrived yet waits this long for its rest
// (a long text can reach the relay in several receives although its sender
// sent it whole). A peer that sends no terminators at all still gets its
// bytes relayed, as a text of their own, after this time.
constexpr long HOLD_MICROSECONDS = 200000;

// A text that cannot go out to a client whole within this time counts as a
// failed send, so that a client that stops reading cannot hold up the relay
// for everybody else.
constexpr DWORD SEND_TIMEOUT_MS = 3000;

struct ClientSlot {
    SOCKET socket;        // INVALID_SOCKET when the slot is free
    sockaddr_in address;  // the peer as accept gave it; kept after the slot is freed
};

using Clock = std::chrono::steady_clock;

// The start of a client's text that still lacks its terminator.
struct HeldText {
    int length;  // 0: nothing held
    Clock::time_point since;  // when its first bytes arrived
    char bytes[SERVER_BUFFER_SIZE];  // at most one receive's worth, and the terminator
};

// Everything the thread serves with, made once when it starts: nothing is
// allocated while it serves.
struct RelayState {
    ClientSlot slots[SLOT_COUNT];
    ClientSlot spare;  // a connection being turned away; never in a set, never counted
    int clientCount;   // occupied client slots
    char buffer[SERVER_BUFFER_SIZE];  // one receive plus a terminator; also each notice
    HeldText held[SLOT_COUNT];
    Clock::time_point waitStart;  // when this pass's wait began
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
    for (int i = 0; i < SLOT_COUNT; ++i)
        if (relay.slots[i].socket != INVALID_SOCKET) occupied |= std::uint64_t{1} << i;
    probeOccupied.store(occupied);
    probeClientCount.store(relay.clientCount);
}

// Closes a socket without losing the error code of the failure that is
// about to be reported: the explanation belongs to the failed step.
void CloseKeepingError(SOCKET socket, bool shutDown) {
    const int code = WSAGetLastError();
    if (shutDown) shutdown(socket, SD_BOTH);
    closesocket(socket);
    WSASetLastError(code);
}

// Closes a client's connection; what it held back stays for the caller.
void FreeSlot(ClientSlot& slot, int& clientCount) {
    CloseKeepingError(slot.socket, true);
    slot.socket = INVALID_SOCKET;
    --clientCount;
}

// A client whose connection failed: half a text of it never goes out, and
// nothing of it reaches the slot's next client.
void DropClient(int index, RelayState& relay) {
    FreeSlot(relay.slots[index], relay.clientCount);
    relay.held[index].length = 0;
}

void SetSendTimeout(SOCKET socket, DWORD milliseconds) {
    setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&milliseconds), sizeof milliseconds);
}

// Sends length bytes whole within SEND_TIMEOUT_MS. A blocking send that runs
// into the socket's send time-out may have taken only part; the rest then
// goes out within the time left. FALSE when the bytes did not all go out.
bool SendWhole(SOCKET socket, const char* data, int length) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(SEND_TIMEOUT_MS);
    int sent = 0;
    bool shortened = false;
    bool whole = true;
    for (;;) {
        const int n = send(socket, data + sent, length - sent, 0);
        if (n == SOCKET_ERROR) {  // WSAETIMEDOUT when the send time-out ran out
            whole = false;
            break;
        }
        sent += n;
        if (sent >= length) break;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            WSASetLastError(WSAETIMEDOUT);
            whole = false;
            break;
        }
        SetSendTimeout(socket, static_cast<DWORD>(left));  // never 0, which would mean no limit
        shortened = true;
    }
    if (whole && shortened) SetSendTimeout(socket, SEND_TIMEOUT_MS);
    return whole;
}

// Sends a text with its terminator to one client. A text that cannot go out
// whole frees the slot, so a client never gets half a text followed by the
// next one.
void SendTextToClient(const char* text, int lengthWithNul, int index, RelayState& relay) {
    if (SendWhole(relay.slots[index].socket, text, lengthWithNul)) return;
    DropClient(index, relay);
    ReportRelayError("Plaudo-Server: Konnte nicht senden%s");
}

void SendToClient(const char* text, int index, RelayState& relay) {
    SendTextToClient(text, static_cast<int>(std::strlen(text)) + 1, index, relay);
}

// To every occupied client slot in ascending order; a slot freed earlier in
// the same broadcast is skipped. The text is measured once for all.
void BroadcastText(const char* text, RelayState& relay) {
    const int lengthWithNul = static_cast<int>(std::strlen(text)) + 1;
    for (int i = 1; i <= LAST_SLOT; ++i)
        if (relay.slots[i].socket != INVALID_SOCKET)
            SendTextToClient(text, lengthWithNul, i, relay);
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
    held.length = 0;
    BroadcastText(held.bytes, relay);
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

// Relays every text of one receive of n bytes from the client in slot, in
// order, each with its own terminator. The first text completes what the
// client held back; bytes after the last NUL are held for their rest.
void RelayReceived(int slot, RelayState& relay, int n) {
    HeldText& held = relay.held[slot];
    const Clock::time_point arrival = Clock::now();
    const char* end = relay.buffer + n;
    for (const char* text = relay.buffer; text < end;) {
        const char* nul = static_cast<const char*>(std::memchr(text, '\0', end - text));
        const int length = static_cast<int>((nul ? nul : end) - text);
        if (!nul) {
            Hold(held, text, length, arrival, relay);
            break;
        }
        if (held.length > 0) {
            Hold(held, text, length, arrival, relay);
            RelayHeld(held, relay);
        } else {
            BroadcastText(text, relay);
        }
        text = nul + 1;
    }
}

long MicrosecondsBetween(Clock::time_point from, Clock::time_point to) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(to - from).count());
}

// A hold goes out as it is once its bytes have waited the hold time and a
// wait begun after that found no more of the text: a pass that took long
// elsewhere does not cut a text whose rest is already there. Returns how
// long the next wait may last so that the oldest hold is served on time.
long ServeHeldTexts(RelayState& relay) {
    long wait = WAIT_MICROSECONDS;
    const Clock::time_point now = Clock::now();
    for (int i = 1; i <= LAST_SLOT; ++i) {
        HeldText& held = relay.held[i];
        if (held.length == 0) continue;
        if (MicrosecondsBetween(held.since, relay.waitStart) >= HOLD_MICROSECONDS) {
            RelayHeld(held, relay);
            continue;
        }
        long left = HOLD_MICROSECONDS - MicrosecondsBetween(held.since, now);
        if (left < 0) left = 0;
        if (left < wait) wait = left;
    }
    return wait;
}

// The listening socket into slot 0, bound to the given address and port.
// Returns the report for a failure, null when it listens.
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
    relay.slots[LISTENER_SLOT].socket = listener;

    sockaddr_in bound = address;
    int boundLength = sizeof bound;
    if (getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &boundLength) == 0)
        probePort.store(ntohs(bound.sin_port));
    NoteRelayListening(bound);
    return nullptr;
}

// A connection while all 63 client slots are occupied: it gets the refusal
// and is closed. Nothing here is examined or reported.
void TurnAway(RelayState& relay) {
    int length = sizeof relay.spare.address;
    relay.spare.socket = accept(relay.slots[LISTENER_SLOT].socket,
                                reinterpret_cast<sockaddr*>(&relay.spare.address), &length);
    if (relay.spare.socket == INVALID_SOCKET) return;
    send(relay.spare.socket, NOTICE_TOO_MANY, static_cast<int>(std::strlen(NOTICE_TOO_MANY)) + 1, 0);
    shutdown(relay.spare.socket, SD_BOTH);
    closesocket(relay.spare.socket);
    relay.spare.socket = INVALID_SOCKET;
}

// Accepts a waiting connection into the first free client slot (slot 63
// only when 1 to 62 are all taken) and announces it to everybody, the
// newcomer included. FALSE when accept failed (reported).
bool AcceptClient(RelayState& relay) {
    int chosen = LAST_SLOT;
    for (int i = 1; i < LAST_SLOT; ++i) {
        if (relay.slots[i].socket == INVALID_SOCKET) {
            chosen = i;
            break;
        }
    }
    ClientSlot& slot = relay.slots[chosen];
    int length = sizeof slot.address;
    const SOCKET client =
        accept(relay.slots[LISTENER_SLOT].socket, reinterpret_cast<sockaddr*>(&slot.address), &length);
    if (client == INVALID_SOCKET) {
        ReportRelayError("FEHLER beim Plaudo-Server: accept() ist fehlgeschlagen%s");
        return false;
    }
    // Each text leaves as a segment of its own; sends are bounded in time.
    const int noDelay = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
    SetSendTimeout(client, SEND_TIMEOUT_MS);

    slot.socket = client;
    ++relay.clientCount;
    Publish(relay);
    BroadcastAddressNotice(NOTICE_CONNECTED, slot, relay);
    return true;
}

void ReceiveFrom(int index, RelayState& relay) {
    ClientSlot& slot = relay.slots[index];
    const int n = recv(slot.socket, relay.buffer, SERVER_RECEIVE_SIZE, 0);
    if (n == SOCKET_ERROR) {
        DropClient(index, relay);
        Publish(relay);
        ReportRelayError("PlaudoServer: Socket Error%s");
    } else if (n == 0) {
        FreeSlot(slot, relay.clientCount);
        Publish(relay);
        RelayHeld(relay.held[index], relay);  // what it sent last, before the others hear it left
        BroadcastAddressNotice(NOTICE_CLOSED, slot, relay);
    } else {
        RelayReceived(index, relay, n);
    }
}

// Tells every client that the server ends, closes everything and marks the
// server stopped.
DWORD StopSequence(RelayState& relay) {
    for (int i = 1; i <= LAST_SLOT; ++i) RelayHeld(relay.held[i], relay);
    NoteRelayNotice(NOTICE_STOPPING);
    for (int i = 1; i <= LAST_SLOT; ++i) {
        ClientSlot& slot = relay.slots[i];
        if (slot.socket == INVALID_SOCKET) continue;
        SendToClient(NOTICE_STOPPING, i, relay);
        if (slot.socket != INVALID_SOCKET) DropClient(i, relay);
    }
    ClientSlot& listener = relay.slots[LISTENER_SLOT];
    if (listener.socket != INVALID_SOCKET) {
        shutdown(listener.socket, SD_BOTH);
        closesocket(listener.socket);
        listener.socket = INVALID_SOCKET;
    }
    Publish(relay);
    serverState.store(Stopped);
    return 0;
}

DWORD RelayLoop(RelayState& relay) {
    ClientSlot& listener = relay.slots[LISTENER_SLOT];
    long waitMicroseconds = WAIT_MICROSECONDS;
    for (;;) {
        if (serverState.load() == StopRequested) return StopSequence(relay);

        plat::fd_set readSet;
        plat::fd_set exceptSet;
        SocketSetClear(&readSet);
        SocketSetClear(&exceptSet);
        for (int i = 0; i < SLOT_COUNT; ++i) {
            if (relay.slots[i].socket == INVALID_SOCKET) continue;
            SocketSetAdd(relay.slots[i].socket, &readSet);
            SocketSetAdd(relay.slots[i].socket, &exceptSet);
        }
        plat::timeval wait{0, waitMicroseconds};
        relay.waitStart = Clock::now();
        if (select(0, &readSet, nullptr, &exceptSet, &wait) == SOCKET_ERROR) {
            // Ends the thread as it stands: no notice, no socket closed.
            ReportRelayError("Fehler beim PlaudoServer: select() gescheitert%s");
            return 1;
        }

        // One new connection per pass. A surplus one is turned away and the
        // pass goes on, so the 63 clients stay served.
        if (listener.socket != INVALID_SOCKET && SocketSetHas(listener.socket, &readSet)) {
            if (relay.clientCount + 1 >= SLOT_COUNT)
                TurnAway(relay);
            else if (!AcceptClient(relay))
                return StopSequence(relay);
        }

        for (int i = 1; i <= LAST_SLOT; ++i) {
            ClientSlot& slot = relay.slots[i];
            if (slot.socket == INVALID_SOCKET || !SocketSetHas(slot.socket, &readSet)) continue;
            ReceiveFrom(i, relay);
            if (void (*hook)(int) = receiveHook.load()) hook(i);
        }

        if (listener.socket != INVALID_SOCKET && SocketSetHas(listener.socket, &exceptSet)) {
            shutdown(listener.socket, SD_BOTH);
            closesocket(listener.socket);
            listener.socket = INVALID_SOCKET;
            Publish(relay);
            NoteRelayNotice(NOTICE_LISTENER_FAILED);
            BroadcastText(NOTICE_LISTENER_FAILED, relay);
        }

        for (int i = 1; i <= LAST_SLOT; ++i) {
            ClientSlot& slot = relay.slots[i];
            if (slot.socket == INVALID_SOCKET || !SocketSetHas(slot.socket, &exceptSet)) continue;
            DropClient(i, relay);
            Publish(relay);
            BroadcastAddressNotice(NOTICE_FAILED, slot, relay);
        }

        waitMicroseconds = ServeHeldTexts(relay);
        Publish(relay);
    }
}

}  // namespace

// The relay itself, on the calling thread. started is signalled once the
// listening socket listens or its start has failed; a start failure is
// reported only after that, so that whoever waits for the start is free to
// show the report. 0 after the stop sequence, 1 after a failure.
DWORD RunRelayServer(const sockaddr_in& where, HANDLE started) {
    // One block for the whole run (the held texts make it a few megabytes,
    // too much for a thread's stack on every platform).
    const std::unique_ptr<RelayState> state = std::make_unique<RelayState>();
    RelayState& relay = *state;
    for (ClientSlot& slot : relay.slots) {
        slot.socket = INVALID_SOCKET;
        std::memset(&slot.address, 0, sizeof slot.address);
    }
    relay.spare.socket = INVALID_SOCKET;
    std::memset(&relay.spare.address, 0, sizeof relay.spare.address);
    relay.clientCount = 0;
    probePort.store(0);
    probeRunning.store(true);

    const char* failure = StartListening(relay, where);
    Publish(relay);
    if (started) SetEvent(started);
    DWORD result = 1;
    if (failure)
        ReportRelayError(failure);
    else
        result = RelayLoop(relay);
    probeRunning.store(false);
    return result;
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
