#!/usr/bin/env bash
# autopkgtest.sh -- runs the tree's autopkgtest (debian/tests) on this machine with
# autopkgtest's null runner, against the package built (a folder of .debs, default
# build/debian/<suite of this machine>), which autopkgtest installs with the tests' Depends. Needs root: the tests run as root, and dpkg installs.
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
t0=$(date +%s)
rc=0
timeout --kill-after=30 "${AUTOPKGTEST_TIMEOUT:-1200}" \
    autopkgtest --output-dir "$(mktemp -d)" "$deb" "$src/" -- null || rc=$?
say "autopkgtest took $(( $(date +%s) - t0 ))s, status $rc"
exit "$rc"
