#!/usr/bin/env bash
# compare.sh -- the comparison bench: the extension under Tcl 8.6 and
# Tcl 9.0 beside Node.js's dgram and plain C doing the same work in the
# same run, printed as tables, as one JSON line per figure and as charts.
#
#   bash bench/compare.sh                   every part, 3 runs per echo figure (median)
#   bash bench/compare.sh --quick           every part, 1 shorter run each
#   bash bench/compare.sh --parts echo,lone --servers tcl9,node
#   bash bench/compare.sh --lone-channels 1000   the lone part over 1000 channels (10 000 by default)
#   bash bench/compare.sh --ipv6            the echo and tcp parts over ::1, not 127.0.0.1
#   bash bench/compare.sh --logger-runs 10  the logger burst 10 times per receiver
#   bash bench/compare.sh --burst-runs 5    each burst 5 times per receiver (full: 3)
#   bash bench/compare.sh --charts DIR      charts there (BUILD_DIR/bench/charts)
#   bash bench/compare.sh --no-charts
#
# --parts takes echo tcp lone flood logger burst threads idle (tcp: the
# same echo on Tcl's own TCP sockets, whose ratios need the echo part in
# the same run); --servers takes c node tcl8 tcl9 (c and node are the
# peers; a figure whose peer is not run has no ratio). BUILD_DIR picks
# the build folder (default build); it must hold a finished build. The
# load generator and the C servers are compiled into BUILD_DIR/bench with
# cc -O2; the charts are drawn by gnuplot. Loopback only; every process
# started here stops by itself, and whatever still runs is ended on exit.
# The exit status is 0 whatever the figures are (2 for bad arguments or a
# missing build).
set -uo pipefail
src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$src"
build=${BUILD_DIR:-build}
case $build in
    /*) ;;
    *) build=$src/$build ;;
esac

usage() {
    sed -n '2,25p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
    exit "${1:-2}"
}

quick=0
ipv6=0
parts=echo,tcp,lone,flood,logger,burst,threads,idle
servers=c,node,tcl8,tcl9
logger_runs=1
lone_channels=10000
burst_runs=
charts=
draw=1
while [ $# -gt 0 ]; do
    case $1 in
        -q|--quick) quick=1 ;;
        -6|--ipv6) ipv6=1 ;;
        --logger-runs) logger_runs=${2:?--logger-runs needs a count}; shift ;;
        --lone-channels) lone_channels=${2:?--lone-channels needs a count}; shift ;;
        --logger-runs=*) logger_runs=${1#*=} ;;
        --burst-runs) burst_runs=${2:?--burst-runs needs a count}; shift ;;
        --burst-runs=*) burst_runs=${1#*=} ;;
        --charts) charts=${2:?--charts needs a folder}; shift ;;
        --charts=*) charts=${1#*=} ;;
        --no-charts) draw=0 ;;
        --parts) parts=${2:?--parts needs a list}; shift ;;
        --parts=*) parts=${1#*=} ;;
        --servers) servers=${2:?--servers needs a list}; shift ;;
        --servers=*) servers=${1#*=} ;;
        -h|--help) usage 0 ;;
        *) echo "compare.sh: unknown argument $1" >&2; usage 2 ;;
    esac
    shift
done
has() { case ",$1," in *",$2,"*) return 0 ;; esac; return 1; }
for p in ${parts//,/ }; do
    has echo,tcp,lone,flood,logger,burst,threads,idle "$p" || { echo "compare.sh: no part $p" >&2; exit 2; }
done
for n in "$logger_runs" "${burst_runs:-1}"; do
    case $n in
        [1-9]|[1-9][0-9]) ;;
        *) echo "compare.sh: a run count is 1 to 99, not $n" >&2; exit 2 ;;
    esac
done
for s in ${servers//,/ }; do
    has c,node,tcl8,tcl9 "$s" || { echo "compare.sh: no server $s" >&2; exit 2; }
done

if [ $quick = 1 ]; then
    runs=1 secs=1 warm=0.2 lone_n=100 lone_cap=8 flood_n=200000 thr_secs=1
    burst_runs=${burst_runs:-1}
else
    runs=3 secs=2 warm=0.5 lone_n=500 lone_cap=15 flood_n=1000000 thr_secs=2
    burst_runs=${burst_runs:-3}
fi
# The echo part's windows: every one with no idle channel (the chart's
# curve), the two ends beside idle channels.
windows_bare="1 4 16 32 64"
windows_idle="1 32"
windows_tcp="1 32"
cores=$(nproc 2>/dev/null || echo 1)

# Tcl and Node open 1000 and more sockets (the lone part lone_channels); raise the soft limit.
want=$((lone_channels + 2048))
[ $want -lt 4096 ] && want=4096
hard=$(ulimit -Hn)
if [ "$hard" != unlimited ] && [ "$hard" -lt $want ]; then want=$hard; fi
[ "$(ulimit -n)" != unlimited ] && [ "$(ulimit -n)" -lt $want ] && ulimit -n $want

for v in 8 9; do
    if has "$servers" tcl$v && [ ! -x "$build/tclsh$v" ]; then
        echo "compare.sh: $build/tclsh$v is missing; build first (bash scripts/test.sh -R build)" >&2
        exit 2
    fi
done
# debian_install PACKAGE WHAT: installs one of Debian's own packages with
# apt-get, as root only; "what" says in the message what it is for.
debian_install() {
    [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null || return 0
    echo "compare.sh: installing Debian's $1 for $2" >&2
    DEBIAN_FRONTEND=noninteractive apt-get -q install -y --no-install-recommends "$1" >/dev/null 2>&1 \
        || { apt-get -q update >/dev/null 2>&1 \
             && DEBIAN_FRONTEND=noninteractive apt-get -q install -y --no-install-recommends "$1" >/dev/null 2>&1; } \
        || true
}
node=$(command -v node || command -v nodejs || true)
# The peer comes from Debian's own nodejs package, and only from there.
if has "$servers" node && [ -z "$node" ]; then
    debian_install nodejs "the peer figures"
    node=$(command -v node || command -v nodejs || true)
fi
if has "$servers" node && [ -z "$node" ]; then
    echo "compare.sh: no node on PATH (Debian's nodejs package); Node figures skipped" >&2
    servers=$(echo ",$servers," | sed 's/,node,/,/; s/^,//; s/,$//')
fi
# The charts are drawn by gnuplot, from Debian's gnuplot-nox (no X needed).
gnuplot=
if [ $draw = 1 ]; then
    gnuplot=$(command -v gnuplot || true)
    if [ -z "$gnuplot" ]; then
        debian_install gnuplot-nox "the charts"
        gnuplot=$(command -v gnuplot || true)
    fi
    [ -z "$gnuplot" ] && echo "compare.sh: no gnuplot (Debian's gnuplot-nox); no charts" >&2
fi

mkdir -p "$build/bench"
gen=$build/bench/loadgen
cecho=$build/bench/echo
cburst=$build/bench/burst
cc -O2 -Wall -o "$gen" bench/loadgen.c || exit 2
cc -O2 -Wall -o "$cecho" bench/echo.c || exit 2
cc -O2 -Wall -o "$cburst" bench/burst.c || exit 2
export BENCH_LOADGEN=$gen

tmp=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do
        kill "$p" 2>/dev/null
    done
    wait 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

say() { echo "compare.sh: $*" >&2; }
# runs_text N: "1 run" or "N runs".
runs_text() { [ "$1" = 1 ] && echo "1 run" || echo "$1 runs"; }
# kv LINE KEY: the value of KEY=value in LINE.
kv() { echo "$1" | tr ' ' '\n' | sed -n "s/^$2=//p" | head -1; }
# ratio A B: A/B to 2 decimals, "null" when B is missing or 0.
ratio() {
    awk -v a="${1:-}" -v b="${2:-}" 'BEGIN {
        if (a == "" || b == "" || b + 0 == 0) print "null"; else printf "%.3g\n", a / b }'
}
table() { printf "$@" >>"$tmp/table"; }
# stats FILE: the median, least and greatest of a file of numbers, one a line.
stats() {
    sort -n "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)], v[1], v[NR] }'
}
json() { echo "$1" >>"$tmp/json"; }
# median_run FILE: the line of a file of generator lines whose rt_per_s
# (the second field) is the median.
median_run() {
    awk '{ split($2, a, "="); print a[2], $0 }' "$1" | sort -n |
        awk -v n="$(wc -l <"$1")" 'NR == int((n + 1) / 2) { $1 = ""; print }'
}

# round_trips MODE W: runs the generator's MODE (echo or tcp) $runs times at
# window W against $srv_port and sets line to the median run, rt, p50 and p99
# from it (the latencies null when no round trip came back in time).
round_trips() {
    : >"$tmp/runs"
    for r in $(seq $runs); do
        "$gen" "$1" -6 $ipv6 -port "$srv_port" -window "$2" -seconds $secs -warmup $warm \
            >>"$tmp/runs" 2>>"$tmp/gen.err"
    done
    line=$(median_run "$tmp/runs")
    rt=$(kv "$line" rt_per_s)
    p50=$(kv "$line" p50_us)
    p99=$(kv "$line" p99_us)
    if [ "$(kv "$line" completed)" = 0 ]; then
        p50=null p99=null
    fi
}

# start NAME CMD...: runs CMD in the background with its output in
# $tmp/NAME.out and waits up to 15 s for its "port" line. Sets srv_pid and
# srv_port ("" when it never came).
start() {
    local name=$1
    shift
    : >"$tmp/$name.out"
    "$@" >"$tmp/$name.out" 2>"$tmp/$name.err" </dev/null &
    srv_pid=$!
    pids+=("$srv_pid")
    srv_port=
    local i
    for i in $(seq 150); do
        srv_port=$(sed -n 's/^port \([0-9]*\)$/\1/p' "$tmp/$name.out" | head -1)
        [ -n "$srv_port" ] && return 0
        kill -0 "$srv_pid" 2>/dev/null || break
        sleep 0.1
    done
    say "$name did not start: $(head -c 300 "$tmp/$name.err")"
    return 1
}
stop() {
    kill "$srv_pid" 2>/dev/null
    wait "$srv_pid" 2>/dev/null
}

# echo_server SERVER IDLE ECHOALL LIFE ?IPV6?: the command line of one echo server.
echo_server() {
    case $1 in
        c) echo "$cecho -6 ${5:-0} -seconds $4" ;;
        node) echo "$node bench/echo.js -ipv6 ${5:-0} -idle $2 -echoall $3 -seconds $4" ;;
        tcl8) echo "$build/tclsh8 bench/echo.tcl -ipv6 ${5:-0} -idle $2 -echoall $3 -seconds $4" ;;
        tcl9) echo "$build/tclsh9 bench/echo.tcl -ipv6 ${5:-0} -idle $2 -echoall $3 -seconds $4" ;;
    esac
}
# Peers first, so that every figure of the extension finds its peer's.
ordered=()
for s in node c tcl8 tcl9; do
    has "$servers" $s && ordered+=("$s")
done
tcls=()
for s in tcl8 tcl9; do
    has "$servers" $s && tcls+=("$s")
done

declare -A fig
t_all=$(date +%s)

# ---------------------------------------------------------------- echo
if has "$parts" echo; then
    fam=$([ $ipv6 = 1 ] && echo ipv6 || echo ipv4)
    say "echo: W=${windows_bare// //} at idle 0, W=${windows_idle// //} at idle 10/1000, $runs run(s) of ${secs}s each, $fam"
    table "\n== echo: round trips of 64-byte datagrams, W in flight, %s (median of %d)\n" $fam $runs
    table "%-6s %6s %4s %10s %10s %10s %10s %6s\n" server idle W rt/s ratio_node p50_us p99_us lost
    for s in "${ordered[@]}"; do
        for idle in 0 10 1000; do
            [ $s = c ] && [ $idle != 0 ] && continue
            start "echo-$s-$idle" $(echo_server $s $idle 0 120 $ipv6) || continue
            wins=$windows_idle
            [ $idle = 0 ] && wins=$windows_bare
            for w in $wins; do
                round_trips echo $w
                lost=$(kv "$line" lost)
                fig[echo,$s,$idle,$w]=$rt
                rn=$(ratio "$rt" "${fig[echo,node,$idle,$w]:-}")
                table "%-6s %6s %4s %10s %10s %10s %10s %6s\n" $s $idle $w "$rt" "$rn" "$p50" "$p99" "$lost"
                json "{\"bench\":\"echo\",\"server\":\"$s\",\"family\":\"$fam\",\"idle\":$idle,\"window\":$w,\"rt_per_s\":$rt,\"p50_us\":$p50,\"p99_us\":$p99,\"lost\":$lost,\"ratio_node\":$rn}"
            done
            stop
        done
    done
fi

# ---------------------------------------------------------------- tcp
# The same echo on Tcl's own TCP sockets, no package: one readable event
# per fixed 64-byte message. Its W=1 is what the interpreter's notifier
# allows any channel (under Tcl 8.6 two wakes a message, through the
# notifier's thread), so it is the bound of this package's W=1.
if has "$parts" tcp && [ ${#tcls[@]} -gt 0 ]; then
    fam=$([ $ipv6 = 1 ] && echo ipv6 || echo ipv4)
    say "tcp: Tcl's own TCP echo, W=${windows_tcp// //}, $runs run(s) of ${secs}s each, $fam"
    table "\n== tcp: the same echo on Tcl's own TCP sockets, no package: a readable event per 64-byte message, %s (median of %d)\n" $fam $runs
    table "   udp_rt/s: this package's echo in the same interpreter (no idle channel); udp/tcp: how near it comes to that bound\n"
    table "%-6s %4s %10s %10s %10s %10s %10s %10s %8s\n" server W rt/s ratio_node ratio_c p50_us p99_us udp_rt/s udp/tcp
    for s in "${tcls[@]}"; do
        start "tcp-$s" "$build/${s/tcl/tclsh}" bench/tcpecho.tcl -ipv6 $ipv6 -seconds 120 || continue
        for w in $windows_tcp; do
            round_trips tcp $w
            fig[tcp,$s,$w]=$rt
            udp=${fig[echo,$s,0,$w]:-}
            rn=$(ratio "$rt" "${fig[echo,node,0,$w]:-}")
            rc=$(ratio "$rt" "${fig[echo,c,0,$w]:-}")
            ru=$(ratio "$udp" "$rt")
            table "%-6s %4s %10s %10s %10s %10s %10s %10s %8s\n" $s $w "$rt" "$rn" "$rc" "$p50" "$p99" "${udp:--}" "$ru"
            json "{\"bench\":\"tcp\",\"server\":\"$s\",\"family\":\"$fam\",\"window\":$w,\"rt_per_s\":$rt,\"p50_us\":$p50,\"p99_us\":$p99,\"ratio_node\":$rn,\"ratio_c\":$rc,\"udp_rt_per_s\":${udp:-null},\"udp_over_tcp\":$ru}"
        done
        stop
    done
fi

# ---------------------------------------------------------------- lone
if has "$parts" lone; then
    say "lone: $lone_n single datagrams to random channels of $lone_channels (at most ${lone_cap}s each)"
    table "\n== lone: one datagram at a time to a random one of $lone_channels watched channels, echoed back (c: 1 socket, the floor)\n"
    table "%-6s %6s %6s %10s %10s %10s %6s %10s\n" server sent n p50_us p99_us max_us lost ratio_node
    for s in "${ordered[@]}"; do
        # C serves one socket only: its row is the floor of the method
        # (the generator's own send, wake-up and one loopback round trip).
        start "lone-$s" $(echo_server $s $lone_channels 1 120) || continue
        if [ $s = c ]; then
            echo "$srv_port" >"$tmp/ports"
        else
            sed -n 's/^ports //p' "$tmp/lone-$s.out" | tr ' ' '\n' >"$tmp/ports"
        fi
        line=$("$gen" lone -ports-file "$tmp/ports" -count $lone_n -warm 3 -gap-us 2000 \
            -timeout 1000 -max-seconds $lone_cap 2>>"$tmp/gen.err")
        stop
        sent=$(kv "$line" sent)
        n=$(kv "$line" n)
        p50=$(kv "$line" p50_us)
        p99=$(kv "$line" p99_us)
        mx=$(kv "$line" max_us)
        lost=$(kv "$line" lost)
        fig[lone,$s]=$p99
        # Latency: the ratio is Node's p99 over this one's (above 1: faster).
        rn=$(ratio "${fig[lone,node]:-}" "$p99")
        table "%-6s %6s %6s %10s %10s %10s %6s %10s\n" $s "$sent" "$n" "$p50" "$p99" "$mx" "$lost" "$rn"
        json "{\"bench\":\"lone\",\"server\":\"$s\",\"channels\":$([ $s = c ] && echo 1 || echo $lone_channels),\"sent\":$sent,\"n\":$n,\"p50_us\":$p50,\"p99_us\":$p99,\"max_us\":$mx,\"lost\":$lost,\"ratio_node\":$rn}"
    done
fi

# ---------------------------------------------------------------- flood
if has "$parts" flood; then
    say "flood: $flood_n unpaced and 20000 paced 16-byte datagrams at a channel never read"
    table "\n== flood: 16-byte datagrams at a channel that is never read, then 2 s idle, then read back\n"
    table "%-6s %-14s %8s %8s %8s %8s %10s %9s\n" server run handler sent kept in_order rss_mb cpu_pct
    for s in "${tcls[@]}"; do
        for run in "flood $flood_n 0 0" "paced 20000 50 5000"; do
            set -- $run
            for h in 0 1; do
                line=$(timeout 120 "$build/${s/tcl/tclsh}" bench/flood.tcl -count $2 -size 16 \
                    -handler $h -burst $3 -pause $4 2>>"$tmp/flood.err" | tail -1)
                hn=$([ $h = 1 ] && echo noread || echo none)
                sent=$(kv "$line" sent)
                kept=$(kv "$line" kept)
                ord=$(kv "$line" in_order)
                rss=$(kv "$line" rss_growth_mb)
                cpu=$(kv "$line" cpu_idle_pct)
                table "%-6s %-14s %8s %8s %8s %8s %10s %9s\n" $s "$1 $2" $hn "$sent" "$kept" "$ord" "$rss" "$cpu"
                json "{\"bench\":\"flood\",\"server\":\"$s\",\"run\":\"$1\",\"count\":$2,\"handler\":\"$hn\",\"sent\":${sent:-null},\"kept\":${kept:-null},\"in_order\":\"${ord:-}\",\"rss_growth_mb\":${rss:-null},\"cpu_idle_pct\":${cpu:-null}}"
            done
        done
    done
fi

# ---------------------------------------------------------------- logger
if has "$parts" logger; then
    if command -v logger >/dev/null; then
        say "logger: 2000 syslog messages from one logger call, $logger_runs run(s) per receiver"
        seq -f "bench message %g of a burst of 2000 from util-linux logger" 1 2000 >"$tmp/lines"
        table "\n== logger: a burst of 2000 syslog datagrams from logger -d -f, %s per receiver\n" "$(runs_text $logger_runs)"
        table "   target for the extension: 2000 of 2000 in every run (in 10 runs of 10 with --logger-runs 10)\n"
        table "%-6s %4s %8s %6s %6s %10s %10s %10s\n" server runs received min max all_2000 ratio_node target_met
        for s in "${ordered[@]}"; do
            case $s in
                c) cmd="$cburst" ;;
                node) cmd="$node bench/recv.js" ;;
                *) cmd="$build/${s/tcl/tclsh} bench/recv.tcl" ;;
            esac
            : >"$tmp/logger-runs"
            for r in $(seq $logger_runs); do
                start "logger-$s-$r" $cmd -expect 2000 -quiet 1500 -seconds 20 || continue
                logger -d -n 127.0.0.1 -P "$srv_port" -t bench -f "$tmp/lines" 2>>"$tmp/logger.err"
                for i in $(seq 250); do
                    kill -0 "$srv_pid" 2>/dev/null || break
                    sleep 0.1
                done
                stop
                sed -n 's/^received=//p; s/^kept=\([0-9]*\) .*/\1/p' "$tmp/logger-$s-$r.out" >>"$tmp/logger-runs"
            done
            n=$(wc -l <"$tmp/logger-runs")
            [ "$n" = 0 ] && continue
            read -r got lo hi <<<"$(stats "$tmp/logger-runs")"
            all=$(grep -cx 2000 "$tmp/logger-runs")
            fig[logger,$s]=$got
            fig[logger-all,$s]=$all/$n
            rn=$(ratio "$got" "${fig[logger,node]:-}")
            met=-
            case $s in tcl*) met=$([ "$all" = "$n" ] && echo yes || echo no) ;; esac
            table "%-6s %4s %8s %6s %6s %10s %10s %10s\n" $s $n "$got" "$lo" "$hi" "$all/$n" "$rn" "$met"
            json "{\"bench\":\"logger\",\"server\":\"$s\",\"sent\":2000,\"runs\":$n,\"received\":$got,\"min\":$lo,\"max\":$hi,\"all_kept_runs\":$all,\"ratio_node\":$rn}"
        done
        for s in "${ordered[@]}"; do
            [ -n "${fig[logger-all,$s]:-}" ] &&
                table "%-6s kept 2000 in %s of %s runs\n" $s "${fig[logger-all,$s]%/*}" "${fig[logger-all,$s]#*/}"
        done
    else
        say "logger: no util-linux logger; skipped"
    fi
