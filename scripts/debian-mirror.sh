#!/usr/bin/env bash
# debian-mirror.sh -- prints the Debian archive that this machine's apt configuration uses:
# one line, the archive's URI, a tab, and the keyring its source names with Signed-By (empty
# when it names none, so apt's trusted keys apply).
#
#   scripts/debian-mirror.sh ?root?
#
# It reads the classic one-line format (sources.list and sources.list.d/*.list) and the
# deb822 format (sources.list.d/*.sources) under root (default /), as apt does, and takes the
# first enabled "deb" source whose suite is a plain Debian release name (bookworm, trixie,
# stable, ... not bookworm-security or bookworm-updates) with the component main. A key given
# inline in a deb822 Signed-By field is written to a file under TMPDIR, whose name is printed.
# Exits 1 with a message when no such source is configured: no archive is ever guessed.
set -euo pipefail
root=${1:-}
etc="$root/etc/apt"

suites='^(buzz|rex|bo|hamm|slink|potato|woody|sarge|etch|lenny|squeeze|wheezy|jessie|stretch|buster|bullseye|bookworm|trixie|forky|duke|sid|oldoldstable|oldstable|stable|testing|unstable)$'

files=()
[ -f "$etc/sources.list" ] && files+=("$etc/sources.list")
for f in "$etc"/sources.list.d/*.list "$etc"/sources.list.d/*.sources; do
    [ -f "$f" ] && files+=("$f")
done

found=""
for f in "${files[@]}"; do
    case $f in
    *.sources)
        # deb822: stanzas separated by blank lines; a continuation line starts with a blank
        # (a lone "." stands for an empty line inside a value, as in an inline key).
        found=$(awk -v suites="$suites" '
            function flush() {
                if (!done && nfield > 0 && tolower(f["enabled"]) != "no" && f["types"] ~ /(^|[ \t])deb([ \t]|$)/ \
                    && f["components"] ~ /(^|[ \t])main([ \t]|$)/) {
                    ns = split(f["suites"], s, /[ \t]+/)
                    ok = 0
                    for (i = 1; i <= ns; i++) if (s[i] ~ suites) ok = 1
                    if (ok) {
                        split(f["uris"], u, /[ \t]+/)
                        uri = u[1]; if (uri == "") uri = u[2]
                        if (uri != "") { printf "%s\t%s\n", uri, f["signed-by"]; done = 1; exit }
                    }
                }
                delete f; nfield = 0; key = ""
            }
            /^#/ { next }
            /^[ \t]*$/ { flush(); next }
            /^[ \t]/ {
                line = $0; sub(/^[ \t]+/, "", line); if (line == ".") line = ""
                if (key != "") f[key] = (f[key] == "" ? line : f[key] "\n" line)
                next
            }
            {
                key = tolower($0); sub(/:.*/, "", key)
                val = $0; sub(/^[^:]*:[ \t]*/, "", val)
                f[key] = val; nfield++
            }
            END { flush() }
        ' "$f")
        ;;
    *)
        # One-line format: deb [options] uri suite component...
        found=$(awk -v suites="$suites" '
            /^[ \t]*deb[ \t]/ {
                line = $0; sub(/#.*/, "", line)
                opts = ""
                if (match(line, /\[[^]]*\]/)) {
                    opts = substr(line, RSTART + 1, RLENGTH - 2)
                    line = substr(line, 1, RSTART - 1) substr(line, RSTART + RLENGTH)
                }
                n = split(line, w, /[ \t]+/)
                k = 0; for (i = 1; i <= n; i++) if (w[i] != "") a[++k] = w[i]
                if (k < 4 || a[3] !~ suites) next
                main = 0; for (i = 4; i <= k; i++) if (a[i] == "main") main = 1
                if (!main) next
                key = ""
                m = split(opts, o, /[ \t]+/)
                for (i = 1; i <= m; i++) if (o[i] ~ /^signed-by=/) { key = o[i]; sub(/^signed-by=/, "", key) }
                printf "%s\t%s\n", a[2], key; exit
            }
        ' "$f")
        ;;
    esac
    [ -n "$found" ] && break
done

if [ -z "$found" ]; then
    echo "debian-mirror.sh: no Debian archive in the apt sources under $etc (sources.list," \
         "sources.list.d/*.list or *.sources, a \"deb\" source of a release such as bookworm" \
         "with the component main); add one and try again" >&2
    exit 1
fi

uri=${found%%$'\t'*}
key=${found#*$'\t'}
if [ -n "$key" ] && [ "${key#*-----BEGIN}" != "$key" ]; then
    # An inline key: apt reads it from a file as well.
    keyfile=$(mktemp "${TMPDIR:-/tmp}/debian-mirror-key.XXXXXX.asc")
    printf '%s\n' "$key" > "$keyfile"
    key=$keyfile
fi
# A keyring named by a path inside root is printed as that path seen from outside it.
if [ -n "$key" ] && [ -n "$root" ] && [ "${key#/}" != "$key" ] && [ -f "$root$key" ]; then
    key=$root$key
fi
printf '%s\t%s\n' "${uri%/}" "$key"
