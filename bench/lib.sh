# shellcheck shell=bash
# lib.sh -- sourced by the benches' small scripts: builds the load
# generator into BUILD_DIR/bench ($gen), makes a scratch folder ($tmp) and
# ends the server in $server (if any) and removes the folder on exit.
build=${BUILD_DIR:-build}
mkdir -p "$build/bench"
gen=$build/bench/loadgen
cc -O2 -Wall -o "$gen" bench/loadgen.c || exit 2
tmp=$(mktemp -d)
server=
bench_cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$tmp"
}
trap bench_cleanup EXIT
