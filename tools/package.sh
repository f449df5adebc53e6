#!/usr/bin/env bash
# Builds every package from this checkout into build-packages/, installing
# what is missing, and prints their paths:
#   plaudo_VERSION_amd64.deb, plaudo-relay_VERSION_amd64.deb  (Debian 12)
#   Plaudo-VERSION-setup.exe, Plaudo-VERSION-win32.zip        (Windows)
# The Debian packages come from a build of their own (build-packages/linux,
# installed to /usr); the Windows ones from build-windows/.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/deps.sh
plaudo_install_deps
plaudo_install_package_deps

out="$PWD/build-packages"
mkdir -p "$out"
rm -f "$out"/*.deb "$out"/*.exe "$out"/*.zip

cmake -S . -B "$out/linux" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
    -DPLAUDO_SYSTEMD_UNIT_DIR=/lib/systemd/system -DPLAUDO_BUILD_TESTS=OFF >/dev/null
cmake --build "$out/linux"
(cd "$out/linux" && cpack -G DEB -B "$out" >/dev/null)

tools/build-windows.sh
rm -f build-windows/Plaudo-*-setup.exe
cmake --build build-windows --target installer
cp build-windows/Plaudo-*-setup.exe "$out/"
(cd build-windows && cpack -G ZIP -B "$out" >/dev/null)
rm -rf "$out/_CPack_Packages"

ls -1 "$out"/*.deb "$out"/*.exe "$out"/*.zip
