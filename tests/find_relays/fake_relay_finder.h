// A relay finder of the test's own in place of the platform's: this
// program's objects define the functions of platform/discovery.h, so the
// linker takes these and never the backend's (which nothing else in the
// platform library refers to). The test says what the search has found;
// the fake posts to the browsing window as a backend does, one change
// message at a time until the window reads.
#pragma once

#include <string>
#include <vector>

#include "platform/discovery.h"

namespace fake_finder {

struct Announced {
    std::string name;
    plat::sockaddr_in where;
    bool withdrawn;
};

// The browses started and ended, the window of the last one.
extern int browsesStarted;
extern int browsesEnded;
extern plat::HWND browsingWindow;
// BrowseRelays fails (returns null) while this is set.
extern bool failToStart;
// Every AnnounceRelay so far, in order (any thread announces).
std::vector<Announced> Announcements();

plat::FOUND_RELAY Relay(const char* name, const char* address, plat::WORD port, bool thisMachine = false);

// What the open browse knows from now on; tells its window.
void Report(const std::vector<plat::FOUND_RELAY>& relays);
// The search stops working for this reason; the list becomes empty.
void ReportUnavailable(plat::LPARAM why);

void Reset();

}  // namespace fake_finder
