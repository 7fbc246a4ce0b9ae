#!/usr/bin/python3
"""A loopback echo server for the socket tests and benchmarks.

Listens on 127.0.0.1 (port 0: the system picks one), prints the port on a line of its own, and
echoes every connection's bytes back in order. With --hold it reads nothing from any connection
until a line arrives on its standard input, so a client's send buffers fill up first. It ends when
its standard input closes.
"""
import socket
import sys
import threading


def serve(conn, go):
    go.wait()
    with conn:
        while True:
            try:
                data = conn.recv(65536)
            except OSError:
                return
            if not data:
                return
            try:
                conn.sendall(data)
            except OSError:
                return


def main():
    hold = '--hold' in sys.argv[1:]
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if hold:
        # Small and fixed before the handshake, so that little fits before the client's buffer.
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    listener.bind(('127.0.0.1', 0))
    listener.listen(16)
    go = threading.Event()
    if not hold:
        go.set()

    def accept_loop():
        while True:
            conn, _ = listener.accept()
            threading.Thread(target=serve, args=(conn, go), daemon=True).start()

    threading.Thread(target=accept_loop, daemon=True).start()
    print(listener.getsockname()[1], flush=True)
    for _ in sys.stdin:
        go.set()
    go.set()


if __name__ == '__main__':
    main()
