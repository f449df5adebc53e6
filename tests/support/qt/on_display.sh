#!/bin/sh
# Runs a test program on a virtual X display of its own, with a window
# manager, for tests that need real stacking and activation.
#   on_display.sh PROGRAM ARGS...
exec xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
    openbox >/dev/null 2>&1 &
    wm=$!
    i=0
    until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
        i=$((i + 1))
        [ $i -gt 50 ] && break
        sleep 0.1
    done
    PLAUDO_TEST_DISPLAY=1 "$@"
    rc=$?
    kill $wm 2>/dev/null
    wait $wm 2>/dev/null
    exit $rc
' on_display "$@"
