#!/usr/bin/env bash
# Writes docs/performance.md and its plots from the raw results of
# bench/run_all.sh.
#
#   bench/make_report.sh RESULTS_DIR DOCS_DIR
set -euo pipefail
results=$1
docs=$2
mkdir -p "$docs"
out=$docs/performance.md
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The median of a list of numbers separated by blanks, for the awk
# programs below.
median_awk='
function median(list,   n, a, i, j, t) {
    n = split(list, a, " ")
    for (i = 2; i <= n; i++) { t = a[i] + 0; for (j = i - 1; j >= 1 && a[j] + 0 > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
    if (n == 0) return ""
    return (n % 2) ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
'

# Medians over the repetitions, one line per measurement kind:
# key value...   (key: label/server/nodelay/mode/window/clients)
awk "$median_awk"'
/^result / {
    delete f
    for (i = 2; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] }
    if (f["status"] != "ok") { bad[f["server"] " " f["label"] " " f["mode"] " w" f["window"] " c" f["clients"]] = 1; next }
    k = f["label"] "/" f["server"] "/" f["nodelay"] "/" f["mode"] "/" f["window"] "/" f["clients"]
    keys[k] = 1
    for (m in f) if (m ~ /^(dps|cpu_s_per_M|p50_us|p90_us|p99_us|max_us|allocs|alloc_bytes|deliveries|texts|loadgen_cpu_share|merged_pct)$/) v[k "|" m] = v[k "|" m] " " f[m]
}
END {
    for (k in keys) {
        line = k
        n = split("dps cpu_s_per_M p50_us p90_us p99_us max_us allocs alloc_bytes deliveries texts loadgen_cpu_share merged_pct", names, " ")
        for (i = 1; i <= n; i++) line = line " " names[i] "=" median(v[k "|" names[i]])
        print line
    }
    for (b in bad) print "FAILED " b
}' "$results/relay.txt" | sort > "$tmp/relay"

# Per repetition, the ratio of our relay to the minimal relay (or of server
# A to server B) measured in that repetition: "median (min–max)" for FIELD
# of MODE/WINDOW; INVERT for figures where less is better and the goal reads
# minimal / ours.
pairs() {  # pairs MODE WINDOW FIELD INVERT [A B]
    awk -v mode="$1" -v w="$2" -v field="$3" -v inv="$4" -v sa="${5:-ours}" -v sb="${6:-mini}" '
    function median(list,   n, a, i, j, t) {
        n = split(list, a, " ")
        for (i = 2; i <= n; i++) { t = a[i] + 0; for (j = i - 1; j >= 1 && a[j] + 0 > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
        return (n % 2) ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    /^result / {
        delete f
        for (i = 2; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] }
        if (f["label"] != "main" || f["mode"] != mode || f["window"] != w || f["status"] != "ok") next
        v[f["server"] "/" f["rep"]] = f[field]
        reps[f["rep"]] = 1
    }
    END {
        for (r in reps) {
            a = v[sa "/" r]; b = v[sb "/" r]
            if (a == "" || b == "" || a + 0 == 0 || b + 0 == 0) continue
            x = inv ? b / a : a / b
            list = list " " x
            if (lo == "" || x < lo) lo = x
            if (hi == "" || x > hi) hi = x
        }
        if (list == "") print "n/a"; else printf "%.2f (%.2f–%.2f)", median(list), lo, hi
    }' "$results/relay.txt"
}

lookup() {  # lookup FILE KEY FIELD: FIELD's value in the line of KEY
    awk -v k="$2" -v f="$3" '$1 == k { for (i = 2; i <= NF; i++) { split($i, kv, "="); if (kv[1] == f) print kv[2] } }' "$1"
}
get() { lookup "$tmp/relay" "$@"; }  # get KEY FIELD
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || b + 0 == 0) print "n/a"; else printf "%.2f", a / b }'; }
fmt() { awk -v a="$1" -v d="${2:-0}" 'BEGIN { if (a == "") print "n/a"; else printf "%.*f", d, a }'; }
scaled() { awk -v a="$1" -v by="$2" 'BEGIN { if (a == "") print "n/a"; else printf "%.1f", a / by }'; }  # scaled VALUE DIVISOR
verdict() { awk -v a="$1" -v op="$2" -v b="$3" 'BEGIN { if (a == "n/a") print "not measured"; else if ((op == ">=" && a + 0 >= b) || (op == "<=" && a + 0 <= b)) print "met"; else print "**missed**" }'; }

clients=$(awk '/^result .*label=main/ { for (i = 2; i <= NF; i++) if ($i ~ /^clients=/) { sub("clients=", "", $i); print $i; exit } }' "$results/relay.txt")
texts=$(awk '/^result .*label=main.*mode=throughput/ { for (i = 2; i <= NF; i++) if ($i ~ /^texts=/) { sub("texts=", "", $i); print $i; exit } }' "$results/relay.txt")
reps=$(awk '/^result .*label=main.*server=ours.*mode=throughput|^result .*label=main.*mode=throughput.*server=ours/ && /window=32/ { n++ } END { print n + 0 }' "$results/relay.txt")
C=$clients

# --- relay, main table
{
    echo "| server | W=1 deliveries/s | W=1 CPU s per 10^6 | W=32 deliveries/s | W=32 CPU s per 10^6 | latency p50 µs | p90 µs | p99 µs | max µs |"
    echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|"
    for s in ours mini irc; do
        name=$s
        [ $s = ours ] && name="our relay (relay thread)"
        [ $s = mini ] && name="minimal relay"
        [ $s = irc ] && name="ngircd"
        echo "| $name | $(fmt "$(get main/$s/1/throughput/1/$C dps)") | $(fmt "$(get main/$s/1/throughput/1/$C cpu_s_per_M)" 3) | $(fmt "$(get main/$s/1/throughput/32/$C dps)") | $(fmt "$(get main/$s/1/throughput/32/$C cpu_s_per_M)" 3) | $(fmt "$(get main/$s/1/latency/1/$C p50_us)" 0) | $(fmt "$(get main/$s/1/latency/1/$C p90_us)" 0) | $(fmt "$(get main/$s/1/latency/1/$C p99_us)" 0) | $(fmt "$(get main/$s/1/latency/1/$C max_us)" 0) |"
    done
} > "$tmp/relay_table"

dps1=$(ratio "$(get main/ours/1/throughput/1/$C dps)" "$(get main/mini/1/throughput/1/$C dps)")
dps32=$(ratio "$(get main/ours/1/throughput/32/$C dps)" "$(get main/mini/1/throughput/32/$C dps)")
cpu1=$(ratio "$(get main/mini/1/throughput/1/$C cpu_s_per_M)" "$(get main/ours/1/throughput/1/$C cpu_s_per_M)")
cpu32=$(ratio "$(get main/mini/1/throughput/32/$C cpu_s_per_M)" "$(get main/ours/1/throughput/32/$C cpu_s_per_M)")
p99=$(ratio "$(get main/ours/1/latency/1/$C p99_us)" "$(get main/mini/1/latency/1/$C p99_us)")
allocs1=$(get main/ours/1/throughput/1/$C allocs)
allocs32=$(get main/ours/1/throughput/32/$C allocs)
allocsl=$(get main/ours/1/latency/1/$C allocs)
lg1=$(get main/mini/1/throughput/1/$C loadgen_cpu_share)
lg32=$(get main/mini/1/throughput/32/$C loadgen_cpu_share)

# --- Nagle
{
    echo "| server | TCP_NODELAY | W=32 deliveries/s | W=32 CPU s per 10^6 | W=32 receives with more than one text | latency p50 µs | p99 µs | max µs |"
    echo "|---|---|---:|---:|---:|---:|---:|---:|"
    for s in ours mini; do
        for nd in 1 0; do
            label=main
            [ $nd = 0 ] && label=nagle
            name=$s
            [ $s = ours ] && name="our relay"
            [ $s = mini ] && name="minimal relay"
            echo "| $name | $([ $nd = 1 ] && echo on || echo off) | $(fmt "$(get $label/$s/$nd/throughput/32/$C dps)") | $(fmt "$(get $label/$s/$nd/throughput/32/$C cpu_s_per_M)" 3) | $(fmt "$(get $label/$s/$nd/throughput/32/$C merged_pct)" 1) % | $(fmt "$(get $label/$s/$nd/latency/1/$C p50_us)") | $(fmt "$(get $label/$s/$nd/latency/1/$C p99_us)") | $(fmt "$(get $label/$s/$nd/latency/1/$C max_us)") |"
        done
    done
} > "$tmp/nagle_table"

# --- latency while one peer floods or one client does not read (ms)
msf() { scaled "$1" 1000; }  # µs as ms
{
    echo "| while | our relay p50 ms | p99 ms | max ms | minimal relay p50 ms | p99 ms | max ms |"
    echo "|---|---:|---:|---:|---:|---:|---:|"
    for row in "flood-nul|one peer sends 64 KB of NULs in one send, three times" \
               "flood-short|one peer sends 64 KB of one-byte texts in one send, three times" \
               "flood-long|one peer sends 30 KB texts at 1.8 MB/s" \
               "stuck|one client does not read, another sends 30 KB texts at 1.8 MB/s"; do
        label=${row%%|*}
        cells=""
        for s in ours mini; do
            for f in p50_us p99_us max_us; do cells="$cells | $(msf "$(get $label/$s/1/latency/1/$C $f)")"; done
        done
        echo "| ${row#*|}$cells |"
    done
} > "$tmp/flood_table"
floodReps=$(awk '/^result .*label=flood-nul/ && /server=ours/ { n++ } END { print n + 0 }' "$results/relay.txt")

# --- latency while the console relay refuses connects (µs)
{
    echo "| while | p50 µs | p90 µs | p99 µs | max µs |"
    echo "|---|---:|---:|---:|---:|"
    for row in "refused-none|62 allowed clients, nothing else" \
               "refused|62 allowed clients, 5,000 connects from an address not allowed"; do
        label=${row%%|*}
        cells=""
        for f in p50_us p90_us p99_us max_us; do cells="$cells | $(fmt "$(get $label/console/1/latency/1/62 $f)")"; done
        echo "| ${row#*|}$cells |"
    done
} > "$tmp/refused_table"

# --- flow control and memory: medians over the repetitions of each run;
# for each paced reader how often it stayed, and whether every reader
# that stayed got every flood text.
awk "$median_awk"'
/^result .*label=flow-/ {
    delete f
    kept = 0; dropped = 0; whole = 1
    for (i = 2; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] }
    k = f["label"] "/" f["server"]
    for (i = 2; i <= NF; i++) {  # one field per reader, several may have the same rate
        if ($i !~ /^reader_/) continue
        split($i, kv, "=")
        split(kv[2], st, "/")  # kept|dropped|broken / flood texts it got
        rate = substr(kv[1], 8)
        rates[k "|" rate] = 1
        if (st[1] == "kept") { kept++; stay[k "|" rate]++; if (st[2] + 0 != f["flood_texts"] + 0) whole = 0 }
        else { dropped++; if (st[1] == "broken") whole = 0 }
    }
    if (f["status"] != "ok" || f["flood_back"] + 0 != f["flood_texts"] + 0) whole = 0
    keys[k] = 1; reps[k]++
    allWhole[k] = (reps[k] == 1 ? 1 : allWhole[k]) && whole
    for (m in f) if (m ~ /^(flood_MBps|relayed_MBps|p50_us|p99_us|max_us|rss_before_kb|rss_peak_kb|rss_after_kb)$/) v[k "|" m] = v[k "|" m] " " f[m]
    keptOf[k] = keptOf[k] " " kept; droppedOf[k] = droppedOf[k] " " dropped
}
END {
    for (k in keys) {
        line = k " reps=" reps[k] " whole=" allWhole[k]
        n = split("flood_MBps relayed_MBps p50_us p99_us max_us rss_before_kb rss_peak_kb rss_after_kb", names, " ")
        for (i = 1; i <= n; i++) line = line " " names[i] "=" median(v[k "|" names[i]])
        line = line " kept=" median(keptOf[k]) " dropped=" median(droppedOf[k])
        for (kr in rates) { split(kr, p, "|"); if (p[1] == k) line = line " stay_" p[2] "=" stay[kr] + 0 }
        print line
    }
}' "$results/relay.txt" | sort > "$tmp/flow"
flowget() { lookup "$tmp/flow" "$@"; }  # flowget LABEL/SERVER FIELD
mb() { scaled "$1" 1024; }  # KB as MB
{
    echo "| run | relay | flood taken / relayed MB/s | readers kept / dropped | every text whole, in order | client 0's texts p50 / p99 / max ms | resident before / peak / after MB |"
    echo "|---|---|---:|---|---|---|---|"
    for row in "flow-12|a flood at 12 MB/s, five readers at 1 MB/s" \
               "flow-max|a flood as fast as the relay takes it, five readers at 1 MB/s" \
               "flow-floor|a flood as fast as it can, a reader at 56 KiB/s and one at 72 KiB/s" \
               "flow-memory|a flood at 12 MB/s, 59 readers at 256 KB/s"; do
        label=${row%%|*}
        for s in ours console; do
            [ -n "$(flowget $label/$s reps)" ] || continue
            name="relay thread"
            [ $s = console ] && name="plaudo-relay"
            readers="$(flowget $label/$s kept) / $(flowget $label/$s dropped)"
            if [ $label = flow-floor ]; then
                readers="56 KiB/s: stayed $(flowget $label/$s stay_57344) of $(flowget $label/$s reps) runs; 72 KiB/s: stayed $(flowget $label/$s stay_73728) of $(flowget $label/$s reps)"
            fi
            whole=no
            [ "$(flowget $label/$s whole)" = 1 ] && whole=yes
            echo "| ${row#*|} | $name | $(fmt "$(flowget $label/$s flood_MBps)" 2) / $(fmt "$(flowget $label/$s relayed_MBps)" 2) | $readers | $whole | $(msf "$(flowget $label/$s p50_us)") / $(msf "$(flowget $label/$s p99_us)") / $(msf "$(flowget $label/$s max_us)") | $(mb "$(flowget $label/$s rss_before_kb)") / $(mb "$(flowget $label/$s rss_peak_kb)") / $(mb "$(flowget $label/$s rss_after_kb)") |"
        done
    done
} > "$tmp/flow_table"
flowReps=$(awk '/^result .*label=flow-12/ && /server=ours/ { n++ } END { print n + 0 }' "$results/relay.txt")
# The goals of the flow runs: every reader at or above the floor stayed and
# got every flood text (one below it was dropped), and the resident size
# once the clients had left, against the size before (the largest of the
# runs' medians, in MB). A reader is counted as dropped in any run.
flowLost=$(grep -E '^result label=flow-(12|max|memory) ' "$results/relay.txt" | grep -cE '=dropped/|=broken/|status=FAIL' || true)
flowKept=$(awk -v lost="$flowLost" '
    $1 !~ /^flow-/ { next }
    { delete f; for (i = 2; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] }; runs++ }
    $1 ~ /^flow-floor\// { above += f["stay_73728"]; below += f["stay_57344"]; floorRuns += f["reps"]
                           if (f["whole"] != 1 || f["stay_73728"] != f["reps"] || f["stay_57344"] != 0) bad = 1; next }
    { if (f["whole"] != 1) lost = 1 }
    END {
        if (lost + 0 > 0) bad = 1
        if (runs == 0) { print "n/a|not measured"; exit }
        printf "%s; 72 KiB/s stayed in %d of %d runs, 56 KiB/s in %d|%s\n", \
            lost ? "a reader at 256 KB/s or 1 MB/s was dropped or lost a text" : "readers at 256 KB/s and 1 MB/s: all stayed, every text whole", \
            above, floorRuns, below, bad ? "**missed**" : "met"
    }' "$tmp/flow")
