#!/usr/bin/env bash
# build-tcl.sh -- builds a Tcl for Linux from source into a private prefix, as a user who
# installs Tcl from its tarball has it: ./configure --prefix=DEST && make && make install.
# tests/install.test builds the udp package against it and installs the package there.
#
#   scripts/build-tcl.sh ?MAJOR? ?DEST?     MAJOR 9 (default) or 8; DEST build/srctcl<MAJOR>
#
# The source is the upstream tarball of Debian's tcl9.0 (trixie, else forky, else sid) or
# tcl8.6 (bookworm, else trixie) source package, from the Debian archive that the machine's
# apt sources name, checked against the suite's signed Sources index (scripts/debian-source.sh).
# Done once and marked done (DEST/.done names the tarball); remove DEST to build again.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
major=${1:-9}
case $major in
9) package=tcl9.0 suites=(trixie forky sid) ;;
8) package=tcl8.6 suites=(bookworm trixie) ;;
*) echo "build-tcl.sh: MAJOR is 8 or 9, not $major" >&2; exit 2 ;;
esac
dest=${2:-$here/build/srctcl$major}
dest=$(mkdir -p "$dest" && cd "$dest" && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

say() { echo "build-tcl.sh: $*"; }
die() { echo "build-tcl.sh: $*" >&2; exit 1; }

[ -f "$dest/.done" ] && exit 0
# Two runs at once: the second waits for the first and then finds it done.
exec 9>"$dest.lock"
flock 9
[ -f "$dest/.done" ] && exit 0

bash "$here/scripts/install-missing.sh" build-tcl.sh gcc make || exit 1

work=$dest.work
start=$(date +%s)
tarball=$(bash "$here/scripts/debian-source.sh" "$work" "$package" "${suites[@]}")
read -r suite name _ < "$tarball.from"
from=$(cat "$tarball.from")

rm -rf "$work/src" "${dest:?}"/*
mkdir -p "$work/src"
tar -xf "$tarball" -C "$work/src"
top=$(ls "$work/src")
say "building Tcl $major for Linux from $name ($suite) into $dest"
if ! (cd "$work/src/$top/unix" && ./configure --prefix="$dest" \
      && make -j"$jobs" && make install) >"$work/build.log" 2>&1; then
    tail -n 40 "$work/build.log" >&2
    die "the Tcl $major build failed (all of it in $work/build.log)"
fi
rm -rf "$work/src"
echo "$from" > "$dest/.done"
say "Tcl $major is in $dest ($(( $(date +%s) - start ))s)"
