// WSAAsyncGetHostByName on a worker thread: the thread asks the resolver,
// puts the result into the caller's buffer and posts the caller's message,
// unless the task has been cancelled by then; a cancelled task's late
// result is dropped and the buffer is never touched again. A dotted
// address is answered at once, without a thread.
#include "platform/qt/sockets_posix.h"
#include "platform/sockets.h"
#include "platform/window.h"

#include <arpa/inet.h>

#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_set>

namespace plat {
namespace {

constexpr int kMaxAddresses = 35;

// Tasks under way, by number. Never destroyed: a worker whose task was
// cancelled may still be waiting for the resolver when the process ends.
struct Tasks {
    std::mutex mutex;
    std::unordered_set<std::uintptr_t> running;  // guarded by mutex
    std::uintptr_t last = 0;                     // guarded by mutex
};
Tasks& tasks = *new Tasks;

// Lays a hostent and what it points to out in buf: the entry, the alias
// list (empty), the address list, the addresses, the name. Returns the
// bytes it needs; writes nothing when that is more than buflen.
int PutHostEntry(const std::string& name, const std::uint32_t* addresses, int count, char* buf, int buflen) {
    const int entryBytes = sizeof(hostent);
    const int aliasBytes = sizeof(char*);
    const int listBytes = static_cast<int>(sizeof(char*)) * (count + 1);
    const int addressBytes = 4 * count;
    const int needed = entryBytes + aliasBytes + listBytes + addressBytes + static_cast<int>(name.size()) + 1;
    if (needed > buflen) return needed;

    auto* entry = reinterpret_cast<hostent*>(buf);
    auto** aliases = reinterpret_cast<char**>(buf + entryBytes);
    auto** list = reinterpret_cast<char**>(buf + entryBytes + aliasBytes);
    char* address = buf + entryBytes + aliasBytes + listBytes;
    char* text = address + addressBytes;
    aliases[0] = nullptr;
    for (int i = 0; i < count; ++i) {
        std::memcpy(address + 4 * i, &addresses[i], 4);
        list[i] = address + 4 * i;
    }
    list[count] = nullptr;
    std::memcpy(text, name.c_str(), name.size() + 1);
    entry->h_name = text;
    entry->h_aliases = aliases;
    entry->h_addrtype = static_cast<short>(AF_INET);
    entry->h_length = 4;
    entry->h_addr_list = list;
    return needed;
}

// Puts the result into buf and posts it.
void Answer(std::uintptr_t task, HWND hwnd, UINT msg, const std::string& name, int error,
            const std::uint32_t* addresses, int count, char* buf, int buflen) {
    int needed = 0;
    if (error == 0) {
        needed = PutHostEntry(name, addresses, count, buf, buflen);
        if (needed > buflen) error = WSAENOBUFS;
    }
    PostMessageA(hwnd, msg, static_cast<WPARAM>(task),
                 MAKELPARAM(static_cast<WORD>(needed), static_cast<WORD>(error)));
}

void RunLookup(std::uintptr_t task, HWND hwnd, UINT msg, std::string name, char* buf, int buflen) {
    std::uint32_t addresses[kMaxAddresses];
    int count = 0;
    int error = qt::ResolveIPv4(name.c_str(), addresses, kMaxAddresses, &count);

    std::lock_guard lock(tasks.mutex);
    if (!tasks.running.erase(task)) return;  // cancelled
    Answer(task, hwnd, msg, name, error, addresses, count, buf, buflen);
}

}  // namespace

HANDLE WSAAsyncGetHostByName(HWND hwnd, UINT msg, const char* name, char* buf, int buflen) {
    if (!name || !buf || buflen <= 0) {
        WSASetLastError(WSAEFAULT);
        return nullptr;
    }
    std::uintptr_t task;
    std::uint32_t dotted;
    {
        std::lock_guard lock(tasks.mutex);
        task = ++tasks.last;
        // A dotted address needs no resolver: it is answered at once.
        if (::inet_pton(AF_INET, name, &dotted) == 1) {
            Answer(task, hwnd, msg, name, 0, &dotted, 1, buf, buflen);
            return reinterpret_cast<HANDLE>(task);
        }
        tasks.running.insert(task);
    }
    try {
        std::thread(RunLookup, task, hwnd, msg, std::string(name), buf, buflen).detach();
    } catch (const std::system_error&) {
        std::lock_guard lock(tasks.mutex);
        tasks.running.erase(task);
        WSASetLastError(WSAENOBUFS);
        return nullptr;
    }
    return reinterpret_cast<HANDLE>(task);
}

int WSACancelAsyncRequest(HANDLE handle) {
    const auto task = reinterpret_cast<std::uintptr_t>(handle);
    std::lock_guard lock(tasks.mutex);
    if (tasks.running.erase(task)) return 0;
    // A task of ours that has ended: its result is posted already.
    WSASetLastError(task != 0 && task <= tasks.last ? WSAEALREADY : WSAEINVAL);
    return SOCKET_ERROR;
}

}  // namespace plat
