#!/usr/bin/env python3
"""udpsend.py -- a peer outside Tcl: sends datagrams to a test's channel.

usage: udpsend.py [--gap-us N] HOST PORT[,PORT...] [HEX ...]
Each HEX argument is one datagram's payload in hexadecimal ("" sends an
empty datagram), sent in order from one socket to each port in turn, N
microseconds apart with --gap-us (as fast as it can without). Prints the
local port the datagrams came from.
"""
import socket
import sys
import time


def main():
    gap = 0.0
    if sys.argv[1] == "--gap-us":
        gap = int(sys.argv[2]) / 1e6
        del sys.argv[1:3]
    host = sys.argv[1]
    ports = [int(p) for p in sys.argv[2].split(",")]
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    with socket.socket(family, socket.SOCK_DGRAM) as s:
        s.bind((host, 0))
        for port in ports:
            due = time.perf_counter()
            for payload in sys.argv[3:]:
                if gap:
                    due += gap
                    while time.perf_counter() < due:
                        pass
                s.sendto(bytes.fromhex(payload), (host, port))
        print(s.getsockname()[1])


if __name__ == "__main__":
    main()