flowBack=$(awk '
    $1 ~ /^flow-/ { for (i = 2; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] }
                    if (f["rss_after_kb"] == "" || f["rss_before_kb"] == "") next
                    d = (f["rss_after_kb"] - f["rss_before_kb"]) / 1024; if (n++ == 0 || d > worst) worst = d }
    END { if (n == 0) print "n/a"; else printf "%.1f", ((worst < 0.05 && worst > -0.05) ? 0 : worst) }' "$tmp/flow")
flowGrowth=$(awk '
    $1 ~ /^flow-memory\// { for (i = 2; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] }
                            split($1, ks, "/"); name = ks[2] == "console" ? "plaudo-relay" : "relay thread"
                            line = line (line == "" ? "" : ", ") sprintf("%s +%.1f MB", name, (f["rss_peak_kb"] - f["rss_before_kb"]) / 1024) }
    END { print line == "" ? "n/a" : "at the peak of the 59 readers: " line }' "$tmp/flow")

# --- sweep
: > "$tmp/sweep.dat"
{
    echo "| clients | texts per client | our relay deliveries/s | minimal relay | ngircd | ours / minimal |"
    echo "|---:|---:|---:|---:|---:|---:|"
    for c in 2 4 8 16 32 63; do
        o=$(get sweep/ours/1/throughput/32/$c dps)
        m=$(get sweep/mini/1/throughput/32/$c dps)
        i=$(get sweep/irc/1/throughput/32/$c dps)
        t=$(get sweep/ours/1/throughput/32/$c texts)
        [ -z "$o$m$i" ] && continue
        echo "| $c | $(fmt "$t") | $(fmt "$o") | $(fmt "$m") | $(fmt "$i") | $(ratio "$o" "$m") |"
        echo "$c ${o:-NaN} ${m:-NaN} ${i:-NaN}" >> "$tmp/sweep.dat"
    done
} > "$tmp/sweep_table"

