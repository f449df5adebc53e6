// Threads and events.
#pragma once

#include "platform/types.h"

#ifdef _WIN32

namespace plat {
using ::LPSECURITY_ATTRIBUTES;
using ::LPTHREAD_START_ROUTINE;

using ::CloseHandle;
using ::CreateEventA;
using ::CreateMutexA;
using ::GetLastError;
using ::SetLastError;
using ::CreateThread;
using ::SetEvent;
using ::Sleep;
using ::WaitForSingleObject;
}  // namespace plat

#else

namespace plat {

struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
using LPTHREAD_START_ROUTINE = DWORD(WINAPI*)(LPVOID parameter);

inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

// Starts a thread at once; null on failure. Only the default security, the
// default stack (which has room for large buffers) and no creation flags
// are supported; threadId may be null. The handle may be closed at once:
// the thread runs on, detached, until it returns or the process ends.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD creationFlags, DWORD* threadId);
// An unnamed event with the default security.
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState, LPCSTR name);
// A named mutex of the user's, used here for what its existence tells: when
// one of that name exists already, GetLastError gives ERROR_ALREADY_EXISTS
// afterwards (0 otherwise). On this backend a named mutex exists while the
// process that made it holds its handle (it goes with the process), and
// copies that share a settings store share the names; ownership is not
// supported (initialOwner must be FALSE), and a handle to one that exists
// already does not keep it in being.
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCSTR name);
// The calling thread's error code of the last call that sets one here
// (CreateMutexA); the socket layer keeps its own (WSAGetLastError).
DWORD GetLastError();
void SetLastError(DWORD code);
BOOL SetEvent(HANDLE event);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
BOOL CloseHandle(HANDLE handle);
// Suspends the calling thread for about milliseconds.
void Sleep(DWORD milliseconds);

}  // namespace plat

#endif
