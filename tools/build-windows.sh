#!/usr/bin/env bash
# Cross-builds the Windows program on Debian 12, installing what is
# missing: build-windows/plaudo.exe, a 32-bit GUI program that needs no DLL
# beside it, and the Windows tests (tools/test-windows.sh runs them).
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/deps.sh
plaudo_install_windows_deps

cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake >/dev/null
cmake --build build-windows
