// Basic types and constants of the platform API.
//
// The program talks to the operating system only through the headers in
// platform/. Every operation there stands for one Win32 call and keeps its
// name, its arguments and its meaning, so that a Windows backend is a thin
// forwarder and the Qt backend reproduces the behaviour the program relies
// on. Constants carry their Win32 values.
#pragma once

#include <cstdint>

namespace plat {

using BOOL = int;
using UINT = unsigned int;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using INT_PTR = std::intptr_t;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

struct WindowObject;       // a top-level window, dialog or control
struct AcceleratorObject;  // a loaded accelerator table
struct IconObject;         // a loaded icon
struct ModuleObject;       // the program's module (its resources)
struct KernelObject;       // a thread or an event

using HWND = WindowObject*;
using HACCEL = AcceleratorObject*;
using HICON = IconObject*;
using HINSTANCE = ModuleObject*;
using HANDLE = KernelObject*;

inline constexpr WORD LOWORD(std::uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
inline constexpr WORD HIWORD(std::uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
inline constexpr WPARAM MAKEWPARAM(WORD low, WORD high) {
    return static_cast<WPARAM>(low) | (static_cast<WPARAM>(high) << 16);
}
inline constexpr LPARAM MAKELPARAM(WORD low, WORD high) {
    return static_cast<LPARAM>(static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16));
}

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

}  // namespace plat
