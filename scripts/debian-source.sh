#!/usr/bin/env bash
# debian-source.sh -- fetches the upstream tarball of a Debian source package, for the
# scripts that build Tcl from Debian's sources (fetch-wintcl.sh, build-tcl.sh):
#
#   scripts/debian-source.sh WORK PACKAGE SUITE...
#
# downloads PACKAGE's .orig tarball from the first SUITE that serves it into WORK/dl, prints
# its path and writes "suite name sha256" beside it (PATH.from). The archive and keyring are
# those of the machine's own apt sources (scripts/debian-mirror.sh), never guessed, through a
# private apt configuration in WORK/apt that never touches the system's. apt-get takes the
# name, size and SHA-256 from the suite's Sources index, signed through its Release file, and
# apt-helper refuses the file unless it has that hash. The archive may be a snapshot, whose
# testing and unstable Release files (the only ones with a Valid-Until) have lapsed by the
# machine's clock: their signatures are still checked. A tarball already in WORK/dl is
# taken as it is; logs go to WORK/logs.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
die() { echo "debian-source.sh: $*" >&2; exit 1; }
[ $# -ge 3 ] || die "usage: debian-source.sh WORK PACKAGE SUITE..."
work=$1 package=$2
shift 2

apt_dir=$work/apt
logs=$work/logs
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/preferences.d" \
    "$work/dl" "$logs"
opts=(-o Dir::State="$apt_dir" -o Dir::State::Lists="$apt_dir/lists" -o Dir::State::status=/dev/null
      -o Dir::Cache="$apt_dir/cache" -o Dir::Etc::SourceList="$apt_dir/sources.list"
      -o Dir::Etc::SourceParts=/dev/null -o Dir::Etc::Preferences="$apt_dir/preferences"
      -o Dir::Etc::PreferencesParts="$apt_dir/preferences.d" -o APT::Get::List-Cleanup=0
      -o APT::Sandbox::User=root -o Acquire::Check-Valid-Until=false)

mirror=$(bash "$here/scripts/debian-mirror.sh") \
    || die "cannot fetch $package's source without a Debian archive in the apt sources"
uri=${mirror%%$'\t'*}
key=${mirror#*$'\t'}
signed=""
[ -n "$key" ] && signed="[signed-by=$key] "
sources=$(for suite in "$@"; do echo "deb-src $signed$uri $suite main"; done)
# The indexes are read once for a set of suites; another set reads them again.
if [ "$(cat "$apt_dir/sources.list" 2>/dev/null)" != "$sources" ] || [ ! -f "$apt_dir/.updated" ]; then
    rm -f "$apt_dir/.updated"
    echo "$sources" > "$apt_dir/sources.list"
    if ! apt-get "${opts[@]}" -q update >"$logs/apt-update.log" 2>&1 \
       || grep -q '^E:' "$logs/apt-update.log"; then
        cat "$logs/apt-update.log" >&2
        die "apt-get update of the source indexes from $uri failed"
    fi
    touch "$apt_dir/.updated"
fi

for suite in "$@"; do
    line=$(apt-get "${opts[@]}" -qq --print-uris source "$package/$suite" 2>/dev/null \
           | grep -E "^'[^']*' [^ ]*\.orig\.tar\.[a-z0-9]+ [0-9]+ SHA256:[0-9a-f]{64}$" | head -n 1) \
        || continue
    read -r url name _ hash <<<"$line"
    url=${url//\'/}
    file=$work/dl/$name
    if [ -f "$file" ] || /usr/lib/apt/apt-helper "${opts[@]}" download-file "$url" "$file" "$hash" \
           >>"$logs/download.log" 2>&1; then
        echo "$suite $name ${hash#SHA256:}" > "$file.from"
        echo "$file"
        exit 0
    fi
done
tail -n 20 "$logs/download.log" >&2 || true
die "no suite of $* served the source tarball of $package"
