#!/usr/bin/python3
"""Explored-map data of the character client: band records of run lengths.

The map is x by y cells, x a multiple of 32, stored as rows of x bits in 32-bit words. The
server sends one record per band of 16 rows: a little-endian u16 byte count, then the bytes. A
run is the sum of bytes up to and including the first byte below 255, plus 1 for every run but
the band's first; runs alternate clear and set, clear first. Only whole words are kept.

encode(bits, x, y) makes the records of a bitmap; decode(data, x, y) reads them back, bit by bit.
Usage: exploremap.py OUT [SEED]  writes random cases, one per three lines: "x y", the data in
hex, the decoded words in hex.
       exploremap.py script W H SEED  prints a game script for the test server (JSON lines, one
message each: "id", "fields" with an array as one JSON list, "at_ms"): 0x8a with the size, the
band records of a random W x H bitmap in 0x89 chunks of 64 little-endian words (the last one
padded with zeros), then 0x8b marks at random cells and at (0, 0).
"""
import json
import random
import sys

CHUNK_WORDS = 64
MARKS = 8


def encode_band(bits):
    """bits: list of 0/1 of one band. Returns its bytes."""
    runs = []
    value = 0
    n = 0
    for b in bits:
        if b == value:
            n += 1
        else:
            runs.append(n)
            value ^= 1
            n = 1
    runs.append(n)
    out = bytearray()
    for i, run in enumerate(runs):
        if i:
            run -= 1
        while run >= 255:
            out.append(255)
            run -= 255
        out.append(run)
    return bytes(out)


def encode(bits, x, y):
    data = bytearray()
    band_bits = 16 * x
    for band in range(y // 16):
        body = encode_band(bits[band * band_bits:(band + 1) * band_bits])
        data += len(body).to_bytes(2, "little") + body
    return bytes(data)


def decode(data, x, y):
    words = [0] * (x * y // 32)
    band_bits = 16 * x
    offset = 0
    for band in range(y // 16):
        if len(data) - offset < 2:
            break
        count = data[offset] | data[offset + 1] << 8
        offset += 2
        body = data[offset:offset + count]
        offset += len(body)
        bits = []
        value = 0
        i = 0
        first = True
        while i < len(body):
            run = 0 if first else 1
            while i < len(body):
                b = body[i]
                i += 1
                run += b
                if b < 255:
                    break
            bits += [value] * run
            value ^= 1
            first = False
        whole = min(len(bits), band_bits) // 32 * 32
        base = band * band_bits
        for k in range(whole):
            if bits[k]:
                words[(base + k) // 32] |= 1 << ((base + k) % 32)
    return words


def random_case(rng):
    x = 32 * rng.randint(1, 6)
    y = 16 * rng.randint(1, 4) + rng.choice([0, 0, 5])
    bits = []
    value = 0
    while len(bits) < x * y:
        bits += [value] * rng.choice([1, 2, 7, 31, 32, 33, 254, 255, 256, 600])
        value ^= 1
    bits = bits[:x * y]
    data = bytearray(encode(bits, x, y))
    kind = rng.randint(0, 3)
    if kind == 1 and len(data) > 3:
        del data[rng.randint(2, len(data) - 1):]          # cut short
    elif kind == 2 and len(data) > 4:
        cut = rng.randint(3, len(data) - 1)               # a band ending inside a word
        data[cut] = rng.randint(0, 254)
    elif kind == 3:
        data += bytes([255, 255, 100, 3, 9])              # runs past the band's end
    return x, y, bytes(data)


def random_bits(rng, x, y):
    bits = []
    value = rng.randint(0, 1)
    while len(bits) < x * y:
        bits += [value] * rng.choice([1, 3, 32, 33, 100, 255, 256, 700])
        value ^= 1
    return bits[:x * y]


def script(x, y, seed):
    """The script's lines for a W x H map."""
    rng = random.Random(seed)
    data = encode(random_bits(rng, x, y), x, y)
    padded = data + bytes(-len(data) % 4)
    words = [int.from_bytes(padded[i:i + 4], "little") for i in range(0, len(padded), 4)]
    lines = [{"id": 0x8a, "fields": [x, y, len(data)], "at_ms": 0}]
    ms = 0
    for i in range(0, len(words), CHUNK_WORDS):
        ms += 1
        lines.append({"id": 0x89, "fields": [words[i:i + CHUNK_WORDS]], "at_ms": ms})
    marks = [(rng.randrange(x), rng.randrange(y)) for _ in range(MARKS)] + [(0, 0)]
    for mx, my in marks:
        ms += 1
        lines.append({"id": 0x8b, "fields": [mx, my], "at_ms": ms})
    return lines


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "script":
        x, y, seed = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
        if x <= 0 or x % 32 or x > 8192 or y <= 0 or y > 8192:
            sys.exit("exploremap.py: W must be a multiple of 32 up to 8192, H from 1 to 8192")
        for line in script(x, y, seed):
            print(json.dumps(line))
        return
    out = sys.argv[1]
    rng = random.Random(int(sys.argv[2]) if len(sys.argv) > 2 else 105)
    lines = []
    for _ in range(200):
        x, y, data = random_case(rng)
        words = decode(data, x, y)
        lines += [f"{x} {y}", data.hex(), " ".join(f"{w:08x}" for w in words)]
    # A whole bitmap comes back as it was.
    x, y = 64, 32
    bits = [rng.randint(0, 1) for _ in range(x * y)]
    words = decode(encode(bits, x, y), x, y)
    assert all((words[k // 32] >> (k % 32) & 1) == bits[k] for k in range(x * y))
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
