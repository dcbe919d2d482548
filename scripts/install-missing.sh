#!/usr/bin/env bash
# install-missing.sh -- installs those of Debian's packages named that are not installed.
#
#   scripts/install-missing.sh NAME package ...
#
# NAME (the calling script's) prefixes what it says. Quiet when every package is there;
# otherwise, as root, one apt-get update and install without recommends, whose output is
# shown only when it fails. Not root with packages missing: it says which, and fails.
set -euo pipefail

if [ $# -lt 1 ]; then
    echo "usage: $0 NAME package ..." >&2
    exit 2
fi
name=$1
shift

installed() {
    [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ]
}

missing=()
for p in "$@"; do
    installed "$p" || missing+=("$p")
done
[ ${#missing[@]} -gt 0 ] || exit 0

if [ "$(id -u)" != 0 ]; then
    echo "$name: missing packages ${missing[*]}; run as root to install them" >&2
    exit 1
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
echo "$name: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if ! { apt-get -q update && apt-get -q install -y --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "$name: apt-get failed" >&2
    exit 1
fi
