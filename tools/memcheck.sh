#!/usr/bin/env bash
# memcheck.sh -- runs the test files with Tcl 8.6 under valgrind memcheck.
#
#   tools/memcheck.sh ?file.test ...?     every tests/*.test when none are named
#
# Builds a Debug copy in build-vg/ (another folder: VG_BUILD_DIR=...), then runs each
# file through tests/run.tcl under memcheck, one log per process in build-vg/memcheck/.
# TCL8_CONFIG, TCL9_CONFIG and TCL9_ROOT, when set, are handed to CMake, as
# scripts/test.sh and scripts/sanitize.sh hand them; the Tcl 8 interpreter is then the
# tclsh that TCL8_CONFIG names (TCLSH8 names another).
# Child interpreters that a test starts through $UDP_TCLSH run under memcheck too.
# Files whose first line says "# needs: netns" run through scripts/in-netns.sh.
#
# Two things make memcheck see this extension's memory:
#   - Tcl 8.6 keeps freed blocks in per-thread caches, so a read after Tcl_Free would go
#     unseen. A small preloaded library replaces Tcl's TclpAlloc, TclpFree and
#     TclpRealloc (which every Tcl_Alloc and ckalloc goes through) with malloc, free and
#     realloc. Tcl_Obj records still come from Tcl's own object cache.
#   - With TCL_FINALIZE_ON_EXIT=1 Tcl frees what it holds at exit, so what is left is
#     really lost, but it also unloads the extension, and valgrind then has no names for
#     its frames. The same preloaded library makes dlclose keep every library mapped.
#
# Exit status: 0 when every run was clean, 1 when memcheck reported an error (the
# summary names the logs), 2 when valgrind is missing or the build failed, 3 when
# memcheck was clean but a test file failed under it (valgrind makes everything slower,
# so a timing-sensitive test may fail for that alone: see build-vg/memcheck/logs/*.out).
# writable.test's fault-injection cases fail here by design: their child interpreter
# preloads a fixture, and memcheck's own preload takes its place.
set -uo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${VG_BUILD_DIR:-$here/build-vg}
out=$build/memcheck
tclsh=${TCLSH8:-}
if [ -z "$tclsh" ] && [ -n "${TCL8_CONFIG:-}" ]; then
    tclsh=$(. "$TCL8_CONFIG" >/dev/null 2>&1 && echo "$TCL_EXEC_PREFIX/bin/tclsh$TCL_VERSION") || tclsh=
fi
tclsh=${tclsh:-/usr/bin/tclsh8.6}

defs=(-DCMAKE_BUILD_TYPE=Debug)
for v in TCL8_CONFIG TCL9_CONFIG TCL9_ROOT; do
    if [ -n "${!v:-}" ]; then defs+=("-D$v=${!v}"); fi
done

if ! command -v valgrind >/dev/null; then
    echo "memcheck.sh: valgrind is not installed (apt-get install valgrind)" >&2
    exit 2
fi

cmake -S "$here" -B "$build" "${defs[@]}" >/dev/null || exit 2
cmake --build "$build" -j"$(nproc)" >/dev/null || exit 2

rm -rf "$out"
mkdir -p "$out/logs"

cat >"$out/vgshim.c" <<'EOF'
/* Tcl's allocator entry points as plain malloc, and a dlclose that unloads nothing. */
#include <stdlib.h>
char *TclpAlloc(unsigned int size) { return malloc(size); }
void TclpFree(char *ptr) { free(ptr); }
char *TclpRealloc(char *ptr, unsigned int size) { return realloc(ptr, size); }
int dlclose(void *handle) { (void) handle; return 0; }
EOF
cc -shared -fPIC -g -O0 -o "$out/vgshim.so" "$out/vgshim.c" || exit 2

# The interpreter under memcheck, with what build-vg/tclsh8 sets; children use it too.
cat >"$out/tclsh8-vg" <<EOF
#!/bin/sh
drop=
for name in \$(env | sed -n 's/^\(TCL[0-9][0-9._]*_TM_PATH\)=.*/\1/p'); do
    drop="\$drop -u \$name"
done
# shellcheck disable=SC2086
exec env \$drop -u TCL_LIBRARY -u TCLLIBPATH \\
    TCLLIBPATH='{$build/lib8}' \\
    UDP_TCLSH='$out/tclsh8-vg' \\
    UDP_SRCDIR='$here' \\
    UDP_BUILDDIR='$build' \\
    TCL_FINALIZE_ON_EXIT=1 \\
    UDP_VG_NAME="\${UDP_VG_NAME:-child}" \\
    LD_PRELOAD='$out/vgshim.so' \\
    valgrind -q --error-exitcode=9 --track-origins=yes --num-callers=40 \\
        --leak-check=full --show-leak-kinds=definite --errors-for-leak-kinds=definite \\
        --suppressions='$here/tools/valgrind.supp' --gen-suppressions=all \\
        --log-file='$out/logs/%q{UDP_VG_NAME}.%p.log' \\
        '$tclsh' "\$@"
EOF
chmod +x "$out/tclsh8-vg"

if [ $# -eq 0 ]; then
    set -- "$here"/tests/*.test
fi

failed_tests=()
for file in "$@"; do
    file=$(cd "$(dirname "$file")" && pwd)/$(basename "$file")
    area=$(basename "$file" .test)
    mkdir -p "$out/run/$area"
    wrap=()
    if head -n 1 "$file" | grep -q '# needs: netns'; then
        wrap=(bash "$here/scripts/in-netns.sh")
    fi
    echo "== $area"
    (cd "$out/run/$area" && UDP_VG_NAME=$area timeout 1200 \
        "${wrap[@]}" "$out/tclsh8-vg" "$here/tests/run.tcl" "$file") \
        >"$out/logs/$area.out" 2>&1
    rc=$?
    tail -n 3 "$out/logs/$area.out" | sed 's/^/   /'
    case $rc in
    0) ;;
    9) echo "   memcheck reported errors" ;;
    *) failed_tests+=("$area (exit $rc)") ;;
    esac
done

# A log is clean when memcheck wrote nothing into it (-q prints only errors); every fork
# of a traced process (for exec) leaves an empty one.
find "$out/logs" -name '*.log' -empty -delete
dirty=()
for log in "$out"/logs/*.log; do
    [ -e "$log" ] || continue
    [ -s "$log" ] && dirty+=("$log")
done

echo
if [ ${#failed_tests[@]} -gt 0 ]; then
    echo "test files that failed under memcheck: ${failed_tests[*]}"
fi
if [ ${#dirty[@]} -gt 0 ]; then
    echo "memcheck reports:"
    printf '  %s\n' "${dirty[@]}"
    exit 1
fi
echo "memcheck: no errors"
[ ${#failed_tests[@]} -eq 0 ] || exit 3
exit 0
