#!/usr/bin/env bash
# in-netns.sh -- runs a command inside a network namespace of its own, made for the tests.
#
#   scripts/in-netns.sh command ?arg ...?
#
# As root, where `unshare -n` works, the command runs in a new network namespace whose lo
# carries multicast and the test addresses 127.0.0.1/8, 127.0.0.2/8, ::1 and
# 2001:db8::1/64, with IPv4 multicast (224.0.0.0/4) and IPv6 multicast (ff00::/8) routed
# to lo, and with UDP_TEST_NETNS=1 in its environment. Anywhere else the command runs
# as it is, without that variable, and says why on stderr: the tests that need the
# namespace skip, and a launcher that requires netns (UDP_TEST_REQUIRE) fails the file.
# Where the namespace could be made but `ip` (iproute2), which sets it up, is missing, the
# machine is short of a tool of its own, not of the namespace: the script says so and exits
# 1 without running the command.
# The namespace goes away with the command's last process.
set -euo pipefail

if [ $# -eq 0 ]; then
    echo "usage: $0 command ?arg ...?" >&2
    exit 2
fi

if [ "${UDP_NETNS_INSIDE:-}" = 1 ]; then
    unset UDP_NETNS_INSIDE
    ip link set lo up multicast on
    ip addr add 127.0.0.2/8 dev lo
    ip -6 addr add 2001:db8::1/64 dev lo nodad
    # With lo's host-scope addresses a link-scope route has no source: name one.
    ip route add 224.0.0.0/4 dev lo src 127.0.0.1
    # A local route: a plain unicast ff00::/8 route on lo becomes a reject route.
    ip -6 route add local ff00::/8 dev lo
    # Even an address added with nodad is finished by a kernel worker a moment later:
    # until then it is tentative and has no local route. Wait for it, at most 10 s.
    for _ in $(seq 1000); do
        if [ -z "$(ip -6 addr show dev lo tentative)" ] \
            && ip -6 route show table local | grep -q '^local 2001:db8::1 '; then
            break
        fi
        sleep 0.01
    done
    export UDP_TEST_NETNS=1
    exec "$@"
fi

unset UDP_TEST_NETNS
if [ "$(id -u)" = 0 ] && unshare -n -- true 2>/dev/null; then
    if ! command -v ip >/dev/null; then
        echo "in-netns.sh: needs ip (iproute2) to set up the network namespace" >&2
        exit 1
    fi
    UDP_NETNS_INSIDE=1 exec unshare -n -- "$BASH" "$0" "$@"
fi
echo "in-netns.sh: no network namespace (it needs root and unshare -n): running without one" >&2
exec "$@"
