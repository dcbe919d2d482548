#!/usr/bin/env python3
"""peerhost.py -- starts Linux programs for a test that runs in a Windows interpreter under Wine.

usage: peerhost.py --run COMMAND [ARG ...]

A Windows tclsh under Wine cannot start the Linux programs that the tests use as peers (the
python peers of this folder, socat, dnsmasq). This helper runs beside it: it
listens on a TCP port of 127.0.0.1 that the system picks, runs COMMAND (the interpreter,
under Wine) with UDP_PEERHOST="127.0.0.1 PORT KEY" added to its environment and with this
process's standard streams, and exits with COMMAND's status once it ends (128 + N for a
signal N), ending whatever programs it started for it. build-win's launchers run every
interpreter through it; its clients are udpPeerWhich, udpPeerExec and udpPeerOpen in
peerclient.tcl beside it.

One connection carries one request. The client sends one line of words separated by spaces,

    KEY REQUEST CWD WORD ...

KEY is the key of UDP_PEERHOST: the helper serves no one else on the machine. CWD (the
client's folder) and each WORD are the hexadecimal of their UTF-8 text, "-" for an empty one.
CWD and every word that is a path on one of Wine's drives (Z:/work/x, Z:\\work\\x) become the
Linux path first. REQUEST is one of:

  which   WORD is a program name: the answer is one line, the hexadecimal of its path on
          PATH, or "-" when there is none.
  exec    runs the program with no input to its end (at most EXEC_LIMIT seconds) and answers
          one line, "STATUS OUT ERR": the exit status (-N when signal N ended it) and the
          hexadecimal of what it wrote to its standard output and error ("-" for nothing).
  exec2   the same, with its standard error sent to its standard output.
  open    starts the program and answers "ok" on a line of its own; from then on whatever the
          program writes to its standard output crosses the connection as it comes, in
          pieces that each follow a line with their length in hexadecimal, and whatever the
          client sends goes to its standard input. Its standard error is this helper's.
          When the program's output ends, a piece of length 0 says so. When the client
          closes the connection, the program's standard input is closed, and the program is
          ended unless it exits by itself within GRACE seconds.
  open2   the same, with its standard error sent over the connection too.

A request that cannot be carried out is answered "error MESSAGE" on one line.

The client always closes first: after a one-line answer (to which, exec or exec2, or an
error) the helper waits until the client has closed its end (LINGER seconds at most), and
the end of an open program's output is the piece of length 0, not a close. A close of the
helper's would reach the client as FD_CLOSE, and Tcl's Windows sockets take a receive that
would block after FD_CLOSE for the end of the stream, unread data or not. Under Wine, on a
loaded machine, that lost answers (18 of 1800 requests beside 15 busy loops) and the "ok"
of opens (5 of 600), the latter at once on a new connection: the FD_CLOSE of a connection
just closed, still queued for Tcl's socket window when Wine gave its handle to the next
socket, is taken as the new one's (the window finds sockets by handle).
"""
import os
import re
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import threading

EXEC_LIMIT = 120.0
LINGER = 60.0
GRACE = 2.0
LINE_LIMIT = 1 << 20

DRIVE_PATH = re.compile(r"^([A-Za-z]):([\\/].*)?$")


def linux_path(word):
    """The Linux path of a path on one of Wine's drives; any other word as it is."""
    m = DRIVE_PATH.match(word)
    if not m:
        return word
    prefix = os.environ.get("WINEPREFIX") or os.path.expanduser("~/.wine")
    root = os.path.join(prefix, "dosdevices", m.group(1).lower() + ":")
    if not os.path.isdir(root):
        return word
    rest = (m.group(2) or "/").replace("\\", "/")
    return os.path.realpath(root).rstrip("/") + rest


def unhex(word):
    return "" if word == b"-" else bytes.fromhex(word.decode("ascii")).decode("utf-8")


def tohex(data):
    return data.hex() or "-"


def end_group(proc):
    """Ends a program and whatever it started: SIGTERM to its process group, then SIGKILL."""
    for sig, wait in ((signal.SIGTERM, 1.0), (signal.SIGKILL, None)):
        if proc.poll() is not None:
            return
        try:
            os.killpg(proc.pid, sig)
        except ProcessLookupError:
            return
        try:
            proc.wait(wait)
        except subprocess.TimeoutExpired:
            pass


def reply(conn, answer):
    """Sends a one-line answer, then waits, at most LINGER seconds, until the client has
    closed its end of conn."""
    conn.sendall(answer)
    conn.settimeout(LINGER)
    try:
        while conn.recv(65536):
            pass
    except OSError:
        pass


