#!/usr/bin/env bash
# debian-build.sh -- builds the Debian source package of this tree as Debian's builders do, for
# each Debian release named (default: bookworm, with Tcl 8.6 only, and trixie, with Tcl 8.6
# and 9.0), runs lintian on the result inside the release's root, checks that a second build
# gives the same bytes, and leaves the packages in a folder:
#
#   scripts/debian-build.sh ?suite ...?
#
# As an ordinary user (scripts/debian-tools.sh: as root, it runs as DEB_USER, which it makes
# when missing): the tree's files (tracked and untracked, not ignored) become one source
# package (dpkg-source -b, after the copyright file is made from debian/copyright.head and
# license.terms); each release's root is a tarball made by mmdebstrap from the Debian archive
# that this machine's apt sources name; sbuild --chroot-mode=unshare builds the source package
# in it, without network, with the build profile pkg.dgramchan.notcl9 on a release without
# Tcl 9 (bookworm), and runs lintian -EvIL +pedantic there, which fails the release on any
# error, warning or pedantic tag. The first release's package is then built again with
# another build path, time zone, locale and job count, minutes later, and both builds' .debs
# must be the same bytes. Environment:
#
#   DEB_OUT      folder that receives <suite>/ with the .debs, the source package, .changes,
#                .buildinfo and sbuild's log (lintian's report in it), and roots/ with the
#                roots, which scripts/autopkgtest.sh takes (default build/debian in the tree)
#   DEB_CACHE    folder that keeps each freshly made root for later runs (for speed only;
#                unset, each run starts anew)
#   DEB_REPRO    0: no second build
#   DEB_USER     the user who builds, as root (default dgramchan-build)
#   DEB_WORKDIR  where the scratch folder is made (default /var/tmp)
#   DEB_TIMEOUT  seconds each build may take (default 1800)
set -euo pipefail
src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
limit=${DEB_TIMEOUT:-1800}
out=${DEB_OUT:-$src/build/debian}
suites=("$@")
[ ${#suites[@]} -gt 0 ] || suites=(bookworm trixie)
say() { echo "debian-build.sh: $*"; }

debtools_name=debian-build.sh
# shellcheck source=scripts/debian-tools.sh
. "$src/scripts/debian-tools.sh"
debtools_setup
debtools_workdir
arch=$(dpkg --print-architecture)
version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
distribution=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Distribution)
now() { date +%s; }

# The build profiles of a release: those before trixie have no Tcl 9.
profiles() {
    case $1 in
    buster | bullseye | bookworm) echo pkg.dgramchan.notcl9 ;;
    *) echo "" ;;
    esac
}

# ---- the source package: what git tracks, and new files not ignored ------------------------
mkdir -p "$work/source/dgramchan"
git -C "$src" ls-files -z --cached --others --exclude-standard |
    (cd "$src" && xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh) |
    tar -C "$src" --null -T - -cf - | tar -C "$work/source/dgramchan" -xf -
[ "$(id -u)" = 0 ] && chown -R "$deb_user:" "$work"
debtools_as sh -c 'cd "$1" && make -s -f debian/rules debian/copyright && cd .. &&
    dpkg-source -b dgramchan >../source.log 2>&1' sh "$work/source/dgramchan" ||
    { cat "$work/source.log" >&2; debtools_die "dpkg-source could not make the source package"; }
dsc=$work/source/dgramchan_$version.dsc
[ -f "$dsc" ] || debtools_die "dpkg-source made no $(basename "$dsc")"

# sbuild's settings for these builds: lintian's verdict decides; no piuparts, no autopkgtest
# (scripts/autopkgtest.sh runs that in testbeds of its own). The release is the root's; sbuild's
# --dist is the changelog's distribution, which sbuild writes into the .changes, where lintian
# expects the changelog's (distribution-and-changes-mismatch).
cat > "$work/sbuildrc" <<'RC'
$run_lintian = 1;
$lintian_opts = ['-EvIL', '+pedantic', '--fail-on', 'error,warning,pedantic'];
$lintian_require_success = 1;
$run_piuparts = 0;
$run_autopkgtest = 0;
$apt_update = 1;
1;
RC
# The second build's: another time zone and locale. (The umask is not varied: sbuild runs
# dpkg-buildpackage --sanitize-env, which sets 0022 for every build.)
{ grep -v '^1;$' "$work/sbuildrc"; cat <<'RC'
$build_environment = { 'TZ' => 'Pacific/Kiritimati', 'LC_ALL' => 'C', 'LANG' => 'C' };
1;
RC
} > "$work/sbuildrc-again"

