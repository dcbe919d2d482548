#!/usr/bin/env python3
"""udprecv.py -- a receiving peer outside Tcl for the sending tests.

usage: udprecv.py [-timeout SECONDS] [-group GROUP] HOST

Binds a UDP socket to HOST on a port the system chooses and prints that
port on the first line. With -group it binds to the family's wildcard
address instead and joins the multicast group GROUP on the default
interface. Then it prints one line per datagram received,

    LENGTH HEX SENDERPORT HOPS

(HEX is "-" for an empty datagram, HOPS the TTL or hop limit the datagram
arrived with, "?" when the system did not say), until a datagram holding
exactly "__end__" arrives: then it prints "end" and exits. When SECONDS
(default 5) pass without any datagram it prints "timeout" and exits, so
it never outlives a test by much.
"""
import socket
import struct
import sys

END = b"__end__"
IP_RECVTTL = getattr(socket, "IP_RECVTTL", 12)


def parse(argv):
    timeout, group, rest = 5.0, None, []
    args = iter(argv)
    for word in args:
        if word == "-timeout":
            timeout = float(next(args))
        elif word == "-group":
            group = next(args)
        else:
            rest.append(word)
    if len(rest) != 1:
        sys.exit(__doc__)
    return timeout, group, rest[0]


def open_socket(host, group):
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    s = socket.socket(family, socket.SOCK_DGRAM)
    if family == socket.AF_INET:
        s.setsockopt(socket.IPPROTO_IP, IP_RECVTTL, 1)
    else:
        s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_RECVHOPLIMIT, 1)
    if group is None:
        s.bind((host, 0))
        return s
    s.bind(("::" if family == socket.AF_INET6 else "0.0.0.0", 0))
    if family == socket.AF_INET:
        request = socket.inet_aton(group) + socket.inet_aton("0.0.0.0")
        s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, request)
    else:
        request = socket.inet_pton(socket.AF_INET6, group) + struct.pack("@I", 0)
        s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_JOIN_GROUP, request)
    return s


def hops_of(ancillary):
    for level, kind, data in ancillary:
        if len(data) >= 4 and ((level == socket.IPPROTO_IP and kind == socket.IP_TTL)
                               or (level == socket.IPPROTO_IPV6
                                   and kind == socket.IPV6_HOPLIMIT)):
            return str(struct.unpack("@i", data[:4])[0])
    return "?"


def main():
    timeout, group, host = parse(sys.argv[1:])
    with open_socket(host, group) as s:
        s.settimeout(timeout)
        print(s.getsockname()[1], flush=True)
        while True:
            try:
                data, ancillary, _, sender = s.recvmsg(65536, 256)
            except socket.timeout:
                print("timeout", flush=True)
                return
            if data == END:
                print("end", flush=True)
                return
            print(len(data), data.hex() or "-", sender[1], hops_of(ancillary), flush=True)


if __name__ == "__main__":
    main()
