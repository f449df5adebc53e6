/*
 * Plays the platform's relay search and announcing, so that a test decides what is found and can
 * see what was announced. Report stores a list and posts a bare RELAYS_CHANGED to the browsing
 * window; the relays themselves travel only when ReadFoundRelays is called. Announcements sit in a
 * list of their own under a mutex, while the browse state has no lock.
 */
#include "fake_relay_finder.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/window.h"

using namespace plat;

namespace fake_finder {

int browsesStarted = 0;
int browsesEnded = 0;
HWND browsingWindow = nullptr;
bool failToStart = false;

namespace {

struct Browse {
    HWND window;
    UINT message;
    // Set from a posted change until the next read: two reports before it give one message, and
    // the read returns the second list.
    bool changePosted;
};
Browse* open = nullptr;
std::vector<FOUND_RELAY> known;
std::mutex announcedMutex;
std::vector<Announced> announced;  // guarded by announcedMutex

}  // namespace

FOUND_RELAY Relay(const char* name, const char* address, WORD port, bool thisMachine) {
    FOUND_RELAY relay{};
    // One byte less than the zeroed field, so a longer name is cut but still ends in a NUL.
    std::strncpy(relay.name, name, RELAY_NAME_SIZE - 1);
    std::strncpy(relay.address, address, sizeof relay.address - 1);
    relay.port = port;
    relay.thisMachine = thisMachine ? TRUE : FALSE;
    return relay;
}

void Report(const std::vector<FOUND_RELAY>& relays) {
    known = relays;
    if (!open || open->changePosted) return;
    open->changePosted = true;
    PostMessageA(open->window, open->message, RELAYS_CHANGED, 0);
}

// Posts even while a change is waiting; reading after that change then gives 0 relays.
void ReportUnavailable(LPARAM why) {
    known.clear();
    if (open) PostMessageA(open->window, open->message, RELAYS_UNAVAILABLE, why);
}

std::vector<Announced> Announcements() {
    std::lock_guard lock(announcedMutex);
    return announced;
}

void Reset() {
    browsesStarted = browsesEnded = 0;
    browsingWindow = nullptr;
    failToStart = false;
    known.clear();
    std::lock_guard lock(announcedMutex);
    announced.clear();
}

}  // namespace fake_finder

namespace plat {

using namespace fake_finder;

HANDLE AnnounceRelay(const char* name, const sockaddr_in& where) {
    std::lock_guard lock(announcedMutex);
    announced.push_back({name ? name : "", where, false});
    // The handle is the entry's position plus one: the first gets 1, never null. Withdrawing only
    // marks entries, so positions hold until Reset.
    return reinterpret_cast<HANDLE>(announced.size());
}

void WithdrawRelay(HANDLE announcement) {
    std::lock_guard lock(announcedMutex);
    const auto index = reinterpret_cast<std::size_t>(announcement);
    if (index >= 1 && index <= announced.size()) announced[index - 1].withdrawn = true;
}

HANDLE BrowseRelays(HWND window, UINT message) {
    if (failToStart) return nullptr;
    ++browsesStarted;
    browsingWindow = window;
    open = new Browse{window, message, false};
    return reinterpret_cast<HANDLE>(open);
}

int ReadFoundRelays(HANDLE browse, FOUND_RELAY* relays, int capacity) {
    auto* reading = reinterpret_cast<Browse*>(browse);
    // A browse that is no longer the open one finds nothing.
    if (reading != open) return 0;
    reading->changePosted = false;
    const int count = std::min<int>(capacity, static_cast<int>(known.size()));
    std::copy_n(known.begin(), count, relays);
    return count;
}

void EndRelayBrowse(HANDLE browse) {
    auto* ending = reinterpret_cast<Browse*>(browse);
    if (ending == open) open = nullptr;
    delete ending;
    ++browsesEnded;
}

}  // namespace plat
