// Memory taken from the system and given back to it, page by page: for
// buffers that must return to the system when they are freed, whatever the
// C library's allocator would keep.
#pragma once

#include "platform/types.h"

#ifdef _WIN32

namespace plat {
using ::VirtualAlloc;
using ::VirtualFree;
}  // namespace plat

#else

namespace plat {

inline constexpr DWORD MEM_COMMIT = 0x1000;
inline constexpr DWORD MEM_RESERVE = 0x2000;
inline constexpr DWORD MEM_RELEASE = 0x8000;
inline constexpr DWORD PAGE_READWRITE = 0x04;

// New zeroed pages, readable and writable. Only address null,
// MEM_COMMIT | MEM_RESERVE and PAGE_READWRITE are supported; null on
// failure. A page takes memory only once it is touched.
LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect);
// Gives back all of a block that VirtualAlloc returned: size 0 and
// MEM_RELEASE only.
BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType);

}  // namespace plat

#endif
