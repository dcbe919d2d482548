#!/usr/bin/env bash
# fetch-tcl9.sh -- unpack Debian trixie's Tcl 9.0 (headers, stubs, tclsh9.0, Thread, tcltest)
# into a private folder, never over the system: DEST (default build/tcl9root). The packages
# come from the Debian archive that the machine's apt sources name.
#
# trixie's libtcl needs a newer glibc than bookworm has, so its libc and loader are unpacked
# too; the launchers run tclsh9.0 through that loader.
set -euo pipefail
dest=${1:-build/tcl9root}
dest=$(mkdir -p "$dest" && cd "$dest" && pwd)
[ -f "$dest/.done" ] && exit 0
# Two builds set up at once: the second waits for the first and then finds it done.
exec 9>"$dest/.lock"
flock 9
[ -f "$dest/.done" ] && exit 0

apt_dir="$dest/.apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/debs" "$apt_dir/etc/preferences.d"
# The Debian archive and keyring of the machine's own apt sources, suite trixie; no archive
# is ever guessed (scripts/debian-mirror.sh fails with a message when none is configured).
mirror=$(bash "$(dirname "${BASH_SOURCE[0]}")/debian-mirror.sh") || {
    echo "fetch-tcl9.sh: cannot fetch Tcl 9 without a Debian archive in the apt sources" >&2
    exit 1
}
uri=${mirror%%$'\t'*}
key=${mirror#*$'\t'}
signed=""
[ -n "$key" ] && signed="[signed-by=$key] "
cat > "$apt_dir/sources.list" <<SRC
deb $signed$uri trixie main
SRC
opts=(-o Dir::State="$apt_dir" -o Dir::State::Lists="$apt_dir/lists" -o Dir::State::status=/dev/null
      -o Dir::Cache="$apt_dir/cache" -o Dir::Etc::SourceList="$apt_dir/sources.list"
      -o Dir::Etc::SourceParts=/dev/null -o Dir::Etc::Preferences="$apt_dir/etc/preferences"
      -o Dir::Etc::PreferencesParts="$apt_dir/etc/preferences.d" -o APT::Get::List-Cleanup=0
      -o APT::Sandbox::User=root)
if ! apt-get "${opts[@]}" -q update >"$apt_dir/update.log" 2>&1 \
   || grep -q '^E:' "$apt_dir/update.log"; then
    cat "$apt_dir/update.log" >&2
    echo "fetch-tcl9.sh: apt-get update of trixie from $uri failed" >&2
    exit 1
fi
pkgs=(tcl9.0-dev libtcl9.0 tcl9.0 tcl9.0-thread libc6 libtommath1 zlib1g)
(cd "$apt_dir/debs" && apt-get "${opts[@]}" -q download "${pkgs[@]}" >/dev/null)
for deb in "$apt_dir/debs"/*.deb; do dpkg -x "$deb" "$dest"; done
touch "$dest/.done"
echo "Tcl 9 unpacked in $dest"
