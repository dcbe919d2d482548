#!/usr/bin/env python3
"""udpsend.py -- a peer outside Tcl: sends datagrams to a test's channel.

usage: udpsend.py HOST PORT[,PORT...] [HEX ...]
Each HEX argument is one datagram's payload in hexadecimal ("" sends an
empty datagram), sent in order from one socket to each port in turn.
Prints the local port the datagrams came from.
"""
import socket
import sys


def main():
    host = sys.argv[1]
    ports = [int(p) for p in sys.argv[2].split(",")]
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    with socket.socket(family, socket.SOCK_DGRAM) as s:
        s.bind((host, 0))
        for port in ports:
            for payload in sys.argv[3:]:
                s.sendto(bytes.fromhex(payload), (host, port))
        print(s.getsockname()[1])


if __name__ == "__main__":
    main()
