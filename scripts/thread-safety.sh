#!/usr/bin/env bash
# thread-safety.sh -- compiles both libraries with clang and -Wthread-safety -Werror
# (build-tsa/), so that every UDP_GUARDED_BY, UDP_REQUIRES and UDP_EXCLUDES of the code
# is checked: a field touched without its lock, or a function called without the lock it
# needs, fails the build. Compiles and links the two libraries only; runs no test.
#
#   bash scripts/thread-safety.sh
#
# TCL8_CONFIG, TCL9_CONFIG and TCL9_ROOT, when set, are handed to CMake; CLANGXX names
# the compiler (default clang++, which scripts/setup.sh installs with the package clang).
set -euo pipefail
src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$src"
build=build-tsa
jobs=$(nproc 2>/dev/null || echo 2)

bash scripts/setup.sh clang

defs=(-DCMAKE_CXX_COMPILER="${CLANGXX:-clang++}" -DUDP_THREAD_SAFETY=ON -DUDP_WERROR=ON)
for v in TCL8_CONFIG TCL9_CONFIG TCL9_ROOT; do
    if [ -n "${!v:-}" ]; then defs+=("-D$v=${!v}"); fi
done

start=$(date +%s)
cmake -S . -B "$build" --log-level=WARNING "${defs[@]}"
cmake --build "$build" -j "$jobs" --target dgramchan8 dgramchan9
echo "thread-safety.sh: both libraries pass clang's -Wthread-safety ($(( $(date +%s) - start )) s)"
