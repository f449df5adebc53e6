#!/usr/bin/env bash
# Two hosts for tests of finding relays on a network, made of two network
# namespaces of this run: sides a and b, joined by a veth pair and by
# nothing else, so that no packet of the test (multicast included) leaves
# them. Each side has its own D-Bus system bus and, unless asked otherwise,
# its own avahi-daemon that uses only that side's end of the pair.
#
#   netns_pair.sh [--no-avahi SIDE]... [--in SIDE] [--let-command-skip] [--] COMMAND [ARG...]
#
# Runs COMMAND once the pair is up, inside SIDE when --in is given (else in
# the caller's namespace), and removes everything it made when COMMAND
# ends, whatever the exit path (it also removes what a killed earlier run
# left behind). Its exit code is COMMAND's; 77 when this machine cannot
# make the pair (not root, no namespaces, a program missing), with the
# reason on standard error; with --let-command-skip, COMMAND runs then as it
# is, outside any pair, with the reason in PLAUDO_NETNS_SKIPPED (a test
# program that skips its cases itself and says why). A COMMAND with
# --gtest_list_tests runs as it is,
# without a pair, so that the script can stand before a test program as
# its CMake emulator.
#
# --no-avahi SIDE leaves SIDE without avahi-daemon, for a program there that
# answers multicast DNS itself. COMMAND gets, for SIDE in A and B:
#   PLAUDO_NETNS_RUN_SIDE      a program that runs its arguments inside that
#                              side: its network, its system bus in
#                              DBUS_SYSTEM_BUS_ADDRESS and PLAUDO_TEST_SYSTEM_BUS,
#                              its host name
#   PLAUDO_NETNS_ADDRESS_SIDE  that side's IPv4 address (10.213.71.1 and .2, /24)
#   PLAUDO_NETNS_HOST_SIDE     that side's host name (avahi-daemon's too)
#   PLAUDO_NETNS_SERVICES_SIDE the folder that side's avahi-daemon reads its
#                              static services from (it rereads on SIGHUP)
#   PLAUDO_NETNS_AVAHI_PID_SIDE  the daemon's process id (empty without one)
#   PLAUDO_NETNS_START_AVAHI_SIDE  a program that runs that side's daemon
#                              (again, after a test stopped it) until it ends
#   PLAUDO_NETNS_INTERFACE     the name of the pair's end on either side
# and, inside a side, PLAUDO_NETNS_SIDE (a or b).
set -u

no_avahi_a=0
no_avahi_b=0
inside=""
command_skips=0
while [ $# -gt 0 ]; do
    case "$1" in
    --let-command-skip) command_skips=1; shift ;;
    --no-avahi)
        case "${2:-}" in a) no_avahi_a=1 ;; b) no_avahi_b=1 ;; *) echo "netns_pair.sh: --no-avahi a|b" >&2; exit 2 ;; esac
        shift 2 ;;
    --in)
        case "${2:-}" in a | b) inside=$2 ;; *) echo "netns_pair.sh: --in a|b" >&2; exit 2 ;; esac
        shift 2 ;;
    --) shift; break ;;
    *) break ;;
    esac