fi

# ---------------------------------------------------------------- burst
if has "$parts" burst; then
    say "burst: 2000 and 20000 datagrams at once, handlers of 0 and 20 us, $burst_runs run(s) each"
    # What fits under a channel's queue limit: 8 MiB, each datagram
    # counted with its record (40 bytes on a 64-bit build).
    fit() { awk -v n="$1" -v sz=64 'BEGIN { f = int(8388608 / (sz + 40)); print (n < f ? n : f) }'; }
    table "\n== burst: N numbered 64-byte datagrams sent at once, a handler of W us per datagram; kept (median of %s)\n" "$(runs_text $burst_runs)"
    table "   target for the extension: the 20000 burst with 20 us handlers keeps every datagram that fits under the 8 MiB queue limit\n"
    table "%-6s %6s %7s %8s %8s %6s %6s %8s %11s %10s %8s %9s\n" \
        server N work_us kept min max all in_order measured_us ratio_node ratio_c target
    : >"$tmp/burst-rates"
    for n in 2000 20000; do
        for w in 0 20; do
            for s in "${ordered[@]}"; do
                case $s in
                    c) cmd="$cburst" ;;
                    node) cmd="$node bench/burst.js" ;;
                    *) cmd="$build/${s/tcl/tclsh} bench/burst.tcl" ;;
                esac
                : >"$tmp/burst-runs"
                ordered_all=yes
                wus=
                for r in $(seq $burst_runs); do
                    name=burst-$s-$n-$w-$r
                    start "$name" $cmd -work $w -quiet 500 -seconds 30 || continue
                    "$gen" burst -port "$srv_port" -count $n -size 64 -end-pause-ms 100 -ends 5 \
                        -max-seconds 20 >"$tmp/$name.gen" 2>>"$tmp/gen.err"
                    for i in $(seq 600); do
                        kill -0 "$srv_pid" 2>/dev/null || break
                        sleep 0.05
                    done
                    stop
                    echo "$n $(kv "$(cat "$tmp/$name.gen")" seconds)" >>"$tmp/burst-rates"
                    line=$(grep '^kept=' "$tmp/$name.out" | tail -1)
                    [ -z "$line" ] && continue
                    kv "$line" kept >>"$tmp/burst-runs"
                    [ "$(kv "$line" in_order)" = yes ] || ordered_all=no
                    wus=$(kv "$line" work_us)
                done
                nr=$(wc -l <"$tmp/burst-runs")
                [ "$nr" = 0 ] && continue
                read -r kept lo hi <<<"$(stats "$tmp/burst-runs")"
                fig[burst,$s,$n,$w]=$kept
                fig[burst-row,$s,$n,$w]="$kept $lo $hi $(grep -cx "$n" "$tmp/burst-runs") $nr $ordered_all ${wus:-null}"
            done
            # Printed once every receiver has run, so that each row has
            # both peers' figures beside it.
            for s in "${ordered[@]}"; do
                [ -n "${fig[burst-row,$s,$n,$w]:-}" ] || continue
                read -r kept lo hi all nr ordered_all wus <<<"${fig[burst-row,$s,$n,$w]}"
                rn=$(ratio "$kept" "${fig[burst,node,$n,$w]:-}")
                rc=$(ratio "$kept" "${fig[burst,c,$n,$w]:-}")
                target=-
                tjson=null
                if [ $n = 20000 ] && [ $w = 20 ]; then
                    case $s in tcl*)
                        tjson=$(fit $n)
                        target=$([ "$lo" -ge "$tjson" ] && echo "$tjson,yes" || echo "$tjson,no") ;;
                    esac
                fi
                table "%-6s %6s %7s %8s %8s %6s %6s %8s %11s %10s %8s %9s\n" \
                    $s $n $w "$kept" "$lo" "$hi" "$all/$nr" $ordered_all "$wus" "$rn" "$rc" "$target"
                json "{\"bench\":\"burst\",\"server\":\"$s\",\"sent\":$n,\"size\":64,\"work_us\":$w,\"work_us_measured\":$wus,\"runs\":$nr,\"kept\":$kept,\"min\":$lo,\"max\":$hi,\"all_kept_runs\":$all,\"in_order\":\"$ordered_all\",\"target\":$tjson,\"ratio_node\":$rn,\"ratio_c\":$rc}"
            done
        done
    done
    for n in 2000 20000; do
        t=$(awk -v n=$n '$1 == n && $2 != "" { print $2 * 1000 }' "$tmp/burst-rates" | sort -n |
            awk '{ v[NR] = $1 } END { if (NR) printf "%.1f\n", v[int((NR + 1) / 2)] }')
        [ -n "$t" ] && table "   the sender put out the %s in %s ms (median; %s a second)\n" $n "$t" \
            "$(awk -v n=$n -v t="$t" 'BEGIN { printf "%.0f", n / t * 1000 }')"
    done
