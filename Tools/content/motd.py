#!/usr/bin/python3
"""Writes the message-of-the-day file as the authentication server sends it as its stored data
file: {u32 size, u32 CRC-32 of the file, the file compressed by vycmp}. The file is UTF-16LE
profile text with its byte-order mark, at most 32 KiB. The default sections: a welcome for every
client, an "exact" section for the Korean territory only, one whose token no client knows (the
client drops it with a log line), and the chat filter's built-in word lists.

  motd.py VYCMP OUT            the blob, for `push-stored-file` (as hex: `motd.py VYCMP - --hex`)
  motd.py VYCMP OUT TEXT.ini   the same from a UTF-8 text of one's own
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

MAX_BYTES = 32768

DEFAULT = """\
[Welcome]
header = Welcome to Veyrmont
text = "The test realm is open. News and notes: <a=1 text=https://www.example.com/news>the news page</a>."

[KoreaOnly]
exact = LocKorea
header = Territory notice
text = Shown only to clients of the Korean territory.

[FutureFlags]
partial = LangEnglish LangKlingon
header = Never shown
text = A token that begins with no known word drops its section.

[ChatFilter]
badword = Censor, Word
spamword = Suppress
"""


def encode(text):
    data = "\ufeff".encode("utf-16-le") + text.encode("utf-16-le")
    if len(data) > MAX_BYTES:
        raise SystemExit("motd.py: the file is %d bytes, more than %d" % (len(data), MAX_BYTES))
    return data


def blob(vycmp, data):
    with tempfile.TemporaryDirectory() as tmp:
        src, dst = os.path.join(tmp, "motd"), os.path.join(tmp, "motd.cmp")
        with open(src, "wb") as f:
            f.write(data)
        subprocess.run([vycmp, src, dst], check=True, stdout=subprocess.DEVNULL)
        with open(dst, "rb") as f:
            packed = f.read()
    return struct.pack("<II", len(data), zlib.crc32(data) & 0xFFFFFFFF) + packed


def main(argv):
    if len(argv) < 3:
        raise SystemExit(__doc__)
    vycmp, out = argv[1], argv[2]
    args = argv[3:]
    as_hex = "--hex" in args
    args = [a for a in args if a != "--hex"]
    text = DEFAULT
    if args:
        with open(args[0], encoding="utf-8") as f:
            text = f.read()
    data = blob(vycmp, encode(text))
    if as_hex:
        data = data.hex().encode() + b"\n"
    if out == "-":
        sys.stdout.buffer.write(data)
    else:
        with open(out, "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv)
