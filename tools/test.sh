#!/usr/bin/env bash
# Installs what is missing, builds Plaudo and its tests and runs them all.
#   tools/test.sh                     normal build (build/)
#   tools/test.sh --sanitize address  AddressSanitizer + UndefinedBehaviorSanitizer (build-address/)
#   tools/test.sh --sanitize thread   ThreadSanitizer (build-thread/)
set -euo pipefail
cd "$(dirname "$0")/.."
sanitize=""
if [ "${1:-}" = "--sanitize" ]; then sanitize="${2:?address or thread}"; fi
source tools/deps.sh
plaudo_install_deps

build=build${sanitize:+-$sanitize}
# tools/run.sh shares build/ with the tests switched off: switch them on again.
cmake -S . -B "$build" -G Ninja -DPLAUDO_SANITIZE="$sanitize" -DPLAUDO_BUILD_TESTS=ON >/dev/null
cmake --build "$build"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tools/tsan.supp}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tools/lsan.supp}"
jobs=$(nproc)
# A run that finds no tests has tested nothing: that is a failure.
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs"
