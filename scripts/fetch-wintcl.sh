#!/usr/bin/env bash
# fetch-wintcl.sh -- makes this machine ready to cross-build dgramchan for 64-bit or 32-bit
# Windows and to test it under Wine; safe to run again, and quiet and quick when everything
# is there.
#
#   scripts/fetch-wintcl.sh ?-32? ?DEST?      DEST defaults to build/wintcl (build/wintcl32 with -32)
#
# 1. Installs with apt-get whatever is missing of the mingw-w64 cross compiler for the word
#    size asked (x86_64-w64-mingw32, or i686-w64-mingw32 with -32; the posix-threads
#    flavour, for std::thread and std::mutex), its binutils, Wine (for 32-bit programs
#    wine32 of the i386 architecture, which is added to dpkg when missing), and zip (Tcl 9
#    puts its script library into its DLL as a zip) and unzip.
# 2. Builds Tcl 8.6 and Tcl 9.0 for Windows into DEST/8 and DEST/9 (the usual install tree:
#    bin/tclsh86.exe or tclsh90.exe, bin/tcltest.exe, Tcl's own test shell with testthread
#    and testchannel, include/, lib/ with the stubs library and tclConfig.sh). The sources
#    are the upstream tarballs of Debian's tcl8.6 and tcl9.0 source packages, taken from the
#    Debian archive that the machine's apt sources name (scripts/debian-source.sh): tcl8.6
#    from bookworm (else trixie), tcl9.0 from trixie (else forky, else sid), the first suite
#    whose tarball the archive serves. Each tarball must match the SHA-256 that the suite's
#    signed Sources index gives for it.
# 3. Builds the Thread extension for each of them, into the same prefix (lib/thread2.8.x
#    for Tcl 8.6, lib/thread3.0.x for Tcl 9.0), so that `package require Thread` works in the
#    plain tclsh as it does in Windows distributions of Tcl. The sources are the upstream
#    tarballs of Debian's tclthread (bookworm, else trixie: Thread 2.8 for Tcl 8.6) and
#    tclthread3 (trixie, else forky, else sid: Thread 3.0 for Tcl 9), built with their own
#    configure against the Tcl of the prefix.
# 4. Makes a Wine prefix, DEST/wineprefix, with no display driver (Graphics=null): Wine's
#    Winsock, and so Tcl's own sockets, only work headless that way. The 32-bit one is a
#    prefix of its own (WINEARCH=win32), which 32-bit Wine runs alone: its server and files
#    stay apart from the 64-bit build's.
#
# Each step is done once and marked done; a later run checks the marks and returns. Remove
# DEST (or DEST/8, DEST/9, DEST/wineprefix; DEST/8/.thread-done for Thread alone) to do a
# step again.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bits=64
if [ "${1:-}" = -32 ]; then
    bits=32
    shift
fi
if [ $bits = 32 ]; then
    dest=${1:-$here/build/wintcl32}
    host=i686-w64-mingw32
    wine=/usr/lib/wine/wine
    winearch=win32
    tcl_bits=()
    packages=(g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 wine32:i386)
else
    dest=${1:-$here/build/wintcl}
    host=x86_64-w64-mingw32
    wine=/usr/lib/wine/wine64
    winearch=win64
    tcl_bits=(--enable-64bit)
    packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64)
fi
dest=$(mkdir -p "$dest" && cd "$dest" && pwd)
wineserver=/usr/lib/wine/wineserver
jobs=$(nproc 2>/dev/null || echo 2)

say() { echo "fetch-wintcl.sh: $*"; }
die() { echo "fetch-wintcl.sh: $*" >&2; exit 1; }

# ---- the cross compiler and Wine ---------------------------------------------------------
packages+=(wine zip unzip make mandoc)

