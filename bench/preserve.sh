#!/usr/bin/env bash
# preserve.sh -- what holds K echo threads back: the threads figure (K echo
# channels, each in its own thread, one W=32 generator each) run as it is
# and again with Tcl_Preserve and Tcl_Release made to do nothing by a
# preloaded library. Every handler call goes through Tcl_NotifyChannel,
# which preserves the channel's state, and the script invoker, which
# preserves the interpreter; Tcl keeps every preserved pointer in one
# table under one process-wide mutex, so all the threads take turns at it.
# The second figure shows how far the threads go without that lock.
#
#   bash bench/preserve.sh ?-seconds S? ?tcl8|tcl9 ...? ?K ...?
#
# Defaults: 3 s per figure, both interpreters, K = 1 and 8. A diagnostic
# only: without Tcl_Preserve a channel closed inside its own handler would
# be freed under it (the echo never closes one). BUILD_DIR picks the build
# folder (default build); it must hold a finished build.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.." || exit 2
secs=3
tcls=()
ks=()
while [ $# -gt 0 ]; do
    case $1 in
        -seconds) secs=$2; shift ;;
        tcl8|tcl9) tcls+=("$1") ;;
        [0-9]*) ks+=("$1") ;;
        *) echo "preserve.sh: unknown argument $1" >&2; exit 2 ;;
    esac
    shift
done
[ ${#tcls[@]} -gt 0 ] || tcls=(tcl8 tcl9)
[ ${#ks[@]} -gt 0 ] || ks=(1 8)

# shellcheck source=bench/lib.sh
. bench/lib.sh
# No C library: the same file preloads into either interpreter's loader.
nop=$build/bench/nopreserve.so
printf 'void Tcl_Preserve(void *p) { (void) p; }\nvoid Tcl_Release(void *p) { (void) p; }\n' |
    cc -O2 -shared -fPIC -nostdlib -x c -o "$nop" - || exit 2


# total TCLSH K PRELOAD: the round trips per second of all K threads.
total() {
    : >"$tmp/out"
    : >"$tmp/runs"
    env ${3:+LD_PRELOAD=$3} "$1" bench/threads.tcl -threads "$2" -seconds $((secs + 30)) \
        >"$tmp/out" 2>"$tmp/err" </dev/null &
    server=$!
    for _ in $(seq 150); do
        grep -q '^ports' "$tmp/out" && break
        sleep 0.1
    done
    local ports gens=()
    read -r -a ports <<<"$(sed -n 's/^ports //p' "$tmp/out")"
    if [ ${#ports[@]} = 0 ]; then
        echo "preserve.sh: the server did not start: $(head -3 "$tmp/err")" >&2
        exit 1
    fi
    for p in "${ports[@]}"; do
        "$gen" echo -port "$p" -window 32 -seconds "$secs" -warmup 0.5 >>"$tmp/runs" &
        gens+=($!)
    done
    for p in "${gens[@]}"; do wait "$p"; done
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    server=
    awk '{ split($2, a, "="); t += a[2] } END { printf "%.0f\n", t }' "$tmp/runs"
}

printf '%-6s %3s %12s %12s\n' server K rt/s no_preserve
for t in "${tcls[@]}"; do
    tclsh=$build/tclsh${t#tcl}
    [ -x "$tclsh" ] || { echo "preserve.sh: $tclsh is missing; build first" >&2; exit 2; }
    for k in "${ks[@]}"; do
        printf '%-6s %3s %12s %12s\n' "$t" "$k" "$(total "$tclsh" "$k" "")" "$(total "$tclsh" "$k" "$nop")"
    done
done
