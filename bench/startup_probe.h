// Start-up probes: started by startup_bench with PLAUDO_BENCH_T0 set to the
// CLOCK_MONOTONIC time (nanoseconds) just before it started the process.
#pragma once

// On the first call: prints "startup_us N", the microseconds since
// PLAUDO_BENCH_T0, and ends the process at once with exit code 0.
void ReportStartup();
