#!/usr/bin/env bash
# Builds the packages (tools/package.sh) and tests them as their users meet
# them:
# - the Debian packages: lintian, their files and computed dependencies,
#   then installed on this machine with apt-get, tried, and purged; the
#   machine is left as it was (this needs root, or sudo);
# - the Windows installer in a fresh Wine prefix: a silent install, the
#   start menu entry, the uninstall entry, the installed program started
#   and quit, a silent uninstall that leaves the user's settings;
# - the Windows zip: unpacked, both programs started.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/package.sh >/dev/null
out="$PWD/build-packages"
version=$(sed -n 's/^set(PLAUDO_VERSION \([0-9.]*\))$/\1/p' cmake/version.cmake)
program_deb="$out/plaudo_${version}_amd64.deb"
relay_deb="$out/plaudo-relay_${version}_amd64.deb"

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

# --- The Debian packages as files --------------------------------------

# lintian: no error and no warning. The informational tags kept: the
# .comment section that the C runtime's start files bring into every
# program, and a systemd unit without an init.d script beside it (the
# relay's service is for systemd only). Any other tag fails.
kept='^I: [a-z-]+: (binary-has-unneeded-section \.comment \[usr/bin/plaudo(-relay)?\]|package-supports-alternative-init-but-no-init\.d-script \[lib/systemd/system/plaudo-relay(@)?\.service\])$'
if ! report=$(lintian --fail-on none --display-info --pedantic "$program_deb" "$relay_deb" 2>/dev/null); then
    fail "lintian did not run"
elif tags=$(grep -Ev "$kept" <<<"$report"); then
    fail "lintian:"$'\n'"$tags"
else
    pass "lintian: $(grep -c . <<<"$report") informational tags, all of them known"
fi

# Every file each package holds, and nothing else.
expect_files() {
    local deb=$1
    shift
    local listed
    listed=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./|/|' | sort)
    local wanted
    wanted=$(printf '%s\n' "$@" | sort)
    if [ "$listed" = "$wanted" ]; then
        pass "$(basename "$deb") holds its files"
    else
        fail "$(basename "$deb") holds other files than expected:"$'\n'"$(diff <(echo "$wanted") <(echo "$listed") | grep '^[<>]')"
    fi
}
icons=()
for size in 16 32 48 64 128 256; do icons+=("/usr/share/icons/hicolor/${size}x${size}/apps/org.plaudo.Plaudo.png"); done
expect_files "$program_deb" /usr/bin/plaudo /usr/share/applications/org.plaudo.Plaudo.desktop \
    /usr/share/metainfo/org.plaudo.Plaudo.metainfo.xml /usr/share/man/man1/plaudo.1.gz \
    /usr/share/doc/plaudo/copyright /usr/share/doc/plaudo/changelog.gz \
    /usr/share/icons/hicolor/scalable/apps/org.plaudo.Plaudo.svg "${icons[@]}"
expect_files "$relay_deb" /usr/bin/plaudo-relay /usr/share/man/man1/plaudo-relay.1.gz \
    /usr/share/doc/plaudo-relay/copyright /usr/share/doc/plaudo-relay/changelog.gz \
    /lib/systemd/system/plaudo-relay.service /lib/systemd/system/plaudo-relay@.service \
    /etc/plaudo-relay/plaudo-relay.conf

# Dependencies as dpkg-shlibdeps computed them: the chat program on Qt's
# widgets, the relay on no Qt package at all.
program_depends=$(dpkg-deb --field "$program_deb" Depends)
relay_depends=$(dpkg-deb --field "$relay_deb" Depends)
for wanted in 'libc6 (>= ' 'libstdc++6 (>= ' 'libqt6widgets6 (>= ' 'libqt6dbus6 (>= '; do
    [[ "$program_depends" == *"$wanted"* ]] || fail "plaudo does not depend on ${wanted%% *}: $program_depends"
done
[[ "$relay_depends" == *'libc6 (>= '* ]] || fail "plaudo-relay does not depend on libc6: $relay_depends"
if grep -qi qt <<<"$relay_depends"; then fail "plaudo-relay depends on Qt: $relay_depends"; fi
pass "dependencies: plaudo: $program_depends; plaudo-relay: $relay_depends"

# --- Installed on this machine, then purged ----------------------------

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
apt_get() { DEBIAN_FRONTEND=noninteractive $sudo apt-get -qq -o DPkg::Lock::Timeout=600 "$@" >/dev/null; }

# What enabling units and the packages' own files leave behind, listed.
systemd_state() {
    { find /etc/systemd/system /var/lib/systemd/deb-systemd-helper-enabled \
        /var/lib/systemd/deb-systemd-helper-masked 2>/dev/null || true; } | sort
}
package_files=$( (dpkg-deb --contents "$program_deb"; dpkg-deb --contents "$relay_deb") |
    awk '{print $6}' | sed 's|^\./|/|; s|/$||' | grep -v '^$' | sort -u)
