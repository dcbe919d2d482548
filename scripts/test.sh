#!/usr/bin/env bash
# test.sh -- sets the machine up, builds both libraries with warnings as errors and runs
# every test with both interpreters under CTest; then the same for Windows, 64-bit and then
# 32-bit: the cross builds in build-win/ and build-win32/ (cmake/Windows.cmake) and their
# tests under Wine. Exit status is CTest's: non-zero when any run failed.
#
#   bash scripts/test.sh ?ctest-argument ...?     e.g.  -R open   or   -L tcl9   or   -L win9
#
# BUILD_DIR picks the build folder (default build); TCL8_CONFIG, TCL9_CONFIG and TCL9_ROOT,
# when set, are handed to CMake. UDP_WINDOWS=0 leaves both Windows builds out (a quicker
# local run), UDP_WIN32=0 the 32-bit one only; WIN_BUILD_DIR and WIN32_BUILD_DIR pick their
# folders (default build-win and build-win32). Every run gets the arguments (the Windows
# labels are win8 and win9 in the 64-bit build, win32-8 and win32-9 in the 32-bit one).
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
    sizes=(64)
    [ "${UDP_WIN32:-1}" != 0 ] && sizes+=(32)
    if [ ! -d src/platform/win ]; then
        echo "test.sh: no src/platform/win yet: the Windows build makes the launchers and their tests only"
    fi
    for bits in "${sizes[@]}"; do
        if [ "$bits" = 32 ]; then
            winbuild=${WIN32_BUILD_DIR:-build-win32}
            bash scripts/fetch-wintcl.sh -32
        else
            winbuild=${WIN_BUILD_DIR:-build-win}
            bash scripts/fetch-wintcl.sh
        fi
        cmake -S . -B "$winbuild" --log-level=WARNING -DUDP_WERROR=ON \
            -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64.cmake" -DUDP_WIN_BITS="$bits"
        cmake --build "$winbuild" -j "$jobs"
        ctest --test-dir "$winbuild" --output-on-failure --no-label-summary -j "$jobs" "$@" || status=$?
    done
fi
exit $status
