// Shared inside the Win32 backend only: the program never includes this.
#pragma once

#include "platform/discovery.h"

namespace plat::win32 {

// Leads the executable's imports of the host lookups to the tests' name
// server (test::SetHostLookup). Done once, when the test process starts,
// before any code can have taken the system's addresses.
void RedirectHostLookups();

// The relay finder's station (discovery_mdns.cpp, in the system part), for
// the browse's window side (discovery_browse.cpp). notify gets what the
// browse is to post: on the station's thread, or at once on the caller's
// when the search cannot start. Null only when out of memory.
using BrowseNotify = void (*)(void* context, WPARAM what, LPARAM why);
void* StartStationBrowse(BrowseNotify notify, void* context);
// Clears the browse's pending change and copies its relays.
int ReadStationRelays(void* browse, FOUND_RELAY* relays, int capacity);
// notify is not called again once this returns.
void EndStationBrowse(void* browse);

}  // namespace plat::win32
