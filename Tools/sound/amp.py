#!/usr/bin/python3
"""Puts the 11-byte "AMP" header before a sample file's MP3 data: the letters "AMP", then the
leading and the trailing skip (u32 little-endian counts of decoded samples the player removes
from the start and the end).

    amp.py IN.mp3 OUT LEADING TRAILING

As a module: header(leading, trailing) -> bytes, wrap(mp3, leading, trailing) -> bytes.
"""
import struct
import sys

MAGIC = b"AMP"
HEADER_BYTES = 11


def header(leading, trailing):
    if not (0 <= leading < 1 << 32 and 0 <= trailing < 1 << 32):
        raise ValueError("skips are u32")
    return MAGIC + struct.pack("<II", leading, trailing)


def wrap(mp3, leading, trailing):
    return header(leading, trailing) + bytes(mp3)


def main(argv):
    if len(argv) != 5:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], "rb") as f:
        data = f.read()
    with open(argv[2], "wb") as f:
        f.write(wrap(data, int(argv[3], 0), int(argv[4], 0)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