done
[ $# -gt 0 ] || { echo "usage: netns_pair.sh [--no-avahi SIDE]... [--in SIDE] [--let-command-skip] [--] COMMAND [ARG...]" >&2; exit 2; }

to_run=("$@")

skip() {
    echo "netns_pair.sh: skipped: $*" >&2
    declare -F cleanup >/dev/null && cleanup
    [ $command_skips -eq 1 ] && PLAUDO_NETNS_SKIPPED="$*" exec "${to_run[@]}"
    exit 77
}

for argument in "${to_run[@]}"; do
    [ "$argument" = "--gtest_list_tests" ] && exec "${to_run[@]}"
done

[ "$(id -u)" -eq 0 ] || skip "needs root to make network namespaces"
for tool in ip unshare mount dbus-daemon dbus-send; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is missing"
done
if [ $no_avahi_a -eq 0 ] || [ $no_avahi_b -eq 0 ]; then
    command -v avahi-daemon >/dev/null 2>&1 || skip "avahi-daemon is missing (Debian package avahi-daemon)"
fi

readonly prefix=plaudo-netns
readonly interface=plaudo0
readonly subnet=10.213.71

# Namespaces are named prefix-PID-SIDE. Those of a run whose process is gone
# were left by a run that was killed: their processes and they go.
remove_namespace() {
    local pids
    pids=$(ip netns pids "$1" 2>/dev/null)
    [ -n "$pids" ] && kill -KILL $pids 2>/dev/null
    ip netns del "$1" 2>/dev/null
}
for stale in $(ip netns list 2>/dev/null | awk '{print $1}' | grep "^$prefix-[0-9]*-[ab]$"); do
    owner=${stale#$prefix-}
    owner=${owner%-*}
    kill -0 "$owner" 2>/dev/null || remove_namespace "$stale"
done

dir=$(mktemp -d /tmp/plaudo-netns.XXXXXX) || skip "no temporary folder"
ns_a=$prefix-$$-a
ns_b=$prefix-$$-b
daemons=()

cleanup() {
    trap - EXIT INT TERM HUP
    local pid
    for pid in "${daemons[@]}"; do kill -TERM "$pid" 2>/dev/null; done
    for ns in "$ns_a" "$ns_b"; do
        pids=$(ip netns pids "$ns" 2>/dev/null)
        [ -n "$pids" ] && kill -TERM $pids 2>/dev/null
    done
    sleep 0.2
    for pid in "${daemons[@]}"; do kill -KILL "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
    remove_namespace "$ns_a"
    remove_namespace "$ns_b"
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
    echo "netns_pair.sh: $*" >&2
    for log in "$dir"/*/*.log; do
        [ -s "$log" ] && { echo "--- $log" >&2; tail -n 20 "$log" >&2; }
    done
    exit 1
}

ip netns add "$ns_a" 2>"$dir/netns.err" || skip "cannot make network namespaces: $(cat "$dir/netns.err")"
ip netns add "$ns_b" || fail "cannot make a second namespace"
# Both ends are made inside the namespaces: the pair never shows in the
# caller's namespace, and its names collide with nobody's.
ip -n "$ns_a" link add "$interface" type veth peer name "$interface" netns "$ns_b" || fail "cannot make the veth pair"

mkdir -p /run/avahi-daemon  # a mount point for each daemon's own runtime folder

# start_side SIDE NUMBER NO_AVAHI
start_side() {
    local side=$1 number=$2 no_avahi=$3
    local ns=$prefix-$$-$side
    local home=$dir/$side
    local host=plaudo-$$-$side
    local upper
    upper=$(echo "$side" | tr a-z A-Z)
    mkdir -p "$home/services"

    ip -n "$ns" link set lo up
    ip -n "$ns" addr add "$subnet.$number/24" dev "$interface"
    ip -n "$ns" link set "$interface" up multicast on
    ip -n "$ns" route add 224.0.0.0/4 dev "$interface"

    # A system bus of its own: every client may do anything on it, and it
    # starts no service on demand.
    cat >"$home/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$home/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_type="method_return"/>
    <allow send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="signal"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
  </policy>
</busconfig>
EOF
    local bus=unix:path=$home/system_bus_socket
    ip netns exec "$ns" dbus-daemon --config-file="$home/bus.conf" --nofork --nopidfile >"$home/dbus.log" 2>&1 &
    daemons+=($!)

    # What runs inside the side: its namespace, its bus, its host name.
    cat >"$home/run" <<EOF
#!/bin/sh
exec ip netns exec $ns env PLAUDO_NETNS_SIDE=$side DBUS_SYSTEM_BUS_ADDRESS=$bus PLAUDO_TEST_SYSTEM_BUS=$bus \\
    unshare --uts sh -c 'hostname $host && exec "\$@"' run "\$@"
EOF
    chmod +x "$home/run"

    export PLAUDO_NETNS_RUN_$upper="$home/run"
    export PLAUDO_NETNS_ADDRESS_$upper="$subnet.$number"
    export PLAUDO_NETNS_HOST_$upper="$host"
    export PLAUDO_NETNS_SERVICES_$upper="$home/services"
    export PLAUDO_NETNS_AVAHI_PID_$upper=""

    local i=0
    until [ -S "$home/system_bus_socket" ]; do
        i=$((i + 1))
        [ $i -gt 100 ] && fail "the system bus of side $side did not start"
        sleep 0.05
    done
    [ "$no_avahi" -eq 1 ] && return 0

    cat >"$home/avahi.conf" <<EOF
[server]
host-name=$host
domain-name=local
use-ipv4=yes
use-ipv6=no
allow-interfaces=$interface
enable-dbus=yes
ratelimit-interval-usec=1000000
ratelimit-burst=1000
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
[reflector]
enable-reflector=no
EOF
    # Its runtime folder and its static services are its own, in a mount
    # namespace of its own (ip netns exec makes one). The script runs the
    # daemon in the foreground; a test may start it again after stopping it.
    cat >"$home/start-avahi" <<EOF
#!/bin/sh
exec ip netns exec $ns env DBUS_SYSTEM_BUS_ADDRESS=$bus sh -c '
    mount -t tmpfs tmpfs /run/avahi-daemon &&
    mount --bind "$home/services" /etc/avahi/services &&
    exec avahi-daemon --no-chroot --no-drop-root --no-rlimits --no-proc-title -f "$home/avahi.conf"'
EOF
    chmod +x "$home/start-avahi"
    export PLAUDO_NETNS_START_AVAHI_$upper="$home/start-avahi"
    "$home/start-avahi" >"$home/avahi.log" 2>&1 &
    local avahi=$!
    daemons+=($avahi)
    export PLAUDO_NETNS_AVAHI_PID_$upper="$avahi"
}

start_side a 1 $no_avahi_a
start_side b 2 $no_avahi_b
export PLAUDO_NETNS_INTERFACE=$interface

# Each daemon is ready once it runs on its bus with its host name
# established (state 2).
wait_for_avahi() {
    local side=$1 i=0
    until DBUS_SYSTEM_BUS_ADDRESS=unix:path=$dir/$side/system_bus_socket dbus-send --system --print-reply \
        --reply-timeout=500 --dest=org.freedesktop.Avahi / org.freedesktop.Avahi.Server.GetState 2>/dev/null |
        grep -q "int32 2"; do
        i=$((i + 1))
        [ $i -gt 100 ] && fail "avahi-daemon of side $side did not start"
        sleep 0.1
    done
}
[ $no_avahi_a -eq 1 ] || wait_for_avahi a
[ $no_avahi_b -eq 1 ] || wait_for_avahi b

# In the background, so that a signal to this script runs the clean-up at
# once; the clean-up ends the command too.
if [ -n "$inside" ]; then
    "$dir/$inside/run" "${to_run[@]}" &
else
    "${to_run[@]}" &
fi
command_pid=$!
daemons+=($command_pid)
wait $command_pid
exit $?
