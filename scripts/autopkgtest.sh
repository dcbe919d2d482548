#!/usr/bin/env bash
# autopkgtest.sh -- runs the package's autopkgtest (debian/tests) against the package built for
# each Debian release named (default: bookworm and trixie), each in a fresh testbed of that
# release: autopkgtest's unshare runner, as an ordinary user, on a root made by mmdebstrap
# (scripts/debian-tools.sh). The packages and the source package are those that
# scripts/debian-build.sh left in DEB_OUT/<suite> (default build/debian/<suite>).
#
#   scripts/autopkgtest.sh ?suite ...?
#
# A release's run passes when autopkgtest passes, and the suite ran under every Tcl major the
# package provides (tcl8.6-udp, tcl9.0-udp): suite-tcl9.0 may be skipped, as not installable,
# only on a release whose package does not serve Tcl 9 (bookworm). Environment:
#
#   DEB_OUT              where the packages are (default build/debian in the tree)
#   DEB_CACHE, DEB_USER  as for debian-build.sh: the roots kept, the user who runs the tests
#   AUTOPKGTEST_TIMEOUT  seconds each release's run may take (default 1200)
set -euo pipefail
src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${DEB_OUT:-$src/build/debian}
suites=("$@")
[ ${#suites[@]} -gt 0 ] || suites=(bookworm trixie)
say() { echo "autopkgtest.sh: $*"; }

debtools_name=autopkgtest.sh
# shellcheck source=scripts/debian-tools.sh
. "$src/scripts/debian-tools.sh"
debtools_setup
debtools_workdir
arch=$(dpkg --print-architecture)

failed=()
for suite in "${suites[@]}"; do
    t0=$(date +%s)
    dsc=$(ls "$out/$suite"/dgramchan_*.dsc 2>/dev/null | head -n 1)
    deb=$(ls "$out/$suite"/dgramchan_*_"$arch".deb 2>/dev/null | head -n 1)
    if [ -z "$dsc" ] || [ -z "$deb" ]; then
        say "$suite: no source package and .deb in $out/$suite (scripts/debian-build.sh $suite makes them)" >&2
        failed+=("$suite")
        continue
    fi
    dir=$work/$suite
    mkdir -p "$dir/pkg"
    cp "$dsc" "$out/$suite"/dgramchan_*.tar.* "$deb" "$dir/pkg/"
    [ "$(id -u)" = 0 ] && chown -R "$deb_user:" "$dir"
    tarball=$out/roots/$suite-$arch.tar
    if [ ! -f "$tarball" ]; then
        tarball=$dir/root.tar
        say "$suite: making a root with mmdebstrap"
        debtools_root "$suite" "$tarball"
    fi
    t1=$(date +%s)
    say "$suite: autopkgtest of $(basename "$deb"), unshare runner, as $deb_user"
    rc=0
    debtools_as sh -c 'dir=$1 tarball=$2 limit=$3
        cd "$dir" && exec timeout --kill-after=30 "$limit" autopkgtest --output-dir "$dir/out" \
            --summary-file "$dir/summary" pkg/*.dsc pkg/*.deb -- unshare --tarball "$tarball" \
            >"$dir/autopkgtest.log" 2>&1' sh "$dir" "$tarball" "${AUTOPKGTEST_TIMEOUT:-1200}" || rc=$?
    t2=$(date +%s)
    mkdir -p "$out/$suite"
    cp "$dir/autopkgtest.log" "$out/$suite/autopkgtest.log" 2>/dev/null || true
    summary=$(cat "$dir/summary" 2>/dev/null || true)
    echo "$summary" | sed "s/^/autopkgtest.sh: $suite: /"
    # 0: all passed; 2: some skipped, which the check below judges; anything else failed.
    why=""
    [ "$rc" = 0 ] || [ "$rc" = 2 ] || why="autopkgtest exited with status $rc"
    provides=$(dpkg-deb -f "$deb" Provides)
    for v in 8.6 9.0; do
        case $provides in
        *"tcl$v-udp"*)
            echo "$summary" | grep -Eq "^suite-tcl$v +PASS" ||
                why="${why:+$why; }the package serves Tcl $v but suite-tcl$v did not pass" ;;
        esac
    done
    echo "$summary" | grep -Eq ' PASS' || why="${why:+$why; }no test passed"
    if [ -n "$why" ]; then
        tail -n 60 "$dir/autopkgtest.log" >&2
        say "$suite: FAILED: $why (root $((t1 - t0))s, tests $((t2 - t1))s; log in $out/$suite/autopkgtest.log)" >&2
        failed+=("$suite")
    else
        say "$suite: passed: root $((t1 - t0))s, autopkgtest $((t2 - t1))s"
    fi
done
[ ${#failed[@]} = 0 ] || debtools_die "failed: ${failed[*]}"
