#!/usr/bin/env bash
# Runs a Windows program under Wine inside a side of tests/support/
# netns_pair.sh. Wine's server makes the program's sockets, so the side
# gets a wineserver of its own, on a copy of the session's prefix
# (WINEPREFIX): the sockets are then the namespace's, and nothing the
# program sends leaves it. The copy goes when the program ends. Outside a
# side (listing a test program's cases) it is tools/wine-run.sh.
#   tools/wine-netns.sh PROGRAM [ARG...]
set -u
here=$(cd "$(dirname "$0")" && pwd)
[ -n "${PLAUDO_NETNS_SIDE:-}" ] || exec "$here/wine-run.sh" "$@"
[ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ] || { echo "wine-netns.sh: no Wine session (WINEPREFIX)" >&2; exit 2; }

copy=$(mktemp -d /tmp/plaudo-wine-netns.XXXXXX)
cp -a "$WINEPREFIX/." "$copy/"
export WINEPREFIX=$copy
# Inside the namespace the relay finder may speak.
unset PLAUDO_NO_DISCOVERY
wineserver -p
"$here/wine-run.sh" "$@"
status=$?
wineserver -k
wait
rm -rf "$copy"
exit $status
