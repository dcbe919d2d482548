#!/usr/bin/env bash
# debian-build.sh -- builds the Debian source package of this tree as a maintainer would, in a
# clean root of each Debian release named (default: bookworm, with Tcl 8.6 only, and trixie,
# with Tcl 8.6 and 9.0), runs lintian on the result and leaves the packages in a folder:
#
#   scripts/debian-build.sh ?suite ...?
#
# For each suite: a root made by debootstrap --variant=buildd from the Debian archive that this
# machine's apt sources name (scripts/debian-mirror.sh), the tree's files (tracked and
# untracked, not ignored) copied in, the Build-Depends installed with apt-get build-dep, then
# dpkg-buildpackage -us -uc and lintian, which fails the suite on any error or warning. Needs
# root. Everything runs in a private mount namespace, so the root's mounts vanish with the
# script even if it is killed. Environment:
#
#   DEB_OUT      folder that receives <suite>/ with the .debs, .dsc, .changes, the build log
#                and lintian's report (default build/debian in the tree)
#   DEB_CACHE    folder that keeps each freshly made root as a tarball and the packages apt
#                fetched, reused by later runs (for speed only; unset, each run starts anew)
#   DEB_WORKDIR  where the roots are made (default /var/tmp)
#   DEB_TIMEOUT  seconds each suite may take, root included (default 1800)
set -euo pipefail
src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
limit=${DEB_TIMEOUT:-1800}
out=${DEB_OUT:-$src/build/debian}
suites=("$@")
[ ${#suites[@]} -gt 0 ] || suites=(bookworm trixie)

say() { echo "debian-build.sh: $*"; }
die() { echo "debian-build.sh: $*" >&2; exit 1; }

[ "$(id -u)" = 0 ] || die "needs root (debootstrap, chroot, mounts)"

if [ "${DEB_IN_NAMESPACE:-}" != 1 ]; then
    command -v unshare >/dev/null || die "needs unshare (util-linux)"
    DEB_IN_NAMESPACE=1 exec unshare --mount --propagation private -- "$BASH" "$0" "$@"
fi

bash "$src/scripts/install-missing.sh" debian-build.sh debootstrap dpkg-dev ||
    die "could not install debootstrap and dpkg-dev"

mirror=$(bash "$src/scripts/debian-mirror.sh") || die "no Debian archive to make the roots from"
uri=${mirror%%$'\t'*}
key=${mirror#*$'\t'}
arch=$(dpkg --print-architecture)
version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)

base=${DEB_WORKDIR:-/var/tmp}
mkdir -p "$base" "$out"
work=$(mktemp -d "$base/dgramchan-deb.XXXXXX")

scratch_name=debian-build.sh
# shellcheck source=scripts/scratch-root.sh
. "$src/scripts/scratch-root.sh"

now() { date +%s; }

# The build profiles of a release: those before trixie have no Tcl 9.
profiles() {
    case $1 in
    buster | bullseye | bookworm) echo pkg.dgramchan.notcl9 ;;
    *) echo "" ;;
    esac
}

# The tree as a source package would hold it: what git tracks, and new files not ignored.
tree=$work/tree.tar
git -C "$src" ls-files -z --cached --others --exclude-standard |
    (cd "$src" && xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh) |
    tar -C "$src" --null -T - -cf "$tree"

# The build inside the root: Build-Depends, the package, lintian.
inner='set -eu
cd /build/dgramchan
export DEBIAN_FRONTEND=noninteractive
apt-get -q update >/build/apt.log 2>&1 || { cat /build/apt.log >&2; exit 1; }
apt-get -q build-dep -y --no-install-recommends -o APT::Build-Profiles="$DEB_BUILD_PROFILES" ./ >>/build/apt.log 2>&1 &&
    apt-get -q install -y --no-install-recommends lintian >>/build/apt.log 2>&1 ||
    { tail -n 40 /build/apt.log >&2; exit 1; }
