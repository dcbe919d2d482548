#!/usr/bin/env python3
"""udpask.py -- a peer outside Tcl that sends one datagram and awaits a reply.

usage: udpask.py HOST PORT HEX [TIMEOUT]

Sends the payload HEX (hexadecimal) from a socket bound to HOST on a port
the system chooses to HOST PORT, and prints that local port on the first
line. Then waits at most TIMEOUT seconds (default 5) for one datagram and
prints "LENGTH HEX SENDERPORT" for it (HEX "-" when empty), or "timeout".
"""
import socket
import sys


def main():
    host, port, payload = sys.argv[1], int(sys.argv[2]), bytes.fromhex(sys.argv[3])
    timeout = float(sys.argv[4]) if len(sys.argv) > 4 else 5.0
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    with socket.socket(family, socket.SOCK_DGRAM) as s:
        s.bind((host, 0))
        s.settimeout(timeout)
        print(s.getsockname()[1], flush=True)
        s.sendto(payload, (host, port))
        try:
            data, sender = s.recvfrom(65536)
        except socket.timeout:
            print("timeout", flush=True)
            return
        print(len(data), data.hex() or "-", sender[1], flush=True)


if __name__ == "__main__":
    main()
