#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Plaudo
# need, where they are missing. Sourced by run.sh, test.sh and the Windows
# build's scripts.
plaudo_install_packages() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        # A Debian installed with a root password has no sudo.
        if ! command -v sudo >/dev/null; then
            echo "sudo is missing: as root, run apt-get install ${missing[*]}" >&2
            return 1
        fi
        sudo="sudo"
    fi
    echo "Installing: ${missing[*]}"
    # wine32 is a package of the i386 architecture.
    if printf '%s\n' "${missing[@]}" | grep -q ':i386$' && ! dpkg --print-foreign-architectures | grep -qx i386; then
        $sudo dpkg --add-architecture i386
    fi
    $sudo apt-get update -qq
    # Daemons that come with a package (avahi-daemon) are for the tests,
    # which start their own inside network namespaces: the package's own
    # service is not started on this machine's network.
    local hold=""
    if [ ! -e /usr/sbin/policy-rc.d ]; then
        hold=/usr/sbin/policy-rc.d
        printf '#!/bin/sh\nexit 101\n' | $sudo tee "$hold" >/dev/null
        $sudo chmod +x "$hold"
    fi
    local status=0
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" || status=$?
    [ -n "$hold" ] && $sudo rm -f "$hold"
    return $status
}

plaudo_install_deps() {
    plaudo_install_packages \
        build-essential cmake ninja-build pkg-config \
        qt6-base-dev qt6-svg-dev qt6-translations-l10n libgl-dev fonts-dejavu-core \
        appstream desktop-file-utils groff-base man-db \
        libgtest-dev libgmock-dev libbenchmark-dev \
        xvfb xauth xdotool x11-utils openbox libx11-dev \
        dbus-daemon dbus-bin libavahi-client-dev \
        avahi-daemon avahi-utils iproute2 util-linux mount hostname
}

# The cross build for 32-bit Windows: MinGW-w64 in its posix thread
# flavour, GoogleTest's sources, and Wine 32-bit on a virtual display to
# run the tests, with Wine's own fonts (Tahoma among them, the font the
# dialogs are laid out for; without it Wine puts a wider one in its place).
plaudo_install_windows_deps() {
    plaudo_install_packages \
        cmake ninja-build g++-mingw-w64-i686-posix binutils-mingw-w64-i686 googletest \
        wine wine32:i386 fonts-wine xvfb xauth x11-utils openbox
}

# Making the packages and testing them: dpkg-shlibdeps and file for the
# Debian packages' dependencies, lintian, NSIS for the Windows installer;
# unzip, xdotool, systemd-analyze and the manual's index for their tests.
plaudo_install_package_deps() {
    plaudo_install_packages \
        dpkg-dev file lintian nsis unzip xdotool systemd man-db desktop-file-utils
}
