#!/usr/bin/env bash
# Runs a Windows program under Wine, as the cross build's tests do. The
# program's text output ends its lines with CR LF; the CRs are dropped so
# that the output reads and matches like a Linux program's, line by line
# as it comes. The exit code is the program's.
export WINEDEBUG="${WINEDEBUG:--all}"
wine "$@" 2> >(sed -u 's/\r//g' >&2) | sed -u 's/\r//g'
status=${PIPESTATUS[0]}
wait $!
exit "$status"
