#!/usr/bin/env bash
# Relay benchmark: our relay (relay_bench), the console relay
# (plaudo-relay), the minimal relay and ngircd, side by side, each started
# fresh for every measurement and pinned to a core of its own, the load
# generator on another.
#
#   bench/relay_bench.sh BUILD_DIR OUT_FILE
#
# Environment: CLIENTS (63), TEXTS (2000), REPS (3), SWEEP (1: also the
# throughput against the number of clients, 2 to 63), NAGLE (1: also with
# TCP_NODELAY off), FLOOD_REPS (3: repetitions of the latency while one
# peer floods or one client does not read, and while 5,000 connects that
# the console relay refuses arrive; 0 leaves them out), FLOW_REPS (3:
# repetitions of the flow-control runs: floods against readers of a given
# pace, the floor, the resident size; 0 leaves them out). Everything
# runs in a private network namespace with only loopback, so no server is
# reachable from outside and fixed ports collide with nothing.
set -euo pipefail

build=$(realpath "$1")
out=$(realpath -m "$2")
here=$(cd "$(dirname "$0")" && pwd)

# The relays are not announced on this machine's network (announcing goes
# through the system bus, which the namespace does not keep out).
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/plaudo-benchmarks-reach-no-system-bus
if [ -z "${PLAUDO_BENCH_IN_NETNS:-}" ]; then
    exec env PLAUDO_BENCH_IN_NETNS=1 unshare --net -- "$0" "$@"
fi
ip link set lo up

CLIENTS=${CLIENTS:-63}
TEXTS=${TEXTS:-2000}
REPS=${REPS:-3}
SWEEP=${SWEEP:-1}
NAGLE=${NAGLE:-1}
FLOOD_REPS=${FLOOD_REPS:-3}
FLOW_REPS=${FLOW_REPS:-3}

cores=$(nproc)
if [ "$cores" -ge 3 ]; then server_core=1; load_core=2; else server_core=0; load_core=1; fi
[ "$cores" -ge 2 ] || { echo "relay_bench.sh: needs two cores" >&2; exit 1; }

work=$(mktemp -d /tmp/plaudo-relay-bench.XXXXXX)
server_pid=""
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

: > "$out"
port=2048
mini_flags=""  # more options for the minimal relay
console_flags=""  # and for the console relay

# start_server NAME NODELAY: starts it fresh, pinned; sets server_pid.
start_server() {
    local name=$1 nodelay=$2
    port=$((port + 1))
    case $name in
    ours)
        if [ "$nodelay" = 1 ]; then
            taskset -c $server_core "$build/bench/relay_bench" $port > "$work/ours.out" 2>"$work/ours.err" &
        else
            PLAUDO_BENCH_NAGLE=1 taskset -c $server_core "$build/bench/relay_bench" $port > "$work/ours.out" 2>"$work/ours.err" &
        fi
        server_pid=$!
        for _ in $(seq 100); do grep -q ready "$work/ours.out" 2>/dev/null && break; sleep 0.05; done
        ;;
    console)
        taskset -c $server_core "$build/plaudo-relay" --port $port --bind 127.0.0.1 $console_flags 2>"$work/console.err" &
        server_pid=$!
        for _ in $(seq 100); do grep -q listening "$work/console.err" 2>/dev/null && break; sleep 0.05; done
        ;;
    mini)
        local flag=""
        [ "$nodelay" = 1 ] || flag=--no-nodelay
        taskset -c $server_core "$build/bench/mini_relay" $port $flag $mini_flags &
        server_pid=$!
        ;;
    irc)
        sed -e "s/@PORT@/$port/" -e "s#@DIR@#$work#" "$here/ngircd.conf.in" > "$work/ngircd.conf"
        taskset -c $server_core ngircd -n -f "$work/ngircd.conf" > "$work/ngircd.log" 2>&1 &
        server_pid=$!
        ;;
    esac
}

stop_server() {
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
}

