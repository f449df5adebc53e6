// Counts the heap allocations of the whole process: malloc, calloc and
// realloc are taken over here and handed on to the C library's own
// allocator. operator new goes through malloc, so it is counted too.
#include "alloc_counter.h"

#include <atomic>
#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);
}

namespace {
std::atomic<unsigned long long> allocations{0};
std::atomic<unsigned long long> allocatedBytes{0};
}  // namespace

unsigned long long AllocationCount() { return allocations.load(std::memory_order_relaxed); }
unsigned long long AllocatedBytes() { return allocatedBytes.load(std::memory_order_relaxed); }

extern "C" {
void* malloc(std::size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    allocatedBytes.fetch_add(n, std::memory_order_relaxed);
    return __libc_malloc(n);
}
void* calloc(std::size_t count, std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    allocatedBytes.fetch_add(count * size, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    allocatedBytes.fetch_add(n, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}
void free(void* p) { __libc_free(p); }
}
