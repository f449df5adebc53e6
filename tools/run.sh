#!/usr/bin/env bash
# Installs what is missing, builds Plaudo and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/deps.sh
plaudo_install_deps
cmake -S . -B build -G Ninja -DPLAUDO_BUILD_TESTS=OFF >/dev/null
cmake --build build --target plaudo
exec ./build/plaudo
