#!/usr/bin/env bash
# demo.sh -- sets the machine up, builds both libraries and runs examples/demo.tcl with
# Tcl 8 (build/tclsh8) and Tcl 9 (build/tclsh9). BUILD_DIR picks the build folder.
set -euo pipefail
src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$src"
build=${BUILD_DIR:-build}

bash scripts/setup.sh
cmake -S . -B "$build" --log-level=WARNING
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
for n in 8 9; do
    echo "== $build/tclsh$n examples/demo.tcl"
    "$build/tclsh$n" examples/demo.tcl
done
