#!/usr/bin/env bash
# fresh-machine.sh -- tries the project as a new user would on a new machine: makes a scratch
# Debian bookworm root (debootstrap --variant=minbase --include=git, plus the /etc/hosts that
# every real machine has), clones the committed HEAD of this checkout into it and runs both
# README commands there as root, bounded in time:
#
#   bash scripts/demo.sh && bash scripts/test.sh
#
# Exits 0 when both pass, non-zero when anything fails (the scratch root is removed either
# way). Needs root. Environment:
#
#   FRESH_TIMEOUT   seconds the two commands may take together (default 2700)
#   FRESH_CACHE     a folder that keeps the freshly made minbase root as a tarball and reuses
#                   it on later runs (for speed only; unset, every run starts from nothing)
#   FRESH_WORKDIR   where the scratch root is made (default /var/tmp)
#   FRESH_TEST_ARGS arguments for scripts/test.sh, handed on to ctest (default none: the
#                   README command exactly as a new user types it)
#
# The Debian archive is the one this machine's apt sources name (scripts/debian-mirror.sh).
# Everything runs in a private mount namespace, so the /proc, /sys and /dev mounts of the
# root vanish with the script even if it is killed; an exit trap unmounts them as well.
set -euo pipefail
src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
suite=bookworm
limit=${FRESH_TIMEOUT:-2700}

say() { echo "fresh-machine.sh: $*"; }
die() { echo "fresh-machine.sh: $*" >&2; exit 1; }

[ "$(id -u)" = 0 ] || die "needs root (debootstrap, chroot, mounts)"
commit=$(git -C "$src" rev-parse HEAD) || die "$src is not a git checkout"

if [ "${FRESH_IN_NAMESPACE:-}" != 1 ]; then
    command -v unshare >/dev/null || die "needs unshare (util-linux)"
    FRESH_IN_NAMESPACE=1 exec unshare --mount --propagation private -- "$BASH" "$0" "$@"
fi

if ! command -v debootstrap >/dev/null; then
    say "installing debootstrap"
    log=$(mktemp)
    if ! { apt-get -q update && DEBIAN_FRONTEND=noninteractive \
           apt-get -q install -y --no-install-recommends debootstrap; } >"$log" 2>&1; then
        cat "$log" >&2
        rm -f "$log"
        die "apt-get could not install debootstrap"
    fi
    rm -f "$log"
fi

mirror=$(bash "$src/scripts/debian-mirror.sh") || die "no Debian archive to make the root from"
uri=${mirror%%$'\t'*}
key=${mirror#*$'\t'}

base=${FRESH_WORKDIR:-/var/tmp}
mkdir -p "$base"
work=$(mktemp -d "$base/dgramchan-fresh.XXXXXX")
root=$work/root
mkdir -p "$root"

scratch_name=fresh-machine.sh
# shellcheck source=scripts/scratch-root.sh
. "$src/scripts/scratch-root.sh"

now() { date +%s; }
t0=$(now)

# ---- the root -----------------------------------------------------------------------------
tarball=""
if [ -n "${FRESH_CACHE:-}" ]; then
    mkdir -p "$FRESH_CACHE"
    tarball=$FRESH_CACHE/$suite-minbase-git-$(dpkg --print-architecture).tar.gz
fi
if [ -n "$tarball" ] && [ -f "$tarball" ]; then
    say "unpacking the cached root $tarball"
    tar -xzf "$tarball" -C "$root"
else
    say "making a $suite minbase root from $uri"
    opts=(--variant=minbase --include=git)
    [ -n "$key" ] && opts+=("--keyring=$key")
    if ! timeout 1800 debootstrap "${opts[@]}" "$suite" "$root" "$uri" >"$work/debootstrap.log" 2>&1; then
        tail -n 40 "$work/debootstrap.log" >&2
        die "debootstrap failed"
    fi
    if [ -n "$tarball" ]; then
        tar -czf "$tarball.part" -C "$root" . && mv "$tarball.part" "$tarball"
    fi
fi
t1=$(now)

cat > "$root/etc/hosts" <<'HOSTS'
127.0.0.1	localhost
::1	localhost ip6-localhost ip6-loopback
ff02::1	ip6-allnodes
ff02::2	ip6-allrouters
HOSTS
# apt inside the root reaches the archive through the machine's resolver.
rm -f "$root/etc/resolv.conf"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"

# The root is a mount point of its own, as a machine's root is: unshare --mount, which
# tests run, makes the root's mounts private and fails on a root that is no mount point.
mount --bind "$root" "$root" && mounted+=("$root")
mount -t proc proc "$root/proc" && mounted+=("$root/proc")
mount -t sysfs sysfs "$root/sys" && mounted+=("$root/sys")
mount --bind /dev "$root/dev" && mounted+=("$root/dev")

# ---- the clone ----------------------------------------------------------------------------
say "cloning $commit"
mkdir -p "$root/work"
git init -q "$root/work/dgramchan"
git -C "$root/work/dgramchan" fetch -q "$src" "$commit"
git -C "$root/work/dgramchan" checkout -q --detach FETCH_HEAD

# ---- the README commands ------------------------------------------------------------------
say "running the README commands as root (at most ${limit}s)"
test_args=${FRESH_TEST_ARGS-}
inner='cd /work/dgramchan
start=$(date +%s)
bash scripts/demo.sh || { echo "fresh-machine.sh: scripts/demo.sh failed" >&2; exit 1; }
mid=$(date +%s)
bash scripts/test.sh "$@" || { echo "fresh-machine.sh: scripts/test.sh failed" >&2; exit 1; }
echo "fresh-machine.sh: demo.sh (setup, build, demo) took $((mid - start))s, test.sh $(( $(date +%s) - mid ))s"'
rc=0
timeout --kill-after=30 "$limit" chroot "$root" /usr/bin/env -i HOME=/root \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/bash -c "$inner" bash $test_args </dev/null || rc=$?
t2=$(now)
if [ "$rc" = 124 ] || [ "$rc" = 137 ]; then
    die "the README commands took longer than ${limit}s"
fi
[ "$rc" = 0 ] || die "the README commands failed on a fresh $suite root (status $rc)"
say "passed: root $((t1 - t0))s, README commands $((t2 - t1))s, all $((t2 - t0))s"