class PeerHost:
    def __init__(self):
        self.key = secrets.token_hex(16)
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(64)
        self.port = self.listener.getsockname()[1]
        self.lock = threading.Lock()
        self.running = set()

    def start(self, argv, cwd, **streams):
        # A session of its own: the whole group can be ended, and the terminal's signals
        # reach only the interpreter.
        proc = subprocess.Popen(argv, cwd=cwd, start_new_session=True, **streams)
        with self.lock:
            self.running.add(proc)
        return proc

    def forget(self, proc):
        with self.lock:
            self.running.discard(proc)

    def end_all(self):
        with self.lock:
            procs = list(self.running)
        for proc in procs:
            end_group(proc)

    def serve(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self.handle, args=(conn,), daemon=True).start()

    def handle(self, conn):
        with conn:
            line, rest = b"", b""
            while b"\n" not in line and len(line) < LINE_LIMIT:
                data = conn.recv(65536)
                if not data:
                    return
                line += data
            line, _, rest = line.partition(b"\n")
            words = line.split()
            if len(words) < 3 or not secrets.compare_digest(words[0], self.key.encode()):
                return
            request = words[1].decode("ascii", "replace")
            try:
                cwd, *argv = [linux_path(unhex(w)) for w in words[2:]]
            except ValueError:
                reply(conn, b"error malformed request\n")
                return
            if request in ("which", "exec", "exec2") and (argv or request == "which"):
                reply(conn, self.answer(request, argv, cwd))
            elif request in ("open", "open2") and argv:
                self.open(conn, rest, argv, cwd, request == "open2")
            else:
                reply(conn, b"error unknown request\n")

    def answer(self, request, argv, cwd):
        if request == "which":
            found = None
            if argv:
                # Daemons such as dnsmasq live in sbin, which a user's PATH may lack.
                found = shutil.which(argv[0]) or shutil.which(
                    argv[0], path=os.pathsep.join(["/usr/local/sbin", "/usr/sbin", "/sbin"]))
            return (tohex(found.encode()) if found else "-").encode() + b"\n"
        return self.exec(argv, cwd, request == "exec2")

    def exec(self, argv, cwd, merge):
        try:
            proc = self.start(argv, cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT if merge else subprocess.PIPE)
        except OSError as e:
            return f"error couldn't execute \"{argv[0]}\": {e.strerror.lower()}\n".encode()
        try:
            out, err = proc.communicate(timeout=EXEC_LIMIT)
        except subprocess.TimeoutExpired:
            end_group(proc)
            out, err = proc.communicate()
        self.forget(proc)
        return f"{proc.returncode} {tohex(out)} {tohex(err or b'')}\n".encode()

    def open(self, conn, rest, argv, cwd, merge):
        try:
            proc = self.start(argv, cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT if merge else None, bufsize=0)
        except OSError as e:
            reply(conn, f"error couldn't execute \"{argv[0]}\": {e.strerror.lower()}\n".encode())
            return
        conn.sendall(b"ok\n")

        def output():
            try:
                while True:
                    data = os.read(proc.stdout.fileno(), 65536)
                    conn.sendall(b"%x\n" % len(data) + data)
                    if not data:
                        break
            except OSError:
                pass
        relay = threading.Thread(target=output, daemon=True)
        relay.start()

        # The client's data, until it closes its end, goes to the program's input.
        data = rest
        while True:
            if data:
                try:
                    proc.stdin.write(data)
                except OSError:
                    pass
            try:
                data = conn.recv(65536)
            except OSError:
                data = b""
            if not data:
                break
        try:
            proc.stdin.close()
        except OSError:
            pass
        try:
            proc.wait(GRACE)
        except subprocess.TimeoutExpired:
            end_group(proc)
        relay.join(GRACE)
        self.forget(proc)


def main():
    if len(sys.argv) < 3 or sys.argv[1] != "--run":
        sys.exit(__doc__)
    host = PeerHost()
    threading.Thread(target=host.serve, daemon=True).start()
    env = dict(os.environ, UDP_PEERHOST=f"127.0.0.1 {host.port} {host.key}")
    try:
        child = subprocess.Popen(sys.argv[2:], env=env)
    except OSError as e:
        sys.exit(f"peerhost.py: cannot run {sys.argv[2]}: {e.strerror}")
    # The interpreter has the terminal: an interrupt is for it, and this helper waits for it
    # to end as a shell would; a termination is passed on.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGTERM, lambda *_: child.terminate())
    signal.signal(signal.SIGHUP, lambda *_: child.terminate())
    status = child.wait()
    host.listener.close()
    host.end_all()
    sys.exit(status if status >= 0 else 128 - status)


if __name__ == "__main__":
    main()
