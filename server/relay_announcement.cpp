// The relay's announcements through the platform's relay finder, which does
// the network's part on a thread of its own: the relay never waits for it.
#include "server/relay_announcement.h"

#include <cstring>

using namespace plat;

namespace {

bool announcing = true;
char announcedName[RELAY_NAME_SIZE * 4] = "";

}  // namespace

void SetRelayAnnouncement(bool on, const char* name) {
    announcing = on;
    announcedName[0] = '\0';
    if (name) std::strncat(announcedName, name, sizeof announcedName - 1);
}

void AnnounceListener(const sockaddr_in& bound, RelayAnnouncements& announcements) {
    if (!announcing || announcements.count >= MAX_LISTENERS) return;
    if (HANDLE handle = AnnounceRelay(announcedName, bound)) announcements.handles[announcements.count++] = handle;
}

void WithdrawListeners(RelayAnnouncements& announcements) {
    for (int i = 0; i < announcements.count; ++i) WithdrawRelay(announcements.handles[i]);
    announcements.count = 0;
}
