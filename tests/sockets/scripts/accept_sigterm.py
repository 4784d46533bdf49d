#!/usr/bin/env python3
"""A server blocked in accept() with a SIGTERM handler: the handler runs and
the program ends (status 0). Usage: accept_sigterm.py <port>"""
import signal
import socket
import sys


def on_term(signum, frame):
    print("HANDLER", flush=True)
    sys.exit(0)


signal.signal(signal.SIGTERM, on_term)
port = int(sys.argv[1])
listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", port))
listener.listen(5)
print("READY", flush=True)
conn, _ = listener.accept()
print("ACCEPTED", flush=True)
sys.exit(3)
