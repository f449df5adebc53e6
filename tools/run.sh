#!/usr/bin/env bash
# Installs what is missing, builds Plaudo and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
# Without a display the program cannot show its window: say so before the
# build, build it anyway and name the way to start it.
headless=""
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    headless="No graphical display here: Plaudo needs one. Start it under a virtual display with: xvfb-run -a build/plaudo"
    echo "$headless (building it now)" >&2
fi
source tools/deps.sh
plaudo_install_deps
cmake -S . -B build -G Ninja -DPLAUDO_BUILD_TESTS=OFF >/dev/null
cmake --build build --target plaudo
if [ -n "$headless" ]; then
    echo "$headless" >&2
    exit 1
fi
exec ./build/plaudo
