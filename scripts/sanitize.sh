#!/usr/bin/env bash
# sanitize.sh -- builds the extension with AddressSanitizer + UndefinedBehaviorSanitizer
# (build-asan/) and with ThreadSanitizer (build-tsan/), runs every test file against each
# build with both interpreters, then runs the leak cycles under valgrind memcheck (Tcl 8).
# Exits 0 only when every test passed and no sanitizer wrote a single report.
#
#   bash scripts/sanitize.sh ?ctest-argument ...?      e.g.  -R soak   or   -L tcl9
#
# Environment:
#   UDP_SANITIZERS     the flavours to run, default "address thread"
#   UDP_SOAK_SECONDS   length of the soak (tests/soak.test), default 20 here
#   UDP_FUZZ_SECONDS   length of the random command driver (tests/fuzz.test), default 10 here
#   UDP_MEMCHECK       0 skips the memcheck pass over tests/leaks.test (default 1)
#
# The interpreters are not instrumented: each build's launchers (build-asan/tclsh8, ...)
# preload the sanitizer's runtime through the dynamic loader (cmake/Sanitize.cmake).
# Every report goes to a log file of its own under build-<flavour>/sanitizer-logs/, so a
# report in a child process or a thread fails the run even when the test itself passed.
# Leaks are checked by LeakSanitizer in the address build; tools/lsan.supp lists the
# loader's own records, which are not ours, and tools/asan.supp the one over-read of
# Tcl's that a test meets (Tcl_IsChannelExisting).
set -euo pipefail
src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$src"
jobs=$(nproc 2>/dev/null || echo 2)

bash scripts/setup.sh

defs=()
for v in TCL8_CONFIG TCL9_CONFIG TCL9_ROOT; do
    if [ -n "${!v:-}" ]; then defs+=("-D$v=${!v}"); fi
done
# The sanitizers change what the compiler's flow analysis sees (and warns about); warnings
# are errors in the ordinary build, which scripts/test.sh checks.
defs+=(-DUDP_WERROR=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo)

export UDP_SOAK_SECONDS=${UDP_SOAK_SECONDS:-20}
export UDP_FUZZ_SECONDS=${UDP_FUZZ_SECONDS:-10}

status=0
for flavour in ${UDP_SANITIZERS:-address thread}; do
    case $flavour in
    address) build=build-asan ;;
    thread) build=build-tsan ;;
    *) echo "sanitize.sh: unknown flavour $flavour" >&2; exit 2 ;;
    esac
    logs=$src/$build/sanitizer-logs
    echo "== $flavour ($build)"
    start=$(date +%s)
    cmake -S . -B "$build" --log-level=WARNING -DUDP_SANITIZE="$flavour" "${defs[@]}"
    cmake --build "$build" -j "$jobs"
    rm -rf "$logs"
    mkdir -p "$logs"
    common=halt_on_error=1:exitcode=66:log_path=$logs/report
    rc=0
    ASAN_OPTIONS=$common:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:suppressions=$src/tools/asan.supp \
    LSAN_OPTIONS=suppressions=$src/tools/lsan.supp:print_suppressions=0 \
    UBSAN_OPTIONS=$common:print_stacktrace=1 \
    TSAN_OPTIONS=$common:second_deadlock_stack=1:history_size=4:suppressions=$src/tools/tsan.supp \
        ctest --test-dir "$build" --output-on-failure --no-label-summary -j "$jobs" "$@" || rc=$?
    reports=("$logs"/report*)
    if [ -e "${reports[0]}" ]; then
        echo "sanitize.sh: $flavour reports:"
        for r in "${reports[@]}"; do
            echo "---- $r"
            cat "$r"
        done
        status=1
    fi
    if [ "$rc" -ne 0 ]; then
        echo "sanitize.sh: tests failed under $flavour (ctest exit $rc)"
        status=1
    fi
    echo "== $flavour: $(( $(date +%s) - start )) s"
done

if [ "${UDP_MEMCHECK:-1}" != 0 ] && [ $# -eq 0 ]; then
    if command -v valgrind >/dev/null; then
        echo "== memcheck (tests/leaks.test, Tcl 8)"
        start=$(date +%s)
        bash tools/memcheck.sh tests/leaks.test || { echo "sanitize.sh: memcheck failed"; status=1; }
        echo "== memcheck: $(( $(date +%s) - start )) s"
    else
        echo "sanitize.sh: valgrind missing, memcheck pass skipped"
    fi
fi
exit $status