# Builds the source package for a suite in the root given, into a folder; further arguments go
# to sbuild. Its log is the folder's build.log.
sbuild_in() {
    local suite=$1 tarball=$2 dir=$3
    shift 3
    mkdir -p "$dir"
    [ "$(id -u)" = 0 ] && chown "$deb_user:" "$dir"
    local p
    p=$(profiles "$suite")
    debtools_as sh -c 'dir=$1 limit=$2; shift 2; cd "$dir" &&
        exec timeout --kill-after=30 "$limit" env SBUILD_CONFIG="$0" sbuild --chroot-mode=unshare \
            --no-clean-source --nolog --verbose "$@" >"$dir/build.log" 2>&1' "${SBUILDRC:-$work/sbuildrc}" \
        "$dir" "$limit" --chroot="$tarball" --dist="$distribution" --arch="$arch" \
        ${p:+--profiles="$p"} "$@" "$dsc"
}

failed=()
reference=""
mkdir -p "$out/roots"
for suite in "${suites[@]}"; do
    t0=$(now)
    tarball=$out/roots/$suite-$arch.tar
    rm -f "$tarball"
    say "$suite: making a root with mmdebstrap"
    debtools_root "$suite" "$work/$suite-root.tar"
    cp "$work/$suite-root.tar" "$tarball"
    t1=$(now)
    p=$(profiles "$suite")
    say "$suite: building $version with sbuild, as $deb_user${p:+, profile $p}"
    rc=0
    sbuild_in "$suite" "$work/$suite-root.tar" "$work/$suite" --jobs="$(nproc)" || rc=$?
    t2=$(now)
    dest=$out/$suite
    rm -rf "$dest"
    mkdir -p "$dest"
    cp "$work/$suite"/*.deb "$work/$suite"/*.changes "$work/$suite"/*.buildinfo "$dsc" \
        "$work/source"/dgramchan_"$version".tar.* "$dest"/ 2>/dev/null || true
    cp "$work/$suite/build.log" "$dest/build.log" 2>/dev/null || true
    # lintian's lines, as sbuild logged them
    sed -n '/^Running lintian\.\.\./,/^Lintian run /p' "$dest/build.log" > "$dest/lintian.log" || true
    if [ "$rc" != 0 ]; then
        tail -n 80 "$dest/build.log" >&2
        say "$suite: FAILED (status $rc) after $((t2 - t0))s; log in $dest/build.log" >&2
        failed+=("$suite")
        continue
    fi
    grep -E '^[EWIPXO]: ' "$dest/lintian.log" | grep -v '^I: Lintian run' | sed "s/^/debian-build.sh: $suite: lintian: /" || true
    say "$suite: passed: root $((t1 - t0))s, build and lintian $((t2 - t1))s; packages in $dest"
    [ -n "$reference" ] || reference=$suite
done

# ---- a second build, which must give the same bytes ----------------------------------------
if [ "${DEB_REPRO:-1}" != 0 ] && [ -n "$reference" ]; then
    suite=$reference
    t0=$(now)
    say "$suite: building again with another build path, time zone, locale and job count"
    rc=0
    SBUILDRC=$work/sbuildrc-again sbuild_in "$suite" "$work/$suite-root.tar" "$work/$suite-again" \
        --jobs=1 --build-path=/build/elsewhere/dgramchan-again || rc=$?
    if [ "$rc" != 0 ]; then
        tail -n 60 "$work/$suite-again/build.log" >&2
        say "$suite: the second build FAILED (status $rc)" >&2
        failed+=("$suite-again")
    else
        differ=()
        for deb in "$work/$suite"/*.deb; do
            cmp -s "$deb" "$work/$suite-again/$(basename "$deb")" || differ+=("$(basename "$deb")")
        done
        if [ ${#differ[@]} -gt 0 ]; then
            cp "$work/$suite-again/build.log" "$out/$suite/build-again.log" 2>/dev/null || true
            say "$suite: the two builds differ: ${differ[*]} (logs in $out/$suite)" >&2
            failed+=("$suite-reproducible")
        else
            say "$suite: the second build's .debs are the same bytes ($(ls "$work/$suite"/*.deb | wc -l) files, $(( $(now) - t0 ))s)"
        fi
    fi
fi

[ ${#failed[@]} = 0 ] || debtools_die "failed: ${failed[*]}"
