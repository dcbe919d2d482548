#!/usr/bin/env bash
# test.sh -- sets the machine up, builds both libraries with warnings as errors and runs
# every test with both interpreters under CTest; then the same for 64-bit Windows: the
# cross build in build-win/ (cmake/Windows.cmake) and its tests under Wine. Exit status is
# CTest's: non-zero when either run failed.
#
#   bash scripts/test.sh ?ctest-argument ...?     e.g.  -R open   or   -L tcl9   or   -L win9
#
# BUILD_DIR picks the build folder (default build); TCL8_CONFIG, TCL9_CONFIG and TCL9_ROOT,
# when set, are handed to CMake. UDP_WINDOWS=0 leaves the Windows build out (a quicker local
# run); WIN_BUILD_DIR picks its folder (default build-win). Both runs get the arguments.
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
status=0
ctest --test-dir "$build" --output-on-failure --no-label-summary -j "$jobs" "$@" || status=$?

# ---- Windows, cross-built and tested under Wine ------------------------------------------
if [ "${UDP_WINDOWS:-1}" != 0 ]; then
    winbuild=${WIN_BUILD_DIR:-build-win}
    bash scripts/fetch-wintcl.sh
    if [ ! -d src/platform/win ]; then
        echo "test.sh: no src/platform/win yet: the Windows build makes the launchers and their tests only"
    fi
    cmake -S . -B "$winbuild" --log-level=WARNING -DUDP_WERROR=ON \
        -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64.cmake"
    cmake --build "$winbuild" -j "$jobs"
    ctest --test-dir "$winbuild" --output-on-failure --no-label-summary -j "$jobs" "$@" || status=$?
fi
exit $status
