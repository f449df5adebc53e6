// The relay server: its listening sockets, a table of 64 slots (slots 1 to
// 63 the clients, slot 0 never taken) and one select loop that accepts,
// relays, announces and drops connections. It runs on a thread of its own: the chat
// program's relay thread (app/relay_thread.cpp) or the console relay's main
// thread.
//
// No client can hold up the others, and none is dropped for what another
// sends. Client sockets never block: what a socket does not take waits in
// that client's own output queue. A sender whose texts pile up in some
// queue is not read from until they have gone out, so TCP slows it down
// and it loses nothing; each pass relays at most a share of what one
// client sent, and the rest waits in that client's input. A client that
// takes its texts slower than a floor, while they wait for it, is dropped
// as stuck, so that no reader can hold the others below that floor.
//
// Memory: a client's buffers are made when it arrives and given back when
// it leaves; its queue is made when it first needs one and given back when
// it has been empty for a while. Nothing is allocated per text.
#include "server/relay_server.h"

#include <bit>
#include <chrono>
#include <cstring>
#include <memory>

#include "platform/memory.h"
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

// The sender of the relay's own notices in the queues' books: no client's.
constexpr int RELAY_ITSELF = 0;

// A text whose terminator has not arrived yet waits this long for its rest
// (a long text can reach the relay in several receives although its sender
// sent it whole, and a lost segment comes again only after a retransmission
// time of 200 ms or more). A peer that sends no terminators at all still
// gets its bytes relayed, as a text of their own, after this time.
constexpr long HOLD_MICROSECONDS = 1000000;

// The texts of one client that a pass relays; the rest wait for the next
// passes, so a client that floods delays above all itself.
constexpr int TEXT_BUDGET = 64;

// The texts a pass sends from one client's output queue: as many as one
// pass can add to it, so a queue drains as fast as it fills while its
// client reads, and one pass never sends without end to one client.
constexpr int SEND_BUDGET = TEXT_BUDGET * LAST_SLOT;

// What may wait for one client: a ring of this many bytes.
constexpr std::size_t QUEUE_BOUND = 256 * 1024;

// The part of every queue that only the relay's notices may fill: texts
// are relayed only while it stays free, and new connections wait while it
// is in use. It holds some 170 of the longest notices, more than the
// leaves, listener failures and the stop that may come meanwhile.
constexpr std::size_t NOTICE_RESERVE = 8 * 1024;

// A sender with this much of its texts waiting in one queue, and more than
// any other there, relays nothing more until some of it has gone out: one
// flood cannot take the room of the others' texts, and a lighter sender is
// never held up by a heavier one.
constexpr std::uint32_t SENDER_SHARE = 64 * 1024;
static_assert(SENDER_SHARE + 2 * MAX_RELAYED_TEXT <= QUEUE_BOUND - NOTICE_RESERVE,
              "a queue with one flood at its share still has room for the longest text of another");

// What a client's socket may hold of what the relay sent it (the system
// may double it for its own bookkeeping). Left to itself, the system lets a
// socket whose reader is slow hold megabytes, which would keep that reader
// seconds behind and cost a small board dearly with many of them.
constexpr int CLIENT_SEND_BUFFER = 128 * 1024;

// A queue books whose texts it holds as runs of one sender's bytes, at most
// this many; a queue without a run to spare takes no text of a new run, as
// one without room. RUN_RESERVE of them are the notices', as NOTICE_RESERVE.
// A run per text of 32 bytes, so that chat never runs out of them first.
constexpr int QUEUE_RUNS = static_cast<int>(QUEUE_BOUND / 32);
constexpr int RUN_RESERVE = 256;

// A client's two buffers: the input it sent and the text it holds back.
constexpr std::size_t CLIENT_MEMORY = 2 * SERVER_BUFFER_SIZE;

// A queue's block: its ring and its runs.
constexpr std::size_t QUEUE_MEMORY = QUEUE_BOUND + QUEUE_RUNS * sizeof(std::uint32_t);

// The most the clients' buffers and queues take together: 26.9 MB.
constexpr std::size_t MEMORY_BOUND = LAST_SLOT * (CLIENT_MEMORY + QUEUE_MEMORY);
static_assert(MEMORY_BOUND <= 26 * 1024 * 1024, "the relay fits a small board");

// While texts wait for a client, at least this many bytes a second must
// leave for it, measured over each SEND_TIMEOUT_MS; a client that falls
// below is dropped as stuck (a failed send, WSAETIMEDOUT). A chat program
// reads far faster, a slow Wi-Fi link too.
constexpr std::uint64_t READER_FLOOR = 64 * 1024;

// How often what has left for a client is looked at while texts wait
// for it.
constexpr long PROGRESS_LOOK_MS = 100;

// The window of the floor: a client that takes nothing for this long is
// dropped. At the stop, the time the clients have to get what waits for
// them and the notice, and to end their side.
constexpr long SEND_TIMEOUT_MS = RELAY_STOP_MS;

// The same report again within this time of the last one that was made
// is counted, not made again.
constexpr long REPORT_REPEAT_MS = 60000;

// The reports remembered for that; when a new one needs the room, the
// oldest is forgotten (and its count given).
constexpr int REPORTS_REMEMBERED = 8;

using Clock = std::chrono::steady_clock;

// A report made, and how often the same came again since.
struct MadeReport {
    const char* message;  // null: no report
    int code;             // the socket error it was made with
    Clock::time_point madeAt;
    int repeats;
};

