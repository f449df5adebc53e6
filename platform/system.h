// Threads, events, the login name and the settings store.
#pragma once

#include "platform/types.h"

namespace plat {

// Threads and events.
using LPTHREAD_START_ROUTINE = DWORD (*)(void* parameter);
inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

// Starts a thread at once with the default stack (room for large buffers on
// it); null on failure. The handle may be closed at once: the thread runs
// on, detached, until it returns or the process ends.
HANDLE CreateThread(LPTHREAD_START_ROUTINE start, void* parameter);
HANDLE CreateEventA(BOOL manualReset, BOOL initialState);
BOOL SetEvent(HANDLE event);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
BOOL CloseHandle(HANDLE handle);

// The login name of the user running the program. size: in, the buffer's
// size; out, the characters written plus the NUL. FALSE when it is unknown
// (the buffer then holds an empty text) or does not fit.
BOOL GetUserNameA(char* buffer, DWORD* size);

// The settings store: a persistent per-user store of named byte strings
// under key paths.
using HKEY = struct KeyObject*;
using LSTATUS = long;
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001));
inline constexpr LSTATUS ERROR_SUCCESS = 0;
inline constexpr LSTATUS ERROR_FILE_NOT_FOUND = 2;
inline constexpr LSTATUS ERROR_ACCESS_DENIED = 5;
inline constexpr LSTATUS ERROR_MORE_DATA = 234;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;

// Opens the key, creating it (and its parents) where it is missing.
LSTATUS RegCreateKeyA(HKEY root, const char* subKey, HKEY* result);
// Reads a value's bytes into data (capacity *size). On success *size is the
// byte count. ERROR_MORE_DATA when it does not fit, ERROR_FILE_NOT_FOUND
// when there is no such value.
LSTATUS RegQueryValueExA(HKEY key, const char* valueName, DWORD* reserved, DWORD* type, std::uint8_t* data,
                         DWORD* size);
// Stores a value, replacing an earlier one of that name whatever its type.
LSTATUS RegSetValueExA(HKEY key, const char* valueName, DWORD reserved, DWORD type, const std::uint8_t* data,
                       DWORD size);
LSTATUS RegCloseKey(HKEY key);

}  // namespace plat
