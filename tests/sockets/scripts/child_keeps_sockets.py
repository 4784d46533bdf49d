#!/usr/bin/env python3
"""A Python program with a connection and a listener that runs a child
through subprocess.run: "PORT HOW" connects to the echo-to-end peer at PORT,
listens on a port of its own, makes one round trip, runs `true` (HOW:
close_fds, keep_fds, pass_fds, stdin), then makes 20 more round trips and
connects to its own listener, which must accept. Prints "FAIL ..." and ends
with 1 when a check fails."""
import socket
import subprocess
import sys


def round_trip(conn, i):
    message = b"round %02d" % i
    try:
        conn.sendall(message)
        got = b""
        while len(got) < len(message):
            part = conn.recv(len(message) - len(got))
            if not part:
                break
            got += part
        return got == message
    except OSError as e:
        print("round trip", i, "failed:", e, flush=True)
        return False


def main(port, how):
    failures = []
    conn = socket.create_connection(("127.0.0.1", port), timeout=10)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    listener.settimeout(10)
    if not round_trip(conn, 0):
        failures.append("the round trip before the child")
    options = {
        "close_fds": {"close_fds": True},
        "keep_fds": {"close_fds": False},
        "pass_fds": {"pass_fds": (conn.fileno(), listener.fileno())},
        "stdin": {"stdin": conn},
    }[how]
    subprocess.run(["true"], check=True, **options)
    kept = sum(1 for i in range(1, 21) if round_trip(conn, i))
    if kept != 20:
        failures.append("%d of 20 round trips after the child" % kept)
    try:
        dial = socket.create_connection(listener.getsockname(), timeout=10)
        accepted, _ = listener.accept()
        dial.sendall(b"x")
        if accepted.recv(1) != b"x":
            failures.append("the byte through the listener's connection")
        accepted.close()
        dial.close()
    except OSError as e:
        failures.append("the listener after the child: %s" % e)
    listener.close()
    conn.close()
    for f in failures:
        print("FAIL", f, flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(int(sys.argv[1]), sys.argv[2]))
