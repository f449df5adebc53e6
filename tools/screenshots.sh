#!/usr/bin/env bash
# Makes the screenshots in docs/ on a virtual display with a window manager:
# the main window connected to its own relay with a few lines in its log,
# the settings dialog, the about box and the search for relays. The program
# shown is the real one with a relay finder that lists a made-up office
# network (tools/screenshot_relays.cpp), so that nothing is looked for on
# this machine's network.
#   tools/screenshots.sh [BUILD_DIR]     (default build/, as tools/run.sh or
#                                         tools/test.sh configured it)
# Needs the Debian packages xvfb, openbox, xdotool, x11-utils and imagemagick.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ ! -f "$build/CMakeCache.txt" ]; then
    echo "$build is not configured: run tools/run.sh or tools/test.sh first" >&2
    exit 1
fi
cmake --build "$build" --target plaudo_screenshots >/dev/null
plaudo=$build/plaudo_screenshots
for tool in Xvfb openbox xdotool xprop import; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is missing: install xvfb, openbox, xdotool, x11-utils and imagemagick" >&2
        exit 1
    fi
done

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# Waits up to ten seconds for a command to succeed.
wait_for() {
    for _ in $(seq 100); do
        if "$@" >/dev/null 2>&1; then return 0; fi
        sleep 0.1
    done
    echo "gave up waiting for: $*" >&2
    exit 1
}

# The display: Xvfb names the number it chose on fd 3 once it is ready.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
wait_for test -s "$work/display"
export DISPLAY=":$(head -n1 "$work/display")"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
wm_runs() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"; }
wait_for wm_runs

# The relay's port: 2048 as a user would have it, or a free one when a
# relay already listens there.
port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
port=2048
if port_in_use "$port"; then
    port=$((20000 + RANDOM % 30000))
    while port_in_use "$port"; do port=$((port + 1)); done
fi

# Settings as a second start leaves them: host the relay and connect to it;
# a name of its own.
mkdir -p "$work/config/Plaudo"
cat >"$work/config/Plaudo/PlaudoWin32.ini" <<EOF
[Software\\PlaudoWin32]
Server=localhost
Port=$port
AutoSenden=True
PopUp!=True
ServerPort=$port
ServerAktiv=True
AutoConnect=True
Name=anna
EOF

XDG_CONFIG_HOME="$work/config" "$plaudo" &
pids+=($!)
find_window() { xdotool search --all --onlyvisible --pid "$1" --name "$2" | head -n1; }
shows() { [ -n "$("$1")" ]; }
main_window() { find_window "${pids[2]}" '^Plaudo V1\.0\.01$'; }
wait_for shows main_window
window=$(main_window)
xdotool windowmove --sync "$window" 40 40
xdotool windowsize --sync "$window" 480 300
xdotool windowactivate --sync "$window"
sleep 0.3

for line in "Hallo zusammen!" "Wer kommt mit zum Mittagessen?" "Um 12 Uhr unten am Eingang."; do
    xdotool type --delay 15 "$line"
    xdotool key Return
    sleep 0.3
done
sleep 0.5
mkdir -p docs
import -frame -window "$window" docs/main-window.png

# Datei > Einstellungen...
xdotool key alt+d
sleep 0.3
xdotool key e
settings_window() { find_window "${pids[2]}" '^Plaudo Einstellungen$'; }
wait_for shows settings_window
sleep 0.3
import -frame -window "$(settings_window)" docs/settings-dialog.png
xdotool key Escape
sleep 0.3

# ? > Info
xdotool key alt+question
sleep 0.3
xdotool key i
about_window() { find_window "${pids[2]}" '^Plaudo Info$'; }
wait_for shows about_window
sleep 0.3
import -frame -window "$(about_window)" docs/about-box.png
xdotool key Return
sleep 0.3

# Datei > Server suchen...
xdotool key alt+d
sleep 0.3
xdotool key s
search_window() { find_window "${pids[2]}" '^Server im Netzwerk$'; }
wait_for shows search_window
sleep 0.5
import -frame -window "$(search_window)" docs/find-relays.png
xdotool key Escape
sleep 0.3

# The close box: the copy saves its settings and ends.
xdotool windowactivate --sync "$window" key alt+F4
wait "${pids[2]}"
echo "wrote docs/main-window.png, docs/settings-dialog.png, docs/about-box.png and docs/find-relays.png"
