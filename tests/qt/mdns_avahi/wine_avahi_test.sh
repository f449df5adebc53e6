#!/usr/bin/env bash
# The Windows build's own multicast DNS (under Wine, side a of a namespace
# pair) and avahi-daemon (side b) find each other, both ways, and what is
# found is reached over TCP:
#   - a relay announced under Wine is listed by avahi-browse on side b with
#     side a's address and its port, side b connects to it, and it is gone
#     from the list after its goodbye;
#   - a service published with avahi-publish on side b is listed under
#     Wine with its name in the code page and side b's address, and the
#     Wine side connects to it.
# Needs a Wine session (tools/test-windows.sh) and the Windows build;
# without them it is skipped (77), unless PLAUDO_INTEROP_REQUIRED is set.
#   wine_avahi_test.sh SOURCE_DIR WINDOWS_BUILD_DIR
set -u
source_dir=$1
peer=$2/tests/win32/mdns_wine/discovery_peer.exe

if [ -z "${PLAUDO_NETNS_SIDE_PAIR:-}" ]; then
    if [ -z "${WINEPREFIX:-}" ] || [ ! -f "$peer" ]; then
        [ -n "${PLAUDO_INTEROP_REQUIRED:-}" ] && { echo "no Wine session or no $peer" >&2; exit 1; }
        echo "skipped: no Windows build in a Wine session (tools/test-windows.sh runs this test)"
        exit 77
    fi
    PLAUDO_NETNS_SIDE_PAIR=1 exec "$source_dir/tests/support/netns_pair.sh" --no-avahi a -- "$0" "$@"
fi

failures=0
check() {
    if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}
work=$(mktemp -d /tmp/plaudo-wine-avahi.XXXXXX)
trap 'exec 7>&- 2>/dev/null; kill $(jobs -p) 2>/dev/null; wait; rm -rf "$work"' EXIT
wine_side() { "$PLAUDO_NETNS_RUN_A" "$source_dir/tools/wine-netns.sh" "$@"; }
# What avahi-browse on side b lists of _plaudo._tcp, resolved: NAME;ADDRESS;PORT lines.
avahi_list() {
    "$PLAUDO_NETNS_RUN_B" timeout 10 avahi-browse -p -r -t _plaudo._tcp 2>/dev/null |
        awk -F';' '$1 == "=" { print $4 ";" $8 ";" $9 }'
}
wait_until() {
    local tries=$1
    shift
    for _ in $(seq "$tries"); do eval "$1" && return 0; sleep 0.5; done
    return 1
}

# Wine announces; Linux lists it and connects.
mkfifo "$work/input"
wine_side "$peer" announce WineRelay 24811 <"$work/input" >"$work/announce.out" 2>"$work/announce.err" &
exec 7>"$work/input"
wait_until 60 'grep -q listening "$work/announce.out"'
check "the Wine side announces" 'grep -q listening "$work/announce.out"'
wait_until 20 'avahi_list | grep -q "^WineRelay;$PLAUDO_NETNS_ADDRESS_A;24811$"'
check "avahi-browse lists the Wine relay at side a's address and port" \
    'avahi_list | grep -q "^WineRelay;$PLAUDO_NETNS_ADDRESS_A;24811$"'
"$PLAUDO_NETNS_RUN_B" bash -c "exec 3<>/dev/tcp/$PLAUDO_NETNS_ADDRESS_A/24811" 2>/dev/null
wait_until 20 'grep -q "accepted $PLAUDO_NETNS_ADDRESS_B" "$work/announce.out"'
check "side b connects to the address found" 'grep -q "accepted $PLAUDO_NETNS_ADDRESS_B" "$work/announce.out"'
exec 7>&-
wait_until 20 '! avahi_list | grep -q "^WineRelay;"'
check "after its goodbye the relay is gone from avahi-browse" '! avahi_list | grep -q "^WineRelay;"'

# Linux publishes (with a listener on the port); Wine lists it and connects.
"$PLAUDO_NETNS_RUN_B" python3 -c '
import socket, sys
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("", 24812)); s.listen(1); s.settimeout(60)
c, a = s.accept(); print("accepted", a[0], flush=True)' >"$work/listen.out" 2>&1 &
"$PLAUDO_NETNS_RUN_B" avahi-publish -s "$(printf 'B\xc3\xbcro Linux')" _plaudo._tcp 24812 >/dev/null 2>&1 &
# Wine hands the argument on in the code page.
wine_side "$peer" connect "$(printf 'B\xc3\xbcro Linux')" 20 >"$work/connect.out" 2>"$work/connect.err"
check "the Wine side lists the published service, its name in the code page, at side b's address" \
    "grep -q \"^relay $(printf 'B\xfcro Linux') $PLAUDO_NETNS_ADDRESS_B 24812 0\$\" \"$work/connect.out\""
check "the Wine side connects to it" 'grep -q "^connected" "$work/connect.out"'
wait_until 10 'grep -q "accepted $PLAUDO_NETNS_ADDRESS_A" "$work/listen.out"'
check "the listener on side b is reached from side a" 'grep -q "accepted $PLAUDO_NETNS_ADDRESS_A" "$work/listen.out"'

if [ $failures -gt 0 ]; then
    for f in "$work"/*.out "$work"/*.err; do echo "--- $f"; tail -n 20 "$f"; done
    echo "$failures failed"
    exit 1
fi
echo "wine_avahi: all passed"
