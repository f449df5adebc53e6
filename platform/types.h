// Basic types and constants of the platform API.
//
// The program talks to the operating system only through the headers in
// platform/. Each of them is a small subset of the Win32 SDK: built for
// Windows it takes the SDK's own types, constants and functions into
// namespace plat; built for the Qt backend it declares the same names with
// the same values and meanings, implemented in platform/qt/. The program
// uses the constants unqualified (they are macros on Windows) and brings
// the rest in with `using namespace plat`.
#pragma once

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>  // before windows.h, which would bring the old socket API
#include <windows.h>

namespace plat {
using ::BOOL;
using ::BYTE;
using ::DWORD;
using ::HACCEL;
using ::HANDLE;
using ::HCURSOR;
using ::HICON;
using ::HINSTANCE;
using ::HWND;
using ::INT_PTR;
using ::LONG;
using ::LONG_PTR;
using ::LPARAM;
using ::LPCSTR;
using ::LPSTR;
using ::LPVOID;
using ::LRESULT;
using ::POINT;
using ::RECT;
using ::SHORT;
using ::SIZE_T;
using ::UINT;
using ::UINT_PTR;
using ::WORD;
using ::WPARAM;
}  // namespace plat

#else

#include <cstddef>
#include <cstdint>

// Calling conventions: __stdcall on 32-bit Windows, nothing here.
#define CALLBACK
#define WINAPI

namespace plat {

using BOOL = int;
using SHORT = std::int16_t;
using UINT = unsigned int;
using UINT_PTR = std::uintptr_t;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using LONG_PTR = std::intptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using INT_PTR = std::intptr_t;
using SIZE_T = std::size_t;
using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

struct WindowObject;       // a top-level window, dialog or control
struct AcceleratorObject;  // a loaded accelerator table
struct IconObject;         // a loaded icon
struct ModuleObject;       // the program's module (its resources)
struct CursorObject;       // a mouse pointer's shape
struct KernelObject;       // a thread or an event

using HWND = WindowObject*;
using HACCEL = AcceleratorObject*;
using HICON = IconObject*;
using HINSTANCE = ModuleObject*;
using HCURSOR = CursorObject*;
using HANDLE = KernelObject*;

inline constexpr WORD LOWORD(std::uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
inline constexpr WORD HIWORD(std::uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
inline constexpr WPARAM MAKEWPARAM(WORD low, WORD high) {
    return static_cast<WPARAM>(low) | (static_cast<WPARAM>(high) << 16);
}
inline constexpr LPARAM MAKELPARAM(WORD low, WORD high) {
    return static_cast<LPARAM>(static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16));
}

// A resource named by its number stands in a name argument as that number.
inline LPSTR MAKEINTRESOURCEA(WORD id) { return reinterpret_cast<LPSTR>(static_cast<std::uintptr_t>(id)); }
inline bool IS_INTRESOURCE(LPCSTR name) { return (reinterpret_cast<std::uintptr_t>(name) >> 16) == 0; }

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct POINT {
    LONG x;
    LONG y;
};

// System error codes (GetLastError, the registry's results).
inline constexpr long ERROR_SUCCESS = 0;
inline constexpr long ERROR_FILE_NOT_FOUND = 2;
inline constexpr long ERROR_PATH_NOT_FOUND = 3;
inline constexpr long ERROR_ACCESS_DENIED = 5;
inline constexpr long ERROR_INVALID_PARAMETER = 87;
inline constexpr long ERROR_DISK_FULL = 112;
inline constexpr long ERROR_ALREADY_EXISTS = 183;

}  // namespace plat

#endif
