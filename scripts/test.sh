#!/usr/bin/env bash
# test.sh -- sets the machine up, builds both libraries with warnings as errors and runs
# every test with both interpreters under CTest. Exit status is CTest's.
#
#   bash scripts/test.sh ?ctest-argument ...?     e.g.  -R open   or   -L tcl9
#
# BUILD_DIR picks the build folder (default build); TCL8_CONFIG, TCL9_CONFIG and TCL9_ROOT,
# when set, are handed to CMake.
set -euo pipefail
src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$src"
build=${BUILD_DIR:-build}
jobs=$(nproc 2>/dev/null || echo 2)

bash scripts/setup.sh

defs=(-DUDP_WERROR=ON)
for v in TCL8_CONFIG TCL9_CONFIG TCL9_ROOT; do
    if [ -n "${!v:-}" ]; then defs+=("-D$v=${!v}"); fi
done

cmake -S . -B "$build" --log-level=WARNING "${defs[@]}"
cmake --build "$build" -j "$jobs"
exec ctest --test-dir "$build" --output-on-failure --no-label-summary -j "$jobs" "$@"