present() { while read -r path; do if [ -e "$path" ]; then echo "$path"; fi; done <<<"$package_files"; }
installed_packages() { dpkg-query -W -f '${db:Status-Abbrev} ${Package}\n' | awk '$1 ~ /^.i/ {print $2}' | sort; }

# The room enabled on 2049 starts from the installed files alone, without a
# 2049.conf: its unit's command line, in a network namespace of its own (so
# that nothing of the machine's network is touched) and with no system bus
# to be announced on, listens on 2049 and stops with 0 on SIGTERM.
room_starts() {
    local command log room code=0
    [ ! -e /etc/plaudo-relay/2049.conf ] || fail "/etc/plaudo-relay/2049.conf is there"
    command=$(sed -n 's/^ExecStart=//p' /lib/systemd/system/plaudo-relay@.service | sed 's/%i/2049/g')
    log=$(mktemp)
    # shellcheck disable=SC2086 # the command line is split as systemd splits it
    $sudo unshare --net env DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent $command 2>"$log" &
    room=$!
    for _ in $(seq 50); do
        if grep -q '^Info: listening on 0.0.0.0:2049$' "$log" || ! kill -0 $room 2>/dev/null; then break; fi
        sleep 0.1
    done
    $sudo kill -TERM $room 2>/dev/null || true
    wait $room || code=$?
    if grep -q '^Info: listening on 0.0.0.0:2049$' "$log" && [ $code -eq 0 ]; then
        pass "plaudo-relay@2049 runs from the installed files: $command"
    else
        fail "plaudo-relay@2049 ($command) ended with $code: $(cat "$log")"
    fi
    rm -f "$log"
}

# One test of this kind at a time on a machine; it removes only what it
# installed itself.
exec 9>/tmp/plaudo-package-install-test.lock
flock 9
if dpkg-query -W -f '${Status}' plaudo plaudo-relay 2>/dev/null | grep -qv "not-installed"; then
    fail "plaudo or plaudo-relay is installed here already: the install test would remove it"
else
    existing=$(present)
    state_before=$(systemd_state)
    packages_before=$(installed_packages)

    apt_get install -y "$program_deb" "$relay_deb"
    said=$(plaudo-relay --version)
    [ "$said" = "plaudo-relay $version" ] || fail "plaudo-relay --version says '$said'"
    man -w plaudo-relay >/dev/null || fail "man -w plaudo-relay finds no page"
    man -w plaudo >/dev/null || fail "man -w plaudo finds no page"
    entry=/usr/share/applications/org.plaudo.Plaudo.desktop
    verdict=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate $entry"
    [ -z "$verdict" ] || fail "desktop-file-validate $entry: $verdict"
    for unit in plaudo-relay.service plaudo-relay@.service; do
        verdict=$(systemd-analyze verify "/lib/systemd/system/$unit" 2>&1) || fail "systemd-analyze verify $unit: $verdict"
    done
    # Installing enables and starts nothing.
    if [ -n "$(find /etc/systemd/system -name 'plaudo-relay*' 2>/dev/null)" ]; then
        fail "installing enabled a relay: $(find /etc/systemd/system -name 'plaudo-relay*')"
    fi
    pass "installed with apt-get: plaudo-relay --version, the manual pages, the desktop entry, the units"

    # Rooms an administrator enabled stay enabled through an upgrade, and a
    # purge takes their links away.
    wants=/etc/systemd/system/multi-user.target.wants
    systemctl enable plaudo-relay.service plaudo-relay@2049.service >/dev/null 2>&1 ||
        fail "systemctl enable plaudo-relay plaudo-relay@2049"
    apt_get install -y --reinstall "$relay_deb"
    for unit in plaudo-relay.service plaudo-relay@2049.service; do
        [ -L "$wants/$unit" ] || fail "$unit is no longer enabled after an upgrade"
    done
    room_starts

    apt_get purge -y plaudo plaudo-relay
    # Dependencies apt-get brought in for them go too.
    brought=$(comm -13 <(echo "$packages_before") <(installed_packages))
    [ -z "$brought" ] || apt_get purge -y $brought
    left=$(comm -13 <(echo "$existing") <(present))
    [ -z "$left" ] || fail "purge left files behind:"$'\n'"$left"
    [ "$(systemd_state)" = "$state_before" ] ||
        fail "purge left systemd state behind:"$'\n'"$(diff <(echo "$state_before") <(systemd_state) | grep '^[<>]')"
    [ ! -e /etc/plaudo-relay ] || fail "purge left /etc/plaudo-relay behind"
    [ "$(installed_packages)" = "$packages_before" ] || fail "the installed packages differ after the purge"
    pass "purged: nothing of them is left"
fi
exec 9>&-

# --- The Windows installer and zip under Wine ---------------------------

source tools/wine-session.sh
trap plaudo_wine_stop EXIT
trap "exit 143" INT TERM
rm -rf "$out/wine" "$out/zip"
plaudo_wine_start "$out/wine"