echo "Tcl of the root: $(ls -d /usr/lib/tcl[0-9]* | tr "\n" " ")"
dpkg-buildpackage -us -uc >/build/build.log 2>&1 || { tail -n 60 /build/build.log >&2; exit 1; }
cd /build
lintian -EvIL +pedantic --fail-on error,warning,pedantic ./*.changes >/build/lintian.log 2>&1 ||
    { cat /build/lintian.log >&2; echo "lintian reports errors, warnings or pedantic tags" >&2; exit 1; }
cat /build/lintian.log'

failed=()
for suite in "${suites[@]}"; do
    t0=$(now)
    root=$work/$suite
    mkdir -p "$root"
    tarball=""
    if [ -n "${DEB_CACHE:-}" ]; then
        mkdir -p "$DEB_CACHE/apt-$suite-$arch"
        tarball=$DEB_CACHE/$suite-buildd-$arch.tar.gz
    fi
    if [ -n "$tarball" ] && [ -f "$tarball" ]; then
        say "$suite: unpacking the cached root $tarball"
        tar -xzf "$tarball" -C "$root"
    else
        say "$suite: making a buildd root from $uri"
        opts=(--variant=buildd)
        [ -n "$key" ] && opts+=("--keyring=$key")
        if ! timeout "$limit" debootstrap "${opts[@]}" "$suite" "$root" "$uri" \
                >"$work/$suite-debootstrap.log" 2>&1; then
            tail -n 40 "$work/$suite-debootstrap.log" >&2
            die "$suite: debootstrap failed"
        fi
        if [ -n "$tarball" ]; then
            tar -czf "$tarball.part" -C "$root" . && mv "$tarball.part" "$tarball"
        fi
    fi
    t1=$(now)

    rm -f "$root/etc/resolv.conf"
    cp -L /etc/resolv.conf "$root/etc/resolv.conf"
    mkdir -p "$root/build/dgramchan"
    tar -xf "$tree" -C "$root/build/dgramchan"
    mount -t proc proc "$root/proc" && mounted+=("$root/proc")
    mount --bind /dev "$root/dev" && mounted+=("$root/dev")
    if [ -n "${DEB_CACHE:-}" ]; then
        mount --bind "$DEB_CACHE/apt-$suite-$arch" "$root/var/cache/apt/archives" &&
            mounted+=("$root/var/cache/apt/archives")
        # buildd roots drop fetched packages; keep them in the cache instead.
        rm -f "$root/etc/apt/apt.conf.d/docker-clean"
    fi

    say "$suite: building $version (at most $((limit - (t1 - t0)))s more)"
    rc=0
    timeout --kill-after=30 $((limit - (t1 - t0))) chroot "$root" /usr/bin/env -i HOME=/root \
        DEB_BUILD_PROFILES="$(profiles "$suite")" \
        PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 \
        /bin/sh -c "$inner" </dev/null >"$work/$suite-inner.log" 2>&1 || rc=$?
    t2=$(now)
    dest=$out/$suite
    rm -rf "$dest"
    mkdir -p "$dest"
    cp "$root"/build/*.deb "$root"/build/*.dsc "$root"/build/*.tar.* "$root"/build/*.changes \
        "$root"/build/*.buildinfo "$dest"/ 2>/dev/null || true
    cp "$root"/build/*.log "$work/$suite-inner.log" "$dest"/ 2>/dev/null || true
    if [ "$rc" != 0 ]; then
        cat "$work/$suite-inner.log" >&2
        say "$suite: FAILED (status $rc) after $((t2 - t0))s; logs in $dest"
        failed+=("$suite")
    else
        grep '^Tcl of the root' "$work/$suite-inner.log" || true
        say "$suite: passed: root $((t1 - t0))s, build and lintian $((t2 - t1))s; packages in $dest"
    fi
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}"
    done
    mounted=()
    rm -rf --one-file-system "$root"
done

[ ${#failed[@]} = 0 ] || die "failed: ${failed[*]}"
