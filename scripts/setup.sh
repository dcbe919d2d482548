#!/usr/bin/env bash
# setup.sh -- makes a Debian machine ready to build and test dgramchan; safe to run again.
#
# Installs with apt-get whatever is missing of: cmake, g++, make, tcl8.6-dev, tcl-thread,
# python3, socat, iproute2, util-linux (unshare, flock), netbase (/etc/services and
# /etc/protocols, which minimal images lack), dnsmasq-base (the DNS server that the examples'
# tests ask), and for the Debian package build-essential, dpkg-dev, debhelper and tcl-dev
# (dpkg-buildpackage checks for the first, and debian/control builds with the rest), lintian (Debian's package checker) and man-db (man,
# which finds the installed page).
# Then unpacks Tcl 9.0 into build/tcl9root (scripts/fetch-tcl9.sh; TCL9_ROOT names another
# folder) unless the system has a Tcl 9.0 of its own (a tclConfig.sh for 9.0 with tclsh9.0
# beside it, or TCL9_CONFIG naming one). Prints nothing when all is there.
#
#   bash scripts/setup.sh ?package ...?     packages named are installed too when missing
#                                           (scripts/thread-safety.sh asks for clang)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

packages=(cmake g++ make tcl8.6-dev tcl-thread python3 socat iproute2 util-linux netbase dnsmasq-base
          build-essential dpkg-dev debhelper tcl-dev lintian man-db "$@")

bash "$here/scripts/install-missing.sh" setup.sh "${packages[@]}" || exit 1

# A system Tcl 9.0 makes the private copy unnecessary.
system_tcl9() {
    local cfg
    for cfg in ${TCL9_CONFIG:-} /usr/lib/tcl9.0/tclConfig.sh /usr/lib/*/tcl9.0/tclConfig.sh \
               /usr/local/lib/tcl9.0/tclConfig.sh; do
        [ -f "$cfg" ] || continue
        if (. "$cfg" >/dev/null 2>&1 && case $TCL_VERSION in 9.*) true;; *) false;; esac \
            && [ -x "$TCL_EXEC_PREFIX/bin/tclsh$TCL_VERSION" ]); then
            return 0
        fi
    done
    return 1
}

if ! system_tcl9; then
    bash "$here/scripts/fetch-tcl9.sh" "${TCL9_ROOT:-$here/build/tcl9root}"
fi
