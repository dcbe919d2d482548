#!/usr/bin/env bash
# build-tcl.sh -- builds a Tcl for Linux from source into a private prefix, as a user who
# installs Tcl from its tarball has it: ./configure --prefix=DEST && make && make install.
# tests/install.test builds the udp package against it and installs the package there.
#
#   scripts/build-tcl.sh ?MAJOR? ?DEST?     MAJOR 9 (default) or 8; DEST build/srctcl<MAJOR>
#
# The source is the upstream tarball of Debian's tcl9.0 (trixie, else forky, else sid) or
# tcl8.6 (bookworm, else trixie) source package, from the Debian archive that the machine's
# apt sources name (scripts/debian-mirror.sh), through a private apt configuration that never
# touches the system's; it must match the SHA-256 that the suite's signed Sources index gives.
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
apt_dir=$work/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/preferences.d" "$work/dl"
opts=(-o Dir::State="$apt_dir" -o Dir::State::Lists="$apt_dir/lists" -o Dir::State::status=/dev/null
      -o Dir::Cache="$apt_dir/cache" -o Dir::Etc::SourceList="$apt_dir/sources.list"
      -o Dir::Etc::SourceParts=/dev/null -o Dir::Etc::Preferences="$apt_dir/preferences"
      -o Dir::Etc::PreferencesParts="$apt_dir/preferences.d" -o APT::Get::List-Cleanup=0
      -o APT::Sandbox::User=root -o Acquire::Check-Valid-Until=false)

# The archive and keyring of the machine's own apt sources; none is ever guessed. A snapshot
# archive's testing and unstable Release files may have lapsed by the clock: their
# signatures are still checked, and through them the tarball's hash.
mirror=$(bash "$here/scripts/debian-mirror.sh") \
    || die "cannot fetch the Tcl source without a Debian archive in the apt sources"
uri=${mirror%%$'\t'*}
key=${mirror#*$'\t'}
signed=""
[ -n "$key" ] && signed="[signed-by=$key] "
: > "$apt_dir/sources.list"
for suite in "${suites[@]}"; do
    echo "deb-src $signed$uri $suite main" >> "$apt_dir/sources.list"
done
if ! apt-get "${opts[@]}" -q update >"$work/apt-update.log" 2>&1 \
   || grep -q '^E:' "$work/apt-update.log"; then
    cat "$work/apt-update.log" >&2
    die "apt-get update of the source indexes from $uri failed"
fi

start=$(date +%s)
tarball=""
for suite in "${suites[@]}"; do
    line=$(apt-get "${opts[@]}" -qq --print-uris source "$package/$suite" 2>/dev/null \
           | grep -E "^'[^']*' [^ ]*\.orig\.tar\.[a-z0-9]+ [0-9]+ SHA256:[0-9a-f]{64}$" | head -n 1) \
        || continue
    read -r url name _ hash <<<"$line"
    url=${url//\'/}
    if [ -f "$work/dl/$name" ] || /usr/lib/apt/apt-helper "${opts[@]}" download-file "$url" \
           "$work/dl/$name" "$hash" >>"$work/download.log" 2>&1; then
        tarball=$work/dl/$name
        from="$suite $name ${hash#SHA256:}"
        break
    fi
done
[ -n "$tarball" ] || { tail -n 20 "$work/download.log" >&2 || true; die "no suite of ${suites[*]} served $package's tarball"; }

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
