// Threads and events on the C++ standard library; no Qt, so that the
// console relay can use them.
#include "platform/threads.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace plat {

// A thread or an event: a flag that waiters wait for. A thread's flag is
// set when its function has returned; it stays set.
struct KernelObject {
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool signaled = false;
        bool manualReset = true;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
    int lockFile = -1;  // a named mutex that this handle made: its lock
};

namespace {

thread_local DWORD lastError = 0;

// The folder of the settings store (registry_qt.cpp): named mutexes are
// lock files there, so that copies sharing a store share them.
std::string NamedObjectFolder() {
    const char* base = std::getenv("XDG_CONFIG_HOME");
    std::string folder = base && base[0] == '/' ? base : std::string(std::getenv("HOME") ? std::getenv("HOME") : "") + "/.config";
    return folder + "/Plaudo";
}

// Notifies under the lock: a waiter that wakes may close the handle at once.
void Signal(KernelObject::State& state) {
    std::lock_guard lock(state.mutex);
    state.signaled = true;
    if (state.manualReset)
        state.changed.notify_all();
    else
        state.changed.notify_one();
}

}  // namespace

HANDLE CreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, DWORD* threadId) {
    if (!start || security || stackSize != 0 || creationFlags != 0) return nullptr;
    if (threadId) *threadId = 0;
    auto* handle = new KernelObject;
    std::shared_ptr<KernelObject::State> state = handle->state;
    try {
        std::thread([start, parameter, state] {
            start(parameter);
            Signal(*state);
        }).detach();
    } catch (const std::system_error&) {
        delete handle;
        return nullptr;
    }
    return handle;
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState, LPCSTR name) {
    if (security || name) return nullptr;
    auto* handle = new KernelObject;
    handle->state->manualReset = manualReset != FALSE;
    handle->state->signaled = initialState != FALSE;
    return handle;
}

BOOL SetEvent(HANDLE event) {
    if (!event) return FALSE;
    std::shared_ptr<KernelObject::State> state = event->state;  // lives while we signal
    Signal(*state);
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    if (!handle) return WAIT_FAILED;
    KernelObject::State& state = *handle->state;
    std::unique_lock lock(state.mutex);
    auto isSignaled = [&state] { return state.signaled; };
    if (milliseconds == INFINITE)
        state.changed.wait(lock, isSignaled);
    else if (!state.changed.wait_for(lock, std::chrono::milliseconds(milliseconds), isSignaled))
        return WAIT_TIMEOUT;
    if (!state.manualReset) state.signaled = false;
    return WAIT_OBJECT_0;
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCSTR name) {
    if (security || initialOwner || !name || !name[0]) {
        lastError = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    std::string file = NamedObjectFolder();
    ::mkdir(file.c_str(), 0700);  // the store may not have been written yet
    file += '/';
    for (const char* c = name; *c; ++c) {
        const unsigned char u = static_cast<unsigned char>(*c);
        file += (u < 0x80 && (std::isalnum(u) || u == '.' || u == '-' || u == '_')) ? *c : '_';
    }
    file += ".lock";
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        lastError = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    auto* handle = new KernelObject;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        handle->lockFile = fd;
        lastError = 0;
    } else {
        // Held by another: it exists. Where files cannot be locked it
        // counts as made.
        lastError = errno == EWOULDBLOCK ? ERROR_ALREADY_EXISTS : 0;
        ::close(fd);
    }
    return handle;
}

DWORD GetLastError() { return lastError; }

void SetLastError(DWORD code) { lastError = code; }

BOOL CloseHandle(HANDLE handle) {
    if (!handle) return FALSE;
    if (handle->lockFile >= 0) ::close(handle->lockFile);
    delete handle;  // a running thread keeps its own share of the state
    return TRUE;
}

void Sleep(DWORD milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

}  // namespace plat