fi

# ---------------------------------------------------------------- threads
if has "$parts" threads; then
    say "threads: K = 1 2 4 8 echo threads, one W=32 generator each, ${thr_secs}s"
    table "\n== threads: K echo channels, each in its own thread (C: K processes), one W=32 generator each\n"
    table "%-6s %3s %10s %10s %12s\n" server K rt/s ratio_c vs_K/2
    thr=()
    has "$servers" c && thr+=(c)
    thr+=("${tcls[@]}")
    for s in "${thr[@]}"; do
        for k in 1 2 4 8; do
            ports=()
            if [ $s = c ]; then
                for i in $(seq $k); do
                    start "thr-c-$k-$i" "$cecho" -seconds 60 && ports+=("$srv_port")
                done
            else
                : >"$tmp/thr-$s-$k.out"
                "$build/${s/tcl/tclsh}" bench/threads.tcl -threads $k -seconds 60 \
                    >"$tmp/thr-$s-$k.out" 2>"$tmp/thr-$s-$k.err" </dev/null &
                srv_pid=$!
                pids+=("$srv_pid")
                for i in $(seq 150); do
                    grep -q '^ports' "$tmp/thr-$s-$k.out" && break
                    sleep 0.1
                done
                read -r -a ports <<<"$(sed -n 's/^ports //p' "$tmp/thr-$s-$k.out")"
            fi
            : >"$tmp/thr-runs"
            gp=()
            for p in "${ports[@]}"; do
                "$gen" echo -port "$p" -window 32 -seconds $thr_secs -warmup $warm \
                    >>"$tmp/thr-runs" 2>>"$tmp/gen.err" &
                gp+=($!)
            done
            for p in "${gp[@]}"; do wait "$p"; done
            total=$(awk '{ split($2, a, "="); t += a[2] } END { printf "%.0f\n", t }' "$tmp/thr-runs")
            if [ $s = c ]; then
                for i in $(seq $k); do kill "${pids[-$i]}" 2>/dev/null; done
                wait 2>/dev/null
            else
                stop
            fi
            fig[thr,$s,$k]=$total
            rc=$(ratio "$total" "${fig[thr,c,$k]:-}")
            scale=null
            if [ $k -gt 1 ]; then
                if [ $k -ge 4 ] && [ "$cores" -lt 8 ]; then
                    scale=null  # judged on 8 cores or more only
                else
                    scale=$(ratio "$total" "${fig[thr,$s,$((k / 2))]:-}")
                fi
            fi
            table "%-6s %3s %10s %10s %12s\n" $s $k "$total" "$rc" "$scale"
            json "{\"bench\":\"threads\",\"server\":\"$s\",\"threads\":$k,\"window\":32,\"rt_per_s\":$total,\"ratio_c\":$rc,\"ratio_half_k\":$scale}"
        done
        k4=$(ratio "${fig[thr,$s,4]:-}" "${fig[thr,$s,1]:-}")
        k84=$(ratio "${fig[thr,$s,8]:-}" "${fig[thr,$s,4]:-}")
        if [ "$cores" -lt 8 ]; then
            table "%-6s K=4/K=1 and K=8/K=4 not judged: %s cores here, 8 needed\n" $s "$cores"
            k4=null k84=null
        else
            table "%-6s K=4/K=1 = %s, K=8/K=4 = %s (%s cores)\n" $s "$k4" "$k84" "$cores"
        fi
        json "{\"bench\":\"threads-scaling\",\"server\":\"$s\",\"cores\":$cores,\"k4_over_k1\":$k4,\"k8_over_k4\":$k84}"
    done
