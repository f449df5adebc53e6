// The Avahi thread: one client of the Avahi daemon for the whole process,
// on a loop of the client library's own (its simple poll), woken through an
// eventfd whenever another thread posts a task. The client is made with
// AVAHI_CLIENT_NO_FAIL, so that a daemon that is not running yet is waited
// for; only a system bus that cannot be reached at all fails it at once.
//
// A daemon that goes away (it stops, it restarts) fails the client; then a
// new one is made at once, which waits for the daemon to come back, so that
// what is announced comes back with it.
//
// The thread and what it owns live as long as the process: a task posted at
// any time, during the process's end too, finds them.
#include "platform/qt/avahi_thread.h"

#include <avahi-client/client.h>
#include <avahi-common/simple-watch.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace plat::qt::avahi {
namespace {

struct Worker {
    int wakeUp = -1;  // eventfd: a task waits

    std::mutex mutex;
    std::deque<std::function<void()>> tasks;  // guarded by mutex

    // The Avahi thread only.
    AvahiSimplePoll* poll = nullptr;
    AvahiClient* client = nullptr;
    bool running = false;   // the daemon serves
    bool creating = false;  // inside avahi_client_new
    std::vector<Listener*> listeners;
};

Worker* worker = nullptr;  // made once, never freed
std::once_flag workerMade;

void RunTasks(Worker& w) {
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(w.mutex);
            if (w.tasks.empty()) return;
            task = std::move(w.tasks.front());
            w.tasks.pop_front();
        }
        task();
    }
}

void OnWakeUp(AvahiWatch*, int fd, AvahiWatchEvent, void* data) {
    std::uint64_t count;
    while (read(fd, &count, sizeof count) > 0) {
    }
    RunTasks(*static_cast<Worker*>(data));
}

// Listeners may stop listening while they are told: each is told from a
// copy, and only while it still listens.
template <typename Tell>
void TellListeners(Worker& w, Tell tell) {
    const std::vector<Listener*> told = w.listeners;
    for (Listener* listener : told)
        if (std::find(w.listeners.begin(), w.listeners.end(), listener) != w.listeners.end()) tell(listener);
}

void Gone(Worker& w) {
    w.running = false;
    TellListeners(w, [](Listener* listener) { listener->ClientGone(); });
}

void Connect(Worker& w);

void OnClientState(AvahiClient* client, AvahiClientState state, void* data) {
    Worker& w = *static_cast<Worker*>(data);
    switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
        // Called first from inside avahi_client_new, before it has returned
        // the client.
        w.client = client;
        w.running = true;
        TellListeners(w, [client](Listener* listener) { listener->ClientRunning(client); });
        break;
    case AVAHI_CLIENT_S_REGISTERING:
    case AVAHI_CLIENT_S_COLLISION:
        TellListeners(w, [](Listener* listener) { listener->HostNameChanging(); });
        break;
    case AVAHI_CLIENT_CONNECTING:
        if (w.running) Gone(w);
        break;
    case AVAHI_CLIENT_FAILURE:
        // The daemon or the bus is gone. The client is freed outside its
        // own callback (one that fails while it is made is freed by
        // avahi_client_new), and a new one waits for the daemon while
        // anybody listens; otherwise the next Listen makes one.
        Gone(w);
        if (w.client == client) w.client = nullptr;
        if (w.creating) break;
        Post([&w, client] {
            avahi_client_free(client);
            if (!w.client && !w.listeners.empty()) Connect(w);
        });
        break;
    }
}

// Makes the client. The state callback sets w.running, and tells the
// listeners when the daemon serves at once.
void Connect(Worker& w) {
    int error = 0;
    const auto flags = static_cast<AvahiClientFlags>(AVAHI_CLIENT_NO_FAIL | AVAHI_CLIENT_IGNORE_USER_CONFIG);
    w.creating = true;
    w.client = avahi_client_new(avahi_simple_poll_get(w.poll), flags, OnClientState, &w, &error);
    w.creating = false;
    if (!w.client) w.running = false;
}

void Serve(Worker* w) {
    w->poll = avahi_simple_poll_new();
    if (!w->poll) return;  // the tasks are never run
    const AvahiPoll* api = avahi_simple_poll_get(w->poll);
    if (!api->watch_new(api, w->wakeUp, AVAHI_WATCH_IN, OnWakeUp, w)) return;
    RunTasks(*w);
    while (avahi_simple_poll_iterate(w->poll, -1) == 0) {
    }
}

Worker* TheWorker() {
    std::call_once(workerMade, [] {
        auto* w = new Worker;
        w->wakeUp = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (w->wakeUp < 0) {
            delete w;
            return;
        }
        try {
            std::thread(Serve, w).detach();
        } catch (const std::system_error&) {
            close(w->wakeUp);
            delete w;
            return;
        }
        worker = w;
    });
    return worker;
}

}  // namespace

bool Post(std::function<void()> task) {
    Worker* w = TheWorker();
    if (!w) return false;
    {
        std::lock_guard lock(w->mutex);
        w->tasks.push_back(std::move(task));
    }
    const std::uint64_t one = 1;
    // Fails only when the counter is full, when the thread is woken anyway.
    [[maybe_unused]] ssize_t written = write(w->wakeUp, &one, sizeof one);
    return true;
}

AvahiClient* Listen(Listener* listener) {
    Worker& w = *worker;
    if (!w.client) Connect(w);  // tells the listeners so far, not this one
    if (std::find(w.listeners.begin(), w.listeners.end(), listener) == w.listeners.end())
        w.listeners.push_back(listener);
    return w.running ? w.client : nullptr;
}

void StopListening(Listener* listener) {
    Worker& w = *worker;
    w.listeners.erase(std::remove(w.listeners.begin(), w.listeners.end(), listener), w.listeners.end());
}

}  // namespace plat::qt::avahi