drive_c="$WINEPREFIX/drive_c"
folder="$drive_c/Program Files/Plaudo"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Plaudo'
settings_key='HKCU\Software\PlaudoWin32'
reg_value() { wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | awk -v name="$2" '$1 == name {$1 = ""; $2 = ""; sub(/^ +/, ""); print}'; }

# Starts a plaudo.exe, waits for its window, closes it as a person would
# (Alt+F4) and expects exit code 0. The settings keep it from hosting a
# relay or connecting, so that no port of the machine matters.
start_and_quit() {
    local exe=$1 what=$2
    wine reg add "$settings_key" /v ServerAktiv /d False /f >/dev/null
    wine reg add "$settings_key" /v AutoConnect /d False /f >/dev/null
    tools/wine-run.sh "$exe" >/dev/null 2>&1 &
    local pid=$! window=""
    for _ in $(seq 150); do
        window=$(xdotool search --onlyvisible --name '^Plaudo V[0-9]' 2>/dev/null | head -n 1 || true)
        [ -n "$window" ] && break
        sleep 0.2
    done
    if [ -z "$window" ]; then
        fail "$what shows no main window"
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        return
    fi
    xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4
    local status=0
    for _ in $(seq 150); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.2
    done
    if kill -0 "$pid" 2>/dev/null; then
        fail "$what did not quit on Alt+F4"
        kill "$pid" 2>/dev/null || true
    fi
    wait "$pid" || status=$?
    [ "$status" -eq 0 ] || fail "$what quit with $status"
    pass "$what started, showed its window and quit with $status"
}

setup="$out/Plaudo-${version}-setup.exe"
wine "$setup" /S || fail "$(basename "$setup") /S failed: $?"
for file in plaudo.exe plaudo-relay.exe LICENSE.txt README.txt Uninstall.exe; do
    [ -f "$folder/$file" ] || fail "the installer did not install $file"
done
shortcut=$(find "$drive_c" -path '*/Start Menu/Programs/Plaudo.lnk' | head -n 1)
if [ -z "$shortcut" ]; then
    fail "no start menu entry Plaudo.lnk"
elif ! grep -aq 'Program Files\\Plaudo\\plaudo.exe' "$shortcut"; then
    fail "the start menu entry does not point at plaudo.exe"
fi
[ "$(reg_value "$uninstall_key" DisplayVersion)" = "$version" ] || fail "no uninstall entry of version $version"
[ "$(reg_value "$uninstall_key" UninstallString)" = '"C:\Program Files\Plaudo\Uninstall.exe"' ] ||
    fail "the uninstall entry names no uninstaller: $(reg_value "$uninstall_key" UninstallString)"
pass "the installer installed the programs, the start menu entry and the uninstall entry"
start_and_quit 'C:\Program Files\Plaudo\plaudo.exe' "the installed plaudo.exe"

# The uninstaller runs on from a copy of itself and ends by its own time.
wine "$folder/Uninstall.exe" /S || fail "Uninstall.exe /S failed: $?"
for _ in $(seq 150); do
    [ ! -e "$folder" ] && [ -z "$(reg_value "$uninstall_key" DisplayName)" ] && break
    sleep 0.2
done
[ ! -e "$folder" ] || fail "the uninstaller left $(ls "$folder" | tr '\n' ' ')"
[ -z "$(find "$drive_c" -name Plaudo.lnk)" ] || fail "the uninstaller left the start menu entry"
[ -z "$(reg_value "$uninstall_key" DisplayName)" ] || fail "the uninstaller left the uninstall entry"
[ "$(reg_value "$settings_key" ServerAktiv)" = False ] || fail "the uninstaller touched the user's settings"
pass "the uninstaller removed the files, the shortcut and the uninstall entry and kept the settings"

zip="$out/Plaudo-${version}-win32.zip"
mkdir -p "$out/zip"
unzip -q "$zip" -d "$out/zip"
unpacked=$(cd "$out/zip" && find . -type f | sort | tr '\n' ' ')
wanted="./Plaudo-${version}-win32/LICENSE.txt ./Plaudo-${version}-win32/README.txt ./Plaudo-${version}-win32/plaudo-relay.exe ./Plaudo-${version}-win32/plaudo.exe "
[ "$unpacked" = "$wanted" ] || fail "the zip holds $unpacked"
said=$(tools/wine-run.sh "$out/zip/Plaudo-${version}-win32/plaudo-relay.exe" --version) || fail "plaudo-relay.exe --version failed"
[ "$said" = "plaudo-relay $version" ] || fail "plaudo-relay.exe --version says '$said'"
start_and_quit "$out/zip/Plaudo-${version}-win32/plaudo.exe" "plaudo.exe from the zip"

if [ "$failures" -ne 0 ]; then
    echo "$failures package test(s) failed" >&2
    exit 1
fi
echo "All package tests passed."
