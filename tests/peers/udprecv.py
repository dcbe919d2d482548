#!/usr/bin/env python3
"""udprecv.py -- a receiving peer outside Tcl for the sending tests.

usage: udprecv.py HOST [TIMEOUT]

Binds a UDP socket to HOST on a port the system chooses and prints that
port on the first line. Then prints one line per datagram received,
"LENGTH HEX SENDERPORT" (HEX is "-" for an empty datagram), until a
datagram holding exactly "__end__" arrives: then it prints "end" and
exits. When TIMEOUT seconds (default 5) pass without any datagram it
prints "timeout" and exits, so it never outlives a test by much.
"""
import socket
import sys

END = b"__end__"


def main():
    host = sys.argv[1]
    timeout = float(sys.argv[2]) if len(sys.argv) > 2 else 5.0
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    with socket.socket(family, socket.SOCK_DGRAM) as s:
        s.bind((host, 0))
        s.settimeout(timeout)
        print(s.getsockname()[1], flush=True)
        while True:
            try:
                data, sender = s.recvfrom(65536)
            except socket.timeout:
                print("timeout", flush=True)
                return
            if data == END:
                print("end", flush=True)
                return
            print(len(data), data.hex() or "-", sender[1], flush=True)


if __name__ == "__main__":
    main()
