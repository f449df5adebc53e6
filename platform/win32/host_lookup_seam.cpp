// The tests' name server. The program calls the SDK's gethostbyname and
// WSAAsyncGetHostByName itself, through the import table of the process's
// executable; in a test process those entries lead here (and
// WSACancelAsyncRequest too, for the lookups started here). Without a
// lookup set, and for dotted addresses, the calls go on to the system.
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#include "platform/sockets.h"
#include "platform/win32/backend.h"
#include "platform/testing.h"
#include "platform/window.h"

namespace plat {
namespace {

using Lookup = std::function<int(const std::string&, std::uint32_t*)>;
using GetHostByName = hostent*(WSAAPI*)(const char*);
using AsyncGetHostByName = HANDLE(WSAAPI*)(HWND, u_int, const char*, char*, int);
using CancelAsyncRequest = int(WSAAPI*)(HANDLE);

// The system's own, taken from the library before the redirection.
GetHostByName systemGetHostByName;
AsyncGetHostByName systemAsyncGetHostByName;
CancelAsyncRequest systemCancelAsyncRequest;

// Guards lookup and the lookups under way. Never destroyed: a lookup's
// thread may still wait for the test's function when the process ends.
std::mutex& seamMutex = *new std::mutex;
Lookup lookup;
std::set<std::uintptr_t>& running = *new std::set<std::uintptr_t>;
// The handles of these lookups: far above the system's, which count up
// from 1.
std::uintptr_t lastTask = 0x40000000;

// The test's lookup, or none for a dotted address or when none is set.
Lookup CurrentLookup(const char* name) {
    if (!name || ::inet_addr(name) != INADDR_NONE) return {};
    std::lock_guard<std::mutex> lock(seamMutex);
    return lookup;
}

// Lays out a host entry with one address in buf as the system does: the
// entry, the empty alias list, the address list, the address, the name.
// Returns the bytes it takes; writes nothing when they do not fit.
int PutHostEntry(const std::string& name, std::uint32_t address, char* buf, int buflen) {
    struct Layout {
        hostent entry;
        char* aliases[1];
        char* addresses[2];
        std::uint32_t address;
    };
    const int needed = static_cast<int>(sizeof(Layout) + name.size() + 1);
    if (!buf || needed > buflen) return needed;
    auto* layout = reinterpret_cast<Layout*>(buf);
    char* text = buf + sizeof(Layout);
    std::memcpy(text, name.c_str(), name.size() + 1);
    layout->address = address;
    layout->aliases[0] = nullptr;
    layout->addresses[0] = reinterpret_cast<char*>(&layout->address);
    layout->addresses[1] = nullptr;
    layout->entry.h_name = text;
    layout->entry.h_aliases = layout->aliases;
    layout->entry.h_addrtype = AF_INET;
    layout->entry.h_length = 4;
    layout->entry.h_addr_list = layout->addresses;
    return needed;
}

hostent* WSAAPI SeamGetHostByName(const char* name) {
    const Lookup ask = CurrentLookup(name);
    if (!ask) return systemGetHostByName(name);
    std::uint32_t address = 0;
    if (const int error = ask(name, &address)) {
        WSASetLastError(error);
        return nullptr;
    }
    // One result per thread, valid until the thread's next lookup.
    alignas(hostent) thread_local char result[512];
    if (PutHostEntry(name, address, result, sizeof result) > static_cast<int>(sizeof result)) {
        WSASetLastError(WSAENOBUFS);
        return nullptr;
    }
    return reinterpret_cast<hostent*>(result);
}

void AnswerLater(std::uintptr_t task, Lookup ask, HWND window, UINT message, std::string name, char* buf, int buflen) {
    std::uint32_t address = 0;
    int error = ask(name, &address);
    std::lock_guard<std::mutex> lock(seamMutex);
    if (!running.erase(task)) return;  // cancelled: the buffer is not touched again
    int needed = 0;
    if (error == 0) {
        needed = PutHostEntry(name, address, buf, buflen);
        if (needed > buflen) error = WSAENOBUFS;
    }
    PostMessageA(window, message, static_cast<WPARAM>(task),
                 MAKELPARAM(static_cast<WORD>(needed), static_cast<WORD>(error)));
}

HANDLE WSAAPI SeamAsyncGetHostByName(HWND window, u_int message, const char* name, char* buf, int buflen) {
    const Lookup ask = CurrentLookup(name);
    if (!ask) return systemAsyncGetHostByName(window, message, name, buf, buflen);
    std::uintptr_t task;
    {
        std::lock_guard<std::mutex> lock(seamMutex);
        task = ++lastTask;
        running.insert(task);
    }
    try {
        std::thread(AnswerLater, task, ask, window, message, std::string(name), buf, buflen).detach();
    } catch (const std::system_error&) {
        std::lock_guard<std::mutex> lock(seamMutex);
        running.erase(task);
        WSASetLastError(WSAENOBUFS);
        return nullptr;
    }
    return reinterpret_cast<HANDLE>(task);
}

int WSAAPI SeamCancelAsyncRequest(HANDLE handle) {
    const auto task = reinterpret_cast<std::uintptr_t>(handle);
    {
        std::lock_guard<std::mutex> lock(seamMutex);
        if (running.erase(task)) return 0;
        if (task > 0x40000000 && task <= lastTask) {
            WSASetLastError(WSAEALREADY);  // answered already
            return SOCKET_ERROR;
        }
    }
    return systemCancelAsyncRequest(handle);
}

// Points the executable's import of function from dll at replacement.
void Redirect(const char* dll, const char* function, void* replacement) {
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
    const FARPROC target = GetProcAddress(GetModuleHandleA(dll), function);
    if (!base || !target) return;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* module = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         imports.VirtualAddress && module->Name; ++module) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + module->Name), dll) != 0) continue;
        for (auto* entry = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->FirstThunk); entry->u1.Function;
             ++entry) {
            if (reinterpret_cast<FARPROC>(entry->u1.Function) != target) continue;
            DWORD protection;
            if (!VirtualProtect(&entry->u1.Function, sizeof entry->u1.Function, PAGE_READWRITE, &protection))
                continue;
            entry->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            VirtualProtect(&entry->u1.Function, sizeof entry->u1.Function, protection, &protection);
        }
    }
}

template <typename Function>
Function SystemFunction(const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ws2_32.dll"), name)));
}

}  // namespace

void win32::RedirectHostLookups() {
    systemGetHostByName = SystemFunction<GetHostByName>("gethostbyname");
    systemAsyncGetHostByName = SystemFunction<AsyncGetHostByName>("WSAAsyncGetHostByName");
    systemCancelAsyncRequest = SystemFunction<CancelAsyncRequest>("WSACancelAsyncRequest");
    Redirect("ws2_32.dll", "gethostbyname", reinterpret_cast<void*>(SeamGetHostByName));
    Redirect("ws2_32.dll", "WSAAsyncGetHostByName", reinterpret_cast<void*>(SeamAsyncGetHostByName));
    Redirect("ws2_32.dll", "WSACancelAsyncRequest", reinterpret_cast<void*>(SeamCancelAsyncRequest));
}

namespace test {

void SetHostLookup(std::function<int(const std::string& name, std::uint32_t* address)> newLookup) {
    std::lock_guard<std::mutex> lock(seamMutex);
    lookup = std::move(newLookup);
}

}  // namespace test
}  // namespace plat
