# debian-tools.sh -- sourced by the scripts that build and test the Debian package with
# Debian's own tools (debian-build.sh, autopkgtest.sh). They run as an ordinary user, in user
# namespaces (mmdebstrap --mode=unshare, sbuild --chroot-mode=unshare, autopkgtest's unshare
# runner), which need that user's subordinate ids in /etc/subuid and /etc/subgid.
#
# As root, debtools_setup installs whatever of the tools is missing and makes the user
# DEB_USER (default dgramchan-build, with its subordinate ids) when there is none; run as
# another user, it is that user, and checks that the tools and the ids are there. Then:
#
#   debtools_as CMD ARG...       runs a command as that user, in its home folder
#   debtools_workdir             makes $work, a scratch folder of that user's, which an exit
#                                trap removes, killed or not
#   debtools_root SUITE TARBALL  makes the root of a Debian release as a tarball: mmdebstrap's
#                                buildd variant (build-essential, apt), with apt-utils and the
#                                package lists kept, which autopkgtest's unshare runner needs;
#                                sbuild takes the same tarball. From the archive the machine's
#                                apt sources name (debian-mirror.sh); DEB_CACHE keeps it.
#
# $debtools_name names the script in its messages; $src is the source tree.

debtools_die() { echo "$debtools_name: $*" >&2; exit 1; }

debtools_setup() {
    # Quiet when all are there; as root it installs what is missing, otherwise it names it.
    bash "$src/scripts/install-missing.sh" "$debtools_name" mmdebstrap sbuild autopkgtest \
        dpkg-dev uidmap lintian || debtools_die "could not install Debian's build and test tools"
    deb_user=${DEB_USER:-dgramchan-build}
    if [ "$(id -u)" = 0 ]; then
        if ! id "$deb_user" >/dev/null 2>&1; then
            # useradd gives an ordinary user its subordinate ids (login.defs' SUB_UID_*).
            touch /etc/subuid /etc/subgid
            useradd --create-home --shell /bin/sh --comment "dgramchan package builds" "$deb_user" ||
                debtools_die "could not make the user $deb_user"
        fi
    else
        deb_user=$(id -un)
    fi
    grep -q "^$deb_user:" /etc/subuid && grep -q "^$deb_user:" /etc/subgid ||
        debtools_die "$deb_user has no subordinate ids in /etc/subuid and /etc/subgid (usermod --add-subuids)"
    deb_home=$(getent passwd "$deb_user" | cut -d: -f6)
}

debtools_as() {
    if [ "$(id -u)" = 0 ]; then
        # Its own session, so that a command that reopens /dev/stderr (autopkgtest's tee)
        # finds the user's own files, not root's pipes.
        (cd "$deb_home" && runuser -u "$deb_user" -- "$@")
    else
        "$@"
    fi
}

debtools_workdir() {
    work=$(mktemp -d "${DEB_WORKDIR:-/var/tmp}/dgramchan-$debtools_name.XXXXXX")
    [ "$(id -u)" = 0 ] && chown "$deb_user:" "$work"
    trap 'rc=$?; rm -rf --one-file-system "$work"; exit $rc' EXIT
    trap 'exit 130' INT TERM HUP
}

debtools_root() {
    local suite=$1 tarball=$2 mirror uri key cached=""
    if [ -n "${DEB_CACHE:-}" ]; then
        mkdir -p "$DEB_CACHE"
        cached=$DEB_CACHE/$suite-$(dpkg --print-architecture).tar
        if [ -f "$cached" ]; then
            cp "$cached" "$tarball"
            [ "$(id -u)" = 0 ] && chown "$deb_user:" "$tarball"
            return 0
        fi
    fi
    mirror=$(bash "$src/scripts/debian-mirror.sh") || debtools_die "no Debian archive to make the roots from"
    uri=${mirror%%$'\t'*}
    key=${mirror#*$'\t'}
    local opts=(--mode=unshare --variant=buildd --include=apt-utils --skip=output/dev
                --skip=cleanup/apt/lists)
    [ -n "$key" ] && opts+=("--keyring=$key")
    if ! debtools_as sh -c 'log=$1; shift; exec timeout 900 mmdebstrap "$@" >"$log" 2>&1' sh \
            "$tarball.log" "${opts[@]}" "$suite" "$tarball" "$uri"; then
        tail -n 30 "$tarball.log" >&2
        debtools_die "$suite: mmdebstrap failed"
    fi
    if [ -n "$cached" ]; then
        cp "$tarball" "$cached.part" && mv "$cached.part" "$cached"
    fi
}