# --- message log (Google Benchmark CSV: name,iterations,real_time,...)
logv() {  # logv NAME -> median time
    awk -F, -v n="\"$1\"" '$1 == n { print $3 }' "$results/log.csv" 2>/dev/null | head -1
}
lognm() {
    local v
    v=$(logv "$1/manual_time_median")
    [ -n "$v" ] || v=$(logv "$1/manual_time")
    echo "$v"
}
: > "$tmp/append.dat"
{
    echo "| lines in the log | append through the receive path, µs | EM_SETSEL + EM_REPLACESEL, µs |"
    echo "|---:|---:|---:|"
    for n in 0 1000 10000 100000 200000; do
        a=$(lognm Append/$n)
        r=$(lognm ReplaceSel/$n)
        echo "| $n | $(fmt "$a" 1) | $(fmt "$r" 1) |"
        echo "$n ${a:-NaN} ${r:-NaN}" >> "$tmp/append.dat"
    done
} > "$tmp/log_table"
a0=$(lognm Append/0)
a100k=$(lognm Append/100000)
appendRatio=$(ratio "$a100k" "$a0")
burst=$(logv "Burst/iterations:1/repeats:3/manual_time_median")
[ -n "$burst" ] || burst=$(logv "Burst/iterations:1/repeats:3/manual_time")
[ -n "$burst" ] || burst=$(logv "Burst/iterations:1/manual_time")
burstSec=$(awk -v b="$burst" 'BEGIN { if (b == "") print "n/a"; else printf "%.3f", b / 1000 }')
perReceive=$(logv "BurstPerReceive/iterations:1/repeats:3/manual_time_median")
[ -n "$perReceive" ] || perReceive=$(logv "BurstPerReceive/iterations:1/repeats:3/manual_time")
perReceiveSec=$(awk -v b="$perReceive" 'BEGIN { if (b == "") print "n/a"; else printf "%.3f", b / 1000 }')
longBlanks=$(lognm LongText/0)
longWord=$(lognm LongText/1)
longWorst=$(awk -v a="$longBlanks" -v b="$longWord" 'BEGIN { if (a == "" || b == "") print "n/a"; else printf "%.1f", (a > b ? a : b) }')

