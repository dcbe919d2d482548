#!/usr/bin/env python3
"""blast.py -- a datagram source outside Tcl for the benches.

usage: blast.py HOST PORT[,PORT...] COUNT SIZE [RATE [BURST]]

Sends COUNT datagrams of SIZE bytes (at least 4) from one socket, each to
the next port of the list in turn. Every payload starts with its sequence
number (4 bytes, big endian). RATE is the offered rate in datagrams per
second (0, the default, sends as fast as the socket takes them); a paced
run sends BURST datagrams (default 32) at a time and then sleeps until the
schedule catches up. Waits for one line on standard input before it
starts, so the receiver can get ready; prints "sent N SECONDS" at the end.
Only loopback hosts are accepted.
"""
import socket
import sys
import time


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    host = sys.argv[1]
    if host not in ("127.0.0.1", "::1"):
        sys.exit("blast.py: loopback hosts only")
    ports = [int(p) for p in sys.argv[2].split(",")]
    count = int(sys.argv[3])
    size = max(4, int(sys.argv[4]))
    rate = float(sys.argv[5]) if len(sys.argv) > 5 else 0.0
    burst = max(1, int(sys.argv[6])) if len(sys.argv) > 6 else 32

    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    pad = b"x" * (size - 4)
    dests = [(host, p) for p in ports]
    sys.stdin.readline()
    with socket.socket(family, socket.SOCK_DGRAM) as s:
        s.bind((host, 0))
        start = time.perf_counter()
        sent = 0
        while sent < count:
            n = min(burst if rate > 0 else count, count - sent)
            for seq in range(sent, sent + n):
                payload = seq.to_bytes(4, "big") + pad
                while True:
                    try:
                        s.sendto(payload, dests[seq % len(dests)])
                        break
                    except (BlockingIOError, InterruptedError):
                        continue
            sent += n
            if rate > 0:
                due = start + sent / rate
                wait = due - time.perf_counter()
                if wait > 0:
                    time.sleep(wait)
        elapsed = time.perf_counter() - start
    print("sent %d %.6f" % (sent, elapsed), flush=True)


if __name__ == "__main__":
    main()
