#!/usr/bin/env bash
# autopkgtest.sh -- runs the tree's autopkgtest (debian/tests) on this machine with
# autopkgtest's null runner, against the package built (a folder of .debs, default
# build/debian/<suite of this machine>), which autopkgtest installs with the tests' Depends
# (and this script takes away again when it was not installed before). Needs root: the
# tests run as root, and dpkg installs.
#
#   scripts/autopkgtest.sh ?folder-with-debs?
#
# The suite of this machine is the one /etc/os-release names (bookworm here). Exits non-zero
# when a test fails. AUTOPKGTEST_TIMEOUT bounds the whole run (default 1200 s).
set -euo pipefail
src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
say() { echo "autopkgtest.sh: $*"; }
die() { echo "autopkgtest.sh: $*" >&2; exit 1; }

[ "$(id -u)" = 0 ] || die "needs root (dpkg, and the tests' network namespaces)"
# shellcheck disable=SC1091
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
debs=${1:-$src/build/debian/$suite}
deb=$(ls "$debs"/dgramchan_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || die "no dgramchan_*.deb in $debs (scripts/debian-build.sh $suite makes it)"

bash "$src/scripts/install-missing.sh" autopkgtest.sh autopkgtest
# The null runner installs the package on this machine: a package that was not here before
# goes again afterwards, so that later runs test the build tree, not this copy.
had=$(dpkg-query -W -f='${Status}' dgramchan 2>/dev/null || true)
t0=$(date +%s)
rc=0
timeout --kill-after=30 "${AUTOPKGTEST_TIMEOUT:-1200}" \
    autopkgtest --output-dir "$(mktemp -d)" "$deb" "$src/" -- null || rc=$?
if [ "$had" != "install ok installed" ]; then
    dpkg --purge dgramchan >/dev/null 2>&1 || true
fi
say "autopkgtest took $(( $(date +%s) - t0 ))s, status $rc"
exit "$rc"