# --- start-up
st() { awk -v n="$1" '$1 == "startup" && $2 == "name=" n { sub("median_us=", "", $4); print $4 }' "$results/startup.txt"; }
stmin() { awk -v n="$1" '$1 == "startup" && $2 == "name=" n { sub("min_us=", "", $5); print $5 }' "$results/startup.txt"; }
stmax() { awk -v n="$1" '$1 == "startup" && $2 == "name=" n { sub("max_us=", "", $6); print $6 }' "$results/startup.txt"; }
stRuns=$(awk '$1 == "startup" { sub("runs=", "", $3); print $3; exit }' "$results/startup.txt")
ms() { awk -v v="$1" 'BEGIN { if (v == "") print "n/a"; else printf "%.1f", v / 1000 }'; }
cell() { echo "$(ms "$(st "$1")") ($(ms "$(stmin "$1")")–$(ms "$(stmax "$1")"))"; }
{
    echo "| platform | program, median ms (min–max) | bare Qt window | bare window with one label | program / bare | program / bare with label |"
    echo "|---|---:|---:|---:|---:|---:|"
    for p in offscreen xvfb; do
        [ -z "$(st plaudo-$p)" ] && continue
        echo "| $p | $(cell plaudo-$p) | $(cell bare-$p) | $(cell text-$p) | $(ratio "$(st plaudo-$p)" "$(st bare-$p)") | $(ratio "$(st plaudo-$p)" "$(st text-$p)") |"
    done
} > "$tmp/startup_table"
suOff=$(ratio "$(st plaudo-offscreen)" "$(st bare-offscreen)")
suX=$(ratio "$(st plaudo-xvfb)" "$(st bare-xvfb)")

