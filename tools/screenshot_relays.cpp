// A relay finder for the screenshots (tools/screenshots.sh): linked into
// the real program in place of the backend's, it finds three relays of a
// small office network, this copy's own among them, without any service on
// the machine or its network. It defines the functions of
// platform/discovery.h, so the linker takes these and never the backend's.
#include <atomic>

#include "platform/discovery.h"
#include "platform/window.h"

namespace plat {
namespace {

// The port this copy's relay listens on: the relay thread announces it.
std::atomic<WORD> ownPort{2048};

// What the handles point at: the one announcement and the one browse.
int announcement = 0;
int browse = 0;

}  // namespace

HANDLE AnnounceRelay(const char*, const sockaddr_in& where) {
    ownPort = ntohs(where.sin_port);
    return reinterpret_cast<HANDLE>(&announcement);
}

void WithdrawRelay(HANDLE) {}

HANDLE BrowseRelays(HWND window, UINT message) {
    PostMessageA(window, message, RELAYS_CHANGED, 0);
    return reinterpret_cast<HANDLE>(&browse);
}

int ReadFoundRelays(HANDLE, FOUND_RELAY* relays, int capacity) {
    const FOUND_RELAY found[] = {
        {"buero-pc", "192.168.1.20", ownPort.load(), TRUE},
        {"anna-laptop", "192.168.1.34", 2048, FALSE},
        {"server-keller", "192.168.1.5", 2049, FALSE},
    };
    const int count = capacity < 3 ? capacity : 3;
    for (int i = 0; i < count; ++i) relays[i] = found[i];
    return count;
}

void EndRelayBrowse(HANDLE) {}

}  // namespace plat
