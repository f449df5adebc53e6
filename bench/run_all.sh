#!/usr/bin/env bash
# Runs every benchmark and regenerates docs/performance.md and its plots.
#
#   bench/run_all.sh            build, run all (about 35 minutes), report
#   bench/run_all.sh --quick    fewer texts and one repetition (a few minutes)
#   bench/run_all.sh --report   only rebuild the report from bench/results/
#
# Installs ngircd and gnuplot-nox from Debian when they are missing (their
# services are not started).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
results=$root/bench/results
build=${BUILD_DIR:-$root/build-bench}
# The benchmarks host relays; none of them is announced on this machine's
# network (announcing goes through the system bus to the Avahi daemon).
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/plaudo-benchmarks-reach-no-system-bus

mode=${1:-full}
if [ "$mode" != --report ]; then
    source tools/deps.sh
    plaudo_install_packages ngircd gnuplot-nox libbenchmark-dev xvfb xauth

    cmake -S . -B "$build" -G Ninja -DPLAUDO_BUILD_BENCH=ON -DPLAUDO_BUILD_TESTS=OFF \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build"

    mkdir -p "$results"
    if [ "$mode" = --quick ]; then
        export TEXTS=300 REPS=1 SWEEP=1 NAGLE=1 FLOOD_REPS=1
        startup_runs=5
        log_reps=1
    else
        # Many shorter relay runs rather than a few long ones: the ratios are
        # taken between runs close in time, and their spread shows the noise.
        export TEXTS=${TEXTS:-600} REPS=${REPS:-7}
        startup_runs=21
        log_reps=3
    fi

    {
        echo "date $(date -u +%Y-%m-%dT%H:%MZ)"
        echo "cpu $(lscpu | sed -n 's/^Model name: *//p' | head -1)"
        echo "cores $(nproc)"
        echo "kernel $(uname -r)"
        echo "qt $(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null)"
        echo "ngircd $(ngircd --version 2>/dev/null | head -1 | cut -d- -f1)"
        echo "mode $mode"
    } > "$results/env.txt"

    echo "== relay" >&2
    bash bench/relay_bench.sh "$build" "$results/relay.txt"

    echo "== message log" >&2
    QT_QPA_PLATFORM=offscreen "$build/bench/log_bench" --benchmark_repetitions=$log_reps \
        --benchmark_report_aggregates_only=true --benchmark_out="$results/log.csv" \
        --benchmark_out_format=csv

    echo "== start-up" >&2
    # The program starts with the default settings in a fresh settings
    # folder (relay thread and automatic connection included), inside a
    # network namespace of its own so that its relay is reachable from
    # nowhere.
    cfg=$(mktemp -d /tmp/plaudo-startup.XXXXXX)
    mkdir -m 700 "$cfg/run"
    export XDG_RUNTIME_DIR=$cfg/run
    {
        XDG_CONFIG_HOME=$cfg QT_QPA_PLATFORM=offscreen unshare --net sh -c 'ip link set lo up; exec "$0" "$@"' \
            "$build/bench/startup_bench" $startup_runs \
            "plaudo-offscreen=$build/bench/plaudo_startup" "bare-offscreen=$build/bench/bare_window" \
            "text-offscreen=$build/bench/bare_window_text"
        XDG_CONFIG_HOME=$cfg xvfb-run -a unshare --net sh -c 'ip link set lo up; exec "$0" "$@"' \
            "$build/bench/startup_bench" $startup_runs \
            "plaudo-xvfb=$build/bench/plaudo_startup" "bare-xvfb=$build/bench/bare_window" \
            "text-xvfb=$build/bench/bare_window_text"
    } 2> >(grep -v -e propagateSizeHints -e XDG_RUNTIME_DIR >&2) | tee "$results/startup.txt"
    rm -rf "$cfg"
fi

bash bench/make_report.sh "$results" "$root/docs"
echo "docs/performance.md written" >&2
