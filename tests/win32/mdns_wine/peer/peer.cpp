// A Windows process that finds relays or is found, for the tests of the
// relay finder under Wine; it says what it sees on standard output.
//
//   discovery_peer announce NAME PORT [EVENT]
//       listens on PORT on every interface, announces it under NAME (in
//       the code page; "-" for the machine's name), prints "listening" and
//       "accepted A.B.C.D" for each connection; withdraws and ends when the
//       named event is set, or when standard input ends
//   discovery_peer browse SECONDS
//       browses for SECONDS and prints the list each time it changes:
//       "relay NAME ADDRESS PORT THIS" lines, then "end"
//   discovery_peer connect NAME SECONDS
//       browses as above until a relay named NAME is listed, connects to
//       its address and port and prints "connected"
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/discovery.h"

namespace {

constexpr UINT WM_RELAYS = WM_APP + 7;
HANDLE quit;

DWORD WINAPI WatchInput(LPVOID) {
    char buffer[64];
    while (std::fgets(buffer, sizeof buffer, stdin)) {
    }
    SetEvent(quit);
    return 0;
}

int Announce(const char* name, int port, const char* event) {
    quit = event ? OpenEventA(SYNCHRONIZE, FALSE, event) : CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!quit) return 2;
    if (!event) CloseHandle(CreateThread(nullptr, 0, WatchInput, nullptr, 0, nullptr));
    SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<u_short>(port));
    if (bind(listener, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || listen(listener, 4) != 0) {
        std::printf("cannot listen on %d\n", port);
        return 2;
    }
    HANDLE announcement = plat::AnnounceRelay(std::strcmp(name, "-") == 0 ? nullptr : name, where);
    std::printf(announcement ? "listening\n" : "not announced\n");
    std::fflush(stdout);
    while (WaitForSingleObject(quit, 0) == WAIT_TIMEOUT) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(listener, &readable);
        timeval wait = {0, 100000};
        if (select(0, &readable, nullptr, nullptr, &wait) != 1) continue;
        sockaddr_in from{};
        int size = sizeof from;
        SOCKET client = accept(listener, reinterpret_cast<sockaddr*>(&from), &size);
        if (client == INVALID_SOCKET) continue;
        std::printf("accepted %s\n", inet_ntoa(from.sin_addr));
        std::fflush(stdout);
        closesocket(client);
    }
    plat::WithdrawRelay(announcement);
    closesocket(listener);
    return 0;
}

bool Connect(const plat::FOUND_RELAY& relay) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(relay.port);
    to.sin_addr.s_addr = inet_addr(relay.address);
    const bool connected = connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    closesocket(s);
    return connected;
}

// Browses for seconds; with wanted, until that relay is listed and reached.
int Browse(int seconds, const char* wanted) {
    HWND window = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    HANDLE browse = window ? plat::BrowseRelays(window, WM_RELAYS) : nullptr;
    if (!browse) return 2;
    const DWORD end = GetTickCount() + static_cast<DWORD>(seconds) * 1000;
    while (static_cast<LONG>(end - GetTickCount()) > 0) {
        MSG message;
        if (!PeekMessageA(&message, window, WM_RELAYS, WM_RELAYS, PM_REMOVE)) {
            Sleep(20);
            continue;
        }
        if (message.wParam == plat::RELAYS_UNAVAILABLE) {
            std::printf("unavailable %ld\n", static_cast<long>(message.lParam));
            std::fflush(stdout);
            continue;
        }
        static plat::FOUND_RELAY relays[plat::MAX_FOUND_RELAYS];
        const int count = plat::ReadFoundRelays(browse, relays, plat::MAX_FOUND_RELAYS);
        const plat::FOUND_RELAY* found = nullptr;
        for (int i = 0; i < count; ++i) {
            std::printf("relay %s %s %u %d\n", relays[i].name, relays[i].address, relays[i].port, relays[i].thisMachine);
            if (wanted && std::strcmp(relays[i].name, wanted) == 0) found = &relays[i];
        }
        std::printf("end\n");
        if (found) std::printf(Connect(*found) ? "connected\n" : "cannot connect\n");
        std::fflush(stdout);
        if (found) break;
    }
    plat::EndRelayBrowse(browse);
    DestroyWindow(window);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 2;
    if (argc >= 4 && std::strcmp(argv[1], "announce") == 0) return Announce(argv[2], std::atoi(argv[3]), argc > 4 ? argv[4] : nullptr);
    if (argc == 3 && std::strcmp(argv[1], "browse") == 0) return Browse(std::atoi(argv[2]), nullptr);
    if (argc == 4 && std::strcmp(argv[1], "connect") == 0) return Browse(std::atoi(argv[3]), argv[2]);
    std::fprintf(stderr, "usage: discovery_peer announce NAME PORT [EVENT] | browse SECONDS | connect NAME SECONDS\n");
    return 2;
}