# wine32 is a package of the i386 architecture: dpkg must know that architecture before
# apt-get can find it (install-missing.sh's update then reads its indexes).
if [ $bits = 32 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    if [ "$(id -u)" != 0 ]; then
        die "the 32-bit Wine needs the i386 architecture; run as root to add it"
    fi
    say "adding the i386 architecture to dpkg"
    dpkg --add-architecture i386
fi
bash "$here/scripts/install-missing.sh" fetch-wintcl.sh "${packages[@]}" || exit 1

done8=$dest/8/.done
done9=$dest/9/.done
donethread8=$dest/8/.thread-done
donethread9=$dest/9/.thread-done
donewine=$dest/wineprefix/.dgramchan-ready
all_done() {
    [ -f "$done8" ] && [ -f "$done9" ] && [ -f "$donethread8" ] && [ -f "$donethread9" ] \
        && [ -f "$donewine" ]
}
all_done && exit 0

# Two builds set up at once: the second waits for the first and then finds it done.
exec 9>"$dest/.lock"
flock 9
all_done && exit 0

work=$dest/.work
logs=$dest/logs
mkdir -p "$logs"

# ---- the Tcl sources -------------------------------------------------------------------
# Upstream tarballs of Debian's tcl8.6 and tcl9.0, checked against the suites' signed
# Sources indexes (scripts/debian-source.sh).

# unpack NAME PACKAGE SUITE... -- fetches PACKAGE's upstream tarball from the first SUITE
# that serves it (scripts/debian-source.sh) and unpacks it into a fresh $work/src-NAME, beside
# an empty $work/obj-NAME to build in; sets the caller's tarball, src, obj and origin (the
# tarball's name and suite, for messages).
unpack() {
    local name=$1 package=$2 suite file
    shift 2
    tarball=$(bash "$here/scripts/debian-source.sh" "$work" "$package" "$@")
    rm -rf "$work/src-$name" "$work/obj-$name"
    mkdir -p "$work/src-$name" "$work/obj-$name"
    tar -xf "$tarball" -C "$work/src-$name"
    src=$work/src-$name/$(ls "$work/src-$name")
    obj=$work/obj-$name
    read -r suite file _ < "$tarball.from"
    origin="$file ($suite)"
}

# build_tcl MAJOR PACKAGE SUITE... -- builds one Tcl for Windows into $dest/MAJOR.
build_tcl() {
    local major=$1 package=$2 tarball src obj origin prefix log start
    shift 2
    prefix=$dest/$major
    [ -f "$prefix/.done" ] && return 0
    start=$(date +%s)
    rm -rf "$prefix"
    unpack "tcl$major" "$package" "$@"
    log=$logs/tcl$major.log
    say "building Tcl $major for $bits-bit Windows from $origin"
    if ! (cd "$obj" \
          && "$src/win/configure" --host=$host "${tcl_bits[@]}" --prefix="$prefix" \
          && make -j"$jobs" && make install && make tcltest) >"$log" 2>&1; then
        tail -n 40 "$log" >&2
        die "the Tcl $major build failed (all of it in $log)"
    fi
    # Tcl's own test shell: the interpreter with Tcl's test commands built in.
    cp "$obj/tcltest.exe" "$prefix/bin/"
    cp "$tarball.from" "$prefix/.done"
    rm -rf "${src%/*}" "$obj"
    say "Tcl $major for $bits-bit Windows is in $prefix ($(( $(date +%s) - start ))s)"
}

build_tcl 8 tcl8.6 bookworm trixie
build_tcl 9 tcl9.0 trixie forky sid

# ---- the Thread extension ----------------------------------------------------------------
# build_thread MAJOR PACKAGE SUITE... -- builds Thread into $dest/MAJOR, beside its Tcl
# (the DLL and its scripts; its manual pages have no use there).
build_thread() {
    local major=$1 package=$2 tarball src obj origin prefix log start zipfs=()
    shift 2
    prefix=$dest/$major
    [ -f "$prefix/.thread-done" ] && return 0
    # Thread 3 zips its scripts into the DLL with a tclsh that must run here: a cross build
    # installs them beside the DLL instead, where its package index looks too.
    [ "$major" = 9 ] && zipfs=(--disable-zipfs)
    start=$(date +%s)
    rm -rf "$prefix"/lib/thread[0-9]*
    unpack "thread$major" "$package" "$@"
    log=$logs/thread$major.log
    say "building Thread for Tcl $major, $bits-bit Windows, from $origin"
    if ! (cd "$obj" \
          && "$src/configure" --host=$host --with-tcl="$prefix/lib" "${zipfs[@]}" \
                 --prefix="$prefix" --exec-prefix="$prefix" \
          && make -j"$jobs" && make install-binaries install-libraries) >"$log" 2>&1; then
        tail -n 40 "$log" >&2
        die "the Thread build for Tcl $major failed (all of it in $log)"
    fi
    ls "$prefix"/lib/thread[0-9]*/pkgIndex.tcl >/dev/null 2>&1 \
        || die "the Thread build for Tcl $major installed no package index (see $log)"
    cp "$tarball.from" "$prefix/.thread-done"
    rm -rf "${src%/*}" "$obj"
    say "Thread for Tcl $major, $bits-bit Windows, is in $prefix ($(( $(date +%s) - start ))s)"
}

build_thread 8 tclthread bookworm trixie
build_thread 9 tclthread3 trixie forky sid

# ---- the Wine prefix ---------------------------------------------------------------------
if [ ! -f "$donewine" ]; then
    prefix=$dest/wineprefix
    rm -rf "$prefix"
    start=$(date +%s)
    export WINEPREFIX=$prefix WINEARCH=$winearch WINEDEBUG=-all WINEDLLOVERRIDES='mscoree=;mshtml=;winedbg.exe=d'
    unset DISPLAY WAYLAND_DISPLAY
    # The key takes effect when the server starts again.
    if ! { "$wine" wineboot -i \
           && "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f \
           && "$wineserver" -k && "$wineserver" -w; } >"$logs/wineprefix.log" 2>&1; then
        cat "$logs/wineprefix.log" >&2
        die "making the Wine prefix $prefix failed"
    fi
    grep -q '"Graphics"="null"' "$prefix/user.reg" \
        || die "the Wine prefix $prefix has no Graphics=null key"
    touch "$donewine"
    say "Wine prefix made in $prefix ($(( $(date +%s) - start ))s)"
fi

rm -rf "$work"
