#!/usr/bin/env bash
# Cross-builds Plaudo for Windows and runs its tests under Wine 32-bit on a
# virtual display, in a Wine prefix of its own (build-windows/wine); then
# the tests of the Linux build chatting with the Windows build and finding
# its relay (and the other way round), whose parts it builds in build/
# (configured with the tests, whatever tools/run.sh or tools/test.sh left
# there). Every Wine process it starts is ended by the
# prefix's own wineserver.
#   tools/test-windows.sh [CTEST_ARGUMENTS...]
set -euo pipefail
cd "$(dirname "$0")/.."
started=$(date +%s)
tools/build-windows.sh

source tools/wine-session.sh
trap plaudo_wine_stop EXIT
trap "exit 143" INT TERM
plaudo_wine_start build-windows/wine

ctest --test-dir build-windows --output-on-failure -j "$(nproc)" "$@"
# tools/run.sh configures build/ without the tests: they are switched on
# again, as tools/test.sh does.
source tools/deps.sh
plaudo_install_deps
cmake -S . -B build -G Ninja -DPLAUDO_BUILD_TESTS=ON >/dev/null
cmake --build build --target test_interop test_interop_find_relays interop_peer
PLAUDO_INTEROP_REQUIRED=1 ctest --test-dir build --output-on-failure -L '^interop(_find_relays)?$'
echo "Windows stage: $(( $(date +%s) - started )) s"
