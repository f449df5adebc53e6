// Heap allocations made by the process so far (see alloc_counter.cpp).
#pragma once

unsigned long long AllocationCount();
unsigned long long AllocatedBytes();