fi

# ---------------------------------------------------------------- idle
if has "$parts" idle; then
    say "idle: 2 s quiet vwait with and without a channel"
    table "\n== idle: processor use over a quiet 2 s wait, and other threads' wake-ups\n"
    table "%-6s %-12s %9s %10s %14s\n" server case cpu_pct switches switches_per_s
    if has "$servers" node; then
        line=$(timeout 20 "$node" bench/idle.js -ms 2000)
        cpu=$(kv "$line" cpu_pct)
        table "%-6s %-12s %9s %10s %14s\n" node "one socket" "$cpu" - -
        json "{\"bench\":\"idle\",\"server\":\"node\",\"case\":\"channel\",\"cpu_pct\":${cpu:-null}}"
    fi
    for s in "${tcls[@]}"; do
        for ch in 0 1; do
            line=$(timeout 20 "$build/${s/tcl/tclsh}" bench/idle.tcl -channel $ch -ms 2000)
            cname=$([ $ch = 1 ] && echo channel || echo none)
            cpu=$(kv "$line" cpu_pct)
            sw=$(kv "$line" other_thread_switches)
            sps=$(kv "$line" switches_per_s)
            table "%-6s %-12s %9s %10s %14s\n" $s "$([ $ch = 1 ] && echo "one channel" || echo "no channel")" "$cpu" "$sw" "$sps"
            json "{\"bench\":\"idle\",\"server\":\"$s\",\"case\":\"$cname\",\"cpu_pct\":${cpu:-null},\"other_thread_switches\":${sw:-null},\"switches_per_s\":${sps:-null}}"
        done
    done