struct ClientSlot {
    SOCKET socket;        // INVALID_SOCKET when the slot is free
    sockaddr_in address;  // the peer as accept gave it; kept after the slot is freed
    bool leaving;  // it has gone: nothing more is sent to it, and what it sent goes out before it leaves
    bool endRead;  // its end has been read: the slot is freed once what it sent has gone out
    bool spoke;    // it has sent something
};

// A client's last receive, as far as it has not been relayed yet.
struct Input {
    int begin;  // bytes[begin, end) wait; begin == end: nothing waits
    int end;
    Clock::time_point receivedAt;
    bool paused;  // its next text waits for room in the queues
    char* bytes;  // SERVER_BUFFER_SIZE bytes: one receive, and room for a terminator
};

// The start of a client's text that still lacks its terminator.
struct HeldText {
    int length;  // 0: nothing held
    Clock::time_point since;  // when its first bytes arrived
    char* bytes;  // SERVER_BUFFER_SIZE bytes: at most one receive's worth, and the terminator
};

// Bytes of one sender, next to each other in a queue: the sender's slot in
// the top bits, the count of bytes below.
using Run = std::uint32_t;
constexpr int RUN_SENDER_SHIFT = 26;
constexpr Run RUN_BYTES = (Run{1} << RUN_SENDER_SHIFT) - 1;
static_assert(QUEUE_BOUND <= RUN_BYTES && SLOT_COUNT <= (1 << (32 - RUN_SENDER_SHIFT)), "a run holds any queue's bytes");

// What a client's socket has not taken yet: whole texts, each with its
// terminator, the first perhaps partly sent. A ring of QUEUE_BOUND bytes,
// with a ring of runs that says whose bytes they are, made when the queue
// first needs them.
struct OutputQueue {
    char* ring;        // null while it has none
    Run* runs;         // QUEUE_RUNS, after the ring in its block
    std::size_t head;  // the first byte not yet sent
    std::size_t used;  // bytes waiting
    int firstRun;      // the runs of the bytes waiting, the first's in part sent
    int runCount;
    bool partial;      // the first text has been sent in part
    Clock::time_point emptySince;  // it last became empty
    std::uint64_t taken;           // what its socket has taken since the client arrived
    // While it is not empty: the floor's window began then, and so much had
    // left; what had left at the last look, and when more was last seen.
    Clock::time_point windowStart;
    std::uint64_t leftAtWindowStart;
    Clock::time_point lastLook;
    std::uint64_t leftAtLastLook;
    Clock::time_point lastProgress;
    std::uint32_t waitingFrom[SLOT_COUNT];  // each sender's bytes waiting in it
};

// Everything the thread serves with, made once when it starts.
struct RelayState {
    SOCKET listeners[MAX_LISTENERS];  // INVALID_SOCKET once closed
    int listenerCount;
    AdmissionCheck admit;
    ClientSlot slots[SLOT_COUNT];
    ClientSlot spare;  // a connection just accepted, until it is admitted or refused; never in a set
    int clientCount;   // occupied client slots
    char* memory[SLOT_COUNT];  // each slot's CLIENT_MEMORY, kept while the slot is free until the pass ends
    char buffer[SERVER_BUFFER_SIZE];  // each notice while it is sent
    char unwrapped[MAX_RELAYED_TEXT];  // a queued text that wraps around its ring, for its send
    Input input[SLOT_COUNT];
    HeldText held[SLOT_COUNT];
    OutputQueue output[SLOT_COUNT];
    std::uint64_t waiting;  // bit n: something waits in slot n's queue
    bool stopping;          // the stop sequence runs: texts are relayed as far as there is room
    bool polled[SLOT_COUNT];  // in the read set of this pass's wait
    Clock::time_point waitStart;  // when this pass's wait began
    MadeReport reports[REPORTS_REMEMBERED];
    RelayAnnouncements announced;  // on the local network, while it listens
};

// What ProbeRelayServer shows: published whenever the table changes, before
// the clients hear of it.
std::atomic<int> probePort{0};
std::atomic<int> probeClientCount{0};
std::atomic<std::uint64_t> probeOccupied{0};
std::atomic<bool> probeRunning{false};
std::atomic<void (*)(int)> receiveHook{nullptr};

