#!/usr/bin/env bash
# A Wine session for the Windows build's tests, sourced by test-windows.sh:
# a 32-bit Wine prefix of its own, a virtual X display with a small window
# manager, and the prefix's wineserver kept running for the whole session.
#   plaudo_wine_start PREFIX_DIR    exports WINEPREFIX, DISPLAY and the rest
#   plaudo_wine_stop                ends every Wine process of the prefix,
#                                   the window manager and the display
plaudo_wine_start() {
    export WINEPREFIX="$(realpath -m "$1")"
    export WINEARCH=win32
    # The ANSI code page follows the locale: C.UTF-8 gives Windows-1252.
    export LC_ALL=C.UTF-8
    export WINEDEBUG=-all
    # The relay finder stays silent on the machine's network; a test that
    # runs it does so in a network namespace of its own (wine-netns.sh).
    export PLAUDO_NO_DISCOVERY=1
    # No installer prompts for the .NET and HTML engines the tests never use,
    # and no menu entries or icons of the Linux desktop for shortcuts made
    # in the prefix.
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

    # The display, and a window manager: without one every window that
    # closes costs about two seconds.
    local fifo
    fifo="$(mktemp -u)"
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" 2>/dev/null &
    PLAUDO_XVFB_PID=$!
    local number
    read -r number <"$fifo"
    rm -f "$fifo"
    export DISPLAY=":$number"
    openbox --sm-disable >/dev/null 2>&1 &
    PLAUDO_WM_PID=$!
    local tries=0
    until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
        tries=$((tries + 1))
        if [ "$tries" -gt 100 ]; then
            echo "the window manager did not start" >&2
            return 1
        fi
        sleep 0.1
    done

    # The prefix's server runs for the whole session, and its first
    # processes (the desktop among them) see the display.
    mkdir -p "$WINEPREFIX"
    wineserver -p
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        wineboot -i >/dev/null 2>&1
    else
        wineboot >/dev/null 2>&1
    fi
    # Wine's own fonts (Debian's fonts-wine), Tahoma among them, the font
    # the dialogs are laid out for: this Wine reads them only from the
    # prefix's fonts folder, and puts a wider font in Tahoma's place without.
    local fonts="$WINEPREFIX/drive_c/windows/Fonts"
    mkdir -p "$fonts"
    for font in /usr/share/wine/fonts/*.ttf; do
        [ -e "$font" ] && ln -sf "$font" "$fonts/"
    done
    # A crash ends the process at once instead of waiting on a dialog.
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null
}

plaudo_wine_stop() {
    [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null
    [ -n "${PLAUDO_WM_PID:-}" ] && kill "$PLAUDO_WM_PID" 2>/dev/null
    [ -n "${PLAUDO_XVFB_PID:-}" ] && kill "$PLAUDO_XVFB_PID" 2>/dev/null
    wait 2>/dev/null
    return 0
}
