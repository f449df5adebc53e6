// The browse for relays as the program sees it: the station's news posted
// to the browsing window.
#include <new>

#include "platform/discovery.h"
#include "platform/win32/backend.h"
#include "platform/window.h"

namespace plat {
namespace {

struct Browse {
    HWND window;
    UINT message;
    void* station;
};

void Post(void* context, WPARAM what, LPARAM why) {
    const auto* browse = static_cast<const Browse*>(context);
    PostMessageA(browse->window, browse->message, what, why);
}

}  // namespace

HANDLE BrowseRelays(HWND window, UINT message) {
    auto* browse = new (std::nothrow) Browse{window, message, nullptr};
    if (!browse) return nullptr;
    browse->station = win32::StartStationBrowse(Post, browse);
    if (!browse->station) {
        delete browse;
        return nullptr;
    }
    return browse;
}

int ReadFoundRelays(HANDLE handle, FOUND_RELAY* relays, int capacity) {
    const auto* browse = static_cast<const Browse*>(handle);
    return browse ? win32::ReadStationRelays(browse->station, relays, capacity) : 0;
}

void EndRelayBrowse(HANDLE handle) {
    auto* browse = static_cast<Browse*>(handle);
    if (!browse) return;
    win32::EndStationBrowse(browse->station);
    delete browse;
}

}  // namespace plat