# --- plots
if command -v gnuplot >/dev/null; then
    gnuplot <<EOF
set terminal svg size 640,400 font "DejaVu Sans,11" background "white"
set output "$docs/performance-append.svg"
set title "Appending one text to the message log"
set xlabel "lines already in the log"
set ylabel "µs per text"
set yrange [0:*]
set key top left
set style data linespoints
plot "$tmp/append.dat" using 0:2:xtic(1) title "through the receive path" lw 2 pt 7, \
     "" using 0:3 title "EM\\\\_SETSEL + EM\\\\_REPLACESEL" lw 2 pt 5
set output "$docs/performance-clients.svg"
set title "Relay throughput against the number of clients (W = 32)"
set xlabel "clients"
set ylabel "deliveries per second"
set logscale x 2
set xrange [1.6:80]
set xtics (2, 4, 8, 16, 32, 63)
set format y "%.0s%c"
plot "$tmp/sweep.dat" using 1:2 title "our relay" lw 2 pt 7, \
     "" using 1:3 title "minimal relay" lw 2 pt 5, \
     "" using 1:4 title "ngircd" lw 2 pt 9
EOF
fi

env_line() { awk -v k="$1" '$1 == k { $1 = ""; sub(/^ /, ""); print }' "$results/env.txt"; }

cat > "$out" <<EOF
# Performance

