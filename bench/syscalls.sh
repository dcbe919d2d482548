#!/usr/bin/env bash
# syscalls.sh -- the system calls the Tcl echo server makes per round trip,
# counted by strace over every thread of the server (the watcher included)
# while the load generator keeps W datagrams in flight. Counts, not times:
# the figure is the same on a loaded machine.
#
#   bash bench/syscalls.sh ?-window W? ?-idle N? ?-seconds S? ?tcl8|tcl9 ...?
#
# Defaults: W=32, no idle channels, 2 s, both interpreters. BUILD_DIR picks
# the build folder (default build); it must hold a finished build. Prints,
# per interpreter, the round trips and each system call's count per round
# trip (those above 0.01).
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.." || exit 2
window=32
idle=0
secs=2
tcls=()
while [ $# -gt 0 ]; do
    case $1 in
        -window) window=$2; shift ;;
        -idle) idle=$2; shift ;;
        -seconds) secs=$2; shift ;;
        tcl8|tcl9) tcls+=("$1") ;;
        *) echo "syscalls.sh: unknown argument $1" >&2; exit 2 ;;
    esac
    shift
done
[ ${#tcls[@]} -gt 0 ] || tcls=(tcl8 tcl9)
command -v strace >/dev/null || { echo "syscalls.sh: strace is needed" >&2; exit 2; }

# shellcheck source=bench/lib.sh
. bench/lib.sh

for t in "${tcls[@]}"; do
    tclsh=$build/tclsh${t#tcl}
    [ -x "$tclsh" ] || { echo "syscalls.sh: $tclsh is missing; build first" >&2; exit 2; }
    : >"$tmp/out"
    strace -f -qq -c -o "$tmp/counts" "$tclsh" bench/echo.tcl -idle "$idle" -seconds $((secs + 20)) \
        >"$tmp/out" 2>"$tmp/err" </dev/null &
    server=$!
    port=
    for _ in $(seq 300); do
        port=$(sed -n 's/^port \([0-9]*\).*/\1/p' "$tmp/out" | head -1)
        [ -n "$port" ] && break
        sleep 0.1
    done
    if [ -z "$port" ]; then
        echo "syscalls.sh: the $t server did not start: $(head -3 "$tmp/err")" >&2
        exit 1
    fi
    # No warm-up: every round trip the server made is counted.
    line=$("$gen" echo -port "$port" -window "$window" -seconds "$secs" -warmup 0)
    # The server's own exit ends strace, which then writes its counts.
    pkill -P "$server" 2>/dev/null
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    server=
    rt=$(echo "$line" | tr ' ' '\n' | sed -n 's/^completed=//p')
    echo "== $t: W=$window, $idle idle channels, $rt round trips"
    # strace -c: calls in the fourth column, the call's name in the last.
    awk -v rt="${rt:-0}" '$4 ~ /^[0-9]+$/ && $NF != "total" && rt > 0 {
            if ($4 / rt >= 0.01) printf "  %-16s %8.3f\n", $NF, $4 / rt
        }' "$tmp/counts" | sort -k2 -rn
done
