#!/usr/bin/python3
"""Makes a long MP3 from a short one by repeating its Layer III frames, for tests and benchmarks of
whole-file decoding and streaming that need files of a given size without committing them.

Usage: mp3rep.py SOURCE OUTPUT BYTES [--amp LEADING TRAILING]

The frames of SOURCE (anything before the first frame and a leading Xing/Info frame dropped) are
written again and again while the output stays within BYTES. With --amp the output starts with an
11-byte "AMP" header: the letters, then the leading and the trailing skip as little-endian u32.
"""
import struct
import sys

BITRATES = {  # Layer III, kbit/s, by MPEG-1 or not
    True: [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
    False: [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160],
}
RATES = {  # by (mpeg1, mpeg25)
    (True, False): [44100, 48000, 32000],
    (False, False): [22050, 24000, 16000],
    (False, True): [11025, 12000, 8000],
}


def frame_length(data, pos):
    """Bytes of the Layer III frame at pos, or 0 when there is none."""
    if pos + 4 > len(data) or data[pos] != 0xFF or (data[pos + 1] & 0xE0) != 0xE0:
        return 0
    b1, b2 = data[pos + 1], data[pos + 2]
    mpeg25 = not (b1 & 0x10)
    mpeg1 = bool(b1 & 0x08)
    layer = (b1 >> 1) & 3
    bitrate_index, rate_index, padding = b2 >> 4, (b2 >> 2) & 3, (b2 >> 1) & 1
    if layer != 1 or bitrate_index in (0, 15) or rate_index == 3 or (mpeg1 and mpeg25):
        return 0
    bitrate = BITRATES[mpeg1][bitrate_index] * 1000
    rate = RATES[(mpeg1, mpeg25)][rate_index]
    return (144 if mpeg1 else 72) * bitrate // rate + padding


def frames(data):
    pos = 0
    while pos < len(data) and not frame_length(data, pos):
        pos += 1
    out = []
    while True:
        n = frame_length(data, pos)
        if not n or pos + n > len(data):
            break
        out.append(data[pos:pos + n])
        pos += n
    if out and (b"Xing" in out[0][:64] or b"Info" in out[0][:64]):
        out.pop(0)
    return out


def main(argv):
    if len(argv) not in (4, 7) or (len(argv) == 7 and argv[4] != "--amp"):
        sys.exit(__doc__)
    source, output, limit = argv[1], argv[2], int(argv[3])
    with open(source, "rb") as f:
        parts = frames(f.read())
    if not parts:
        sys.exit(f"{source}: no Layer III frame")
    result = bytearray()
    if len(argv) == 7:
        result += b"AMP" + struct.pack("<II", int(argv[5]), int(argv[6]))
    i = 0
    while len(result) + len(parts[i % len(parts)]) <= limit:
        result += parts[i % len(parts)]
        i += 1
    with open(output, "wb") as f:
        f.write(result)


if __name__ == "__main__":
    main(sys.argv)
