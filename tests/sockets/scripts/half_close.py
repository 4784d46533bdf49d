#!/usr/bin/env python3
"""Both ends of a request that its client ends with a half-close, as Python
programs write them: "client PORT" sends the request, shuts its sending side
down and reads the reply to its end; "server PORT COUNT" serves COUNT such
clients on time-out sockets (non-blocking, waiting in poll), each read to the
end of its request. Prints "FAIL ..." and ends with 1 when a check fails."""
import socket
import sys


def client(port):
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    s.sendall(b"request")
    s.shutdown(socket.SHUT_WR)
    reply = b""
    while True:
        part = s.recv(64)
        if not part:
            break
        reply += part
    s.close()
    if reply != b"reply to request":
        print("FAIL the reply:", reply, flush=True)
        return 1
    return 0


def server(port, count):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(8)
    print("READY", flush=True)
    for _ in range(count):
        connection, _ = listener.accept()
        connection.settimeout(10)
        request = b""
        while True:
            part = connection.recv(64)
            if not part:
                break
            request += part
        connection.sendall(b"reply to " + request)
        connection.close()
    listener.close()
    return 0


def main():
    mode, port = sys.argv[1], int(sys.argv[2])
    try:
        if mode == "client":
            return client(port)
        return server(port, int(sys.argv[3]))
    except OSError as error:
        print("FAIL", mode, repr(error), flush=True)
        return 1


if __name__ == "__main__":
    sys.exit(main())
