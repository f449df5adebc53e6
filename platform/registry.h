// The settings store: a persistent per-user store of named byte strings
// under key paths (the registry on Windows; one INI file per user on the
// Qt backend).
#pragma once

#include "platform/types.h"

#ifdef _WIN32

namespace plat {
using ::HKEY;
using ::LSTATUS;

using ::RegCloseKey;
using ::RegCreateKeyA;
using ::RegQueryValueExA;
using ::RegSetValueExA;
}  // namespace plat

#else

#include <cstdint>

namespace plat {

using HKEY = struct KeyObject*;
using LSTATUS = long;
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001));
inline constexpr LSTATUS ERROR_MORE_DATA = 234;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;

// Opens the key, creating it (and its parents) where it is missing.
LSTATUS RegCreateKeyA(HKEY root, LPCSTR subKey, HKEY* result);
// Reads a value's bytes into data (capacity *size). On success *size is the
// byte count. ERROR_MORE_DATA when it does not fit, ERROR_FILE_NOT_FOUND
// when there is no such value.
LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
// Stores a value, replacing an earlier one of that name whatever its type.
LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LSTATUS RegCloseKey(HKEY key);

}  // namespace plat

#endif

namespace plat {

// Our own on both backends, not an SDK call: where a key of the store
// lives, for a person to read (the settings file on the Qt backend,
// "HKEY_CURRENT_USER\<key>" in the registry), into buffer as a
// NUL-terminated Windows-1252 text cut to fit its size bytes.
void DescribeKeyLocation(HKEY root, LPCSTR subKey, LPSTR buffer, DWORD size);

}  // namespace plat