fi

t_end=$(date +%s)
{
    echo
    echo "compare.sh: $(uname -r), $cores cores, $([ $quick = 1 ] && echo quick || echo full) mode, $((t_end - t_all)) s"
    [ -f "$tmp/table" ] && cat "$tmp/table"
    echo
} >"$tmp/summary"
cat "$tmp/summary"
[ -f "$tmp/json" ] && cat "$tmp/json"

# ---------------------------------------------------------------- charts
# Each chart's figures go into a data file beside it, with the run's
# table and JSON lines, so that the folder describes its run.
if [ -n "$gnuplot" ]; then
    dir=${charts:-$build/bench/charts}
    case $dir in /*) ;; *) dir=$src/$dir ;; esac
    mkdir -p "$dir"
    cp "$tmp/summary" "$dir/table.txt"
    cp "$tmp/json" "$dir/results.json" 2>/dev/null
    vers=
    for s in "${tcls[@]}"; do
        vers+="Tcl $(echo 'puts [info patchlevel]' | "$build/${s/tcl/tclsh}" 2>/dev/null), "
    done
    [ -n "$node" ] && vers+="Node $("$node" --version 2>/dev/null | tr -d v), "
    # The commit that last changed what the build is made of (the
    # benches' own changes aside).
    rev=$(git -C "$src" log -1 --format=%h HEAD -- src CMakeLists.txt cmake 2>/dev/null)
    rev=${rev:-unknown}
    git -C "$src" diff --quiet HEAD -- src 2>/dev/null || rev="$rev with changes in src/"
    note="$(date -u +%Y-%m-%d), $cores cores, ${vers}src/ as of $rev, $([ $quick = 1 ] && echo quick || echo full) mode"
    drawn=()
    if has "$parts" echo; then
        {
            echo "# W, then round trips a second for node c tcl8 tcl9 (no idle channel), then"
            echo "# tcl8 and tcl9 on Tcl's own TCP sockets (the tcp part; - not measured)"
            for w in $windows_bare; do
                echo "$w ${fig[echo,node,0,$w]:--} ${fig[echo,c,0,$w]:--} ${fig[echo,tcl8,0,$w]:--} ${fig[echo,tcl9,0,$w]:--}" \
                    "${fig[tcp,tcl8,$w]:--} ${fig[tcp,tcl9,$w]:--}"
            done
        } >"$dir/echo.dat"
        drawn+=(echo)
    fi
    if has "$parts" burst || has "$parts" logger; then
        # pct N KEY: a median kept as a share of N, in percent.
        pct() { awk -v k="${2:-}" -v n="$1" 'BEGIN { if (k == "") print "-"; else printf "%.1f\n", 100 * k / n }'; }
        {
            echo "# case, then % kept (median of the runs) for node c tcl8 tcl9 (- not measured)"
            if has "$parts" burst; then
                for n in 2000 20000; do
                    for w in 0 20; do
                        row="\"$n, $w us\""
                        for s in node c tcl8 tcl9; do
                            row+=" $(pct $n "${fig[burst,$s,$n,$w]:-}")"
                        done
                        echo "$row"
                    done
                done
            fi
            if has "$parts" logger; then
                row="\"logger 2000\""
                for s in node c tcl8 tcl9; do
                    row+=" $(pct 2000 "${fig[logger,$s]:-}")"
                done
                echo "$row"
            fi
        } >"$dir/burst.dat"
        drawn+=(burst)
    fi
    for c in "${drawn[@]}"; do
        if [ $c = echo ]; then
            med=$(runs_text $runs)
        else
            med=$( (has "$parts" burst && echo "$(runs_text $burst_runs) of each burst"
                    has "$parts" logger && echo "$(runs_text $logger_runs) of logger") |
                paste -sd, - | sed 's/,/, /')
        fi
        for f in svg png; do
            "$gnuplot" -e "dir='$dir'; chart='$c'; fmt='$f'; note='$note'; runs='$med'" bench/charts.gp \
                2>>"$tmp/gnuplot.err" \
                || say "gnuplot failed on the $c chart: $(head -c 300 "$tmp/gnuplot.err")"
        done
    done
    [ ${#drawn[@]} -gt 0 ] && echo "compare.sh: charts in $dir: $(cd "$dir" && ls ./*.svg ./*.png 2>/dev/null | tr '\n' ' ')"
fi
exit 0
