#!/usr/bin/env bash
# run.sh -- runs every bench with build/tclsh8 and build/tclsh9, one after
# another, shows what each one prints and ends with a table of results.
#
#   bash bench/run.sh ?bench ...?        e.g.  bash bench/run.sh close many
#
# BUILD_DIR picks the build folder (default build, relative to the source
# tree); it must hold a finished build. Each run is cut off after 60 s.
set -euo pipefail
src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$src"
build=${BUILD_DIR:-build}
case $build in
    /*) ;;
    *) build=$src/$build ;;
esac

benches=("$@")
if [ ${#benches[@]} -eq 0 ]; then
    benches=(close throughput memory many)
fi
for b in "${benches[@]}"; do
    if [ ! -f "bench/$b.tcl" ]; then
        echo "run.sh: no bench named $b (bench/$b.tcl)" >&2
        exit 2
    fi
done

shells=()
for v in 8 9; do
    if [ -x "$build/tclsh$v" ]; then
        shells+=("tclsh$v")
    else
        echo "run.sh: $build/tclsh$v is missing; build first:" \
            "cmake -S . -B $build && cmake --build $build" >&2
    fi
done
if [ ${#shells[@]} -eq 0 ]; then
    exit 1
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

status=0
for b in "${benches[@]}"; do
    for sh in "${shells[@]}"; do
        log=$out/$b.$sh
        if ! timeout 60 "$build/$sh" "bench/$b.tcl" >"$log" 2>&1; then
            echo "run.sh: $b failed or timed out under $sh" >&2
            status=1
        fi
        grep -v '^RESULT ' "$log" || true
        grep '^RESULT ' "$log" | awk -v sh="$sh" '{ print sh, $2, $3, $4, $5 }' >>"$out/all"
    done
done

echo
touch "$out/all"
awk -v shells="${shells[*]}" '
    BEGIN { ns = split(shells, sh, " ") }
    {
        key = $2 SUBSEP $3
        if (!(key in seen)) { seen[key] = 1; order[++n] = key; unit[key] = $5 }
        val[$1, key] = $4
    }
    END {
        printf "%-10s %-30s", "bench", "metric"
        for (i = 1; i <= ns; i++) printf " %12s", sh[i]
        printf "  unit\n"
        for (k = 1; k <= n; k++) {
            split(order[k], part, SUBSEP)
            printf "%-10s %-30s", part[1], part[2]
            for (i = 1; i <= ns; i++) {
                v = ((sh[i], order[k]) in val) ? val[sh[i], order[k]] : "-"
                printf " %12s", v
            }
            printf "  %s\n", unit[order[k]]
        }
    }' "$out/all"
exit $status
