// VirtualAlloc and VirtualFree on anonymous mappings. munmap needs the
// length that VirtualFree is not given, so each block has one page in front
// that holds it.
#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace plat {
namespace {

std::size_t PageSize() {
    static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

}  // namespace

LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect) {
    if (address || size == 0 || allocationType != (MEM_COMMIT | MEM_RESERVE) || protect != PAGE_READWRITE)
        return nullptr;
    const std::size_t page = PageSize();
    if (size > static_cast<SIZE_T>(-1) - 2 * page) return nullptr;
    const std::size_t length = page + (size + page - 1) / page * page;
    void* block = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return nullptr;
    std::memcpy(block, &length, sizeof length);
    return static_cast<char*>(block) + page;
}

BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType) {
    if (!address || size != 0 || freeType != MEM_RELEASE) return FALSE;
    char* block = static_cast<char*>(address) - PageSize();
    std::size_t length;
    std::memcpy(&length, block, sizeof length);
    return ::munmap(block, length) == 0 ? TRUE : FALSE;
}

}  // namespace plat