// The one place the probe learns of the table: every change of a slot or a
// listener comes through here.
void TableChanged(const RelayState& relay) {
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

// Gives the count of a report that came again and forgets the report.
void Forget(MadeReport& report) {
    if (report.repeats > 0) {
        WSASetLastError(report.code);
        NoteRelayRepeats(report.message, report.repeats);
    }
    report.message = nullptr;
}

// Reports a failure (message, with the thread's last socket error), unless
// the same was reported less than REPORT_REPEAT_MS ago: then it is counted.
void Report(const char* message, RelayState& relay) {
    const int code = WSAGetLastError();
    const Clock::time_point now = Clock::now();
    MadeReport* room = &relay.reports[0];
    for (MadeReport& report : relay.reports) {
        if (report.message == message && report.code == code) {
            if (MicrosecondsBetween(report.madeAt, now) < REPORT_REPEAT_MS * 1000L) {
                ++report.repeats;
                return;
            }
            room = &report;
            break;
        }
        if (!report.message || (room->message && report.madeAt < room->madeAt)) room = &report;
    }
    if (room->message) Forget(*room);
    *room = MadeReport{message, code, now, 0};
    WSASetLastError(code);
    ReportRelayError(message);
}

// Gives the counts of the reports whose minute is over, or of all.
void ForgetReports(RelayState& relay, Clock::time_point now, bool all) {
    for (MadeReport& report : relay.reports)
        if (report.message && (all || MicrosecondsBetween(report.madeAt, now) >= REPORT_REPEAT_MS * 1000L))
            Forget(report);
}

// Closes a socket without losing the error code of the failure that is
// about to be reported: the explanation belongs to the failed step.
void CloseKeepingError(SOCKET socket, bool shutDown) {
    const int code = WSAGetLastError();
    if (shutDown) shutdown(socket, SD_BOTH);
    closesocket(socket);
    WSASetLastError(code);
}

bool ReadableNow(SOCKET socket) {
    plat::fd_set readable;
    SocketSetClear(&readable);
    SocketSetAdd(socket, &readable);
    plat::timeval now{0, 0};
    const int code = WSAGetLastError();
    const bool ready = select(0, &readable, nullptr, nullptr, &now) == 1;
    WSASetLastError(code);
    return ready;
}

// Forgets what waits in a queue; its ring stays for the next texts.
void EmptyQueue(int index, RelayState& relay) {
    OutputQueue& out = relay.output[index];
    out.head = out.used = 0;
    out.partial = false;
    out.firstRun = out.runCount = 0;
    out.emptySince = Clock::now();
    std::memset(out.waitingFrom, 0, sizeof out.waitingFrom);
    relay.waiting &= ~(std::uint64_t{1} << index);
}

// Puts a connection into a free slot, with its input, hold and queue fresh.
void TakeSlot(int index, SOCKET socket, const sockaddr_in& address, RelayState& relay) {
    ClientSlot& slot = relay.slots[index];
    slot.socket = socket;
    slot.address = address;
    slot.leaving = slot.endRead = slot.spoke = false;
    Input& in = relay.input[index];
    in.begin = in.end = 0;
    in.paused = false;
    in.bytes = relay.memory[index];
    relay.held[index].length = 0;
    relay.held[index].bytes = relay.memory[index] + SERVER_BUFFER_SIZE;
    EmptyQueue(index, relay);
    relay.output[index].taken = 0;
    ++relay.clientCount;
    TableChanged(relay);
}

// Frees a client's slot and forgets what waited for it and from it, its
// held text too. Its buffers go back to the system at the end of the pass
// (a broadcast may still be sending from them).
void FreeSlot(int index, RelayState& relay) {
    ClientSlot& slot = relay.slots[index];
    slot.socket = INVALID_SOCKET;
    slot.leaving = slot.endRead = slot.spoke = false;
    --relay.clientCount;
    relay.input[index].begin = relay.input[index].end = 0;
    relay.held[index].length = 0;
    EmptyQueue(index, relay);
    TableChanged(relay);
}

// A client whose connection failed: half a text of it never goes out.
void DropClient(int index, RelayState& relay) {
    CloseKeepingError(relay.slots[index].socket, true);
    FreeSlot(index, relay);
}

void FailSend(int index, RelayState& relay) {
    DropClient(index, relay);
    Report("Plaudo-Server: Konnte nicht senden%s", relay);
}

// Nothing more is sent to the client; it still counts as connected until
// what it sent has gone out and its end has been read.
void StartLeaving(int index, RelayState& relay) {
    relay.slots[index].leaving = true;
    EmptyQueue(index, relay);
}

// A send failed. A client that has ended its side (its end is readable and
// the failure is the reset its system answered with) is leaving, not
// failing: it is read to its end and leaves with the ordinary notice.
void SendFailed(int index, RelayState& relay) {
    const int code = WSAGetLastError();
    if ((code == WSAECONNRESET || code == WSAECONNABORTED) && ReadableNow(relay.slots[index].socket))
        StartLeaving(index, relay);
    else
        FailSend(index, relay);
}

// What has left for a client: what its socket took, less what the system
// says the peer has not acknowledged yet. Where the system does not say,
// what the socket took.
std::uint64_t LeftFor(int index, const RelayState& relay) {
    const std::uint64_t taken = relay.output[index].taken;
    u_long unsent = 0;
    const int code = WSAGetLastError();
    if (GetUnsentBytes(relay.slots[index].socket, &unsent) != 0) unsent = 0;
    WSASetLastError(code);
    return unsent < taken ? taken - unsent : 0;
}

// Whether the bytes of sender would need a run of their own.
bool NeedsRun(const OutputQueue& out, int sender) {
    return out.runCount == 0 ||
           out.runs[(out.firstRun + out.runCount - 1) % QUEUE_RUNS] >> RUN_SENDER_SHIFT != static_cast<Run>(sender);
}

// Appends bytes of sender to a client's queue; false when they would pass
// its bound or no ring can be had.
bool Enqueue(int index, const char* data, std::size_t length, int sender, RelayState& relay) {
    OutputQueue& out = relay.output[index];
    if (!out.ring) {
        out.ring = static_cast<char*>(VirtualAlloc(nullptr, QUEUE_MEMORY, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        if (!out.ring) return false;
        out.runs = reinterpret_cast<Run*>(out.ring + QUEUE_BOUND);
    }
    const bool newRun = NeedsRun(out, sender);
    if (out.used + length > QUEUE_BOUND || (newRun && out.runCount == QUEUE_RUNS)) return false;
    if (out.used == 0) {
        out.windowStart = out.lastLook = out.lastProgress = Clock::now();
        out.leftAtWindowStart = out.leftAtLastLook = LeftFor(index, relay);
        relay.waiting |= std::uint64_t{1} << index;
    }
    const std::size_t tail = (out.head + out.used) % QUEUE_BOUND;
    const std::size_t first = length < QUEUE_BOUND - tail ? length : QUEUE_BOUND - tail;
    std::memcpy(out.ring + tail, data, first);
    std::memcpy(out.ring, data + first, length - first);
    out.used += length;
    if (newRun) out.runs[(out.firstRun + out.runCount++) % QUEUE_RUNS] = static_cast<Run>(sender) << RUN_SENDER_SHIFT;
    out.runs[(out.firstRun + out.runCount - 1) % QUEUE_RUNS] += static_cast<Run>(length);
    out.waitingFrom[sender] += static_cast<std::uint32_t>(length);
    return true;
}

// count bytes of the queue have been sent: off its runs and its senders'
// books.
void Consume(int index, std::size_t count, RelayState& relay) {
    OutputQueue& out = relay.output[index];
    if (count == out.used) {
        EmptyQueue(index, relay);
        return;
    }
    out.used -= count;
    out.head = (out.head + count) % QUEUE_BOUND;
    while (count > 0) {
        Run& run = out.runs[out.firstRun];
        const Run bytes = run & RUN_BYTES;
        const Run take = count < bytes ? static_cast<Run>(count) : bytes;
        run -= take;
        out.waitingFrom[run >> RUN_SENDER_SHIFT] -= take;
        count -= take;
        if ((run & RUN_BYTES) == 0) {
            out.firstRun = (out.firstRun + 1) % QUEUE_RUNS;
            --out.runCount;
        }
    }
}

// The queue's first text up to and with its terminator, contiguous: in the
// ring, or copied into unwrapped when it wraps around.
const char* FirstQueuedText(const OutputQueue& out, char* unwrapped, int* length) {
    const char* ring = out.ring;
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

// Sends from a client's queue, each text with a send of its own, until its
// socket takes no more or budget texts have gone.
void Flush(int index, RelayState& relay, int budget) {
    OutputQueue& out = relay.output[index];
    const SOCKET socket = relay.slots[index].socket;
    while (out.used > 0 && budget-- > 0) {
        int length;
        const char* text = FirstQueuedText(out, relay.unwrapped, &length);
        const int n = send(socket, text, length, 0);
        if (n == SOCKET_ERROR) {
            if (WSAGetLastError() != WSAEWOULDBLOCK) SendFailed(index, relay);
            return;
        }
        out.taken += static_cast<std::uint64_t>(n);
        Consume(index, static_cast<std::size_t>(n), relay);
        if (out.used == 0) return;
        out.partial = n < length;
        if (n < length) return;
    }
}

// Sends a text with its terminator to one client with one send, or queues
// what its socket does not take now, behind what already waits for it. A
// client that cannot take it is dropped: it never gets half a text
// followed by the next one.
void SendTextToClient(const char* text, int lengthWithNul, int index, int sender, RelayState& relay) {
    OutputQueue& out = relay.output[index];
    int sent = 0;
    if (out.used == 0) {
        sent = send(relay.slots[index].socket, text, lengthWithNul, 0);
        if (sent == SOCKET_ERROR) {
            if (WSAGetLastError() != WSAEWOULDBLOCK) {
                SendFailed(index, relay);
                return;
            }
            sent = 0;
        }
        out.taken += static_cast<std::uint64_t>(sent);
        if (sent == lengthWithNul) return;
    }
    if (!Enqueue(index, text + sent, static_cast<std::size_t>(lengthWithNul - sent), sender, relay)) {
        WSASetLastError(WSAENOBUFS);
        FailSend(index, relay);
        return;
    }
    if (sent > 0) out.partial = true;
}

// To every client in ascending slot order, except those that have gone; a
// slot freed earlier in the same broadcast is skipped.
void BroadcastText(const char* text, int lengthWithNul, int sender, RelayState& relay) {
    for (int i = 1; i <= LAST_SLOT; ++i)
        if (relay.slots[i].socket != INVALID_SOCKET && !relay.slots[i].leaving)
            SendTextToClient(text, lengthWithNul, i, sender, relay);
}

void BroadcastNotice(const char* text, RelayState& relay) {
    BroadcastText(text, static_cast<int>(std::strlen(text)) + 1, RELAY_ITSELF, relay);
}

void BroadcastAddressNotice(const char* format, const ClientSlot& slot, RelayState& relay) {
    std::uint8_t address[4];  // in network order, the leftmost byte first
    std::memcpy(address, &slot.address.sin_addr, sizeof address);
    FormatAddressNotice(relay.buffer, SERVER_BUFFER_SIZE, format, address);
    NoteRelayNotice(relay.buffer);
    BroadcastNotice(relay.buffer, relay);
}

// Whether no other sender has more waiting in the queue than sender.
bool HasTheMost(const OutputQueue& out, int sender) {
    for (int i = 0; i < SLOT_COUNT; ++i)
        if (out.waitingFrom[i] > out.waitingFrom[sender]) return false;
    return true;
}

// Whether a text of sender may go out now: every queue that is not empty
// has room for it outside the notices' part (a run too), and in none the
// sender has used up its share while it has the most waiting there, so
// that two heavy senders take turns (at the stop, room is enough).
bool CanRelay(int sender, int lengthWithNul, const RelayState& relay) {
    for (std::uint64_t waiting = relay.waiting; waiting != 0; waiting &= waiting - 1) {
        const OutputQueue& out = relay.output[std::countr_zero(waiting)];
        if (out.used + static_cast<std::size_t>(lengthWithNul) > QUEUE_BOUND - NOTICE_RESERVE) return false;
        if (out.runCount >= QUEUE_RUNS - RUN_RESERVE && NeedsRun(out, sender)) return false;
        if (!relay.stopping && out.waitingFrom[sender] >= SENDER_SHARE && HasTheMost(out, sender)) return false;
    }
    return true;
}

// Whether every queue still has its notices' part free: new connections
// wait while one has not.
bool RoomForNotices(const RelayState& relay) {
    for (std::uint64_t waiting = relay.waiting; waiting != 0; waiting &= waiting - 1) {
        const OutputQueue& out = relay.output[std::countr_zero(waiting)];
        if (out.used > QUEUE_BOUND - NOTICE_RESERVE || out.runCount > QUEUE_RUNS - RUN_RESERVE) return false;
    }
    return true;
}

// Relays what a client has held back as a text of its own.
void RelayHeld(int index, RelayState& relay) {
    HeldText& held = relay.held[index];
    if (held.length == 0) return;
    held.bytes[held.length] = '\0';
    const int length = held.length;
    held.length = 0;
    BroadcastText(held.bytes, length + 1, index, relay);
}

// Adds bytes without a terminator, which arrived at arrival, to what the
// client holds back; they fit.
void Hold(HeldText& held, const char* data, int length, Clock::time_point arrival) {
    if (held.length == 0) held.since = arrival;
    std::memcpy(held.bytes + held.length, data, static_cast<std::size_t>(length));
    held.length += length;
}

// What RelayNext did with a client's input.
enum class Step { Nothing, Held, Relayed, Blocked };

// The next step through what waits from the client in slot index: a text
// relayed with its own terminator (the first completes what the client
// held back), bytes after the last NUL held for their rest, or nothing
// while the queues have no room for the text. A hold that reaches the size
// of one receive goes out as a text of its own.
Step RelayNext(int index, RelayState& relay) {
    Input& in = relay.input[index];
    HeldText& held = relay.held[index];
    if (in.begin == in.end) return Step::Nothing;
    char* text = in.bytes + in.begin;
    const int left = in.end - in.begin;
    const char* nul = static_cast<const char*>(std::memchr(text, '\0', static_cast<std::size_t>(left)));
    const int length = nul ? static_cast<int>(nul - text) : left;  // up to its terminator, or all
    if (held.length + length >= SERVER_RECEIVE_SIZE) {
        if (!CanRelay(index, SERVER_BUFFER_SIZE, relay)) return Step::Blocked;
        const int take = SERVER_RECEIVE_SIZE - held.length;
        Hold(held, text, take, in.receivedAt);
        in.begin += take;
        if (nul && length == take) ++in.begin;  // the text ends right there
        RelayHeld(index, relay);
        return Step::Relayed;
    }
    if (!nul) {
        Hold(held, text, length, in.receivedAt);
        in.begin = in.end;
        return Step::Held;
    }
    if (!CanRelay(index, held.length + length + 1, relay)) return Step::Blocked;
    in.begin += length + 1;
    if (held.length > 0) {
        Hold(held, text, length, in.receivedAt);
        RelayHeld(index, relay);
    } else {
        BroadcastText(text, length + 1, index, relay);
    }
    return Step::Relayed;
}

// Relays up to budget texts of what waits from the client in slot index,
// in order; stops early when the queues have no room for the next.
void RelayInput(int index, RelayState& relay, int budget) {
    Input& in = relay.input[index];
    const SOCKET sender = relay.slots[index].socket;
    in.paused = false;
    while (budget > 0 && relay.slots[index].socket == sender) {
        const Step step = RelayNext(index, relay);
        if (step == Step::Nothing) break;
        if (step == Step::Blocked) {
            in.paused = true;
            break;
        }
        if (step == Step::Relayed) --budget;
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

// The buffers of a client in slot index, made when it needs them; false
// when the system has no memory for them.
bool ClientMemory(int index, RelayState& relay) {
    if (!relay.memory[index])
        relay.memory[index] =
            static_cast<char*>(VirtualAlloc(nullptr, CLIENT_MEMORY, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    return relay.memory[index] != nullptr;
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
        Report("FEHLER beim Plaudo-Server: accept() ist fehlgeschlagen%s", relay);
        return false;
    }
    int chosen = LAST_SLOT;
    for (int i = 1; i < LAST_SLOT; ++i) {
        if (relay.slots[i].socket == INVALID_SOCKET) {
            chosen = i;
            break;
        }
    }
    Admission admission = Admit(relay);
    // Without its buffers a client cannot be served: the relay is full.
    if (admission == Admission::Admit && !ClientMemory(chosen, relay)) admission = Admission::TooMany;
    if (admission != Admission::Admit) {
        if (admission == Admission::TooMany) {
            send(spare.socket, NOTICE_TOO_MANY, static_cast<int>(std::strlen(NOTICE_TOO_MANY)) + 1, 0);
            shutdown(spare.socket, SD_BOTH);
        }
        closesocket(spare.socket);
        spare.socket = INVALID_SOCKET;
        return true;
    }

    const SOCKET client = spare.socket;
    spare.socket = INVALID_SOCKET;
    // Each text leaves as a segment of its own; the socket never blocks.
    // Neither option fails on a socket that accept has just made.
    const int noDelay = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
    const int sendBuffer = CLIENT_SEND_BUFFER;
    setsockopt(client, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&sendBuffer), sizeof sendBuffer);
    u_long nonBlocking = 1;
    ioctlsocket(client, FIONBIO, &nonBlocking);

    TakeSlot(chosen, client, spare.address, relay);
    BroadcastAddressNotice(NOTICE_CONNECTED, relay.slots[chosen], relay);
    return true;
}

// One receive from a client whose input is empty. A failed receive drops
// the client with what it held back and is reported, unless the client had
// gone already (a reset right after its end) or never sent anything (a
// port check, whose close is a reset when the arrival notice reached it
// first). Its end makes it leave once what it held back has gone out; after
// a failed send nobody knows whether it ended in order, so what it held
// back then never goes out.
void ReceiveFrom(int index, RelayState& relay) {
    ClientSlot& slot = relay.slots[index];
    Input& in = relay.input[index];
    const int n = recv(slot.socket, in.bytes, SERVER_RECEIVE_SIZE, 0);
    if (n > 0) {
        in.begin = 0;
        in.end = n;
        in.receivedAt = Clock::now();
        slot.spoke = true;
        return;
    }
    if (n == SOCKET_ERROR) {
        if (WSAGetLastError() == WSAEWOULDBLOCK) return;  // it had nothing after all
        if (!slot.leaving && slot.spoke) {
            DropClient(index, relay);
            Report("PlaudoServer: Socket Error%s", relay);
            return;
        }
    }
    if (slot.leaving || n == SOCKET_ERROR) relay.held[index].length = 0;
    StartLeaving(index, relay);
    slot.endRead = true;
}

// A client whose end has been read leaves once the text it held back has
// gone out: the others hear that it left after its last text.
void FinishLeaving(int index, RelayState& relay) {
    const HeldText& held = relay.held[index];
    if (held.length > 0) {
        if (!CanRelay(index, held.length + 1, relay)) return;
        RelayHeld(index, relay);
    }
    CloseKeepingError(relay.slots[index].socket, true);
    FreeSlot(index, relay);
    BroadcastAddressNotice(NOTICE_CLOSED, relay.slots[index], relay);
}

// A hold goes out as it is once its bytes have waited the hold time and a
// wait begun after that found no more of the text: a pass that took long
// elsewhere does not cut a text whose rest is already there.
void ExpireHolds(RelayState& relay) {
    for (int i = 1; i <= LAST_SLOT; ++i) {
        const HeldText& held = relay.held[i];
        if (held.length > 0 && relay.polled[i] && relay.slots[i].socket != INVALID_SOCKET &&
            MicrosecondsBetween(held.since, relay.waitStart) >= HOLD_MICROSECONDS &&
            CanRelay(i, held.length + 1, relay))
            RelayHeld(i, relay);
    }
}

// Drops the clients that fell below the floor while texts waited for
// them. What has left for a client is looked at every PROGRESS_LOOK_MS
// while its queue is not empty. A window of SEND_TIMEOUT_MS is judged at
// the first look after it that sees more gone: READER_FLOOR bytes a second
// must have left in it. (What the peer acknowledges comes in steps as its
// receive window opens, on loopback up to 64 KB at a time; judged between
// steps, a reader just above the floor would look below it.) A client with
// nothing more gone for SEND_TIMEOUT_MS is dropped as well.
void DropSlowReaders(RelayState& relay, Clock::time_point now) {
    for (std::uint64_t waiting = relay.waiting; waiting != 0; waiting &= waiting - 1) {
        const int i = std::countr_zero(waiting);
        OutputQueue& out = relay.output[i];
        if (MicrosecondsBetween(out.lastLook, now) < PROGRESS_LOOK_MS * 1000L) continue;
        const std::uint64_t left = LeftFor(i, relay);
        out.lastLook = now;
        bool stuck = false;
        if (left > out.leftAtLastLook) {
            out.leftAtLastLook = left;
            out.lastProgress = now;
            const long elapsed = MicrosecondsBetween(out.windowStart, now);
            if (elapsed >= SEND_TIMEOUT_MS * 1000L) {
                const std::uint64_t gone = left - out.leftAtWindowStart;
                stuck = gone * 1000000 < READER_FLOOR * static_cast<std::uint64_t>(elapsed);
                out.windowStart = now;
                out.leftAtWindowStart = left;
            }
        } else {
            stuck = MicrosecondsBetween(out.lastProgress, now) >= SEND_TIMEOUT_MS * 1000L;
        }
        if (stuck) {
            WSASetLastError(WSAETIMEDOUT);
            FailSend(i, relay);
        }
    }
}

// Gives back the buffers of free slots and the rings of queues that have
// been empty for RELAY_QUEUE_IDLE_MS.
void GiveBackMemory(RelayState& relay, Clock::time_point now) {
    for (int i = 1; i <= LAST_SLOT; ++i) {
        OutputQueue& out = relay.output[i];
        const bool free = relay.slots[i].socket == INVALID_SOCKET;
        if (out.ring && out.used == 0 && (free || MicrosecondsBetween(out.emptySince, now) >= static_cast<long>(RELAY_QUEUE_IDLE_MS) * 1000L)) {
            VirtualFree(out.ring, 0, MEM_RELEASE);
            out.ring = nullptr;
        }
        if (free && relay.memory[i]) {
            VirtualFree(relay.memory[i], 0, MEM_RELEASE);
            relay.memory[i] = nullptr;
        }
    }
}

// How long the next wait may last: not at all while input waits that can
// go out, and no longer than until the first hold ends or a queue's
// progress is due to be looked at.
// What waits for room in the queues waits for a socket that takes more.
long NextWait(const RelayState& relay, Clock::time_point now) {
    long wait = WAIT_MICROSECONDS;
    for (int i = 1; i <= LAST_SLOT; ++i) {
        if (relay.slots[i].socket == INVALID_SOCKET) continue;
        const Input& in = relay.input[i];
        if (in.begin < in.end && !in.paused) return 0;
        long left = wait;
        const HeldText& held = relay.held[i];
        if (held.length > 0 && !relay.slots[i].endRead && CanRelay(i, held.length + 1, relay))
            left = HOLD_MICROSECONDS - MicrosecondsBetween(held.since, now);
        if (relay.output[i].used > 0) {
            const long look = PROGRESS_LOOK_MS * 1000L - MicrosecondsBetween(relay.output[i].lastLook, now);
            if (look < left) left = look;
        }
        if (left < wait) wait = left < 0 ? 0 : left;
    }
    return wait;
}

void CloseListener(int index, RelayState& relay) {
    SOCKET& listener = relay.listeners[index];
    if (listener == INVALID_SOCKET) return;
    shutdown(listener, SD_BOTH);
    closesocket(listener);
    listener = INVALID_SOCKET;
    TableChanged(relay);
}

// Relays what waits from the clients as far as the queues have room;
// true when something is still waiting.
bool RelayWhatWaits(RelayState& relay) {
    bool more = false;
    for (int i = 1; i <= LAST_SLOT; ++i) {
        if (relay.slots[i].socket == INVALID_SOCKET) continue;
        RelayInput(i, relay, SERVER_RECEIVE_SIZE);  // all of it
        if (relay.slots[i].socket == INVALID_SOCKET) continue;
        if (relay.held[i].length > 0 && CanRelay(i, relay.held[i].length + 1, relay)) RelayHeld(i, relay);
        more = more || relay.input[i].begin < relay.input[i].end || relay.held[i].length > 0;
    }
    return more;
}

// Waits until a queue's socket takes more, at most until deadline, and
// sends from the queues whose sockets do; with readable, also for the
// clients that sent something. False once the deadline has passed or the
// wait failed.
bool SendWhatWaits(RelayState& relay, Clock::time_point deadline, plat::fd_set* readable) {
    const long left = MicrosecondsBetween(Clock::now(), deadline);
    if (left <= 0) return false;
    plat::fd_set writable;
    SocketSetClear(&writable);
    for (std::uint64_t waiting = relay.waiting; waiting != 0; waiting &= waiting - 1)
        SocketSetAdd(relay.slots[std::countr_zero(waiting)].socket, &writable);
    if (writable.fd_count == 0 && (!readable || readable->fd_count == 0)) return false;
    plat::timeval wait{left / 1000000, left % 1000000};
    if (select(0, readable, &writable, nullptr, &wait) == SOCKET_ERROR) return false;
    for (int i = 1; i <= LAST_SLOT; ++i)
        if (relay.slots[i].socket != INVALID_SOCKET && SocketSetHas(relay.slots[i].socket, &writable))
            Flush(i, relay, SEND_BUDGET);
    return true;
}

// Reads and drops what a client sends, a few receives at most; true once
// it has ended its side (or its connection failed).
bool DropInput(int index, RelayState& relay) {
    for (int k = 0; k < 4; ++k) {
        const int n = recv(relay.slots[index].socket, relay.buffer, SERVER_RECEIVE_SIZE, 0);
        if (n == 0) return true;
        if (n == SOCKET_ERROR) return WSAGetLastError() != WSAEWOULDBLOCK;
    }
    return false;
}

// A text cut in the middle must not look like a whole one followed by an
// orderly end: such a connection is reset.
void CloseAtTheBound(int index, RelayState& relay) {
    const SOCKET socket = relay.slots[index].socket;
    DropInput(index, relay);  // unread bytes would make the close a reset anyway
    if (relay.output[index].partial) {
        const plat::linger abort{1, 0};
        setsockopt(socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
    } else {
        shutdown(socket, SD_SEND);
    }
    closesocket(socket);
    FreeSlot(index, relay);
}

// Relays what the clients sent and tells every client that the server
// ends, all within SEND_TIMEOUT_MS. Each connection then ends in order: the
// relay ends its side once everything has been sent, reads and drops what
// the client still sends until the client ends its side too, and closes.
// What is still open when the time is up is closed then. Marks the server
// stopped.
DWORD StopSequence(RelayState& relay) {
    relay.stopping = true;
    for (int i = 0; i < relay.listenerCount; ++i) CloseListener(i, relay);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(SEND_TIMEOUT_MS);
    while (RelayWhatWaits(relay) && SendWhatWaits(relay, deadline, nullptr)) {
    }
    NoteRelayNotice(NOTICE_STOPPING);
    BroadcastNotice(NOTICE_STOPPING, relay);

    bool sentEnd[SLOT_COUNT] = {};
    for (;;) {
        plat::fd_set readable;
        SocketSetClear(&readable);
        for (int i = 1; i <= LAST_SLOT; ++i) {
            const ClientSlot& slot = relay.slots[i];
            if (slot.socket == INVALID_SOCKET) continue;
            if (slot.endRead) {
                closesocket(slot.socket);
                FreeSlot(i, relay);
                continue;
            }
            if (!sentEnd[i] && relay.output[i].used == 0) {
                shutdown(slot.socket, SD_SEND);
                sentEnd[i] = true;
            }
            SocketSetAdd(slot.socket, &readable);
        }
        if (!SendWhatWaits(relay, deadline, &readable)) break;
        for (int i = 1; i <= LAST_SLOT; ++i) {
            const SOCKET socket = relay.slots[i].socket;
            if (socket != INVALID_SOCKET && SocketSetHas(socket, &readable) && DropInput(i, relay)) {
                closesocket(socket);
                FreeSlot(i, relay);
            }
        }
    }
    for (int i = 1; i <= LAST_SLOT; ++i)
        if (relay.slots[i].socket != INVALID_SOCKET) CloseAtTheBound(i, relay);
    GiveBackMemory(relay, Clock::now());
    ForgetReports(relay, Clock::now(), true);
    serverState.store(ServerState::Stopped);
    return 0;
}

// The sets of one wait: every client into the read and the exceptional set
// while no input of its own waits and its end has not been read; those
// with a queue into the write set; the listeners into the exceptional set,
// and into the read set while every queue has room for the notice of a
// newcomer. False when no set holds a socket.
bool MakeSets(RelayState& relay, plat::fd_set* readSet, plat::fd_set* writeSet, plat::fd_set* exceptSet) {
    SocketSetClear(readSet);
    SocketSetClear(writeSet);
    SocketSetClear(exceptSet);
    const bool accepting = RoomForNotices(relay);
    for (int i = 0; i < relay.listenerCount; ++i) {
        if (relay.listeners[i] == INVALID_SOCKET) continue;
        if (accepting) SocketSetAdd(relay.listeners[i], readSet);
        SocketSetAdd(relay.listeners[i], exceptSet);
    }
    for (int i = 1; i < SLOT_COUNT; ++i) {
        const ClientSlot& slot = relay.slots[i];
        relay.polled[i] =
            slot.socket != INVALID_SOCKET && !slot.endRead && relay.input[i].begin == relay.input[i].end;
        if (relay.polled[i]) {
            SocketSetAdd(slot.socket, readSet);
            SocketSetAdd(slot.socket, exceptSet);
        }
    }
    for (std::uint64_t waiting = relay.waiting; waiting != 0; waiting &= waiting - 1)
        SocketSetAdd(relay.slots[std::countr_zero(waiting)].socket, writeSet);
    return readSet->fd_count + writeSet->fd_count + exceptSet->fd_count > 0;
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
                Report("Fehler beim PlaudoServer: select() gescheitert%s", relay);
                ForgetReports(relay, Clock::now(), true);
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
            if (relay.slots[i].socket == socket && relay.slots[i].endRead) FinishLeaving(i, relay);
            if (void (*hook)(int) = receiveHook.load(); readable && hook) hook(i);
        }

        for (int i = 0; i < relay.listenerCount; ++i) {
            if (relay.listeners[i] == INVALID_SOCKET || !SocketSetHas(relay.listeners[i], &exceptSet)) continue;
            CloseListener(i, relay);
            NoteRelayNotice(NOTICE_LISTENER_FAILED);
            BroadcastNotice(NOTICE_LISTENER_FAILED, relay);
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
            BroadcastAddressNotice(NOTICE_FAILED, slot, relay);
        }

        ExpireHolds(relay);
        const Clock::time_point now = Clock::now();
        DropSlowReaders(relay, now);
        GiveBackMemory(relay, now);
        ForgetReports(relay, now, false);
        waitMicroseconds = NextWait(relay, now);
    }
}

}  // namespace

// The relay itself, on the calling thread. started is signalled once the
// listening sockets listen or their start has failed; a start failure is
// reported only after that, so that whoever waits for the start is free to
// show the report. 0 after the stop sequence, 1 after a failure.
DWORD RunRelayServer(const RelayConfig& config, HANDLE started) {
    // The table and the books of the queues (too much for a thread's stack
    // on every platform); the clients' buffers and queues are made as
    // they are needed.
    const std::unique_ptr<RelayState> state(new RelayState);
    RelayState& relay = *state;
    for (int i = 0; i < SLOT_COUNT; ++i) {
        relay.slots[i].socket = INVALID_SOCKET;
        std::memset(&relay.slots[i].address, 0, sizeof relay.slots[i].address);
        relay.slots[i].leaving = relay.slots[i].endRead = relay.slots[i].spoke = false;
        relay.memory[i] = nullptr;
        relay.input[i] = Input{};
        relay.held[i] = HeldText{};
        relay.output[i] = OutputQueue{};
        relay.polled[i] = false;
    }
    relay.spare.socket = INVALID_SOCKET;
    std::memset(&relay.spare.address, 0, sizeof relay.spare.address);
    relay.clientCount = 0;
    relay.listenerCount = 0;
    relay.admit = config.admit;
    relay.waiting = 0;
    relay.stopping = false;
    for (MadeReport& report : relay.reports) report = MadeReport{};
    relay.announced.count = 0;
    probePort.store(0);
    probeRunning.store(true);

    const char* failure = StartListeners(relay, config);
    TableChanged(relay);
    if (started) SetEvent(started);
    DWORD result = 1;
    if (failure) {
        ReportRelayError(failure);
    } else {
        AnnounceListeners(relay, config);
        result = RelayLoop(relay);
    }
    WithdrawListeners(relay.announced);
    // After a failed wait the connections stay open until the process
    // ends, but nothing serves them any more.
    for (int i = 0; i < SLOT_COUNT; ++i) {
        if (relay.output[i].ring) VirtualFree(relay.output[i].ring, 0, MEM_RELEASE);
        if (relay.memory[i]) VirtualFree(relay.memory[i], 0, MEM_RELEASE);
    }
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
