// Finding relays on Windows: the process's own multicast DNS responder and
// querier over WinSock (Windows before 10, and Wine, have no DNS-SD API).
//
// One station per process: a UDP socket on port 5353, shared with every
// other responder of the machine (SO_REUSEADDR), in the group 224.0.0.251
// on each IPv4 interface that takes multicast, with multicast loopback on
// so that two processes of one machine hear each other; and a thread that
// runs the protocol (platform/mdns) and sends what it asks for. The station
// starts with the first announcement or browse and ends with the last.
// The browse's posting to a window is in discovery_browse.cpp, since the
// console relay links no window system.
#include <ws2tcpip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "platform/discovery.h"
#include "platform/mdns/names.h"
#include "platform/mdns/responder.h"
#include "platform/win32/backend.h"

#ifndef SIO_UDP_CONNRESET
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif

namespace plat {
namespace {

static_assert(mdns::MAX_FOUND == MAX_FOUND_RELAYS);

constexpr DWORD SCAN_INTERVAL = 5000;  // interfaces come and go
constexpr int RECEIVES_PER_PASS = 64;  // then the timers get their turn

struct Station;

struct StationBrowse {
    Station* station;  // null for a search that could not start
    win32::BrowseNotify notify;
    void* context;
    bool posted;       // RELAYS_CHANGED is on its way, not yet read
    bool toldFailure;  // RELAYS_UNAVAILABLE was posted for the failure now
    std::uint64_t readVersion;
};

struct Station {
    Station(const std::string& host, std::uint32_t seed) : responder(host, seed) {}
    std::mutex lock;  // guards everything below, and the socket's use
    SOCKET socket = INVALID_SOCKET;
    WSAEVENT readable = WSA_INVALID_EVENT;
    WSAEVENT wake = WSA_INVALID_EVENT;
    mdns::Responder responder;
    std::vector<StationBrowse*> browses;
    std::vector<mdns::Interface> joined;
    LPARAM failure = 0;  // RELAYS_NO_NETWORK while no interface takes multicast
    mdns::Clock nextScan = 0;
    int users = 0;  // announcements and browses
    bool stopping = false;
};

struct Announcement {
    Station* station;
    int id;
};

// The station running now; a stopping one leaves it and ends on its own.
std::mutex& stationLock = *new std::mutex;
Station* current = nullptr;

mdns::Clock Now() { return GetTickCount64(); }

// Set by the tests outside a network namespace of their own, so that
// nothing they start speaks on the machine's network.
bool SwitchedOff() {
    char value[8];
    const DWORD length = GetEnvironmentVariableA("PLAUDO_NO_DISCOVERY", value, sizeof value);
    return length > 0;
}

// The machine's name as its user knows it (the DNS host name, in its own
// case), in the program's code page.
std::string ComputerName() {
    char name[256];
    DWORD size = sizeof name;
    if (GetComputerNameExA(ComputerNameDnsHostname, name, &size) && size > 0) return std::string(name, size);
    size = sizeof name;
    if (GetComputerNameA(name, &size)) return std::string(name, size);
    return "Plaudo";
}

void Join(Station* s, const mdns::Interface& i, int option) {
    ip_mreq membership{};
    std::memcpy(&membership.imr_multiaddr, mdns::GROUP, 4);
    membership.imr_interface.s_addr = i.address;
    setsockopt(s->socket, IPPROTO_IP, option, reinterpret_cast<const char*>(&membership), sizeof membership);
}

// Takes the interfaces that are up and take multicast, joins the group on
// the new ones and leaves it on the gone ones.
void ScanInterfaces(Station* s, mdns::Clock now) {
    INTERFACE_INFO list[32];
    DWORD bytes = 0;
    std::vector<mdns::Interface> found;
    if (WSAIoctl(s->socket, SIO_GET_INTERFACE_LIST, nullptr, 0, list, sizeof list, &bytes, nullptr, nullptr) == 0) {
        for (DWORD n = 0; n < bytes / sizeof list[0]; ++n) {
            const INTERFACE_INFO& info = list[n];
            const u_long flags = info.iiFlags;
            if (!(flags & IFF_UP) || !(flags & IFF_MULTICAST) || (flags & IFF_LOOPBACK)) continue;
            const std::uint32_t address = info.iiAddress.AddressIn.sin_addr.s_addr;
            if (address == 0) continue;
            found.push_back({address, info.iiNetmask.AddressIn.sin_addr.s_addr});
        }
    }
    const auto has = [](const std::vector<mdns::Interface>& in, const mdns::Interface& i) {
        return std::any_of(in.begin(), in.end(), [&](const mdns::Interface& j) { return j.address == i.address; });
    };
    for (const mdns::Interface& i : s->joined)
        if (!has(found, i)) Join(s, i, IP_DROP_MEMBERSHIP);
    for (const mdns::Interface& i : found)
        if (!has(s->joined, i)) Join(s, i, IP_ADD_MEMBERSHIP);
    s->joined = found;
    s->responder.SetInterfaces(found, now);

    const LPARAM failure = found.empty() ? RELAYS_NO_NETWORK : 0;
    if (failure && !s->failure && !s->browses.empty()) {
        // The list empties with the search; it fills again when an
        // interface comes back.
        s->responder.EndBrowse();
        s->responder.StartBrowse(now);
    }
    s->failure = failure;
}

void SendOutbox(Station* s) {
    for (const mdns::Datagram& d : s->responder.TakeOutbox()) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        if (d.iface >= 0) {
            const std::vector<mdns::Interface>& interfaces = s->responder.Interfaces();
            if (d.iface >= static_cast<int>(interfaces.size())) continue;
            in_addr via;
            via.s_addr = interfaces[d.iface].address;
            if (setsockopt(s->socket, IPPROTO_IP, IP_MULTICAST_IF, reinterpret_cast<const char*>(&via), sizeof via) != 0)
                continue;
            std::memcpy(&to.sin_addr, mdns::GROUP, 4);
            to.sin_port = htons(mdns::PORT);
        } else {
            to.sin_addr.s_addr = d.toAddress;
            to.sin_port = htons(d.toPort);
        }
        // A datagram the socket cannot take now is lost, as on the wire.
        sendto(s->socket, reinterpret_cast<const char*>(d.bytes.data()), static_cast<int>(d.bytes.size()), 0,
               reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
}

void ReceiveDatagrams(Station* s) {
    WSANETWORKEVENTS events;
    WSAEnumNetworkEvents(s->socket, s->readable, &events);
    static thread_local std::uint8_t buffer[mdns::MAX_RECEIVED];
    for (int n = 0; n < RECEIVES_PER_PASS; ++n) {
        sockaddr_in from{};
        int fromLength = sizeof from;
        const int got = recvfrom(s->socket, reinterpret_cast<char*>(buffer), sizeof buffer, 0,
                                 reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got == SOCKET_ERROR) {
            const int error = WSAGetLastError();
            if (error == WSAEMSGSIZE || error == WSAECONNRESET) continue;  // too long; an old unicast's echo
            break;
        }
        s->responder.Receive(buffer, static_cast<std::size_t>(got), from.sin_addr.s_addr, ntohs(from.sin_port), Now());
    }
}

// Tells each browse what changed: RELAYS_CHANGED once until it reads the
// list, RELAYS_UNAVAILABLE once per failure.
void NotifyBrowses(Station* s) {
    const std::uint64_t version = s->responder.ListVersion();
    for (StationBrowse* b : s->browses) {
        if (s->failure && !b->toldFailure) {
            b->toldFailure = true;
            b->notify(b->context, RELAYS_UNAVAILABLE, s->failure);
        } else if (!s->failure) {
            b->toldFailure = false;
        }
        if (!s->failure && !b->posted && version != b->readVersion) {
            b->posted = true;
            b->notify(b->context, RELAYS_CHANGED, 0);
        }
    }
}

DWORD WINAPI RunStation(LPVOID parameter) {
    auto* s = static_cast<Station*>(parameter);
    std::unique_lock<std::mutex> hold(s->lock);
    while (!s->stopping) {
        mdns::Clock now = Now();
        if (now >= s->nextScan) {
            ScanInterfaces(s, now);
            s->nextScan = now + SCAN_INTERVAL;
        }
        s->responder.Tick(now);
        SendOutbox(s);
        NotifyBrowses(s);
        const mdns::Clock due = std::min(s->responder.NextDue(), s->nextScan);
        const DWORD wait = due <= now ? 0 : static_cast<DWORD>(std::min<mdns::Clock>(due - now, SCAN_INTERVAL));
        hold.unlock();
        const WSAEVENT events[2] = {s->readable, s->wake};
        const DWORD woken = WSAWaitForMultipleEvents(2, events, FALSE, wait, FALSE);
        hold.lock();
        if (woken == WSA_WAIT_FAILED) {
            hold.unlock();
            Sleep(100);  // not to spin on a broken wait
            hold.lock();
        }
        WSAResetEvent(s->wake);
        ReceiveDatagrams(s);
    }
    SendOutbox(s);  // the last goodbyes
    hold.unlock();
    closesocket(s->socket);
    WSACloseEvent(s->readable);
    WSACloseEvent(s->wake);
    delete s;
    WSACleanup();
    return 0;
}

// Opens the station's socket and starts its thread; null when that cannot
// be done (no socket layer, the port not to be had, no thread).
Station* OpenStation() {
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return nullptr;
    auto* s = new Station(mdns::HostLabel(ComputerName()), GetTickCount() ^ (GetCurrentProcessId() << 16));
    const auto fail = [&] {
        if (s->socket != INVALID_SOCKET) closesocket(s->socket);
        if (s->readable != WSA_INVALID_EVENT) WSACloseEvent(s->readable);
        if (s->wake != WSA_INVALID_EVENT) WSACloseEvent(s->wake);
        delete s;
        WSACleanup();
        return nullptr;
    };
    s->socket = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s->socket == INVALID_SOCKET) return fail();
    const BOOL on = TRUE;
    const DWORD loop = 1, ttl = 255;
    if (setsockopt(s->socket, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on) != 0)
        return fail();
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(mdns::PORT);
    if (bind(s->socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return fail();
    if (setsockopt(s->socket, IPPROTO_IP, IP_MULTICAST_TTL, reinterpret_cast<const char*>(&ttl), sizeof ttl) != 0)
        return fail();
    if (setsockopt(s->socket, IPPROTO_IP, IP_MULTICAST_LOOP, reinterpret_cast<const char*>(&loop), sizeof loop) != 0)
        return fail();
    // A unicast answer to a port that has gone must not stop the reading.
    BOOL noReset = FALSE;
    DWORD unused = 0;
    WSAIoctl(s->socket, SIO_UDP_CONNRESET, &noReset, sizeof noReset, nullptr, 0, &unused, nullptr, nullptr);
    s->readable = WSACreateEvent();
    if (s->readable == WSA_INVALID_EVENT) return fail();
    s->wake = WSACreateEvent();
    if (s->wake == WSA_INVALID_EVENT) return fail();
    if (WSAEventSelect(s->socket, s->readable, FD_READ) != 0) return fail();
    ScanInterfaces(s, Now());
    s->nextScan = Now() + SCAN_INTERVAL;
    HANDLE thread = CreateThread(nullptr, 0, RunStation, s, 0, nullptr);
    if (!thread) return fail();
    CloseHandle(thread);
    return s;
}

// The station for one more user; null when none can run.
Station* UseStation() {
    std::lock_guard<std::mutex> global(stationLock);
    if (!current) current = OpenStation();
    if (current) {
        std::lock_guard<std::mutex> hold(current->lock);
        ++current->users;
    }
    return current;
}

// One user fewer; the last one's leaving ends the station.
void LeaveStation(Station* s) {
    std::lock_guard<std::mutex> global(stationLock);
    std::lock_guard<std::mutex> hold(s->lock);
    if (--s->users > 0) return;
    s->stopping = true;
    if (current == s) current = nullptr;
    WSASetEvent(s->wake);
}

}  // namespace

HANDLE AnnounceRelay(const char* name, const sockaddr_in& where) {
    const std::uint8_t* address = reinterpret_cast<const std::uint8_t*>(&where.sin_addr);
    if (address[0] == 127 || SwitchedOff()) return nullptr;  // nobody else could reach it
    auto* announcement = new (std::nothrow) Announcement{nullptr, 0};
    if (!announcement) return nullptr;
    announcement->station = UseStation();
    if (!announcement->station) {
        delete announcement;
        return nullptr;
    }
    Station* s = announcement->station;
    {
        std::lock_guard<std::mutex> hold(s->lock);
        const std::string label = mdns::LabelFromProgramText(name && *name ? name : ComputerName().c_str());
        announcement->id = s->responder.Announce(label, ntohs(where.sin_port), Now(), where.sin_addr.s_addr);
    }
    WSASetEvent(s->wake);
    return announcement;
}

void WithdrawRelay(HANDLE handle) {
    auto* announcement = static_cast<Announcement*>(handle);
    if (!announcement) return;
    Station* s = announcement->station;
    {
        // The goodbye goes out now, in case the process ends right after.
        std::lock_guard<std::mutex> hold(s->lock);
        s->responder.Withdraw(announcement->id);
        SendOutbox(s);
    }
    LeaveStation(s);
    delete announcement;
}

void* win32::StartStationBrowse(BrowseNotify notify, void* context) {
    auto* browse = new (std::nothrow) StationBrowse{nullptr, notify, context, false, false, 0};
    if (!browse) return nullptr;
    Station* s = browse->station = SwitchedOff() ? nullptr : UseStation();
    if (!s) {
        browse->toldFailure = true;
        notify(context, RELAYS_UNAVAILABLE, RELAYS_NO_SERVICE);
        return browse;
    }
    {
        std::lock_guard<std::mutex> hold(s->lock);
        if (s->browses.empty()) s->responder.StartBrowse(Now());
        browse->readVersion = s->responder.ListVersion();
        s->browses.push_back(browse);
    }
    WSASetEvent(s->wake);
    return browse;
}

int win32::ReadStationRelays(void* handle, FOUND_RELAY* relays, int capacity) {
    auto* browse = static_cast<StationBrowse*>(handle);
    Station* s = browse ? browse->station : nullptr;
    if (!s || !relays || capacity <= 0) return 0;
    std::lock_guard<std::mutex> hold(s->lock);
    browse->posted = false;
    browse->readVersion = s->responder.ListVersion();
    if (s->failure) return 0;
    int count = 0;
    for (const mdns::Found& f : s->responder.FoundRelays()) {
        if (count == capacity) break;
        FOUND_RELAY& r = relays[count++];
        mdns::ProgramTextFromLabel(f.label, r.name, sizeof r.name);
        const auto* a = reinterpret_cast<const std::uint8_t*>(&f.address);
        std::snprintf(r.address, sizeof r.address, "%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
        r.port = f.port;
        r.thisMachine = f.thisMachine ? TRUE : FALSE;
    }
    return count;
}

void win32::EndStationBrowse(void* handle) {
    auto* browse = static_cast<StationBrowse*>(handle);
    if (!browse) return;
    if (Station* s = browse->station) {
        {
            std::lock_guard<std::mutex> hold(s->lock);
            s->browses.erase(std::find(s->browses.begin(), s->browses.end(), browse));
            if (s->browses.empty()) s->responder.EndBrowse();
        }
        LeaveStation(s);
    }
    delete browse;
}

}  // namespace plat