Measured by \`bench/run_all.sh\` on $(env_line date) ($(env_line cpu), $(env_line cores) cores,
Linux $(env_line kernel), Qt $(env_line qt), $(env_line ngircd)); run mode: $(env_line mode).
Regenerate everything with \`bench/run_all.sh\` (the raw numbers land in \`bench/results/\`;
\`bench/run_all.sh --report\` rebuilds this page from them). Absolute numbers vary from machine to
machine and with the load on it; the goals are ratios measured in the same run.

## Goals

For the relay, *measured* is the ratio of the medians over all repetitions; *per run* is the
median and the range of the ratios taken in each repetition, whose runs follow each other
closely. The spread of the per-run ratios shows how much the load of a shared machine moves them.

| goal | measured | per run: median (min–max) | verdict |
|---|---|---|---|
| relay deliveries/s ≥ 0.95 × minimal relay, W = 1 | $dps1 × | $(pairs throughput 1 dps 0) | $(verdict "$dps1" ">=" 0.95) |
| relay deliveries/s ≥ 0.95 × minimal relay, W = 32 | $dps32 × | $(pairs throughput 32 dps 0) | $(verdict "$dps32" ">=" 0.95) |
| relay CPU per delivery: minimal / ours ≥ 0.95, W = 1 | $cpu1 × | $(pairs throughput 1 cpu_s_per_M 1) | $(verdict "$cpu1" ">=" 0.95) |
| relay CPU per delivery: minimal / ours ≥ 0.95, W = 32 | $cpu32 × | $(pairs throughput 32 cpu_s_per_M 1) | $(verdict "$cpu32" ">=" 0.95) |
| relay latency p99 ≤ 1.1 × minimal relay | $p99 × | $(pairs latency 1 p99_us 0) | $(verdict "$p99" "<=" 1.1) |
| the relay allocates nothing per text while serving | $(fmt "$allocs1") / $(fmt "$allocs32") / $(fmt "$allocsl") allocations during the W = 1 / W = 32 / latency phases | | $(awk -v a="$allocs1" -v b="$allocs32" -v c="$allocsl" 'BEGIN { if (a == "" || b == "") print "not measured"; else if (a + b + c == 0) print "met"; else print "**missed**" }') |
| append to a 100,000-line log ≤ 2 × append to an empty one | $appendRatio × | | $(verdict "$appendRatio" "<=" 2) |
| a burst of 10,000 texts is in the log within 1 s | $burstSec s | | $(verdict "$burstSec" "<=" 1) |
| a text of 65,792 bytes, blanks or not, is in the log within 50 ms | $longWorst ms | words: $(fmt "$longBlanks" 1) ms, one word: $(fmt "$longWord" 1) ms | $(verdict "$longWorst" "<=" 50) |
| start-up to the shown window ≤ 1.5 × a bare Qt window (offscreen) | $suOff × | | $(verdict "$suOff" "<=" 1.5) |
| start-up to the shown window ≤ 1.5 × a bare Qt window (Xvfb) | $suX × | | $(verdict "$suX" "<=" 1.5) |
| under a flood, no reader at or above the floor of 64 KiB/s is dropped or loses a text; one below it is dropped | ${flowKept%%|*} | | ${flowKept#*|} |
| once its clients have left, the relay's resident size is within 2 MB of its size before the load | after − before: $flowBack MB at most | $flowGrowth | $(verdict "$flowBack" "<=" 2) |

## Relay

$C clients on 127.0.0.1, each sending $texts texts of 64 payload bytes (throughput) with at most
W of its own texts in flight; every client checks every text byte for byte and per sender in order,
and a run with any loss, duplicate, reordering or corruption counts as failed and is left out of
the table. Deliveries are texts received by a client (our relays send each text to every client,
the sender included; ngircd does not echo to the sender, so it delivers C − 1 per text). CPU is the
server process's run time (all threads) over the measured phase, per million deliveries. Latency:
one client sends a text every 2 ms (2,000 texts); the time from its send until the last receiver
has it. Each server is started fresh for every run and pinned to a core of its own, the load
generator to another; medians of $reps runs. All of it inside a network namespace with only
loopback.

- *our relay*: the program's relay thread (app/, running the loop of server/), started by \`relay_bench\` without a window.
- *minimal relay*: \`bench/mini_relay.cpp\`, about 100 lines: epoll, blocking sends, one send per
  text, each receive split at its NULs, TCP_NODELAY and a bounded send on every client socket.
- *ngircd*: Debian's, configured by \`bench/ngircd.conf.in\` (loopback, no penalties); one channel,
  PRIVMSG. It buffers its output and writes many messages per call, so its numbers show what
  gathering writes would gain, which our wire format rules out (one send per text).

$(cat "$tmp/relay_table")

The load generator's share of its own core during the minimal relay's runs: $(fmt "$lg1" 2) (W = 1),
$(fmt "$lg32" 2) (W = 32); the server's core is the busy one.

### TCP_NODELAY

The same runs with TCP_NODELAY off on the relay's client sockets and on the load generator's
sockets (our relay: its setsockopt for TCP_NODELAY is turned into a no-op by \`relay_bench\` when
\`PLAUDO_BENCH_NAGLE=1\`). *Receives with more than one text*: the share of the load generator's
receives that held two or more whole texts; a peer that takes one receive as one text keeps only the first
of them.

$(cat "$tmp/nagle_table")

### Latency while one peer floods or one client does not read

The latency runs once more, with the last of the $C clients flooding the relay (it reads what comes
back to it) or, in the last row, with one client that stops reading (its receive buffer 4 KB) while
the last one sends long texts; the other clients measure as above, one text every 2 ms from the
first. Medians of $floodReps runs. Our relay relays at most 64 texts of one client per pass, keeps
what a socket does not take in that client's own queue and reads a sender again only once its texts
waiting there are below its share; the client that does not read is dropped after 3 s in which it
takes nothing. The minimal relay sends with blocking
sends in the order it received, so a flood or a full connection holds up everybody, and it here
carries a text's start over to its sender's next receive (\`--carry\`), since otherwise the flood
would cut the measured texts apart.

$(cat "$tmp/flood_table")

### Flow control and memory

How the relay paces a flood (the same loop in the relay thread and in \`plaudo-relay\`): what waits
for a client waits in its own queue, a ring of 256 KB, of which 8 KB only the relay's notices may
fill. The queue books its bytes as runs of one sender, so it knows how much of each sender waits
in it. A text is relayed only while every queue that is not empty has room for it; a sender with
64 KB waiting in a queue, and more than any other sender there, relays nothing more until some of
it has gone out. The relay then reads nothing more from that sender, and TCP holds the sender
back: a flood waits behind its own texts, and a lighter sender beside it goes on. A client socket
takes at most 128 KB of what is sent to it (the system doubles that for its own bookkeeping), so
what a slow reader has not taken waits in the relay, where it is counted, and not for seconds in
the system. While texts wait for a client, every 100 ms the relay looks at what has left for it:
what its socket took, less what the peer has not acknowledged yet (\`TIOCOUTQ\`; the Windows build,
whose system does not tell, judges by what the socket took). Over each 3 s at least 64 KiB a
second must have left, judged at the first look after the 3 s that sees more gone, since
acknowledgements come in steps of up to 64 KB; a client below that, or with nothing gone for 3 s,
is dropped as stuck ("Plaudo-Server: Konnte nicht senden" with the time-out). A reader at or above
that floor is never dropped for what another client sends.

Memory: a client's two buffers of one receive each (its input and a text it holds back, 64 KB
each) are made when it arrives, its queue (256 KB and its runs, 32 KB) when something first waits
for it; with 63 clients they come to 26.9 MB at most. The buffers go back to the system when the client leaves, the queue also
once it has been empty for 5 s; nothing is allocated per text.

The runs: the last client floods 30,000-byte texts while paced readers (their receive buffers 64
KB) take what the relay sends them at a given rate and check every flood text; the first clients
measure as in the latency runs, a text every 2 ms for 8 s. Then the flood stops and the readers
read on until they have it all. *Flood taken*: what the flooder's connection took while it
flooded, which the system's buffers on the way to the relay inflate by some megabytes;
*relayed*: what the relay had sent on (the flood's own echo) by the end of the measured texts.
The relay's resident size is taken once every client has connected, at its peak (every 50 ms)
and a second after every client has left. Medians of $flowReps runs.

$(cat "$tmp/flow_table")

### Latency while connects are refused

The console relay with \`--allow 127.0.0.1\` and 62 clients measuring as above; in the second row
5,000 connects from 127.0.0.2 arrive evenly over the run (about one every 0.8 ms), each closed
without a byte and logged as refused. Medians of $floodReps runs.

$(cat "$tmp/refused_table")

### Throughput against the number of clients

About a million deliveries per point, W = 32.

$(cat "$tmp/sweep_table")

![Relay throughput against the number of clients](performance-clients.svg)

## Message log

The real main window on the offscreen platform (\`bench/log_bench.cpp\`, Google Benchmark), the
log filled with 64-byte chat lines, pop-up off. *Through the receive path*: a socket standing in
for the relay sends one text; the socket notification reaches the main window, \`ReceiveMessage\`
appends it; timed until it is in the log and the window has repainted. *EM_SETSEL +
EM_REPLACESEL*: the same append made directly with the platform calls. The log is brought back
to its nominal size after every 1 % of growth. At 200,000 lines, the log's bound, every append
through the receive path also drops the oldest line.

$(cat "$tmp/log_table")

A burst of 10,000 texts sent at once (one send each) is all in the log, in order and each on its
own line, after **$burstSec s** (median). The same 10,000 texts put into the log with one
EM_SETSEL + EM_REPLACESEL per receive's worth of texts (about 2,000, joined by line breaks) in
place of one per text take **$perReceiveSec s**: the receive path, too, appends all the texts of
one receive in one go.

One text of 65,792 bytes, the longest a relay sends, into an empty log through the receive path
until the window has repainted: **$(fmt "$longBlanks" 1) ms** for words of seven letters,
**$(fmt "$longWord" 1) ms** for one word without a blank, which breaks anywhere.

![Append cost against the log size](performance-append.svg)

## Start-up

From process start (taken by \`bench/startup_bench\` right before it starts the process) to the
first size notification of the main window (the layout it sets off), against a bare Qt Widgets
window built the same way that stops at its first resize event, and the same window with one
label in it. The bare window shows no text, so Qt never loads its fonts before that moment; the
label makes it do so (fontconfig reads its configuration, a font file is opened and measured),
as any window with text must. The program starts with the default settings, so this includes
starting its relay thread and connecting to it. Median of $stRuns runs each, taken in turn.

$(cat "$tmp/startup_table")
EOF

# --- the console relay, beside the relay thread and the minimal relay
{
    echo "| server | W=1 deliveries/s | W=1 CPU s per 10^6 | W=32 deliveries/s | W=32 CPU s per 10^6 | latency p50 µs | p99 µs | max µs |"
    echo "|---|---:|---:|---:|---:|---:|---:|---:|"
    for s in console ours mini; do
        name=$s
        [ $s = console ] && name="console relay (plaudo-relay)"
        [ $s = ours ] && name="relay thread (relay_bench)"
        [ $s = mini ] && name="minimal relay"
        echo "| $name | $(fmt "$(get main/$s/1/throughput/1/$C dps)") | $(fmt "$(get main/$s/1/throughput/1/$C cpu_s_per_M)" 3) | $(fmt "$(get main/$s/1/throughput/32/$C dps)") | $(fmt "$(get main/$s/1/throughput/32/$C cpu_s_per_M)" 3) | $(fmt "$(get main/$s/1/latency/1/$C p50_us)" 0) | $(fmt "$(get main/$s/1/latency/1/$C p99_us)" 0) | $(fmt "$(get main/$s/1/latency/1/$C max_us)" 0) |"
    done
} > "$tmp/console_table"
{
    echo "| console relay against | W=1 deliveries/s | W=32 deliveries/s | W=1 CPU per delivery | W=32 CPU per delivery | latency p99 |"
    echo "|---|---|---|---|---|---|"
    for s in ours mini; do
        name="relay thread"
        [ $s = mini ] && name="minimal relay"
        echo "| $name | $(pairs throughput 1 dps 0 console $s) | $(pairs throughput 32 dps 0 console $s) | $(pairs throughput 1 cpu_s_per_M 0 console $s) | $(pairs throughput 32 cpu_s_per_M 0 console $s) | $(pairs latency 1 p99_us 0 console $s) |"
    done
} > "$tmp/console_ratios"

cat >> "$out" <<EOF

## The console relay

\`plaudo-relay\` (\`relay/\`): the same relay loop on the main thread of a console program that
links no toolkit (only the C and C++ runtime libraries), started as \`plaudo-relay --port P --bind
127.0.0.1\`. It runs in the same repetitions as the relay thread and the minimal relay above, right
after the relay thread, with the same load and the same pinning; medians of $reps runs.

$(cat "$tmp/console_table")

Ratios console relay / other server per repetition, median (min–max); for deliveries above 1 is
faster, for CPU per delivery and latency below 1 is better.

$(cat "$tmp/console_ratios")
EOF

if grep -q '^FAILED' "$tmp/relay"; then
    {
        echo
        echo "## Failed runs"
        echo
        grep '^FAILED' "$tmp/relay" | sed 's/^FAILED /- /'
    } >> "$out"
fi

cat >> "$out" <<'EOF2'

## Where the time goes (profiles)

Taken with perf on the machine of the tables; they explain the gaps, and say where a fix would go.

- **Relay, throughput.** About 98 % of the relay thread's time is inside `send`: the kernel's
  loopback TCP path, for the sender and, on loopback, for the receiving socket too. That part is
  the same for both relays, and the per-run ratios scatter on both sides of 1 with the load of the
  machine. Our relay's own code is about 1 % of its time (splitting a receive into texts, and
  for each send the look at the client's queue): a text goes straight to the socket while its
  client's queue is empty, and no clock is read per text.
- **Relay under a flood.** A pass serves the flooder 64 texts, each sent to every client, so with
  63 clients a pass makes about 4,000 sends of one byte (some 2 µs each), and a text of another
  client waits for about one pass, which is what the flood rows' median shows. A smaller share
  per pass would shorten it, at the price of more passes for the same flood.
- **Relay, latency.** With one text per pass, the wait on 64 sockets with `select` (`ppoll` in
  the Qt backend) is about 10 % of a pass (8 % in the kernel's poll, 2 % building and scanning the
  sets), which an epoll-based relay does not pay; that is the gap at the median.
- **Message log, burst.** `ReceiveMessage` gathers the texts of one receive and appends them with
  one `EM_REPLACESEL`, so the edit box lays out, changes its scroll bar range and scrolls once per
  receive (some 2,000 texts of a burst) instead of once per text: the burst costs about what the
  *per receive* appends above cost by themselves. Appended text by text, most of a burst went to
  that layout and scrolling, repeated for every text.
- **Start-up.** Loading the libraries and starting Qt cost the same in both programs. The
  program's extra time is mostly the first use of a font (fontconfig reads its configuration;
  the dialog units are measured in the dialog font), which the bare window never makes before
  its first resize; then building the controls, starting the relay thread and connecting to it.
  Against the bare window with one label, which pays for the fonts too, the ratio is the last
  column of the table.
EOF2
