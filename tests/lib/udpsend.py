#!/usr/bin/env python3
"""udpsend.py -- a peer outside Tcl: sends datagrams to a test's channel.

usage: udpsend.py HOST PORT [HEX ...]
Each HEX argument is one datagram's payload in hexadecimal ("" sends an
empty datagram), sent in order from one socket. Prints the local port
the datagrams came from.
"""
import socket
import sys


def main():
    host, port = sys.argv[1], int(sys.argv[2])
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    with socket.socket(family, socket.SOCK_DGRAM) as s:
        s.bind((host, 0))
        for payload in sys.argv[3:]:
            s.sendto(bytes.fromhex(payload), (host, port))
        print(s.getsockname()[1])


if __name__ == "__main__":
    main()
