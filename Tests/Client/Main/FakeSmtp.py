"""A loopback mail server for the crash mail tests, written from RFC 5321.

Usage: FakeSmtp.py MODE OUT_DIR
Listens on 127.0.0.1 at a free port, prints the port on stdout, serves one connection and writes
what it saw into OUT_DIR: "commands" (one command line per line, as received) and "message" (the
DATA content with the transparency dots removed, as bytes). A client on a port other than 25
sends one 0x08 byte first; it is recorded as the command "<08>".

MODE:
  accept       a normal server
  close-data   answers "250" to every command, then closes the connection after DATA
  reject-rcpt  answers RCPT with "550" followed at once by "250" (a client that waits for a 2xx
               reply would go on)
"""
import os
import socket
import sys


def main():
    mode, out_dir = sys.argv[1], sys.argv[2]
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    print(server.getsockname()[1], flush=True)
    server.settimeout(120)
    try:
        conn, _ = server.accept()
    except socket.timeout:
        return
    conn.settimeout(120)
    commands = []
    message = None
    buffer = b""

    def write_results():
        with open(os.path.join(out_dir, "commands"), "w") as f:
            f.write("\n".join(commands) + "\n")
        if message is not None:
            with open(os.path.join(out_dir, "message"), "wb") as f:
                f.write(message)

    def reply(text):
        conn.sendall(text.encode() + b"\r\n")

    def read_line():
        nonlocal buffer
        while b"\r\n" not in buffer:
            data = conn.recv(4096)
            if not data:
                return None
            buffer += data
        line, buffer = buffer.split(b"\r\n", 1)
        return line

    # A leading 0x08 byte announces the client on a relay port.
    first = conn.recv(1, socket.MSG_PEEK)
    if first == b"\x08":
        conn.recv(1)
        commands.append("<08>")
    # A multi-line greeting: continuation lines must not be taken for the reply's end.
    reply("220-fake.invalid ESMTP")
    reply("220 ready")
    while True:
        line = read_line()
        if line is None:
            break
        text = line.decode("utf-8", "replace")
        commands.append(text)
        verb = text.split(" ", 1)[0].split(":", 1)[0].lower()
        if verb in ("helo", "ehlo"):
            reply("250 fake.invalid")
        elif verb == "mail":
            reply("250 sender ok")
        elif verb == "rcpt":
            if mode == "reject-rcpt":
                reply("550 no such user")
                reply("250 ok")
            else:
                reply("250 recipient ok")
        elif verb == "data":
            if mode == "close-data":
                break
            reply("354 end with <CRLF>.<CRLF>")
            lines = []
            while True:
                body_line = read_line()
                if body_line is None:
                    break
                if body_line == b".":
                    break
                # RFC 5321 4.5.2: a line that begins with a dot loses that dot.
                if body_line.startswith(b"."):
                    body_line = body_line[1:]
                lines.append(body_line)
            message = b"\r\n".join(lines) + b"\r\n"
            reply("250 queued")
        elif verb == "quit":
            reply("221 bye")
            break
        else:
            reply("500 unknown command")
    write_results()
    conn.close()


if __name__ == "__main__":
    main()
