"""sntpd.py -- a small SNTP server for the tests: answers every NTP client request with
the machine's time plus a fixed offset.

    python3 sntpd.py OFFSET-SECONDS

Binds 127.0.0.1 on a port the system picks, prints the port, and serves until its
standard input closes. Requests that are not NTP client requests (mode 3) are ignored.
"""
import select
import socket
import struct
import sys
import time

NTP_DELTA = 2208988800


def ntp_time(seconds):
    whole = int(seconds)
    return struct.pack("!II", whole + NTP_DELTA, int((seconds - whole) * 2**32) & 0xFFFFFFFF)


def main():
    offset = float(sys.argv[1])
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 0))
    print(sock.getsockname()[1], flush=True)
    while True:
        ready, _, _ = select.select([sock, sys.stdin], [], [])
        if sys.stdin in ready:
            if not sys.stdin.readline():
                return
        if sock not in ready:
            continue
        data, peer = sock.recvfrom(2048)
        received = time.time() + offset
        if len(data) < 48 or data[0] & 7 != 3:
            continue
        version = (data[0] >> 3) & 7
        header = struct.pack("!BBbb", (version << 3) | 4, 2, 6, -20)
        root = struct.pack("!II", 0, 0) + bytes([127, 0, 0, 1])
        reference = ntp_time(received - 60)
        originate = data[40:48]
        packet = header + root + reference + originate + ntp_time(received) \
            + ntp_time(time.time() + offset)
        sock.sendto(packet, peer)


if __name__ == "__main__":
    main()
