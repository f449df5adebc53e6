/*
 * Subtracts a monotonic start time inherited through the environment from the current one.
 */
#include "startup_probe.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

void ReportStartup() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    long long now = static_cast<long long>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    const char* t0 = std::getenv("PLAUDO_BENCH_T0");
    long long start = t0 ? std::atoll(t0) : now;
    std::printf("startup_us %lld\n", (now - start) / 1000);
    // _exit does not flush stdio, so a piped line would be lost without this.
    std::fflush(stdout);
    _exit(0);
}
