// Shared inside the Qt backend only: the process's one connection to the
// system's Avahi daemon (over the D-Bus system bus), served by a thread of
// its own. Every call into the Avahi client library is made on that thread:
// the library waits for the daemon's answer to most of them, and nobody
// else is to wait for the daemon.
#pragma once

#include <functional>

struct AvahiClient;

namespace plat::qt::avahi {

// Told on the Avahi thread how the connection to the daemon fares.
class Listener {
public:
    virtual ~Listener() = default;
    // The daemon serves (again): browsers and entry groups can be made.
    virtual void ClientRunning(AvahiClient* client) = 0;
    // The daemon is about to change its host name: entry groups are to be
    // reset; ClientRunning follows once it has the new one.
    virtual void HostNameChanging() {}
    // The daemon is gone, or cannot be reached at all: every object made
    // with the client is dead and is to be freed now, without calling the
    // daemon. ClientRunning follows when a daemon serves again.
    virtual void ClientGone() = 0;
};

// Runs task on the Avahi thread, after the tasks posted before it; starts
// the thread on first use. Any thread; never waits. FALSE when the thread
// cannot be started (the task is dropped).
bool Post(std::function<void()> task);

// Avahi thread only. Adds a listener and returns the client when the daemon
// serves now (null otherwise: the listener hears when it does). Makes the
// connection when there is none.
AvahiClient* Listen(Listener* listener);
void StopListening(Listener* listener);

}  // namespace plat::qt::avahi