# measure NAME NODELAY REP LOADGEN-ARGS...: one fresh server, one run.
measure() {
    local name=$1 nodelay=$2 rep=$3
    shift 3
    start_server "$name" "$nodelay"
    local args=(--port $port --server-pid "$server_pid" --timeout 300)
    [ "$name" = irc ] && args+=(--irc)
    [ "$name" = ours ] && args+=(--signal-pid "$server_pid")
    [ "$nodelay" = 1 ] || args+=(--no-nodelay)
    local line
    if ! kill -0 "$server_pid" 2>/dev/null; then
        echo "relay_bench.sh: $name did not start" >&2
        server_pid=""
        return 0
    fi
    if ! line=$(taskset -c $load_core "$build/bench/loadgen" "${args[@]}" "$@" 2>"$work/loadgen.err"); then
        echo "relay_bench.sh: $name $*: $(cat "$work/loadgen.err")" >&2
    fi
    local extra=""
    if [ "$name" = ours ]; then
        # The allocations between the two signals of the load generator.
        sleep 0.1
        extra=$(awk '/^allocations/ { n[++k] = $2; b[k] = $4 }
                     END { if (k >= 2) printf " allocs=%d alloc_bytes=%d", n[2] - n[1], b[2] - b[1] }' "$work/ours.out")
    fi
    stop_server
    echo "$line server=$name nodelay=$nodelay rep=$rep$extra" | tee -a "$out"
}

# Each kind of run goes to the servers one after the other, so that
# the runs compared are close in time on a machine whose load may change.
for rep in $(seq "$REPS"); do
    for server in ours console mini irc; do
        measure $server 1 "$rep" --label main --clients "$CLIENTS" --texts "$TEXTS" --window 1
    done
    for server in ours console mini irc; do
        measure $server 1 "$rep" --label main --clients "$CLIENTS" --texts "$TEXTS" --window 32
    done
    for server in ours console mini irc; do
        measure $server 1 "$rep" --label main --clients "$CLIENTS" --latency
    done
    if [ "$NAGLE" = 1 ]; then
        for server in ours mini; do
            measure $server 0 "$rep" --label nagle --clients "$CLIENTS" --texts "$TEXTS" --window 32
        done
        for server in ours mini; do
            measure $server 0 "$rep" --label nagle --clients "$CLIENTS" --latency
        done
    fi
    if [ "$rep" -le "$FLOOD_REPS" ]; then
        # The latency once more while the last client floods (three kinds)
        # or while one client does not read and another sends long texts.
        # The minimal relay carries a text's start over to the next
        # receive here: without that the flood would cut the measured
        # texts apart.
        mini_flags=--carry
        for kind in nul short long; do
            for server in ours mini; do
                measure $server 1 "$rep" --label flood-$kind --clients "$CLIENTS" --latency --flood $kind
            done
        done
        for server in ours mini; do
            measure $server 1 "$rep" --label stuck --clients "$CLIENTS" --latency --flood long --stuck
        done
        mini_flags=""
        # The latency with 62 clients, which the console relay allows,
        # without and with 5,000 connects from 127.0.0.2, which it does not
        # (each closed at once, and logged).
        console_flags="--allow 127.0.0.1"
        measure console 1 "$rep" --label refused-none --clients 62 --latency
        measure console 1 "$rep" --label refused --clients 62 --latency --refused 5000 --refused-from 127.0.0.2
        console_flags=""
    fi
    if [ "$rep" -le "$FLOW_REPS" ]; then
        # Flow control: the last client floods 30 KB texts at 12 MB/s or as
        # fast as the relay takes them while five readers take 1 MB/s; a
        # reader just below (56 KiB/s) and one just above (72 KiB/s) the
        # floor of 64 KiB/s; 59 readers at 256 KB/s, for the relay's
        # resident size. The first clients measure as in the latency runs,
        # for 8 s: six of them, so that the load generator keeps up with
        # what a flood as fast as the relay takes it brings each of them.
        five="--reader 1000000 --reader 1000000 --reader 1000000 --reader 1000000 --reader 1000000"
        many=""
        for _ in $(seq 59); do many="$many --reader 256000"; done
        for server in ours console; do
            measure $server 1 "$rep" --label flow-12 --clients 12 --latency --latency-texts 4000 \
                --flood long --flood-rate 12000000 $five
            measure $server 1 "$rep" --label flow-max --clients 12 --latency --latency-texts 4000 \
                --flood long --flood-rate 0 $five
            measure $server 1 "$rep" --label flow-floor --clients 9 --latency --latency-texts 4000 \
                --flood long --flood-rate 0 --reader 57344 --reader 73728
            measure $server 1 "$rep" --label flow-memory --clients 63 --latency --latency-texts 4000 \
                --flood long --flood-rate 12000000 $many
        done
    fi
done

if [ "$SWEEP" = 1 ]; then
    # Throughput against the number of clients; about a million deliveries
    # per point.
    for c in 2 4 8 16 32 63; do
        texts=$(( 1000000 / (c * c) ))
        [ $texts -lt 200 ] && texts=200
        for server in ours mini irc; do
            measure $server 1 1 --label sweep --clients $c --texts $texts --window 32
        done
    done
fi
