#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Plaudo
# need, where they are missing. Sourced by run.sh and test.sh.
plaudo_install_deps() {
    local packages=(
        build-essential cmake ninja-build pkg-config
        qt6-base-dev qt6-svg-dev libgl-dev fonts-dejavu-core
        appstream desktop-file-utils groff-base man-db
        libgtest-dev libgmock-dev libbenchmark-dev
        xvfb xauth xdotool x11-utils openbox libx11-dev
        dbus-daemon
    )
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
